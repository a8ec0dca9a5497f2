// The plain-text logs and the named profiling timers.
#include "frame/logs.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "frame/platform.h"

namespace qv {

profiletimer profiletimers[numprofiletimers];
double mspertick;

// -1 until numbertimers runs: the timer routines ignore slots outside the table.
int packetbuildtimer = -1, humansimtimer = -1, objectsimtimer = -1, bondtesttimer = -1,
    bondsimtimer = -1, bondsetuptimer = -1, bondsetupcopytimer = -1, bondsetuphumantimer = -1,
    bondloopcopytimer = -1, bondhumantimer = -1, bondwheelsimtimer = -1,
    bondenginesimtimer = -1, bondpartparttimer = -1, bondbodybodytimer = -1,
    bondbodyrotbodytimer = -1, bondwheelcolleveltimer = -1, bondbodyitemtimer = -1,
    bondbodyleveltimer = -1, raycasttimer = -1, framesetuptimer = -1, renderdepthtimer = -1,
    rendersectorstimer = -1, rendersectorshadowtimer = -1, buildsectorshadowtimer = -1,
    renderinteriortimer = -1, renderinteriorwindowstimer = -1, renderinteriorshadowtimer = -1,
    rendermodelstimer = -1, rendermodelshadowtimer = -1, renderlandscapetimer = -1,
    renderatmospheretimer = -1, renderalphatimer = -1, unnamedtimer = -1,
    buildinteriortimer = -1, optimizeinteriortimer = -1, setupinteriortimer = -1,
    allocinteriortimer = -1, shadowinteriortimer = -1;

// Appends one line to a log that already exists; a missing log stays missing.
static void appendline(const char *path, const char *text) {
  FILE *f = fopen(path, "rb+");
  if (!f) return;
  if (fseek(f, 0, SEEK_END) == 0) {
    fputs(text, f);
    fputs("\r\n", f);
  }
  fclose(f);
}

void openlog() {
  if (QUORVANE_DEBUG) {
    FILE *f = fopen("log.txt", "wb");
    if (!f) return;
    fputs("loggy log log\r\n", f);
    fclose(f);
  }
}

void serverlog(const char *text) { appendline("serverlog.txt", text); }

void debuglog(const char *text) { appendline("debuglog.txt", text); }

void devlog(const char *text) {
  if (QUORVANE_DEBUG) appendline("log.txt", text);
}

// Both the stage timers and their rate come from the monotonic clock, counted in
// nanoseconds.
void inittimer() { mspertick = 1e-6; }

void numbertimers() {
  int *const slots[] = {
      &packetbuildtimer, &humansimtimer, &objectsimtimer, &bondtesttimer, &bondsimtimer,
      &bondsetuptimer, &bondsetupcopytimer, &bondsetuphumantimer, &bondloopcopytimer,
      &bondhumantimer, &bondwheelsimtimer, &bondenginesimtimer, &bondpartparttimer,
      &bondbodybodytimer, &bondbodyrotbodytimer, &bondwheelcolleveltimer, &bondbodyitemtimer,
      &bondbodyleveltimer, &raycasttimer, &framesetuptimer, &renderdepthtimer,
      &rendersectorstimer, &rendersectorshadowtimer, &buildsectorshadowtimer,
      &renderinteriortimer, &renderinteriorwindowstimer, &renderinteriorshadowtimer,
      &rendermodelstimer, &rendermodelshadowtimer, &renderlandscapetimer,
      &renderatmospheretimer, &renderalphatimer, &unnamedtimer, &buildinteriortimer,
      &optimizeinteriortimer, &setupinteriortimer, &allocinteriortimer, &shadowinteriortimer,
  };
  int slot = 64;
  for (int *s : slots) *s = slot++;
}

static int validslot(int slot) { return slot >= 0 && slot < numprofiletimers; }

void nametimer(int slot, const char *name) {
  if (!validslot(slot)) return;
  profiletimer &t = profiletimers[slot];
  snprintf(t.name, sizeof t.name, "%s", name);
  t.sum = 0;
  t.milliseconds = 0;
}

void readtimestamp(uint64_t *start) { *start = getnanoseconds(); }

void stoptimer(int slot) {
  if (!validslot(slot)) return;
  profiletimer &t = profiletimers[slot];
  t.sum += getnanoseconds() - t.start;
  double ms = double(t.sum) * mspertick;
  t.milliseconds = ms < double(INT_MAX) ? int(ms) : INT_MAX;
}

void delay(int ms) { sleepms(ms); }

}  // namespace qv

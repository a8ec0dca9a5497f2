// The plain-text logs and the named profiling timers.
#include "frame/logs.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "frame/platform.h"

namespace qv {

profiletimer profiletimers[numprofiletimers];
double mspertick;

size_t linelength(const char *text) { return text ? strcspn(text, "\r\n") : 0; }

// Appends one line to a log that already exists; a missing log stays missing. A line
// break inside the text (a player's name or billboard text) ends the line there, so
// nobody can forge a line of the log.
static void appendline(const char *path, const char *text) {
  FILE *f = fopen(path, "rb+");
  if (!f) return;
  if (fseek(f, 0, SEEK_END) == 0) {
    fwrite(text, 1, linelength(text), f);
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

int debugtrace = 0;

void startdebuglog() {
  debugtrace = 0;
  if (!QUORVANE_DEBUG) {
    FILE *there = fopen("debuglog.txt", "rb");
    if (!there) return;
    fclose(there);
  }
  FILE *f = fopen("debuglog.txt", "wb");
  if (!f) return;
  fputs("log\r\n", f);
  fclose(f);
  debugtrace = 1;
}

void devlog(const char *text) {
  if (QUORVANE_DEBUG) appendline("log.txt", text);
}

// Both the stage timers and their rate come from the monotonic clock, counted in
// nanoseconds.
void inittimer() { mspertick = 1e-6; }

static const char *const stagenames[] = {
  "packetbuild", "humansim", "objectsim", "bondtest", "bondsim", "bondsetup",
  "bondsetupcopy", "bondsetuphuman", "bondloopcopy", "bondhuman", "bondwheelsim",
  "bondenginesim", "bondpartpart", "bondbodybody", "bondbodyrotbody", "bondwheelcollevel",
  "bondbodyitem", "bondbodylevel", "raycast", "framesetup", "renderdepth", "rendersectors",
  "rendersectorshadow", "buildsectorshadow", "renderinterior", "renderinteriorwindows",
  "renderinteriorshadow", "rendermodels", "rendermodelshadow", "renderlandscape",
  "renderatmosphere", "renderalpha", "unnamed", "buildinterior", "optimizeinterior",
  "setupinterior", "allocinterior", "shadowinterior", "interiorsort",
};
static const char *const citynames[] = {
  "citylandscape", "cityrailway", "citystreets", "citymap", "citybuildings", "citychunks",
};

const char *profiletimername(int slot) {
  const int stages = int(sizeof stagenames / sizeof stagenames[0]);
  const int cities = int(sizeof citynames / sizeof citynames[0]);
  if (slot >= packetbuildtimer && slot < packetbuildtimer + stages) return stagenames[slot - packetbuildtimer];
  if (slot >= citylandscapetimer && slot < citylandscapetimer + cities) return citynames[slot - citylandscapetimer];
  return "";
}
static_assert(interiorsorttimer - packetbuildtimer + 1 == 39, "one name per stage slot");
static_assert(citychunkstimer - citylandscapetimer + 1 == 6, "one name per city slot");
static_assert(citychunkstimer < numprofiletimers, "the slots fit the table");

static int validslot(int slot) { return slot >= 0 && slot < numprofiletimers; }

void nametimer(int slot, const char *name) {
  if (!validslot(slot)) return;
  profiletimer &t = profiletimers[slot];
  // Named many times a tick: a plain bounded copy.
  const size_t length = name ? strnlen(name, sizeof t.name - 1) : 0;
  if (length) memcpy(t.name, name, length);
  t.name[length] = 0;
  t.sum = 0;
  t.milliseconds = 0;
}

void readtimestamp(uint64_t *start) { *start = getnanoseconds(); }

void stoptimer(int slot) {
  if (!validslot(slot)) return;
  profiletimer &t = profiletimers[slot];
  t.sum += getnanoseconds() - t.start;
  publishtimer(slot);
}

void publishtimer(int slot) {
  if (!validslot(slot)) return;
  profiletimer &t = profiletimers[slot];
  double ms = double(t.sum) * mspertick;
  t.milliseconds = ms < double(INT_MAX) ? int(ms) : INT_MAX;
}

void delay(int ms) { sleepms(ms); }

}  // namespace qv

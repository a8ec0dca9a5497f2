// Plain-text logs and the named profiling timers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

void openlog();
// The length of text up to its first line break (CR or LF).
size_t linelength(const char *text);
void serverlog(const char *text);
void debuglog(const char *text);
// A game's start of "debuglog.txt", the per-tick trace: the debug switch's build starts it
// afresh with the line "log" at every game; a release build writes the trace only for a
// player who made the file, and then starts it afresh the same way (a missing file stays
// missing, so a release game writes no trace by default).
void startdebuglog();
// 1 from a game start that began "debuglog.txt" on: the tick and the applied events write
// their trace lines (a game without the file pays nothing for them).
extern int debugtrace;
// A line of the debug switch's "log.txt"; does nothing in a release build.
void devlog(const char *text);

constexpr int numprofiletimers = 128;
struct profiletimer {
  char name[64];
  uint64_t start;
  uint64_t sum;
  int milliseconds;
};
extern profiletimer profiletimers[numprofiletimers];
extern double mspertick;

// The profiling-timer slots, numbered here once: the stage timers from 64 in a fixed
// order, the city build's from 112. profiletimername gives each slot's stage name.
enum profileslot : int {
  packetbuildtimer = 64, humansimtimer, objectsimtimer, bondtesttimer, bondsimtimer,
  bondsetuptimer, bondsetupcopytimer, bondsetuphumantimer, bondloopcopytimer,
  bondhumantimer, bondwheelsimtimer, bondenginesimtimer, bondpartparttimer,
  bondbodybodytimer, bondbodyrotbodytimer, bondwheelcolleveltimer, bondbodyitemtimer,
  bondbodyleveltimer, raycasttimer, framesetuptimer, renderdepthtimer, rendersectorstimer,
  rendersectorshadowtimer, buildsectorshadowtimer, renderinteriortimer,
  renderinteriorwindowstimer, renderinteriorshadowtimer, rendermodelstimer,
  rendermodelshadowtimer, renderlandscapetimer, renderatmospheretimer, renderalphatimer,
  unnamedtimer, buildinteriortimer, optimizeinteriortimer, setupinteriortimer,
  allocinteriortimer, shadowinteriortimer, interiorsorttimer,
  citylandscapetimer = 112, cityrailwaytimer, citystreetstimer, citymaptimer,
  citybuildingstimer, citychunkstimer,
};
// The stage name of a slot, "" for a slot no stage uses.
const char *profiletimername(int slot);

void inittimer();
void nametimer(int slot, const char *name);
void readtimestamp(uint64_t *start);
void stoptimer(int slot);
// Brings the slot's milliseconds up to its sum, for a caller that adds to the sum itself.
void publishtimer(int slot);
void delay(int ms);

}  // namespace qv

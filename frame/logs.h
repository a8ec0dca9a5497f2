// Plain-text logs and the named profiling timers.
#pragma once
#include <cstdint>

namespace qv {

void openlog();
void serverlog(const char *text);
void debuglog(const char *text);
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

// Slot numbers handed out by numbertimers, in its fixed order from 64.
extern int packetbuildtimer, humansimtimer, objectsimtimer, bondtesttimer, bondsimtimer,
    bondsetuptimer, bondsetupcopytimer, bondsetuphumantimer, bondloopcopytimer, bondhumantimer,
    bondwheelsimtimer, bondenginesimtimer, bondpartparttimer, bondbodybodytimer,
    bondbodyrotbodytimer, bondwheelcolleveltimer, bondbodyitemtimer, bondbodyleveltimer,
    raycasttimer, framesetuptimer, renderdepthtimer, rendersectorstimer, rendersectorshadowtimer,
    buildsectorshadowtimer, renderinteriortimer, renderinteriorwindowstimer,
    renderinteriorshadowtimer, rendermodelstimer, rendermodelshadowtimer, renderlandscapetimer,
    renderatmospheretimer, renderalphatimer, unnamedtimer, buildinteriortimer,
    optimizeinteriortimer, setupinteriortimer, allocinteriortimer, shadowinteriortimer;

void inittimer();
void numbertimers();
void nametimer(int slot, const char *name);
void readtimestamp(uint64_t *start);
void stoptimer(int slot);
void delay(int ms);

}  // namespace qv

// The 16 ms tick: its pacing, the order of its stages on both kinds of process (this
// folder's tick.cpp is the one place that lists them), and the world step's order.
#pragma once
#include <cstdint>

namespace qv {

// Window-side routines that the tick calls. The game program fills them at start-up; a
// process without a window leaves them empty and the tick skips them.
struct windowhooks {
  void (*ingamemenu)(int player);
};
extern windowhooks window;

// Tick pacing and the tick's own measurements. One record, so a reset is one assignment.
constexpr uint32_t tickperiod = 16;
constexpr uint32_t slowtickperiod = 100;
constexpr uint32_t resyncthreshold = 250;
constexpr int ticktimesize = 32;
struct tickpacing {
  uint32_t lasttick = 0;
  int paused = 0, singlestep = 0, slowmotion = 0;
  int ticktimes[ticktimesize] = {};
  int ticktimeposition = 0;
  float meantickms = 0;
};
extern tickpacing tickstate;

// Runs one 16 ms tick when one is due: 1 when a tick ran, 0 when none was due.
int simtick(int withinput);
// The ticks of one frame: attempts until a tick runs (sleeping 1 ms after each miss, at
// most 20 misses), then 4 more attempts; a client then waits, 1 ms at a time and at most
// 50 times, for the host's state packet. Returns the number of ticks run (0 to 5, more
// only on a client that waits for its packet).
int runframeticks();
// The world step: particles, objects, humans, items, bonds and the ageing, in that order.
void worldsim();
// Hooks at two fixed points: between the object and the human step, and at a round's start.
void emptystep();
void emptyroundstep();

// When set, the tick reports the name of every stage it enters, in order.
extern void (*stagetrace)(const char *stage);

}  // namespace qv

// What the benchmark programs share: the child modes of the entry point (the fresh-process
// city build, the frame benchmark's drawing under a chosen rasteriser setting), starting
// such a child, and the clean-up of temporary folders when the run ends.
#pragma once
#include <string>

#include <benchmark/benchmark.h>

namespace qvbench {

// The flags that start this program as the child of the fresh-process city build and of
// the frame benchmark.
constexpr const char *childflag = "--qvbench-buildcity-child";
int buildcitychild(const char *folder);
constexpr const char *framechildflag = "--qvbench-frame-child";
int framechild(const char *stagesync);

// Runs this program again as a child with the flag and argument, the environment variable
// (when one is named) set to the value or removed when the value is null: its standard
// output, and its exit status in *status (-1 when it could not be started or did not end
// normally).
std::string runchild(const char *flag, const char *argument, const char *variable, const char *value,
                     int *status);

// Runs the routine when the benchmarks have finished (or the program exits).
void atexitcleanup(void (*routine)());

// The 1024 x 640 window on Mesa's software rasteriser (llvmpipe's threads as the
// environment sets them) and the renderer started on the game's generated start files in a
// scratch folder that goes at exit: "" when ready, else why not. Once per process.
std::string openrenderwindow();

// What a benchmark of the game's simulation leaves behind, undone: the humans, vehicles,
// items, props, particles, bonds, bullets and effects, the players, the event ring, the
// round and the game mode, the tick counters, the stage timers, the clock source and the
// physics hooks. Every
// such benchmark has it as its teardown, so each figure is the same alone and in the full
// run. (The demo city stays: the benchmarks that need it build it once.)
void resetsimulation(const benchmark::State &);

}  // namespace qvbench

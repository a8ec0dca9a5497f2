// What the benchmark programs share: the entry point's child mode and the clean-up of
// temporary folders when the run ends.
#pragma once

namespace qvbench {

// The flag that starts this program as the child of the fresh-process city build.
constexpr const char *childflag = "--qvbench-buildcity-child";
int buildcitychild(const char *folder);

// Runs the routine when the benchmarks have finished (or the program exits).
void atexitcleanup(void (*routine)());

}  // namespace qvbench

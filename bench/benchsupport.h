// What the benchmark programs share: the entry point's child mode and the clean-up of
// temporary folders when the run ends.
#pragma once

namespace qvbench {

// The flag that starts this program as the child of the fresh-process city build.
constexpr const char *childflag = "--qvbench-buildcity-child";
int buildcitychild(const char *folder);

// The demo city's data, written once per run into a temporary folder removed at exit
// (null when it could not be written), and loaded as a round does before the build: the
// pieces, the texture sets and the city file, read from the folder, which stays the
// current folder only while it is read.
const char *demodata();
bool loaddemocity(const char *folder);

// Runs the routine when the benchmarks have finished (or the program exits).
void atexitcleanup(void (*routine)());

}  // namespace qvbench

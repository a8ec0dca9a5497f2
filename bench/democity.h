// The demo city's data for the benchmarks: written once per run into a temporary folder
// that goes at exit, and read as a round reads it before the build.
#pragma once

namespace qvbench {

// The data folder, or null when it could not be written.
const char *demodata();
// What a round does before the build: the pieces, the texture sets and the city file,
// read from the data folder, which stays the current folder only while it is read.
bool loaddemocity(const char *folder);
// The demo city built into world 0 once per run (no window hooks); false when its data
// could not be written or read.
bool builddemocity();

}  // namespace qvbench

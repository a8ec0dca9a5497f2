// The demo city's data written to a temporary folder, which becomes the current folder,
// with the city loaded: shared by the benchmarks that build or draw the demo city.
#pragma once

namespace qvbench {

// True once the data is in place and the city file is loaded (the first call does it).
bool preparedemocity();

}  // namespace qvbench

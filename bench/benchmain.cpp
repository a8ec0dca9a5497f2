// The benchmark program's entry point: Google Benchmark's own, except when it is started
// as the child of the fresh-process city build.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/benchsupport.h"

namespace qvbench {

void atexitcleanup(void (*routine)()) { std::atexit(routine); }

}  // namespace qvbench

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], qvbench::childflag) == 0) return qvbench::buildcitychild(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

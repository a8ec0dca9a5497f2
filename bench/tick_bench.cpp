// One simulating tick over empty tables: the fixed cost of the tick frame itself.
#include <benchmark/benchmark.h>

#include "bench/benchsupport.h"
#include "frame/frame.h"
#include "gameplay/gameplay.h"
#include "program/tick.h"

namespace {

uint64_t benchnow = 0;
uint64_t benchnanoseconds() { return benchnow; }
void benchsleep(int ms) { benchnow += uint64_t(ms) * 1000000u; }

void BM_simtick_empty(benchmark::State &state) {
  static const qv::clocksource source = {benchnanoseconds, benchsleep};
  qv::setclocksource(&source);
  qv::isserver = 1;
  qv::roundstate = 2;
  for (auto _ : state) {
    benchnow += 16000000u;
    benchmark::DoNotOptimize(qv::simtick(0));
  }
  qv::setclocksource(nullptr);
}
BENCHMARK(BM_simtick_empty)->Teardown(qvbench::resetsimulation);

}  // namespace

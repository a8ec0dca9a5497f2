// The whole city build on the demo city, with the build's phase timers as counters.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/democity.h"
#include "frame/logs.h"
#include "world/city.h"

namespace {

using qvbench::preparedemocity;

void BM_buildcity_democity(benchmark::State &state) {
  if (!preparedemocity()) {
    state.SkipWithError("demo city data could not be written");
    return;
  }
  const int phases[] = {qv::citylandscapetimer, qv::cityrailwaytimer, qv::citystreetstimer,
                        qv::citymaptimer, qv::citybuildingstimer, qv::citychunkstimer};
  double sums[6] = {0};
  for (auto _ : state) {
    qv::buildcity();
    for (int k = 0; k < 6; k++) sums[k] += double(qv::profiletimers[phases[k]].sum) * 1e-6;
  }
  for (int k = 0; k < 6; k++)
    state.counters[std::string(qv::profiletimers[phases[k]].name) + "_ms"] =
        benchmark::Counter(sums[k], benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_buildcity_democity)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The whole city build on the demo city, with the build's phase timers as counters.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "frame/logs.h"
#include "gameplay/gameplay.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "world/citydesc.h"
#include "world/city.h"
#include "world/placement.h"
#include "world/world.h"
#include "frame/state.h"

namespace {

// The demo data in a temporary folder, which becomes the current folder.
bool preparedemocity() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  char folder[] = "/tmp/qvcitybenchXXXXXX";
  ready = 0;
  if (!mkdtemp(folder)) return false;
  if (!qv::writecitydata(folder) || !qv::writeblockfiles(folder)) return false;
  if (chdir(folder) != 0) return false;
  qv::inittimer();
  qv::setuptilemodels();
  qv::initbuildingtexsets();
  qv::clearcity();
  if (!qv::loadcity()) return false;
  qv::gamemode = 3;
  ready = 1;
  return true;
}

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

// The whole city build on the demo city: the first build in a fresh process (a child
// process timed as a whole), warm builds in this process with the build's phase timers
// as counters.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/benchsupport.h"
#include "bench/democity.h"
#include "frame/logs.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "world/citydesc.h"
#include "world/city.h"
#include "world/placement.h"
#include "world/world.h"

namespace {

using qvbench::demodata;
using qvbench::loaddemocity;

double nowms() { return double(qv::getnanoseconds()) * 1e-6; }

double timevalms(const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3; }

// The first build in a fresh process: this program started again as a child that loads
// the demo city, builds it once and reports the build's own time on its standard output.
void BM_buildcity_firstinfreshprocess(benchmark::State &state) {
  const char *folder = demodata();
  if (!folder) {
    state.SkipWithError("demo city data could not be written");
    return;
  }
  double buildms = 0, faults = 0, systemms = 0, userms = 0;
  for (auto _ : state) {
    struct rusage before;
    getrusage(RUSAGE_CHILDREN, &before);
    int status = -1;
    const std::string reply = qvbench::runchild(qvbench::childflag, folder, nullptr, nullptr, &status);
    struct rusage after;
    getrusage(RUSAGE_CHILDREN, &after);
    if (reply.empty() || status != 0) {
      state.SkipWithError("the child build failed");
      return;
    }
    buildms += atof(reply.c_str());
    faults += double(after.ru_minflt - before.ru_minflt);
    systemms += timevalms(after.ru_stime) - timevalms(before.ru_stime);
    userms += timevalms(after.ru_utime) - timevalms(before.ru_utime);
  }
  state.counters["build_ms"] = benchmark::Counter(buildms, benchmark::Counter::kAvgIterations);
  state.counters["minorfaults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
  state.counters["sys_ms"] = benchmark::Counter(systemms, benchmark::Counter::kAvgIterations);
  state.counters["user_ms"] = benchmark::Counter(userms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_buildcity_firstinfreshprocess)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Later builds in the same process: one untimed build first.
void BM_buildcity_warm(benchmark::State &state) {
  const char *folder = demodata();
  if (!folder || !loaddemocity(folder)) {
    state.SkipWithError("demo city data could not be written or read");
    return;
  }
  qv::buildcity();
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
BENCHMARK(BM_buildcity_warm)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

namespace qvbench {

// The child's side of BM_buildcity_firstinfreshprocess.
int buildcitychild(const char *folder) {
  if (!loaddemocity(folder)) return 1;
  double start = nowms();
  qv::buildcity();
  double took = nowms() - start;
  printf("%.3f\n", took);
  return qv::worlds[0].active ? 0 : 1;
}

}  // namespace qvbench

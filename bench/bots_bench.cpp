// Street traffic on the demo city: bot drivers writing their controls every tick and their
// cars driven by them through the world step. Counters: the bots' input ms per tick, the
// object step's and the bond solver's.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/democity.h"
#include "frame/eventwriters.h"
#include "frame/frame.h"
#include "gameplay/bots.h"
#include "humans/humans.h"
#include "physics/physics.h"
#include "vehicles/vehicles.h"
#include "world/city.h"

namespace {

// The seat-0 copy of the human step: the driver's controls reach its car.
void drivecars() {
  for (int p = 0; p < qv::maxplayers; p++) {
    const qv::player &pl = qv::players[p];
    if (!pl.active || pl.human < 0) continue;
    const qv::human &h = qv::humans[pl.human];
    if (h.object < 0 || h.seat != 0) continue;
    qv::objects[h.object].controls = {pl.controls[0], pl.controls[1], pl.controls[2], pl.controls[3], 0};
  }
}

void BM_traffic(benchmark::State &state) {
  int cars = int(state.range(0));
  if (!qvbench::builddemocity()) {
    state.SkipWithError("demo city could not be built");
    return;
  }
  qv::numofparticles = qv::numofbonds = qv::numofpermanentbonds = 0;
  memset(qv::objects, 0, sizeof qv::objects);
  memset(qv::humans, 0, sizeof qv::humans);
  for (qv::player &p : qv::players) p = {};
  qv::createobjecttypes();
  qv::physicshooks.bondenginesim = qv::bondenginesim;
  qv::eventwriters = {};
  qv::srand(1);
  qv::spawntraffic(cars);
  double botns = 0, objectsimns = 0, bondsimns = 0;
  for (auto _ : state) {
    uint64_t start = qv::getnanoseconds();
    for (int p = 0; p < qv::maxplayers; p++)
      if (qv::players[p].active && qv::players[p].bot) qv::updatebotinput(p);
    botns += double(qv::getnanoseconds() - start);
    drivecars();
    qv::settrafficlights(qv::tickcount);
    qv::numofpermanentbonds = qv::numofbonds;
    qv::integrateparticles();
    uint64_t before = qv::getnanoseconds();
    qv::objectsim();
    uint64_t middle = qv::getnanoseconds();
    qv::bondsim();
    objectsimns += double(middle - before);
    bondsimns += double(qv::getnanoseconds() - middle);
    qv::ageobjects();
    qv::ageparticles();
    qv::agebonds();
    qv::tickcount++;
  }
  double ticks = double(state.iterations());
  state.counters["updatebotinput_ms"] = botns * 1e-6 / ticks;
  state.counters["objectsim_ms"] = objectsimns * 1e-6 / ticks;
  state.counters["bondsim_ms"] = bondsimns * 1e-6 / ticks;
  for (qv::player &p : qv::players) p = {};
  memset(qv::objects, 0, sizeof qv::objects);
  memset(qv::humans, 0, sizeof qv::humans);
  qv::numofparticles = qv::numofbonds = qv::numofpermanentbonds = 0;
}
BENCHMARK(BM_traffic)->ArgNames({"cars"})->Arg(24)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace

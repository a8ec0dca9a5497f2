// The world step with standing humans on flat ground: the ms per tick, split by the
// profiling slots of the human step and the bond solver, and the bond-table use.
#include <benchmark/benchmark.h>

#include <cstring>

#include "frame/frame.h"
#include "frame/mathlib.h"
#include "humans/humans.h"
#include "physics/physics.h"
#include "program/tick.h"
#include "world/props.h"
#include "world/world.h"

namespace {

// count humans standing 3 units apart on a flat landscape, settled.
void standinghumans(int count) {
  qv::inittimer();
  qv::detectsse41();
  qv::numofparticles = qv::numofbonds = qv::numofpermanentbonds = 0;
  memset(qv::humans, 0, sizeof qv::humans);
  memset(qv::objects, 0, sizeof qv::objects);
  for (int w = 0; w < qv::maxworlds; w++) qv::worlds[w].active = 0;
  qv::clearprops();
  memset(qv::landscape.heights, 0, sizeof qv::landscape.heights);
  qv::landscape.origin[0] = qv::landscape.origin[2] = -8192;
  qv::landscape.origin[1] = 0;
  float r[9];
  qv::identitymatrix(r);
  for (int i = 0; i < count; i++) {
    float p[3] = {float(i % 16) * 3, 1.125f, float(i / 16) * 3};
    qv::createhuman(p, r, -1);
  }
  for (int t = 0; t < 120; t++) qv::worldsim();
}

void BM_worldsim_standinghumans(benchmark::State &state) {
  int count = int(state.range(0));
  standinghumans(count);
  // The tick clears the stage slots as it starts (the solver clears its own): each slot
  // then holds that tick's time.
  uint64_t humansimtime = 0, bondsimtime = 0;
  int bonds = 0;
  for (auto _ : state) {
    qv::nametimer(qv::humansimtimer, "humansim");
    qv::worldsim();
    humansimtime += qv::profiletimers[qv::humansimtimer].sum;
    bondsimtime += qv::profiletimers[qv::bondsimtimer].sum;
    bonds = qv::dynabonds;
  }
  double ticks = double(state.iterations());
  state.counters["humansim_ms"] = double(humansimtime) * 1e-6 / ticks;
  state.counters["bondsim_ms"] = double(bondsimtime) * 1e-6 / ticks;
  state.counters["bonds"] = bonds;
  state.counters["bondtable_use"] = double(bonds) / qv::maxbonds;
  memset(qv::humans, 0, sizeof qv::humans);
  qv::numofbonds = qv::numofpermanentbonds = 0;
}
BENCHMARK(BM_worldsim_standinghumans)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

// The world step with vehicles on the demo city's streets: cars parked (settled before the
// timing) and cars driving off in the automatic gearbox. Counters: the step's ms per tick
// split into the object step and the bond solver, and the peak of one-step contact bonds
// in a tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "bench/benchsupport.h"
#include "bench/democity.h"
#include "frame/eventwriters.h"
#include "frame/frame.h"
#include "gameplay/gameplay.h"
#include "physics/physics.h"
#include "program/tick.h"
#include "vehicles/vehicles.h"
#include "world/city.h"

namespace {

void clearvehicles() {
  qv::numofparticles = qv::numofbonds = qv::numofpermanentbonds = 0;
  memset(qv::objects, 0, sizeof qv::objects);
  memset(qv::humans, 0, sizeof qv::humans);
}

// Cars along the streets, 12 units apart, each facing along its road; the first driving
// ones get a driver (a human in seat 0) and full throttle in the automatic position.
int placecars(int count) {
  int placed = 0;
  for (int road = 0; road < qv::numofroads && placed < count; road++) {
    const qv::road &r = qv::roads[road];
    const float *a = qv::intersections[r.from].position, *b = qv::intersections[r.to].position;
    float length = qv::distance(a, b);
    float rows[9] = {0};
    rows[4] = 1;
    rows[6] = -r.direction[0], rows[8] = -r.direction[2];
    rows[0] = rows[4] * rows[8], rows[2] = -rows[4] * rows[6];
    for (float along = 24; along < length - 24 && placed < count; along += 12) {
      float p[3];
      qv::vectormultiplyadd(p, a, r.direction, along);
      qv::vectormultiplyadd(p, p, r.normal, -3);
      p[1] += 1.2f;
      if (qv::createobject(qv::towncar, p, nullptr, rows, 0) >= 0) placed++;
    }
  }
  return placed;
}

void driveall(int drivers) {
  for (int o = 0; o < drivers && o < qv::maxobjects; o++)
    if (qv::objects[o].active) qv::objects[o].controls = {2, 0, -1, 1, 0};
}

void BM_worldsim_cars(benchmark::State &state) {
  int parked = int(state.range(0)), driving = int(state.range(1));
  if (!qvbench::builddemocity()) {
    state.SkipWithError("demo city could not be built");
    return;
  }
  clearvehicles();
  qv::createobjecttypes();
  qv::physicshooks.bondenginesim = qv::bondenginesim;
  qv::eventwriters = {};
  int cars = placecars(parked + driving);
  for (int o = 0; o < driving; o++) {
    qv::humans[o].active = 1;
    qv::humans[o].object = o;
    qv::humans[o].seat = 0;
    qv::objects[o].seats[0].human = o;
  }
  for (int t = 0; t < 120; t++) qv::worldsim();  // settle on the wheels
  // The solver names (and so zeroes) its timer at every start: its sum after a step is
  // that step's time. The object step's timer is read before and after.
  double objectsimns = 0, bondsimns = 0;
  int peak = 0;
  for (auto _ : state) {
    driveall(driving);
    uint64_t before = qv::profiletimers[qv::objectsimtimer].sum;
    qv::worldsim();
    objectsimns += double(qv::profiletimers[qv::objectsimtimer].sum - before);
    bondsimns += double(qv::profiletimers[qv::bondsimtimer].sum);
    peak = std::max(peak, qv::dynabonds - qv::numofbonds);
  }
  double ticks = double(state.iterations());
  state.counters["cars"] = cars;
  state.counters["objectsim_ms"] = objectsimns * 1e-6 / ticks;
  state.counters["bondsim_ms"] = bondsimns * 1e-6 / ticks;
  state.counters["peakcontacts"] = peak;
  clearvehicles();
}
BENCHMARK(BM_worldsim_cars)
    ->ArgNames({"parked", "driving"})
    ->Args({0, 0})
    ->Args({32, 0})
    ->Args({128, 0})
    ->Args({0, 32})
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)->Teardown(qvbench::resetsimulation);

}  // namespace

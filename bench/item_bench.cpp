// The world step with items: humans holding the trigger of their rifles (with the bullet
// step the tick runs after it), and a full item table dropped on flat ground settling to
// sleep. Reports ms per tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "frame/frame.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "humans/humans.h"
#include "physics/physics.h"
#include "program/tick.h"
#include "world/itemtypes.h"
#include "world/props.h"
#include "world/world.h"

namespace {

void flatworld() {
  qv::inittimer();
  qv::detectsse41();
  qv::initbullettypes();
  qv::inititemtypes();
  qv::isserver = 1;
  qv::gamemode = 0;
  qv::numofparticles = qv::numofbonds = qv::numofpermanentbonds = 0;
  memset(qv::humans, 0, sizeof qv::humans);
  memset(qv::objects, 0, sizeof qv::objects);
  qv::clearitems();
  qv::bulletcount = 0;
  for (int w = 0; w < qv::maxworlds; w++) qv::worlds[w].active = 0;
  qv::clearprops();
  memset(qv::landscape.heights, 0, sizeof qv::landscape.heights);
  qv::landscape.origin[0] = qv::landscape.origin[2] = -8192;
  qv::landscape.origin[1] = 0;
}

void cleanup() {
  memset(qv::humans, 0, sizeof qv::humans);
  qv::clearitems();
  qv::bulletcount = 0;
  qv::numofparticles = qv::numofbonds = qv::numofpermanentbonds = 0;
}

void BM_worldsim_humansfiring(benchmark::State &state) {
  int count = int(state.range(0));
  flatworld();
  float r[9];
  qv::identitymatrix(r);
  for (int i = 0; i < count; i++) {
    float p[3] = {float(i) * 3, 1.125f, 0};  // in a row, nobody in front of another
    // Each is a player's human, so its own bullets pass its hands (the supporting hand
    // at the fore-grip lies on the line of fire).
    int h = qv::createhuman(p, r, i);
    qv::giveweapon(h, qv::itemak47, 3);
    // The left hand's magazine into the gun.
    qv::moveitem(qv::humans[h].slotlists[0].items[0], qv::humans[h].slotlists[1].items[0], -1, 0);
  }
  for (int t = 0; t < 60; t++) qv::worldsim();
  int maxbullets = 0, shots = qv::numofbullets;
  for (auto _ : state) {
    for (int h = 0; h < count; h++) {
      qv::humans[h].inputbits = 1;
      // Keep the magazine full so every gun fires throughout.
      int gun = qv::humans[h].slotlists[0].count ? qv::humans[h].slotlists[0].items[0] : -1;
      if (gun >= 0 && qv::items[gun].contentcount > 0) qv::items[qv::items[gun].contents[0]].rounds = 30;
    }
    qv::worldsim();
    qv::bulletdamage();
    qv::agebullets();
    if (qv::bulletcount > maxbullets) maxbullets = qv::bulletcount;
  }
  int alive = 0;
  for (int h = 0; h < count; h++) alive += qv::humans[h].health >= 1;
  state.counters["alive"] = alive;
  state.counters["bullets_in_flight"] = maxbullets;
  state.counters["shots_per_tick"] = double(qv::numofbullets - shots) / double(state.iterations());
  cleanup();
}
BENCHMARK(BM_worldsim_humansfiring)->Arg(16)->Unit(benchmark::kMillisecond);

// A full table of items dropped from 1 to 6 units; each iteration is 300 ticks of their
// fall, bounces and settling, reported per tick.
void BM_worldsim_itemssettling(benchmark::State &state) {
  flatworld();
  const int types[] = {qv::itembriefcase, qv::itemak47, qv::itemak47magazine, qv::itemburger,
                       qv::itemcash, qv::itembandage, qv::itemreddisk, qv::itemkey};
  qv::srand(7);
  int asleep = 0;
  std::chrono::steady_clock::duration spent{};
  for (auto _ : state) {
    state.PauseTiming();
    qv::clearitems();
    for (int i = 0; i < qv::maxitems; i++) {
      float p[3] = {float(i % 32) * 1.5f, 1 + float(qv::rand() % 500) / 100, float(i / 32) * 1.5f};
      float r[9], axis[3];
      qv::identitymatrix(r);
      qv::randomvec3(axis, 1, 0);
      qv::normalize(axis, axis);
      qv::rotatematrixaroundaxis(r, axis, float(qv::rand() % 628) / 100);
      qv::createitem(types[i % 8], p, nullptr, r);
    }
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < 300; t++) qv::worldsim();
    spent += std::chrono::steady_clock::now() - start;
    asleep = 0;
    for (const qv::item &it : qv::items) asleep += it.asleep;
  }
  state.counters["ms_per_tick"] = std::chrono::duration<double, std::milli>(spent).count() / (double(state.iterations()) * 300);
  state.counters["asleep_after_300"] = asleep;
  cleanup();
}
BENCHMARK(BM_worldsim_itemssettling)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// A running round game on the demo city: the world step with 4 players, the 24 traffic
// cars and their drivers, the trains and the helicopter, its ms per tick split by profiling
// slot; and the game step (zones, ranking, requests, the round) with 256 players.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/democity.h"
#include "frame/eventwriters.h"
#include "frame/frame.h"
#include "gameplay/bots.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "physics/physics.h"
#include "program/tick.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/itemtypes.h"
#include "world/worldhooks.h"

namespace {

// A round game whose pre-round has reached its deals and traffic, then runs; players
// 0..3 in corporations 0..2 stand at their headquarters.
bool startroundgame(int players) {
  const char *folder = qvbench::demodata();
  if (!folder || !qvbench::loaddemocity(folder)) return false;
  qv::worldhooks = {};
  qv::eventwriters = {};
  qv::roundhooks = {};
  qv::initbullettypes();
  qv::inititemtypes();
  qv::createobjecttypes();
  qv::registerhumanhooks();
  qv::registeritemhooks();
  for (qv::player &p : qv::players) p = {};
  qv::isserver = 1;
  qv::gamemode = 3;
  qv::newgame(72000);
  for (int i = 0; i < players; i++) {
    int p = qv::createplayer();
    if (p >= 0) qv::players[p].team = i % 3, qv::players[p].ready = 1;
  }
  qv::startround();
  // The pre-round holds while no one is in a team; it is bounded here all the same.
  for (int t = 0; qv::roundstate == 1 && t < 20000; t++) {
    qv::syncplayershumans();
    qv::worldsim();
    qv::updategame();
    qv::tickcount++;
  }
  if (qv::roundstate == 1) return false;
  if (qv::numofroads > 0) qv::spawnobjectonstreet(11, 0, 0, 1, 1, 80);
  return true;
}

void hostedtick() {
  if (qv::roundstate == 2)
    for (int p = 0; p < qv::maxplayers; p++)
      if (qv::players[p].active && qv::players[p].bot) qv::updatebotinput(p);
  qv::syncplayershumans();
  qv::worldsim();
  qv::updategame();
  qv::tickcount++;
}

void BM_worldsim_roundgame(benchmark::State &state) {
  if (!startroundgame(4)) {
    state.SkipWithError("the round game could not be started");
    return;
  }
  // Settle the traffic for 10 seconds of game time before timing.
  for (int t = 0; t < 600; t++) hostedtick();
  int cars = 0;
  for (const qv::object &o : qv::objects) cars += o.active;
  for (int slot = 64; slot < 112; slot++) qv::nametimer(slot, qv::profiletimername(slot));
  uint64_t total = 0;
  for (auto _ : state) {
    if (qv::roundstate == 2)
      for (int p = 0; p < qv::maxplayers; p++)
        if (qv::players[p].active && qv::players[p].bot) qv::updatebotinput(p);
    qv::syncplayershumans();
    uint64_t start = qv::getnanoseconds();
    qv::worldsim();
    total += qv::getnanoseconds() - start;
    qv::updategame();
    qv::tickcount++;
  }
  double ticks = double(state.iterations());
  state.counters["worldsim_ms"] = double(total) / 1e6 / ticks;
  state.counters["objects"] = cars;
  for (int slot = 64; slot < 112; slot++) {
    const qv::profiletimer &t = qv::profiletimers[slot];
    if (t.sum > 0 && t.name[0]) state.counters[std::string(t.name) + "_ms"] = double(t.sum) / 1e6 / ticks;
  }
}
BENCHMARK(BM_worldsim_roundgame)->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_updategame_256players(benchmark::State &state) {
  if (!startroundgame(4)) {
    state.SkipWithError("the round game could not be started");
    return;
  }
  static const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < qv::maxplayers; i++) {
    int p = qv::createplayer();
    if (p < 0) break;
    qv::players[p].team = i % 8;
    float at[3] = {64.0f + float(i % 16) * 24, 26, 64.0f + float(i / 16) * 24};
    qv::players[p].human = qv::createhuman(at, rows, p);
    qv::players[p].bot = 0;
  }
  for (auto _ : state) {
    qv::roundtimer = 100000;  // the round never ends during the timing
    qv::updategame();
    qv::tickcount++;
  }
}
BENCHMARK(BM_updategame_256players)->Unit(benchmark::kMicrosecond);

}  // namespace

// A practice game on the demo city run by the game loop's own frames for a while of real
// time under Xvfb with Mesa's software renderer: the player drives the Beamer north from
// its start past the crossing at z 192 and (argument 1) east around (336-342, 165), where
// frames once froze, or (argument 0) stops north of the crossing; scripted keys through
// the real tick. The benchmark counts the frames drawn and the ticks run. At 62.5 ticks a second the game
// runs at full speed; a frame carries at most five ticks, so frames slower than 80 ms
// make the whole game run slower. llvmpipe's threads are as the environment sets them.
// Needs a display (DISPLAY); without one it reports an error and skips.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/benchsupport.h"
#include "device/window.h"
#include "frame/config.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "hud/hud.h"
#include "humans/humans.h"
#include "program/gameloop.h"
#include "program/tick.h"
#include "tests/render/scenestart.h"
#include "vehicles/vehicles.h"

namespace {

// The script: the keys held, and no mouse.
uint8_t held[qv::numscancodes];
void pollnothing() {}
void scriptkeys() {
  memcpy(qv::oldkeystate, qv::keystate, sizeof qv::keystate);
  memcpy(qv::keystate, held, sizeof held);
}
void stillmouse() {
  qv::oldmouse = qv::mouse;
  qv::mouse.dx = qv::mouse.dy = 0;
}

// Throttle while slow, brake while fast, A and D toward the point.
void steertoward(const qv::object &car, float x, float z) {
  memset(held, 0, sizeof held);
  const float dx = x - car.position[0], dz = z - car.position[2];
  const float right = dx * car.rows[0] + dz * car.rows[2], ahead = -(dx * car.rows[6] + dz * car.rows[8]);
  const float speed = std::hypot(car.velocity[0], car.velocity[2]);
  const float turn = atan2f(right, ahead);
  if (speed < 0.15f) held[qv::key_w] = 1;
  if (speed > 0.25f) held[qv::key_s] = 1;
  if (turn > 0.05f) held[qv::key_d] = 1;
  if (turn < -0.05f) held[qv::key_a] = 1;
}

void BM_practice_ticks(benchmark::State &state) {
  const std::string failed = qvbench::openrenderwindow();
  if (!failed.empty()) return state.SkipWithError(failed.c_str());
  qvtest::startpracticegame();
  const qv::ingamereaderrecord saved = qv::ingamereaders;
  qv::ingamereaders = {pollnothing, scriptkeys, stillmouse, stillmouse, nullptr};
  int car = -1;
  for (int o = 0; o < qv::maxobjects; o++)
    if (qv::objects[o].active && qv::objects[o].type == qv::beamer) car = o;
  const int h = qv::players[qv::localplayer].human;
  if (car < 0 || h < 0) {
    qv::ingamereaders = saved;
    qv::endgame();
    return state.SkipWithError("no Beamer or no body");
  }
  qv::objects[car].seats[0].human = h;
  qv::humans[h].object = car;
  qv::humans[h].seat = 0;
  qv::objects[car].driver = 0;
  // A sanitizer build (the test command's one short pass) runs for a few seconds only.
#if defined(__SANITIZE_ADDRESS__)
  const double seconds = 3;
#else
  const double seconds = 20;
#endif
  static const float route[][2] = {{322, 200}, {322, 172}, {338, 165}, {360, 166}, {420, 166}};
  const int last = state.range(0) ? 4 : 1;
  int next = 0, frames = 0, ticks = 0;
  double elapsed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    while (elapsed < seconds) {
      const qv::object &c = qv::objects[car];
      if (next <= last && std::hypot(route[next][0] - c.position[0], route[next][1] - c.position[2]) < 4) next++;
      if (next <= last)
        steertoward(c, route[next][0], route[next][1]);
      else
        memset(held, 0, sizeof held);
      qv::gameframe();
      frames++;
      ticks += qv::lastframeticks;
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  qv::ingamereaders = saved;
  qv::endgame();
  state.counters["frames_per_second"] = frames / elapsed;
  state.counters["ticks_per_second"] = ticks / elapsed;
  state.counters["seconds"] = elapsed;
}
BENCHMARK(BM_practice_ticks)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Teardown(qvbench::resetsimulation);

}  // namespace

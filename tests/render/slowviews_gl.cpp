// The views that once froze the software renderer for minutes: a practice game whose
// player drives the Beamer (scripted keys through the real tick) north past the crossing
// at z 192, east around (336-342, 165), and through the two other places where a frame
// never came, (171, 203) and (339, 258). Every frame along the way is drawn for real and
// must arrive within a bound; a watch thread ends the test program with a failure when a
// frame does not (a frame stuck in the driver cannot be interrupted otherwise).
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/camera.h"
#include "frame/inputstate.h"
#include "frame/mathlib.h"
#include "gameplay/players.h"
#include "hud/controls.h"
#include "hud/hud.h"
#include "humans/humans.h"
#include "program/gameloop.h"
#include "program/tick.h"
#include "render/frame.h"
#include "render/scene.h"
#include "tests/hud/scriptedinput.h"
#include "tests/hud/scriptedpractice.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/world.h"

using namespace qv;

namespace {

// A frame that costs longer than this is a frame that did not come: the slowest of them
// under the sanitizers cost a few seconds of the drawing thread's time (the software
// renderer compiles its shader variants on it, LP_NUM_THREADS=0), and the frames this catches
// froze for minutes. The cost is the drawing thread's own processor time, which other work
// on the machine does not stretch; a frame that hangs without working (a lock that never
// comes) is caught by the wall-clock bound, many times the other.
constexpr double framebound = 20000;
constexpr double framewallbound = 300000;

struct waypoint {
  float x, z;
};

// Watches the frames from a thread of its own: when one has been drawing for longer than
// the bound, the test fails there and then.
class framewatch {
 public:
  framewatch() : drawingclock(threadclock()), thread([this] { watch(); }) {}
  ~framewatch() {
    stop = true;
    thread.join();
  }
  void begin(const float *at) {
    memcpy(where, at, sizeof where);
    startedcpu = now(drawingclock);
    started = now(CLOCK_MONOTONIC);
  }
  void end() { started = 0; }
  // The drawing thread's processor time since the frame began.
  double cost() const { return double(now(drawingclock) - startedcpu); }

 private:
  // The processor-time clock of the thread that makes the watch (the one that draws).
  static clockid_t threadclock() {
    clockid_t clock;
    return pthread_getcpuclockid(pthread_self(), &clock) == 0 ? clock : CLOCK_MONOTONIC;
  }
  static int64_t now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  }
  void watch() {
    while (!stop) {
      const int64_t since = started;
      if (since) {
        const int64_t cpu = now(drawingclock) - startedcpu, wall = now(CLOCK_MONOTONIC) - since;
        if (started && (cpu > int64_t(framebound) || wall > int64_t(framewallbound))) {
          fprintf(stderr,
                  "FAILED: a frame at (%.1f, %.1f, %.1f) did not come within %.0f ms of drawing (%lld ms of "
                  "drawing, %lld ms on the clock)\n",
                  double(where[0]), double(where[1]), double(where[2]), framebound, (long long)cpu, (long long)wall);
          fflush(stderr);
          _exit(1);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  const clockid_t drawingclock;
  std::atomic<int64_t> started{0}, startedcpu{0};
  std::atomic<bool> stop{false};
  float where[3] = {0, 0, 0};
  std::thread thread;
};

class slowviews : public ::testing::Test {
 protected:
  qvtest::scratchfolder folder;
  qvtest::fakeclock clock;
  framewatch watch;
  qvtest::scriptedpractice game;
  int car = -1;
  double worst = 0, total = 0;
  float worstat[3] = {0, 0, 0};
  int frames = 0;

  void SetUp() override {
    ASSERT_EQ("", qvtest::startscenerenderer(folder.path()));
    ASSERT_TRUE(game.start());
  }
  void TearDown() override { game.stop(); }

  player &me() { return players[localplayer]; }
  object &driven() { return objects[car]; }

  // The local player takes the driver's seat of the car.
  void seatin(int o) {
    const int h = me().human;
    ASSERT_GE(h, 0);
    if (car >= 0 && car != o) driven().seats[0].human = -1;
    car = o;
    driven().seats[0].human = h;
    humans[h].object = o;
    humans[h].seat = 0;
    driven().driver = 0;
    qvtest::runticks(4);
    ASSERT_EQ(me().controlkind, controlcar);
  }

  // One frame as the game loop draws it, timed until the picture is finished.
  void frame() {
    choosecamera();
    camera.fov = camera.zoom > 0 ? camera.zoom : 1;
    frameviewer.localhuman = me().human;
    frameviewer.deathcamtimer = deathcamtimer;
    watch.begin(camera.position);
    renderscene();
    glFinish();
    const double ms = watch.cost();
    watch.end();
    total += ms;
    if (ms > worst) {
      worst = ms;
      memcpy(worstat, camera.position, sizeof worstat);
    }
    frames++;
  }

  // Drives through the waypoints at a walking car's pace (throttle while slow, brake
  // while fast, A and D toward the next point), two ticks a frame; frames are drawn
  // where `drawn` says. Returns the car's closest approach to each point.
  std::vector<float> drive(const std::vector<waypoint> &route, bool (*drawn)(const float *at), int ticklimit) {
    std::vector<float> closest(route.size(), 1e9f);
    size_t next = 0;
    for (int tick = 0; tick < ticklimit && next < route.size(); tick += 2) {
      const float *at = driven().position;
      const float dx = route[next].x - at[0], dz = route[next].z - at[2];
      const float away = std::hypot(dx, dz);
      closest[next] = std::min(closest[next], away);
      if (away < 4) {
        next++;
        continue;
      }
      // The car looks along -z of its rows: its right is row 0, its back row 2.
      const float *rows = driven().rows;
      const float right = dx * rows[0] + dz * rows[2], ahead = -(dx * rows[6] + dz * rows[8]);
      const float speed = std::hypot(driven().velocity[0], driven().velocity[2]);
      const float turn = atan2f(right, ahead);
      std::vector<int> keys;
      if (speed < 0.15f) keys.push_back(key_w);
      if (speed > 0.25f) keys.push_back(key_s);
      if (turn > 0.05f) keys.push_back(key_d);
      if (turn < -0.05f) keys.push_back(key_a);
      qvtest::script.keys[key_w] = qvtest::script.keys[key_s] = 0;
      qvtest::script.keys[key_a] = qvtest::script.keys[key_d] = 0;
      for (int k : keys) qvtest::script.keys[k] = 1;
      qvtest::runticks(2);
      if (drawn(driven().position)) frame();
    }
    qvtest::holdkeys({});
    qvtest::runticks(2);
    EXPECT_EQ(next, route.size()) << "the car did not reach every point of the route; it stands at ("
                                  << driven().position[0] << ", " << driven().position[2] << ")";
    return closest;
  }
};

// Within 20 units of a place where frames froze: every frame; elsewhere every 16th.
bool nearplace(const float *at) {
  static const waypoint places[] = {{339, 165}, {171, 203}, {339, 258}};
  static int count = 0;
  for (const waypoint &p : places)
    if (std::hypot(at[0] - p.x, at[2] - p.z) < 20) return true;
  return ++count % 16 == 0;
}

TEST_F(slowviews, EveryFrameAlongTheFreezingRouteArrivesInTime) {
  int found = -1;
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active && objects[o].type == beamer) found = o;
  ASSERT_GE(found, 0) << "the practice game has its Beamer";
  qvtest::runticks(60);  // the bodies settle
  seatin(found);

  // North past the crossing at z 192, then east around (336-342, 165).
  const std::vector<float> closest = drive({{322, 200}, {322, 172}, {338, 165}, {346, 167}, {360, 166}}, nearplace, 3000);
  EXPECT_LT(closest[2], 4.0f);
  EXPECT_LT(closest[3], 4.0f);

  // The two other places, each in a Beamer of its own: west along the street at z 192
  // through (171, 203), and east from the first street to the wall at (342, 258).
  const float west[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0}, east[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  const struct {
    float start[3];
    const float *rows;
    std::vector<waypoint> route;
  } others[] = {{{200, 25, 201}, west, {{185, 202}, {171, 203}, {155, 203}}},
                {{310, 25, 258}, east, {{325, 258}, {339, 258}}}};
  for (const auto &other : others) {
    const int o = createobject(beamer, other.start, nullptr, other.rows, 1);
    ASSERT_GE(o, 0);
    qvtest::runticks(30);
    seatin(o);
    const std::vector<float> near = drive(other.route, nearplace, 1200);
    EXPECT_LT(near[1], 4.0f);
  }
  EXPECT_GT(frames, 100);
  printf("%d frames, the slowest %.0f ms, on average %.0f ms\n", frames, worst, total / frames);
  EXPECT_LT(worst, framebound) << "the slowest frame, at (" << worstat[0] << ", " << worstat[1] << ", " << worstat[2]
                               << "), of " << frames;
}

}  // namespace

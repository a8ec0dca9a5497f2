// The office's glass front on the demo city as the game builds it (the start-up's tables,
// collision models and hooks, a practice round's city): glass is broken by what the game
// lets break it and holds against the rest. A car driven at it breaks the panes it meets,
// each through the block-quad event that tells the clients, before any part of the car
// passes where the pane was, and no pane it does not meet; a person running at it is held
// outside and breaks nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frame/mathlib.h"
#include "net/events.h"
#include "physics/physics.h"
#include "program/tick.h"
#include "tests/support/democitygame.h"
#include "tests/vehicles/vehiclefixture.h"
#include "world/citydesc.h"
#include "world/world.h"

using namespace qv;

namespace {

constexpr float cs = 4;        // a cell's side
constexpr int frontrow = 15;   // the office is turned to face +z: its front is its last row
constexpr int groundlevel = 6;

class officeglass : public qvtest::democitygame<> {
 protected:
  int office = -1;
  void SetUp() override {
    startpracticeround();
    for (int b = 0; b < numofcitybuildings; b++)
      if (strcmp(citybuildings[b].name, "aoffice1") == 0) office = b;
    ASSERT_GE(office, 0);
    ASSERT_EQ(citybuildings[office].turns, 2);
    // The street in front of the office to itself.
    for (object &ob : objects) ob.active = 0;
    for (int h = 0; h < maxhumans; h++) humans[h].active = 0;
  }
  const citybuilding &building() const { return citybuildings[office]; }
  float frontz() const { return cs * float(building().z + frontrow + 1); }
  // The pane of the front's cell in a column: the glass 1/32 of a cell inside the face.
  float panez() const { return frontz() - cs / 32; }
  // The broken-glass bits of the front cell holding world x on the ground floor.
  int brokenat(float x) const {
    const int column = int(std::floor(x / cs));
    return (getobjectcell(0, column, groundlevel, building().z + frontrow) >> 16) & 0x3ff;
  }
  // The block-quad events written since the ring stood at `from`.
  static std::vector<event> blockquadevents(int from) {
    std::vector<event> out;
    for (int i = from; i != nextevent; i = (i + 1) % numofevents)
      if (eventring[i].kind == updateblockquadevent) out.push_back(eventring[i]);
    return out;
  }
};

TEST_F(officeglass, a_car_driven_at_the_front_breaks_the_panes_it_meets_before_it_passes_them) {
  const citybuilding &b = building();
  const float startz = frontz() + 12;
  float at[3] = {cs * (float(b.x) + 4.5f), cs * groundlevel + 1.5f, startz};
  float facing[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // forward is -z: toward the front
  const int o = createobject(towncar, at, nullptr, facing, 0);
  ASSERT_GE(o, 0);
  vehicletest::seatdriver(o, 0);
  for (int c = 0; c < 16; c++) ASSERT_EQ(brokenat(cs * float(b.x + c) + 2), 0) << "the front whole at the start";
  const int firstevent = nextevent;

  // Full throttle in drive after a second to settle, until the car is well inside.
  object &car = objects[o];
  std::vector<float> lastz(size_t(car.numofparticles));
  for (int k = 0; k < car.numofparticles; k++) lastz[size_t(k)] = particles[car.particles[k]].position[2];
  int passed = 0;
  for (int t = 0; t < 600 && car.position[2] > frontz() - 16; t++) {
    car.controls = {2, 0, -1, t > 60 ? 1.0f : 0.0f, 0};
    vehicletest::step();
    for (int k = 0; k < car.numofparticles; k++) {
      const float *p = particles[car.particles[k]].position;
      if (lastz[size_t(k)] >= panez() && p[2] < panez()) {
        passed++;
        EXPECT_NE(brokenat(p[0]), 0) << "tick " << t << ": part " << k << " of the car passed an unbroken pane at x "
                                     << p[0];
      }
      lastz[size_t(k)] = p[2];
    }
  }
  ASSERT_LT(car.position[2], frontz() - 8) << "the car did not get through the front";
  EXPECT_GT(passed, 0);

  // The panes it broke lie on its way, each told to the clients once.
  const std::vector<event> events = blockquadevents(firstevent);
  std::set<int> told;
  for (const event &e : events) {
    const int x = e.value1 >> 16, z = e.value2 >> 16;
    if (z != b.z + frontrow) continue;  // the back of the office, met on the way out
    EXPECT_TRUE(told.insert(x).second) << "column " << x << " broken twice";
    EXPECT_NEAR(cs * (float(x) + 0.5f), at[0], 4.5f) << "a pane off the car's way";
  }
  int broken = 0;
  for (int c = 0; c < 16; c++) {
    const int x = b.x + c;
    if (!brokenat(cs * float(x) + 2)) continue;
    broken++;
    EXPECT_EQ(told.count(x), 1u) << "column " << x << " broken without telling the clients";
  }
  EXPECT_GE(broken, 1);
  EXPECT_LE(broken, 2) << "more panes broken than the car is wide";
}

TEST_F(officeglass, a_person_running_at_the_front_is_held_outside_and_breaks_nothing) {
  const citybuilding &b = building();
  float rows[9];
  identitymatrix(rows);
  float at[3] = {cs * (float(b.x) + 4.5f), cs * groundlevel + 1.125f, frontz() + 3};
  const int h = createhuman(at, rows, -1);
  ASSERT_GE(h, 0);
  const int firstevent = nextevent;
  human &hu = humans[h];
  for (int t = 0; t < 400; t++) {
    hu.gait = 0;
    hu.controls[3] = t > 30 ? 1.0f : 0.0f;  // forward, -z at yaw 0: at the glass
    hu.controls[4] = 0;
    worldsim();
  }
  // A foot the stride swings may press a little into the glass, as into any wall.
  for (int bone = 0; bone < 15; bone++)
    EXPECT_GT(hu.bones[bone].position[2], panez() - cs / 32) << "bone " << bone << " through the glass";
  EXPECT_GT(hu.bones[0].position[2], frontz()) << "the body inside the pane";
  EXPECT_LT(hu.bones[0].position[2], frontz() + 1.5f) << "the person never reached the glass";
  EXPECT_EQ(brokenat(at[0]), 0);
  EXPECT_TRUE(blockquadevents(firstevent).empty());
}

}  // namespace

// The office's lift on the demo city as the game builds and steps it (the start-up's
// tables and hooks, the whole world step with its lift step): what lies in the car rides
// with it. A briefcase, a dropped gun and a dead body in the car on the ground floor go up
// with it to the top floor and back down, and a briefcase put on the car's floor up there
// rides down too; at every stop each rests on the car's floor, inside the car.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "frame/mathlib.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "physics/physics.h"
#include "physics/queries.h"
#include "program/tick.h"
#include "tests/support/democitygame.h"
#include "world/city.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"
#include "world/props.h"

using namespace qv;

namespace {

class liftride : public qvtest::democitygame<> {
 protected:
  static void SetUpTestSuite() {
    qvtest::democitygame<>::SetUpTestSuite();
    buildcity();
  }
};

// The car's floor under its centre: the first face a ray from the centre meets going down.
float carfloor(const prop &car) {
  const float to[3] = {car.position[0], car.position[1] - 4, car.position[2]};
  if (!raycastworld(car.position, to, 1)) return car.position[1] - 4;
  return hitrecord.point[1];
}

struct rider {
  std::string what;
  int item = -1, human = -1;
  std::vector<std::array<float, 3>> bones;  // a body's bones 10 ticks before the check
};

// The world step for a number of ticks; the bodies' bones are noted 10 ticks before the end.
void step(std::vector<rider> &riders, int ticks) {
  for (int t = 0; t < ticks; t++) {
    if (t == ticks - 10)
      for (rider &r : riders) {
        if (r.human < 0) continue;
        r.bones.resize(numofbones);
        for (int b = 0; b < numofbones; b++)
          for (int k = 0; k < 3; k++) r.bones[size_t(b)][size_t(k)] = humans[r.human].bones[b].position[k];
      }
    worldsim();
  }
}

// Every rider lies on the car's floor inside the car, at rest.
void expectresting(const std::vector<rider> &riders, const prop &car, const std::string &stop) {
  const float floor = carfloor(car);
  for (const rider &r : riders) {
    SCOPED_TRACE(r.what + " at " + stop);
    if (r.item >= 0) {
      const item &it = items[r.item];
      ASSERT_TRUE(it.active);
      EXPECT_GT(it.position[1], floor) << "above the car's floor at " << floor;
      EXPECT_LT(it.position[1], floor + 0.5f) << "on the car's floor at " << floor;
      EXPECT_LT(std::hypot(it.position[0] - car.position[0], it.position[2] - car.position[2]), 2.0f)
          << "inside the car";
      EXPECT_LT(std::sqrt(dotproduct(it.velocity, it.velocity)), 0.01f) << "at rest";
    } else {
      const human &hu = humans[r.human];
      ASSERT_TRUE(hu.active);
      float lowest = 1e9f, highest = -1e9f, moved = 0;
      for (int b = 0; b < numofbones; b++) {
        const float *at = hu.bones[b].position;
        lowest = std::fmin(lowest, at[1]);
        highest = std::fmax(highest, at[1]);
        moved = std::fmax(moved, distance(at, r.bones[size_t(b)].data()));
      }
      EXPECT_GT(lowest, floor - 0.01f) << "above the car's floor at " << floor;
      EXPECT_LT(highest, floor + 1.0f) << "lying on the car's floor at " << floor;
      const float *pelvis = hu.bones[pelvisbone].position;
      EXPECT_LT(std::hypot(pelvis[0] - car.position[0], pelvis[2] - car.position[2]), 2.0f) << "inside the car";
      // A dead body on the car's floor (as on any prop) keeps settling by up to the level's
      // push-out of a sixteenth: lying still is within a tenth.
      EXPECT_LT(moved, 0.1f) << "at rest: a bone moved that far in the last 10 ticks";
    }
  }
}

// The car sent to a floor: the world step until it is there, and two seconds more.
void ride(std::vector<rider> &riders, prop &car, int floor, float ground) {
  car.target = floor;
  const float goal = ground + 4 * float(floor) + 2;
  for (int t = 0; t < 3000 && std::fabs(car.position[1] - goal) > 0.001f; t++) worldsim();
  ASSERT_NEAR(car.position[1], goal, 0.001f);
  step(riders, 120);
}

TEST_F(liftride, WhatLiesInTheCarRidesUpAndDownWithItAndRestsOnItsFloorAtEveryStop) {
  int office = -1;
  for (int s = 0; s < numofsites; s++)
    if (sites[s].kind == siteoffice && sites[s].propfields.levels > 1) office = s;
  ASSERT_GE(office, 0) << "the office has a lift";
  const sitepropfields &shaft = sites[office].propfields;
  float inside[3];
  for (int k = 0; k < 3; k++) inside[k] = (shaft.boxmin[k] + shaft.boxmax[k]) / 2;
  const int p = getsiteprop(inside, &sites[0].propfields, sizeof(site), numofsites);
  ASSERT_GE(p, 0) << "the lift car";
  prop &car = props[p];
  const float ground = car.position[1] - 2;
  const int top = car.levels - 1;
  ASSERT_GE(top, 1);

  // Into the car on the ground floor: a briefcase and a gun dropped from a little above
  // its floor, and a body that dies standing in it.
  const float floor = carfloor(car);
  float rows[9];
  identitymatrix(rows);
  std::vector<rider> riders(3);
  riders[0].what = "a briefcase";
  const float case0[3] = {car.position[0] - 0.75f, floor + 0.5f, car.position[2] - 0.75f};
  riders[0].item = createitem(itembriefcase, case0, nullptr, rows);
  riders[1].what = "a dropped gun";
  const float gun[3] = {car.position[0] + 0.75f, floor + 0.5f, car.position[2] + 0.75f};
  riders[1].item = createitem(itemm16, gun, nullptr, rows);
  riders[2].what = "a dead body";
  const float body[3] = {car.position[0], floor + 1.125f, car.position[2]};
  // Leaning, so that it falls over rather than sinks upright onto its heels.
  float leaning[9];
  identitymatrix(leaning);
  const float across[3] = {1, 0, 0};
  rotatematrixaroundaxis(leaning, across, 0.5f);
  riders[2].human = createhuman(body, leaning, -1);
  ASSERT_GE(riders[0].item, 0);
  ASSERT_GE(riders[1].item, 0);
  ASSERT_GE(riders[2].human, 0);
  humans[riders[2].human].health = 0;
  step(riders, 600);
  expectresting(riders, car, "the ground floor");

  ride(riders, car, top, ground);
  expectresting(riders, car, "the top floor");

  // A briefcase put on the car's floor up there.
  riders.push_back({"a briefcase put on the car at the top floor", -1, -1, {}});
  const float case1[3] = {car.position[0] - 0.75f, carfloor(car) + 0.5f, car.position[2] + 0.75f};
  riders.back().item = createitem(itembriefcase, case1, nullptr, rows);
  ASSERT_GE(riders.back().item, 0);
  step(riders, 300);
  expectresting(riders, car, "the top floor, the second briefcase put in");

  ride(riders, car, 0, ground);
  expectresting(riders, car, "the ground floor, back down");
  ride(riders, car, top, ground);
  expectresting(riders, car, "the top floor again");
}

}  // namespace

// The helicopter: the rotor's speed and angles, lift only while flown, the cyclic, and a
// helicopter with a body nobody plays at its controls coming down by itself.
#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/vehicles/vehiclefixture.h"
#include "vehicles/vehiclelocal.h"

using namespace qv;
using namespace vehicletest;

namespace {

class helicoptertest : public vehiclefixture {
 protected:
  int o = -1;
  void SetUp() override {
    vehiclefixture::SetUp();
    o = place(helicopter, 0, 20, 0);
    objectbody(o);  // frame and face vertices as the step makes them
  }
  object &ob() { return objects[o]; }
  float tipspeed(int tip) { return particles[ob().particles[tip]].velocity[1]; }
  void stilltips() {
    for (int k = 0; k < ob().numofparticles; k++)
      for (float &v : particles[ob().particles[k]].velocity) v = 0;
  }
};

TEST_F(helicoptertest, rotor_spins_up_in_200_ticks_and_down_in_200) {
  seatdriver(o);
  for (int t = 1; t <= 200; t++) {
    updatehelicopter(o);
    if (t < 200) {
      ASSERT_LT(ob().rpm, 2000) << t;
    }
  }
  EXPECT_EQ(ob().rpm, 2000);
  updatehelicopter(o);
  EXPECT_EQ(ob().rpm, 2000);
  humans[0].object = -1;
  for (int t = 1; t <= 200; t++) {
    updatehelicopter(o);
    if (t < 200) {
      ASSERT_GT(ob().rpm, 0) << t;
    }
  }
  EXPECT_EQ(ob().rpm, 0);
  float a = ob().wheels[0].angle;
  EXPECT_GE(a, -float(pi));
  EXPECT_LE(a, float(pi));
}

TEST_F(helicoptertest, a_wreck_or_an_immobilised_one_never_spins_up) {
  seatdriver(o);
  ob().health = 0;
  for (int t = 0; t < 50; t++) updatehelicopter(o);
  EXPECT_EQ(ob().rpm, 0);
  ob().health = 100;
  ob().immobilised = 1;
  updatehelicopter(o);
  EXPECT_EQ(ob().rpm, 0);
}

TEST_F(helicoptertest, tail_rotor_angle_trails_the_main_rotor) {
  seatdriver(o);
  ob().rpm = 800;
  updatehelicopter(o);
  float main = ob().wheels[0].angle, tail = ob().wheels[1].angle;
  EXPECT_NEAR(main, 810 * float(twopi) / 3600, 1e-5);
  EXPECT_NEAR(main - tail, 810.0f / 8 * float(twopi) / 3600, 1e-5);
}

TEST_F(helicoptertest, blades_lift_only_while_flown) {
  stilltips();
  updatehelicopter(o);
  for (int t = 21; t <= 24; t++) EXPECT_EQ(tipspeed(t), 0) << "nobody flies it";
  seatdriver(o);
  stilltips();
  updatehelicopter(o);
  // Collective 0: pitch 3 pi / 64 pushes every tip up alike.
  float up = tipspeed(21);
  EXPECT_GT(up, 0);
  for (int t = 22; t <= 24; t++) EXPECT_NEAR(tipspeed(t), up, 1e-6);
  for (int k = 0; k < 20; k++) EXPECT_EQ(particles[ob().particles[k]].velocity[1], 0);
  // A collective of -1.5 cancels the blades' own pitch (3 pi / 64 = 1.5 pi / 32): no lift
  // at rest; below it the tips are pushed down.
  stilltips();
  ob().controls.throttle = -1.5f;
  updatehelicopter(o);
  EXPECT_NEAR(tipspeed(21), 0, 1e-9);
  stilltips();
  ob().controls.throttle = -2;
  updatehelicopter(o);
  EXPECT_LT(tipspeed(21), 0);
}

TEST_F(helicoptertest, cyclic_tilts_the_disc) {
  seatdriver(o);
  stilltips();
  ob().controls.lever = 1;
  updatehelicopter(o);
  EXPECT_GT(tipspeed(21), tipspeed(23));
  EXPECT_NEAR(tipspeed(22), tipspeed(24), 1e-6);
  stilltips();
  ob().controls.lever = 0;
  ob().controls.column = 1;
  updatehelicopter(o);
  EXPECT_LT(tipspeed(22), tipspeed(24));
  EXPECT_NEAR(tipspeed(21), tipspeed(23), 1e-6);
}

TEST_F(helicoptertest, yaw_turns_the_body_about_its_up_axis) {
  seatdriver(o);
  stilltips();
  ob().controls.steering = 1;
  updatehelicopter(o);
  // A point ahead of the centre moves sideways; one on the up axis does not.
  const float *nose = particles[ob().particles[0]].velocity;
  EXPECT_NE(nose[0], 0);
  EXPECT_NEAR(nose[1], 0, 1e-5);
}

// A body nobody plays in the pilot's seat (its player gone) flies nothing: the helicopter
// comes down by itself over flat ground, from rest, sinking, climbing and drifting, at a
// gentle sink with its rotor at full speed, lands upright and whole (fast, it brakes before
// it comes down, not landing on a sliding skid), and once down its rotor slows to a stop. A
// pilot's collective of 0 brought it down at 0.07 a tick and held its rotor at full speed
// on the ground. A start's velocity is given over five ticks, no tick's change a blow that
// would damage it.
TEST_F(helicoptertest, with_nobody_at_the_controls_it_comes_down_by_itself_and_idles_once_down) {
  struct start {
    float height, velocity[3], within;  // within: how near where it was it comes down
  };
  const start starts[] = {{12, {0, 0, 0}, 2},          {12, {0, -0.07f, 0}, 2},     {12, {0, 0.07f, 0}, 2},
                          {12, {0.05f, 0, -0.05f}, 10}, {4, {0.2f, 0, 0}, 60},       {8, {-0.1f, 0, 0.14f}, 60},
                          {16, {0, 0, 0.3f}, 80},       {10, {0.25f, 0, 0.15f}, 80}};
  for (const start &s : starts) {
    const float *v = s.velocity;
    SCOPED_TRACE("from a velocity of (" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " +
                 std::to_string(v[2]) + ")");
    clearbodies();
    o = place(helicopter, 0, s.height, 0);
    for (int t = 0; t < 5; t++) {
      for (int k = 0; k < ob().numofparticles; k++) {
        float *pv = particles[ob().particles[k]].velocity;
        vectormultiplyadd(pv, pv, v, 0.2f);
      }
      step();
    }
    ob().rpm = 2000;
    seatdriver(o);
    humans[0].player = -1;  // alive, nobody's
    humans[0].health = 100;
    float fastest = 0, leastup = 1, driftdown = 0;
    int down = -1, stopped = -1;
    for (int t = 0; t < 1500 && stopped < 0; t++) {
      step();
      if (t >= 60) fastest = std::max(fastest, -ob().velocity[1]);
      leastup = std::min(leastup, ob().rows[4]);
      if (down < 0 && ob().rpm < 2000) down = t, driftdown = std::hypot(ob().velocity[0], ob().velocity[2]);
      if (ob().rpm == 0) stopped = t;
    }
    ASSERT_GE(down, 0) << "it comes down";
    EXPECT_LT(ob().position[1], 1.5f) << "on the ground";
    EXPECT_LT(fastest, 0.06f) << "at a gentle sink";
    EXPECT_LT(driftdown, 0.05f) << "not sliding";
    EXPECT_GT(leastup, 0.95f);
    EXPECT_GT(ob().rows[4], 0.99f) << "upright";
    EXPECT_EQ(ob().health, 100) << "whole";
    EXPECT_LT(std::hypot(ob().position[0], ob().position[2]), s.within) << "near where it was";
    EXPECT_EQ(stopped, down + 199) << "the rotor slows once down, 10 a tick";
    fprintf(stderr, "down at tick %d at %.2f drifting %.3f, fastest sink %.3f, least up %.3f, %.2f from its start\n",
            down, double(ob().position[1]), double(driftdown), double(fastest), double(leastup),
            double(std::hypot(ob().position[0], ob().position[2])));
  }
}

}  // namespace

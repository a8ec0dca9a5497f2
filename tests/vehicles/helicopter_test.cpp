// The helicopter: the rotor's speed and angles, lift only while flown, the cyclic.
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

}  // namespace

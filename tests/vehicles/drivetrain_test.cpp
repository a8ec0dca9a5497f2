// The engine's torque curve and the drivetrain's pass of one solver iteration.
#include "tests/vehicles/vehiclefixture.h"

using namespace qv;
using namespace vehicletest;

namespace {

using drivetrain = vehiclefixture;

// Tests of the engine torque lookup and of bondenginesim, the drivetrain's pass of one solver
// iteration. The torque tests set engine speed from rpm with speedofrpm, which computes rpm × 2π /
// 3600, and compare a car's curve with a van's. The drivetrainpass fixture places a town car whose
// four wheels start at spin 1 with no torque. Each test then sets brake, clutch, ratio, throttle
// or engine speed by hand and checks how one or more passes change wheel spins and engine speed.
inline float speedofrpm(float rpm) { return rpm * float(twopi) / 3600; }

TEST_F(drivetrain, torque_curve) {
  int car = place(towncar, 0, 2, 0);
  int vanobject = place(van, 10, 2, 0);
  struct row {
    float rpm, car, van;
  };
  // The car gives 0.75 at 0 rpm, 0.84375 at 3500 and 0.625 just under 7000. Above 7000 torque is
  // 0, and a negative speed reads like 0 rpm. The van starts higher but meets the car at 0.625.
  const row rows[] = {{0, 0.75f, 1}, {3500, 0.84375f, 1.03125f}, {6999.99f, 0.625f, 0.625f}, {7001, 0, 0}, {-500, 0.75f, 1}};
  for (const row &r : rows) {
    objects[car].enginespeed = objects[vanobject].enginespeed = speedofrpm(r.rpm);
    EXPECT_NEAR(enginetorque(car), r.car, 1e-4) << r.rpm;
    EXPECT_NEAR(enginetorque(vanobject), r.van, 1e-4) << r.rpm;
  }
  // An ordinary car peaks at 0.85, where the cubic gives 0.4.
  float peak = 0;
  // The sweep goes in 10 rpm steps up to the 7000 limit.
  for (int rpm = 0; rpm <= 7000; rpm += 10) {
    objects[car].enginespeed = speedofrpm(float(rpm));
    peak = std::max(peak, enginetorque(car));
  }
  EXPECT_NEAR(peak, 0.85f, 1e-4);
}

// Wheels of a car set up by hand, without contacts: the pass's own arithmetic.
class drivetrainpass : public drivetrain {
 protected:
  int o = -1;
  void SetUp() override {
    drivetrain::SetUp();
    o = place(towncar, 0, 2, 0);
    object &ob = objects[o];
    // Every wheel starts alike, so each change is the tested pass's own.
    for (int k = 0; k < 4; k++) {
      ob.wheels[k].spin = 1;
      ob.wheels[k].torque = 0;
    }
  }
};

TEST_F(drivetrainpass, brakes_slow_every_wheel_and_the_handbrake_only_the_rear) {
  object &ob = objects[o];
  ob.numofdriven = 0;  // no differential between the rear wheels here
  // Brake 1 takes 1/60 off every wheel: 1 becomes about 0.98333.
  ob.brake = 1;
  bondenginesim();
  for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(ob.wheels[k].spin, 1 - 1.0f / 60) << k;
  // At brake 2 the front wheels keep their spin: wheel 0 stays at the first pass's value and wheel
  // 1 at 0.01. The rear wheels lose 2/60, so wheel 2 goes from 1 - 1/60 to 0.95, and wheel 3 stops
  // at 0.
  ob.brake = 2;
  ob.wheels[1].spin = 0.01f;
  ob.wheels[3].spin = -0.01f;
  bondenginesim();
  EXPECT_FLOAT_EQ(ob.wheels[0].spin, 1 - 1.0f / 60);
  EXPECT_FLOAT_EQ(ob.wheels[1].spin, 0.01f);
  EXPECT_FLOAT_EQ(ob.wheels[2].spin, 1 - 1.0f / 60 - 2.0f / 60);
  EXPECT_EQ(ob.wheels[3].spin, 0) << "a brake never turns a wheel the other way";
}

TEST_F(drivetrainpass, gathered_torque_turns_a_wheel_by_its_inverse_inertia) {
  object &ob = objects[o];
  ob.wheels[0].torque = 0.01f;
  bondenginesim();
  EXPECT_FLOAT_EQ(ob.wheels[0].spin, 1 + 0.01f * ob.wheels[0].inverseinertia);
}

TEST_F(drivetrainpass, neutral_runs_the_engine_free) {
  object &ob = objects[o];
  // In neutral the throttle only spins the engine. 213/3600 × 0.75 / (32/200) × 0.03125 ≈ 0.00867
  // from rest, with the wheels untouched.
  ob.ratio = ob.inverseratio = 0;
  ob.clutch = 1;
  ob.throttlelevel = 1;
  ob.enginespeed = 0;
  bondenginesim();
  float J = 32 / 199.99999f;
  float drive = 213.0f / 3600 * 0.75f * 1 / J * 0.03125f;
  EXPECT_NEAR(ob.enginespeed, drive, 1e-7);
  EXPECT_EQ(ob.engineaccel, 0);
  for (int k = 0; k < 4; k++) EXPECT_EQ(ob.wheels[k].spin, 1);
  // Friction: with the throttle shut an engine at speed slows by (1.125 - 0) / 2048.
  ob.throttlelevel = 0;
  // 10 falls to about 9.99451.
  ob.enginespeed = 10;
  bondenginesim();
  EXPECT_NEAR(ob.enginespeed, 10 - 1.125f * 10 / 2048, 1e-5);
}

TEST_F(drivetrainpass, an_open_clutch_couples_nothing) {
  object &ob = objects[o];
  ob.gear = 1;
  ob.ratio = 10.85f;
  ob.inverseratio = 1 / 10.85f;
  // With the clutch open only friction acts: 5 falls to about 4.99725, and the rear wheels keep
  // spin 1.
  ob.clutch = 0;
  ob.enginespeed = 5;
  bondenginesim();
  EXPECT_EQ(ob.wheels[2].spin, 1);
  EXPECT_EQ(ob.wheels[3].spin, 1);
  EXPECT_NEAR(ob.enginespeed, 5 - 1.125f * 5 / 2048, 1e-5);
}

TEST_F(drivetrainpass, an_engaged_clutch_pulls_engine_and_driven_wheels_together) {
  object &ob = objects[o];
  ob.gear = 1;
  ob.ratio = 10.85f;
  ob.inverseratio = 1 / 10.85f;
  ob.clutch = 1;
  ob.enginespeed = 20;
  // The starting mismatch is 20 - 1 × 10.85 = 9.15. After 64 passes it must be under 0.0915.
  float before = ob.enginespeed - ob.wheels[2].spin * ob.ratio;
  for (int i = 0; i < 64; i++) bondenginesim();
  float after = ob.enginespeed - ob.wheels[2].spin * ob.ratio;
  EXPECT_LT(std::fabs(after), std::fabs(before) * 0.01f);
  EXPECT_GT(ob.wheels[2].spin, 1);
  EXPECT_EQ(ob.wheels[0].spin, 1) << "the front wheels are not driven";
  EXPECT_NEAR(ob.wheels[2].spin, ob.wheels[3].spin, 1e-4) << "the differential shares the drive";
}

}  // namespace

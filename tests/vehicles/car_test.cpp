// Car handling: the gear lever's H pattern, the automatic gearbox, brakes, steering, the
// engine's revolutions and the gear sound.
#include "tests/vehicles/vehiclefixture.h"

using namespace qv;
using namespace vehicletest;

namespace {

// Tests that drive the car's per-tick update one call at a time. Each test writes the controls
// record, calls updatecar on the town car that SetUp places, and then reads back what the tick
// derived: gear, clutch, ratio, brake, throttle level, wheel steer, body anchor weights, rpm and
// the recorded sounds. The fixture keeps the car's index so that ob() and controls() reach it.
// State such as gear, lastgear and engine speed carries from one tick to the next, so tests reset
// it wherever a row must start fresh. speedtest turns rpm into engine speed as rpm × 2π / 3600, so
// 3000 rpm gives about 5.24.
float speedtest(float rpm) { return rpm * float(twopi) / 3600; }

class car : public vehiclefixture {
 protected:
  // Index into objects; it stays -1 until SetUp has placed the car.
  int o = -1;
  void SetUp() override {
    vehiclefixture::SetUp();
    o = place(towncar, 0, 2, 0);
  }
  object &ob() { return objects[o]; }
  // The braced record's order is column, steering, lever, throttle, inputbits. Steering comes last
  // in the call but lands second in the record.
  void controls(float column, float lever, float throttle = 0, int inputbits = 0, float steering = 0) {
    ob().controls = {column, steering, lever, throttle, inputbits};
  }
};

TEST_F(car, gear_lever_pattern) {
  struct row {
    float column, lever;
    int gear, clutch, automatic;
    float ratio;
  };
  // The column rounds to the nearest leg (1.49 gives 1, 1.5 gives 2), and the lever's sign picks
  // the upper or lower gear. A lever magnitude of 0.5 or less leaves neutral with the clutch open.
  // Column 2 with the lever down is the automatic position.
  const row rows[] = {
      {0, 1, 2, 1, 0, 7.7f},      {0, -1, 1, 1, 0, 10.85f},   {1, 1, 4, 1, 0, 3.5f},
      {1, -1, 3, 1, 0, 5.25f},    {2, 1, -1, 1, 0, -10.5f},   {2, -1, 1, 1, 1, 10.85f},
      {0.3f, 0.3f, 0, 0, 0, 0},   {1, -0.3f, 0, 0, 0, 0},     {2, 0.5f, 0, 0, 0, 0},
      {0.49f, 0.51f, 2, 1, 0, 7.7f}, {1.49f, -0.51f, 3, 1, 0, 5.25f}, {1.5f, 0.51f, -1, 1, 0, -10.5f},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "column " << r.column << " lever " << r.lever);
    // Both gear fields start at neutral on each row, so no row inherits the previous row's shift.
    ob().gear = ob().lastgear = 0;
    // 6 × 3600 / 2π is about 3438 rpm.
    ob().enginespeed = 6;  // between the automatic's shift points
    controls(r.column, r.lever);
    updatecar(o);
    EXPECT_EQ(ob().gear, r.gear);
    EXPECT_EQ(ob().clutch, r.clutch);
    EXPECT_EQ(ob().automatic, r.automatic);
    EXPECT_EQ(ob().ratio, r.ratio);
    // In neutral the inverse is 0 rather than a division by zero. Elsewhere it is the same
    // division, so exact equality holds.
    EXPECT_EQ(ob().inverseratio, r.ratio != 0 ? 1 / r.ratio : 0);
  }
  controls(0, 1, 0, 2);  // the clutch pedal
  updatecar(o);
  // The pedal opens the clutch but keeps the selected gear.
  EXPECT_EQ(ob().clutch, 0);
  EXPECT_EQ(ob().gear, 2);
}

TEST_F(car, automatic_shifts_one_step_a_tick_between_2500_and_5000_rpm) {
  controls(2, -1);
  ob().gear = 0;
  ob().enginespeed = 0;
  updatecar(o);
  EXPECT_EQ(ob().gear, 1) << "a car at rest starts in first";
  // 8.73 × 3600 / 2π is about 5002 rpm. Each tick climbs one gear, and gear 4 is the top.
  ob().enginespeed = 8.73f;  // just above 5000 rpm
  for (int want : {2, 3, 4, 4, 4}) {
    controls(2, -1);
    updatecar(o);
    EXPECT_EQ(ob().gear, want);
  }
  // 8.72 is about 4997 rpm, inside the band.
  ob().enginespeed = 8.72f;
  controls(2, -1);
  updatecar(o);
  EXPECT_EQ(ob().gear, 4) << "between the shift points the gear stays";
  // 4.36 is about 2498 rpm. The gearbox steps down one gear a tick and holds at first.
  ob().enginespeed = 4.36f;  // just below 2500 rpm
  for (int want : {3, 2, 1, 1}) {
    controls(2, -1);
    updatecar(o);
    EXPECT_EQ(ob().gear, want);
  }
  EXPECT_TRUE(sounds.empty()) << "automatic shifts are silent";
}

TEST_F(car, gear_sound_only_on_a_manual_shift) {
  // Shifting from neutral into first plays the shift at gain 1 and pitch 0.75. Shifting back out
  // to neutral plays it at gain 0.75 and pitch 1.
  controls(0, -1);
  updatecar(o);
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].sound, vehiclesounds.gearshift);
  EXPECT_EQ(sounds[0].gain, 1);
  EXPECT_EQ(sounds[0].pitch, 0.75f);
  controls(0, -1);
  updatecar(o);
  EXPECT_EQ(sounds.size(), 1u) << "holding a gear is silent";
  controls(0, 0);
  updatecar(o);
  ASSERT_EQ(sounds.size(), 2u);
  EXPECT_EQ(sounds[1].gain, 0.75f);
  EXPECT_EQ(sounds[1].pitch, 1);
  controls(2, -1);
  // Engine speed 0 makes the automatic pick first, so the gear does change, yet no sound is
  // written.
  ob().enginespeed = 0;
  updatecar(o);
  EXPECT_EQ(sounds.size(), 2u) << "into the automatic position: no sound";
}

TEST_F(car, brakes_from_the_controls) {
  // A negative throttle becomes the brake level, -0.5 giving 0.5. Unlike a positive throttle, it
  // is not cleared from the controls.
  controls(0, -1, -0.5f);
  updatecar(o);
  EXPECT_EQ(ob().brake, 0.5f);
  EXPECT_EQ(ob().controls.throttle, -0.5f) << "a brake stays until the next input";
  // Input bit 4 is the handbrake, which sets brake to 2 whatever the pedal says.
  controls(0, -1, -0.5f, 4);
  updatecar(o);
  EXPECT_EQ(ob().brake, 2) << "the handbrake wins";
  ob().enginespeed = 16;
  // All bits set, including clutch (2) and handbrake (4). The gear ends at neutral, and engine
  // speed 16 falls by a sixteenth to 15.
  controls(0, -1, 1, -1);
  updatecar(o);
  EXPECT_EQ(ob().brake, 2) << "every bit set includes the handbrake";
  EXPECT_EQ(ob().gear, 0);
  EXPECT_EQ(ob().enginespeed, 16 * 0.9375f);
}

TEST_F(car, throttle_is_consumed_and_falls_off_in_8_ticks) {
  // Full throttle is copied to throttlelevel and the control is zeroed. With no further input the
  // level then drops 0.125 a tick: 0.875, 0.75, down to exactly 0 on tick 8.
  controls(0, -1, 1);
  updatecar(o);
  EXPECT_EQ(ob().throttlelevel, 1);
  EXPECT_EQ(ob().controls.throttle, 0);
  for (int t = 1; t <= 8; t++) {
    updatecar(o);
    EXPECT_EQ(ob().throttlelevel, t == 8 ? 0 : 1 - 0.125f * t) << t;
  }
}

TEST_F(car, steering_sets_the_front_wheels) {
  controls(0, 0, 0, 0, 0);
  updatecar(o);
  EXPECT_EQ(ob().wheels[0].steer, 0);
  EXPECT_EQ(ob().wheels[1].steer, 0);
  // Full steering puts 0.75 rad on wheel 0, and wheel 1 gets the Ackermann outer angle for
  // wheelbase wb. Here cot 0.75 × 3.117 + 1 ≈ 4.346, so the outer angle is atan(3.117 / 4.346) ≈
  // 0.622.
  controls(0, 0, 0, 0, 1);
  updatecar(o);
  const float wb = 3.1171875f;
  float outer = float(pi / 2) - std::atan2(1 / std::tan(0.75f) * wb + 1, wb);
  EXPECT_FLOAT_EQ(ob().wheels[0].steer, 0.75f);
  EXPECT_FLOAT_EQ(ob().wheels[1].steer, outer);
  EXPECT_LT(outer, 0.75f);
  EXPECT_GT(outer, 0.5f);
  // The opposite lock mirrors this: wheel 1 becomes the inner wheel at -0.75.
  controls(0, 0, 0, 0, -1);
  updatecar(o);
  EXPECT_FLOAT_EQ(ob().wheels[0].steer, -outer);
  EXPECT_FLOAT_EQ(ob().wheels[1].steer, -0.75f);
}

TEST_F(car, town_car_2_front_anchors_follow_the_steering) {
  // A second car away from the fixture's one. This type carries wheel bodies, and its front
  // bodies' anchors move with the steering.
  int t = place(towncar2, 20, 2, 0);
  objects[t].controls = {0, 0, 0, 0, 0};
  updatecar(t);
  const objectbodyanchor &straight = objects[t].bodyparts[0].anchors[1];
  // Straight ahead: the creation's weights, 7/8 on the wheel's own axle.
  EXPECT_FLOAT_EQ(straight.weights[0], 0.875f * 0.25f);
  EXPECT_FLOAT_EQ(straight.weights[1], 0.875f * 0.75f);
  EXPECT_FLOAT_EQ(straight.weights[2], 0.125f * 0.25f);
  EXPECT_FLOAT_EQ(straight.weights[3], 0.125f * 0.75f);
  objects[t].controls = {0, 1, 0, 0, 0};
  updatecar(t);
  // For each front body θ is its own wheel's steer, negated on body 0. Check at θ = 0: c = 0.25, e
  // = 0.4375, and weights[0] = 0.25 × 0.875 = 0.21875, which matches the straight-ahead value.
  for (int k = 0; k < 2; k++) {
    const objectbodyanchor &an = objects[t].bodyparts[k].anchors[1];
    float theta = k == 0 ? -objects[t].wheels[0].steer : objects[t].wheels[1].steer;
    float c = std::cos(theta) * 0.25f, e = 0.4375f + std::sin(theta) * 0.25f;
    EXPECT_FLOAT_EQ(an.weights[0], e / 1.75f * (2 - c) / 2);
    EXPECT_FLOAT_EQ(an.weights[3], (1.75f - e) / 1.75f * c / 2);
    EXPECT_NEAR(an.weights[0] + an.weights[1] + an.weights[2] + an.weights[3], 1, 1e-6);
    // The lateral offset keeps its side's sign while steering.
    EXPECT_EQ(an.lateral, k == 0 ? 0.125f : -0.125f);
  }
  EXPECT_EQ(objects[t].bodyparts[2].anchors[1].weights[0], 0.875f * 0.125f) << "rear bodies do not steer";
}

TEST_F(car, rpm_for_the_gauge_and_the_sound) {
  controls(0, -1);
  ob().enginespeed = speedtest(3000);
  updatecar(o);
  // With seat 0 empty the gauge reads 0 even at 3000 rpm.
  EXPECT_EQ(ob().rpm, 0) << "nobody in seat 0";
  seatdriver(o);
  struct row {
    float speed;
    int rpm;
  };
  // Speed 0 and negative speeds read 100. 1234.5 rpm is truncated to 1234, and 9000 rpm is capped
  // at 8191.
  const row rows[] = {{0, 100}, {speedtest(1234.5f), 1234}, {speedtest(9000), 8191}, {-3, 100}};
  for (const row &r : rows) {
    ob().enginespeed = r.speed;
    controls(0, -1);
    updatecar(o);
    EXPECT_EQ(ob().rpm, r.rpm) << r.speed;
  }
  // Immobilised engines and wrecks (health 0) lose all engine speed in one tick.
  ob().immobilised = 1;
  ob().enginespeed = 10;
  updatecar(o);
  EXPECT_EQ(ob().enginespeed, 0) << "an immobilised engine stops";
  ob().immobilised = 0;
  ob().health = 0;
  ob().enginespeed = 10;
  updatecar(o);
  EXPECT_EQ(ob().enginespeed, 0) << "so does a wreck's";
}

}  // namespace

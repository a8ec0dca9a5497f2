// The local player's controls from scripted keys, mouse and wheel: the throttle and
// steering of a car, getting in, the look and the zoom on foot, the crouch toggle, the
// belt keys by control kind, a dialling phone, text focus, the fire block and the
// spectator camera.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/camera.h"
#include "gameplay/requests.h"
#include "hud/controls.h"
#include "tests/hud/scriptedinput.h"

using namespace qv;

namespace {

constexpr float pif = 3.14159265f;

class controls : public qvtest::scriptedgame {
 protected:
  // One tick of the control step with the script's input.
  static void step(int ticks = 1) {
    for (int t = 0; t < ticks; t++) {
      qvtest::scriptkeyboard();
      qvtest::scriptmouserelative();
      controlstep(0);
    }
  }
  static player &me() { return players[0]; }
};

TEST_F(controls, ThrottleReachesOneIn32TicksAndReturnsWithin8) {
  seat(objectcar);
  hold({key_w});
  step(31);
  EXPECT_LT(me().controls[3], 1.0f);
  step();
  EXPECT_EQ(me().controls[3], 1.0f);
  step(10);
  EXPECT_EQ(me().controls[3], 1.0f) << "held on, it stays at full throttle";
  hold({});
  step(7);
  EXPECT_EQ(me().controls[3], 0.125f);
  step();
  EXPECT_EQ(me().controls[3], 0.0f);
  // S brakes the same way down to -1.
  hold({key_s});
  step(40);
  EXPECT_EQ(me().controls[3], -1.0f);
}

TEST_F(controls, GettingInSetsTheLeverAndResetsTheLook) {
  me().controls[0] = 0.3f;
  me().controls[2] = 0.6f;
  me().controls[4] = 1.0f;
  me().controls[5] = -0.5f;
  me().speedmode = 2;
  me().lastcontrolkind = controlfoot;
  seat(objectcar);
  step();
  EXPECT_EQ(me().controlkind, controlcar);
  EXPECT_EQ(me().lastcontrolkind, controlcar);
  EXPECT_EQ(me().controls[0], 2.0f);
  EXPECT_EQ(me().controls[2], -1.0f);
  EXPECT_EQ(me().controls[4], 0.0f);
  EXPECT_EQ(me().controls[5], 0.0f);
  EXPECT_EQ(me().speedmode, 1);
  // A passenger seat of another vehicle is driven the same way; seat 0 of a helicopter is
  // the pilot's.
  seat(objecthelicopter, 1);
  step();
  EXPECT_EQ(me().controlkind, controlcar);
  seat(objecthelicopter, 0);
  step();
  EXPECT_EQ(me().controlkind, controlpilot);
  EXPECT_EQ(me().speedmode, 1);
}

TEST_F(controls, SteeringSettlesAtItsLimitAndBothKeysHoldIt) {
  seat(objectcar);
  hold({key_a});
  step(30);
  EXPECT_EQ(me().controls[1], -0.75f);
  step(5);
  EXPECT_EQ(me().controls[1], -0.75f);
  hold({key_a, key_d});
  step(10);
  EXPECT_EQ(me().controls[1], -0.75f) << "both keys leave the steering where it is";
  hold({});
  step(3);
  float partway = me().controls[1];
  EXPECT_GT(partway, -0.75f);
  hold({key_a, key_d});
  step(4);
  EXPECT_EQ(me().controls[1], partway);
  hold({});
  step(30);
  EXPECT_EQ(me().controls[1], 0.0f);
  hold({key_d});
  step(30);
  EXPECT_EQ(me().controls[1], 0.75f);
  // On foot the same keys give a plain sideways word, 0 for both.
  me().lastcontrolkind = controlfoot;
  humans[0].object = -1;
  struct {
    std::initializer_list<int> keys;
    float sideways, forward;
  } cases[] = {{{key_a}, -1, 0}, {{key_d}, 1, 0}, {{key_a, key_d}, 0, 0}, {{key_w}, 0, 1}, {{key_w, key_s}, 0, 0}};
  for (const auto &c : cases) {
    hold(c.keys);
    step();
    EXPECT_EQ(me().controls[1], c.sideways);
    EXPECT_EQ(me().controls[3], c.forward);
  }
}

TEST_F(controls, AimZoomsOnFootAndHalvesTheLook) {
  mouse.wheelup = 2;
  step();
  EXPECT_EQ(me().speedmode, 2);
  EXPECT_EQ(mouse.wheelup, 0) << "the wheel steps are used up";
  EXPECT_EQ(me().zoomtarget, 0.5f);
  EXPECT_FLOAT_EQ(me().zoom, 0.5f / 16);
  step(400);
  EXPECT_NEAR(me().zoom, 0.5f, 1e-5f);
  float yaw = me().controls[4];
  qvtest::script.dx = 64;
  step();
  EXPECT_NEAR(me().controls[4] - yaw, 64.0f / 512 / 2, 1e-5f);
  // Three steps down clamp at run, whose zoom is 0.
  qvtest::script.dx = 0;
  mouse.wheeldown = 3;
  step();
  EXPECT_EQ(me().speedmode, 0);
  EXPECT_EQ(me().zoomtarget, 0.0f);
  // In a car the wheel moves the zoom target by 1/8 up to 0.625.
  seat(objectcar);
  mouse.wheelup = 9;
  step();
  EXPECT_EQ(me().zoomtarget, 0.625f);
  EXPECT_EQ(me().speedmode, 1);
}

TEST_F(controls, CrouchKeyTogglesFromTheNextTick) {
  hold({key_leftctrl});
  step();
  EXPECT_EQ(me().inputbits & inputcrouchbit, 0) << "not on the tick of the press";
  step();
  EXPECT_NE(me().inputbits & inputcrouchbit, 0);
  hold({});
  step(3);
  EXPECT_NE(me().inputbits & inputcrouchbit, 0) << "a toggle, not a held key";
  hold({key_leftctrl});
  step(2);
  EXPECT_EQ(me().inputbits & inputcrouchbit, 0);
  // Arriving on foot clears it; in a car the key counts while held.
  seat(objectcar);
  step();
  EXPECT_NE(me().inputbits & inputcrouchbit, 0);
  hold({});
  step();
  EXPECT_EQ(me().inputbits & inputcrouchbit, 0);
}

TEST_F(controls, BeltKeysByControlKind) {
  struct {
    const char *what;
    int kind;  // 0 no human, 1 on foot, 2 in a car, 3 dead
    int key, bit;
  } cases[] = {
      {"key 5 on foot", 1, scan_1 + 4, 0x400},  {"key 5 in a car", 2, scan_1 + 4, 0x400},
      {"key 5 without a human", 0, scan_1 + 4, 0}, {"key 1 without a human", 0, scan_1, 0x40},
      {"key 4 with a dead human", 3, scan_1 + 3, 0x200}, {"key 2 on foot", 1, scan_1 + 1, 0x80},
      {"R without a human", 0, scan_r, 0x1000},  {"E on foot", 1, scan_e, 0x800},
      {"E in a car", 2, scan_e, 0x800},          {"F in a car", 2, scan_f, 0x2000},
      {"Space in a car", 2, key_space, 0x4},     {"grave accent on foot", 1, scan_grave, 0x20},
      {"Delete on foot", 1, key_delete, 0x40000}, {"Space without a human", 0, key_space, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    if (c.kind == 0) me().human = -1;
    if (c.kind == 2) seat(objectcar);
    if (c.kind == 3) humans[0].health = 0;
    hold({c.key});
    step();
    EXPECT_EQ(me().inputbits, c.bit);
  }
}

TEST_F(controls, DiallingPhoneTakesTheDigitKeys) {
  int phone = holditem(itemcellphone);
  items[phone].phonestate = 1;
  hold({scan_1 + 2});
  step();
  EXPECT_EQ(me().inputbits & 0x7c0, 0);
  auto requests = takerequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, requestkey);
  EXPECT_EQ(requests[0].value1, phone);
  EXPECT_EQ(requests[0].value2, 3);
  step();
  EXPECT_TRUE(takerequests().empty()) << "a held digit dials once";
  // In a car as well; an idle phone leaves the keys to the belt.
  seat(objectcar);
  hold({scan_1 + 4});
  step();
  EXPECT_EQ(me().inputbits & 0x7c0, 0);
  EXPECT_EQ(takerequests().size(), 1u);
  items[phone].phonestate = 0;
  step();
  EXPECT_EQ(me().inputbits & 0x7c0, 0x400);
}

TEST_F(controls, TextFocusTurnsTheViewButSetsNoBit) {
  textfocus = 1;
  hold({key_w, key_a, scan_e, key_space, scan_1});
  qvtest::script.left = 1;
  qvtest::script.dx = 100;
  step();
  EXPECT_NEAR(me().controls[4], 100.0f / 512 * (1 - me().zoom), 1e-6f);
  EXPECT_EQ(me().inputbits, 0);
  EXPECT_EQ(me().controls[3], 0.0f);
  EXPECT_EQ(me().controls[1], 0.0f);
  // In a car too: the look turns, the throttle stays.
  seat(objectcar);
  step(3);
  EXPECT_NE(me().controls[4], 0.0f);
  EXPECT_EQ(me().controls[3], 0.0f);
  EXPECT_EQ(me().inputbits, 0);
}

TEST_F(controls, OpenMenuAndFireBlockKeepTheGunQuiet) {
  qvtest::script.left = 1;
  fireblock = 1;
  step();
  EXPECT_EQ(me().inputbits & inputfire, 0);
  fireblock = 0;
  step();
  EXPECT_EQ(me().inputbits & inputfire, inputfire);
  // With the server menu open nothing moves and nothing fires.
  menuopen = 1;
  hold({key_w});
  qvtest::script.dx = 50;
  float yaw = me().controls[4];
  step();
  EXPECT_EQ(me().inputbits, 0);
  EXPECT_EQ(me().controls[3], 0.0f);
  EXPECT_EQ(me().controls[4], yaw);
}

TEST_F(controls, YawWrapsOnFootAndStopsInACar) {
  me().lastcontrolkind = controlfoot;
  me().controls[4] = pif - 0.01f;
  qvtest::script.dx = 10;  // 10/512 (the zoom of walking is still near 0)
  step();
  EXPECT_LT(me().controls[4], -pif + 0.02f);
  EXPECT_GT(me().controls[4], -pif);
  seat(objectcar);
  step();
  me().controls[4] = pif - 0.01f;
  step(3);
  EXPECT_EQ(me().controls[4], pif);
}

TEST_F(controls, FreeLookOffsetReturnsIntoTheView) {
  qvtest::script.right = 1;
  qvtest::script.dx = 256;
  step();
  EXPECT_EQ(me().inputbits & inputfreelook, inputfreelook);
  float offset = me().controls[6];
  EXPECT_GT(offset, 0.4f);
  EXPECT_EQ(me().controls[4], 0.0f);
  qvtest::script.right = 0;
  qvtest::script.dx = 0;
  step();
  EXPECT_FLOAT_EQ(me().controls[4], offset / 8);
  EXPECT_FLOAT_EQ(me().controls[6], offset * 0.875f);
}

TEST_F(controls, GearLeverFollowsTheMouseAndSnapsOnRelease) {
  seat(objectcar);
  step();
  qvtest::script.right = 1;
  qvtest::script.dx = -150;  // one column left
  qvtest::script.dy = 120;   // most of the way down
  step();
  EXPECT_FLOAT_EQ(me().controls[0], 1.0f);
  EXPECT_FLOAT_EQ(me().controls[2], -0.2f);
  EXPECT_EQ(me().inputbits & inputfreelook, inputfreelook);
  qvtest::script.right = 0;
  qvtest::script.dx = qvtest::script.dy = 0;
  step();
  EXPECT_EQ(me().controls[0], 1.0f);
  EXPECT_EQ(me().controls[2], 0.0f);
}

TEST_F(controls, HeldDoorTakesItsAngleAndTheMouseSwingsIt) {
  int door = holditem(itemdoor);
  items[door].rows[0] = 0;
  items[door].rows[2] = 1;  // the door's first axis along +z
  step();
  EXPECT_FLOAT_EQ(me().controls[0], pif / 2);
  EXPECT_EQ(me().lastheld, door);
  // The mouse swings the door instead of turning the view.
  qvtest::script.dx = 200;
  step();
  EXPECT_EQ(me().controls[4], 0.0f);
  EXPECT_NE(me().controls[0], pif / 2);
}

TEST_F(controls, SpectatorCameraMovesAlongItsYawAndKeepsItsDistance) {
  flycamerarecord &cam = flycameras[1];
  cam = {};
  cam.yaw = pif / 2;
  hold({key_w});
  qvtest::scriptkeyboard();
  updateflycamera2(1);
  EXPECT_NEAR(cam.position[0], 0.25f, 1e-6f);
  EXPECT_NEAR(cam.position[2], 0.0f, 1e-6f);
  hold({key_leftshift, key_q});
  qvtest::scriptkeyboard();
  updateflycamera2(1);
  EXPECT_NEAR(cam.position[1], 1.0f, 1e-6f);
  mouse.wheeldown = 100;
  updateflycamera2(1);
  EXPECT_EQ(cam.zoomtarget, 32.0f);
  EXPECT_EQ(mouse.wheeldown, 0);
  mouse.dy = 100000;
  updateflycamera2(1);
  EXPECT_FLOAT_EQ(cam.pitch, pif / 2);
  // The round game's control step moves it while there is no living human.
  me().human = -1;
  gamemode = 3;
  hold({key_a});
  mouse.dy = 0;
  float x = cam.position[0];
  step();
  EXPECT_LT(cam.position[2], 0.0f);  // yaw pi/2: A moves toward -z
  EXPECT_NEAR(cam.position[0], x, 1e-5f);
}

}  // namespace

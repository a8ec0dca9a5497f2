// Pilot seat controls from scripted mouse, wheel and key input: the levers, the free look,
// the zoom and the input bits, call by call.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/inputstate.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "vehicles/pilotcontrols.h"

namespace {

using namespace qv;

// One call's input.
struct frameinput {
  int dx, dy;
  int left, right;
  int wheelup, wheeldown;
  std::vector<int> keys;
};

class pilottest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetpilotaccumulators();
    memset(&c, 0, sizeof c);
    c.lastcontrolkind = 3;
    clearinput();
  }
  void TearDown() override {
    clearinput();
    resetpilotaccumulators();
  }
  static void clearinput() {
    memset(keystate, 0, sizeof keystate);
    memset(&mouse, 0, sizeof mouse);
  }
  void call(const frameinput &in, const pilotinputrecord &flags = {}) {
    clearinput();
    mouse.dx = in.dx;
    mouse.dy = in.dy;
    mouse.left = in.left;
    mouse.right = in.right;
    mouse.wheelup = in.wheelup;
    mouse.wheeldown = in.wheeldown;
    for (int k : in.keys) keystate[k] = 1;
    updatepilotcontrols(c, flags);
  }
  pilotcontrolrecord c;
};

// A fast sideways mouse movement deflects the lever fully, and the accumulator holds it
// for a few calls as it runs down; forward motion pulls c0 the other way.
TEST_F(pilottest, MouseLeversRunDownThroughTheAccumulators) {
  struct step {
    frameinput in;
    float c0, c2;
  };
  const step script[] = {
      {{64, 0, 0, 0, 0, 0, {}}, 0, 1},          // ax = 4
      {{0, 0, 0, 0, 0, 0, {}}, 0, 1},           // 3
      {{0, 0, 0, 0, 0, 0, {}}, 0, 1},           // 2
      {{0, 0, 0, 0, 0, 0, {}}, 0, 1},           // 1
      {{0, 0, 0, 0, 0, 0, {}}, 0, 0},           // 0
      {{8, -4, 0, 0, 0, 0, {}}, 0.25f, 0.5f},   // ax 0.5, ay -0.25
      {{0, 0, 0, 0, 0, 0, {}}, 0, 0},           // within one unit: back to 0
      {{-24, 40, 1, 1, 0, 0, {}}, -1, -1},      // both buttons still steer
  };
  int i = 0;
  for (const step &s : script) {
    call(s.in);
    EXPECT_FLOAT_EQ(c.controls[0], s.c0) << "call " << i;
    EXPECT_FLOAT_EQ(c.controls[2], s.c2) << "call " << i;
    i++;
  }
}

TEST_F(pilottest, RightButtonTurnsOnlyTheViewWhichReturnsWhenReleased) {
  call({65, -130, 0, 1, 0, 0, {}});
  EXPECT_FLOAT_EQ(c.controls[4], 0.1f);
  EXPECT_FLOAT_EQ(c.controls[5], -0.2f);
  EXPECT_EQ(c.controls[0], 0);
  EXPECT_EQ(c.controls[2], 0);
  // Limits: yaw within 7/8 pi, pitch within pi/2.
  call({6500, 6500, 0, 1, 0, 0, {}});
  EXPECT_FLOAT_EQ(c.controls[4], pilotyawlimit);
  EXPECT_FLOAT_EQ(c.controls[5], pilotpitchlimit);
  call({0, 0, 0, 0, 0, 0, {}});
  EXPECT_FLOAT_EQ(c.controls[4], pilotyawlimit * 0.875f);
  // With the left button down the view holds.
  call({0, 0, 1, 0, 0, 0, {}});
  EXPECT_FLOAT_EQ(c.controls[4], pilotyawlimit * 0.875f);
  // Zoomed in, the free look turns slower: at 0.875 eight times slower.
  c.controls[4] = 0;
  c.zoom = c.zoomtarget = 0.875f;
  call({650, 0, 0, 1, 0, 0, {}});
  EXPECT_FLOAT_EQ(c.controls[4], 0.125f);
}

TEST_F(pilottest, WheelStepsMoveTheZoomTargetAndTheZoomEases) {
  struct step {
    int up, down;
    float target, zoom;
  };
  const step script[] = {
      {2, 0, 0.25f, 0.25f * 0.0625f},
      {0, 1, 0.125f, 0.015625f + (0.125f - 0.015625f) * 0.0625f},
      {20, 0, 0.875f, -1},
      {0, 30, 0, -1},
  };
  for (const step &s : script) {
    call({0, 0, 0, 0, s.up, s.down, {}});
    EXPECT_FLOAT_EQ(c.zoomtarget, s.target);
    if (s.zoom >= 0) {
      EXPECT_FLOAT_EQ(c.zoom, s.zoom);
    }
    EXPECT_EQ(mouse.wheelup, 0) << "the steps are consumed";
    EXPECT_EQ(mouse.wheeldown, 0);
  }
}

TEST_F(pilottest, KeysMoveTheLeversAndSetTheInputBits) {
  // W held for 32 calls raises the collective lever to 1, where it stays.
  for (int t = 0; t < 40; t++) call({0, 0, 0, 0, 0, 0, {key_w}});
  EXPECT_FLOAT_EQ(c.controls[3], 1);
  call({0, 0, 0, 0, 0, 0, {key_s}});
  EXPECT_FLOAT_EQ(c.controls[3], 1 - 0.03125f);
  call({0, 0, 0, 0, 0, 0, {}});
  EXPECT_FLOAT_EQ(c.controls[3], 1 - 0.03125f) << "the lever holds its place";

  struct keycase {
    std::vector<int> keys;
    int left;
    float c1;
    int bits;
  };
  const keycase cases[] = {
      {{key_a}, 0, -1, 0},
      {{key_d}, 0, 1, 0},
      {{key_a, key_d}, 0, 0, 0},
      {{}, 1, 0, 0x1},
      {{44, 224, 225}, 0, 0, 0x4 | 0x8 | 0x10},
      {{30, 31, 32, 33, 34}, 0, 0, 0x7c0},
      {{8, 21}, 0, 0, 0x800 | 0x1000},
      {{98, 89, 90, 91}, 0, 0, 0x3c000},
  };
  for (const keycase &k : cases) {
    call({0, 0, k.left, 0, 0, 0, k.keys});
    EXPECT_FLOAT_EQ(c.controls[1], k.c1);
    EXPECT_EQ(c.inputbits, k.bits);
    EXPECT_EQ(c.gait, 1);
  }
}

TEST_F(pilottest, TheInterfaceAndTextFieldsTakeTheirInput) {
  c.controls[3] = 0.5f;
  pilotinputrecord menu = {1, 0, 0};
  call({64, 0, 1, 0, 1, 0, {key_w, key_a, 8}}, menu);
  EXPECT_EQ(c.controls[2], 0);
  EXPECT_EQ(c.controls[1], 0);
  EXPECT_EQ(c.controls[3], 0.5f);
  EXPECT_EQ(c.inputbits, 0);
  EXPECT_EQ(c.zoomtarget, 0);

  pilotinputrecord text = {0, 1, 0};
  call({0, 0, 1, 0, 0, 0, {key_w, key_a, 8}}, text);
  EXPECT_EQ(c.controls[3], 0.5f);
  EXPECT_EQ(c.controls[1], 0);
  EXPECT_EQ(c.inputbits, 0x1) << "the mouse button still fires";

  pilotinputrecord click = {0, 0, 1};
  call({0, 0, 1, 0, 0, 0, {}}, click);
  EXPECT_EQ(c.inputbits, 0);
}

TEST_F(pilottest, TakingTheSeatResetsTheCollectiveAndTheLook) {
  c.controls[3] = 0.75f;
  c.controls[4] = 1;
  c.controls[5] = -1;
  c.controls[6] = 0.25f;
  c.lastcontrolkind = 2;
  call({0, 0, 0, 0, 0, 0, {}});
  EXPECT_EQ(c.controls[3], 0);
  EXPECT_EQ(c.controls[4], 0);
  EXPECT_EQ(c.controls[5], 0);
  EXPECT_EQ(c.controls[6], 0.25f) << "c6 and c7 are not the pilot's";
}

// The player's record goes through the routine: the words, the gait and the zoom.
TEST_F(pilottest, PlayerViewWritesThePlayersControlRecord) {
  const int p = 5;
  players[p] = {};
  players[p].controlkind = 3;
  players[p].lastcontrolkind = 3;
  players[p].controls[3] = 0.5f;
  int savedmenu = menuopen;
  menuopen = 0;
  clearinput();
  keystate[key_w] = 1;
  mouse.wheelup = 1;
  mouse.dx = 32;
  updateplayerview(p);
  EXPECT_FLOAT_EQ(players[p].controls[3], 0.53125f);
  EXPECT_FLOAT_EQ(players[p].controls[2], 1);
  EXPECT_EQ(players[p].gait, 1);
  EXPECT_FLOAT_EQ(players[p].zoomtarget, 0.125f);
  menuopen = 1;
  keystate[key_w] = 1;
  updateplayerview(p);
  EXPECT_FLOAT_EQ(players[p].controls[3], 0.53125f) << "a menu takes the keys";
  EXPECT_EQ(players[p].controls[2], 0);
  menuopen = savedmenu;
  updateplayerview(-1);
  updateplayerview(maxplayers);
  players[p] = {};
}

}  // namespace

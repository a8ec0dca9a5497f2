// A practice game on the demo city played from scripted keys through the real tick: the
// in-game interface writes the local player's controls, the game rules copy them into the
// human and the world step moves it. W walks the body forward, E gets into the Beamer
// beside it, W drives the car off, S brakes and E held gets out again; out of every seat of
// every vehicle, the player walks away.
#include <gtest/gtest.h>

#include <cmath>

#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "hud/controls.h"
#include "physics/physics.h"
#include "program/tick.h"
#include "tests/gameplay/gamefixture.h"
#include "tests/hud/scriptedinput.h"
#include "tests/support/democitygame.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"

using namespace qv;

namespace {

class practiceplay : public qvtest::democitygame<gametest::gamefixture> {
 protected:
  qvtest::fakeclock clock;
  ingamereaderrecord savedreaders{};
  windowhooks savedwindow{};
  physicshookrecord savedphysics{};
  void SetUp() override {
    gamefixture::SetUp();
    savedphysics = physicshooks;
    physicshooks.bondenginesim = bondenginesim;  // the engine turns the wheels, as at start-up
    savedreaders = ingamereaders;
    savedwindow = window;
    ingamereaders = {qvtest::scriptpoll, qvtest::scriptkeyboard, qvtest::scriptmouse, qvtest::scriptmouserelative,
                     nullptr};
    window = {};
    window.ingamemenu = ingamemenu;
    qvtest::script = {};
    memset(keystate, 0, sizeof keystate);
    memset(oldkeystate, 0, sizeof oldkeystate);
    mouse = oldmouse = {};
    textfocus = 0;
    numbuttons = 0;
    clearbuttonclicks();
    startingamemenu();
    gamestate = 0;
    gamemode = 0;
    startround();
    localplayer = 0;
    menuopen = 0;
    qvtest::fakeclock::setms(100000);
    tickstate = {};
    tickstate.lasttick = 100000 - 16;
  }
  void TearDown() override {
    ingamereaders = savedreaders;
    window = savedwindow;
    physicshooks = savedphysics;
    localplayer = -1;
    gamefixture::TearDown();
  }
  static void hold(std::initializer_list<int> keys) { qvtest::holdkeys(keys); }
  static void run(int ticks) { qvtest::runticks(ticks); }
  static const human &me() { return humans[players[0].human]; }
  static float flat(const float *a, const float *b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }
};

TEST_F(practiceplay, WalkThenDriveTheBeamerThenGetOut) {
  ASSERT_GE(players[0].human, 0);
  run(60);  // the body settles on its feet
  float before[3];
  memcpy(before, me().position, sizeof before);
  hold({key_w});
  run(120);
  hold({});
  run(30);
  EXPECT_EQ(players[0].controlkind, controlfoot);
  float walked = flat(me().position, before);
  EXPECT_GT(walked, 2.0f) << "W walks the body";

  // Back to the car: find the Beamer (the debug build has a Town Car 2 on the street too)
  // and the seat nearest to the body's way back.
  int car = -1;
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active && objects[o].type == beamer) car = o;
  ASSERT_GE(car, 0);
  hold({key_s});
  run(120);
  hold({});
  run(30);
  // A few steps back and sideways toward the car, trying E after each.
  for (int attempt = 0; attempt < 40 && me().object < 0; attempt++) {
    hold({scan_e});
    run(1);
    hold({});
    run(1);
    if (me().object >= 0) break;
    hold({attempt % 2 ? key_d : key_s});
    run(4);
    hold({});
    run(4);
  }
  ASSERT_EQ(me().object, car) << "E next to the Beamer gets in";
  run(2);
  EXPECT_EQ(players[0].controlkind, controlcar);
  EXPECT_EQ(players[0].controls[0], 2.0f) << "the lever at its drive column on getting in";
  float parked[3];
  memcpy(parked, objects[car].position, sizeof parked);
  hold({key_w});
  run(200);
  EXPECT_EQ(players[0].controls[3], 1.0f);
  EXPECT_EQ(objects[car].controls.throttle, 1.0f) << "the driver's throttle reaches the car";
  EXPECT_GT(flat(objects[car].position, parked), 3.0f) << "W drives the car";
  // S brakes; E held a while gets out.
  hold({key_s});
  run(120);
  hold({scan_e});
  run(120);
  hold({});
  run(10);
  EXPECT_LT(me().object, 0) << "E gets out";
  EXPECT_EQ(players[0].controlkind, controlfoot);
}

// The README's way into the car: where practice puts you, the Beamer stands beside you
// with its driver's door at your side; E there, before any step, puts you in its driver's
// seat. The player started two units from the car's middle, out of the 1.5 that a seat is
// reached within, and E did nothing.
TEST_F(practiceplay, EWherePracticeStartsYouGetsIntoTheBeamersDriversSeat) {
  ASSERT_GE(players[0].human, 0);
  int car = -1;
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active && objects[o].type == beamer) car = o;
  ASSERT_GE(car, 0);
  run(60);  // the body settles on its feet, as it does before a player's first key
  hold({scan_e});
  run(1);
  hold({});
  run(2);
  EXPECT_EQ(me().object, car) << "E where practice starts you does not reach the Beamer";
  EXPECT_EQ(me().seat, 0) << "not the driver's seat";
  EXPECT_EQ(players[0].controlkind, controlcar);
}

TEST_F(practiceplay, PilotFliesTheHelicopterWithTheKeys) {
  int heli = -1;
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active && objects[o].kind == objecthelicopter) heli = o;
  ASSERT_GE(heli, 0) << "practice puts a helicopter in the city";
  run(30);
  // Into the pilot's seat as a walk to it would end.
  int h = players[0].human;
  object &ob = objects[heli];
  ASSERT_GT(ob.numofseats, 0);
  ob.seats[0].human = h;
  humans[h].object = heli;
  humans[h].seat = 0;
  ob.driver = 0;
  float ground = ob.position[1];
  hold({key_w});
  run(40);
  EXPECT_EQ(players[0].controlkind, controlpilot);
  EXPECT_EQ(players[0].controls[3], 1.0f) << "W raises the collective";
  hold({});
  run(400);
  EXPECT_GT(ob.position[1], ground + 2) << "the helicopter lifts off";
}

// Getting into the helicopter's pilot seat with E: the collective starts at 0, and with no
// key held the helicopter stays on the ground while its rotor spins up (W then raises it,
// as the test above flies it).
TEST_F(practiceplay, PilotSitsDownWithTheCollectiveAtZero) {
  int heli = -1;
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active && objects[o].kind == objecthelicopter) heli = o;
  ASSERT_GE(heli, 0);
  run(30);
  object &ob = objects[heli];
  // A body beside the pilot's seat, which E takes.
  float seat[3];
  for (int k = 0; k < 3; k++)
    seat[k] = ob.position[k] + ob.rows[k] * ob.seats[0].x + ob.rows[3 + k] * ob.seats[0].y + ob.rows[6 + k] * ob.seats[0].z;
  deletehuman(players[0].human);
  const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float beside[3] = {seat[0] - ob.rows[0], seat[1] + 0.5f, seat[2] - ob.rows[2]};
  const int h = createhuman(beside, rows, 0);
  ASSERT_GE(h, 0);
  players[0].human = h;
  run(60);
  const float ground = ob.position[1];
  hold({scan_e});
  run(1);
  hold({});
  run(1);
  ASSERT_EQ(humans[h].object, heli) << "E takes the pilot's seat";
  ASSERT_EQ(humans[h].seat, 0);
  run(300);
  EXPECT_EQ(players[0].controlkind, controlpilot);
  EXPECT_EQ(players[0].controls[3], 0.0f) << "the collective starts at 0";
  EXPECT_EQ(ob.controls.throttle, 0.0f);
  EXPECT_EQ(ob.rpm, 2000) << "the rotor spun up";
  EXPECT_LT(std::fabs(ob.position[1] - ground), 0.05f) << "no key held: it stays on the ground";
}

// Holds the key until the body has walked `distance` from where the key went down, or
// for at most `bound` ticks; the distance walked.
float walkaway(int key, float distance, int bound) {
  const human &me = humans[players[0].human];
  float start[3];
  memcpy(start, me.position, sizeof start);
  qvtest::holdkeys({key});
  float walked = 0;
  for (int t = 0; t < bound && walked < distance; t++) {
    qvtest::runticks(1);
    walked = std::hypot(me.position[0] - start[0], me.position[2] - start[2]);
  }
  qvtest::holdkeys({});
  return walked;
}

// Every seat of every vehicle type a player can sit in, each vehicle in turn standing
// where the practice game puts the Beamer: the player is seated, holds E until it is out,
// lets go, and walks 10 units with each of W, A, D and S, looking away from the vehicle's
// side it got out on (W leads away from it, A and D along it, S back to it).
TEST_F(practiceplay, EverySeatOfEveryVehicleLetsThePlayerWalkAway) {
  int beamerat = -1;
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active && objects[o].type == beamer) beamerat = o;
  ASSERT_GE(beamerat, 0);
  float place[3], rows[9];
  memcpy(place, objects[beamerat].position, sizeof place);
  memcpy(rows, objects[beamerat].rows, sizeof rows);
  deleteobject(beamerat);
  run(30);
  const int h = players[0].human;
  ASSERT_GE(h, 0);
  int cases = 0;
  for (int type = 0; type < numofvehicletypes; type++) {
    if (objecttypes[type].numofseats <= 0) continue;
    const int o = createobject(type, place, nullptr, rows, 0);
    ASSERT_GE(o, 0) << objecttypes[type].name;
    run(60);  // it settles on its wheels (or skids)
    for (int s = 0; s < objects[o].numofseats; s++) {
      SCOPED_TRACE(testing::Message() << objecttypes[type].name << " seat " << s);
      ASSERT_EQ(seathuman(h, o, s), 1);
      run(30);
      hold({scan_e});
      for (int t = 0; t < 300 && me().object >= 0; t++) run(1);
      hold({});
      ASSERT_LT(me().object, 0) << "E held gets out";
      EXPECT_EQ(objects[o].seats[s].human, -1);
      run(30);
      // The view turned away from the vehicle, as the mouse would turn it; the wheel
      // set to running.
      const float side = objects[o].seats[s].x < 0 ? -1.0f : 1.0f;
      const float *across = objects[o].rows;
      players[0].controls[4] = std::atan2(side * across[0], -side * across[2]);
      mouse.wheeldown = 2;
      struct step {
        int key;
        const char *name;
      };
      for (const step &k : {step{key_w, "W"}, step{key_a, "A"}, step{key_d, "D"}, step{key_s, "S"}})
        EXPECT_GE(walkaway(k.key, 10, 600), 10.0f) << k.name << " walks 10 units";
      EXPECT_EQ(me().health, 100);
      cases++;
      // Back beside the seat for the next one.
      run(10);
    }
    deleteobject(o);
    run(10);
  }
  EXPECT_GE(cases, 40) << "the cars', the truck's and the helicopter's seats";
}

}  // namespace

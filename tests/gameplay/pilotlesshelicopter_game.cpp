// A helicopter in flight whose pilot's player is removed, on the demo city with the practice
// round's world step: the body stays in the pilot's seat, nobody's, and the helicopter comes
// down by itself, over open street and onto a person standing in the street, upright and
// whole; once down its rotor slows to a stop, as with nobody in it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "hud/controls.h"
#include "program/tick.h"
#include "tests/gameplay/gamefixture.h"
#include "tests/support/democitygame.h"
#include "tests/support/rotorclear.h"
#include "tests/support/testsupport.h"

using namespace qv;
using namespace gametest;

namespace {

class pilotlesshelicopter : public qvtest::democitygame<gamefixture> {};

// The surface of the demo city's streets. North, Station, Market and South Street run along
// x at z = 192, 448, 832 and 1088, 24 wide, with buildings along them.
constexpr float streetlevel = 24;

// Where a helicopter is when its pilot's player goes, and how it flies: its place over a
// street (x, the street's z, the height above the street), its heading, its drift (x and z,
// units a tick), the collective its pilot holds for the last half second, and the person
// standing under it, at an offset in the helicopter's own axes (across, along; its front is
// toward -z, its hull 1.75 wide and reaching from -2.2 to 4.4 along).
struct flight {
  float x, z, height, heading, drift[2], collective;
  bool person;
  float across, along;
};

const flight flights[] = {
    {400, 192, 8, 0, {0, 0}, 0, false, 0, 0},
    {460, 192, 20, 1, {0.05f, 0}, 0.5f, false, 0, 0},
    {700, 192, 12, 2, {0, 0.03f}, 1, false, 0, 0},
    {820, 1088, 24, 4, {0.06f, -0.03f}, 1, false, 0, 0},
    {950, 832, 6, 5.5f, {-0.04f, 0.02f}, -0.5f, false, 0, 0},
    {400, 448, 8, 0, {0, 0}, 0, true, 0.6f, -0.8f},
    {470, 448, 14, 0.7f, {0, 0}, 0.5f, true, 0, 0},
    {700, 448, 20, 2.5f, {0, 0}, 1, true, -0.5f, 1.5f},
    {660, 832, 10, 0.4f, {0, 0}, 0.3f, true, 0.4f, 2},
    {900, 1088, 12, 3, {0, 0}, -0.5f, true, -0.3f, -1.6f},
};

// How a flight went from the removal on: the helicopter's least upness (its up axis's y)
// and fastest sink (from a second after the removal), the tick its rotor first slowed and
// the tick it stopped (-1 never), whether it sped up again after it first slowed, how far
// the helicopter rose again once its rotor slowed, the person's lowest head (above the
// street); at the end its health, upness, speed and rotor speed, whether the body nobody
// plays still sat in the pilot's seat, how far it came down from where its pilot's player
// went, the height of a wall within its rotor's reach (-1 none) and the person's health.
struct landing {
  float leastup = 1, fastestsink = 0, bounce = 0, lowesthead = 99;
  int slowedat = -1, stoppedat = -1, spedupagain = 0;
  int health = 0, seated = 0, rpm = 0, personhealth = 0;
  float up = 0, speed = 0, fromstart = 0, wallat = -1;
};

void yawed(float *rows, float heading) {
  const float c = std::cos(heading), s = std::sin(heading);
  const float r[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
  memcpy(rows, r, sizeof r);
}

void tick() {
  qvtest::fakeclock::sleepms(16);
  simtick(0);
}

// The ticks a flight is followed after the removal at most: a descent from 24 units at a
// gentle sink and the rotor's run down, with room to spare, and short of the minute after
// which the body nobody plays goes.
constexpr int followticks = 2400;

landing fly(const flight &f) {
  landing l;
  float rows[9], at[3] = {f.x, streetlevel + f.height, f.z};
  yawed(rows, f.heading);
  const float drift[3] = {f.drift[0], 0, f.drift[1]};
  const int heli = createobject(helicopter, at, drift, rows, 0);
  const int pilot = createplayer();
  EXPECT_GE(heli, 0);
  EXPECT_GE(pilot, 0);
  if (heli < 0 || pilot < 0) return l;
  object &ob = objects[heli];
  ob.rpm = 2000;  // in flight, its rotor at speed
  players[pilot].team = 0;
  const int body = createhuman(at, rows, pilot);
  players[pilot].human = body;
  EXPECT_EQ(seathuman(body, heli, 0), 1);
  int person = -1, personplayer = -1;
  if (f.person) {
    personplayer = createplayer();
    players[personplayer].team = 0;
    float standing[3] = {at[0], streetlevel + 2, at[2]};
    vectormultiplyadd(standing, standing, rows, f.across);
    vectormultiplyadd(standing, standing, rows + 6, f.along);
    person = createhuman(standing, rows, personplayer);
    players[personplayer].human = person;
  }
  // The pilot flies its last half second, and its player goes.
  for (int t = 0; t < 30; t++) {
    players[pilot].controlkind = controlpilot;
    players[pilot].controls[3] = f.collective;
    tick();
  }
  removeplayer(pilot);
  int lastrpm = ob.rpm, t = 0;
  float lowest = 1e9f;
  for (; t < followticks; t++) {
    tick();
    l.leastup = std::min(l.leastup, ob.rows[4]);
    if (t >= 60) l.fastestsink = std::max(l.fastestsink, -ob.velocity[1]);
    if (l.slowedat < 0 && ob.rpm < lastrpm) l.slowedat = t;
    if (l.slowedat >= 0) {
      l.spedupagain |= ob.rpm > lastrpm;
      lowest = std::min(lowest, ob.position[1]);
      l.bounce = std::max(l.bounce, ob.position[1] - lowest);
    }
    lastrpm = ob.rpm;
    if (person >= 0) l.lowesthead = std::min(l.lowesthead, humans[person].bones[headbone].position[1] - streetlevel);
    if (l.stoppedat < 0 && ob.rpm == 0) l.stoppedat = t;
    // Followed for a second after its rotor stopped.
    if (l.stoppedat >= 0 && t >= l.stoppedat + 60) break;
  }
  l.health = ob.health;
  l.up = ob.rows[4];
  l.speed = std::sqrt(dotproduct(ob.velocity, ob.velocity));
  l.rpm = ob.rpm;
  const human &b = humans[body];
  l.seated = b.active && b.object == heli && b.seat == 0 && b.player == -1;
  l.fromstart = std::hypot(ob.position[0] - at[0], ob.position[2] - at[2]);
  l.wallat = qvtest::wallinrotorreach(ob, 5.5f);
  if (person >= 0) l.personhealth = humans[person].health;
  deleteobject(heli);
  deletehuman(body);
  if (person >= 0) {
    removeplayer(personplayer);
    deletehuman(person);
  }
  return l;
}

// Ten flights, five over open street and five onto a person standing in the street (under
// the hull's middle, toward a side, its front and its tail): whatever its pilot held last,
// each comes down at a gentle sink within a few units of where its pilot's player went,
// lands upright and whole without tipping past 25 degrees or bouncing, and once down its
// rotor slows to a stop and stays stopped, the body nobody plays still in the pilot's seat.
// The person it comes down on lives.
TEST_F(pilotlesshelicopter, AHelicopterWhosePilotsPlayerIsRemovedComesDownUprightAndWholeAndIdlesItsRotor) {
  qvtest::fakeclock clock;
  gamemode = 0;
  startround();
  localplayer = -1;
  // The round's own helicopter goes: each flight brings its own.
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active && objects[o].type == helicopter) deleteobject(o);
  int n = 0, whole = 0;
  for (const flight &f : flights) {
    SCOPED_TRACE("flight " + std::to_string(n) + (f.person ? ", onto a person" : ", over open street"));
    const landing l = fly(f);
    fprintf(stderr,
            "flight %d%s: health %d, up %.3f (least %.3f), fastest sink %.3f, rotor slowing from tick %d, stopped at "
            "%d, rpm %d at the end, rose %.2f once down, %.1f from where the player went",
            n, f.person ? " onto a person" : "", l.health, double(l.up), double(l.leastup), double(l.fastestsink),
            l.slowedat, l.stoppedat, l.rpm, double(l.bounce), double(l.fromstart));
    if (f.person) fprintf(stderr, "; the person's head down to %.2f, health %d", double(l.lowesthead), l.personhealth);
    fprintf(stderr, "\n");
    EXPECT_EQ(l.health, 100) << "whole";
    EXPECT_GT(l.up, 0.99f) << "upright";
    EXPECT_GT(l.leastup, 0.9f) << "never tipped far";
    EXPECT_LT(l.speed, 0.02f) << "at rest";
    EXPECT_LT(l.fastestsink, 0.1f) << "a gentle sink";
    EXPECT_LT(l.bounce, 0.3f) << "no bounce once down";
    EXPECT_GE(l.slowedat, 0) << "the rotor slows once down";
    EXPECT_GE(l.stoppedat, 0) << "and stops";
    EXPECT_EQ(l.rpm, 0);
    EXPECT_EQ(l.spedupagain, 0) << "and never speeds up again";
    EXPECT_TRUE(l.seated) << "the body nobody plays in the pilot's seat all along";
    EXPECT_LT(l.fromstart, 12) << "it comes down where it was";
    EXPECT_EQ(l.wallat, -1) << "on open street";
    if (f.person) {
      EXPECT_LT(l.lowesthead, 1.4f) << "it came down on the person";
      EXPECT_GT(l.personhealth, 0) << "who lives";
    }
    whole += l.health == 100 && l.up > 0.99f;
    n++;
  }
  fprintf(stderr, "%d of %d landed upright and whole\n", whole, n);
}

}  // namespace

// The round start on the demo city: the practice set-up (players 0..3 and their kit, the
// Beamer, the items on the ground with the two Cash bundles), the trains, the start
// messages, a second round from empty tables, and the bodies of players removed.
#include <algorithm>

#include "frame/camera.h"
#include "frame/debugrecords.h"
#include "hud/controls.h"
#include "program/tick.h"
#include "tests/gameplay/gamefixture.h"
#include "tests/support/democitygame.h"
#include "tests/support/testsupport.h"
#include "world/worldhooks.h"

using namespace qv;
using namespace gametest;

namespace {

class practice : public qvtest::democitygame<gamefixture> {
 protected:
  static int cashbundle(int value) {
    for (int i = 0; i < maxitems; i++)
      if (items[i].active && items[i].type == itemcash2 && cashvalue(i) == value) return i;
    return -1;
  }
};

TEST_F(practice, PracticeSetUpPutsFourPlayersTheKitTheBeamerAndTheItems) {
  gamemode = 0;
  int calls = 0;
  static int *counter;
  counter = &calls;
  roundhooks.generatingframe = [] { (*counter)++; };
  startround();
  EXPECT_EQ(calls, 1) << "the Generating frame through its hook";
  EXPECT_EQ(roundstate, 2);
  EXPECT_EQ(roundtimer, roundlength);
  ASSERT_GT(numofroads, 0);
  for (int p = 0; p < 4; p++) {
    EXPECT_EQ(players[p].active, 1) << p;
    EXPECT_EQ(players[p].team, 0) << p;
    ASSERT_GE(players[p].human, 0) << p;
    EXPECT_EQ(humans[players[p].human].player, p);
  }
  const float *start = intersections[roads[0].from].position;
  EXPECT_NEAR(humans[players[0].human].position[2], start[2] + 64, 0.5f);
  EXPECT_NEAR(humans[players[2].human].position[0], 206.5f, 0.5f);
  // Player 0: the M-16 in the right hand, a magazine in the left and two on the belt.
  const human &h0 = humans[players[0].human];
  ASSERT_EQ(h0.slotlists[0].count, 1);
  EXPECT_EQ(items[h0.slotlists[0].items[0]].type, itemm16);
  ASSERT_EQ(h0.slotlists[1].count, 1);
  EXPECT_EQ(items[h0.slotlists[1].items[0]].type, itemm16magazine);
  EXPECT_EQ(h0.slotlists[3].count, 2);
  const human &h2 = humans[players[2].human];
  ASSERT_EQ(h2.slotlists[4].count, 1);
  EXPECT_EQ(items[h2.slotlists[4].items[0]].type, itemreddisk);
  EXPECT_EQ(countobjects(6), 1) << "the Beamer";
  EXPECT_EQ(countobjects(11), 1) << "the Helicopter on a street";
  for (const object &o : objects)
    if (o.active && o.type == 6) {
      EXPECT_EQ(o.colour, 1);
    }
  EXPECT_GE(cashbundle(2012), 0);
  EXPECT_GE(cashbundle(181), 0);
  EXPECT_EQ(countitems(itemcellphone), 2);
  EXPECT_EQ(countitems(itemak47magazine), 3);
  for (int type : {itembriefcase, itembandage, itemnewspaper, itemburger, itemwhitedisk, itembluedisk, itemak47})
    EXPECT_EQ(countitems(type), 1) << type;
  EXPECT_EQ(newspapercount, 1);
  EXPECT_EQ(players[1].routecount, 1);
  EXPECT_FLOAT_EQ(players[1].route[0].position[0], 281);
  // The start messages: the billboard and every player's events.
  bool billboardsent = false;
  for (const recordedmessage &m : events().messages)
    if (m.source == 5 && m.text == billboard.text) billboardsent = true;
  EXPECT_TRUE(billboardsent);
  EXPECT_GE(events().stockevents, 1);
  EXPECT_EQ(std::count(events().finances.begin(), events().finances.end(), 0), 1);
}

TEST_F(practice, ASecondRoundStartsFromEmptyTablesAndTheSameCity) {
  gamemode = 0;
  startround();
  int roadsbefore = numofroads;
  int humansbefore = 0;
  for (const human &h : humans) humansbefore += h.active;
  startround();
  int humansafter = 0;
  for (const human &h : humans) humansafter += h.active;
  EXPECT_EQ(numofroads, roadsbefore);
  EXPECT_EQ(humansafter, humansbefore) << "the old bodies went with the old round";
  EXPECT_EQ(countobjects(6), 1);
}

// Every round start, on the host and on a client alike, opens on the new city: the free
// camera 16 above the first road's start, the spectator camera 32 along x and 16 above
// the arrival area looking back at it, no human followed and no death camera running.
TEST_F(practice, TheRoundStartPutsTheFlyCamerasOverTheNewCity) {
  for (int server : {1, 0}) {
    SCOPED_TRACE(server ? "host" : "client");
    isserver = server;
    gamemode = 3;
    flycameras[0] = flycamerarecord{};
    flycameras[1] = flycamerarecord{};
    flycameras[1].yaw = 2;
    flycameras[1].pitch = 1;
    spectatedhuman = 7;
    deathcamtimer = deathcamframes;
    startround();
    ASSERT_GT(numofroads, 0);
    const float *start = intersections[roads[0].from].position;
    EXPECT_FLOAT_EQ(flycameras[0].position[0], start[0]);
    EXPECT_FLOAT_EQ(flycameras[0].position[1], start[1] + 16);
    EXPECT_FLOAT_EQ(flycameras[0].position[2], start[2]);
    EXPECT_FLOAT_EQ(flycameras[1].position[0], spawnarea.position[0] + 32);
    EXPECT_FLOAT_EQ(flycameras[1].position[1], spawnarea.position[1] + 16);
    EXPECT_FLOAT_EQ(flycameras[1].position[2], spawnarea.position[2]);
    EXPECT_FLOAT_EQ(flycameras[1].yaw, -float(pi) / 2);
    EXPECT_FLOAT_EQ(flycameras[1].pitch, 0);
    EXPECT_EQ(spectatedhuman, -1);
    EXPECT_EQ(deathcamtimer, 0);
  }
  isserver = 1;
}

// The debug build puts a Town Car 2 (the car with rigid wheel bodies) on a street of the
// practice game beside the helicopter; a release build does not.
TEST_F(practice, TheDebugBuildPutsATownCar2OnAStreet) {
  gamemode = 0;
  startround();
  EXPECT_EQ(countobjects(towncar2), qvtest::debugon() ? 1 : 0);
  EXPECT_EQ(countobjects(11), 1);
  for (const object &o : objects)
    if (o.active && o.type == towncar2) {
      EXPECT_EQ(o.colour, 1);
      EXPECT_EQ(o.numofbodyparts, 4);
      EXPECT_NEAR(o.position[1], intersections[roads[0].from].position[1] + 1.5f, 0.01f) << "at street level";
    }
}

}  // namespace

// A player removed (a connection dropped or gone) leaves its body in the world holding no
// controls: walking, the body walks no further; standing with an M-16's trigger held, the
// gun fires no more (a round fired by a body nobody's would hit that body itself); at the
// controls of the practice game's helicopter at full collective, the helicopter climbs no
// further and sinks back toward the street.
TEST_F(practice, APlayerRemovedLeavesItsBodyHoldingNoControls) {
  qvtest::fakeclock clock;
  gamemode = 0;
  startround();
  localplayer = -1;
  enum { walking = 0, flying = 1, firing = 3 };
  const human &walker = humans[players[walking].human], &shooter = humans[players[firing].human];
  // The shooter's M-16, loaded.
  const int gun = createitem(itemm16, shooter.position, nullptr, identity);
  const int magazine = createitem(itemm16magazine, shooter.position, nullptr, identity);
  ASSERT_GE(gun, 0);
  ASSERT_GE(magazine, 0);
  ASSERT_EQ(moveitem(gun, magazine, -1, 0), 1);
  ASSERT_EQ(moveitem(gun, -1, players[firing].human, 0), 1);
  int heli = -1;
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active && objects[o].type == helicopter) heli = o;
  ASSERT_GE(heli, 0);
  const int pilot = players[flying].human;
  ASSERT_EQ(seathuman(pilot, heli, 0), 1);
  const float ground = objects[heli].position[1];
  auto tick = [] {
    qvtest::fakeclock::sleepms(16);
    simtick(0);
  };
  // What the players hold, every tick: the trigger is pulled in the last ticks of the
  // climb, so that the magazine still holds rounds.
  auto hold = [&] {
    player &w = players[walking], &f = players[flying], &s = players[firing];
    w.controlkind = controlfoot;
    w.controls[3] = 1;
    f.controlkind = controlpilot;
    f.controls[3] = 1;
    s.controlkind = controlfoot;
    s.inputbits = objects[heli].position[1] > ground + 14 ? 1 : 0;
  };
  float walkedfrom[3] = {0, 0, 0};
  int t = 0;
  for (; t < 1200 && objects[heli].position[1] < ground + 15; t++) {
    hold();
    tick();
    if (t == 60) memcpy(walkedfrom, walker.position, sizeof walkedfrom);
  }
  ASSERT_GT(objects[heli].position[1], ground + 15) << "it climbs";
  ASSERT_GT(std::hypot(walker.position[0] - walkedfrom[0], walker.position[2] - walkedfrom[2]), 2) << "it walks";
  const int roundsbefore = items[magazine].rounds;
  ASSERT_LT(roundsbefore, itemtypes[itemm16magazine].capacity) << "the gun fires";
  ASSERT_GT(roundsbefore, 0);
  hold();
  for (int p : {walking, flying, firing}) removeplayer(p);
  EXPECT_EQ(walker.player, -1);
  const float removedat = objects[heli].position[1];
  // What each carries on with for a moment (a stride, the climb) is spent within two seconds.
  const int settle = 120;
  int firedafter = 0, peakat = 0;
  float highest = removedat, stoodat[3] = {0, 0, 0};
  for (int k = 0; k < 300; k++) {
    hold();  // the records are free now: what they hold drives nothing
    tick();
    if (k == 1) firedafter = roundsbefore - items[magazine].rounds;
    if (k == settle) memcpy(stoodat, walker.position, sizeof stoodat);
    if (objects[heli].position[1] > highest) highest = objects[heli].position[1], peakat = k;
  }
  const float walked = std::hypot(walker.position[0] - stoodat[0], walker.position[2] - stoodat[2]);
  const int fired = roundsbefore - items[magazine].rounds;
  EXPECT_LE(fired, firedafter) << "no round fired after the tick after";
  EXPECT_EQ(shooter.health, 100) << "nor hit the shooter";
  EXPECT_LT(walked, 0.1f) << "the body walks no further";
  EXPECT_EQ(humans[pilot].object, heli) << "the pilot's body stays in its seat";
  EXPECT_LT(peakat, settle) << "the helicopter climbs no further";
  EXPECT_LT(objects[heli].position[1], removedat - 5) << "it sinks";
  fprintf(stderr,
          "%d rounds left at the removal, %d fired after it, the shooter's health %d; walked %.2f from two seconds "
          "after it; the helicopter %.2f above the street at the removal, %.2f at most (%d ticks after it), %.2f 300 "
          "ticks after it\n",
          roundsbefore, fired, shooter.health, double(walked), double(removedat - ground), double(highest - ground),
          peakat, double(objects[heli].position[1] - ground));
}

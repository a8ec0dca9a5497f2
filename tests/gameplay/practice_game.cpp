// The round start on the demo city: the practice set-up (players 0..3 and their kit, the
// Beamer, the items on the ground with the two Cash bundles), the trains, the start
// messages, and a second round from empty tables.
#include <algorithm>

#include "frame/camera.h"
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

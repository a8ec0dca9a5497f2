// The game step and the round game's timeline with scripted players and no sockets: the
// traffic lights and the level crossing, the pre-round's doors, ready players and empty
// teams, the deals, team cars and phones at 1800, the doors at 0, the early end, the
// intermission's manager, and the prices of the first and of a later round.
#include <algorithm>
#include <climits>
#include <cmath>

#include "frame/voicerecords.h"
#include "net/applyevents.h"
#include "tests/gameplay/gamefixture.h"

using namespace qv;
using namespace gametest;

namespace {

class rounds : public gamefixture {
 protected:
  // Runs the game step until the round timer reaches the value (at most limit ticks).
  static void rununtil(int timer, int limit = 4000) {
    for (int t = 0; t < limit && roundtimer != timer; t++) updategame();
  }
  static void startpreround() {
    roundstate = 1;
    roundtimer = preroundlength;
  }
  static int doors(int open) {
    int n = 0;
    for (const recordeddoor &d : events().doors)
      if (d.open == open && d.corporation < 3) n++;
    return n;
  }
};

TEST_F(rounds, TrafficLightsFollowThePhaseAndTheLevelCrossingHoldsIntersection4Red) {
  for (int i = 0; i < 6; i++) addintersection(8 * i, intersectionlevel, 8);
  struct testcase {
    int tick, train;
    int signals[4];     // every intersection but 4
    int crossing[4];    // intersection 4
  } cases[] = {
      {0, 0, {2, 0, 2, 0}, {2, 0, 2, 0}},
      {895, 0, {2, 0, 2, 0}, {2, 0, 2, 0}},
      {896, 0, {2, 1, 2, 1}, {2, 1, 2, 1}},
      {1023, 0, {2, 1, 2, 1}, {2, 1, 2, 1}},
      {1024, 0, {0, 2, 0, 2}, {0, 2, 0, 2}},
      {1919, 0, {0, 2, 0, 2}, {0, 2, 0, 2}},
      {1920, 0, {1, 2, 1, 2}, {1, 2, 1, 2}},
      {2047 + 2048, 0, {1, 2, 1, 2}, {1, 2, 1, 2}},
      {2048 + 1024, 1, {0, 2, 0, 2}, {2, 2, 2, 2}},
      {10, 1, {2, 0, 2, 0}, {2, 2, 2, 2}},
  };
  gamemode = 0;
  for (const testcase &c : cases) {
    tickcount = c.tick;
    trainnear = c.train;
    updategame();
    for (int i = 0; i < 6; i++)
      for (int e = 0; e < 4; e++)
        EXPECT_EQ(intersections[i].signal[e], i == 4 ? c.crossing[e] : c.signals[e])
            << "tick " << c.tick << " train " << c.train << " intersection " << i << " exit " << e;
  }
}

TEST_F(rounds, PreRoundClosesTheDoorsSpawnsAt1860AndHandsOutDealsCarsAndPhonesAt1800) {
  int a = addplayer(0), b = addplayer(1), c = addplayer(2);
  int civilian = addplayer(civilianteam);
  startpreround();
  updategame();
  EXPECT_EQ(doors(0), 3) << "the first pre-round tick closes the doors of 0..2";
  EXPECT_EQ(roundtimer, preroundlength - 1);
  rununtil(1860);
  updategame();
  for (int p : {a, b, c}) EXPECT_LT(players[p].human, 0) << "no human until the timer is below 1860";
  updategame();
  for (int p : {a, b, c}) {
    ASSERT_GE(players[p].human, 0);
    const float *at = humans[players[p].human].position;
    float centre[3];
    hqcentre(players[p].team, centre);
    EXPECT_LE(std::fabs(at[0] - centre[0]), 4.1f);
    EXPECT_LE(std::fabs(at[2] - centre[2]), 4.1f);
    EXPECT_EQ(players[p].menuid, 0);
  }
  EXPECT_LT(players[civilian].human, 0) << "civilians watch";
  players[a].manager = 1;
  snprintf(players[a].name, sizeof players[a].name, "Ann");
  rununtil(1800);
  // Three corporations with members: every one gets a deal of the scheduler.
  for (int corp = 0; corp < 3; corp++) {
    EXPECT_EQ(countobjects(0), 3) << "a Town Car each";
    int phones = 0;
    for (const item &it : items)
      if (it.active && it.type == itemcellphone && (it.phonenumber == 1111 * (corp + 1) || it.phonenumber == 1111 * (corp + 1) + 1))
        phones++;
    EXPECT_EQ(phones, 2) << "corporation " << corp;
  }
  EXPECT_EQ(numofmissions > 0, true) << "the scheduler ran";
  bool announced = std::any_of(events().messages.begin(), events().messages.end(),
                               [](const recordedmessage &m) { return m.text == "Alpha Manager: Ann" || m.text.find("Manager: Ann") != std::string::npos; });
  EXPECT_TRUE(announced);
  for (int t = 0; t < 2000 && roundstate == 1; t++) updategame();
  EXPECT_EQ(roundstate, 2);
  EXPECT_EQ(roundtimer, roundlength);
  EXPECT_EQ(doors(1), 3) << "the doors open at 0";
  int opened = 0;
  for (const recordeddoor &d : events().doors) opened += d.open && d.corporation >= 3;
  EXPECT_EQ(opened, 2) << "the scheduler opens the doors of the corporations without members";
}

// A corporation with a hunter's deal gets a Helicopter 8 behind its first car slot, put down
// at the slot's height (dropped from 20 above it lost 43 of its health): a vehicle faces -z,
// so behind is along the slot's third row.
TEST_F(rounds, AHunterDealBringsAHelicopterBehindTheFirstCarSlot) {
  float at[3];
  hqcentre(0, at);
  addplayer(0, at);
  vehicleslot &slot = corporations[0].vehicleslots[0];
  identitymatrix(slot.rows);
  const float up[3] = {0, 1, 0};
  rotatematrixaroundaxis(slot.rows, up, 0.5f);
  mission &hunt = corporations[0].missions[missionspercorporation - 1];
  hunt = mission{};
  hunt.active = 1;
  hunt.kind = missionhunter;
  hunt.disk = -1;
  hunt.site = -1;
  startpreround();
  rununtil(1800);
  ASSERT_EQ(roundtimer, 1800);
  int helicopter = -1, car = -1;
  for (int o = 0; o < maxobjects; o++) {
    if (!objects[o].active) continue;
    if (objects[o].type == 11) helicopter = o;
    if (objects[o].type == 0 && car < 0) car = o;
  }
  ASSERT_GE(helicopter, 0);
  ASSERT_GE(car, 0);
  const float *p = objects[helicopter].position;
  const float *back = slot.rows + 6;
  float d[3] = {p[0] - slot.position[0], p[1] - slot.position[1], p[2] - slot.position[2]};
  EXPECT_NEAR(d[0], back[0] * 8, 1e-4f);
  EXPECT_NEAR(d[1], 0, 1e-4f);
  EXPECT_NEAR(d[2], back[2] * 8, 1e-4f);
  // Behind the Town Car parked in the same slot: 8 against the way its front (-z) points.
  const float *carback = objects[car].rows + 6;
  float alongfront = -(d[0] * carback[0] + d[2] * carback[2]);
  EXPECT_NEAR(alongfront, -8, 1e-3f);
  for (int k = 0; k < 9; k++) EXPECT_FLOAT_EQ(objects[helicopter].rows[k], slot.rows[k]) << k;
}

TEST_F(rounds, ReadyPlayersCutThePreRoundAndAnEmptyGameWaitsAt3300) {
  // Nobody in a team: the timer never passes 3300.
  addplayer(civilianteam);
  startpreround();
  for (int t = 0; t < 1000; t++) updategame();
  EXPECT_EQ(roundtimer, 3300);
  // Somebody joins: the timer runs on.
  players[0].team = 1;
  updategame();
  EXPECT_EQ(roundtimer, 3299);
  // Everybody ready (the civilian counts too; a bot does not): straight to 1860.
  int bot = addplayer(6);
  players[bot].bot = 1;
  players[0].ready = 1;
  updategame();
  EXPECT_EQ(roundtimer, 1860);
  // A player who is not ready holds it.
  startpreround();
  addplayer(civilianteam);
  updategame();
  EXPECT_EQ(roundtimer, preroundlength - 1);
}

TEST_F(rounds, RunningRoundEndsEarlyWithoutCashOrMissionsAndResetsThePeriods) {
  float at[3] = {0, 30, 0};
  int p = addplayer(0, at);
  roundstate = 2;
  roundtimer = 3601;
  const float there[3] = {5, 30, 5};
  int cash = createitem(itemcash2, there, nullptr, gametest::identity);
  players[p].purchases = 7;
  players[p].cars = 2;
  players[p].smallnotes = 30;
  updategame();
  EXPECT_EQ(roundtimer, 3600);
  EXPECT_EQ(players[p].purchases, 0) << "a new hour starts a period";
  EXPECT_EQ(players[p].cars, 1);
  EXPECT_EQ(players[p].smallnotes, 0);
  updategame();
  EXPECT_EQ(roundtimer, 3599) << "a Cash item keeps the round going";
  deleteitem(cash);
  // A mission of a corporation with members also keeps it going, and its disk stays.
  int disk = createitem(itembluedisk, there, nullptr, gametest::identity);
  items[disk].despawn = 100;
  mission &m = corporations[0].missions[3];
  m = {};
  m.active = 1;
  m.disk = disk;
  updategame();
  EXPECT_EQ(roundtimer, 3598);
  EXPECT_EQ(items[disk].despawn, nodespawn);
  m.active = 0;
  updategame();
  EXPECT_EQ(roundtimer, 60);
  // No player with a human also ends it.
  roundtimer = 5000;
  createitem(itemcash2, there, nullptr, gametest::identity);
  deletehuman(players[p].human);
  players[p].human = -1;
  updategame();
  EXPECT_EQ(roundtimer, 60);
  for (int t = 0; t < 60; t++) updategame();
  EXPECT_EQ(roundstate, 3);
  EXPECT_EQ(roundtimer, intermissionlength);
}

TEST_F(rounds, IntermissionChoosesOneManagerFirstMetOnATie) {
  struct testcase {
    const char *name;
    int teams[4], money[4], shares[4];
    float prices[3];
    int manager;  // -1 nobody
  } cases[] = {
      {"richest wins", {0, 1, 2, 7}, {100, 300, 200, 900}, {0, 0, 0, 0}, {100, 100, 100}, 1},
      {"tie: lower corporation", {1, 0, 2, 0}, {500, 500, 100, 0}, {0, 0, 0, 0}, {100, 100, 100}, 1},
      {"tie in one corporation: lower index", {2, 2, 1, 1}, {0, 0, 400, 400}, {0, 0, 0, 0}, {100, 100, 100}, 2},
      {"shares count at the price", {0, 1, 1, 1}, {1000, 0, 0, 0}, {0, 3, 0, 0}, {100, 500, 100}, 1},
      {"nobody worth anything", {0, 1, 2, 7}, {0, 0, 0, 5000}, {0, 0, 0, 0}, {100, 100, 100}, -1},
      // Money at its end (an administrator's "/give") with shares on top: worth more than
      // an int holds, still the richest; and of two such the richer.
      {"worth past an int", {0, 1, 2, 7}, {INT_MAX, 1000, 0, 0}, {10, 0, 0, 0}, {100, 100, 100}, 0},
      {"two worth past an int", {0, 1, 2, 7}, {INT_MAX, INT_MAX, 0, 0}, {1000, 10, 0, 0}, {100, 100, 100}, 0},
  };
  for (const testcase &c : cases) {
    for (player &pl : players) pl = {};
    for (int i = 0; i < 4; i++) {
      int p = addplayer(c.teams[i]);
      players[p].money = c.money[i];
      players[p].shares = c.shares[i];
      players[p].manager = 1;  // last game's flags go
    }
    for (int s = 0; s < 3; s++) stocks[s].price = c.prices[s];
    roundstate = 3;
    roundtimer = 1;
    updateround();
    for (int p = 0; p < 4; p++) EXPECT_EQ(players[p].manager, p == c.manager ? 1 : 0) << c.name << " player " << p;
    EXPECT_EQ(roundstate, 1) << "a new pre-round";
  }
}

TEST_F(rounds, FirstRoundSetsPricesAndBillboardALaterRoundKeepsPricesAndRebuildsPools) {
  roundnumber = 0;
  stocks[1].price = 333;
  billboard.price = 80000;
  int p = addplayer(1);
  players[p].shares = 40;
  voicerecords[p].silent = 0;
  corporations[2].manager = 5;
  startround();
  EXPECT_EQ(roundnumber, 1);
  EXPECT_EQ(roundstate, 1);
  EXPECT_EQ(roundtimer, preroundlength);
  EXPECT_FLOAT_EQ(stocks[1].price, 100);
  EXPECT_EQ(stocks[1].pool, 140) << "100 plus the shares its players hold";
  EXPECT_EQ(stocks[0].pool, 100);
  EXPECT_EQ(billboard.price, 10000);
  EXPECT_STREQ(billboard.text, "Buy Stuff");
  EXPECT_EQ(corporations[2].manager, -1);
  EXPECT_EQ(players[p].menuid, 2);
  EXPECT_EQ(voicerecords[p].silent, 1) << "a voice of the last round is not relayed into this one";
  stocks[1].price = 250;
  stocks[1].shownprice = 250;
  billboard.price = 20000;
  players[p].shares = 10;
  startround();
  EXPECT_EQ(roundnumber, 2);
  EXPECT_FLOAT_EQ(stocks[1].price, 250);
  EXPECT_FLOAT_EQ(stocks[1].roundstartprice, 250);
  EXPECT_EQ(stocks[1].pool, 110);
  EXPECT_EQ(billboard.price, 20000);
}

// A client's round start sums the shares its host reported for each corporation's pool:
// whatever the host's finance events said (a count near the int's end, a negative one), the
// sum is held to the int's range, and the counts real hosts send add up as before.
TEST_F(rounds, AClientsRoundStartHoldsThePoolsItsHostsSharesMakeToTheIntsRange) {
  const struct {
    int shares[2];
    int pool;
  } cases[] = {
      {{40, 2}, 142},
      {{INT_MAX, 0}, INT_MAX},
      {{INT_MAX - 100, 0}, INT_MAX},
      {{INT_MAX - 101, 0}, INT_MAX - 1},
      {{INT_MAX, INT_MAX}, INT_MAX},
      {{INT_MIN, INT_MIN}, INT_MIN},
      {{INT_MIN, 0}, INT_MIN + 100},
  };
  isserver = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pool);
    for (player &pl : players) pl = {};
    for (int k = 0; k < 2; k++) {
      const int p = addplayer(1);
      event finance{};
      finance.kind = updateplayerfinanceevent;
      finance.value1 = p;
      finance.value2 = 500;
      finance.value3 = c.shares[k];
      applyevent(finance);
      ASSERT_EQ(players[p].shares, c.shares[k]);
    }
    ClientRound = 9;
    startround();
    EXPECT_EQ(roundnumber, 9) << "the host's round";
    EXPECT_EQ(stocks[1].pool, c.pool);
    EXPECT_EQ(stocks[0].pool, 100);
  }
  isserver = 1;
  ClientRound = 0;
}

TEST_F(rounds, ANewGameStartsFromTheFirstRoundAndAStoppedClock) {
  roundnumber = 7;
  worldclock = 3000000;
  deals.nextdisk = 4;
  newgame(0);
  EXPECT_EQ(roundnumber, 0);
  EXPECT_EQ(worldclock, 0) << "a leftover clock would refuse deals after 17:15";
  EXPECT_EQ(roundlength, 25200);
  EXPECT_EQ(deals.nextdisk, 0);
  newgame(3600 * 20);
  EXPECT_EQ(roundlength, 72000);
}

TEST_F(rounds, RestartRequestStartsARound) {
  gamemode = 0;
  roundnumber = 3;
  restartrequest = 1;
  updategame();
  EXPECT_EQ(restartrequest, 0);
  EXPECT_EQ(roundnumber, 4);
  EXPECT_EQ(roundstate, 2) << "practice runs at once";
  EXPECT_EQ(roundtimer, roundlength);
}

TEST_F(rounds, ZonesAndMenusOfPlayersWithoutAHuman) {
  int p = addplayer(civilianteam);
  roundstate = 1;
  roundtimer = 3000;
  updategame();
  EXPECT_EQ(players[p].menuid, 2);
  roundstate = 2;
  roundtimer = 3000;
  updategame();
  EXPECT_EQ(players[p].menuid, 0);
  players[p].chatcooldown = 2;
  updategame();
  EXPECT_EQ(players[p].chatcooldown, 1);
}

}  // namespace

// The round game's rules as the program registers them, headless: a scripted round game
// on the demo city (the pre-round's camera over the arrival area, only the manager fires
// before the round runs, a god-mode player is not hurt, nothing that fell out of the world
// stays), the round start's reset of the pending ban and the chat lines, the developer key
// that drops the round timer, and the debug build's Town Car 2 driving in practice.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "frame/camera.h"
#include "frame/debugrecords.h"
#include "frame/eventwriters.h"
#include "device/input.h"
#include "frame/inputstate.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "net/chatcommands.h"
#include "net/chatlines.h"
#include "physics/physics.h"
#include "program/assets.h"
#include "program/debugaids.h"
#include "program/gameloop.h"
#include "program/hooks.h"
#include "program/tick.h"
#include "tests/support/democitygame.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

const float unrotated[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// One hosted tick without the network, in the tick's order.
void hostedtick() {
  if (roundstate == 2)
    for (int p = 0; p < maxplayers; p++)
      if (players[p].active && players[p].bot) updatebotinput(p);
  syncplayershumans();
  if (roundstate >= 0 && roundstate <= 2) worldsim();
  bulletdamage();
  agebullets();
  updategame();
  tickcount++;
}

int roundsleft(int gun) {
  int n = items[gun].rounds;
  for (int k = 0; k < items[gun].contentcount; k++) n += items[items[gun].contents[k]].rounds;
  return n;
}

// A loaded AK-47 in the player's right hand; its index.
int armplayer(int p) {
  int h = players[p].human;
  const float *at = humans[h].bones[0].position;
  int gun = createitem(itemak47, at, nullptr, unrotated);
  int magazine = createitem(itemak47magazine, at, nullptr, unrotated);
  EXPECT_EQ(moveitem(gun, magazine, -1, 0), 1);
  EXPECT_EQ(moveitem(gun, -1, h, 0), 1);
  return gun;
}

class roundrules : public qvtest::democitygame<> {
 protected:
  eventwriterrecord savedwriters{};
  roundhookrecord savedround{};
  requesthookrecord savedrequests{};
  void SetUp() override {
    savedwriters = eventwriters;
    savedround = roundhooks;
    savedrequests = requesthooks;
    roundhooks = {};
    registerchatcommands();  // as the start-up does: "/godmode" and the other commands
  }
  void TearDown() override {
    eventwriters = savedwriters;
    roundhooks = savedround;
    requesthooks = savedrequests;
    for (player &p : players) p = {};
    gamemode = 0;
    roundstate = 0;
    localplayer = 0;
  }
};

}  // namespace

TEST_F(roundrules, AScriptedRoundGameOnTheDemoCity) {
  isserver = 1;
  gamemode = 3;
  newgame(3600 * 5);
  for (player &p : players) p = {};
  // The host's own player watches; four players in two corporations.
  localplayer = createplayer();
  int manager = createplayer(), member = createplayer(), god = createplayer(), target = createplayer();
  players[manager].team = players[member].team = 0;
  players[god].team = players[target].team = 1;
  players[manager].manager = 1;
  players[god].admin = 1;
  spectatedhuman = 5;
  deathcamtimer = deathcamframes;  // as a game's start leaves it
  startround();

  // The pre-round is seen through the spectator camera, over the arrival area and looking
  // at it.
  ASSERT_EQ(roundstate, 1);
  choosecamera();
  const float centre[3] = {spawnarea.position[0] + spawnarea.size[0] / 2, spawnarea.position[1],
                           spawnarea.position[2] + spawnarea.size[2] / 2};
  float toarea[3];
  vectorsub(toarea, centre, camera.position);
  EXPECT_GT(camera.position[1], spawnarea.position[1] + 8) << "above the arrival area";
  EXPECT_LT(std::hypot(toarea[0], toarea[2]), 48.0f) << "near it";
  const float *back = camera.rows + 6;
  EXPECT_LT(dotproduct(toarea, back), 0) << "looking toward it";

  // Everybody ready: the players get their humans at the headquarters.
  for (player &p : players)
    if (p.active) p.ready = 1;
  for (int t = 0; t < 4; t++) hostedtick();
  for (int p : {manager, member, god, target}) ASSERT_GE(players[p].human, 0) << p;
  queuerequest(god, requestchat, 0, 1, "/godmode");
  hostedtick();
  ASSERT_EQ(players[god].godmode, 1) << "\"/godmode\" from an administrator";

  // In the pre-round only the manager's gun fires.
  int guns[2] = {armplayer(manager), armplayer(member)};
  for (int p : {manager, member}) {
    players[p].controlkind = 1;
    players[p].inputbits = 1;
  }
  int before[2] = {roundsleft(guns[0]), roundsleft(guns[1])};
  for (int t = 0; t < 30; t++) hostedtick();
  ASSERT_EQ(roundstate, 1);
  EXPECT_LT(roundsleft(guns[0]), before[0]) << "the manager fires";
  EXPECT_EQ(roundsleft(guns[1]), before[1]) << "a member does not";
  for (int p : {manager, member}) players[p].inputbits = 0;

  // Shots at the heads of the god-mode player and of its teammate, each across the line
  // between the two (the headquarters' ceiling is above them).
  for (int p : {god, target}) humans[players[p].human].health = 100;
  for (int t = 0; t < 10; t++) {
    for (int p : {god, target}) {
      const float *head = humans[players[p].human].bones[headbone].position;
      const float *other = humans[players[p == god ? target : god].human].bones[headbone].position;
      float across[3] = {other[2] - head[2], 0, head[0] - other[0]};
      normalize(across, across);
      const float from[3] = {head[0] - across[0] * 1.5f, head[1], head[2] - across[2] * 1.5f};
      const float velocity[3] = {across[0] * 3, 0, across[2] * 3};
      createbullet(0, from, velocity, manager);
    }
    hostedtick();
  }
  EXPECT_EQ(humans[players[god].human].health, 100) << "god mode keeps full health under fire";
  EXPECT_LT(humans[players[target].human].health, 100) << "the same fire hurts the others";

  // A thing that falls out of the world goes at the next ageing; one on the ground stays.
  const float *feet = humans[players[member].human].bones[0].position;
  const float deep[3] = {feet[0], -40, feet[2]};
  int lost = createitem(itembriefcase, deep, nullptr, unrotated);
  int kept = createitem(itembriefcase, feet, nullptr, unrotated);
  hostedtick();
  EXPECT_FALSE(items[lost].active) << "below y = -32";
  for (int t = 0; t < 120; t++) hostedtick();
  EXPECT_TRUE(items[kept].active) << "a round game keeps its lying items";
}

// The round start clears what the network keeps of the last round, through the hooks the
// start-up registers: the ban waiting for its confirmation, and every chat line with the
// server's announcements.
TEST(roundstart, ClearsThePendingBanAndEveryChatLine) {
  roundhookrecord saved = roundhooks;
  registerroundhooks();
  isserver = 1;
  gamemode = 0;
  clearchatlines();
  addchatline(0, "Goldmen Inc manager: Ann", -1, 0);
  addchatline(1, "hello", 3, 1);
  addchatline(4, "Ann 0 ban?", -1, 0);
  pendingban = 0;
  startround();
  EXPECT_EQ(pendingban, -1);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(chatlines[k].timetolive, 0) << k;
    EXPECT_EQ(chatlines[k].length, 0) << k;
  }
  roundhooks = saved;
  clearchatlines();
}

// F9 on a simulating process drops the round game's timer to 60, with the debug switch
// only; in the pre-round only once the deals and the traffic are out (below 1800).
TEST(roundtimerkey, TheDeveloperKeyDropsTheTimerTo60) {
  inititemtypes();
  clearitems();
  for (human &h : humans) h.active = 0;
  for (player &p : players) p = {};
  // A player in the city and Cash in the world: nothing else ends a running round early.
  int p = createplayer();
  players[p].team = 0;
  const float at[3] = {100, 30, 100};
  players[p].human = createhuman(at, unrotated, p);
  createitem(itemcash2, at, nullptr, unrotated);
  gamemode = 3;
  struct testcase {
    int server, state, timer, debugged;
  } cases[] = {
      {1, 1, 1500, 60}, {1, 1, 2500, 2499}, {1, 1, 61, 60}, {1, 2, 5000, 60},
      {1, 3, 1000, 60}, {0, 2, 5000, 4999},
  };
  for (const testcase &c : cases) {
    isserver = c.server;
    roundstate = c.state;
    roundtimer = c.timer;
    memset(keystate, 0, sizeof keystate);
    memset(oldkeystate, 0, sizeof oldkeystate);
    textfocus = 0;
    keystate[SDL_SCANCODE_F9] = 1;
    debugkeys();
    updategame();
    int expected = qvtest::debugon() ? c.debugged : c.timer - 1;
    EXPECT_EQ(roundtimer, expected) << "server " << c.server << " state " << c.state << " timer " << c.timer;
    // Held, not pressed again: the timer runs on.
    memcpy(oldkeystate, keystate, sizeof keystate);
    int now = roundtimer;
    debugkeys();
    updategame();
    EXPECT_EQ(roundtimer, now - 1);
  }
  memset(keystate, 0, sizeof keystate);
  memset(oldkeystate, 0, sizeof oldkeystate);
  isserver = 1;
  gamemode = 0;
  roundstate = 0;
  clearitems();
  for (human &h : humans) h.active = 0;
  for (player &q : players) q = {};
}

// ---------------------------------------------------------------------------
// The debug build's practice game: a Town Car 2 on a street, driven by a player.

class debugpractice : public qvtest::democitygame<> {};

TEST_F(debugpractice, ATownCar2DrivesOnAStreetAndItsWheelBodiesTurn) {
  // As the start-up does: the resource numbers with the material table (the grip of the
  // streets), then the hooks, the drivetrain step among them.
  assignresourceids();
  registerprogramhooks();
  startpracticeround();
  int car = -1;
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active && objects[o].type == towncar2) car = o;
  if (!qvtest::debugon()) {
    EXPECT_EQ(car, -1) << "only the debug build puts it there";
    return;
  }
  ASSERT_GE(car, 0);
  ASSERT_EQ(objects[car].numofbodyparts, 4);
  // Player 3 of the practice game takes the wheel: the lever at the automatic position,
  // full throttle.
  int driver = 3, h = players[driver].human;
  ASSERT_GE(h, 0);
  ASSERT_EQ(seathuman(h, car, 0), 1);
  player &pl = players[driver];
  pl.controlkind = 2;
  pl.controls[0] = 2;
  pl.controls[2] = -1;
  const float start[3] = {objects[car].position[0], objects[car].position[1], objects[car].position[2]};
  const float streety = start[1] - 1.5f;
  float turned = 0, lowest = 1e9f, highest = -1e9f;
  for (int t = 0; t < 240; t++) {
    pl.controls[3] = 1;
    syncplayershumans();
    worldsim();
    tickcount++;
    const object &ob = objects[car];
    // The rear (driven) body's turn about its axle this tick.
    const objectbodypart &wheel = ob.bodyparts[2];
    turned += dotproduct(wheel.angularvelocity, wheel.rows);
    lowest = std::fmin(lowest, ob.position[1]);
    highest = std::fmax(highest, ob.position[1]);
  }
  const object &ob = objects[car];
  float moved[3];
  vectorsub(moved, ob.position, start);
  float distance = std::hypot(moved[0], moved[2]);
  EXPECT_GT(distance, 8.0f) << "it drives";
  EXPECT_GT(ob.rows[4], 0.9f) << "upright";
  EXPECT_GT(lowest, streety) << "on the street, not through it";
  EXPECT_LT(highest, streety + 4) << "and not off it";
  // Rolling: the wheel has turned about as far as the car went.
  float rolled = std::fabs(turned) * ob.bodyparts[2].wheelradius;
  EXPECT_GT(rolled, distance * 0.5f);
  EXPECT_LT(rolled, distance * 2.0f);
  for (int k = 0; k < 4; k++) {
    const objectbodypart &b = ob.bodyparts[k];
    float gap[3];
    vectorsub(gap, b.position, ob.position);
    EXPECT_LT(std::sqrt(dotproduct(gap, gap)), 4.0f) << "body " << k << " stays at the car";
  }
}

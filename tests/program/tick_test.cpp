// The tick's pacing, its stage order on both kinds of process, and its per-tick state.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "net/chatlines.h"
#include "humans/humans.h"
#include "net/net.h"
#include "physics/queries.h"
#include "tests/support/testsupport.h"
#include "world/city.h"
#include "program/tick.h"
#include "hud/hud.h"

using namespace qv;

namespace {

// The stage names that stagetrace reports, in the order the tick calls them. SetUp clears the list
// and settle empties it again after the first tick.
std::vector<std::string> stages;
void record(const char *stage) { stages.push_back(stage); }

// Counts the calls to window.ingamemenu, which the interface step makes only on ticks that are
// given input.
int menucalls = 0;
void countmenu(int) { menucalls++; }

class tick : public ::testing::Test {
 protected:
  qvtest::fakeclock clock;
  // Every case runs in the practice city, as a round start builds it: the cases that start
  // a round rebuild the same one.
  static void SetUpTestSuite() {
    // The city is built once for the whole suite, and every case runs in it.
    gamemode = 0;
    buildcity();
  }
  void SetUp() override {
    qvtest::fakeclock::setms(100000);
    clearbodiesandthings();  // what a round start in an earlier case left
    tickstate = {};
    // The last tick is set 1000 ms in the past. That is far enough behind that the first simtick
    // jumps to now instead of catching up tick by tick.
    tickstate.lasttick = 100000 - 1000;  // long overdue: the first tick resynchronises
    isserver = 1;
    gamemode = 0;
    roundstate = 2;
    roundnumber = ClientRound = 0;
    localplayer = 0;
    tickcount = roundticks = 0;
    voiceboost = 100;
    hudeffects = {};
    memset(players, 0, sizeof players);
    memset(humans, 0, sizeof humans);
    players[0].human = -1;
    memset(keystate, 0, sizeof keystate);
    memset(oldkeystate, 0, sizeof oldkeystate);
    numofintersections = 0;
    window = {};
    stages.clear();
    // Every stage reports its name here. TearDown removes the hook so that later suites record
    // nothing.
    stagetrace = record;
  }
  void TearDown() override { stagetrace = nullptr; }

  // Runs the first tick so that the clock is in step.
  void settle() {
    ASSERT_EQ(simtick(0), 1);
    stages.clear();
  }
};

TEST_F(tick, pacing) {
  settle();
  // Once settled, lasttick equals the fake clock's 100000.
  uint32_t start = tickstate.lasttick;
  EXPECT_EQ(start, 100000u) << "an overdue first tick resynchronises to now";
  EXPECT_EQ(simtick(0), 0) << "a second call in the same millisecond runs nothing";
  EXPECT_TRUE(stages.empty());
  // The period is 16 ms: at 15 ms nothing is due, and at 16 ms one tick runs and lasttick moves
  // forward by exactly 16.
  qvtest::fakeclock::advancems(15);
  EXPECT_EQ(simtick(0), 0);
  qvtest::fakeclock::advancems(1);
  EXPECT_EQ(simtick(0), 1);
  EXPECT_EQ(tickstate.lasttick, start + 16);
}

TEST_F(tick, stall_of_100ms_is_caught_up_over_six_ticks) {
  settle();
  uint32_t start = tickstate.lasttick;
  qvtest::fakeclock::advancems(100);
  // After a 100 ms stall each call runs one tick and moves lasttick by 16. After six calls
  // lasttick is 96 ms ahead; a seventh would make it 112, past the clock, so nothing more is due.
  for (int i = 1; i <= 6; i++) {
    EXPECT_EQ(simtick(0), 1) << "tick " << i;
    EXPECT_EQ(tickstate.lasttick, start + 16u * i);
  }
  EXPECT_EQ(simtick(0), 0);
}

TEST_F(tick, stall_of_300ms_resynchronises) {
  settle();
  qvtest::fakeclock::advancems(300);
  // A 300 ms stall is too far behind to catch up, so lasttick jumps straight to now (100300) and
  // the next tick is due 16 ms later.
  EXPECT_EQ(simtick(0), 1);
  EXPECT_EQ(tickstate.lasttick, 100300u);
  qvtest::fakeclock::advancems(15);
  EXPECT_EQ(simtick(0), 0);
}

TEST_F(tick, slow_motion_uses_100ms_period) {
  settle();
  // Slow motion stretches the period to 100 ms, so 99 ms runs nothing and 100 ms runs one tick.
  tickstate.slowmotion = 1;
  qvtest::fakeclock::advancems(99);
  EXPECT_EQ(simtick(0), 0);
  qvtest::fakeclock::advancems(1);
  EXPECT_EQ(simtick(0), 1);
}

TEST_F(tick, frame_runs_at_most_five_ticks_and_the_rest_next_frame) {
  settle();
  qvtest::fakeclock::advancems(100);
  // With 100 ms overdue, six ticks are due, but one frame runs at most five and leaves the sixth
  // for the next frame.
  EXPECT_EQ(runframeticks(), 5);
  EXPECT_EQ(runframeticks(), 1) << "the sixth overdue tick runs in the next frame";
}

TEST_F(tick, frame_waits_for_its_first_tick) {
  settle();
  qvtest::fakeclock::advancems(5);
  uint64_t before = qvtest::fakeclock::now;
  // The frame starts 5 ms into a 16 ms period and sleeps 1 ms after each miss, so 11 sleeps pass
  // before the tick falls due and runs.
  EXPECT_EQ(runframeticks(), 1);
  EXPECT_EQ((qvtest::fakeclock::now - before) / 1000000u, 11u) << "slept 1 ms per miss until due";
}

TEST_F(tick, frame_gives_up_after_twenty_misses) {
  settle();
  tickstate.slowmotion = 1;  // 100 ms period: nothing falls due within the 20 ms of waiting
  uint64_t before = qvtest::fakeclock::now;
  // In slow motion nothing falls due during 20 one-millisecond waits, so the frame gives up and
  // runs no tick.
  EXPECT_EQ(runframeticks(), 0);
  EXPECT_EQ((qvtest::fakeclock::now - before) / 1000000u, 20u);
}

TEST_F(tick, client_frame_waits_for_the_state_packet) {
  isserver = 0;
  settle();
  qvtest::fakeclock::advancems(16);
  uint64_t before = qvtest::fakeclock::now;
  // The client runs the tick due at 100016 and then keeps trying for 50 ms while it waits for a
  // state packet. Within that time ticks fall due at 100032, 100048 and 100064, which makes three
  // more.
  int ran = runframeticks();
  // No packet ever arrives: 50 more attempts 1 ms apart, of which three fall due.
  EXPECT_EQ((qvtest::fakeclock::now - before) / 1000000u, 50u);
  EXPECT_EQ(ran, 1 + 3);
}

TEST_F(tick, simulating_stage_order) {
  settle();
  // An active bot makes updatebotinput the first stage, ahead of the network.
  players[3].active = 1;
  players[3].bot = 1;
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  std::vector<std::string> expected = {
      "updatebotinput", "serverbandwidthtick", "serverreceive", "syncplayershumans",
      "worldsim", "integrateparticles", "objectsim", "emptystep", "moveliftcars", "humansim", "simitems",
      "bondsim", "updateitemstates", "ageitems", "ageobjects", "ageparticles", "agebonds",
      "updategame", "packetbuild", "bulletdamage", "applyevents", "simsprites",
      "simspritemodels", "agebullets", "agesprites", "findpickupitem"};
  EXPECT_EQ(stages, expected);
  // The settle tick and this one are both counted, in tickcount and in roundticks.
  EXPECT_EQ(tickcount, 2);
  EXPECT_EQ(roundticks, 2);
}

TEST_F(tick, intermission_freezes_the_world_but_not_the_rules) {
  settle();
  // In round state 3, bot input, the world, the ageing steps and the bullet and sprite steps are
  // all skipped. The network, the player sync, updategame and the events still run.
  roundstate = 3;
  players[3].active = 1;
  players[3].bot = 1;
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  std::vector<std::string> expected = {"serverbandwidthtick", "serverreceive", "syncplayershumans",
                                       "updategame", "packetbuild", "applyevents"};
  EXPECT_EQ(stages, expected);
}

TEST_F(tick, client_stage_order_and_round_change) {
  isserver = 0;
  settle();
  // The client has heard round 4 while its own number is 0, so this tick calls startround and
  // adopts the number. The next tick finds the two equal and does not start the round again.
  ClientRound = 4;
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  std::vector<std::string> expected = {
      "sendtoserver", "recvserverpackets", "placereceivedfaces", "placeseatedhumans", "updateattacheditems",
      "startround", "bulletdamage", "applyevents", "simsprites", "simspritemodels",
      "agebullets", "agesprites", "settrafficlights", "findpickupitem"};
  EXPECT_EQ(stages, expected);
  EXPECT_EQ(roundnumber, 4);
  EXPECT_EQ(tickcount, 0) << "only a simulating process counts ticks";
  stages.clear();
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "startround"), 0);
}

// A joined game begins as the game loop begins every game, with a new game (round number
// 0) and a round start; the client heard the host's round (7, the World game) in its
// settings. The round start takes that number before it resets the players, and the
// first tick then finds the two in step: the city is built once.
TEST_F(tick, client_round_start_takes_the_hosts_round_number_first) {
  isserver = 0;
  gamemode = 4;
  ClientRound = 7;
  newgame(25200);
  players[2].active = 1;
  players[2].team = 1;
  players[2].shares = 5;
  // The client's round start takes ClientRound's 7 before it resets the players, so team and
  // shares stay as they were and the first tick sees no difference to act on.
  startround();
  EXPECT_EQ(roundnumber, 7);
  EXPECT_EQ(players[2].team, 1) << "only a client that has not heard the host's round puts everyone in team 7";
  EXPECT_EQ(players[2].shares, 5);
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "startround"), 0) << "no second round start";
  gamemode = 0;
}

TEST_F(tick, client_traffic_light_phases) {
  isserver = 0;
  numofintersections = 2;
  settle();
  struct {
    int tick, evenexits, oddexits;
  } cases[] = {{0, 2, 0},       {895, 2, 0},  {896, 2, 1},  {1023, 2, 1}, {1024, 0, 2},
               {1919, 0, 2},    {1920, 1, 2}, {2047, 1, 2}, {2048, 2, 0}, {2048 * 5 + 1000, 2, 1}};
  for (auto &c : cases) {
    tickcount = c.tick;
    qvtest::fakeclock::advancems(16);
    ASSERT_EQ(simtick(0), 1);
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(intersections[i].signal[0], c.evenexits) << "tick " << c.tick;
      EXPECT_EQ(intersections[i].signal[2], c.evenexits) << "tick " << c.tick;
      EXPECT_EQ(intersections[i].signal[1], c.oddexits) << "tick " << c.tick;
      EXPECT_EQ(intersections[i].signal[3], c.oddexits) << "tick " << c.tick;
    }
  }
}

TEST_F(tick, client_predicts_its_own_view) {
  isserver = 0;
  settle();
  players[0].human = 7;
  humans[7].object = -1;
  players[0].controlkind = 1;
  // Controls 4 to 7 hold 0.5 to 0.8. On foot the client copies 4 and 5 into yaw and pitch and 6
  // and 7 into the human's own controls.
  for (int i = 0; i < 8; i++) players[0].controls[i] = 0.1f * float(i + 1);
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  EXPECT_FLOAT_EQ(humans[7].yaw, 0.5f);
  EXPECT_FLOAT_EQ(humans[7].pitch, 0.6f);
  EXPECT_FLOAT_EQ(humans[7].controls[6], 0.7f);
  EXPECT_FLOAT_EQ(humans[7].controls[7], 0.8f);
  // Control kind 3 with a vehicle object sends control 4 to seatyaw and leaves the foot yaw
  // untouched.
  players[0].controlkind = 3;
  humans[7].object = 2;
  players[0].controls[4] = -1;
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  EXPECT_FLOAT_EQ(humans[7].seatyaw, -1.0f);
  EXPECT_FLOAT_EQ(humans[7].yaw, 0.5f) << "a seated human keeps its foot view";
}

TEST_F(tick, local_interface_keys) {
  settle();
  window.ingamemenu = countmenu;
  menucalls = 0;
  struct {
    int key, startboost, endboost;
  } cases[] = {{key_pageup, 100, 110}, {key_pageup, 250, 250}, {key_pagedown, 30, 30},
               {key_pagedown, 100, 90}};
  for (auto &c : cases) {
    voiceboost = c.startboost;
    hudeffects.voiceboostdisplay = 0;
    keystate[c.key] = 1;
    qvtest::fakeclock::advancems(16);
    ASSERT_EQ(simtick(1), 1);
    keystate[c.key] = 0;
    EXPECT_EQ(voiceboost, c.endboost);
    EXPECT_FLOAT_EQ(hudeffects.voiceboostdisplay, 4.0f - 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(voicegain, float(c.endboost) / 100.0f);
  }
  // Each of the four ticks given input opened the in-game menu hook once.
  EXPECT_EQ(menucalls, 4);
  // A key held since the previous refresh is no new press.
  voiceboost = 100;
  keystate[key_pageup] = oldkeystate[key_pageup] = 1;
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(1), 1);
  EXPECT_EQ(voiceboost, 100);
  // Without input the interface does not run.
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  // The held-key tick was the fifth call to the menu hook. A tick run with simtick(0) skips the
  // interface step, so the count stays at 5.
  EXPECT_EQ(menucalls, 5);
}

TEST_F(tick, help_and_hud_toggles) {
  settle();
  // The debug build moves help from F1 to the equals key. F4 toggles the HUD in both builds.
  int helpkey = qvtest::debugon() ? key_equals : key_f1;
  int helpbefore = help, hudbefore = hudeffects.hidehud;
  keystate[helpkey] = keystate[key_f4] = 1;
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(1), 1);
  EXPECT_EQ(help, !helpbefore);
  EXPECT_EQ(hudeffects.hidehud, !hudbefore);
  help = helpbefore;
  hudeffects.hidehud = hudbefore;
}

TEST_F(tick, f5_restarts_the_round_only_when_simulating) {
  settle();
  keystate[key_f5] = 1;
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(1), 1);
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "startround"), 1);
  isserver = 0;
  // Once the client's number matches the host's, F5 on a client leads to no round start.
  ClientRound = roundnumber;  // the client has heard the host's new round
  stages.clear();
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(1), 1);
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "startround"), 0);
}

TEST_F(tick, death_fade) {
  settle();
  // A body lying on the ground at the city's corner.
  const float above[3] = {0, 200, 0}, below[3] = {0, -200, 0};
  // The ray finds the ground at the city's corner, and every bone is put on that point so that the
  // body lies still.
  ASSERT_TRUE(raycastworld(above, below, 0));
  for (humanbone &b : humans[1].bones) {
    memcpy(b.position, hitrecord.point, sizeof b.position);
    memcpy(b.previousposition, hitrecord.point, sizeof b.position);
  }
  players[0].human = 1;
  humans[1].active = 1;
  humans[1].health = 0;
  for (int i = 0; i < 180; i++) {
    qvtest::fakeclock::advancems(16);
    ASSERT_EQ(simtick(0), 1);
  }
  // After 180 ticks at health 0 the fade has reached 0.75 and stays near it while health remains
  // 0.
  EXPECT_NEAR(hudeffects.deathfade, 0.75f, 1e-4);
  for (int i = 0; i < 60; i++) {
    qvtest::fakeclock::advancems(16);
    ASSERT_EQ(simtick(0), 1);
  }
  EXPECT_NEAR(hudeffects.deathfade, 0.75f, 5e-3) << "held near the soft limit until the body bleeds out";
  // Health below zero lets the fade go on to 1.
  humans[1].health = -5;
  for (int i = 0; i < 200; i++) {
    qvtest::fakeclock::advancems(16);
    ASSERT_EQ(simtick(0), 1);
  }
  EXPECT_EQ(hudeffects.deathfade, 1.0f);
  roundstate = 3;
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  EXPECT_EQ(hudeffects.deathfade, 0.0f) << "another round state clears the fade";
}

TEST_F(tick, damage_flash) {
  settle();
  players[0].human = 1;
  humans[1].health = 100;
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  // The first tick only records the health, so there is no flash yet.
  EXPECT_EQ(hudeffects.lasthealth, 100);
  EXPECT_EQ(hudeffects.damageflash, 0.0f);
  humans[1].health = 90;
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  // A 10-point loss sets the flash to 1, and the same tick takes 0.0625 off it.
  EXPECT_FLOAT_EQ(hudeffects.damageflash, 1.0f - 0.0625f);
  players[0].human = -1;
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  // With no human the recorded health goes back to 0.
  EXPECT_EQ(hudeffects.lasthealth, 0);
}

TEST_F(tick, pause_and_single_step) {
  settle();
  clearchatlines();
  addchatline(1, "hello", 0, 1);
  tickstate.paused = 1;
  qvtest::fakeclock::advancems(16);
  // While paused the tick still counts as run and the chat lines still age, but no stage reports
  // in.
  ASSERT_EQ(simtick(0), 1) << "a tickstate.paused tick still counts as a tick";
  EXPECT_TRUE(stages.empty());
  EXPECT_EQ(chatlines[0].timetolive, 479) << "chat lines age while tickstate.paused";
  tickstate.singlestep = 1;
  qvtest::fakeclock::advancems(16);
  // A single step runs one full tick while paused and then clears itself, leaving the pause on.
  ASSERT_EQ(simtick(0), 1);
  EXPECT_FALSE(stages.empty());
  EXPECT_EQ(tickstate.paused, 1);
  EXPECT_EQ(tickstate.singlestep, 0);
  stages.clear();
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  EXPECT_TRUE(stages.empty());
}

TEST_F(tick, world_game_sun_follows_the_clock) {
  settle();
  gamemode = 4;
  // The day runs: the game step moves the clock by one step to noon before the sun.
  roundstate = 2;
  // The clock is set 10 below 2592000. The game step moves it forward before the sun is set from
  // it, and the test expects angles of 2π and 0.5.
  worldclock = 2592000 - 10;
  qvtest::fakeclock::advancems(16);
  ASSERT_EQ(simtick(0), 1);
  EXPECT_FLOAT_EQ(sunangles[0], float(2 * pi));
  EXPECT_FLOAT_EQ(sunangles[1], 0.5f);
  gamemode = 0;
}

}  // namespace

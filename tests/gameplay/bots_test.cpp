// Bots: the spawners, perception and the control record of a bot on foot and in a car.
#include <cmath>
#include <set>

#include "physics/physics.h"
#include "vehicles/vehicles.h"
#include "tests/gameplay/botfixture.h"

using namespace qv;

namespace {

// Adds to the shared fixture a site builder and a way to place a human without the full human
// set-up.
class bots : public bottest::botfixture {
 protected:
  // An office site with n spawn points facing 0..3 in turn.
  int office(int n) {
    int s = createsite();
    sites[s].kind = siteoffice;
    sites[s].spawncount = n;
    for (int k = 0; k < n; k++) {
      // Points lie 3 apart along x starting at 140, so rounding a guard's x tells which point it
      // took.
      sites[s].spawnpoints[k] = {{float(140 + 3 * k), 26, 140}, k & 3};
    }
    // The spawned disk is expected at this point, x = 150.
    sites[s].itempoint[0] = 150;
    sites[s].itempoint[1] = 26;
    sites[s].itempoint[2] = 150;
    return s;
  }
  // A stand-in human record: every part at the position, facing -z (its rows identity).
  static int placehuman(int h, int player, const float *position) {
    human &hu = humans[h];
    hu.active = 1;
    hu.health = 100;
    hu.player = player;
    // Object -1 leaves the human on foot.
    hu.object = -1;
    memcpy(hu.position, position, sizeof hu.position);
    for (humanbone &b : hu.bones) {
      memcpy(b.position, position, sizeof b.position);
      identitymatrix(b.rows);
    }
    // A negative player makes a human that belongs to nobody.
    if (player >= 0) players[player].human = h;
    return h;
  }
};

TEST_F(bots, GuardsNeverOutnumberSpawnPoints) {
  for (int n = 0; n <= 6; n++) {
    for (int seed = 1; seed <= 12; seed++) {
      SCOPED_TRACE(testing::Message() << n << " spawn points, seed " << seed);
      // Players, world, items and sites are cleared each round, so guards from the previous round
      // are not counted.
      for (player &p : players) p = {};
      physicstest::clearworld();
      clearitems();
      numofsites = 0;
      int s = office(n);
      // The spawner draws from qv::rand, so each seed may choose a different number of guards and
      // points.
      qv::srand(uint32_t(seed));
      int disk = spawnmissionguards(s, itemgolddisk, 5000);
      std::set<int> cells;
      int guards = 0;
      for (int p = 0; p < maxplayers; p++) {
        if (!players[p].active) continue;
        guards++;
        EXPECT_EQ(players[p].bot, 1);
        EXPECT_EQ(players[p].team, botteam);
        EXPECT_STREQ(players[p].name, "");
        EXPECT_EQ(players[p].botdeadline, 5000);
        int h = players[p].human;
        ASSERT_GE(h, 0);
        // Spawn points are 3 apart in x, so distinct rounded pelvis x values mean distinct points.
        cells.insert(int(std::lround(humans[h].bones[pelvisbone].position[0])));
        int gun = humans[h].slotlists[0].items[0];
        EXPECT_TRUE(items[gun].type == item9mm || items[gun].type == itemmp5);
      }
      // The guard count stays between min(n, 2) and min(n, 5) and never exceeds the number of
      // points.
      EXPECT_LE(guards, n);
      EXPECT_GE(guards, n < 2 ? n : 2);
      EXPECT_LE(guards, 5);
      EXPECT_EQ(int(cells.size()), guards) << "one guard a point";
      if (n == 0) {
        // An office with no spawn points gives no disk.
        EXPECT_EQ(disk, -1);
      } else {
        ASSERT_GE(disk, 0);
        EXPECT_EQ(items[disk].type, itemgolddisk);
        EXPECT_NEAR(items[disk].position[0], 150, 1e-3f) << "at the office's item point";
      }
    }
  }
}

TEST_F(bots, GuardSpawnerRefusesWhatIsNoOffice) {
  int s = office(4);
  sites[s].kind = sitebank;
  // -1, numofsites and maxsites lie outside the site table, and s itself is now a bank.
  for (int site : {-1, s, numofsites, maxsites}) {
    EXPECT_EQ(spawnmissionguards(site, itemreddisk, 10000000), -1) << site;
  }
  // A refused call leaves no player behind.
  for (const player &p : players) EXPECT_EQ(p.active, 0);
}

TEST_F(bots, TrafficDriversSitInTheirCars) {
  qv::srand(5);
  spawntraffic(12);
  int drivers = 0;
  for (int p = 0; p < maxplayers; p++) {
    const player &pl = players[p];
    if (!pl.active) continue;
    drivers++;
    EXPECT_EQ(pl.team, botteam);
    // Traffic drivers get control kind 2, the kind the passenger test below also sets for a bot in
    // a car.
    EXPECT_EQ(pl.controlkind, 2);
    int h = pl.human;
    ASSERT_GE(h, 0);
    int o = humans[h].object;
    ASSERT_GE(o, 0);
    EXPECT_EQ(humans[h].seat, 0);
    EXPECT_EQ(objects[o].seats[0].human, h);
    EXPECT_EQ(pl.routeindex, 0);
    EXPECT_GE(pl.route[0].road, 0);
    EXPECT_LT(pl.route[0].road, numofroads);
    // The next road leaves the intersection ahead.
    const road &rd = roads[pl.route[0].road];
    // Lane a 0 travels towards rd.to and any other lane towards rd.from, so the second route step
    // must be one of that intersection's exits.
    int ahead = pl.route[0].lanea == 0 ? rd.to : rd.from;
    bool leaves = false;
    for (int e : intersections[ahead].exits) leaves |= e == pl.route[1].road;
    EXPECT_TRUE(leaves);
  }
  EXPECT_EQ(drivers, 12);
  // With no roads no driver is added, so the count stays at the 12 from before.
  numofroads = 0;
  spawntraffic(4);
  int after = 0;
  for (const player &p : players) after += p.active;
  EXPECT_EQ(after, 12) << "no roads, no traffic";
}

TEST_F(bots, LimousineCarriesTheDiskAndItsCrew) {
  qv::srand(9);
  int disk = spawnlimo(itemwhitedisk, 700);
  ASSERT_GE(disk, 0);
  EXPECT_EQ(items[disk].type, itemwhitedisk);
  int driver = -1, crew = 0;
  for (int p = 0; p < maxplayers; p++)
    if (players[p].active) {
      crew++;
      if (players[p].limousinedriver) driver = p;
      EXPECT_EQ(players[p].botdeadline, 700);
    }
  ASSERT_GE(driver, 0);
  int h = players[driver].human;
  int o = humans[h].object;
  EXPECT_EQ(objects[o].type, limo);
  // The driver and the seat 1 passenger make at least two, and the loop below looks at seats 1 to
  // 3 for the rest.
  EXPECT_GE(crew, 2);
  EXPECT_LE(crew, 4);
  // The Key in place 4 bound to the car; the closed Briefcase with the disk in place 3.
  int key = humans[h].slotlists[4].items[0];
  EXPECT_EQ(items[key].type, itemkey);
  EXPECT_EQ(items[key].keyobject, o);
  int briefcase = humans[h].slotlists[3].items[0];
  EXPECT_EQ(items[briefcase].type, itembriefcase);
  EXPECT_EQ(items[disk].container, briefcase);
  EXPECT_GE(objects[o].seats[1].human, 0) << "seat 1 always taken";
  // spawnlimo fails without roads, and the loop below still checks the first limousine's
  // passengers.
  numofroads = 0;
  EXPECT_EQ(spawnlimo(itemreddisk, 1), -1) << "no roads, no limousine";
  for (int s = 1; s < 4; s++) {
    int hs = objects[o].seats[s].human;
    if (hs < 0) continue;
    int gun = humans[hs].slotlists[0].items[0];
    EXPECT_TRUE(items[gun].type == item9mm || items[gun].type == itemmp5);
  }
}

TEST_F(bots, UnseenTargetIsDroppedOnThe91stTick) {
  int bot = createplayer();
  players[bot].bot = 1;
  players[bot].team = botteam;
  int enemy = createplayer();
  players[enemy].team = 0;
  // The bot faces -z, so z = 60 is in front of it and z = 140 behind.
  const float here[3] = {100, 30, 100}, infront[3] = {100, 30, 60}, behind[3] = {100, 30, 140};
  placehuman(0, bot, here);
  placehuman(1, enemy, infront);
  // Forty ticks in sight build the target's confidence to 15.5.
  for (int t = 0; t < 40; t++, tickcount++) botspotenemies(bot, 0);
  ASSERT_EQ(players[bot].targetcount, 1);
  EXPECT_EQ(players[bot].targets[0].human, 1);
  EXPECT_FLOAT_EQ(players[bot].targets[0].confidence, 15.5f);
  // Out of sight behind the bot's head.
  placehuman(1, enemy, behind);
  // The lost target survives 90 unseen ticks and is dropped on the 91st.
  for (int t = 1; t <= 91; t++, tickcount++) {
    botspotenemies(bot, 0);
    EXPECT_EQ(players[bot].targetcount, t < 91 ? 1 : 0) << "tick " << t;
  }
}

TEST_F(bots, TargetsOfOwnTeamOrWithoutPlayerAreIgnored) {
  int bot = createplayer();
  players[bot].team = botteam;
  int friendp = createplayer();
  players[friendp].team = botteam;
  // z = -40 is 140 in front of the bot.
  const float here[3] = {100, 30, 100}, infront[3] = {100, 30, 80}, far[3] = {100, 30, -40};
  placehuman(0, bot, here);
  placehuman(1, friendp, infront);
  placehuman(2, -1, infront);
  int enemy = createplayer();
  players[enemy].team = 1;
  placehuman(3, enemy, far);  // beyond 128
  // None of the three is taken: a team mate, a human with no player, and an enemy beyond 128.
  for (int t = 0; t < 10; t++, tickcount++) botspotenemies(bot, 0);
  EXPECT_EQ(players[bot].targetcount, 0);
}

TEST_F(bots, CurrentTargetIsTheNearestConfidentOne) {
  int bot = createplayer();
  players[bot].team = botteam;
  // The far enemy is 60 away and the near one sqrt(16 + 100), about 10.8 away.
  const float here[3] = {100, 30, 100}, far[3] = {100, 30, 40}, near[3] = {104, 30, 90};
  placehuman(0, bot, here);
  int a = createplayer(), b = createplayer();
  players[a].team = 0;
  players[b].team = 1;
  placehuman(1, a, far);
  // Twenty ticks on the far enemy alone make it confident before the near one appears.
  for (int t = 0; t < 20; t++, tickcount++) botspotenemies(bot, 0);
  placehuman(2, b, near);
  botspotenemies(bot, 0);
  EXPECT_EQ(players[bot].targets[players[bot].currenttarget].human, 1) << "the new one is not confident yet";
  // Twelve more ticks in sight let the nearer one take over.
  for (int t = 0; t < 12; t++, tickcount++) botspotenemies(bot, 0);
  EXPECT_EQ(players[bot].targets[players[bot].currenttarget].human, 2);
}

TEST_F(bots, BotLeavesAWreckAfter180Ticks) {
  qv::srand(2);
  spawntraffic(1);
  int p = 0;
  while (!players[p].active) p++;
  int o = humans[players[p].human].object;
  objects[o].health = 0;
  // With a dead car, bit 0x800 stays clear for the first 179 ticks and is set from tick 180.
  for (int t = 1; t <= 181; t++) {
    updatebotinput(p);
    EXPECT_EQ((players[p].inputbits & 0x800) != 0, t > 179) << "tick " << t;
  }
  // Restoring the car's health clears the bit and sets drivercounter back to 0.
  objects[o].health = 50;
  updatebotinput(p);
  EXPECT_EQ(players[p].inputbits & 0x800, 0);
  EXPECT_EQ(players[p].drivercounter, 0);
}

TEST_F(bots, OnFootBotFiresOnlyAtAConfidentTargetAndStopsNearIt) {
  int bot = createplayer();
  players[bot].bot = 1;
  players[bot].team = botteam;
  players[bot].controlkind = 1;
  int enemy = createplayer();
  players[enemy].team = 0;
  // The enemy stands 20 in front of the bot, within 32 of it.
  const float here[3] = {100, 30, 100}, infront[3] = {100, 30.5f, 80};
  placehuman(0, bot, here);
  placehuman(1, enemy, infront);
  giveweapon(0, item9mm, 2);
  // A route that leads away: the bot walks it until the target takes over.
  players[bot].routecount = 1;
  players[bot].route[0].position[0] = 100;
  players[bot].route[0].position[2] = 0;
  int fired = 0, walkedwhileconfident = 0, firedunconfident = 0;
  for (int t = 0; t < 200; t++, tickcount++) {
    float before = players[bot].targetcount ? players[bot].targets[0].confidence : 0;
    updatebotinput(bot);
    // The test counts a target as confident above 12, and any shot at lower confidence goes into
    // firedunconfident.
    bool confident = players[bot].targetcount && players[bot].targets[players[bot].currenttarget].confidence > 12;
    if (players[bot].inputbits & 1) {
      fired++;
      if (!confident) firedunconfident++;
    }
    if (confident && players[bot].controls[controlthrottle] != 0) walkedwhileconfident++;
    (void)before;
  }
  EXPECT_GT(fired, 0);
  EXPECT_EQ(firedunconfident, 0);
  EXPECT_EQ(walkedwhileconfident, 0) << "within 32 of its target it stands";
}

// A passenger with a confident target ahead fires through glass, through broken or open
// faces, and holds its fire when a solid face of its own car is in the way.
TEST_F(bots, PassengerShootsOnlyThroughGlassOrOpenings) {
  struct testcase {
    const char *name;
    int glass, health;
    bool fires;
  } cases[] = {{"solid faces", 0, 8, false}, {"glass", 1, 8, true}, {"broken or open", 0, 0, true}};
  for (const testcase &c : cases) {
    SCOPED_TRACE(c.name);
    physicstest::clearworld();
    clearitems();
    for (player &pl : players) pl = {};
    float rows[9];
    identitymatrix(rows);
    const float carat[3] = {100, 26, 100}, enemyat[3] = {100, 26, 60};
    // The enemy stands 40 ahead of the car along -z.
    int o = createobject(towncar, carat, nullptr, rows, 0);
    ASSERT_GE(o, 0);
    objectsim();  // the faces' corners and the bounds
    for (int f = 0; f < objects[o].numoffaces; f++) {
      // Every face gets the case's glass flag and health, so whichever face lies in the line of
      // fire has them.
      objects[o].faces[f].glass = c.glass;
      objects[o].faces[f].facehealth = c.health;
    }
    int bot = createplayer();
    players[bot].bot = 1;
    players[bot].team = botteam;
    int h = createhuman(objects[o].position, rows, bot);
    ASSERT_GE(h, 0);
    players[bot].human = h;
    players[bot].controlkind = 2;
    humans[h].object = o;
    humans[h].seat = 1;
    objects[o].seats[1].human = h;
    giveweapon(h, item9mm, 1);
    int enemy = createplayer();
    players[enemy].team = 0;
    int e = createhuman(enemyat, rows, enemy);
    players[enemy].human = e;
    humans[e].health = 100;
    int fired = 0;
    for (int t = 0; t < 120; t++, tickcount++) {
      updatebotinput(bot);
      // Only the last 20 ticks count, after the target has had 100 ticks to become confident.
      if (t >= 100) fired += players[bot].inputbits & 1;
    }
    ASSERT_GT(players[bot].targetcount, 0);
    EXPECT_EQ(fired > 0, c.fires) << fired;
  }
}

TEST_F(bots, TippedBotCrouchesAndHoldsItsView) {
  int bot = createplayer();
  players[bot].controlkind = 1;
  const float here[3] = {100, 30, 100};
  placehuman(0, bot, here);
  static const float xaxis[3] = {1, 0, 0};
  // A turn of one radian around x tips the pelvis.
  rotatematrixaroundaxis(humans[0].bones[pelvisbone].rows, xaxis, 1.0f);
  players[bot].controls[controlyaw] = 0.5f;
  players[bot].routecount = 1;
  updatebotinput(bot);
  // The whole input is the crouch bit, and the call changes neither yaw nor throttle.
  EXPECT_EQ(players[bot].inputbits, inputcrouch);
  EXPECT_EQ(players[bot].controls[controlyaw], 0.5f);
  EXPECT_EQ(players[bot].controls[controlthrottle], 0.0f);
}

}  // namespace

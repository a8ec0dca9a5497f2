// Street traffic: cars put on lanes, the turn chosen at an intersection, and the driver's
// controls at lights, behind other cars, when stuck, and on the road itself.
#include <cmath>

#include "tests/gameplay/botfixture.h"
#include "tests/vehicles/vehiclefixture.h"

using namespace qv;

namespace {

class traffic : public bottest::botfixture {
 protected:
  void SetUp() override {
    botfixture::SetUp();
    savedphysics = physicshooks;
    physicshooks.bondenginesim = bondenginesim;
  }
  void TearDown() override {
    physicshooks = savedphysics;
    botfixture::TearDown();
  }
  physicshookrecord savedphysics{};
  // A bot player driving object o on road r (side, lane), its next road planned.
  int driver(int o, int r, int side, int lane, int nextroad, int nextturn) {
    int p = createplayer();
    players[p].bot = 1;
    players[p].routeindex = 0;
    players[p].routecount = 1;
    players[p].route[0].road = r;
    players[p].route[0].lanea = side;
    players[p].route[0].laneb = lane;
    players[p].route[1].road = nextroad;
    players[p].route[1].lanea = 0;
    players[p].route[1].turn = nextturn;
    return p;
  }
  static void setsignals(int value) {
    for (int i = 0; i < numofintersections; i++)
      for (int &s : intersections[i].signal) s = value;
  }
};

TEST_F(traffic, SpawnPutsTheCarOnItsLaneFacingAlongIt) {
  struct testcase {
    int road, side, lane;
  } cases[] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {6, 0, 0}, {6, 1, 1}, {9, 0, 1}, {9, 1, 0}};
  for (const testcase &c : cases) {
    SCOPED_TRACE(testing::Message() << "road " << c.road << " side " << c.side << " lane " << c.lane);
    int o = spawnobjectonstreet(towncar, 2, c.road, c.side, c.lane, 20);
    ASSERT_GE(o, 0);
    const road &rd = roads[c.road];
    float heading[3];
    vectorscale(heading, rd.direction, c.side == 0 ? 1.0f : -1.0f);
    const float *start = intersections[c.side == 0 ? rd.from : rd.to].position;
    float d[3];
    vectorsub(d, objects[o].position, start);
    // Across the road: +normal for side 0, -normal for side 1, 4 n + 2 from the centre.
    float across = dotproduct(d, rd.normal);
    float expected = c.side == 0 ? float(c.lane * 4 + 2) : -float(c.lane * 4 + 2);
    EXPECT_NEAR(across, expected, 0.5f);
    EXPECT_NEAR(dotproduct(d, heading), 20, 1.0f);
    // The front (-z row) points along the heading.
    EXPECT_GT(-dotproduct(objects[o].rows + 6, heading), 0.99f);
    EXPECT_EQ(objects[o].colour, 2);
    deleteobject(o);
  }
  EXPECT_EQ(spawnobjectonstreet(towncar, 0, -1, 0, 0, 20), -1);
  EXPECT_EQ(spawnobjectonstreet(towncar, 0, numofroads, 0, 0, 20), -1);
}

TEST_F(traffic, ChooseTurnHeadsForTheTarget) {
  // Road 0 runs from intersection 0 to 1 along +x; arriving at 1 by its exit 2.
  struct testcase {
    int targetx, targetz;
    int road, turn;
  } cases[] = {
      {96, 32, 1, 0},   // same row, further along +x: straight on, exit 0
      {64, 96, 7, 1},   // 1 lies at the crossing's x: by z toward +z, exit 1 (a right turn from exit 2)
  };
  for (const testcase &c : cases) {
    int p = driver(-1, 0, 0, 0, -1, 0);
    players[p].targetx = c.targetx;
    players[p].targetz = c.targetz;
    chooseturn(p);
    EXPECT_EQ(players[p].route[1].road, c.road);
    EXPECT_EQ(players[p].route[1].turn, c.turn);
    EXPECT_EQ(players[p].route[1].lanea, intersections[1].exits[0] == c.road || intersections[1].exits[1] == c.road ? 0 : 1);
    players[p].active = 0;
  }
}

TEST_F(traffic, ReachedTargetIsRedrawn) {
  int p = driver(-1, 0, 0, 0, -1, 0);
  players[p].targetx = intersections[1].x;
  players[p].targetz = intersections[1].z;
  qv::srand(7);
  int expected = qv::rand() % numofintersections;
  qv::srand(7);
  chooseturn(p);
  EXPECT_EQ(players[p].targetx, intersections[expected].x);
  EXPECT_EQ(players[p].targetz, intersections[expected].z);
}

TEST_F(traffic, DeadEndGivesUpAfter512Draws) {
  // A dead end: intersection 9 reached only by road r.
  int dead = addintersection(160, intersectionlevel, 32);
  int r = addroad(2, dead, 2, 2, "dead end");
  ASSERT_GE(r, 0);
  int p = driver(-1, r, 0, 0, -1, 0);
  players[p].targetx = 32;
  players[p].targetz = 96;
  qv::srand(3);
  int last = 0;
  for (int i = 0; i < 512; i++) last = qv::rand() & 3;
  int lane = qv::rand() & 1;
  int after = qv::rand();
  qv::srand(3);
  chooseturn(p);
  EXPECT_EQ(players[p].route[1].road, intersections[dead].exits[last]);
  EXPECT_EQ(players[p].route[1].laneb, lane);
  EXPECT_EQ(qv::rand(), after) << "exactly 512 draws and the lane";
}

// The driver's throttle with the car at rest: 3 x the target speed.
TEST_F(traffic, RedLightSlowsTheDriverAndStopsItNearTheLine) {
  // Road 0 (+x, 128 long); the lane end is pulled back 6 x extent 3 (2 cells) = 12 from
  // intersection 1 at x 256.
  struct testcase {
    float distance;  // from the start of the lane
    int limo, signal;
    float throttle;  // -1: not looked at (it depends on the turn planned next)
    int advanced;
  } cases[] = {
      {20, 0, 2, 1.0f, 0},                              // far: cruise (limited to 1)
      {(256 - 128 - 12) - 30, 0, 2, 3 * 30 * 0.5f / 60, 0},  // 30 from the end: slows
      {(256 - 128 - 12) - 1.5f, 0, 2, 0, 0},             // within 2: stands
      {(256 - 128 - 12) - 1.5f, 0, 0, -1, 1},            // green: drives on into the next road
      {(256 - 128 - 12) - 1.5f, 1, 2, -1, 1},            // the limousine runs the red light
  };
  for (const testcase &c : cases) {
    SCOPED_TRACE(testing::Message() << "distance " << c.distance << " limo " << c.limo);
    physicstest::clearworld();
    setsignals(c.signal);
    int o = spawnobjectonstreet(towncar, 0, 0, 0, 0, c.distance);
    ASSERT_GE(o, 0);
    int p = driver(o, 0, 0, 0, 1, 0);
    players[p].limousinedriver = c.limo;
    updatebotdriver(p, o);
    if (c.throttle >= 0) {
      EXPECT_NEAR(players[p].controls[controlthrottle], c.throttle, 0.05f);
    }
    EXPECT_EQ(players[p].route[0].road == 1, c.advanced == 1);
    players[p].active = 0;
  }
}

TEST_F(traffic, CarAheadCapsTheSpeed) {
  setsignals(0);
  int o = spawnobjectonstreet(towncar, 0, 0, 0, 0, 20);
  int p = driver(o, 0, 0, 0, 1, 0);
  updatebotdriver(p, o);
  float free = players[p].controls[controlthrottle];
  EXPECT_GT(free, 0.95f);
  // Same lane and direction, 10 ahead, at rest: (10 - 8) x 0.5 / 60 = 1/60.
  int ahead = spawnobjectonstreet(metro, 0, 0, 0, 0, 30);
  ASSERT_GE(ahead, 0);
  float d = distance(objects[o].position, objects[ahead].position);
  ASSERT_NEAR(d, 10, 0.5f);
  players[p].controls[controlthrottle] = 0;
  updatebotdriver(p, o);
  EXPECT_NEAR(players[p].controls[controlthrottle], 3 * (d - 8) * 0.5f / 60, 1e-4f);
  // The same car in the other lane does not hold it back.
  deleteobject(ahead);
  ahead = spawnobjectonstreet(metro, 0, 0, 0, 1, 30);
  updatebotdriver(p, o);
  EXPECT_FLOAT_EQ(players[p].controls[controlthrottle], free);
}

TEST_F(traffic, StuckRecoveryReversesThenBrakesThenDrivesOn) {
  setsignals(0);
  int o = spawnobjectonstreet(towncar, 0, 0, 0, 0, 20);
  int p = driver(o, 0, 0, 0, 1, 0);
  // The car stands still although it wants to go: 180 ticks of trying, 100 of reversing,
  // 40 of braking, then the counter starts again.
  for (int t = 0; t < 330; t++) {
    for (float &w : players[p].controls) w = 0;
    updatebotdriver(p, o);
    const float *c = players[p].controls;
    if (t < 180) {
      EXPECT_NE(c[controlcolumn], 2.0f) << t;
      EXPECT_GT(c[controlthrottle], 0.5f) << t;
    } else if (t < 280) {
      EXPECT_EQ(c[controlcolumn], 2.0f) << t;
      EXPECT_EQ(c[controllever], 1.0f) << t;
      EXPECT_EQ(c[controlsteering], 0.0f) << t;
      EXPECT_EQ(c[controlthrottle], 1.0f) << t;
    } else if (t < 320) {
      EXPECT_EQ(c[controlcolumn], 2.0f) << t;
      EXPECT_EQ(c[controlthrottle], -1.0f) << t;
    } else {
      EXPECT_NE(c[controlcolumn], 2.0f) << t;
      EXPECT_LT(players[p].stuckcounter, 180) << t;
    }
  }
}

TEST_F(traffic, GearFollowsTheEngineSpeed) {
  setsignals(0);
  int o = spawnobjectonstreet(towncar, 0, 0, 0, 0, 20);
  int p = driver(o, 0, 0, 0, 1, 0);
  struct testcase {
    int gear;
    float enginespeed;
    float column, lever;
  } cases[] = {
      {0, 5, 1, 1},     // neutral is read as gear 4
      {1, 5, 0, -1},    // gear 1 kept
      {1, 9, 0, 1},     // up to 2
      {2, 4, 0, -1},    // down to 1
      {2, 9, 1, -1},    // up to 3
      {3, 6, 1, -1},    // 3 kept
      {4, 9, 1, 1},     // no gear above 4
      {-1, 5, 1, 1},    // reverse is read as gear 4
  };
  for (const auto &c : cases) {
    objects[o].gear = c.gear;
    objects[o].enginespeed = c.enginespeed;
    updatebotdriver(p, o);
    EXPECT_EQ(players[p].controls[controlcolumn], c.column) << c.gear << " " << c.enginespeed;
    EXPECT_EQ(players[p].controls[controllever], c.lever) << c.gear << " " << c.enginespeed;
  }
}

// The whole loop: the driver's controls reach the car (as the seat-0 copy of the human
// step does) and the car steers into its lane, follows it and halts before a red light.
TEST_F(traffic, DriverTakesItsLaneAndHaltsAtRed) {
  setsignals(2);
  int o = spawnobjectonstreet(towncar, 0, 0, 0, 0, 20);
  ASSERT_GE(o, 0);
  int p = driver(o, 0, 0, 1, 1, 0);  // lane 1, 4 further out than where it stands
  vehicletest::seatdriver(o, 0);
  float start[3];
  memcpy(start, objects[o].position, sizeof start);
  for (int t = 0; t < 900; t++) {
    for (int w = 0; w < 4; w++) players[p].controls[w] = 0;
    updatebotdriver(p, o);
    objects[o].controls.column = players[p].controls[controlcolumn];
    objects[o].controls.steering = players[p].controls[controlsteering];
    objects[o].controls.lever = players[p].controls[controllever];
    objects[o].controls.throttle = players[p].controls[controlthrottle];
    objects[o].controls.inputbits = 0;
    vehicletest::step();
  }
  const road &rd = roads[0];
  float d[3];
  vectorsub(d, objects[o].position, intersections[rd.from].position);
  EXPECT_GT(dotproduct(d, rd.direction), 60.0f) << "it drove along the road";
  EXPECT_NEAR(dotproduct(d, rd.normal), 6.0f, 1.0f) << "in its lane";
  // Stopped short of the pulled-back end of the lane (x 256 - 12) and standing.
  EXPECT_LT(objects[o].position[0], 256 - 12 + 1.0f);
  EXPECT_LT(std::sqrt(dotproduct(objects[o].velocity, objects[o].velocity)), 0.02f);
  EXPECT_EQ(players[p].route[0].road, 0) << "it waits at the red light";
}

// At a green light the driver takes the planned turn and drives on along the new road.
TEST_F(traffic, DriverTurnsIntoItsNextRoad) {
  setsignals(0);
  int o = spawnobjectonstreet(towncar, 0, 0, 0, 0, 80);
  ASSERT_GE(o, 0);
  int p = driver(o, 0, 0, 0, 7, 1);  // road 7 leaves intersection 1 toward +z: a right turn
  players[p].route[1].lanea = 0;
  players[p].targetx = 64;
  players[p].targetz = 96;
  vehicletest::seatdriver(o, 0);
  bool turned = false;
  for (int t = 0; t < 900 && !turned; t++) {
    for (int w = 0; w < 4; w++) players[p].controls[w] = 0;
    updatebotdriver(p, o);
    objects[o].controls = {players[p].controls[controlcolumn], players[p].controls[controlsteering],
                           players[p].controls[controllever], players[p].controls[controlthrottle], 0};
    vehicletest::step();
    // On road 7 and heading along +z (the front, -z row, points to +z).
    turned = players[p].route[0].road == 7 && -objects[o].rows[8] > 0.9f && objects[o].position[2] > 150;
  }
  EXPECT_TRUE(turned) << "at " << objects[o].position[0] << " " << objects[o].position[2];
  // In the lane of road 7: 2 from its centre line x = 256, on the +normal side (-x).
  EXPECT_NEAR(objects[o].position[0], 256 - 2, 2.0f);
}

}  // namespace

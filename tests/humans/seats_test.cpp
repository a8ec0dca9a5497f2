// Vehicle seats on the simulating side: entering, riding with the driver's controls,
// the seated pose, and leaving by key or by going down.
#include <gtest/gtest.h>

#include "humanfixture.h"

namespace {

using namespace qv;

// A vehicle record made in the test: no body, two seats a little to each side.
class seattest : public humantest::humanfixture {
 protected:
  void SetUp() override {
    humanfixture::SetUp();
    makevehicle();
  }
  void TearDown() override {
    worlds[0].active = 0;
    worlds[1].active = 0;
    humanfixture::TearDown();
  }
  // Empty tables and the vehicle alone.
  void makevehicle() {
    humantest::clearbodies();
    object &o = objects[vehicle];
    o.active = 1;
    o.kind = objectcar;
    o.position[0] = 0;
    o.position[1] = 0.5f;
    o.position[2] = -1;
    identitymatrix(o.rows);
    o.numofseats = 2;
    o.seats[0] = {0.5f, 0.25f, 0, -1};
    o.seats[1] = {-0.5f, 0.25f, 0, -1};
    o.driver = -1;
  }
  // Presses (or holds) the enter key for one step.
  void stepwithkey(int h, int held) {
    humans[h].inputbits = held ? inputenter : 0;
    step();
  }
  // A human seated in the vehicle's seat s after one press.
  int seated(float x, int s = 0) {
    int h = standinghuman(x, 0);
    stepwithkey(h, 1);
    EXPECT_EQ(humans[h].object, vehicle);
    EXPECT_EQ(humans[h].seat, s);
    stepwithkey(h, 0);
    return h;
  }
  const int vehicle = 3;
  const uint16_t plain[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};

TEST_F(seattest, EnteringTakesTheNearestFreeSeatOnAPress) {
  int h = standinghuman(0.4f, 0);
  // Holding a key already down does nothing.
  humans[h].previnputbits = inputenter;
  humans[h].inputbits = inputenter;
  step();
  EXPECT_EQ(humans[h].object, -1);
  stepwithkey(h, 0);
  float before[3];
  memcpy(before, humans[h].bones[pelvisbone].position, sizeof before);
  stepwithkey(h, 1);
  EXPECT_EQ(humans[h].object, vehicle);
  EXPECT_EQ(humans[h].seat, 0);
  EXPECT_EQ(objects[vehicle].seats[0].human, h);
  // Nothing else changes in that tick: the body is still where it stood.
  EXPECT_NEAR(humans[h].bones[pelvisbone].position[0], before[0], 0.01f);
  EXPECT_EQ(humans[h].exittimer, 0);
  stepwithkey(h, 0);
  EXPECT_NEAR(humans[h].bones[pelvisbone].position[0], 0.5f, 1e-5f);
  EXPECT_NEAR(humans[h].bones[pelvisbone].position[1], 1.0f, 1e-5f);
  EXPECT_NEAR(humans[h].bones[pelvisbone].position[2], -1, 1e-5f);
}

TEST_F(seattest, SeatsOutOfReachTakenOrOfInactiveObjectsAreNotTaken) {
  struct entercase {
    const char *name;
    float x, z;
    int active;
    int expectedobject;
  };
  const entercase cases[] = {
      {"within reach", 0.5f, 0, 1, 3},
      {"beyond 1.5", 0.5f, 1.0f, 1, -1},
      {"inactive object", 0.5f, 0, 0, -1},
  };
  for (const entercase &c : cases) {
    makevehicle();
    objects[vehicle].active = c.active;
    int h = standinghuman(c.x, c.z);
    stepwithkey(h, 1);
    EXPECT_EQ(humans[h].object, c.expectedobject) << c.name;
  }
}

TEST_F(seattest, TwoPressesForOneSeatInOneTickTheLowerIndexWins) {
  objects[vehicle].numofseats = 1;
  int a = standinghuman(0.5f, 0);
  int b = standinghuman(0.5f, -0.1f);
  humans[a].inputbits = humans[b].inputbits = inputenter;
  step();
  EXPECT_EQ(humans[a].object, vehicle);
  EXPECT_EQ(humans[b].object, -1);
  // With a second seat, the later one takes it.
  makevehicle();
  a = standinghuman(0.5f, 0);
  b = standinghuman(0.5f, -0.1f);
  humans[a].inputbits = humans[b].inputbits = inputenter;
  step();
  EXPECT_EQ(humans[a].seat, 0);
  EXPECT_EQ(humans[b].object, vehicle);
  EXPECT_EQ(humans[b].seat, 1);
}

// The key must be held int(s * 60 + 1) + 30 ticks, s the human's speed; meanwhile the
// pelvis slides out on the seat's side, on the straight way from the seat to where the
// body stands up: the seat's x offset times the hold / 15 along row 0, at standing height.
TEST_F(seattest, LeavingTakesTheHoldTimeAndSlidesOut) {
  struct holdcase {
    const char *name;
    float speed;
    int ticks;
  };
  const holdcase cases[] = {{"at rest", 0, 31}, {"moving 7.5 a second", 0.125f, 38}};
  for (const holdcase &c : cases) {
    makevehicle();
    objects[vehicle].velocity[2] = c.speed;
    int h = seated(0.5f);
    stepwithkey(h, 0);
    for (int t = 1; t < c.ticks; t++) {
      stepwithkey(h, 1);
      ASSERT_EQ(humans[h].object, vehicle) << c.name << " tick " << t;
      EXPECT_EQ(humans[h].exittimer, t) << c.name;
      EXPECT_NEAR(humans[h].bones[pelvisbone].position[0], 0.5f + 0.5f * float(t - 1) / 15, 1e-4f) << c.name;
      EXPECT_NEAR(humans[h].bones[pelvisbone].position[1], 1 + 0.125f * float(t - 1) / float(c.ticks), 1e-4f) << c.name;
    }
    stepwithkey(h, 1);
    EXPECT_EQ(humans[h].object, -1) << c.name;
    EXPECT_EQ(humans[h].exittimer, 0);
    EXPECT_EQ(objects[vehicle].seats[0].human, -1);
    EXPECT_EQ(objects[vehicle].controls.inputbits, 4);
  }
}

TEST_F(seattest, ReleasingTheKeyWhileLeavingStaysSeated) {
  int h = seated(0.5f);
  for (int t = 0; t < 20; t++) stepwithkey(h, 1);
  EXPECT_EQ(humans[h].exittimer, 20);
  stepwithkey(h, 0);
  EXPECT_EQ(humans[h].exittimer, 0);
  EXPECT_EQ(humans[h].object, vehicle);
  // The key is read before the body is placed: it is back in the seat at once.
  EXPECT_NEAR(humans[h].bones[pelvisbone].position[0], 0.5f, 1e-5f);
}

TEST_F(seattest, OnlyTheDriverWritesTheControlBlock) {
  int d = seated(0.5f, 0);
  int p = seated(-0.5f, 1);
  humans[d].player = 7;
  const float driver[4] = {1, -0.5f, -1, 0.75f};
  const float passenger[4] = {2, 2, 2, 2};
  for (int k = 0; k < 4; k++) {
    humans[d].controls[k] = driver[k];
    humans[p].controls[k] = passenger[k];
  }
  humans[d].inputbits = 0x1;
  humans[p].inputbits = 0x8;
  step();
  const objectcontrol &c = objects[vehicle].controls;
  EXPECT_EQ(c.column, 1);
  EXPECT_EQ(c.steering, -0.5f);
  EXPECT_EQ(c.lever, -1);
  EXPECT_EQ(c.throttle, 0.75f);
  EXPECT_EQ(c.inputbits, 0x1);
  EXPECT_EQ(objects[vehicle].driver, 7);
  // With only a passenger aboard the vehicle idles on its handbrake.
  humans[d].health = 0;
  step();
  EXPECT_EQ(humans[d].object, -1) << "a driver who goes down falls out at once";
  step();
  EXPECT_EQ(objects[vehicle].controls.inputbits, 4);
  EXPECT_EQ(objects[vehicle].controls.column, 1) << "the passenger wrote nothing";
}

TEST_F(seattest, SeatedPoseBendsTheThighsAndTurnsTheHeadWithTheView) {
  int h = seated(0.5f);
  humans[h].controls[4] = 0.6f;
  step();
  const human &hu = humans[h];
  EXPECT_NEAR(hu.yaw, 0.6f, 1e-5f);
  EXPECT_EQ(hu.lastobject, vehicle);
  EXPECT_EQ(hu.lastobjecttimer, 100);
  // A quarter turn about its own x axis lays the thigh's y axis along z.
  const float *thigh = hu.bones[leftthighbone].rows;
  EXPECT_NEAR(thigh[0], 1, 1e-5f);
  EXPECT_NEAR(std::fabs(thigh[4]), 0, 1e-5f);
  EXPECT_NEAR(std::fabs(thigh[5]), 1, 1e-5f);
  // The thigh hangs from the pelvis by its own rows.
  const float *o = skeleton[leftthighbone].offset;
  const float *p = hu.bones[pelvisbone].position;
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(hu.bones[leftthighbone].position[k],
                p[k] + thigh[k] * o[0] + thigh[3 + k] * o[1] + thigh[6 + k] * o[2], 1e-5f);
  // The chest turns half the view yaw and the head the rest.
  const float *chest = hu.bones[chestbone].rows, *head = hu.bones[headbone].rows;
  EXPECT_NEAR(std::fabs(std::atan2(chest[2], chest[0])), 0.3f, 1e-4f);
  EXPECT_NEAR(std::fabs(std::atan2(head[2], head[0])), 0.6f, 1e-4f);
  EXPECT_NEAR(chest[1], 0, 1e-5f);
  EXPECT_LE(hu.innocencetimer, 900);
  EXPECT_TRUE(finitebody(hu));
}

// Leaving toward a wall beside the seat, the body gets out on the other side, standing on
// the ground; with walls on both sides it stays seated, saying why, and nothing of it
// enters a wall, until the key still held gets it out once one side has room.
TEST_F(seattest, LeavingTowardAWallGetsOutOnTheOtherSideOrNotAtAll) {
  struct wallcase {
    const char *name;
    int farside;  // a second wall on the seat's far side
  };
  for (const wallcase &c : {wallcase{"a wall on the seat's side", 0}, wallcase{"walls on both sides", 1}}) {
    makevehicle();
    int h = seated(0.5f);
    // A wall whose -x face stands at x = 1, beside the seat, and one whose +x face stands
    // at x = -0.25.
    const float near[3] = {-3, -8, -8}, far[3] = {-4.25f, -8, -8};
    initworld(0, near, 1, 1, 1, 4.0f);
    setcell(0, 1, 2, 1, 0x40000000 | 0x3F | (0xFF << 6), plain);
    worlds[1].active = 0;
    if (c.farside) {
      initworld(1, far, 1, 1, 1, 4.0f);
      setcell(1, 0, 2, 1, 0x40000000 | 0x3F | (0xFF << 6), plain);
    }
    int t = 0;
    while (humans[h].object != -1 && t++ < 40) {
      stepwithkey(h, 1);
      for (int b = 0; b < numofbones; b++) {
        EXPECT_LT(humans[h].bones[b].position[0], 1) << c.name << " bone " << b << " tick " << t;
        EXPECT_GT(humans[h].bones[b].position[0], c.farside ? -0.25f : -4) << c.name << " bone " << b << " tick " << t;
      }
    }
    if (c.farside) {
      EXPECT_EQ(humans[h].object, vehicle) << c.name << ": no side is clear";
      EXPECT_EQ(humans[h].exitwaiting, exitwaitroom) << c.name << ": it waits for room";
      EXPECT_NEAR(humans[h].bones[pelvisbone].position[0], 0.5f, 1e-5f) << c.name << ": in its seat";
      // The far wall gone, the key still held: out on that side within a few ticks, without
      // a new press.
      worlds[1].active = 0;
      int more = 0;
      while (humans[h].object != -1 && more++ < 30) stepwithkey(h, 1);
      EXPECT_EQ(humans[h].object, -1) << c.name << ": out once there is room";
      EXPECT_LE(more, 7) << c.name;
      EXPECT_LT(humans[h].bones[pelvisbone].position[0], 0) << c.name << ": out on the -x side";
    } else {
      ASSERT_EQ(humans[h].object, -1) << c.name;
      const float *pelvis = humans[h].bones[pelvisbone].position;
      EXPECT_LT(pelvis[0], 0) << c.name << ": out on the -x side";
      EXPECT_NEAR(pelvis[1], 1.125f, 0.02f) << c.name << ": standing on the ground";
      EXPECT_GT(humans[h].bones[leftfootbone].position[1], 0);
      EXPECT_GT(humans[h].bones[rightfootbone].position[1], 0);
    }
    worlds[1].active = 0;
  }
}

// The vehicle turned about its row 2 (a level axis) to angle, its rows as the object step
// would leave them.
void tiltvehicle(object &o, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  const float rows[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  memcpy(o.rows, rows, sizeof rows);
}

// The key held from the start while the vehicle tips over and comes to rest at an angle,
// or rocks to and fro for two swings and comes to rest: while it turns, and at the ends of
// its swings, where it stands still for a moment, the pelvis stays at the seat's point
// (it slid out and snapped back at the hold's end before, and stayed seated for good); once
// the vehicle is still, the body is out within 20 ticks, the key held all along.
TEST_F(seattest, HoldingTheKeyWhileTheVehicleTipsOrRocksWaitsInTheSeatThenGetsOut) {
  struct tipcase {
    const char *name;
    int ticks;  // the vehicle moves for this many ticks, then stands still
    float (*angle)(int tick);
  };
  const tipcase cases[] = {
      {"tipping to 0.6 at 0.03 a tick", 20, [](int t) { return 0.03f * float(t); }},
      {"rocking 0.3 each way, a swing a second", 120,
       [](int t) { return 0.3f * std::sin(2 * 3.14159265f * float(t) / 60); }},
  };
  for (const tipcase &c : cases) {
    makevehicle();
    int h = seated(0.5f);
    stepwithkey(h, 0);
    object &o = objects[vehicle];
    int out = -1, offseat = 0;
    for (int t = 0; t < c.ticks + 60 && out < 0; t++) {
      tiltvehicle(o, c.angle(std::min(t, c.ticks)));
      stepwithkey(h, 1);
      if (humans[h].object != vehicle) {
        out = t;
        break;
      }
      float seatat[3];
      for (int k = 0; k < 3; k++) seatat[k] = o.position[k] + o.rows[k] * 0.5f + o.rows[3 + k] * 0.5f;
      if (t <= c.ticks && distance(humans[h].bones[pelvisbone].position, seatat) > 1e-4f && !offseat++)
        ADD_FAILURE() << c.name << ": out of its seat at tick " << t;
    }
    EXPECT_EQ(offseat, 0) << c.name << ": ticks out of its seat while the vehicle moved";
    EXPECT_GE(out, 0) << c.name << ": out, the key held";
    EXPECT_LE(out, c.ticks + 20) << c.name << ": out within 20 ticks of the vehicle coming to rest";
  }
}

TEST_F(seattest, AVanishedVehicleLeavesTheHumanOnFoot) {
  int h = seated(0.5f);
  objects[vehicle].active = 0;
  step();
  EXPECT_EQ(humans[h].object, -1);
  steps(30);
  EXPECT_TRUE(finitebody(humans[h]));
}

}  // namespace

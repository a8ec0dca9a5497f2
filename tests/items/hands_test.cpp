// Hands: holding a rifle while standing, the hand actions driven by the input word
// (pick-up, drop, load, unload, belt keys, swapping), the lift panel, and the arm pose.
#include <cmath>

#include "humans/itemlocal.h"
#include "tests/items/itemfixture.h"

using namespace qv;
using itemtest::itemfixture;

namespace {

float gap(const float *a, const float *b) {
  float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

class handtest : public itemfixture {
 protected:
  // One tick with the given input word (the previous word kept as the human step does).
  void press(int h, int bits, int ticks = 1) {
    for (int t = 0; t < ticks; t++) {
      humans[h].inputbits = bits;
      worldstep();
    }
  }
};

}  // namespace

TEST_F(handtest, RifleHolderStandsWithTheGunInHand) {
  int h = standinghuman(0, 0);
  ASSERT_EQ(giveweapon(h, itemak47, 3), 1);
  int gun = humans[h].slotlists[0].items[0];
  float worst = 0;
  for (int t = 0; t < 600; t++) {
    worldstep();
    if (t > 60) worst = std::fmax(worst, gap(items[gun].position, humans[h].bones[righthandbone].position));
  }
  EXPECT_LT(worst, 0.35f) << "the gun stays at the hand";
  EXPECT_TRUE(finitebody(humans[h]));
  EXPECT_GT(humans[h].bones[headbone].position[1], 1.4f) << "still standing";
  EXPECT_EQ(humans[h].health, 100);
  int belt = humans[h].slotlists[3].items[0];
  EXPECT_LT(gap(items[belt].position, humans[h].bones[chestbone].position), 0.5f) << "the belt rides on the body";
  EXPECT_EQ(items[gun].holder, h);
}

TEST_F(handtest, PickUpDropLoadUnloadAndSwap) {
  int h = standinghuman(0, 0);
  worldsteps(20);
  // An item floating in front of the head, where the reach segment passes.
  const humanbone &head = humans[h].bones[headbone];
  float at[3];
  for (int k = 0; k < 3; k++) at[k] = head.position[k] - head.rows[6 + k] * 0.8f;
  int mag = make(itemak47magazine, at[0], at[1], at[2]);
  items[mag].asleep = 1;
  press(h, 1);
  press(h, 0);
  ASSERT_EQ(items[mag].holder, h) << "picked up on release";
  EXPECT_EQ(items[mag].slot, 0);
  press(h, 0x2000);
  press(h, 0);
  EXPECT_EQ(items[mag].slot, 1) << "swapped to the left hand";
  int gun = make(itemak47);
  moveitem(gun, -1, h, 0);
  // The left hand active, combine pressed: the magazine goes into the gun.
  press(h, 0x10 | 0x1000);
  press(h, 0x10);
  EXPECT_EQ(items[mag].container, gun);
  ASSERT_FALSE(humantest::sounds.empty());
  EXPECT_EQ(humantest::sounds.back().pitch, 1.0f);
  // Still the left hand, now empty: combine takes the magazine out again.
  press(h, 0x10 | 0x1000);
  press(h, 0x10);
  EXPECT_EQ(items[mag].holder, h);
  EXPECT_EQ(items[mag].slot, 1);
  EXPECT_EQ(humantest::sounds.back().pitch, 0.875f);
  // The belt key 3 puts it on the belt, and back.
  press(h, 0x10 | 0x80);
  press(h, 0x10);
  EXPECT_EQ(items[mag].slot, 3);
  press(h, 0x10 | 0x80);
  press(h, 0x10);
  EXPECT_EQ(items[mag].slot, 1);
  press(h, 0x10 | 0x20);
  EXPECT_EQ(items[mag].holder, -1) << "dropped";
}

// Unloading takes the container's last content into the empty hand when that content
// fits the container as it now is: an open briefcase gives its Cash and then its disk
// (last in, first out); a closed one gives nothing.
TEST_F(handtest, UnloadTakesTheLastContentOfAnOpenBriefcaseOnly) {
  int h = standinghuman(0, 0);
  int box = make(itemopenbriefcase), disk = make(itembluedisk), cash = make(itemcash2);
  ASSERT_EQ(moveitem(box, disk, -1, 0), 1);
  ASSERT_EQ(moveitem(box, cash, -1, 0), 1);
  ASSERT_EQ(moveitem(box, -1, h, 1), 1);
  for (int expected : {cash, disk}) {
    press(h, 0x1000);
    press(h, 0);
    ASSERT_EQ(humans[h].slotlists[0].count, 1);
    EXPECT_EQ(humans[h].slotlists[0].items[0], expected);
    EXPECT_EQ(items[expected].container, -1);
    press(h, 0x20);
    press(h, 0);
    ASSERT_EQ(items[expected].holder, -1) << "dropped";
  }
  EXPECT_EQ(items[box].contentcount, 0);
  // Closed: the disk put in while it was open stays in.
  items[box].type = itemopenbriefcase;
  ASSERT_EQ(moveitem(box, disk, -1, 0), 1);
  items[box].type = itembriefcase;
  press(h, 0x1000);
  press(h, 0);
  EXPECT_EQ(humans[h].slotlists[0].count, 0);
  EXPECT_EQ(items[disk].container, box);
}

TEST_F(handtest, BriefcaseStaysOffTheBeltAndGunsEndInnocence) {
  int h = standinghuman(0, 0);
  int bc = make(itembriefcase);
  moveitem(bc, -1, h, 0);
  humans[h].innocencetimer = 500;
  press(h, 0);
  press(h, 0x80);
  press(h, 0);
  EXPECT_EQ(items[bc].slot, 0);
  EXPECT_GT(humans[h].innocencetimer, 490);
  int gun = make(itemmagnum);
  moveitem(gun, -1, h, 2);
  press(h, 0);
  EXPECT_EQ(humans[h].innocencetimer, 0);
}

TEST_F(handtest, LiftPanelFloors) {
  struct row {
    int column, row, floors, want;
  } rows[] = {{2, 1, 19, 18}, {2, 1, 18, -1}, {0, 3, 1, 0},  {7, 0, 32, 31},
              {9, 1, 40, 23}, {-4, 9, 8, 0}, {3, -2, 32, 27}};
  for (const row &r : rows)
    EXPECT_EQ(liftbuttonfloor(r.column, r.row, r.floors), r.want) << r.column << ", " << r.row;
}

// A call tile calls the lift to the caller's floor, 4 units a floor above the lift's base;
// a caller below the base (even less than a floor below) or above the top floor is refused.
TEST_F(handtest, LiftCallFloors) {
  struct row {
    float head, base;
    int floors, want;
  } rows[] = {{26, 24, 5, 0},  {27.9f, 24, 5, 0}, {28, 24, 5, 1},   {43.9f, 24, 5, 4}, {44, 24, 5, -1},
              {23, 24, 5, -1}, {20, 24, 5, -1},   {100, 24, 5, -1}, {24, 24, 0, -1},   {24, 24, 1, 0}};
  for (const row &r : rows)
    EXPECT_EQ(liftcallfloor(r.head, r.base, r.floors), r.want) << r.head << " over " << r.base;
}

TEST_F(handtest, ArmsHangWithEmptyHandsAndRiseWithARifle) {
  int h = standinghuman(0, 0);
  worldsteps(200);
  const human &hu = humans[h];
  float below = hu.bones[chestbone].position[1] - hu.bones[righthandbone].position[1];
  EXPECT_GT(below, 0.45f) << "empty hands hang";
  int g = standinghuman(4, 0);
  humans[g].gait = 2;
  giveweapon(g, itemm16, 1);
  worldsteps(200);
  const human &gu = humans[g];
  float raised = gu.bones[chestbone].position[1] - gu.bones[righthandbone].position[1];
  EXPECT_LT(raised, below - 0.1f) << "the rifle lifts the right hand";
  float ahead = -(gu.bones[righthandbone].position[2] - gu.bones[chestbone].position[2]);
  EXPECT_GT(ahead, 0.25f) << "and brings it forward";
  for (int b = 3; b <= 8; b++) EXPECT_LE(std::sqrt(dotproduct(gu.bones[b].poseerror, gu.bones[b].poseerror)), 4.0f);
  float e = std::sqrt(dotproduct(gu.bones[righthandbone].poseerror, gu.bones[righthandbone].poseerror));
  EXPECT_LE(e, 0.049087387f + 1e-5f) << "the hand turns at most pi/64 a tick";
}

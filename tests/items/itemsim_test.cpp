// Item physics: the bounce off a surface, falling to rest and sleeping, contents that
// follow their container, the fall out of the world, and doors on their hinges.
#include <cmath>

#include "humans/itemlocal.h"
#include "tests/items/itemfixture.h"
#include "world/world.h"

using namespace qv;
using itemtest::itemfixture;

namespace {

const int solidcell = 0x40000000 | 0x3F | (0xFF << 6);  // every face shown and solid

class itemsimtest : public itemfixture {
 protected:
  void SetUp() override {
    itemfixture::SetUp();
    const float origin[3] = {0, 0, 0};
    initworld(0, origin, 1, 1, 1, 4.0f);
  }
  void TearDown() override {
    for (int w = 0; w < maxworlds; w++) worlds[w].active = 0;
    itemfixture::TearDown();
  }
};

float vectorlength(const float *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

// A wall whose face lies at x = 8 facing -x; the sweep meets it during the step.
TEST_F(itemsimtest, SweepBouncesOffAWall) {
  setstructurecell(0, 2, 0, 2, solidcell);
  struct row {
    const char *name;
    float vx, vz;
    float wantx, wantz;
  } rows[] = {
      {"head on", 0.2f, 0, -0.025f * 0.9375f, 0},
      {"small slide is stopped", 0.2f, 0.1f, -0.025f * 0.9375f, 0},
      {"long slide loses 0.7 of the normal speed", 0.2f, 0.3f, -0.025f * 0.9375f, (0.3f - 0.14f) * 0.9375f},
  };
  for (const row &r : rows) {
    int i = make(itemburger, 7.9f, 2, 10);
    item &it = items[i];
    it.velocity[0] = r.vx;
    it.velocity[2] = r.vz;
    for (int k = 0; k < 3; k++) it.position[k] = it.oldposition[k] + it.velocity[k];
    sweepitem(i);
    EXPECT_NEAR(it.velocity[0], r.wantx, 1e-6f) << r.name;
    EXPECT_NEAR(it.velocity[2], r.wantz, 1e-6f) << r.name;
    EXPECT_LT(it.position[0], 8) << r.name << ": it stays in front of the wall";
    deleteitem(i);
  }
}

TEST_F(itemsimtest, ThrownItemNeverPassesAWall) {
  setstructurecell(0, 2, 0, 2, solidcell);
  int i = make(itembandage, 6, 2, 10);
  items[i].velocity[0] = 0.3f;
  worldsteps(60);
  EXPECT_LT(items[i].position[0], 8 - 0.1f);
  EXPECT_LT(items[i].velocity[0], 0.01f) << "it comes back off the wall or rests";
}

TEST_F(itemsimtest, DroppedBriefcaseComesToRestFlatAndSleeps) {
  float p[3] = {20, 5, 20}, r[9];
  identitymatrix(r);
  const float axis[3] = {0.3f, 0, 0.954f};
  rotatematrixaroundaxis(r, axis, 0.4f);
  int i = createitem(itembriefcase, p, nullptr, r);
  items[i].angularmomentum[2] = 0.002f;
  int steps = 0;
  while (!items[i].asleep && steps < 600) {
    worldstep();
    steps++;
  }
  ASSERT_TRUE(items[i].asleep) << "asleep within 600 ticks";
  EXPECT_GT(steps, 40) << "it fell first";
  // The thin axis (y, half size 0.1875) stands upright and the box lies on the ground.
  EXPECT_GT(std::fabs(items[i].rows[4]), 0.99f);
  EXPECT_NEAR(items[i].position[1], 0.1875f, 0.03f);
  float rest[3] = {items[i].position[0], items[i].position[1], items[i].position[2]};
  physicstest::flatground(-5);  // nothing in the item step wakes a sleeper
  worldsteps(30);
  EXPECT_TRUE(items[i].asleep);
  EXPECT_EQ(items[i].position[1], rest[1]);
}

TEST_F(itemsimtest, ContentsFollowTheirContainer) {
  int gun = make(itemak47, 30, 3, 30), mag = make(itemak47magazine, 0, 0, 0);
  moveitem(gun, mag, -1, 0);
  int open = make(itemopenbriefcase, 40, 3, 40);
  int cash[5];
  for (int &c : cash) moveitem(open, c = make(itemcash), -1, 0);
  worldsteps(3);
  EXPECT_NEAR(items[mag].position[1], items[gun].position[1] - 0.0625f, 1e-4f);
  EXPECT_NEAR(items[mag].position[0], items[gun].position[0], 1e-4f);
  for (int k = 0; k < 5; k++) {
    EXPECT_NEAR(items[cash[k]].position[0] - items[open].position[0], (k - 2) * 0.1875f + 0.09375f, 1e-4f);
    EXPECT_NEAR(items[cash[k]].position[1], items[open].position[1], 1e-4f);
  }
}

// An item below y = -32 goes at the next ageing in every game mode (round games keep
// their lying items for ever, but not one that fell out of the world); one that starts
// just above falls through within a few steps.
TEST_F(itemsimtest, ItemBelowTheWorldIsDeleted) {
  physicstest::flatground(-1000);
  for (int mode : {0, 2, 3}) {
    gamemode = mode;
    int below = make(itemkey, 50, -32.5f, 50);
    int falling = make(itemak47magazine, 60, -31.9f, 50);
    worldstep();
    EXPECT_FALSE(items[below].active) << "game mode " << mode;
    int steps = 1;
    while (items[falling].active && steps < 100) {
      worldstep();
      steps++;
    }
    EXPECT_FALSE(items[falling].active) << "game mode " << mode;
    EXPECT_LT(steps, 20) << "game mode " << mode;
  }
  gamemode = 0;
}

TEST_F(itemsimtest, DoorSwingsOnItsHingeAndPushesAHuman) {
  int d = make(itemdoor, 0, 1.25f, 0);
  float anchor[3] = {items[d].anchor[0], items[d].anchor[1], items[d].anchor[2]};
  int h = standinghuman(0.3f, 0.9f);
  worldsteps(30);
  humans[h].gait = 1;
  humans[h].controls[3] = 1;  // walks along -z into the door
  float turned = 0, hingegap = 0;
  for (int n = 0; n < 300; n++) {
    worldstep();
    const item &it = items[d];
    float hinge[3];
    for (int k = 0; k < 3; k++) hinge[k] = it.position[k] - it.rows[k] * 0.75f - anchor[k];
    hingegap = std::fmax(hingegap, vectorlength(hinge));
    turned = std::fmax(turned, std::fabs(it.rows[2]));
  }
  EXPECT_GT(turned, 0.5f) << "the walking human swung the door open";
  EXPECT_LT(hingegap, 0.1f) << "the hinge edge stays on its line";
  EXPECT_GT(items[d].rows[4], 0.98f) << "the door stays upright";

  // A door swinging back into a standing human pushes it.
  humantest::clearbodies();
  clearitems();
  d = make(itemdoor, 0, 1.25f, 0);
  h = standinghuman(0.5f, 0.35f);
  worldsteps(30);
  float before[3] = {humans[h].bones[0].position[0], 0, humans[h].bones[0].position[2]};
  items[d].angularmomentum[1] = 0.05f;  // swings its free end towards +z
  worldsteps(60);
  float moved = std::hypot(humans[h].bones[0].position[0] - before[0], humans[h].bones[0].position[2] - before[2]);
  EXPECT_GT(moved, 0.02f) << "the human was pushed";
}

// Opened past the -x side towards either face, a door is pulled back towards closed and
// settles; it never keeps turning round its hinge.
TEST_F(itemsimtest, DoorClosesFromEitherSide) {
  for (float angle : {2.5f, -2.5f}) {
    clearitems();
    int d = make(itemdoor, 0, 1.25f, 0);
    const float up[3] = {0, 1, 0};
    rotatematrixaroundaxis(items[d].rows, up, angle);
    for (int k = 0; k < 3; k++) items[d].position[k] = items[d].anchor[k] + items[d].rows[k] * 0.75f;
    float x0 = items[d].position[0] - items[d].anchor[0];
    ASSERT_LT(x0, -0.5f);
    float fastest = 0, late = 0;
    for (int n = 0; n < 1500; n++) {
      worldstep();
      fastest = std::fmax(fastest, std::fabs(items[d].angularvelocity[1]));
      if (n >= 1200) late = std::fmax(late, std::fabs(items[d].angularvelocity[1]));
    }
    EXPECT_LT(fastest, 0.2f) << "angle " << angle;
    EXPECT_LT(late, fastest * 0.5f) << "angle " << angle << ": the swing dies down";
    EXPECT_GT(items[d].position[0] - items[d].anchor[0], 0) << "angle " << angle;
  }
}

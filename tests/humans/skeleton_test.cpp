// The skeleton table, creating and deleting humans, and the joint-angle encoding.
#include "tests/humans/humanfixture.h"

#include "gameplay/gameplay.h"
#include "gameplay/players.h"

namespace humantest {

class skeletontest : public humanfixture {};

static void expectat(const float *got, const float *p, float x, float y, float z, const char *what) {
  EXPECT_FLOAT_EQ(got[0], p[0] + x) << what;
  EXPECT_FLOAT_EQ(got[1], p[1] + y) << what;
  EXPECT_FLOAT_EQ(got[2], p[2] + z) << what;
}

TEST_F(skeletontest, newhumanhaspartswheretheskeletonputsthemwiththetablesinertia) {
  const float p[3] = {10.5f, 3.25f, -7.75f};
  float r[9];
  qv::identitymatrix(r);
  int h = qv::createhuman(p, r, -1);
  ASSERT_EQ(h, 0);
  const qv::human &hu = qv::humans[h];
  expectat(hu.bones[qv::pelvisbone].position, p, 0, 0, 0, "pelvis");
  expectat(hu.bones[qv::chestbone].position, p, 0, 0.375f, 0, "chest");
  expectat(hu.bones[qv::headbone].position, p, 0, 0.75f, 0, "head");
  expectat(hu.bones[qv::lefthandbone].position, p, -0.25f, -0.1875f, 0, "-x hand");
  expectat(hu.bones[qv::righthandbone].position, p, 0.25f, -0.1875f, 0, "+x hand");
  expectat(hu.bones[qv::leftfootbone].position, p, -0.09375f, -1, 0, "-x foot");
  expectat(hu.bones[qv::rightfootbone].position, p, 0.09375f, -1, 0, "+x foot");

  // Extents are dyadic, so the inverse inertia is exact: k / (sum of two squared extents).
  EXPECT_EQ(hu.bones[0].invinertia[0], 3 / 0.16015625f);
  EXPECT_EQ(hu.bones[0].invinertia[1], 3 / 0.37890625f);
  EXPECT_EQ(hu.bones[0].invinertia[2], 3 / 0.4140625f);
  // A thigh: extents 0.25, 0.5625, 0.25 with k = 6.
  EXPECT_EQ(hu.bones[qv::leftthighbone].invinertia[0], 6 / (0.31640625f + 0.0625f));
  EXPECT_EQ(hu.bones[qv::leftthighbone].invinertia[1], 6 / (0.0625f + 0.0625f));
  EXPECT_EQ(hu.bones[qv::leftthighbone].invinertia[2], 6 / (0.0625f + 0.31640625f));
  for (int b = 0; b < qv::numofbones; b++)
    for (int k = 0; k < 3; k++) EXPECT_EQ(hu.bones[b].inertia[k], 1 / hu.bones[b].invinertia[k]) << b;
  EXPECT_EQ(hu.bones[qv::headbone].mass, 8);
  EXPECT_EQ(hu.numofpins, 14);
  EXPECT_EQ(hu.numofjoints, 14);
  EXPECT_EQ(qv::numofbonds, 28);
  EXPECT_EQ(hu.previnputbits, 960);
  EXPECT_EQ(hu.innocencetimer % 3600, 0);
  EXPECT_GE(hu.innocencetimer, 3 * 3600);
  EXPECT_LE(hu.innocencetimer, 6 * 3600);
  EXPECT_EQ(hu.object, -1);
  EXPECT_EQ(hu.account, -1);
  EXPECT_EQ(humanevents, std::vector<int>{0});
  // A player-less human's face: mirrored features, equal scales in x and y.
  EXPECT_FLOAT_EQ(hu.face[0][0], -hu.face[1][0]);
  EXPECT_EQ(hu.face[2][0], hu.face[2][1]);
}

TEST_F(skeletontest, rotatedhumanturnseverypartwiththerotation) {
  const float p[3] = {0, 5, 0};
  float r[9];
  qv::identitymatrix(r);
  const float y[3] = {0, 1, 0};
  qv::rotatematrixaroundaxis(r, y, 1.0f);
  int h = qv::createhuman(p, r, -1);
  const qv::human &hu = qv::humans[h];
  const float local[3] = {-0.09375f, -1, 0};
  float want[3];
  qv::rotatevector(want, local, r);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(hu.bones[qv::leftfootbone].position[k], p[k] + want[k], 1e-6f);
  for (int k = 0; k < 9; k++) EXPECT_EQ(hu.bones[qv::headbone].rows[k], r[k]);
}

TEST_F(skeletontest, jointsfollowthelistorderandnametheirownparts) {
  int h = standinghuman(0, 0);
  const qv::human &hu = qv::humans[h];
  const int pairs[14][2] = {{0, 1}, {1, 2}, {0, 9}, {9, 10}, {10, 11}, {0, 12}, {12, 13},
                            {13, 14}, {1, 3}, {3, 4}, {4, 5}, {1, 6}, {6, 7}, {7, 8}};
  for (int k = 0; k < 14; k++) {
    EXPECT_EQ(hu.pins[k].parent, pairs[k][0]);
    EXPECT_EQ(hu.pins[k].child, pairs[k][1]);
    EXPECT_EQ(hu.joints[k].child, pairs[k][1]);
    EXPECT_EQ(qv::bonds[hu.pins[k].bond].type, qv::bondpointjoint);
    EXPECT_EQ(qv::bonds[hu.joints[k].bond].type, qv::bondangularjoint);
    EXPECT_EQ(hu.bones[pairs[k][1]].jointbond, hu.joints[k].bond);
  }
  // The point joint's two anchors meet: the child's anchor is the joint point seen from
  // the child's centre.
  EXPECT_EQ(largestjointgap(hu), 0);
}

TEST_F(skeletontest, fulltablesrefuseanewhuman) {
  for (int i = 0; i < qv::maxhumans; i++) qv::humans[i].active = 1;
  EXPECT_EQ(standinghuman(0, 0), -1);
  EXPECT_EQ(qv::numofbonds, 0);
  qv::humans[qv::maxhumans - 1].active = 0;
  EXPECT_EQ(standinghuman(0, 0), qv::maxhumans - 1);
}

TEST_F(skeletontest, anewhumanneedsroomforallits28bonds) {
  qv::numofbonds = qv::maxbonds - 27;
  EXPECT_EQ(standinghuman(0, 0), -1);
  EXPECT_EQ(qv::numofbonds, qv::maxbonds - 27) << "nothing appended";
  EXPECT_EQ(qv::humans[0].active, 0);
  EXPECT_TRUE(humanevents.empty());
  qv::numofbonds = qv::maxbonds - 28;
  EXPECT_EQ(standinghuman(0, 0), 0);
  EXPECT_EQ(qv::numofbonds, qv::maxbonds);
  EXPECT_EQ(qv::humans[0].numofpins, 14);
  // A joint added to a full table makes nothing, not even a pin entry.
  const float point[3] = {0, 0, 0};
  EXPECT_EQ(qv::addjointbond(0, 0, 1, point), -1);
  EXPECT_EQ(qv::humans[0].numofpins, 14);
  EXPECT_EQ(qv::numofbonds, qv::maxbonds);
}

// After the bond ageing repairs the tables, every remaining pin and joint must still name
// a bond of its own human and parts.
static void expectownbonds(int h) {
  const qv::human &hu = qv::humans[h];
  for (int k = 0; k < hu.numofpins; k++) {
    const qv::bond &d = qv::bonds[hu.pins[k].bond];
    EXPECT_EQ(d.type, qv::bondpointjoint) << h << " pin " << k;
    EXPECT_EQ(d.owners[0], h);
    EXPECT_EQ(d.owners[1], hu.pins[k].parent);
    EXPECT_EQ(d.owners[2], hu.pins[k].child);
  }
  for (int k = 0; k < hu.numofjoints; k++) {
    const qv::bond &d = qv::bonds[hu.joints[k].bond];
    EXPECT_EQ(d.type, qv::bondangularjoint) << h << " joint " << k;
    EXPECT_EQ(d.owners[0], h);
    EXPECT_EQ(d.owners[2], hu.joints[k].child);
    EXPECT_EQ(hu.bones[hu.joints[k].child].jointbond, hu.joints[k].bond);
  }
}

TEST_F(skeletontest, deletingthefirstofthreekeepstheothersbondstheirown) {
  int a = standinghuman(0, 0), b = standinghuman(5, 0), c = standinghuman(10, 0);
  step();
  qv::deletehuman(a);
  EXPECT_EQ(qv::humans[a].active, 0);
  EXPECT_EQ(humanevents.back(), a);
  // The deleted human's bonds stay through the step that runs now (and are neither
  // prepared nor solved), and are gone at its end.
  EXPECT_EQ(qv::numofbonds, 84);
  step();
  EXPECT_EQ(qv::numofbonds, 56);
  expectownbonds(b);
  expectownbonds(c);
  steps(60);
  EXPECT_LT(largestjointgap(qv::humans[b]), 0.02f);
  EXPECT_LT(largestjointgap(qv::humans[c]), 0.02f);
  // Indices outside the table are ignored.
  qv::deletehuman(-1);
  qv::deletehuman(qv::maxhumans);
  EXPECT_EQ(qv::numofbonds, 56);
}

TEST_F(skeletontest, deletingunlinksitsplayerandemptiesitsplaces) {
  qv::registerhumanhooks();
  memset(qv::players, 0, sizeof qv::players);
  int p = qv::createplayer();
  qv::playerprofiles[p].team = 3;
  int h = standinghuman(0, 0, p);
  qv::players[p].human = h;
  EXPECT_EQ(qv::humans[h].corporation, 3);
  qv::humans[h].slotlists[0] = {2, {5, 6}};
  qv::humans[h].slotlists[4] = {1, {9}};
  for (int i : {5, 6, 9}) {
    qv::items[i].active = 1;
    qv::items[i].holder = h;
    qv::items[i].position[1] = 1.5f;
  }
  qv::deletehuman(h);
  EXPECT_EQ(qv::players[p].human, -1);
  for (const qv::slotlist &s : qv::humans[h].slotlists) EXPECT_EQ(s.count, 0);
  for (int i : {5, 6, 9}) {
    EXPECT_EQ(qv::items[i].holder, -1) << "item " << i << " names no freed human";
    EXPECT_TRUE(qv::items[i].active);
    EXPECT_EQ(qv::items[i].position[1], 1.5f) << "it lies where it was";
  }
  // A player that has moved on to another human keeps that link.
  int g = standinghuman(0, 0, p);
  qv::players[p].human = 77;
  qv::deletehuman(g);
  EXPECT_EQ(qv::players[p].human, 77);
  memset(qv::players, 0, sizeof qv::players);
}

// Taking an item out of an item place removes every entry naming it, the last entry
// filling each gap, and frees the item of its holder.
struct slotremovalcase {
  qv::slotlist before;
  int item;
  qv::slotlist after;
  int freed;  // the item's holder is cleared
};
TEST_F(skeletontest, removinganitemfromaplacetakeseveryentrynamingit) {
  const slotremovalcase cases[] = {
      {{3, {4, 7, 9}}, 4, {2, {9, 7}}, 1},
      {{4, {5, 7, 5, 9}}, 5, {2, {9, 7}}, 1},
      {{3, {4, 7, 9}}, 9, {2, {4, 7}}, 1},
      {{2, {4, 7}}, 8, {2, {4, 7}}, 0},  // not there: nothing changes
      {{1, {-3}}, -3, {0, {}}, 0},       // a bad index leaves the items alone
  };
  int h = standinghuman(0, 0);
  for (const slotremovalcase &c : cases) {
    for (int i : {4, 5, 7, 8, 9}) qv::items[i].holder = h;
    qv::humans[h].slotlists[2] = c.before;
    qv::removeitemfromslot(c.item, h, 2);
    const qv::slotlist &s = qv::humans[h].slotlists[2];
    ASSERT_EQ(s.count, c.after.count) << "item " << c.item;
    for (int k = 0; k < s.count; k++) EXPECT_EQ(s.items[k], c.after.items[k]) << "item " << c.item;
    if (c.item >= 0) {
      EXPECT_EQ(qv::items[c.item].holder, c.freed ? -1 : h) << "item " << c.item;
    }
  }
  // Other lists and bad human or list numbers are left alone.
  qv::humans[h].slotlists[3] = {1, {4}};
  qv::removeitemfromslot(4, h, 8);
  qv::removeitemfromslot(4, h, -1);
  qv::removeitemfromslot(4, -1, 3);
  qv::removeitemfromslot(4, qv::maxhumans, 3);
  EXPECT_EQ(qv::humans[h].slotlists[3].count, 1);
}

TEST_F(skeletontest, jointanglesrebuildrandomposes) {
  qv::srand(7);
  auto angle = [] { return (float(qv::rand()) / qv::randmax - 0.5f) * 2.5f; };
  float worst = 0;
  for (int n = 0; n < 200; n++) {
    float parent[9], rows[9];
    qv::identitymatrix(parent);
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto &a : axes) qv::rotatematrixaroundaxis(parent, a, angle());
    // A pose within the joints' reach: each turn under about 1.25 radians.
    const float turns[3] = {angle(), angle() * 0.9f, angle()};
    qv::jointrows(rows, parent, turns);
    float got[3], back[9];
    qv::jointangles(got, rows, parent);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], turns[k], 1e-4f) << n;
    qv::jointrows(back, parent, got);
    for (int k = 0; k < 9; k++) worst = std::max(worst, std::fabs(back[k] - rows[k]));
  }
  EXPECT_LT(worst, 1e-5f);
  float same[9], zero[3];
  qv::identitymatrix(same);
  qv::jointangles(zero, same, same);
  EXPECT_EQ(zero[0], 0);
  EXPECT_EQ(zero[1], 0);
  EXPECT_EQ(zero[2], 0);
}

TEST_F(skeletontest, thestepsjointanglesrebuildthebody) {
  int h = standinghuman(0, 0);
  qv::humans[h].controls[3] = 1;
  steps(90);
  qv::humans[h].health = -10;  // a limp body in a fresh pose
  steps(40);
  const qv::human &hu = qv::humans[h];
  for (int b = 1; b < qv::numofbones; b++) {
    float rows[9];
    qv::jointrows(rows, hu.bones[qv::skeleton[b].parent].rows, hu.bones[b].jointangles);
    for (int k = 0; k < 9; k++) EXPECT_NEAR(rows[k], hu.bones[b].rows[k], 1e-5f) << b;
  }
}

}  // namespace humantest

// The debug view's joint links: one chain per point joint of a human, from the parent
// part's centre through the joint to the child part's centre, following the skeleton's
// joints (the chest and thighs to the pelvis, the arms to the chest, each limb part to the
// one above it), never every part to the pelvis.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "frame/mathlib.h"
#include "humans/humans.h"
#include "physics/physics.h"
#include "render/debugwires.h"
#include "tests/physics/physicstest.h"

using namespace qv;

namespace {

float length(const float *a, const float *b) {
  float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The part whose centre lies at p, or -1.
int boneat(const human &hu, const float *p) {
  for (int b = 0; b < numofbones; b++)
    if (length(hu.bones[b].position, p) < 1e-5f) return b;
  return -1;
}

class jointlinktest : public ::testing::Test {
 protected:
  void SetUp() override {
    physicstest::clearworld();
    const float at[3] = {3, 1.125f, -2};
    float r[9];
    identitymatrix(r);
    h = createhuman(at, r, -1);
    ASSERT_GE(h, 0);
  }
  void TearDown() override { physicstest::clearworld(); }
  int h = -1;
  debugsegment links[64];
};

}  // namespace

TEST_F(jointlinktest, ChainsFollowTheSkeletonsJoints) {
  const human &hu = humans[h];
  const int n = humanjointlinks(h, links, 64);
  ASSERT_EQ(n, hu.numofpins * jointlinksegments);
  ASSERT_EQ(hu.numofpins, numofbones - 1);
  const std::set<std::pair<int, int>> skeletonjoints = {
      {pelvisbone, chestbone},
      {chestbone, headbone},
      {chestbone, leftupperarmbone},
      {leftupperarmbone, leftforearmbone},
      {leftforearmbone, lefthandbone},
      {chestbone, rightupperarmbone},
      {rightupperarmbone, rightforearmbone},
      {rightforearmbone, righthandbone},
      {pelvisbone, leftthighbone},
      {leftthighbone, leftshinbone},
      {leftshinbone, leftfootbone},
      {pelvisbone, rightthighbone},
      {rightthighbone, rightshinbone},
      {rightshinbone, rightfootbone},
  };
  std::set<std::pair<int, int>> drawn;
  for (int j = 0; j < n; j += jointlinksegments) {
    const debugsegment *c = links + j;
    EXPECT_LT(length(c[0].to, c[1].from), 1e-6f) << "joint " << j / 3 << " is one unbroken line";
    EXPECT_LT(length(c[1].to, c[2].from), 1e-6f) << "joint " << j / 3 << " is one unbroken line";
    EXPECT_LT(length(c[1].from, c[1].to), 1e-3f) << "a new body's joints are closed";
    int parent = boneat(hu, c[0].from), child = boneat(hu, c[2].to);
    drawn.insert({parent, child});
  }
  EXPECT_EQ(drawn, skeletonjoints);
}

// A joint pulled apart shows its gap as the middle segment; the outer segments still end
// at the two parts' centres.
TEST_F(jointlinktest, AnOpenJointShowsItsGap) {
  human &hu = humans[h];
  for (int k = 0; k < 3; k++) hu.bones[lefthandbone].position[k] += k == 1 ? -0.3f : 0;
  const int n = humanjointlinks(h, links, 64);
  int found = 0;
  for (int j = 0; j < n; j += jointlinksegments) {
    const debugsegment *c = links + j;
    if (boneat(hu, c[2].to) != lefthandbone) {
      EXPECT_LT(length(c[1].from, c[1].to), 1e-3f) << "only the wrist is open";
      continue;
    }
    found++;
    EXPECT_EQ(boneat(hu, c[0].from), leftforearmbone);
    EXPECT_NEAR(length(c[1].from, c[1].to), 0.3f, 1e-4f);
  }
  EXPECT_EQ(found, 1);
}

// Room for fewer segments than the joints need: only whole joints are written. A joint
// whose bond or parts are out of range is left out; a missing human has no links.
TEST_F(jointlinktest, RoomAndBadJoints) {
  human &hu = humans[h];
  EXPECT_EQ(humanjointlinks(h, links, 2 * jointlinksegments + 2), 2 * jointlinksegments);
  EXPECT_EQ(humanjointlinks(h, links, 0), 0);
  const int pins = hu.numofpins;
  hu.pins[0].bond = numofbonds;
  hu.pins[1].parent = -1;
  hu.pins[2].child = numofbones;
  EXPECT_EQ(humanjointlinks(h, links, 64), (pins - 3) * jointlinksegments);
  EXPECT_EQ(humanjointlinks(-1, links, 64), 0);
  EXPECT_EQ(humanjointlinks(maxhumans, links, 64), 0);
}

// Client-side humans: extrapolation of the pelvis and the objects from the received
// states, limbs rebuilt from joint angles, and seated bodies put into their seats.
#include <gtest/gtest.h>

#include "humanfixture.h"

namespace {

using namespace qv;

int heldbits = 0;
int testinputbits(int) { return heldbits; }

class clienthumantest : public humantest::humanfixture {
 protected:
  void SetUp() override {
    humanfixture::SetUp();
    heldbits = 0;
    humanhooks.playerinputbits = testinputbits;
    object &o = objects[vehicle];
    o.active = 1;
    o.position[0] = 10;
    o.position[1] = 1;
    o.position[2] = 5;
    identitymatrix(o.rows);
    o.numofseats = 2;
    o.seats[0] = {0.5f, 0.25f, 0, -1};
    o.seats[1] = {-0.5f, 0.25f, 0.75f, -1};
  }
  int clienthuman() {
    int h = standinghuman(0, 0);
    humans[h].numofjoints = 0;  // a client's bodies are not solved
    return h;
  }
  void receive(humannetstate *states, int t1, const float *p1, int t0, const float *p0) {
    states[0].tick = t1;
    memcpy(states[0].position, p1, 3 * sizeof(float));
    states[1].tick = t0;
    memcpy(states[1].position, p0, 3 * sizeof(float));
  }
  const int vehicle = 2;
};

TEST_F(clienthumantest, PelvisAndObjectsAreCarriedForwardFromTheirStates) {
  struct extrapolationcase {
    const char *name;
    int t0, t1, now;
    float expectedx;
  };
  const float p0[3] = {0, 1, 0}, p1[3] = {1, 1, 0};
  const extrapolationcase cases[] = {
      {"current state", 8, 10, 10, -5},          // left as it was (x = -5)
      {"two ticks apart, three old", 8, 10, 13, 1 + 0.5f * 3},
      {"stale: at most 64 ticks", 9, 10, 500, 1 + 64},
      {"equal ticks: no velocity", 10, 10, 12, 1},
      {"reversed ticks: no velocity", 12, 10, 15, 1},
  };
  for (const extrapolationcase &c : cases) {
    humantest::clearbodies();
    int h = clienthuman();
    humans[h].bones[pelvisbone].position[0] = -5;
    receive(humans[h].netstate, c.t1, p1, c.t0, p0);
    object &o = objects[vehicle];
    o.active = 1;
    o.position[0] = -5;
    receive(o.netstate, c.t1, p1, c.t0, p0);
    tickcount = c.now;
    extrapolatehumanbones();
    EXPECT_FLOAT_EQ(humans[h].bones[pelvisbone].position[0], c.expectedx) << c.name;
    EXPECT_FLOAT_EQ(o.position[0], c.expectedx) << c.name;
  }
}

TEST_F(clienthumantest, ZeroJointAnglesPutEveryBoneAtItsRestPlace) {
  int h = clienthuman();
  human &hu = humans[h];
  float turn[9];
  identitymatrix(turn);
  const float axis[3] = {0, 1, 0};
  rotatematrixaroundaxis(turn, axis, 0.8f);
  memcpy(hu.bones[pelvisbone].rows, turn, sizeof turn);
  for (humanbone &b : hu.bones) memset(b.jointangles, 0, sizeof b.jointangles);
  tickcount = hu.netstate[0].tick;
  extrapolatehumanbones();
  for (int b = 1; b < numofbones; b++) {
    const humanbone &bone = hu.bones[b], &parent = hu.bones[skeleton[b].parent];
    for (int k = 0; k < 9; k++) EXPECT_NEAR(bone.rows[k], turn[k], 1e-5f) << b;
    // The joint point from the parent's centre, then the centre offset minus the joint
    // point: the centre offset in all.
    float expected[3];
    rotatevector(expected, skeleton[b].offset, turn);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(bone.position[k] - parent.position[k], expected[k], 1e-5f) << b;
  }
}

// Any received angles give a body whose joints meet: each joint point is the same seen
// from the parent and from the child, and the angles read back from the rebuilt rows are
// the ones received.
TEST_F(clienthumantest, JointAnglesRebuildABodyWhoseJointsMeet) {
  int h = clienthuman();
  human &hu = humans[h];
  for (int b = 1; b < numofbones; b++)
    for (int k = 0; k < 3; k++) hu.bones[b].jointangles[k] = 0.1f * float((b * 7 + k * 3) % 11) - 0.5f;
  tickcount = hu.netstate[0].tick;
  extrapolatehumanbones();
  for (int b = 1; b < numofbones; b++) {
    const humanbone &bone = hu.bones[b], &parent = hu.bones[skeleton[b].parent];
    const float *j = skeleton[b].jointpoint, *c = skeleton[b].offset;
    float fromparent[3], fromchild[3], local[3] = {j[0] - c[0], j[1] - c[1], j[2] - c[2]};
    rotatevector(fromparent, j, parent.rows);
    rotatevector(fromchild, local, bone.rows);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(parent.position[k] + fromparent[k], bone.position[k] + fromchild[k], 1e-5f) << b;
    float back[3];
    jointangles(back, bone.rows, parent.rows);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(back[k], bone.jointangles[k], 1e-4f) << b;
  }
}

TEST_F(clienthumantest, SeatedHumanSitsWithBentLegsAndTheUpperBodyFollows) {
  int h = clienthuman();
  human &hu = humans[h];
  hu.object = vehicle;
  hu.seat = 1;
  hu.player = 4;
  float chestfrompelvis[3];
  vectorsub(chestfrompelvis, hu.bones[chestbone].position, hu.bones[pelvisbone].position);
  placeseatedhumans();
  EXPECT_NEAR(hu.position[0], 10 - 0.5f, 1e-5f);
  EXPECT_NEAR(hu.position[1], 1 + 0.5f, 1e-5f);
  EXPECT_NEAR(hu.position[2], 5 + 0.75f, 1e-5f);
  float now[3];
  vectorsub(now, hu.bones[chestbone].position, hu.bones[pelvisbone].position);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(now[k], chestfrompelvis[k], 1e-5f);
  EXPECT_NEAR(std::fabs(hu.bones[leftthighbone].rows[5]), 1, 1e-5f) << "the thigh is turned a quarter";

  // Holding the key slides the body out by at most one seat offset over 30 ticks; the
  // legs stay bent.
  heldbits = inputenter;
  for (int t = 0; t < 40; t++) placeseatedhumans();
  EXPECT_EQ(hu.exittimer, 30);
  EXPECT_NEAR(hu.position[0], 10 - 0.5f - 0.5f, 1e-5f);
  EXPECT_NEAR(std::fabs(hu.bones[rightthighbone].rows[5]), 1, 1e-5f);
  heldbits = 0;
  placeseatedhumans();
  EXPECT_EQ(hu.exittimer, 0);
  EXPECT_NEAR(hu.position[0], 10 - 0.5f, 1e-5f);
}

// The object and seat come from the host: values outside the tables are treated as on foot.
TEST_F(clienthumantest, SeatsOutsideTheTablesAreRefused) {
  struct badseat {
    const char *name;
    int object, seat, active;
  };
  const badseat cases[] = {
      {"object past the table", 1024, 0, 1}, {"negative object", -7, 0, 1},
      {"inactive object", 2, 0, 0},          {"seat past the count", 2, 2, 1},
      {"negative seat", 2, -1, 1},            {"seat past the record", 2, 99, 1},
  };
  for (const badseat &c : cases) {
    humantest::clearbodies();
    objects[vehicle].active = c.active;
    objects[vehicle].numofseats = 2;
    int h = clienthuman();
    human &hu = humans[h];
    hu.object = c.object;
    hu.seat = c.seat;
    hu.bones[pelvisbone].position[0] = 3;
    placeseatedhumans();
    EXPECT_EQ(hu.position[0], 3) << c.name;
    extrapolatehumanbones();
    EXPECT_TRUE(finitebody(hu)) << c.name;
  }
}

}  // namespace

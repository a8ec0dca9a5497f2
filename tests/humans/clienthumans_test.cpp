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
  // A client human of the player in the vehicle's seat, its pelvis received there at tick 3
  // with the vehicle's position.
  human &seatedhuman(int seat, int player) {
    human &hu = humans[clienthuman()];
    hu.object = vehicle;
    hu.seat = seat;
    hu.player = player;
    const object &o = objects[vehicle];
    const objectseat &s = o.seats[seat];
    const float at[3] = {o.position[0] + s.x, o.position[1] + s.y + 0.25f, o.position[2] + s.z};
    receive(hu.netstate, 3, at, 2, at);
    receive(objects[vehicle].netstate, 3, o.position, 2, o.position);
    return hu;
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
  human &hu = seatedhuman(1, 4);
  const float seated[3] = {10 - 0.5f, 1 + 0.5f, 5 + 0.75f};
  float chestfrompelvis[3];
  vectorsub(chestfrompelvis, hu.bones[chestbone].position, hu.bones[pelvisbone].position);
  placeseatedhumans();
  for (int k = 0; k < 3; k++) EXPECT_NEAR(hu.position[k], seated[k], 1e-5f);
  float now[3];
  vectorsub(now, hu.bones[chestbone].position, hu.bones[pelvisbone].position);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(now[k], chestfrompelvis[k], 1e-5f);
  EXPECT_NEAR(std::fabs(hu.bones[leftthighbone].rows[5]), 1, 1e-5f) << "the thigh is turned a quarter";
}

// The client's own human slides out as the host slides it: from the tick after the key's
// press, over the 31 ticks the host lets it slide at rest, on the straight way from the
// seat to where the host's rule stands it up, on the side it chooses (the seat's own, -x,
// clear of the flat ground): the seat's x offset times 31 / 15 out from the seat, at
// standing height, where it stays while the key is held. The legs stay bent. Another
// player's key is not known here.
TEST_F(clienthumantest, TheOwnHumanSlidesOutAsTheHostSlidesIt) {
  const int saved = localplayer;
  localplayer = 4;
  int h = clienthuman();
  human &hu = humans[h];
  hu.player = 4;
  // A key held already when the human is seated (it got in with it) is no press.
  heldbits = inputenter;
  placeseatedhumans();
  hu.object = vehicle;
  hu.seat = 1;
  placeseatedhumans();
  placeseatedhumans();
  EXPECT_EQ(hu.exittimer, 0);
  const float seated[3] = {10 - 0.5f, 1 + 0.5f, 5 + 0.75f};
  EXPECT_NEAR(hu.position[0], seated[0], 1e-5f);
  heldbits = 0;
  placeseatedhumans();
  heldbits = inputenter;
  const float standing[3] = {seated[0] - 0.5f * 31 / 15, 1.125f, seated[2]};
  for (int t = 1; t <= 40; t++) {
    placeseatedhumans();
    const int slid = t < 31 ? t - 1 : 31;
    EXPECT_EQ(hu.exitslid, slid) << t;
    EXPECT_EQ(hu.exitwaiting, exitnotwaiting) << t;
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(hu.position[k], seated[k] + (standing[k] - seated[k]) * float(slid) / 31, 1e-5f) << t;
  }
  EXPECT_NEAR(std::fabs(hu.bones[rightthighbone].rows[5]), 1, 1e-5f);
  heldbits = 0;
  placeseatedhumans();
  EXPECT_EQ(hu.exittimer, 0);
  EXPECT_NEAR(hu.position[0], seated[0], 1e-5f);
  // Another player's human does not slide on this client's key.
  human &other = seatedhuman(1, 5);
  placeseatedhumans();
  placeseatedhumans();
  EXPECT_NEAR(other.position[0], seated[0], 1e-5f);
  localplayer = saved;
}

// The client's own human in a vehicle whose states show it rocking to and fro, a swing a
// second 0.3 each way for two swings, and then still, the key held from the start: the
// pelvis stays at its seat's point while the vehicle rocks and at the ends of its swings
// (the client slid it out at once before), with the vehicle's rows carried in every state
// or only in every other one; once the vehicle is still it slides out and stands outside
// within 20 ticks.
TEST_F(clienthumantest, TheOwnHumanWaitsInItsSeatWhileTheVehicleRocks) {
  const int saved = localplayer;
  localplayer = 4;
  for (int every : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "rows in every " << every << " states");
    humantest::clearbodies();
    object &o = objects[vehicle];
    o.active = 1;
    o.numofseats = 2;
    o.seats[1] = {-0.5f, 0.25f, 0.75f, -1};
    const float at[3] = {10, 1, 5};
    memcpy(o.position, at, sizeof at);
    identitymatrix(o.rows);
    human &hu = humans[clienthuman()];
    hu.player = 4;
    hu.object = vehicle;
    hu.seat = 1;
    // Seated for a while, the vehicle at rest, then the key down as it starts to rock.
    heldbits = 0;
    const int rocking = 120;
    int standing = -1, offseat = 0;
    for (int t = -10; t < rocking + 60 && standing < 0; t++) {
      heldbits = t >= 0 ? inputenter : 0;
      tickcount = 100 + t;
      if (t % every == 0 || t >= rocking) {
        // Turned already in the state of the key's tick.
        const float angle = 0.3f * std::sin(2 * 3.14159265f * float(std::clamp(t + 1, 0, rocking)) / 60);
        const float c = std::cos(angle), s = std::sin(angle);
        const float rows[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
        memcpy(o.rows, rows, sizeof rows);
        o.fullstatetick = tickcount;
      }
      placeseatedhumans();
      float seatat[3];
      for (int k = 0; k < 3; k++)
        seatat[k] = o.position[k] - o.rows[k] * 0.5f + o.rows[3 + k] * 0.5f + o.rows[6 + k] * 0.75f;
      const float off = distance(hu.position, seatat);
      if (t >= 0 && t <= rocking && off > 1e-4f && !offseat++) ADD_FAILURE() << "out of its seat at tick " << t;
      if (t > rocking && std::fabs(hu.position[1] - 1.125f) < 0.01f) standing = t;  // standing beside it
    }
    EXPECT_EQ(offseat, 0) << "ticks out of its seat while the vehicle rocked";
    EXPECT_GE(standing, 0) << "out, the key held";
    EXPECT_LE(standing, rocking + 20) << "out within 20 ticks of the vehicle coming to rest";
  }
  heldbits = 0;
  localplayer = saved;
}

// Another player's human slides as the host's states show it: its received pelvis, taken
// in the axes of the vehicle received in the same state, is put there on the vehicle as
// the client has it. A pelvis from another state than the vehicle's leaves the place as it
// was, and one that cannot be a slide (far off, not a number) is the seat's.
TEST_F(clienthumantest, AnotherHumanSlidesAsTheHostsStatesShow) {
  human &hu = seatedhuman(0, 5);
  object &o = objects[vehicle];
  const float seated[3] = {10 + 0.5f, 1 + 0.5f, 5};
  auto receivedat = [&](int tick, float out, float up) {
    const float p[3] = {seated[0] + out, seated[1] + up, seated[2]};
    receive(hu.netstate, tick, p, tick - 1, p);
    receive(o.netstate, tick, o.position, tick - 1, o.position);
  };
  receivedat(20, 0.3f, 0.1f);
  placeseatedhumans();
  EXPECT_NEAR(hu.position[0], seated[0] + 0.3f, 1e-5f);
  EXPECT_NEAR(hu.position[1], seated[1] + 0.1f, 1e-5f);
  // The vehicle has moved on since (the client carried it forward): the pelvis with it.
  o.position[2] += 0.25f;
  placeseatedhumans();
  EXPECT_NEAR(hu.position[0], seated[0] + 0.3f, 1e-5f);
  EXPECT_NEAR(hu.position[2], seated[2] + 0.25f, 1e-5f);
  o.position[2] -= 0.25f;
  // The vehicle's state came later than the pelvis's: kept.
  receivedat(21, 0.6f, 0);
  o.netstate[0].tick = 22;
  placeseatedhumans();
  EXPECT_NEAR(hu.position[0], seated[0] + 0.3f, 1e-5f);
  // Toward -x.
  receivedat(23, -0.2f, 0);
  placeseatedhumans();
  EXPECT_NEAR(hu.position[0], seated[0] - 0.2f, 1e-5f);
  for (float bad : {100.0f, -1e30f, std::nanf(""), INFINITY}) {
    receivedat(24, bad, 0);
    placeseatedhumans();
    EXPECT_EQ(hu.exittimer, 0) << bad;
    EXPECT_NEAR(hu.position[0], seated[0], 1e-5f) << bad;
  }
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

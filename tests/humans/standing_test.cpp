// Standing, crouching, walking and jumping on flat ground; a limp body; determinism.
#include "tests/humans/humanfixture.h"

namespace humantest {

class standingtest : public humanfixture {};

TEST_F(standingtest, standsstillwithnoinput) {
  int h = standinghuman(3, -4);
  const qv::human &hu = qv::humans[h];
  steps(100);
  float settled[3];
  memcpy(settled, hu.bones[0].position, sizeof settled);
  for (int t = 100; t < 600; t++) {
    step();
    ASSERT_TRUE(finitebody(hu)) << t;
    ASSERT_EQ(qv::numofbonds, 28) << "no bond left behind at " << t;
    ASSERT_GT(hu.bones[0].rows[4], 0.999f) << t;
    ASSERT_EQ(hu.onground, 1);
  }
  const float *p = hu.bones[0].position;
  EXPECT_NEAR(p[1], 1.125f, 0.125f) << "pelvis near its rest height";
  EXPECT_NEAR(p[0], 3, 0.01f);
  EXPECT_NEAR(p[2], -4, 0.01f);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k], settled[k], 0.002f) << "no drift";
  EXPECT_EQ(hu.health, 100);
  EXPECT_LT(largestjointgap(hu), 0.02f);
  EXPECT_GT(hu.bones[qv::headbone].position[1], 1.7f);
  // Alive, the feet hang just above the ground: nothing but the spring carries the body.
  EXPECT_GT(hu.bones[qv::leftfootbone].position[1], 0);
  EXPECT_FLOAT_EQ(hu.position[1], p[1]);
}

TEST_F(standingtest, crouchingreachesitsstanceintwentyfourticks) {
  int h = standinghuman(0, 0);
  steps(120);
  float standing = qv::humans[h].bones[0].position[1];
  qv::humans[h].inputbits = qv::inputcrouch;
  steps(23);
  EXPECT_GT(qv::humans[h].stance, 0.625f);
  step();
  EXPECT_EQ(qv::humans[h].stance, 0.625f);
  steps(60);
  EXPECT_LT(qv::humans[h].bones[0].position[1], standing - 0.3f) << "the pelvis goes down";
  // A crouch bends each shin by 2 acos(0.625) and each thigh and foot back by half that.
  const float *shin = qv::humans[h].bones[qv::leftshinbone].targetrotation;
  EXPECT_NEAR(shin[4], std::cos(2 * std::acos(0.625f)), 1e-5f);
  qv::humans[h].inputbits = 0;
  steps(24);
  EXPECT_EQ(qv::humans[h].stance, 1);
  steps(60);
  EXPECT_NEAR(qv::humans[h].bones[0].position[1], standing, 0.01f);
}

// The leg targets: each leg bone turns about its own x axis only, the two legs in opposite
// senses with the stride, thigh and foot back by half the shin's bend; a body that is down
// keeps its targets.
struct legposecase {
  float stance, stridephase;
  float angles[6];  // thigh, shin, foot of the -x leg, then of the +x leg
};
TEST_F(standingtest, legtargetsfollowthestrideandthestance) {
  const float c = 0.8956648f;  // acos(0.625)
  const float w = 0.3926991f;  // pi / 8
  const legposecase cases[] = {
      {1, 0, {0, 0, 0, 0, 0, 0}},
      {1, float(qv::pi / 2), {w, 0, -w, -w, 0, w}},
      {1, float(qv::pi * 1.5), {-w, 0, w, w, 0, -w}},
      {0.625f, 0, {-c, 2 * c, -c, -c, 2 * c, -c}},
      {0.625f, float(qv::pi / 2), {w - c, 2 * c, -w - c, -w - c, 2 * c, w - c}},
  };
  int h = standinghuman(0, 0);
  qv::human &hu = qv::humans[h];
  float identity[9];
  qv::identitymatrix(identity);
  for (const legposecase &lc : cases) {
    hu.stance = lc.stance;
    hu.stridephase = lc.stridephase;
    qv::poselegs(h);
    for (int k = 0; k < 6; k++) {
      float turned[3];
      qv::jointangles(turned, hu.bones[qv::leftthighbone + k].targetrotation, identity);
      EXPECT_NEAR(turned[0], lc.angles[k], 1e-5f) << "bone " << qv::leftthighbone + k << " stance " << lc.stance;
      EXPECT_NEAR(turned[1], 0, 1e-6f);
      EXPECT_NEAR(turned[2], 0, 1e-6f);
    }
  }
  // The rows are exactly the identity turned about x in the sense of the matrix turns.
  hu.stance = 1;
  hu.stridephase = float(qv::pi / 2);
  qv::poselegs(h);
  const float *thigh = hu.bones[qv::leftthighbone].targetrotation;
  float turnedy[9];
  qv::identitymatrix(turnedy);
  const float x[3] = {1, 0, 0};
  qv::rotatematrixaroundaxis(turnedy, x, w);
  for (int i = 0; i < 9; i++) EXPECT_NEAR(thigh[i], turnedy[i], 1e-6f) << i;
  // A body that is down keeps the targets it had.
  hu.health = 0;
  hu.stance = 0.625f;
  hu.stridephase = 0;
  qv::poselegs(h);
  for (int i = 0; i < 9; i++) EXPECT_EQ(thigh[i], turnedy[i]) << i;
  // Out-of-range indices are ignored.
  qv::poselegs(-1);
  qv::poselegs(qv::maxhumans);
}

// The walking push is limited; against 5% friction each tick a walk settles where the
// push equals what friction takes.
struct walkcase {
  int gait;
  float speed;
};
TEST_F(standingtest, walkingforwardreachesitsgaitsspeed) {
  const walkcase cases[] = {
      {2, 0.025f * 0.95f},  // the slow gaits reach their speed, less the friction after it
      {1, 0.05f * 0.95f},
      {0, 0.0893f},  // running is held back by the push limit: v = 19 m(v)
  };
  for (const walkcase &c : cases) {
    clearbodies();
    int h = standinghuman(0, 0);
    steps(30);
    qv::human &hu = qv::humans[h];
    hu.gait = c.gait;
    hu.controls[3] = 1;   // forward
    hu.controls[4] = float(qv::pi / 2);  // view yaw: a quarter turn
    steps(400);
    const float *v = hu.bones[0].velocity;
    float sideways = hu.bones[0].position[2];
    float along = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    EXPECT_NEAR(along, c.speed, 0.002f) << "gait " << c.gait;
    EXPECT_LT(std::fabs(sideways), 0.05f) << "gait " << c.gait;
    EXPECT_GT(std::fabs(hu.bones[0].position[0]), 300 * c.speed * 0.8f) << "gait " << c.gait;
    EXPECT_GT(hu.bones[0].rows[4], 0.99f);
    EXPECT_EQ(hu.health, 100);
    EXPECT_LT(largestjointgap(hu), 0.02f);
  }
}

TEST_F(standingtest, walkingfollowstheviewyaw) {
  int h = standinghuman(0, 0);
  qv::human &hu = qv::humans[h];
  hu.gait = 1;
  hu.controls[3] = 1;
  steps(120);
  EXPECT_LT(hu.bones[0].position[2], -2) << "forward is -z at yaw 0";
  EXPECT_NEAR(hu.bones[0].position[0], 0, 0.05f);
  float x = hu.bones[0].position[0];
  hu.controls[3] = 0;
  hu.controls[1] = 1;  // strafe
  steps(120);
  EXPECT_GT(hu.bones[0].position[0], x + 2) << "strafe is +x at yaw 0";
  EXPECT_GT(hu.stridephase, 0);
  EXPECT_LT(hu.stridephase, float(qv::twopi));
}

TEST_F(standingtest, holdingjumpjumpsonce) {
  int h = standinghuman(0, 0);
  steps(120);
  qv::human &hu = qv::humans[h];
  float rest = hu.bones[0].position[1];
  hu.inputbits = qv::inputjump;
  int jumps = 0, up = 0;
  for (int t = 0; t < 240; t++) {
    step();
    int high = hu.bones[0].position[1] > rest + 0.25f;
    if (high && !up) jumps++;
    up = high;
  }
  EXPECT_EQ(jumps, 1);
  EXPECT_NEAR(hu.bones[0].position[1], rest, 0.01f);
  hu.inputbits = 0;
  step();
  hu.inputbits = qv::inputjump;
  float top = 0;
  for (int t = 0; t < 60; t++) {
    step();
    top = std::max(top, hu.bones[0].position[1]);
  }
  EXPECT_GT(top, rest + 0.5f) << "pressed again, it jumps again";
  EXPECT_EQ(hu.health, 100);
}

TEST_F(standingtest, alimpbodysettlesandstaysstill) {
  float p[3] = {0, 1.0f, 0};
  float r[9];
  qv::identitymatrix(r);
  const float x[3] = {1, 0, 0};
  qv::rotatematrixaroundaxis(r, x, 1.5f);  // lying, face up
  int h = qv::createhuman(p, r, -1);
  qv::human &hu = qv::humans[h];
  hu.health = -10;
  hu.corpsetimer = 100000;
  steps(300);
  float rest[qv::numofbones][3];
  for (int b = 0; b < qv::numofbones; b++) memcpy(rest[b], hu.bones[b].position, sizeof rest[b]);
  steps(300);
  EXPECT_TRUE(finitebody(hu));
  EXPECT_LT(largestjointgap(hu), 0.02f);
  for (int b = 0; b < qv::numofbones; b++) {
    // Every part rests on the level, the hands too.
    EXPECT_GT(hu.bones[b].position[1], 0) << b << " above the ground";
    EXPECT_LT(hu.bones[b].position[1], 0.4f) << b << " lying on it";
    for (int k = 0; k < 3; k++) EXPECT_NEAR(hu.bones[b].position[k], rest[b][k], 0.02f) << b;
  }
  EXPECT_LT(speed(hu.bones[0].velocity), 0.002f);
}

// Two runs of the same scenario in one process give the same bodies, bit for bit.
TEST_F(standingtest, thesamescenariotwicegivesidenticalbodies) {
  auto run = [this](std::vector<qv::human> &out) {
    clearbodies();
    qv::srand(5);
    qv::tickcount = 0;
    int a = standinghuman(0, 0), b = standinghuman(0.5f, -0.3f);
    qv::humans[a].controls[3] = 1;
    qv::humans[a].controls[4] = 0.3f;
    qv::humans[b].inputbits = qv::inputcrouch;
    for (int t = 0; t < 200; t++) {
      if (t == 100) qv::humans[b].inputbits = qv::inputjump;
      if (t == 150) qv::humans[a].health = 0;
      step();
    }
    out.assign(qv::humans, qv::humans + 2);
  };
  std::vector<qv::human> first, second;
  run(first);
  run(second);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(memcmp(first.data(), second.data(), first.size() * sizeof(qv::human)), 0);
  EXPECT_GT(std::fabs(first[0].bones[0].position[2]), 1) << "the scenario moved";
}

}  // namespace humantest

// Sprites: creation, caps, bounces, landings with their stains, ageing, and the removal of
// sprites that fall out of the world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "levelfixture.h"
#include "physics/sprites.h"
#include "physicstest.h"

namespace {

using namespace qv;

// A flat floor at y = 0 (the landscape), and a wall cell of world 0 when a test asks.
class spritetest : public leveltest::levelfixture {
 protected:
  void SetUp() override {
    levelfixture::SetUp();
    physicstest::flatground(0);
    clearsprites();
  }
  void TearDown() override {
    clearsprites();
    levelfixture::TearDown();
  }
  // A solid cell whose -x face stands at x = 8, from y = 0 to 4 and z = 0 to 4.
  void wall() { setcell(0, 2, 0, 0, leveltest::allfacesvalue, leveltest::plainwords); }
};

TEST_F(spritetest, CreationSetsEachKindsFields) {
  const float p[3] = {1, 2, 3}, n[3] = {0, 2, 0}, v[3] = {0.01f, 0, 0};
  int hole = createsprite(spritehole, p, n, 0.05f);
  ASSERT_EQ(hole, 0);
  const sprite &h = sprites[hole];
  EXPECT_EQ(h.life, spritenoage);
  EXPECT_FLOAT_EQ(h.position[1], 2 + 1.0f / 64);
  leveltest::expectvec(h.normal, 0, 1, 0, "hole normal");
  // The normal is vertical, so the first axis comes from the x axis: x cross y = z.
  leveltest::expectvec(h.axis1, 0, 0, 1, "hole axis1");
  leveltest::expectvec(h.axis2, 1, 0, 0, "hole axis2");
  EXPECT_FLOAT_EQ(h.size, 0.05f);

  struct kindcase {
    int kind, life;
    float gravity, drag, size;
  };
  const kindcase cases[] = {
      {spriteblood, spritenoage, spritegravity, 0.9975f, 0.0125f},
      {spritespark, 60, spritegravity, 0.975f, 0.05f},
      {spritetracer, 3, 0, 0.875f, 0.05f},
  };
  for (const kindcase &c : cases) {
    int i = createsprite(c.kind, p, v, 0.05f);
    ASSERT_GE(i, 0);
    EXPECT_EQ(sprites[i].life, c.life) << c.kind;
    EXPECT_FLOAT_EQ(sprites[i].gravity, c.gravity) << c.kind;
    EXPECT_FLOAT_EQ(sprites[i].drag, c.drag) << c.kind;
    EXPECT_FLOAT_EQ(sprites[i].size, c.size) << c.kind;
    EXPECT_FLOAT_EQ(sprites[i].velocity[0], 0.01f) << c.kind;
  }
  int still = createsprite(spritespark, p, nullptr, 0.01f);
  leveltest::expectvec(sprites[still].velocity, 0, 0, 0, "no vector");
}

TEST_F(spritetest, FullTableRefusesEveryKindAndHolesNeverAge) {
  const float p[3] = {0, 1, 0}, n[3] = {0, 1, 0};
  for (int i = 0; i < maxsprites; i++) ASSERT_EQ(createsprite(spritehole, p, n, 0.03f), i);
  for (int kind : {spritehole, spriteblood, spritespark})
    EXPECT_EQ(createsprite(kind, p, n, 0.03f), -1) << kind;
  for (int t = 0; t < 100; t++) agesprites();
  EXPECT_EQ(numofsprites, maxsprites);
  // Removing the last one only lowers the count; an index outside is ignored.
  sprites[maxsprites - 2].size = 7;
  removesprite(maxsprites - 1);
  EXPECT_EQ(numofsprites, maxsprites - 1);
  EXPECT_EQ(sprites[maxsprites - 2].size, 7);
  removesprite(-1);
  removesprite(maxsprites - 1);
  EXPECT_EQ(numofsprites, maxsprites - 1);
}

TEST_F(spritetest, AgeingRemovesInOnePassAndExaminesTheMovedSprite) {
  const float p[3] = {0, 100, 0};
  // Two tracers at life 1 around a hole: one pass removes both and keeps the hole.
  createsprite(spritetracer, p, nullptr, 0.1f);
  createsprite(spritehole, p, p, 0.1f);
  createsprite(spritetracer, p, nullptr, 0.1f);
  sprites[0].life = sprites[2].life = 1;
  agesprites();
  ASSERT_EQ(numofsprites, 1);
  EXPECT_EQ(sprites[0].kind, spritehole);
  // A spark lives 60 ticks.
  createsprite(spritespark, p, nullptr, 0.1f);
  for (int t = 0; t < 59; t++) agesprites();
  EXPECT_EQ(numofsprites, 2);
  agesprites();
  EXPECT_EQ(numofsprites, 1);
}

// A spark's bounce off the floor: head-on it comes back with 0.125 of its speed, times
// 0.9375; sliding fast it loses 0.7 of the normal speed from its tangential part.
TEST_F(spritetest, SparkBouncesOffTheFloor) {
  struct bouncecase {
    const char *name;
    float vx, vy;
  };
  const bouncecase cases[] = {{"head-on", 0, -0.5f}, {"sliding", 0.4f, -0.2f}, {"gripping", 0.05f, -0.3f}};
  for (const bouncecase &c : cases) {
    clearsprites();
    const float p[3] = {0, 0.1f, 0}, v[3] = {c.vx, c.vy, 0};
    createsprite(spritespark, p, v, 0.02f);
    simsprites();
    // The velocity at the strike: gravity, then drag.
    float sx = c.vx * 0.975f, sy = (c.vy - spritegravity) * 0.975f;
    float normal = -sy;
    float tangential = sx > 0.7f * normal ? sx - 0.7f * normal : 0;
    const sprite &s = sprites[0];
    EXPECT_NEAR(s.velocity[1], normal * 0.125f * 0.9375f, 1e-6f) << c.name;
    EXPECT_NEAR(s.velocity[0], tangential * 0.9375f, 1e-6f) << c.name;
    EXPECT_NEAR(s.position[1], 1.0f / 64, 1e-5f) << c.name;
  }
}

TEST_F(spritetest, BloodDropLandsIntoTheStainListUntilItsCap) {
  numofbloodstains = stainlimit - 1;
  const float p[3] = {0, 0.05f, 0}, v[3] = {0, -0.05f, 0};
  createsprite(spriteblood, p, v, 0.1f);
  simsprites();
  EXPECT_EQ(sprites[0].drag, 0);
  EXPECT_EQ(sprites[0].life, 0);
  EXPECT_EQ(numofbloodstains, stainlimit + 3);
  // The quad lies flat on the floor with the texture corners in order.
  const float w = sprites[0].size;
  EXPECT_GE(w, 0.03125f);
  EXPECT_LE(w, (0.0625f + 63.0f / 1024) * 0.5f);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(bloodstains[stainlimit - 1 + k].position[1], 1.0f / 64, 1e-5f);
  EXPECT_EQ(bloodstains[stainlimit - 1].u, 0);
  EXPECT_EQ(bloodstains[stainlimit - 1].v, 1);
  EXPECT_EQ(bloodstains[stainlimit + 2].u, 0);
  EXPECT_EQ(bloodstains[stainlimit + 2].v, 0);
  agesprites();
  EXPECT_EQ(numofsprites, 0);
  // The list is full: the next drop lands and goes, adding nothing.
  createsprite(spriteblood, p, v, 0.1f);
  simsprites();
  agesprites();
  EXPECT_EQ(numofsprites, 0);
  EXPECT_EQ(numofbloodstains, stainlimit + 3);
}

TEST_F(spritetest, DropsAndShardsThatFallOutOfTheWorldAreRemoved) {
  physicstest::flatground(-100000);
  const float p[3] = {0, -31.9f, 0}, v[3] = {0, -0.2f, 0};
  createsprite(spriteblood, p, v, 0.1f);
  int shard = createsprite(spritevehicleglass, p, v, 0);
  sprites[shard].life = spritenoage;
  sprites[shard].gravity = spritegravity;
  sprites[shard].drag = 0.9975f;
  simsprites();
  agesprites();
  EXPECT_EQ(numofsprites, 0);
  EXPECT_EQ(numofbloodstains, 0);
  EXPECT_EQ(numofglassstains, 0);
}

// A vehicle glass shard as breakobjectwindow makes it.
static int glassshard(const float *p, const float *v, float spin) {
  int i = createsprite(spritevehicleglass, p, v, 0);
  sprite &s = sprites[i];
  s.life = spritenoage;
  s.size = 0.0625f;
  s.gravity = spritegravity;
  s.drag = 0.9975f;
  s.axis1[0] = 1;
  s.axis2[1] = 1;
  s.normal[2] = 1;
  s.spinaxis[0] = 1;
  s.spin = spin;
  return i;
}

TEST_F(spritetest, VehicleGlassBouncesOffWallsAndLandsOnFloors) {
  wall();
  const float p[3] = {7.9f, 2, 2}, v[3] = {0.2f, 0, 0};
  glassshard(p, v, 0);
  simsprites();
  const sprite &s = sprites[0];
  EXPECT_GT(s.drag, 0) << "a wall does not stop a shard";
  EXPECT_LT(s.velocity[0], 0) << "it comes back off the wall";
  EXPECT_NEAR(s.position[0], 8 - 1.0f / 64, 1e-4f);
  EXPECT_EQ(numofglassstains, 0);

  clearsprites();
  const float q[3] = {1, 0.1f, 1}, down[3] = {0, -0.2f, 0};
  glassshard(q, down, 0.1f);
  simsprites();
  EXPECT_EQ(sprites[0].drag, 0);
  EXPECT_EQ(sprites[0].life, 0);
  ASSERT_EQ(numofglassstains, 4);
  for (int k = 0; k < 4; k++) {
    leveltest::expectvec(glassstains[k].normal, 0, 1, 0, "stain normal");
    EXPECT_NEAR(glassstains[k].position[1], 1.0f / 64, 1e-5f);
  }
  // The stain is a square of half size 0.0625 about the landing point.
  EXPECT_NEAR(distance(glassstains[0].position, glassstains[2].position), 0.0625f * 2 * std::sqrt(2.0f), 1e-4f);
}

TEST_F(spritetest, VehicleGlassSpinsOnlyWithAPositiveSpin) {
  const float p[3] = {0, 50, 0};
  for (float spin : {-0.3f, 1.0f / 300, 0.3f}) {
    clearsprites();
    glassshard(p, nullptr, spin);
    simsprites();
    int turned = std::fabs(sprites[0].axis2[1] - 1) > 1e-6f;
    EXPECT_EQ(turned, spin > 1.0f / 240) << spin;
  }
}

TEST_F(spritetest, BuildingShardSpringsFallForSixHundredTicksThenStay) {
  physicstest::flatground(-100000);
  const float p[3] = {0, 10, 0};
  int i = createsprite(spritebuildingglass, p, nullptr, 0);
  sprite &s = sprites[i];
  const float c0[3] = {0, 10, 0}, c1[3] = {1, 10, 0}, c2[3] = {0, 11, 0};
  memcpy(s.axis1, c0, sizeof c0);
  memcpy(s.axis2, c1, sizeof c1);
  memcpy(s.normal, c2, sizeof c2);
  s.spinaxis[0] = 1;
  s.spinaxis[1] = std::sqrt(2.0f);
  s.spinaxis[2] = 1;
  s.life = 60000;
  s.gravity = spritegravity;
  for (int t = 0; t < 600; t++) {
    simsprites();
    agesprites();
  }
  // It fell with its shape kept by the springs.
  EXPECT_LT(s.axis1[1], 10 - 100 * spritegravity);
  EXPECT_NEAR(distance(s.axis1, s.axis2), 1, 0.01f);
  EXPECT_NEAR(distance(s.axis1, s.normal), 1, 0.01f);
  float stopped[3];
  memcpy(stopped, s.axis1, sizeof stopped);
  simsprites();
  agesprites();
  leveltest::expectvec(s.axis1, stopped[0], stopped[1], stopped[2], "stays");
  EXPECT_EQ(numofsprites, 1);
}

}  // namespace

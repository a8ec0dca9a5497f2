// Bullets: flight with drag and gravity, damage to body parts and heads, the shooter's own
// hands, god mode, the level, and vehicles' glass, bodies and tyres.
#include <cmath>

#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "physics/physics.h"
#include "physics/queries.h"
#include "tests/items/itemfixture.h"

using namespace qv;
using itemtest::itemfixture;

namespace {

// Fixture that turns on the server flag after the shared item set-up, so that hits are written as
// the simulating peer writes them.
class bullettest : public itemfixture {
 protected:
  void SetUp() override {
    itemfixture::SetUp();
    isserver = 1;
  }
  // An AK-47 bullet fired at rest without spread, from 'back' units behind target along
  // +z, flying -z.
  static int shootat(const float *target, float back, int owner = -1) {
    // Velocity points along -z at the AK-47 muzzle speed, so the bullet flies back toward the
    // target.
    float v[3] = {0, 0, -itemtypes[itemak47].muzzlespeed};
    // The start point is 'back' units along +z from the target; with 'back' at 0 the bullet starts
    // on the target itself.
    float p[3] = {target[0], target[1], target[2] + back};
    return createbullet(0, p, v, owner);
  }
};

float len(const float *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

TEST_F(bullettest, RifleBulletSlowsByDragAndFalls) {
  // The ground sits far below, so the level stops nothing during the 600 ticks.
  physicstest::flatground(-1000);
  float p[3] = {0, 10, 0};
  shootat(p, 0);
  ASSERT_EQ(bulletcount, 1);
  EXPECT_NEAR(bullets[0].basis[8], 1, 1e-6f) << "the third basis row points back";
  bulletdamage();
  float travel[3];
  vectorsub(travel, bullets[0].position, bullets[0].oldposition);
  EXPECT_NEAR(len(travel), 10.1478f, 1e-4f);
  // Drag scales the whole velocity, the fall included.
  float s0 = std::hypot(itemtypes[itemak47].muzzlespeed, 0.0027222224f);
  // The y velocity equals the fall speed times the same factor that turned the muzzle speed into
  // the first tick's travel.
  EXPECT_NEAR(bullets[0].velocity[1], -0.0027222224f * 10.1478f / s0, 1e-6f);
  // The loop ages the bullet 599 times, after a first tick that damaged without ageing; the ageing
  // at the end is the 600th.
  for (int t = 1; t < 600; t++) {
    bulletdamage();
    agebullets();
  }
  EXPECT_EQ(bulletcount, 1);
  agebullets();
  EXPECT_EQ(bulletcount, 0) << "gone after 600 ticks";
}

TEST_F(bullettest, DamageToBodyAndHeadByTick) {
  struct row {
    int part;
    float back;  // first tick when under 10 units, second tick otherwise
    int health;
  } rows[] = {{chestbone, 5, 100 - 31}, {chestbone, 15, 100 - 29}, {headbone, 5, 100 - 31 * 4}};
  for (const row &r : rows) {
    // Each row rebuilds the tables, and TearDown below pairs with it, so one row's human and
    // bullet never reach the next.
    SetUp();
    int h = standinghuman(0, 0);
    steps(5);
    humans[h].health = 100;
    shootat(humans[h].bones[r.part].position, r.back);
    // Two ticks cover both rows: a bullet starting under 10 units hits on the first tick, one
    // starting farther hits on the second.
    for (int t = 0; t < 2; t++) {
      bulletdamage();
      agebullets();
    }
    EXPECT_EQ(humans[h].health, r.health) << "part " << r.part << " from " << r.back;
    EXPECT_EQ(bulletcount, 0) << "the bullet stopped in the body";
    // Pain is three times the health lost, e.g. 31 lost gives 93.
    EXPECT_EQ(humans[h].pain, (100 - r.health) * 3);
    ASSERT_FALSE(humantest::hits.empty());
    EXPECT_EQ(humantest::hits[0].hitkind, 1) << "blood";
    TearDown();
  }
}

TEST_F(bullettest, OwnHandsAndGodModeAreNotHit) {
  int h = standinghuman(0, 0, 3);
  steps(5);
  // A line of fire on which the right hand is the first part met: through the hand's
  // far end, away from the forearm.
  const float *centre = humans[h].bones[righthandbone].position;
  const float *fore = humans[h].bones[rightforearmbone].position;
  float hand[3], u[3] = {centre[0] - fore[0], centre[1] - fore[1], centre[2] - fore[2]};
  normalize(u, u);
  // The aim point is 0.7 of the hand's radius beyond its centre, on the side away from the
  // forearm.
  for (int k = 0; k < 3; k++) hand[k] = centre[k] + u[k] * bodypartradius[righthandbone] * 0.7f;
  int axis = -1;
  float back = 0;
  // Each axis is tried from both sides at 5 units; the first ray whose first hit is the right hand
  // gives the axis and the side.
  for (int a = 0; a < 3 && axis < 0; a++)
    for (float s : {5.f, -5.f}) {
      float from[3] = {hand[0], hand[1], hand[2]}, to[3] = {hand[0], hand[1], hand[2]};
      from[a] += s;
      to[a] -= s;
      if (raycasthuman(h, from, to, 0) && hitrecord.particles[0] == righthandbone) {
        axis = a;
        back = s;
        break;
      }
    }
  ASSERT_GE(axis, 0);
  struct row {
    int owner;
    int hit;
  } rows[] = {{3, 0}, {-1, 1}, {7, 1}};
  for (const row &r : rows) {
    humans[h].health = 100;
    float v[3] = {0, 0, 0}, p[3] = {hand[0], hand[1], hand[2]};
    // The velocity sign is opposite to the offset, so the bullet flies back through the hand.
    v[axis] = back > 0 ? -itemtypes[itemak47].muzzlespeed : itemtypes[itemak47].muzzlespeed;
    p[axis] += back;
    createbullet(0, p, v, r.owner);
    bulletdamage();
    agebullets();
    EXPECT_EQ(humans[h].health < 100, r.hit == 1) << "owner " << r.owner;
    // The table is emptied so that each row starts without the last row's bullet, whether or not
    // it stopped.
    bulletcount = 0;
  }
  // The shooter's own body is hit.
  humans[h].health = 100;
  shootat(humans[h].bones[chestbone].position, 5, 3);
  bulletdamage();
  EXPECT_LT(humans[h].health, 100);

  // God mode as "/godmode" leaves it in the player record, through the rule the game
  // registers: the bullet passes the human and flies on.
  registeritemhooks();
  for (int god : {1, 0}) {
    // A default record followed by only these fields, so that no other state of player 3 from
    // earlier code affects the rule.
    players[3] = player{};
    players[3].active = 1;
    players[3].godmode = god;
    humans[h].health = 100;
    bulletcount = 0;
    shootat(humans[h].bones[chestbone].position, 5, -1);
    bulletdamage();
    EXPECT_EQ(humans[h].health == 100, god == 1) << "god mode " << god;
    ASSERT_EQ(bulletcount, 1);
    // With god mode off the bullet stays in the table but its lifetime is spent, as it stopped in
    // the body.
    EXPECT_EQ(bullets[0].lifetime > 0, god == 1) << "god mode " << god << ": the bullet flies on";
  }
  players[3] = player{};
}

TEST_F(bullettest, LevelStopsBulletsOnEveryPeer) {
  for (int server : {1, 0}) {
    isserver = server;
    bulletcount = 0;
    humantest::hits.clear();
    float p[3] = {0, 0.5f, 0};
    // Starting 0.5 above the ground at 2 units a tick, the bullet reaches the ground within its
    // first tick.
    float v[3] = {0, -2, 0};
    createbullet(0, p, v, -1);
    bulletdamage();
    EXPECT_NEAR(bullets[0].position[1], 0, 1e-4f) << "stopped at the ground";
    EXPECT_EQ(humantest::hits.size(), server ? 1u : 0u) << "only the simulating peer writes the hit";
    agebullets();
    EXPECT_EQ(bulletcount, 0);
  }
}

// A vehicle made here from the object record: one glass quad and one wheel.
TEST_F(bullettest, GlassBreaksAndTyresGoFlat) {
  object &o = objects[5];
  o = object{};
  o.active = 1;
  float corners[4][3] = {{-1, 0, 0}, {1, 0, 0}, {1, 2, 0}, {-1, 2, 0}};
  o.numofparticles = 4;
  o.numoffacevertices = 4;
  for (int k = 0; k < 4; k++) {
    o.particles[k] = createparticle(0, corners[k], nullptr, 100, -1);
    memcpy(o.facevertices[k].position, corners[k], sizeof corners[k]);
    o.facevertices[k].pointindex = k;
  }
  o.numoffaces = 1;
  // The aggregate fills the single face; the pane's health then falls from its starting value as
  // shots land.
  o.faces[0] = {4, {0, 1, 2, 3}, {-1, -1, -1, -1}, {0, 0, 0, 0}, 4, 1, 8};
  o.numofwheels = 1;
  o.wheels[0].wheelhealth = 8;
  o.wheels[0].wheelradius = 0.375f;
  o.wheels[0].point[0] = 5, o.wheels[0].point[1] = 1, o.wheels[0].point[2] = 0;
  o.boundsmin[0] = -2, o.boundsmin[1] = -1, o.boundsmin[2] = -1;
  o.boundsmax[0] = 6, o.boundsmax[1] = 3, o.boundsmax[2] = 1;
  // Static, so that the capture-free lambda below can reach it and still be stored as a plain
  // event writer.
  static std::vector<int> updates;
  updates.clear();
  eventwriters.updateobject = [](int, int kind, int value, const float *, const float *) {
    // kind * 100 + value keeps both in one number: 0 is kind 0 with value 0, and 100 is kind 1
    // with value 0.
    updates.push_back(kind * 100 + value);
  };
  float pane[3] = {0, 1, 0};
  shootat(pane, 5);
  bulletdamage();
  agebullets();
  // The first shot damages the pane and pushes it, but does not break it, so no update is sent.
  EXPECT_EQ(o.faces[0].facehealth, 4);
  EXPECT_TRUE(updates.empty());
  EXPECT_LT(particles[o.particles[0]].velocity[2] + particles[o.particles[2]].velocity[2], 0) << "pushed along the shot";
  shootat(pane, 5);
  bulletdamage();
  agebullets();
  EXPECT_EQ(o.faces[0].facehealth, 0);
  EXPECT_EQ(updates, std::vector<int>{0});
  shootat(pane, 5);
  bulletdamage();
  EXPECT_EQ(bulletcount, 1) << "a broken pane lets bullets through";
  bulletcount = 0;

  float wheel[3] = {5, 1, 0};
  // It takes two shots to flatten the tyre; before each one the tyre is checked still up.
  for (int shot = 0; shot < 2; shot++) {
    EXPECT_EQ(o.wheels[0].flat, 0) << "shot " << shot;
    shootat(wheel, 5);
    bulletdamage();
    agebullets();
  }
  EXPECT_EQ(o.wheels[0].flat, 1);
  EXPECT_EQ(o.wheels[0].wheelradius, 0.25f);
  EXPECT_EQ(updates, (std::vector<int>{0, 100}));
  shootat(wheel, 5);
  bulletdamage();
  agebullets();
  EXPECT_EQ(updates.size(), 2u) << "a flat tyre is not burst again";
  // The hand-built vehicle is cleared so that the shared table holds nothing of it afterwards.
  o = object{};
}

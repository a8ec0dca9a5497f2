// The item code reaching the vehicles through the hooks the game rules register: a bullet
// in a vehicle's body goes to the vehicle's damage rule, and a Key holds its car's engine
// while its holder is outside and takes the car with it when it goes.
#include <vector>

#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "physics/physics.h"
#include "physics/queries.h"
#include "tests/items/itemfixture.h"
#include "vehicles/vehicles.h"

using namespace qv;
using itemtest::itemfixture;

namespace {

struct update {
  int object, subkind;
  bool operator==(const update &o) const { return object == o.object && subkind == o.subkind; }
};
std::vector<update> updates;

class vehiclehooktest : public itemfixture {
 protected:
  void SetUp() override {
    itemfixture::SetUp();
    createobjecttypes();
    registeritemhooks();
    savedserver = isserver;
    isserver = 1;
    eventwriters.updateobject = [](int o, int subkind, int, const float *, const float *) {
      updates.push_back({o, subkind});
    };
    updates.clear();
  }
  void TearDown() override {
    isserver = savedserver;
    itemfixture::TearDown();
  }
  // A vehicle of the type standing at the origin, its face vertices and bounds placed by
  // one object step.
  static int vehicle(int type) {
    float p[3] = {0, 1.5f, 0}, r[9];
    identitymatrix(r);
    int o = createobject(type, p, nullptr, r, 0);
    if (o >= 0) objectsim();
    return o;
  }
  // A rifle bullet fired straight down onto the vehicle's middle from above; the face it
  // meets first must be part of the body, not glass.
  static void shootroof(int o) {
    const object &ob = objects[o];
    float from[3] = {ob.position[0], ob.boundsmax[1] + 4, ob.position[2]};
    float to[3] = {from[0], ob.boundsmin[1] - 1, from[2]};
    ASSERT_TRUE(raycastobject(o, from, to, 0));
    ASSERT_GE(hitrecord.face, 0);
    ASSERT_EQ(ob.faces[hitrecord.face].glass, 0) << "the shot must meet the body";
    float v[3] = {0, -itemtypes[itemak47].muzzlespeed, 0};
    createbullet(0, from, v, -1);
    bulletdamage();
    agebullets();
  }
  int savedserver = 0;
};

}  // namespace

// The carriage is the vehicle whose rule ignores damage: the bullet stops there all the
// same, and nothing of the bullet code itself tells the two apart.
TEST_F(vehiclehooktest, BulletInTheBodyTakesTheVehiclesDamageRule) {
  struct row {
    int type;
    bool damaged;
  };
  for (const row &r : {row{towncar, true}, row{van, true}, row{traincarriage, false}}) {
    physicstest::clearworld();
    int o = vehicle(r.type);
    ASSERT_GE(o, 0) << "type " << r.type;
    updates.clear();
    shootroof(o);
    EXPECT_EQ(bulletcount, 0) << "type " << r.type << ": the bullet stops in the vehicle";
    int taken = 100 - objects[o].health;
    if (r.damaged) {
      EXPECT_GT(taken, 0) << "type " << r.type;
      shootroof(o);
      EXPECT_EQ(100 - objects[o].health, 2 * taken) << "type " << r.type << ": the same again";
    } else {
      EXPECT_EQ(taken, 0) << "type " << r.type;
    }
    EXPECT_TRUE(updates.empty()) << "type " << r.type << ": not wrecked yet";
  }

  physicstest::clearworld();
  int o = vehicle(towncar);
  updates.clear();
  objects[o].health = 1;
  float before = particles[objects[o].particles[6]].velocity[1];
  shootroof(o);
  EXPECT_LE(objects[o].health, 0);
  EXPECT_EQ(updates, (std::vector<update>{{o, 2}})) << "the wreck is announced once";
  EXPECT_GT(particles[objects[o].particles[6]].velocity[1], before) << "the wreck's rear corner jumps";
  shootroof(o);
  EXPECT_EQ(updates.size(), 1u) << "a wreck takes no more damage";
}

TEST_F(vehiclehooktest, KeyHoldsItsCarAndTakesItAlong) {
  int car = vehicle(towncar);
  ASSERT_GE(car, 0);
  int h = standinghuman(10, 10);
  int key = make(itemkey);
  items[key].keyobject = car;
  ASSERT_TRUE(moveitem(key, -1, h, 0));

  struct row {
    int object;  // where the holder sits, -1 outside
    int immobilised;
  };
  for (const row &r : {row{-1, 1}, row{car, 0}, row{-1, 1}}) {
    humans[h].object = r.object;
    updateitemstates();
    EXPECT_EQ(objects[car].immobilised, r.immobilised) << "holder in object " << r.object;
  }

  deleteitem(key);
  EXPECT_EQ(objects[car].active, 1) << "removed at the next despawn pass, not at once";
  ageobjects();
  EXPECT_EQ(objects[car].active, 0);
  EXPECT_EQ(updates.back().subkind, 3) << "its removal is announced";
}

// The player rules make and remove items (a site's goods, a saved Key) through the item
// routines the same registration fills; an item made without rows stands unrotated.
TEST_F(vehiclehooktest, PlayerRulesMakeAndRemoveItemsThroughTheItemRoutines) {
  playerhookrecord saved = playerhooks;
  playerhooks = {};
  registeritemhooks();
  ASSERT_NE(playerhooks.createitem, nullptr);
  ASSERT_NE(playerhooks.deleteitem, nullptr);
  float p[3] = {3, 1, -2};
  int key = playerhooks.createitem(itemkey, p, nullptr, nullptr);
  ASSERT_GE(key, 0);
  EXPECT_EQ(items[key].active, 1);
  EXPECT_EQ(items[key].type, int(itemkey));
  EXPECT_EQ(items[key].keyobject, -1);
  const float unrotated[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 9; k++) EXPECT_EQ(items[key].rows[k], unrotated[k]);
  for (int k = 0; k < 3; k++) EXPECT_EQ(items[key].position[k], p[k]);
  EXPECT_EQ(playerhooks.createitem(-1, p, nullptr, nullptr), -1);
  playerhooks.deleteitem(key);
  EXPECT_EQ(items[key].active, 0);
  playerhooks = saved;
}

// The start-up gives the effects the models they bake from and the windows of the vehicle
// models: a cartridge case comes to rest as the cartridge model of calibre 0, and a
// vehicle's broken window is one of its model's panes.
#include <gtest/gtest.h>

#include <cstring>

#include "device/assetnumbers.h"
#include "frame/mathlib.h"
#include "physics/physics.h"
#include "physics/sprites.h"
#include "program/hooks.h"
#include "render/models.h"
#include "tests/physics/physicstest.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

// Moves the three model bases to 600, 700 and 800, so that every model the cases build lands in a
// slot they can name (601, 701 and 800 plus the car type), and saves the bases, the sprite hooks
// and the landscape origin so that TearDown can put them back.
class spritehooktest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved[0] = bulletmodels;
    saved[1] = spritemodels;
    saved[2] = vehiclemodels;
    savedhooks = spritehooks;
    bulletmodels = 600;
    spritemodels = 700;
    vehiclemodels = 800;
    // The hooks are registered only after the bases have been moved.
    registerprogramhooks();
    initbullettypes();
    createobjecttypes();
    clearsprites();
    physicstest::clearworld();
    for (int w = 0; w < maxworlds; w++) worlds[w].active = 0;
    memcpy(savedorigin, landscape.origin, sizeof savedorigin);
    // Flat ground at height 0 gives the falling case something to land on in the first test.
    physicstest::flatground(0);
  }
  void TearDown() override {
    for (int m : {601, 701, 800 + int(towncar)}) clearmodel(m);
    clearsprites();
    physicstest::clearworld();
    memcpy(landscape.origin, savedorigin, sizeof savedorigin);
    bulletmodels = saved[0];
    spritemodels = saved[1];
    vehiclemodels = saved[2];
    spritehooks = savedhooks;
  }
  int saved[3];
  float savedorigin[3];
  spritehookrecord savedhooks;
};

TEST_F(spritehooktest, RestingCasesAndDebrisAreBakedFromTheirModels) {
  spritemesh mesh = {0, nullptr};
  // Before any model is built, the bake hook reports failure with 0 instead of filling the mesh.
  EXPECT_EQ(spritehooks.bakemesh(spritemodelcase, &mesh), 0) << "no model built yet";
  buildbulletmodel(601, 0, 1);
  buildspritemodel(701, 1);
  ASSERT_EQ(spritehooks.bakemesh(spritemodelcase, &mesh), 1);
  // A case is baked from slot 601, the bullet base plus one, and the mesh shares that model's
  // vertex array.
  EXPECT_EQ(mesh.trianglecount, models[601].trianglecount);
  EXPECT_EQ(mesh.vertices, models[601].vertices);
  ASSERT_EQ(spritehooks.bakemesh(spritemodeldebris, &mesh), 1);
  EXPECT_EQ(mesh.trianglecount, models[701].trianglecount);

  const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float p[3] = {1, 0.001f, 1}, v[3] = {0, -0.001f, 0};
  int c = createspritemodel(spritemodelcase, p, v, rows);
  // The spin is zeroed and the rows are the identity, so the baked corners are the model's corners
  // shifted only by the resting position.
  memset(spritemodelrecords[c].spin, 0, sizeof spritemodelrecords[c].spin);
  // The case starts 0.001 above the ground and is falling, so a single step lands it; once it
  // rests it is baked and its record is freed.
  simspritemodels();
  ASSERT_EQ(spritemodelrecords[c].active, 0);
  // Each baked triangle adds three vertices.
  ASSERT_EQ(bakedcases.count, 3 * models[601].trianglecount);
  // The first corner of the first triangle, moved to where the case lies.
  const float *corner = models[601].vertices;
  const bakedvertex &b = bakedcases.vertices[0];
  for (int k = 0; k < 3; k++) EXPECT_NEAR(b.position[k], spritemodelrecords[c].position[k] + corner[k], 1e-5f);
  // The baked texture coordinates are taken from floats 3 and 4 of the model's vertex.
  EXPECT_EQ(b.u, corner[3]);
  EXPECT_EQ(b.v, corner[4]);
}

TEST_F(spritehooktest, VehicleWindowsComeFromTheVehicleModel) {
  spritewindow windows[64];
  // A negative type has no windows, so the hook returns 0.
  EXPECT_EQ(spritehooks.objectwindows(-1, windows, 64), 0);
  buildobjectmodel(800 + towncar, towncar);
  const model &m = models[800 + towncar];
  ASSERT_GT(m.windowcount, 0);
  int n = spritehooks.objectwindows(towncar, windows, 64);
  ASSERT_EQ(n, m.windowcount);
  for (int k = 0; k < n; k++) {
    EXPECT_EQ(windows[k].face, m.windows[k].face);
    EXPECT_EQ(memcmp(windows[k].corners, m.windows[k].corners, sizeof windows[k].corners), 0);
  }
  EXPECT_EQ(spritehooks.objectwindows(towncar, windows, 1), 1) << "at most the room given";

  // A pane of a car breaks into shards on the pane.
  float p[3] = {0, 5, 0}, r[9];
  identitymatrix(r);
  int o = createobject(towncar, p, nullptr, r, 0);
  ASSERT_GE(o, 0);
  const float hit[3] = {0, 5, 0}, bullet[3] = {0, 0, -2};
  breakobjectwindow(o, m.windows[0].face, hit, bullet);
  // The test expects the pane to break into exactly 81 sprites.
  ASSERT_EQ(numofsprites, 81);
  const float *c0 = m.windows[0].corners[0];
  // The car's rows are the identity, so the first shard lies at the car's position plus the pane's
  // first corner.
  for (int k = 0; k < 3; k++) EXPECT_NEAR(sprites[0].position[k], objects[o].position[k] + c0[k], 1e-4f);
}

}  // namespace

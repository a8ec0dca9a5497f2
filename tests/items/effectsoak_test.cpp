// A long fight: 10000 ticks of shooting at a vehicle, a wall, the ground and a human, with
// the effects made from the shots' events as every peer makes them, and windows breaking
// again and again. Every table stays within its room and the effects keep running once
// their tables are full.
#include <cmath>
#include <cstring>

#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "physics/physics.h"
#include "physics/sprites.h"
#include "tests/items/itemfixture.h"
#include "tests/physics/levelfixture.h"
#include "vehicles/vehicles.h"

using namespace qv;
using itemtest::itemfixture;

namespace {

const float identityrows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const int panepiece = 310;
const int panecell[3] = {6, 0, 1};
int panevalue = 0;

// What the event applier does with a shot's events: a case for every shot, a hole and
// three pieces of debris for a level hit, blood for a body hit, sparks for metal, shards
// for a broken pane.
void applyshot(int, const float *position, const float *, int) {
  float v[3];
  randomvec3(v, 1.0f / 60, 0);
  v[0] += 0.025f;
  v[1] += 0.025f;
  createspritemodel(spritemodelcase, position, v, identityrows);
}
void applyhit(int, int kind, const float *p, const float *n) {
  float v[3];
  if (kind == 0) {
    createsprite(spritehole, p, n, 0.03125f + float(qv::rand() % 32) / 1024);
    for (int k = 0; k < 3; k++) {
      randomvec3(v, 0.05f, 0);
      vectormultiplyadd(v, v, n, 1.0f / 60);
      createspritemodel(spritemodeldebris, p, v, identityrows);
    }
  } else {
    int count = kind == 1 ? 16 : 8;
    for (int k = 0; k < count; k++) {
      randomvec3(v, 1.0f / 24 - 1.0f / 120, 1.0f / 120);
      if (kind == 1)
        createsprite(spriteblood, p, v, 0.0625f + float(qv::rand() % 64) / 1024);
      else
        createsprite(spritespark, p, v, 0.015625f + float(qv::rand() % 32) / 4096);
    }
  }
}
int brokenpanes = 0;
void applyupdate(int o, int subkind, int value, const float *p, const float *v) {
  if (subkind != 0) return;
  breakobjectwindow(o, value, p, v);
  brokenpanes++;
}

// The glass of a vehicle model: every glass face of the object as a window of the
// object's own face vertices (as the model keeps them).
int soakwindows(int, spritewindow *out, int max) {
  int n = 0;
  const object &ob = objects[0];
  for (int f = 0; f < ob.numoffaces && n < max; f++) {
    const objectface &face = ob.faces[f];
    if (!face.glass) continue;
    for (int k = 0; k < 4; k++) {
      int c = face.corners[k < face.kind ? k : 0];
      float d[3];
      vectorsub(d, ob.facevertices[c].position, ob.position);
      for (int i = 0; i < 3; i++) out[n].corners[k][i] = dotproduct(d, ob.rows + 3 * i);
    }
    out[n].face = f;
    n++;
  }
  return n;
}

// A twelve-triangle box for every body.
float boxmesh[12 * 3 * 8];
int soakmesh(int, spritemesh *mesh) {
  mesh->trianglecount = 12;
  mesh->vertices = boxmesh;
  return 1;
}

class effectsoak : public itemfixture {
 protected:
  void SetUp() override {
    itemfixture::SetUp();
    createobjecttypes();
    registeritemhooks();
    clearsprites();
    savedserver = isserver;
    isserver = 1;
    savedsprites = spritehooks;
    spritehooks = {soakmesh, soakwindows, nullptr};
    for (int k = 0; k < 12 * 3; k++) boxmesh[k * 8 + (k % 3)] = 0.02f;
    eventwriters.bullet = applyshot;
    eventwriters.bullethit = applyhit;
    eventwriters.updateobject = applyupdate;
    brokenpanes = 0;
    // A wall and a glazed piece of world 0 beside the vehicle.
    const float origin[3] = {0, 0, 0};
    initworld(0, origin, 1, 1, 1, 4.0f);
    setcell(0, 3, 0, 0, leveltest::allfacesvalue, leveltest::plainwords);
    pane.positions = {0, 0, 0.5f, 1, 0, 0.5f, 1, 1, 0.5f, 0, 1, 0.5f};
    pane.quads = {0, 1, 2, 3};
    pane.materials = {1};
    pane.flags = {0};
    blockmodel &m = blockmodels[panepiece];
    memset(&m, 0, sizeof m);
    m.vertexcount = 4;
    m.positions = pane.positions.data();
    m.quadcount = 1;
    m.quads = pane.quads.data();
    m.quadmaterials = pane.materials.data();
    m.quadflags = pane.flags.data();
    m.quadgroups = 1;
    m.sizex = m.sizey = m.sizez = 1;
    panevalue = int(objectorigincell | uint32_t(panepiece));
  }
  void TearDown() override {
    clearsprites();
    memset(&blockmodels[panepiece], 0, sizeof(blockmodel));
    worlds[0].active = 0;
    spritehooks = savedsprites;
    isserver = savedserver;
    itemfixture::TearDown();
  }
  int savedserver = 0;
  spritehookrecord savedsprites;
  leveltest::piecedata pane;
};

TEST_F(effectsoak, TenThousandTicksOfShootingKeepEveryTableBounded) {
  float p[3] = {0, 1.5f, -4};
  int o = createobject(towncar, p, nullptr, identityrows, 0);
  ASSERT_EQ(o, 0);
  int target = standinghuman(4, -4);
  ASSERT_GE(target, 0);
  const int particlesatstart = numofparticles;
  int maxsprite = 0, maxmodels = 0;
  for (int t = 0; t < 10000; t++) {
    // Every so often the glass is put back, so the panes break again and again.
    if (t % 50 == 0) {
      for (int f = 0; f < objects[o].numoffaces; f++) objects[o].faces[f].facehealth = 8;
      const float hit[3] = {26, 2, 6}, v[3] = {0, 0, -3};
      breakbuildingwindow(0, panecell[0], panecell[1], panecell[2], panevalue, 0, hit, v);
    }
    // A shot from the shooter's spot toward the car, the wall, the ground or the human.
    float from[3] = {float(t % 7) - 3, 1.6f, 8}, to[3];
    switch (t % 4) {
      case 0: memcpy(to, objects[o].position, sizeof to); to[1] += 0.5f; break;
      case 1: to[0] = 12; to[1] = 2; to[2] = 1; break;
      case 2: to[0] = float(t % 5); to[1] = 0; to[2] = 2; break;
      default: memcpy(to, humans[target].bones[chestbone].position, sizeof to); break;
    }
    float d[3];
    vectorsub(d, to, from);
    normalize(d, d);
    vectorscale(d, d, itemtypes[itemak47].muzzlespeed);
    createbullet(0, from, d, -1);
    applyshot(0, from, d, -1);
    humans[target].health = 100;

    numofpermanentbonds = numofbonds;
    integrateparticles();
    objectsim();
    humansim();
    bondsim();
    ageobjects();
    ageparticles();
    agebonds();
    tickcount++;
    bulletdamage();
    simsprites();
    simspritemodels();
    agebullets();
    agesprites();

    ASSERT_LE(numofsprites, maxsprites);
    ASSERT_LE(numofspritemodels, maxspritemodels);
    ASSERT_LE(numofbloodstains, maxstainvertices);
    ASSERT_LE(numofglassstains, maxstainvertices);
    ASSERT_LE(bakedcases.count, bakedcases.capacity);
    ASSERT_LE(bakeddebris.count, bakeddebris.capacity);
    ASSERT_LE(bulletcount, maxbullets);
    ASSERT_LE(numofbonds, maxbonds);
    ASSERT_EQ(numofparticles, particlesatstart);
    if (numofsprites > maxsprite) maxsprite = numofsprites;
    if (numofspritemodels > maxmodels) maxmodels = numofspritemodels;
  }
  // Everything the fight made came and (where it ages) went.
  EXPECT_GT(brokenpanes, 10);
  EXPECT_GT(numofglassstains, 0);
  EXPECT_GT(numofbloodstains, 0);
  EXPECT_GT(bakedcases.count, 0);
  EXPECT_GT(bakeddebris.count, 0);
  EXPECT_EQ(maxmodels, maxspritemodels) << "the cases and debris of a long fight fill the table";
  for (int i = 0; i < numofsprites; i++) {
    const sprite &s = sprites[i];
    EXPECT_TRUE(s.kind == spritehole || s.kind == spritebuildingglass || s.life > 0) << i;
    EXPECT_TRUE(std::isfinite(s.position[0]) && std::isfinite(s.position[1])) << i;
    if (s.kind == spriteblood || s.kind == spritevehicleglass) {
      EXPECT_GE(s.position[1], spritefloor) << i;
    }
  }
  // A new round empties every table and list.
  startround();
  EXPECT_EQ(numofsprites, 0);
  EXPECT_EQ(numofspritemodels, 0);
  EXPECT_EQ(numofbloodstains + numofglassstains + bakedcases.count + bakeddebris.count, 0);
  RecordProperty("largestspritecount", maxsprite);
}

}  // namespace

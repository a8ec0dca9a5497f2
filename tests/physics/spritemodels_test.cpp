// Sprite models (cases and debris): bounces, the case sound, lying flat, coming to rest
// and baking; and windows breaking into glass shards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/mathlib.h"
#include "frame/services.h"
#include "frame/state.h"
#include "levelfixture.h"
#include "physics/sprites.h"
#include "physicstest.h"

namespace {

using namespace qv;

// Each call to the recording sound hook leaves one entry in played, so a test can count the sounds
// a tick made and check their slot, gain and pitch.
struct playedsound {
  int slot;
  float gain, pitch;
};
std::vector<playedsound> played;
// Installed as soundservice.play in SetUp; it ignores the two vector arguments and always returns
// 0.
int recordsound(int slot, const float *, const float *, float gain, float pitch) {
  played.push_back({slot, gain, pitch});
  return 0;
}

// The bake mesh every test gets: a number of triangles of one vertex repeated, (0.1, 0, 0)
// with texture (0.25, 0.75) and normal (1, 0, 0).
int meshtriangles = 2;
// Rebuilt on every call so the pointer handed to the mesh stays valid until the next bake; each
// vertex is 8 floats: position, texture, then normal.
std::vector<float> meshvertices;
int testbakemesh(int, spritemesh *mesh) {
  meshvertices.clear();
  // meshtriangles * 3 vertices: the default 2 triangles give 6, the count the resting test expects
  // in the debris list.
  for (int v = 0; v < meshtriangles * 3; v++)
    for (float f : {0.1f, 0.0f, 0.0f, 0.25f, 0.75f, 1.0f, 0.0f, 0.0f}) meshvertices.push_back(f);
  mesh->trianglecount = meshtriangles;
  mesh->vertices = meshvertices.data();
  return 1;
}

// Two windows: face 5 a pane in the x-y plane of the vehicle, face 9 one elsewhere.
int testwindows(int, spritewindow *out, int max) {
  // With fewer than two slots no window is reported.
  if (max < 2) return 0;
  const float pane[4][3] = {{-1, 1, 0}, {1, 1, 0}, {1, 2, 0}, {-1, 2, 0}};
  memcpy(out[0].corners, pane, sizeof pane);
  out[0].face = 5;
  // The second pane copies the first one's x and y but stands at z 3, so a test can tell which
  // window broke from its shards' z.
  for (int k = 0; k < 4; k++) {
    out[1].corners[k][0] = pane[k][0];
    out[1].corners[k][1] = pane[k][1];
    out[1].corners[k][2] = 3;
  }
  out[1].face = 9;
  return 2;
}

// Kind passed to each upload, in call order; SetUp clears it so a test counts only its own
// uploads.
std::vector<int> uploads;
void testupload(int kind, const bakedlist &) { uploads.push_back(kind); }

// Ground flat at height 0, an empty sprite table, and hooks that record sounds and uploads and
// serve the fixed mesh and windows.
class spritemodeltest : public leveltest::levelfixture {
 protected:
  void SetUp() override {
    levelfixture::SetUp();
    physicstest::flatground(0);
    clearsprites();
    // Every global changed below is saved first and restored in TearDown, so other tests see the
    // originals.
    savedhooks = spritehooks;
    savedsound = soundservice;
    savedcasesound = casehitsound;
    savedaudio = hasaudiodevice;
    hasaudiodevice = 1;
    spritehooks.bakemesh = testbakemesh;
    spritehooks.objectwindows = testwindows;
    spritehooks.uploadbakedlist = testupload;
    soundservice.play = recordsound;
    casehitsound = 3;
    meshtriangles = 2;
    played.clear();
    // The upload made here is dropped by the clear that follows, so later counts start at zero.
    simspritemodels();  // the emptied lists' upload
    uploads.clear();
  }
  void TearDown() override {
    clearsprites();
    spritehooks = savedhooks;
    soundservice = savedsound;
    casehitsound = savedcasesound;
    hasaudiodevice = savedaudio;
    // windowtest fills objects[1]; zeroing it here leaves no active object for later tests.
    memset(&objects[1], 0, sizeof objects[1]);
    levelfixture::TearDown();
  }
  spritehookrecord savedhooks;
  soundservicerecord savedsound;
  int savedcasesound;
  int savedaudio;
};

const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(spritemodeltest, CreationSpinsAboutTheFirstTwoRows) {
  const float p[3] = {0, 5, 0};
  int m = createspritemodel(spritemodelcase, p, nullptr, identity);
  ASSERT_EQ(m, 0);
  const spritemodel &s = spritemodelrecords[m];
  EXPECT_EQ(s.active, 1);
  EXPECT_FLOAT_EQ(s.gravity, 0.0027222224f);
  EXPECT_FLOAT_EQ(s.drag, 0.9975f);
  // Each part turns between 8/60 and 16/60 radians per tick: +row 1, -row 0.
  EXPECT_GE(s.spin[1], 8.0f / 60);
  EXPECT_LE(s.spin[1], 16.0f / 60);
  EXPECT_LE(s.spin[0], -8.0f / 60);
  EXPECT_GE(s.spin[0], -16.0f / 60);
  EXPECT_EQ(s.spin[2], 0);
  // With the table marked full, creation fails and returns -1.
  numofspritemodels = maxspritemodels;
  EXPECT_EQ(createspritemodel(spritemodeldebris, p, nullptr, identity), -1);
}

TEST_F(spritemodeltest, CaseBouncesWithItsFactorSoundsAndLiesFlat) {
  struct dropcase {
    const char *name;
    float vy;
    int sounds;
  };
  const dropcase cases[] = {{"fast", -0.2f, 1}, {"slow", -0.012f, 0}};
  for (const dropcase &c : cases) {
    clearsprites();
    played.clear();
    // Tilted, sliding along z, a little above the floor.
    float rows[9];
    memcpy(rows, identity, sizeof rows);
    const float axis[3] = {0.6f, 0, 0.8f};
    rotatematrixaroundaxis(rows, axis, 0.7f);
    const float p[3] = {0, 0.005f, 0}, v[3] = {0, c.vy, 0.003f};
    int m = createspritemodel(spritemodelcase, p, v, rows);
    spritemodel &s = spritemodelrecords[m];
    // Spin is zeroed so the only change of orientation in the tick is the lying flat on landing.
    memset(s.spin, 0, sizeof s.spin);
    float heading[3];
    memcpy(heading, s.rotation, sizeof heading);
    simspritemodels();
    // e is the downward speed after one tick of gravity and drag; the rebound keeps 0.375 * 0.9375
    // = 0.3515625 of it, pointing up.
    float e = (c.vy - spritegravity) * 0.9975f;
    EXPECT_NEAR(s.velocity[1], -e * 0.375f * 0.9375f, 1e-6f) << c.name;
    // The body ends 1/512 above the floor, not on it.
    EXPECT_NEAR(s.position[1], 1.0f / 512, 1e-5f) << c.name;
    ASSERT_EQ(int(played.size()), c.sounds) << c.name;
    if (c.sounds) {
      EXPECT_EQ(played[0].slot, 3);
      // Gain is -e * 3.75, so the fast drop (e about -0.2) sounds near 0.75; the slow drop makes
      // no sound at all.
      EXPECT_NEAR(played[0].gain, -e * 0.125f * 0.5f * 60, 1e-5f);
      EXPECT_GE(played[0].pitch, 1);
      // Pitch lies in [1, 1.125).
      EXPECT_LT(played[0].pitch, 1 + 128.0f / 1024);
    }
    // Flat: row 1 up, row 0 level with its former heading.
    leveltest::expectvec(s.rotation + 3, 0, 1, 0, "row 1");
    EXPECT_NEAR(s.rotation[1], 0, 1e-6f);
    float len = std::sqrt(heading[0] * heading[0] + heading[2] * heading[2]);
    EXPECT_NEAR(s.rotation[0], heading[0] / len, 1e-5f) << c.name;
    EXPECT_NEAR(s.rotation[2], heading[2] / len, 1e-5f) << c.name;
  }
}

TEST_F(spritemodeltest, RestingBodyIsBakedAndTurnsInactive) {
  float rows[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};  // row 0 along -z
  const float p[3] = {2, 0.001f, 3}, v[3] = {0, -0.001f, 0};
  int m = createspritemodel(spritemodeldebris, p, v, rows);
  memset(spritemodelrecords[m].spin, 0, sizeof spritemodelrecords[m].spin);
  simspritemodels();
  EXPECT_EQ(spritemodelrecords[m].active, 0);
  // The inactive body keeps its slot in the table.
  EXPECT_EQ(numofspritemodels, 1);
  // Two mesh triangles bake to 6 vertices in the debris list and none in the case list.
  ASSERT_EQ(bakeddebris.count, 6);
  EXPECT_EQ(bakedcases.count, 0);
  const bakedvertex &b = bakeddebris.vertices[0];
  // The model point (0.1, 0, 0) along row 0 (-z), the normal turned likewise.
  EXPECT_NEAR(b.position[0], 2, 1e-5f);
  // Row 0 points along -z, so the model point (0.1, 0, 0) lands 0.1 short of z 3.
  EXPECT_NEAR(b.position[2], 3 - 0.1f, 1e-5f);
  leveltest::expectvec(b.normal, 0, 0, -1, "baked normal");
  EXPECT_EQ(b.u, 0.25f);
  EXPECT_EQ(b.v, 0.75f);
  ASSERT_EQ(uploads.size(), 1u);
  // Only the debris list changed, and its upload arrives with kind 1.
  EXPECT_EQ(uploads[0], 1);
  // An inactive body no longer moves, and nothing is uploaded in a quiet tick.
  simspritemodels();
  EXPECT_EQ(uploads.size(), 1u);
  EXPECT_EQ(bakeddebris.count, 6);
}

// A body is baked only below its list's limit and only when its whole model fits the room.
TEST_F(spritemodeltest, BakingNeverOverrunsAList) {
  struct bakecase {
    const char *name;
    int kind, start, triangles, baked;
  };
  // Each start count is set just below or at the list's limit; 171 triangles add 513 vertices and
  // 200 add 600.
  const bakecase cases[] = {
      {"case below the limit", spritemodelcase, 261631, 2, 1},
      {"case at the limit", spritemodelcase, 261632, 2, 0},
      {"case model larger than the room", spritemodelcase, 261631, 200, 0},
      {"case filling the room exactly", spritemodelcase, 261631, 171, 1},
      {"debris below the limit", spritemodeldebris, 64999, 2, 1},
      {"debris at the limit", spritemodeldebris, 65000, 2, 0},
      {"debris model larger than the room", spritemodeldebris, 64999, 200, 0},
  };
  for (const bakecase &c : cases) {
    clearsprites();
    // A reference, so the start count is written into the list the body will bake into.
    bakedlist &list = c.kind == spritemodelcase ? bakedcases : bakeddebris;
    list.count = c.start;
    meshtriangles = c.triangles;
    const float p[3] = {0, 0.001f, 0}, v[3] = {0, -0.001f, 0};
    int m = createspritemodel(c.kind, p, v, identity);
    simspritemodels();
    EXPECT_EQ(spritemodelrecords[m].active, 0) << c.name;
    // A baked body adds 3 vertices per triangle; a refused one adds nothing, yet it still turns
    // inactive.
    EXPECT_EQ(list.count, c.start + (c.baked ? 3 * c.triangles : 0)) << c.name;
    EXPECT_LE(list.count, list.capacity) << c.name;
  }
}

TEST_F(spritemodeltest, BodyOnASteepSlopeKeepsMoving) {
  // A wall face: the body strikes it slowly but it is no floor.
  setcell(0, 2, 0, 0, leveltest::allfacesvalue, leveltest::plainwords);
  const float p[3] = {7.999f, 2, 2}, v[3] = {0.002f, 0, 0};
  int m = createspritemodel(spritemodeldebris, p, v, identity);
  simspritemodels();
  EXPECT_EQ(spritemodelrecords[m].active, 1);
  EXPECT_EQ(bakeddebris.count, 0);
}

// Object 1 is a vehicle at (10, 100, 0) with identity rows, moving 0.05 along x.
class windowtest : public spritemodeltest {
 protected:
  void SetUp() override {
    spritemodeltest::SetUp();
    object &o = objects[1];
    memset(&o, 0, sizeof o);
    o.active = 1;
    o.type = 0;
    memcpy(o.rows, identity, sizeof identity);
    o.position[0] = 10;
    o.position[1] = 100;
    o.velocity[0] = 0.05f;
  }
};

TEST_F(windowtest, VehicleWindowBreaksIntoAGridOfShards) {
  const float point[3] = {10, 101.5f, 0}, bullet[3] = {0, 0, -2};
  breakobjectwindow(1, 5, point, bullet);
  // The pane, shifted by the vehicle's position, spans x 9..11 and y 101..102; a 9 by 9 grid gives
  // 81 shards, 0.25 apart in x and 0.125 in y.
  ASSERT_EQ(numofsprites, 81);
  // Rows from corner 0 toward corner 3, columns from the first edge to the second.
  leveltest::expectvec(sprites[0].position, 9, 101, 0, "first shard");
  leveltest::expectvec(sprites[8].position, 11, 101, 0, "end of the first row");
  leveltest::expectvec(sprites[80].position, 11, 102, 0, "last shard");
  for (int i = 0; i < 81; i++) {
    const sprite &s = sprites[i];
    EXPECT_EQ(s.kind, spritevehicleglass);
    EXPECT_EQ(s.life, spritenoage);
    EXPECT_FLOAT_EQ(s.size, 0.0625f);
    EXPECT_NEAR(std::fabs(s.normal[2]), 1, 1e-5f);
    EXPECT_NEAR(dotproduct(s.spinaxis, s.spinaxis), 1, 1e-4f);
  }
  // The shard at the impact takes the bullet's push in full; far ones only its floor.
  const sprite &centre = sprites[4 * 9 + 4];
  leveltest::expectvec(centre.position, 10, 101.5f, 0, "centre shard");
  // -0.125 is the bullet's -2 times 0.0625; the far shard's bound uses a further factor of
  // 0.03125.
  EXPECT_LT(centre.velocity[2], -0.125f + 1.0f / 120 + 1.0f / 480 + 1e-4f);
  EXPECT_GT(sprites[0].velocity[2], -2 * 0.0625f * 0.03125f - 1.0f / 60);
  // Everything moves with the vehicle.
  float meanx = 0;
  for (int i = 0; i < 81; i++) meanx += sprites[i].velocity[0] / 81;
  EXPECT_NEAR(meanx, 0.05f, 0.01f);
}

TEST_F(windowtest, UnknownFaceBreaksTheFirstWindowAndAFullTableStops) {
  const float point[3] = {10, 101.5f, 0}, bullet[3] = {0, 0, -2};
  // Face 42 matches neither window, so the first one (z 0) breaks.
  breakobjectwindow(1, 42, point, bullet);
  ASSERT_EQ(numofsprites, 81);
  EXPECT_NEAR(sprites[0].position[2], 0, 1e-5f);
  clearsprites();
  breakobjectwindow(1, 9, point, bullet);
  EXPECT_NEAR(sprites[0].position[2], 3, 1e-5f) << "the matching window";

  clearsprites();
  // Room for 4 of the 81 shards: the table fills, and the next break adds nothing.
  numofsprites = maxsprites - 4;
  breakobjectwindow(1, 5, point, bullet);
  EXPECT_EQ(numofsprites, maxsprites);
  breakobjectwindow(1, 5, point, bullet);
  EXPECT_EQ(numofsprites, maxsprites);
  objects[1].active = 0;
  clearsprites();
  // An inactive object breaks no window.
  breakobjectwindow(1, 5, point, bullet);
  EXPECT_EQ(numofsprites, 0);
}

TEST_F(spritemodeltest, BuildingPaneFallsAsFourTrianglesFromTheImpact) {
  leveltest::piecedata p;
  // One quad over the unit square at z 0.5; in cell (2, 1, 3), spanning x 8..12, y 4..8 and z
  // 12..16, it stands at z 14.
  p.positions = {0, 0, 0.5f, 1, 0, 0.5f, 1, 1, 0.5f, 0, 1, 0.5f};
  p.quads = {0, 1, 2, 3};
  p.materials = {1};
  p.flags = {0};
  storepiece(300, p, 1);
  const int value = leveltest::pieceorigin(300);
  const float point[3] = {10, 6, 14}, bullet[3] = {0, 0, 3.2f};
  breakbuildingwindow(0, 2, 1, 3, value, 0, point, bullet);
  ASSERT_EQ(numofsprites, 4);
  const float corners[4][3] = {{8, 4, 14}, {12, 4, 14}, {12, 8, 14}, {8, 8, 14}};
  // Triangle r runs from corner r to corner r + 1 and on to the impact point; only the third
  // triangle's last point is lowered by 0.0625.
  for (int r = 0; r < 4; r++) {
    const sprite &s = sprites[r];
    EXPECT_EQ(s.kind, spritebuildingglass);
    EXPECT_EQ(s.life, 60000);
    EXPECT_FLOAT_EQ(s.size, 0.25f);
    leveltest::expectvec(s.axis1, corners[r][0], corners[r][1], corners[r][2], "corner 0");
    const float *c1 = corners[(r + 1) % 4];
    leveltest::expectvec(s.axis2, c1[0], c1[1], c1[2], "corner 1");
    leveltest::expectvec(s.normal, 10, r == 2 ? 6 - 0.0625f : 6, 14, "corner 2");
    leveltest::expectvec(s.cornervelocity[0], 0, 0, 0, "corner 0 at rest");
    leveltest::expectvec(s.cornervelocity[1], 0, 0, 0, "corner 1 at rest");
    // Only the corner at the impact moves: 3.2 / 64 = 0.05 along z.
    leveltest::expectvec(s.cornervelocity[2], 0, 0, 0.05f, "corner 2: the bullet's / 64");
    // The first entry is the pane side between two corners, 4 units; the other two are the
    // triangle's remaining side lengths.
    EXPECT_NEAR(s.spinaxis[0], 4, 1e-5f);
    EXPECT_NEAR(s.spinaxis[1], distance(s.axis2, s.normal), 1e-5f);
    EXPECT_NEAR(s.spinaxis[2], distance(s.normal, s.axis1), 1e-5f);
  }
  // Not a piece origin, a quad outside the piece or a piece without geometry: nothing.
  breakbuildingwindow(0, 2, 1, 3, leveltest::allfacesvalue, 0, point, bullet);
  breakbuildingwindow(0, 2, 1, 3, value, 1, point, bullet);
  breakbuildingwindow(0, 2, 1, 3, leveltest::pieceorigin(301), 0, point, bullet);
  EXPECT_EQ(numofsprites, 4);
  // At the sprite cap only what fits is added.
  numofsprites = maxsprites - 2;
  breakbuildingwindow(0, 2, 1, 3, value, 0, point, bullet);
  EXPECT_EQ(numofsprites, maxsprites);
}

}  // namespace

// The frame's lists and tests on the processor: the render list (own head, wheel shadows,
// wrecks, glass quads, the stable texture order, the full list), the camera cone, the
// landscape wedges and levels, the normal map, and the view-ray marking of chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "device/assetnumbers.h"
#include "device/sound.h"
#include "device/window.h"
#include "frame/mathlib.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "physics/bodies.h"
#include "program/assets.h"
#include "render/chunks.h"
#include "render/models.h"
#include "render/scene.h"
#include "render/shadowfins.h"
#include "render/skylight.h"
#include "vehicles/vehicles.h"
#include "world/world.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

const float identityrows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void placecamera(float x, float y, float z, const float *rows = identityrows) {
  camera.position[0] = x;
  camera.position[1] = y;
  camera.position[2] = z;
  memcpy(camera.rows, rows, sizeof camera.rows);
  camera.fov = 1;
}

// Clears every table framesetup reads.
class renderlisttest : public ::testing::Test {
 protected:
  // The model and texture numbers of the asset load.
  static void SetUpTestSuite() { assignresourceids(); }
  void SetUp() override {
    clear();
    placecamera(0, 0, 0);
    frameviewer = {-1, 0, 0};
  }
  void TearDown() override { clear(); }
  static void clear() {
    for (human &h : humans) h.active = 0;
    for (object &o : objects) o.active = 0;
    for (item &i : items) i.active = 0;
    bulletcount = 0;
    visiblechunklist.count = 0;
  }
  // The instances of one model, in append order.
  static std::vector<const modelinstance *> instancesof(int model) {
    std::vector<const modelinstance *> out;
    for (int i = 0; i < renderlist.count; i++)
      if (renderlist.instances[i].model == model) out.push_back(&renderlist.instances[i]);
    return out;
  }
  static int makehuman(int h, float x) {
    human &hu = humans[h];
    memset(&hu, 0, sizeof hu);
    hu.active = 1;
    hu.health = 100;
    hu.player = -1;
    for (humanbone &b : hu.bones) {
      b.position[0] = x;
      memcpy(b.rows, identityrows, sizeof b.rows);
    }
    return h;
  }
};

TEST_F(renderlisttest, OwnHeadHiddenWhileAliveAndDuringTheDeathCamera) {
  makehuman(3, 2);
  makehuman(4, 3);
  struct row {
    int health, deathcam, expected;
  };
  const row rows[] = {
      {100, 0, instanceshadow | instancehidden},  // alive
      {0, 120, instanceshadow | instancehidden},  // dead, the death camera runs
      {0, 0, instanceshadow},                     // dead, the camera left the body
  };
  for (const row &r : rows) {
    humans[3].health = r.health;
    frameviewer.localhuman = 3;
    frameviewer.deathcamtimer = r.deathcam;
    framesetup();
    for (int model : {facemodel, headmodel}) {
      auto heads = instancesof(model);
      ASSERT_EQ(2u, heads.size());
      int own = heads[0]->textures[0] == humantextures + 3 ? 0 : 1;
      EXPECT_EQ(r.expected, heads[own]->flags) << "health " << r.health << " countdown " << r.deathcam;
      EXPECT_EQ(instanceshadow, heads[1 - own]->flags);
    }
  }
}

class vehiclelisttest : public renderlisttest {
 protected:
  static void SetUpTestSuite() { assignresourceids(); }
  // A car of type 0 at x on the x axis, wheels as the type gives them.
  static int car(float x) {
    const float at[3] = {x, 0, 0};
    int o = createobject(0, at, nullptr, identityrows, 1);
    EXPECT_GE(o, 0);
    return o;
  }
  void TearDown() override {
    for (int o = 0; o < maxobjects; o++)
      if (objects[o].active) deleteobject(o);
    renderlisttest::TearDown();
  }
};

TEST_F(vehiclelisttest, WheelsCastShadowsOnlyNearerThan128) {
  ASSERT_GT(objecttypes[0].numofwheels, 0);
  for (float x : {127.0f, 129.0f}) {
    int o = car(x);
    // The car's centre is its particles' mean: put the camera 'x' from it.
    placecamera(objects[o].position[0] - x, objects[o].position[1], objects[o].position[2]);
    framesetup();
    int wheels = 0;
    for (int i = 0; i < renderlist.count; i++) {
      const modelinstance &in = renderlist.instances[i];
      if (in.model != wheelmodels && in.model != wheelmodels + 1) continue;
      wheels++;
      EXPECT_EQ(x < 128 ? instanceshadow : 0, in.flags) << "at " << x;
    }
    EXPECT_EQ(objecttypes[0].numofwheels, wheels);
    deleteobject(o);
  }
}

TEST_F(vehiclelisttest, DestroyedCarIsDarkWithItsTexturesKept) {
  int o = car(10);
  framesetup();
  auto body = instancesof(vehiclemodels + 0);
  ASSERT_EQ(1u, body.size());
  EXPECT_FLOAT_EQ(1, body[0]->colour[0]);
  const int textures0 = body[0]->textures[0], textures1 = body[0]->textures[1];
  objects[o].health = 0;
  framesetup();
  body = instancesof(vehiclemodels + 0);
  ASSERT_EQ(1u, body.size());
  for (float c : body[0]->colour) EXPECT_FLOAT_EQ(0.125f, c);
  EXPECT_EQ(textures0, body[0]->textures[0]);
  EXPECT_EQ(textures1, body[0]->textures[1]);
}

TEST_F(vehiclelisttest, BrokenPaneGivesNoGlassQuad) {
  int o = car(10);
  model &m = models[vehiclemodels + 0];
  const model saved = m;
  // One pane over the car's first face, a unit square in front of the centre.
  m.windowcount = 1;
  const float corners[4][3] = {{-1, 1, -2}, {1, 1, -2}, {1, 0, -2}, {-1, 0, -2}};
  memcpy(m.windows[0].corners, corners, sizeof corners);
  m.windows[0].face = 0;
  objects[o].faces[0].facehealth = 8;
  framesetup();
  ASSERT_EQ(1, alphaquads.count);
  const alphaquad &q = alphaquads.quads[0];
  EXPECT_NEAR(objects[o].position[0] - 1, q.corners[0][0], 1e-4);
  EXPECT_NEAR(objects[o].position[2] - 2, q.corners[0][2], 1e-4);
  // The camera at the origin looks at the pane from -x and -z of it: the tint follows the
  // normal's side.
  float toeye[3];
  vectorsub(toeye, camera.position, q.corners[0]);
  EXPECT_EQ(dotproduct(toeye, q.normal) > 0 ? 1 : 0, q.tint);
  objects[o].faces[0].facehealth = 0;
  framesetup();
  EXPECT_EQ(0, alphaquads.count);
  m = saved;
}

TEST_F(renderlisttest, SortByFirstTextureIsStable) {
  renderlist.count = 0;
  const float at[3] = {0, 0, 0};
  const int textures[5][2] = {{5, 0}, {3, 0}, {5, 1}, {3, 1}, {1, 0}};
  for (const auto &t : textures) addrenderinstance(1, t, 0, at, nullptr);
  sortrenderlist();
  const int expected[5] = {4, 1, 3, 0, 2};
  for (int i = 0; i < 5; i++) EXPECT_EQ(expected[i], renderlist.order[i]);
}

TEST_F(renderlisttest, InstancePast4096IsDroppedAndCounted) {
  renderlist.count = 0;
  framecount.droppedmodels = 0;
  const float at[3] = {0, 0, 0};
  const int t[2] = {0, 0};
  for (int i = 0; i < maxmodelinstances; i++) ASSERT_NE(nullptr, addrenderinstance(1, t, 0, at, nullptr));
  EXPECT_EQ(nullptr, addrenderinstance(2, t, 0, at, nullptr));
  EXPECT_EQ(maxmodelinstances, renderlist.count);
  EXPECT_EQ(1, framecount.droppedmodels);
  EXPECT_EQ(1, renderlist.instances[maxmodelinstances - 1].model);
}

TEST_F(renderlisttest, ItemsTakeTheTextureOfTheirType) {
  struct testcase {
    const char *name;
    int type, phoneline;
    int texture;
  } cases[] = {
      {"Burger", 27, 0, burgertexture},
      {"Newspaper", 26, 0, newspapertexture},
      {"Bandage", 12, 0, materialtextures + 0},
      {".45 Bullets", 5, 0, bullettexture},
      {"Cell Phone", 23, 0, phonetexture},
      {"a corporation's second phone", 23, 1, darktexture},
      {"Key", 24, 0, darktexture},
      {"Gold Disk", 21, 0, disktextures + 4},
      {"AK-47", 0, 0, itemtexture},
  };
  for (const testcase &c : cases) {
    SCOPED_TRACE(c.name);
    const float at[3] = {1, 0, -2};
    const int i = createitem(c.type, at, nullptr, identityrows);
    ASSERT_GE(i, 0);
    items[i].phoneline = c.phoneline;
    framesetup();
    auto drawn = instancesof(itemmodels + c.type);
    ASSERT_EQ(1u, drawn.size());
    EXPECT_EQ(c.texture, drawn[0]->textures[0]);
    EXPECT_EQ(c.texture, drawn[0]->textures[1]);
    items[i].active = 0;
  }
}

TEST(boxinview, ConeCases) {
  placecamera(0, 0, 0);  // looking along -z
  struct row {
    float min[3], max[3];
    int expected;
    const char *what;
  };
  const row rows[] = {
      {{-1, -1, -10}, {1, 1, -9}, 1, "ahead"},
      {{-1, -1, 1}, {1, 1, 2}, 0, "behind"},
      {{-1, -1, -1}, {1, 1, 1}, 1, "around the camera"},
      {{-100, -1, -10}, {100, 1, -9}, 1, "straddling the side planes"},
      {{20, -1, -10}, {30, 1, -9}, 0, "beyond the right plane"},
      // The upper plane's normal (0, 0.75, 1): at z = -10 it passes y = 13.3.
      {{-1, 14, -10}, {1, 16, -9}, 0, "above the upper plane"},
      {{-1, 12, -10}, {1, 14, -9}, 1, "straddling the upper plane"},
      {{-1, -16, -10}, {1, -14, -9}, 0, "below the lower plane"},
  };
  for (const row &r : rows) EXPECT_EQ(r.expected, boxinview(r.min, r.max)) << r.what;
  // Turned half round, the box behind is ahead.
  const float back[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  placecamera(0, 0, 0, back);
  EXPECT_EQ(1, boxinview(rows[1].min, rows[1].max));
  EXPECT_EQ(0, boxinview(rows[0].min, rows[0].max));
}

// The culls of shadow volumes and terrain wedges take the frustum the frame draws with:
// narrower than the cone in a wide window or zoomed in, wider in a window taller than 3:4,
// where the cone opens as wide. A swept box holds all between it and its moved copy.
TEST(boxinview, TheFrustumFollowsTheWindowAndTheZoom) {
  const int width = videowidth, height = videoheight;
  const struct {
    int width, height;
    float fov;
    float min[3], max[3], sweep[3];
    int cone, frustum;
    const char *what;
  } cases[] = {
      // 16:10 with a zoom of 1: the frustum's tangent up and down is 0.625.
      {1024, 640, 1, {-1, 7, -10}, {1, 8, -9}, {0, 0, 0}, 1, 0, "above the 16:10 frustum, in the cone"},
      {1024, 640, 1, {-1, 5, -10}, {1, 6, -9}, {0, 0, 0}, 1, 1, "inside the 16:10 frustum"},
      {1024, 768, 1, {-1, 7, -10}, {1, 8, -9}, {0, 0, 0}, 1, 1, "inside the 4:3 frustum"},
      // A window of 480 x 1024 opens a tangent of 2.13 up and down: the cone widens too.
      {480, 1024, 1, {-1, 14, -10}, {1, 16, -9}, {0, 0, 0}, 1, 1, "above the cone, in the tall frustum"},
      {480, 1024, 1, {-1, 22, -10}, {1, 24, -9}, {0, 0, 0}, 0, 0, "above the tall frustum"},
      // Zoomed in to a tangent of 0.5 across.
      {1024, 640, 0.5f, {6, -1, -10}, {7, 1, -9}, {0, 0, 0}, 1, 0, "beside the zoomed frustum"},
      // A box behind the eye swept ahead of it.
      {1024, 640, 1, {-1, -1, 1}, {1, 1, 2}, {0, 0, 0}, 0, 0, "behind"},
      {1024, 640, 1, {-1, -1, 1}, {1, 1, 2}, {0, -2, -20}, 0, 1, "behind, swept ahead"},
      {1024, 640, 1, {-1, -1, 1}, {1, 1, 2}, {0, -40, 20}, 0, 0, "behind, swept farther behind"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    videowidth = c.width;
    videoheight = c.height;
    placecamera(0, 0, 0);
    camera.fov = c.fov;
    EXPECT_EQ(c.cone, boxinview(c.min, c.max));
    EXPECT_EQ(c.frustum, sweptboxinfrustum(c.min, c.max, c.sweep));
  }
  videowidth = width;
  videoheight = height;
  camera.fov = 1;
}

// ---------------------------------------------------------------------------
// Shadow volumes worth drawing.

// Three chunks of the city with fins: A ahead of the camera, B a tall chunk behind it, C a
// low chunk far behind it. The camera looks along -z from (100, 10, 100).
TEST(sectorfins, AChunkCastsWhereItsShadowReachesTheView) {
  qvtest::emptyworlds();
  const int coordinates[3][3] = {{3, 0, 1}, {3, 3, 4}, {3, 0, 12}};
  const int first[3] = {0, 30, 42}, count[3] = {30, 12, 6};
  for (int k = 0; k < 3; k++) {
    chunk &ch = chunks[10 + k];
    ch.used = 1;
    ch.world = 0;
    ch.x = coordinates[k][0];
    ch.y = coordinates[k][1];
    ch.z = coordinates[k][2];
    sectorfinranges[k] = {10 + k, first[k], count[k]};
  }
  numofsectorfinranges = 3;
  placecamera(100, 10, 100);
  const struct {
    float sun[3];
    std::vector<int> firsts, counts;
    const char *what;
  } cases[] = {
      // From behind the camera B's shadow falls ahead (joined to A's range); C's stays
      // behind.
      {{0, 0.5f, 0.8660254f}, {0}, {42}, "sun behind the camera"},
      {{0, 0.5f, -0.8660254f}, {0}, {30}, "sun ahead: the shadows fall behind"},
      // With the sun at the horizon the fins are not pushed: only what stands in view.
      {{0, 0.05f, 0.99875f}, {0}, {30}, "sun at the horizon"},
  };
  for (const auto &c : cases) {
    memcpy(sunvector, c.sun, sizeof sunvector);
    int firsts[8], counts[8];
    const int runs = selectsectorfins(firsts, counts, 8);
    ASSERT_EQ(size_t(runs), c.firsts.size()) << c.what;
    for (int r = 0; r < runs; r++) {
      EXPECT_EQ(firsts[r], c.firsts[size_t(r)]) << c.what;
      EXPECT_EQ(counts[r], c.counts[size_t(r)]) << c.what;
    }
  }
  // Turned round, the camera sees C and B but not A: two runs, B's and C's joined.
  const float back[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  placecamera(100, 10, 100, back);
  const float overhead[3] = {0, 1, 0};
  memcpy(sunvector, overhead, sizeof sunvector);
  int firsts[8], counts[8];
  ASSERT_EQ(1, selectsectorfins(firsts, counts, 8));
  EXPECT_EQ(30, firsts[0]);
  EXPECT_EQ(18, counts[0]);
  numofsectorfinranges = 0;
  for (int k = 0; k < 3; k++) chunks[10 + k] = chunk{};
}

TEST(modelshadows, AVolumeReachesTheWorldsFloorAndNoFarther) {
  const struct {
    float sun[3];
    float top, length;
  } cases[] = {{{0, 1, 0}, 25, 25},          {{0.8660254f, 0.5f, 0}, 25, 50},
               {{0.8660254f, 0.5f, 0}, -3, 0}, {{0.9995f, 0.0316f, 0}, 25, modelfinlength},
               {{0.8660254f, 0.5f, 0}, 400, modelfinlength}};
  for (const auto &c : cases) {
    memcpy(sunvector, c.sun, sizeof sunvector);
    EXPECT_NEAR(modelshadowlength(c.top), c.length, 1e-3f) << c.top << " under sun y " << c.sun[1];
  }
}

// ---------------------------------------------------------------------------
// Landscape.

class landscapetest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { buildlandscapeindices(); }
  static double area2(const int32_t *t) {  // twice the signed area, clockwise from above positive
    const int r0 = t[0] / 65, k0 = t[0] % 65, r1 = t[1] / 65, k1 = t[1] % 65, r2 = t[2] / 65, k2 = t[2] % 65;
    return double((k1 - k0) * (r2 - r0) - (k2 - k0) * (r1 - r0));
  }
};

TEST_F(landscapetest, WedgesTileTheSquareWithOneWindingAtEveryLevel) {
  for (int L = 0; L < 7; L++) {
    for (int E = 0; E <= L; E++) {
      double total = 0;
      for (int s = 0; s < 4; s++) {
        const landscapewedge &w = landscapewedges[L][E][s];
        ASSERT_GT(w.count, 0);
        double side = 0;
        for (int t = 0; t < w.count; t++) {
          const int32_t *tri = w.indices + 3 * t;
          for (int c = 0; c < 3; c++) ASSERT_TRUE(tri[c] >= 0 && tri[c] < 65 * 65);
          const double a = area2(tri);
          ASSERT_GT(a, 0) << "level " << L << " edge " << E << " side " << s << " triangle " << t;
          side += a / 2;
        }
        EXPECT_DOUBLE_EQ(1024, side) << "level " << L << " edge " << E << " side " << s;
        total += side;
      }
      EXPECT_DOUBLE_EQ(4096, total);
    }
  }
}

TEST_F(landscapetest, EdgeUsesTheNeighboursStepOnThatSideOnly) {
  // Own level 3 (step 8), edge level 1 (step 2): the +z edge (row 64) uses every second
  // column; the -z edge of side 0 with edge level 3 only every eighth.
  std::set<int> plusz, minusz;
  const landscapewedge &fine = landscapewedges[3][1][2], &own = landscapewedges[3][3][0];
  for (int i = 0; i < fine.count * 3; i++)
    if (fine.indices[i] / 65 == 64) plusz.insert(fine.indices[i] % 65);
  for (int i = 0; i < own.count * 3; i++)
    if (own.indices[i] / 65 == 0) minusz.insert(own.indices[i] % 65);
  EXPECT_EQ(33u, plusz.size());
  for (int k : plusz) EXPECT_EQ(0, k % 2);
  EXPECT_EQ(9u, minusz.size());
  for (int k : minusz) EXPECT_EQ(0, k % 8);
}

TEST_F(landscapetest, LevelFromDistance) {
  EXPECT_EQ(0, landscapelevel(511));
  EXPECT_EQ(1, landscapelevel(512));
  EXPECT_EQ(3, landscapelevel(2047.9f));
  EXPECT_EQ(4, landscapelevel(2048));
}

TEST_F(landscapetest, CulledNeighbourNeverRefinesAnEdge) {
  for (landscapetile &t : landscapetilelist) t.level = 2;
  const int centre = 5 * landscapetiles + 5;
  landscapetilelist[centre + 1].level = 0;               // +x finer
  landscapetilelist[centre - 1].level = landscapeculled;  // -x culled
  landscapetilelist[centre + landscapetiles].level = 3;  // +z coarser
  landscapeedgelevels();
  const landscapetile &t = landscapetilelist[centre];
  EXPECT_EQ(2, t.edges[0]);  // -z
  EXPECT_EQ(0, t.edges[1]);  // +x
  EXPECT_EQ(2, t.edges[2]);  // +z
  EXPECT_EQ(2, t.edges[3]);  // -x
  // The culled tile gets no edges worked out and does not refine its neighbours.
  EXPECT_EQ(landscapeculled, landscapetilelist[centre - 1].level);
}

// Tile (8, 8) covers x and z from 0 to 512 at level 0; the city's ground (solid cells of
// rows 0 to 5, top at 24) covers x and z from 0 to 128, the terrain lies at 23.875.
class buriedterrain : public landscapetest {
 protected:
  static constexpr int tile = 8 * landscapetiles + 8;
  void SetUp() override {
    qvtest::emptyworlds();
    static const uint16_t concrete[8] = {3, 3, 3, 3, 3, 3, 3, 3};
    for (int z = 0; z < 32; z++)
      for (int x = 0; x < 32; x++)
        for (int y = 0; y <= 5; y++) setcell(0, x, y, z, int(structurecell), concrete);
    landscape.origin[0] = landscape.origin[2] = -4096;
    for (int i = 512; i <= 576; i++)
      for (int j = 512; j <= 576; j++) landscape.heights[i * landscapesize + j] = 23.875f;
    buildlandscapepatch(tile);
    landscapetile &t = landscapetilelist[tile];
    t.level = 0;
    for (int &e : t.edges) e = 0;
  }
  void TearDown() override {
    for (int i = 512; i <= 576; i++)
      for (int j = 512; j <= 576; j++) landscape.heights[i * landscapesize + j] = 0;
  }
  // The triangles of the tile's list whose grid box lies within rows and columns 0..16
  // (the ground's squares), and all of them.
  static void count(int *under, int *all) {
    const landscapetile &t = landscapetilelist[tile];
    *under = *all = 0;
    for (int k = 0; k < t.listcount; k += 3) {
      int far = 0;
      for (int c = 0; c < 3; c++) far = std::max({far, t.list[k + c] / 65, t.list[k + c] % 65});
      *under += far <= 16;
      ++*all;
    }
  }
  static int buriedby(int leaveburied) {
    findburiedlandscape(tile);
    buildlandscapelist(tile, leaveburied);
    int under, all;
    count(&under, &all);
    return 8192 - all;
  }
};

TEST_F(buriedterrain, TerrainInsideTheGroundIsLeftOutAndNothingElse) {
  findburiedlandscape(tile);
  buildlandscapelist(tile, 0);
  int under, all;
  count(&under, &all);
  ASSERT_EQ(all, 8192) << "every triangle when nothing is left out";
  const int inside = under;
  ASSERT_GT(inside, 400);
  EXPECT_EQ(buriedby(1), inside) << "exactly the triangles under the ground";
  count(&under, &all);
  EXPECT_EQ(under, 0);

  // An open top face (the terrain shows through it) or terrain above the ground's top
  // keeps the triangles there.
  setstructurecell(0, 10, 5, 10, int(uint32_t(getcell(0, 10, 5, 10)) & ~uint32_t(cellfaceplusy)));
  const int open = buriedby(1);
  EXPECT_LT(open, inside);
  EXPECT_GT(open, inside - 16);
  setcell(0, 10, 5, 10, int(structurecell), nullptr);
  for (int i = 512; i <= 516; i++)
    for (int j = 512; j <= 516; j++) landscape.heights[i * landscapesize + j] = 30;
  buildlandscapepatch(tile);
  landscapetilelist[tile].level = 0;
  EXPECT_LT(buriedby(1), inside - 16);
}

// The packed list draws the same triangles from the vertices it keeps: every index finds
// its vertex, each vertex once, numbered in the order the list first uses it.
TEST_F(landscapetest, PackedListDrawsTheSameTrianglesFromFewerVertices) {
  landscape.origin[0] = landscape.origin[2] = -4096;
  const int tile = 8 * landscapetiles + 8;
  for (int i = 512; i <= 576; i++)
    for (int j = 512; j <= 576; j++) landscape.heights[i * landscapesize + j] = float((i * 7 + j * 3) % 11);
  buildlandscapepatch(tile);
  landscapetile &t = landscapetilelist[tile];
  const struct {
    int level, edges[4];
  } cases[] = {{0, {0, 0, 0, 0}}, {2, {2, 1, 2, 0}}, {4, {4, 4, 4, 4}}, {4, {3, 4, 2, 4}}, {6, {6, 6, 6, 6}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.level);
    t.level = c.level;
    memcpy(t.edges, c.edges, sizeof t.edges);
    buildlandscapelist(tile, 0);
    // Stale packed contents from a finer list must not survive.
    packlandscapelist(t);
    ASSERT_GT(t.listcount, 0);
    std::set<int32_t> used(t.list, t.list + t.listcount);
    EXPECT_EQ(int(used.size()), t.packedcount);
    int next = 0;
    for (int i = 0; i < t.listcount; i++) {
      const int32_t p = t.packedlist[i];
      ASSERT_TRUE(p >= 0 && p < t.packedcount) << i;
      ASSERT_LE(p, next) << "numbered in the order of first use";
      if (p == next) next++;
      EXPECT_EQ(0, memcmp(t.packed + p * 3, t.vertices + t.list[i] * 3, sizeof(float) * 3)) << i;
    }
    if (c.level >= 4) {
      EXPECT_LT(t.packedcount, 200);
    }
  }
  for (int i = 512; i <= 576; i++)
    for (int j = 512; j <= 576; j++) landscape.heights[i * landscapesize + j] = 0;
}

TEST_F(landscapetest, OnlyTheWedgesInViewAreDrawn) {
  landscape.origin[0] = landscape.origin[2] = -4096;
  const int tile = 8 * landscapetiles + 8;
  buildlandscapepatch(tile);
  landscapetile &t = landscapetilelist[tile];
  t.level = 2;
  for (int &e : t.edges) e = 2;
  buildlandscapelist(tile, 0);
  // From the tile's centre looking along -z: the -z wedge and the two side wedges (their
  // quarters reach ahead), not the +z wedge behind; the first two are adjacent in the list.
  placecamera(256, 30, 256);
  int firsts[4], counts[4];
  ASSERT_EQ(2, landscapewedgesinview(tile, firsts, counts));
  EXPECT_EQ(firsts[0], t.wedgefirst[0]);
  EXPECT_EQ(counts[0], t.wedgecount[0] + t.wedgecount[1]);
  EXPECT_EQ(firsts[1], t.wedgefirst[3]);
  EXPECT_EQ(counts[1], t.wedgecount[3]);
  // From far ahead looking back along +z, beyond the tile: all four, in one run.
  const float back[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  placecamera(256, 30, -600, back);
  ASSERT_EQ(1, landscapewedgesinview(tile, firsts, counts));
  EXPECT_EQ(counts[0], t.listcount);
}

TEST_F(landscapetest, NormalMapTexels) {
  for (float &h : landscape.heights) h = 0;
  // A slope along x on row 10 near column 100: heights rise by 2 per column there.
  for (int r = 95; r < 106; r++) landscape.heights[10 * landscapesize + r] = float(2 * r);
  buildlandscapenormalmap();
  const uint8_t *pixels = landscapenormalpixels();
  auto texel = [&](int q, int r) { return pixels + (size_t(2047 - q) * 2048 + size_t(r)) * 4; };
  const uint8_t *flat = texel(500, 500);
  EXPECT_EQ(128, flat[0]);
  EXPECT_EQ(255, flat[1]);
  EXPECT_EQ(128, flat[2]);
  EXPECT_EQ(255, flat[3]);
  // n = normalize(-2, 1, 0): x = -0.894, y = 0.447.
  const uint8_t *slope = texel(10, 100);
  EXPECT_EQ(int(-2 / sqrtf(5) * 127 + 128), slope[0]);
  EXPECT_EQ(int(1 / sqrtf(5) * 127 + 128), slope[1]);
  EXPECT_EQ(128, slope[2]);
  // Column 0 has no slope along x, whatever the heights.
  landscape.heights[10 * landscapesize + 1] = 50;
  buildlandscapenormalmap();
  EXPECT_EQ(128, texel(10, 0)[0]);
  landscape.heights[10 * landscapesize + 1] = 0;
  for (int r = 95; r < 106; r++) landscape.heights[10 * landscapesize + r] = 0;
}

// ---------------------------------------------------------------------------
// Chunk marking.

class chunkmarking : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::emptyworlds();
    // A chunk below the camera's and one beside it, each with one structure cell.
    static const uint16_t words[8] = {12, 12, 12, 12, 12, 12, 12, 12};
    setcell(0, 0, 0, 0, int(structurecell), words);
    setcell(0, 12, 0, 4, int(structurecell), words);
    below = findcellchunk(0, 0, 0, 0);
    beside = findcellchunk(0, 12, 0, 4);
    // Looking along +x from cell (4.5, 9.5, 4.5).
    const float alongx[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    placecamera(18, 38, 18, alongx);
    interiorbudget = 0;
  }
  void TearDown() override {
    interiorbudget = interiorbuildsperframe;
    qvtest::emptyworlds();
  }
  void floorunder() {
    static const uint16_t words[8] = {12, 12, 12, 12, 12, 12, 12, 12};
    for (int x = 0; x < 48; x++)
      for (int z = 0; z < 24; z++) setcell(0, x, 8, z, int(structurecell), words);
  }
  int below = -1, beside = -1;
};

TEST_F(chunkmarking, RaysReachTheChunksAheadAndBelow) {
  collectchunks(1);
  EXPECT_TRUE(chunks[beside].visible);
  int bands = 0;
  for (int b = 0; b < numbands; b++) bands += chunks[beside].bandvisible[b];
  EXPECT_GT(bands, 0);
}

TEST_F(chunkmarking, SolidCellStopsTheRaysAndNearChunksStayVisible) {
  floorunder();
  collectchunks(1);
  // Beside: 37 units off and behind the floor: no ray gets there.
  EXPECT_FALSE(chunks[beside].visible);
  // Below: its centre is 22 units from the camera, so it is visible, but no ray marked a
  // band of it.
  EXPECT_TRUE(chunks[below].visible);
  for (int b = 0; b < numbands; b++) EXPECT_FALSE(chunks[below].bandvisible[b]) << b;
}

// A chunk seen only near the bottom of a tall window: the camera high above it, looking
// along +x, the chunk's cells 0.9 to 2.2 tangents down. A 16:10 window of a zoom of 1 (0.625
// down) does not show it and the march leaves it unmarked; a 3:4 window (1.33 down) shows it
// and the march reaches it and marks a band, so its interior is built and drawn (without
// the mark, the frame showed a hole where the garage doorway's floor stands at the bottom
// of a tall window).
TEST_F(chunkmarking, TheRaysReachTheEdgesOfATallWindow) {
  const int width = videowidth, height = videoheight;
  static const uint16_t words[8] = {12, 12, 12, 12, 12, 12, 12, 12};
  setcell(0, 20, 0, 4, int(structurecell), words);
  const int low = findcellchunk(0, 20, 0, 4);
  ASSERT_GE(low, 0);
  const float alongx[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  const struct {
    int width, height;
    bool marked;
  } windows[] = {{1024, 640, false}, {480, 640, true}};
  for (const auto &win : windows) {
    SCOPED_TRACE(std::to_string(win.width) + " x " + std::to_string(win.height));
    videowidth = win.width;
    videoheight = win.height;
    placecamera(18, 102, 18, alongx);
    collectchunks(1);
    int bands = 0;
    for (int b = 0; b < numbands; b++) bands += chunks[low].bandvisible[b];
    EXPECT_EQ(bool(chunks[low].visible), win.marked);
    EXPECT_EQ(bands > 0, win.marked);
  }
  videowidth = width;
  videoheight = height;
}

// A camera that is not a number, or so far outside the grid that the march cannot reach
// it, marks nothing (and its cell numbers never leave the int range); one just outside
// the grid still sees in.
TEST_F(chunkmarking, CameraFarOutsideOrNotANumberMarksNothing) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  const float alongx[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  const float nanrows[9] = {nan, nan, nan, nan, nan, nan, nan, nan, nan};
  struct cameracase {
    const char *name;
    float at[3];
    const float *rows;
    bool seesbeside;
  };
  const cameracase cases[] = {
      {"five cells outside the grid, looking in", {-20, 38, 18}, alongx, true},
      {"not a number", {nan, 38, 18}, alongx, false},
      {"infinitely far", {-inf, 38, 18}, alongx, false},
      {"beyond the int range", {1e30f, -1e30f, 18}, alongx, false},
      // 2^31 - 256 in 1/256 cells: the march's first steps up would pass the int range.
      {"at the top of the int range", {18, 33554428, 18}, alongx, false},
      {"rows not a number", {18, 38, 18}, nanrows, false},
  };
  for (const cameracase &c : cases) {
    placecamera(c.at[0], c.at[1], c.at[2], c.rows);
    collectchunks(1);
    EXPECT_EQ(bool(chunks[beside].visible), c.seesbeside) << c.name;
    int bands = 0;
    for (int ch = 0; ch < maxchunks; ch++)
      for (int b = 0; b < numbands; b++) bands += chunks[ch].used && chunks[ch].bandvisible[b];
    if (c.seesbeside)
      EXPECT_GT(bands, 0) << c.name;
    else
      EXPECT_EQ(bands, 0) << c.name;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Budgets and bounds.

namespace {

class rebuildbudget : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::emptyworlds();
    resetvertexslots();
    static const uint16_t words[8] = {12, 12, 12, 12, 12, 12, 12, 12};
    // Six chunks along x, each with a few faces.
    for (int k = 0; k < 6; k++) {
      setcell(0, k * 8 + 1, 1, 1, int(structurecell | cellallfaces), words);
      setcell(0, k * 8 + 3, 2, 1, int(structurecell | cellallfaces), words);
      chunkids[k] = findcellchunk(0, k * 8 + 1, 1, 1);
    }
    rebuilddirtychunks();
  }
  void TearDown() override {
    interiorbudget = interiorbuildsperframe;
    qvtest::emptyworlds();
    buildstalechunks();
    resetinteriormodels();
  }
  int chunkids[6];
};

TEST_F(rebuildbudget, StaleChunksKeepTheirOldMeshUntilTheirTurnAndEndTheSame) {
  buildstalechunks();
  std::vector<int> full;
  for (int c : chunkids) full.push_back(chunks[c].mesh.trianglecount);
  // The same cells made stale again: two rebuilds a frame.
  for (int c : chunkids) rebuildchunk(c);
  std::vector<sectorvertex *> before;
  for (int c : chunkids) before.push_back(chunks[c].mesh.vertices);
  EXPECT_EQ(2, buildstalechunkswithin(2));
  EXPECT_EQ(2, framecount.chunksrebuilt);
  EXPECT_EQ(4, framecount.chunksdeferred);
  int waiting = 0;
  for (int k = 0; k < 6; k++) {
    const chunk &ch = chunks[chunkids[k]];
    if (!ch.meshstale) continue;
    waiting++;
    // Still drawn: the old mesh and its batches are there.
    EXPECT_EQ(before[k], ch.mesh.vertices);
    EXPECT_EQ(full[k], ch.mesh.trianglecount);
    EXPECT_GT(ch.batchcount, 0);
  }
  EXPECT_EQ(4, waiting);
  EXPECT_EQ(2, buildstalechunkswithin(2));
  EXPECT_EQ(2, buildstalechunkswithin(2));
  EXPECT_EQ(0, buildstalechunkswithin(2));
  for (int k = 0; k < 6; k++) {
    EXPECT_EQ(0, chunks[chunkids[k]].meshstale);
    EXPECT_EQ(full[k], chunks[chunkids[k]].mesh.trianglecount);
  }
}

TEST_F(rebuildbudget, FullMaterialTableCountsTheDrawsItRefuses) {
  buildstalechunks();
  const chunk &ch = chunks[chunkids[0]];
  ASSERT_GT(ch.batchcount, 0);
  clearmaterialbatches();
  framecount.droppeddraws = 0;
  for (int i = 0; i < ch.batchcount; i++) materialbatches[ch.batches[i].material].count = maxmaterialdraws;
  EXPECT_EQ(0, gatherchunkbatches(chunkids[0]));
  EXPECT_EQ(ch.batchcount, framecount.droppeddraws);
  clearmaterialbatches();
}

TEST_F(rebuildbudget, InteriorBuildsPerFrameAreBoundedNearestFirst) {
  buildstalechunks();
  // The camera in the first chunk, looking along +x down the row.
  const float alongx[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  placecamera(2, 6, 6, alongx);
  interiorbudget = -1;
  collectchunks(1);
  const int wanted = framecount.interiorsbuilt;
  ASSERT_GT(wanted, 2);
  resetinteriormodels();
  for (int c : chunkids)
    for (int b = 0; b < numbands; b++) chunks[c].band[b] = -1;
  interiorbudget = 2;
  collectchunks(1);
  EXPECT_EQ(2, framecount.interiorsbuilt);
  EXPECT_EQ(wanted - 2, framecount.interiorsdeferred);
  // The nearest chunk's band was built first.
  EXPECT_NE(-1, chunks[chunkids[0]].band[0]);
  int frames = 1;
  while (framecount.interiorsdeferred > 0 && frames < 100) {
    collectchunks(1);
    frames++;
  }
  EXPECT_EQ(0, framecount.interiorsdeferred);
  EXPECT_EQ((wanted + 1) / 2, frames);
}

}  // namespace

// ---------------------------------------------------------------------------
// Voice icons.

namespace {

TEST(voiceicons, LevelOfTheLatestFrameAtLeastAQuarter) {
  voicechannel saved = voicechannels[2];
  voicechannel &ch = voicechannels[2];
  ch.active = 1;
  ch.human = 3;
  ch.writeposition = 0;  // the latest frame is 63
  for (int f = 0; f < voiceframes; f++)
    for (int s = 0; s < voiceframesamples; s++) ch.pcm[f][s] = int16_t(f == 63 ? (s % 2 ? -768 : 768) : 30000);
  EXPECT_FLOAT_EQ(0.75f, voiceiconlevel(2));
  ch.writeposition = 5;  // frame 4: loud
  for (int s = 0; s < voiceframesamples; s++) ch.pcm[4][s] = 0;
  EXPECT_FLOAT_EQ(0.25f, voiceiconlevel(2)) << "a silent channel still shows a faint icon";
  ch.human = -1;
  EXPECT_FLOAT_EQ(-1, voiceiconlevel(2)) << "no speaking human, no icon";
  ch.human = 3;
  ch.active = 0;
  EXPECT_FLOAT_EQ(-1, voiceiconlevel(2));
  EXPECT_FLOAT_EQ(-1, voiceiconlevel(numvoicechannels));
  voicechannels[2] = saved;
}

}  // namespace

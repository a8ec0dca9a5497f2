// The frame drawn for real under Xvfb: the light buffer's shadow of a box on a plane
// against the footprint the processor computes (also from inside the volume), the muzzle
// flash's size, and a scripted practice game's frame whose sky, lit and shadowed ground,
// building and human lie where the processor's projection puts them.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/camera.h"
#include "frame/config.h"
#include "frame/debugrecords.h"
#include "device/assetnumbers.h"
#include "device/draw2d.h"
#include "device/gentextures.h"
#include "device/pools.h"
#include "device/textures.h"
#include "frame/mathlib.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "physics/physics.h"
#include "physics/sprites.h"
#include "program/gameloop.h"
#include "program/hooks.h"
#include "render/chunks.h"
#include "render/frame.h"
#include "render/models.h"
#include "render/scene.h"
#include "render/shadowfins.h"
#include "render/skylight.h"
#include "render/targets.h"
#include "tests/render/glrenderer.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"
#include "world/railway.h"
#include "world/world.h"

using namespace qv;
using namespace qvtest;

namespace {

// The world ray through a texel of a window-size target (row 0 at the bottom).
void pixelray(float *dir, int x, int y, int width, int height) {
  const float nx = (float(x) + 0.5f) / float(width) * 2 - 1, ny = (float(y) + 0.5f) / float(height) * 2 - 1;
  const float f = camera.fov, aspect = float(height) / float(width);
  for (int a = 0; a < 3; a++)
    dir[a] = camera.rows[a] * nx * f + camera.rows[3 + a] * ny * f * aspect - camera.rows[6 + a];
  normalize(dir, dir);
}

// The entry distance of a ray into a box, or -1.
float raybox(const float *from, const float *dir, const float *lo, const float *hi) {
  float t0 = 0, t1 = 1e30f;
  for (int a = 0; a < 3; a++) {
    if (fabsf(dir[a]) < 1e-9f) {
      if (from[a] < lo[a] || from[a] > hi[a]) return -1;
      continue;
    }
    float ta = (lo[a] - from[a]) / dir[a], tb = (hi[a] - from[a]) / dir[a];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return -1;
  }
  return t0;
}

void setview() {
  setperspective(0, 0, 1024, 640, framenear, framefar, camera.fov);
  setcamera(camera.position, camera.rows);
}

class framegl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(hasvbo);
    startmodelrenderer();
    ASSERT_TRUE(rendertargetready);
  }
  void SetUp() override {
    renderlist.count = 0;
    visiblechunklist.count = 0;
    clearmaterialbatches();
    sectorfincount = 0;
    for (item &i : items) i.active = 0;
  }
  void TearDown() override {
    useprogram(-1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
};

constexpr int boxmodel = 100, planemodel = 101;
const float boxlo[3] = {-1, 0, -1}, boxhi[3] = {1, 2, 1};

// A 2-unit box standing on a 60 x 60 plate whose top is y = 0, both in the render list; the
// box casts a shadow, the plate does not.
void boxonplane() {
  buildboxmodel(boxmodel, 1, 1, 1);
  buildboxmodel(planemodel, 30, 0.05f, 30);
  static const float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float boxat[3] = {0, 1, 0}, planeat[3] = {0, -0.05f, 0};
  const int t[2] = {0, 0};
  renderlist.count = 0;
  addrenderinstance(boxmodel, t, instanceshadow, boxat, axes);
  addrenderinstance(planemodel, t, 0, planeat, axes);
  sortrenderlist();
}

// Renders the light buffer from the current camera and compares its red channel with the
// box's footprint computed on the processor; returns the counts of compared pixels.
void comparefootprint(int *shadowed, int *lit, int *wrong) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
  setview();
  renderdepth();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  int w = 0, h = 0;
  std::vector<unsigned char> light = readtexture(rendertextureslot(target_lightbuffer), 0, &w, &h);
  ASSERT_GT(w, 0);
  auto expected = [&](int x, int y) {  // 1 shadowed, 0 lit, -1 not on the plate
    float dir[3];
    pixelray(dir, x, y, w, h);
    if (dir[1] >= 0) return -1;
    const float t = -camera.position[1] / dir[1];
    float p[3];
    vectormultiplyadd(p, camera.position, dir, t);
    if (fabsf(p[0]) > 29 || fabsf(p[2]) > 29) return -1;
    const float onbox = raybox(camera.position, dir, boxlo, boxhi);
    if (onbox >= 0 && onbox < t) return -1;
    float from[3];
    vectormultiplyadd(from, p, sunvector, 0.001f);
    return raybox(from, sunvector, boxlo, boxhi) >= 0 ? 1 : 0;
  };
  *shadowed = *lit = *wrong = 0;
  for (int y = 3; y < h - 3; y += 3) {
    for (int x = 3; x < w - 3; x += 3) {
      const int e = expected(x, y);
      if (e < 0) continue;
      // Pixels at the footprint's edge are left out.
      if (expected(x - 2, y) != e || expected(x + 2, y) != e || expected(x, y - 2) != e || expected(x, y + 2) != e)
        continue;
      const int red = light[(size_t(y) * size_t(w) + size_t(x)) * 4];
      (e ? *shadowed : *lit) += 1;
      if ((red < 128) != (e == 1)) *wrong += 1;
    }
  }
}

TEST_F(framegl, BoxShadowMatchesTheFootprintFromOutsideAndInsideTheVolume) {
  boxonplane();
  float sun[3] = {1, 0.6f, 0.3f};
  normalize(sunvector, sun);
  frameocclusion = 0;

  const float outside[3] = {7, 9, 11}, centre[3] = {0, 0, 0};
  lookat(outside, centre);
  int shadowed, lit, wrong;
  comparefootprint(&shadowed, &lit, &wrong);
  EXPECT_GT(shadowed, 100);
  EXPECT_GT(lit, 1000);
  EXPECT_LE(wrong, (shadowed + lit) / 200) << shadowed << " shadowed, " << lit << " lit";

  // Between the box and the ground on the side away from the sun: the eye is in shadow.
  float inside[3];
  const float boxtop[3] = {0, 1.6f, 0};
  vectormultiplyadd(inside, boxtop, sunvector, -2.4f);
  ASSERT_GT(inside[1], 0.1f);
  float into[3];
  vectormultiplyadd(into, inside, sunvector, -4);
  into[1] = 0;
  lookat(inside, into);
  comparefootprint(&shadowed, &lit, &wrong);
  EXPECT_GT(shadowed, 100);
  EXPECT_GT(lit, 100);
  EXPECT_LE(wrong, (shadowed + lit) / 200) << shadowed << " shadowed, " << lit << " lit";
}

// A model casts at any distance from which its shadow falls in view, the volume drawn
// when the shadow only is in view too; a volume whose shadow lies wholly outside the
// frustum is not drawn. The light buffer shows the footprint from 200 units away (seen
// through a narrow zoom) as from near.
TEST_F(framegl, ModelsCastWhereverTheirShadowIsInView) {
  boxonplane();
  const float sun[3] = {1, 0.6f, 0.3f};
  normalize(sunvector, sun);
  frameocclusion = 0;
  // The middle of the box's shadow on the plate, and a point on it beside the box.
  const float shadowmiddle[3] = {-1.8f, 0, -0.5f}, shadowtip[3] = {-2.6f, 0, -0.6f};
  const struct {
    const char *name;
    float eye[3];
    const float *target;
    float fov;
    bool boxshows, casts;
  } cases[] = {
      {"near", {4, 6, 8}, shadowmiddle, 1, true, true},
      {"200 units away", {-120, 80, -140}, shadowmiddle, 0.04f, true, true},
      {"the shadow only", {-2.6f, 9, -5}, shadowtip, 0.06f, false, true},
      {"looking away", {-30, 20, -35}, nullptr, 1, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    float away[3];
    if (!c.target) vectormultiplyadd(away, c.eye, c.eye, 1);  // straight away from the box
    lookat(c.eye, c.target ? c.target : away);
    camera.fov = c.fov;
    EXPECT_EQ(c.boxshows, sweptboxinfrustum(boxlo, boxhi, nullptr) != 0);
    int shadowed, lit, wrong;
    comparefootprint(&shadowed, &lit, &wrong);
    EXPECT_EQ(c.casts, framecount.shadowvertices > 0);
    if (!c.casts) continue;
    EXPECT_GT(shadowed, 100) << lit << " lit";
    EXPECT_LE(wrong, (shadowed + lit) / 100) << shadowed << " shadowed, " << lit << " lit";
  }
  camera.fov = 1;
}

TEST_F(framegl, MuzzleFlashSize) {
  item &it = items[7];
  memset(&it, 0, sizeof it);
  it.active = 1;
  it.type = 2;  // the M-16
  it.flash = 8;
  identitymatrix(it.rows);
  const float s = muzzleflashsize(8), m = itemtypes[2].muzzlepoint[2];
  ASSERT_FLOAT_EQ(0.25f, s);
  // Seen from above, 200 pixels a unit: x to the right, z down the window.
  beginwindowdraw(1024, 640);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-2.56, 2.56, -1.6, 1.6, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const float down[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  setcamera(nullptr, down);
  glDisable(GL_CULL_FACE);
  rendermuzzleflashes();
  litbox box = findlit(0, 64);
  ASSERT_GT(box.count, 0);
  const int width = qv::videowidth;
  const float scale = float(width) / 5.12f;
  EXPECT_NEAR(2 * s * scale, box.right - box.left + 1, 3);         // x from -s to s
  EXPECT_NEAR(4.5f * s * scale, box.bottom - box.top + 1, 3);       // z from m - 4s to m + s/2
  EXPECT_NEAR(float(qv::videoheight) / 2 + (m - 1.75f * s) * scale, box.centrey(), 2);
  EXPECT_NEAR(float(width) / 2, box.centrex(), 2);
  it.active = 0;
}

TEST_F(framegl, SparkDrawnAtHalfAlphaWith16TicksLeft) {
  // A plain white sprite picture.
  spritetexture = 300;
  ASSERT_TRUE(setworkimage(4, 4, 255, 255, 255, 255));
  storeworkimage(spritetexture, 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST, GL_NEAREST);
  clearsprites();
  const float at[3] = {0, 0, 0};
  const int s = createsprite(spritespark, at, nullptr, 0.5f);
  ASSERT_EQ(0, s);
  const float eye[3] = {0, 0, 5};
  lookat(eye, at);
  struct row {
    int life, red;
  };
  for (const row r : {row{16, 128}, row{65535, 255}, row{8, 64}}) {
    sprites[s].life = r.life;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    setview();
    rendersprites();
    const rgba centre = readpixel(qv::videowidth / 2, qv::videoheight / 2);
    EXPECT_NEAR(r.red, centre.r, 3) << "life " << r.life;
    EXPECT_NEAR(r.red * 0.75, centre.b, 3) << "life " << r.life;
    // The quad is a square of half size 0.5 facing the camera: 0.1 of the view's half width.
    const litbox box = findlit(0, 20);
    EXPECT_NEAR(qv::videowidth * 0.1f, box.right - box.left + 1, 3);
  }
  clearsprites();
  glEnable(GL_DEPTH_TEST);
}

// The sprites are drawn back to front by their depth along the view. A sprite's place can
// come from a host's event (a bullet's hit, a body's blood), so it may lie anywhere: one
// millions of units behind the camera, or more, sorts after every nearer one, with the
// last key, and one in front stays first.
TEST_F(framegl, SpritesAnyDistanceBehindTheCameraSortAfterTheNearerOnes) {
  clearsprites();
  const float eye[3] = {0, 0, 0}, ahead[3] = {0, 0, -1};
  lookat(eye, ahead);
  const float behind[] = {-5, 0, 1000, 4000000, 1e7f, 1e12f, 3e38f, INFINITY};
  for (float z : behind) {
    const float at[3] = {0, 0, z};
    ASSERT_GE(createsprite(spritespark, at, nullptr, 0.5f), 0);
  }
  setview();
  rendersprites();
  const int n = int(sizeof behind / sizeof behind[0]);
  ASSERT_EQ(sortcount, n);
  for (int i = 1; i < n; i++) EXPECT_LE(sortkeys[i - 1], sortkeys[i]) << "sprite " << i << " at " << behind[i];
  for (int i = 4; i < n; i++) EXPECT_EQ(sortkeys[i], 4294967040u) << "sprite " << i << " at " << behind[i];
  EXPECT_EQ(sortorder[0], 0) << "the sprite in front is drawn first";
  clearsprites();
}

// The landscape leaves out what lies buried under the city unless the camera stands in a
// structure cell. A client's camera stands where its host put its body, which may be any
// float at all: a camera outside the city's cells, or at no number, stands in none, and the
// landscape is drawn as from anywhere outside the city.
TEST_F(framegl, TheLandscapeIsDrawnFromACameraAtAnyPlace) {
  const world kept = worlds[0];
  worlds[0] = {};
  worlds[0].active = 1;
  worlds[0].size[0] = worlds[0].size[1] = worlds[0].size[2] = 2;
  worlds[0].cellsize = 4;
  worlds[0].invcellsize = 0.25f;
  const int plain = frameplain;
  frameplain = 0;
  const float nowhere = std::nanf("");
  const float places[][3] = {{10, 2, 10},  {1e30f, 0, 0},   {0, -1e30f, 0},   {0, 0, 3e9f},
                             {nowhere, 2, 2}, {INFINITY, 0, 0}, {0, -INFINITY, nowhere}};
  // The tiles a camera at an ordinary place outside the cells draws: every camera draws them.
  const float outside[3] = {-10, 2, 600};
  memcpy(camera.position, outside, sizeof camera.position);
  framecount.landscapetiles = -1;
  renderlandscape(0);
  const int tiles = framecount.landscapetiles;
  ASSERT_GE(tiles, 0);
  for (const auto &at : places) {
    SCOPED_TRACE(at[0]);
    memcpy(camera.position, at, sizeof camera.position);
    framecount.landscapetiles = -1;
    renderlandscape(0);
    EXPECT_EQ(framecount.landscapetiles, tiles) << "the landscape pass ran to its end";
  }
  useprogram(-1);
  frameplain = plain;
  worlds[0] = kept;
}

TEST_F(framegl, OcclusionSettingSurvivesFramesAndTheGreenChannelIsFlat) {
  occlusion = 1;
  frameocclusion = 1;
  const float eye[3] = {0, 5, 10}, at[3] = {0, 0, 0};
  lookat(eye, at);
  renderscene();
  EXPECT_EQ(1, occlusion) << "the saved setting is the user's";
  EXPECT_EQ(0, frameocclusion);
  int w = 0, h = 0;
  std::vector<unsigned char> light = readtexture(rendertextureslot(target_lightbuffer), 0, &w, &h);
  ASSERT_GT(w, 0);
  for (int y = 0; y < h; y += 37)
    for (int x = 0; x < w; x += 41) ASSERT_NEAR(128, light[(size_t(y) * size_t(w) + size_t(x)) * 4 + 1], 1);
}

// The resting cases and debris go to their buffers whole, as dynamic data (they are
// uploaded again whenever a list grows), through the hook the program registers.
TEST_F(framegl, BakedListsGoWholeToDynamicBuffers) {
  registerprogramhooks();  // as the start-up does
  ASSERT_NE(nullptr, spritehooks.uploadbakedlist);
  static bakedvertex vertices[6];
  for (int v = 0; v < 6; v++) vertices[v] = {{float(v), 2, 3}, 0.5f, 0.25f, {0, 1, 0}};
  for (int kind = 0; kind < 2; kind++) {
    SCOPED_TRACE(kind);
    for (int count : {3, 6}) {
      bakedlist list = {count, 6, vertices, 1};
      spritehooks.uploadbakedlist(kind, list);
      glBindBuffer(GL_ARRAY_BUFFER, buffers[spare4buffers + 1 + kind].vertices);
      GLint usage = 0, size = 0;
      glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
      glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
      EXPECT_EQ(GL_DYNAMIC_DRAW, usage);
      ASSERT_EQ(int(sizeof(bakedvertex)) * count, size);
      std::vector<bakedvertex> back(static_cast<size_t>(count));
      glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, back.data());
      EXPECT_EQ(0, memcmp(back.data(), vertices, size_t(size)));
      glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
  }
}

TEST(effects, SpriteAlphaFadesOverTheLast32Ticks) {
  EXPECT_FLOAT_EQ(0.5f, spritealpha(16));
  EXPECT_FLOAT_EQ(1, spritealpha(32));
  EXPECT_FLOAT_EQ(1, spritealpha(65535));
  EXPECT_FLOAT_EQ(0, spritealpha(0));
}

}  // namespace

namespace {

// The pixel of a w x h target that a world point lands on (row 0 at the bottom); false
// behind the camera.
bool projectpoint(const float *p, int w, int h, int *x, int *y) {
  float d[3];
  vectorsub(d, p, camera.position);
  const float z = -dotproduct(d, camera.rows + 6);
  if (z <= 0) return false;
  const float aspect = float(h) / float(w);
  const float nx = dotproduct(d, camera.rows) / z / camera.fov;
  const float ny = dotproduct(d, camera.rows + 3) / z / (camera.fov * aspect);
  *x = int((nx + 1) * 0.5f * float(w));
  *y = int((ny + 1) * 0.5f * float(h));
  return true;
}

std::vector<unsigned char> drawscene(int *w, int *h) {
  renderscene();
  return readtexture(rendertextureslot(target_scene), 0, w, h);
}

}  // namespace

// A corporation base, the train's stop points, one railway triangle and one particle link
// laid apart in an empty city: with the overlay on, each changes pixels around where the
// processor projects it, and nothing is drawn without the debug switch.
TEST_F(framegl, DebugOverlayShowsBasesMarkersRailwayAndParticleLinks) {
  for (corporation &c : corporations) c = corporation{};
  const float basemin[3] = {-10, 0, -1}, basemax[3] = {-7, 3, 1};
  const float hqmin[3] = {-9.5f, 0, -0.5f}, hqmax[3] = {-7.5f, 2, 0.5f};
  memcpy(corporations[0].baseboxmin, basemin, sizeof basemin);
  memcpy(corporations[0].baseboxmax, basemax, sizeof basemax);
  memcpy(corporations[0].hqboxmin, hqmin, sizeof hqmin);
  memcpy(corporations[0].hqboxmax, hqmax, sizeof hqmax);
  const float markers[2][3] = {{-2, 5, 0}, {2, 5, 0}};
  for (int n = 0; n < 2; n++) memcpy(tracknodes[n].position, markers[n], sizeof markers[n]);
  railwaysegment &seg = railwaysegments[0];
  seg = railwaysegment{};
  const float corners[3][3] = {{5, 0, -1}, {9, 0, -1}, {7, 3, 0}};
  memcpy(seg.vertices, corners, sizeof corners);
  seg.vertexcount = 3;
  seg.trianglecount = 1;
  seg.triangles[0][0] = 0, seg.triangles[0][1] = 1, seg.triangles[0][2] = 2;
  numofrailwaysegments = 1;
  numofparticles = 0;
  numofbonds = 0;
  const float ends[2][3] = {{-3, -1, 2}, {3, -1, 2}};
  int p[2];
  for (int k = 0; k < 2; k++) p[k] = createparticle(0, ends[k], nullptr, 1, -1);
  ASSERT_GE(p[1], 0);
  const int b = createbond(0, p[0], p[1], -1);
  ASSERT_GE(b, 0);

  const float eye[3] = {0, 6, 24}, at[3] = {0, 1, 0};
  lookat(eye, at);
  debugdraw = 0;
  int w = 0, h = 0;
  const std::vector<unsigned char> plain = drawscene(&w, &h);
  ASSERT_GT(w, 0);
  debugdraw = 1;
  const std::vector<unsigned char> overlay = drawscene(&w, &h);
  debugdraw = 0;

  auto changed = [&](int x0, int y0, int radius) {
    int count = 0;
    for (int y = std::max(0, y0 - radius); y <= std::min(h - 1, y0 + radius); y++)
      for (int x = std::max(0, x0 - radius); x <= std::min(w - 1, x0 + radius); x++) {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
        if (memcmp(&plain[i], &overlay[i], 3) != 0) count++;
      }
    return count;
  };
  const struct {
    const char *what;
    float point[3];
  } probes[] = {
      {"base box edge", {-10, 1.5f, 1}},
      {"headquarters box edge", {-7.5f, 1, 0.5f}},
      {"first marker sphere", {-2, 5, 0}},
      {"second marker sphere", {2, 5, 0}},
      {"railway triangle edge", {6, 1.5f, -0.5f}},
      {"particle link", {0, -1, 2}},
  };
  for (const auto &probe : probes) {
    int x = 0, y = 0;
    ASSERT_TRUE(projectpoint(probe.point, w, h, &x, &y)) << probe.what;
    ASSERT_TRUE(x > 4 && y > 4 && x < w - 4 && y < h - 4) << probe.what;
    if (qvtest::debugon()) {
      EXPECT_GT(changed(x, y, 3), 0) << probe.what;
    } else {
      EXPECT_EQ(0, changed(x, y, 3)) << probe.what;
    }
  }
  // Away from every shape the picture is the same.
  int x = 0, y = 0;
  const float empty[3] = {0, 12, -20};
  ASSERT_TRUE(projectpoint(empty, w, h, &x, &y));
  EXPECT_EQ(0, changed(x, y, 3));
  if (!qvtest::debugon()) {
    EXPECT_EQ(plain, overlay);
  }

  for (corporation &c : corporations) c = corporation{};
  numofrailwaysegments = 0;
  numofparticles = 0;
  numofbonds = 0;
}

// Interiors drawn for real under Xvfb: the fins of slots in different quarters come from
// different pool buffers, and an interior's fins darken the light buffer's red channel
// exactly where the processor finds the sun blocked.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "device/device.h"
#include "device/gentextures.h"
#include "device/pools.h"
#include "device/shaders.h"
#include "device/textures.h"
#include "render/chunks.h"
#include "render/frame.h"
#include "render/programs.h"
#include "render/skylight.h"
#include "render/targets.h"
#include "tests/render/glrenderer.h"
#include "tests/render/piecefixture.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"

using namespace qv;
using namespace qvtest;

namespace {

const uint16_t plainwords[8] = {12, 12, 12, 12, 12, 12, 12, 12};
const int floorpiece = 65020, wallpiece = 65021;

class interiorgl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(hasvbo);
    startrenderer();
    initvertexpools();
  }
  void SetUp() override {
    qvtest::emptyworlds();
    releasestaleinteriors();
    initvertexpools();
    makepiece(floorpiece, {floorquad0}, 0);
    makepiece(wallpiece, {wallquad0}, 0);
  }
  void TearDown() override {
    resetinteriormodels();
    clearblockmodel(floorpiece);
    clearblockmodel(wallpiece);
    useprogram(-1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  // A chunk at chunk coordinates (cx, 0, 0) with a wall piece in band 0, built into the
  // slot and marked visible.
  static int wallinto(int cx, int slot) {
    setcell(0, cx * 8, 7, 0, 0x40000000, plainwords);
    placecellobject(0, cx * 8, 0, 0, pieceorigin(wallpiece), plainwords);
    int c = findcellchunk(0, cx * 8, 0, 0);
    interiormodelloc = slot;
    EXPECT_EQ(slot, buildinterior(c, 0));
    chunks[c].bandvisible[0] = 1;
    return c;
  }
};

GLint arraybinding() {
  GLint b = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &b);
  return b;
}

TEST_F(interiorgl, SlotsOfDifferentQuartersBindDifferentPoolBuffers) {
  int a = wallinto(0, 100), b = wallinto(1, 600), c = wallinto(2, 120);
  ASSERT_NE(vertexpools[1].buffer, vertexpools[3].buffer);
  ASSERT_GT(interiormodels[100].fincount, 0);
  boundinteriorfinbuffer = -1;
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  renderinteriorshadow(a);
  EXPECT_EQ(GLint(vertexpools[1].buffer), arraybinding());
  renderinteriorshadow(b);
  EXPECT_EQ(GLint(vertexpools[3].buffer), arraybinding());
  EXPECT_EQ(int(vertexpools[3].buffer), boundinteriorfinbuffer);
  // Two of one quarter bind it once: the second sees it bound already and binds nothing.
  renderinteriorshadow(a);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  renderinteriorshadow(c);
  EXPECT_EQ(0, arraybinding());
  // Only visible bands draw; a band without a slot is skipped.
  chunks[a].bandvisible[0] = 0;
  boundinteriorfinbuffer = -1;
  renderinteriorshadow(a);
  EXPECT_EQ(-1, boundinteriorfinbuffer);
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// The scene framebuffer, looking straight down on x, z in [-8, 24] from above.
void topdownview() {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
  glViewport(0, 0, videowidth, videoheight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-16, 16, -16, 16, 1, 200);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(90, 1, 0, 0);
  glTranslatef(-8, -100, -8);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

// The window pixel (x from the left, y from the bottom) that shows floor point (x, z).
void pixelof(float x, float z, int *px, int *py) {
  *px = int((x - 8 + 16) / 32 * float(videowidth));
  *py = int((-(z - 8) + 16) / 32 * float(videoheight));
}

// Where the sun's ray from floor point p meets the wall quad (x 4..8, y 8..12, z 14),
// the processor's answer to "is p in the wall's shadow".
bool sunblocked(const float *p, const float *sun) {
  if (sun[2] <= 0) return false;
  float t = (14 - p[2]) / sun[2];
  float x = p[0] + sun[0] * t, y = p[1] + sun[1] * t;
  return t > 0 && x > 4 && x < 8 && y > 8 && y < 12;
}

TEST_F(interiorgl, InteriorFinsDarkenTheLightBufferWhereTheSunIsBlocked) {
  if (!hastwosidedstencil && !hasatistencil) GTEST_SKIP() << "no separate stencil operations";
  // Floors over the first 8 x 8 cells of band 0, the wall in cell (1, 2, 3) of band 1.
  setcell(0, 0, 7, 0, 0x40000000, plainwords);
  int c = findcellchunk(0, 0, 7, 0);
  for (int z = 0; z < 8; z++)
    for (int x = 0; x < 8; x++) placecellobject(0, x, 0, z, pieceorigin(floorpiece), plainwords);
  placecellobject(0, 1, 2, 3, pieceorigin(wallpiece), plainwords);
  ASSERT_GE(buildinterior(c, 0), 0);
  ASSERT_GE(buildinterior(c, 1), 0);
  chunks[c].bandvisible[0] = chunks[c].bandvisible[1] = 1;
  float raw[3] = {0.1f, 1, 1};
  normalize(sunvector, raw);

  // Depth: the interiors from vertex pool 0.
  topdownview();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(~0u);
  glClearColor(0, 0, 0, 0);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  ASSERT_EQ(1, useprogram(program_depth));
  glBindBuffer(GL_ARRAY_BUFFER, vertexpools[0].buffer);
  glEnableClientState(GL_VERTEX_ARRAY);
  renderinterior(c, 1);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  // Volumes: the interior fins, extruded by 1 / sun.y.
  beginshadowvolumes();
  ASSERT_EQ(1, useprogram(program_shadowproject));
  glUniform3fvARB(programuniform(program_shadowproject, "lightdirection"), 1, sunvector);
  glUniform3fARB(programuniform(program_shadowproject, "shadowlength"), 1 / sunvector[1], 0, 0);
  for (int unit : {0, 1}) {
    glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  boundinteriorfinbuffer = -1;
  renderinteriorshadow(c);
  for (int unit : {1, 0}) {
    glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  useprogram(-1);
  disabletwosidedstencil();

  // Red where no volume counts.
  glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_EQUAL, 0, ~0u);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3f(1, 1, 1);
  glBegin(GL_QUADS);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glFinish();

  int shadowed = 0, lit = 0;
  for (float z = 0.5f; z < 24; z += 1.0f)
    for (float x = 0.5f; x < 24; x += 1.0f) {
      if (fabsf(z - 14) < 1.5f) continue;  // the wall itself, seen edge on
      const float p[3] = {x, 0.25f, z};
      // Leave out points within a unit of the shadow's outline.
      bool blocked = sunblocked(p, sunvector);
      bool sure = true;
      for (float dx : {-1.0f, 1.0f})
        for (float dz : {-1.0f, 1.0f}) {
          const float q[3] = {x + dx, 0.25f, z + dz};
          sure = sure && sunblocked(q, sunvector) == blocked;
        }
      if (!sure) continue;
      int px, py;
      pixelof(x, z, &px, &py);
      unsigned char rgba[4];
      glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
      EXPECT_EQ(blocked ? 0 : 255, rgba[0]) << "floor point " << x << ", " << z;
      (blocked ? shadowed : lit)++;
    }
  EXPECT_GT(shadowed, 3);
  EXPECT_GT(lit, 100);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

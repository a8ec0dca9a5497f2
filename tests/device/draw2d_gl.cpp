/*
 * Checks the 2D drawing layer against a live OpenGL context by reading back the window's pixels
 * and the GL state. Each test starts from the fixture: font 0's virtual screen at 1024×640, a
 * black window and begin2d's state. Quads are mostly drawn with texture -1 and located with
 * findlit's bounding box of lit pixels, or probed with readpixel. The projection and camera tests
 * read the GL matrices instead. The display-mode tests need no drawing, only builddisplaymodes and
 * listdisplaymodes filling the shared mode table.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "device/draw2d.h"
#include "device/text.h"
#include "device/textures.h"
#include "device/window.h"
#include "tests/support/glsupport.h"

using namespace qv;

namespace {

using box = qvtest::litbox;
using qvtest::findlit;

// A picture in a slot: the top half red, the bottom half green.
void makehalves(int slot) {
  ASSERT_EQ(setworkimage(16, 16, 0, 255, 0, 255), 1);
  // Rows 8–15 are painted red; FlipDrawsThePictureUpsideDown expects red at the top of an
  // unflipped draw, so the work image's row 0 is its bottom row.
  for (int row = 8; row < 16; row++)
    for (int col = 0; col < 16; col++) setworkpixel(col, row, 255, 0, 0, 255);
  storeworkimage(slot, 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST, GL_NEAREST);
}

class draw2dtest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture is rebuilt for every test, so the static flag keeps gentexturenames to a single
    // call per process.
    static int named = 0;
    if (!named) gentexturenames();
    named = 1;
    font = 0;
    fonts[0].virtualwidth = 1024;
    fonts[0].virtualheight = 640;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    begin2d();
  }
};

TEST_F(draw2dtest, Begin2dSetsTheState) {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[1], 0);
  EXPECT_EQ(viewport[2], videowidth);
  EXPECT_EQ(viewport[3], videoheight);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  GLboolean depthwrites = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthwrites);
  EXPECT_FALSE(depthwrites);
  // The virtual screen covers the window, y down.
  drawimage(-1, 0, 0, 1024, 320, 0, 1, 0, 0, 1);
  box red = findlit(0);
  EXPECT_EQ(red.left, 0);
  EXPECT_EQ(red.top, 0);
  EXPECT_EQ(red.right, videowidth - 1);
  EXPECT_EQ(red.bottom, videoheight / 2 - 1);
  // Texturing is on again after an untextured quad.
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(draw2dtest, SmallerVirtualScreenScalesUp) {
  setvirtualscreen(512, 320);
  begin2d();
  drawimage(-1, 0, 0, 256, 160, 0, 0, 1, 0, 1);
  // Restored before the pixels are read, so later tests and the fixture's begin2d see the usual
  // 1024×640 screen.
  setvirtualscreen(1024, 640);
  box green = findlit(1);
  EXPECT_EQ(green.right, videowidth / 2 - 1);
  EXPECT_EQ(green.bottom, videoheight / 2 - 1);
}

TEST_F(draw2dtest, ImageAlignment) {
  struct testcase {
    int flags;
    int left, top;
  } cases[] = {{0, 200, 100}, {1, 150, 100}, {2, 100, 100}, {5, 150, 80}, {8, 200, 60}, {10, 100, 60}, {3, 150, 100}};
  for (const testcase &t : cases) {
    SCOPED_TRACE(t.flags);
    glClear(GL_COLOR_BUFFER_BIT);
    drawimage(-1, 200, 100, 100, 40, t.flags, 1, 1, 1, 1);
    box b = findlit(0);
    EXPECT_EQ(b.left, t.left);
    EXPECT_EQ(b.top, t.top);
    EXPECT_EQ(b.right, t.left + 99);
    EXPECT_EQ(b.bottom, t.top + 39);
  }
}

TEST_F(draw2dtest, FlipDrawsThePictureUpsideDown) {
  makehalves(900);
  drawimage(900, 100, 100, 64, 64, 0, 1, 1, 1, 1);
  EXPECT_GT(qvtest::readpixel(130, 110).r, 200);  // top: red
  EXPECT_GT(qvtest::readpixel(130, 155).g, 200);  // bottom: green
  glClear(GL_COLOR_BUFFER_BIT);
  drawimage(900, 100, 100, 64, 64, 0x80, 1, 1, 1, 1);
  EXPECT_GT(qvtest::readpixel(130, 110).g, 200);
  EXPECT_GT(qvtest::readpixel(130, 155).r, 200);
}

TEST_F(draw2dtest, CursorSpansThreeTimesItsSize) {
  ASSERT_EQ(setworkimage(16, 16, 255, 255, 255, 255), 1);
  storeworkimage(cursortexture, 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST, GL_NEAREST);
  // A size of 8 draws a 24-pixel square centred on the point: 300 - 12 = 288 and 200 - 12 = 188.
  drawcursor(300, 200, 8, 1, 1, 1, 1);
  box b = findlit(0);
  EXPECT_EQ(b.left, 288);
  EXPECT_EQ(b.top, 188);
  EXPECT_EQ(b.right - b.left + 1, 24);
  EXPECT_EQ(b.bottom - b.top + 1, 24);
}

TEST_F(draw2dtest, RectOutlineTracesTheEdges) {
  drawrectoutline(200, 100, 100, 50, 0, 1, 1, 1, 1);
  // Line rasterisation may land a pixel either side of an edge, hence the tolerance of 1.
  box b = findlit(0, 60);
  EXPECT_NEAR(b.left, 200, 1);
  EXPECT_NEAR(b.top, 100, 1);
  EXPECT_NEAR(b.right, 300, 1);
  EXPECT_NEAR(b.bottom, 150, 1);
  EXPECT_LT(qvtest::readpixel(250, 125).r, 10);  // hollow
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
}

TEST_F(draw2dtest, VirtualRectanglesToWindowPixels) {
  int savedw = videowidth, savedh = videoheight;
  videowidth = 1280;
  videoheight = 800;
  int r[4];
  // The scale is 1280 / 1024 = 1.25 on both axes. Virtual y runs down and pixel y up, so the
  // virtual bottom half starts at pixel row 0.
  virtualrecttopixels(0, 0, 1024, 640, r);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 1280);
  EXPECT_EQ(r[3], 800);
  virtualrecttopixels(0, 320, 512, 320, r);  // the bottom-left quarter
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 640);
  EXPECT_EQ(r[3], 400);
  virtualrecttopixels(512, 0, 512, 320, r);  // the top-right quarter
  EXPECT_EQ(r[0], 640);
  EXPECT_EQ(r[1], 400);
  videowidth = savedw;
  videoheight = savedh;
}

TEST_F(draw2dtest, PerspectiveAndOrthoViews) {
  // The rectangle is the virtual bottom-left quarter, so viewport and scissor both start at pixel
  // (0, 0) with half the window's size.
  setperspective(0, 320, 512, 320, 0.5f, 100, 2);
  GLint viewport[4], scissor[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_SCISSOR_BOX, scissor);
  const GLint expected[4] = {0, 0, videowidth / 2, videoheight / 2};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(viewport[i], expected[i]);
    EXPECT_EQ(scissor[i], expected[i]);
  }
  float m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  // Frustum of +-near * zoom across and +-near * (window height / width) * zoom up.
  float windowaspect = float(videoheight) / float(videowidth);
  EXPECT_NEAR(m[0], 1 / 2.0f, 1e-5);
  EXPECT_NEAR(m[5], 1 / (windowaspect * 2.0f), 1e-4);
  // This is the standard frustum depth term -2·far·near / (far - near), with near 0.5 and far 100.
  EXPECT_NEAR(m[14], -2 * 100 * 0.5f / (100 - 0.5f), 1e-4);
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_FLOAT_EQ(m[0], 1);
  EXPECT_FLOAT_EQ(m[12], 0);

  setortho(0, 0, 1024, 640, 4, 2, 8);
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  EXPECT_NEAR(m[0], 1 / 4.0f, 1e-6);
  EXPECT_NEAR(m[5], 1 / 2.0f, 1e-6);
  // -1/8 equals -2 / (far - near), a depth range of 16 units.
  EXPECT_NEAR(m[10], -1 / 8.0f, 1e-6);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], videowidth);
  EXPECT_EQ(viewport[3], videoheight);
}

TEST_F(draw2dtest, CameraUndoesTheTransformOfTheSamePose) {
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  // An orientation: rows right, up, back.
  const float rotation[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
  const float position[3] = {3, -2, 7};
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  multiplytransform(position, rotation);
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // A model's x axis maps to the rotation's first row, and its origin to the position.
  EXPECT_NEAR(m[0], rotation[0], 1e-6);
  EXPECT_NEAR(m[1], rotation[1], 1e-6);
  EXPECT_NEAR(m[2], rotation[2], 1e-6);
  EXPECT_NEAR(m[8], rotation[6], 1e-6);
  EXPECT_NEAR(m[12], 3, 1e-6);
  EXPECT_NEAR(m[13], -2, 1e-6);
  EXPECT_NEAR(m[14], 7, 1e-6);
  glLoadIdentity();
  // setcamera applies the inverse of the pose, so following it with the same pose's transform must
  // leave the identity.
  setcamera(position, rotation);
  multiplytransform(position, rotation);
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], (i % 5 == 0) ? 1 : 0, 1e-5) << i;
  // Missing arguments skip their step.
  glLoadIdentity();
  setcamera(nullptr, nullptr);
  multiplytransform(position, nullptr);
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // With a null rotation the transform still translates, as m[12] = 3 shows.
  EXPECT_FLOAT_EQ(m[0], 1);
  EXPECT_FLOAT_EQ(m[12], 3);
  // This leaves the modelview clean for the tests that follow.
  glLoadIdentity();
}

TEST(displaymodes, OneEntryPerWidthThen1024x640) {
  const int widths[] = {800, 1024, 800, 1280, 1024};
  const int heights[] = {600, 768, 480, 1024, 640};
  // Both 800-wide modes end up as one entry with the later height, 480. Width 1024 likewise keeps
  // 640, and entries come in order of each width's first appearance. 1024×640 is then appended, so
  // it also appears at index 1.
  builddisplaymodes(widths, heights, 5);
  ASSERT_EQ(numdisplaymodes, 4);
  EXPECT_EQ(displaymodes[0].width, 800);
  EXPECT_EQ(displaymodes[0].height, 480);
  EXPECT_EQ(displaymodes[1].height, 640);
  EXPECT_EQ(displaymodes[2].width, 1280);
  EXPECT_EQ(displaymodes[3].width, 1024);
  EXPECT_EQ(displaymodes[3].height, 640);
  for (int i = 0; i < numdisplaymodes; i++) EXPECT_EQ(displaymodes[i].colordepth, 32);
  // At most 512 modes are read, so the list never overflows.
  std::vector<int> many(600), h(600, 1);
  for (int i = 0; i < 600; i++) many[size_t(i)] = i + 1;
  // Widths 1 to 512 fill the slots before the last one, and the appended 1024×640 takes the final
  // slot.
  builddisplaymodes(many.data(), h.data(), 600);
  EXPECT_EQ(numdisplaymodes, maxdisplaymodes);
  EXPECT_EQ(displaymodes[maxdisplaymodes - 2].width, 512);
  EXPECT_EQ(displaymodes[maxdisplaymodes - 1].width, 1024);
}

TEST(displaymodes, TheDisplaysModes) {
  listdisplaymodes();
  ASSERT_GE(numdisplaymodes, 1);
  EXPECT_EQ(displaymodes[numdisplaymodes - 1].width, 1024);
  EXPECT_EQ(displaymodes[numdisplaymodes - 1].height, 640);
  // The inner bound leaves out the last entry, because the appended 1024×640 may share its width
  // with a mode from the display.
  for (int i = 0; i + 1 < numdisplaymodes; i++)
    for (int j = i + 1; j + 1 < numdisplaymodes; j++) EXPECT_NE(displaymodes[i].width, displaymodes[j].width);
}

}  // namespace

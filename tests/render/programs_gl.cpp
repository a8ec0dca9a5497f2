// The renderer's GL side for real under Xvfb: the eleven programs compile and link with
// their status checked, the scene framebuffer is complete, the depth program's packed eye
// distance reads back, the sky pass matches the processor's scattering, and the lit programs'
// powers match powf.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "frame/mathlib.h"
#include "device/device.h"
#include "device/draw2d.h"
#include "device/shaders.h"
#include "render/frame.h"
#include "render/programs.h"
#include "render/scene.h"
#include "render/shadertext.h"
#include "render/skylight.h"
#include "render/targets.h"
#include "tests/render/glrenderer.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

// Fixture for the GL tests. The renderer is started once for the whole suite, and each test ends
// with no program in use and the default framebuffer bound, so a test that binds the scene
// framebuffer or a program leaves neither to the next.
class rendergl : public ::testing::Test {
 protected:
  // Runs once before the first test; the assertion stops setup where shader objects are lacking.
  // The text startrenderer returns is kept so later failures can print it.
  static void SetUpTestSuite() {
    ASSERT_TRUE(hasshaderobjects);
    shaderlogtext = qvtest::startrenderer();
  }
  // The shader log from the suite's start, shared by every test; AllProgramsLink prints it when a
  // build fails and searches it for "did not".
  static std::string shaderlogtext;
  void TearDown() override {
    useprogram(-1);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
};
std::string rendergl::shaderlogtext;

TEST_F(rendergl, AllProgramsLink) {
  // Each slot below numrenderprograms is checked two ways: the table's built flag, and the link
  // status GL itself reports for the program object.
  for (int p = 0; p < numrenderprograms; p++) {
    EXPECT_EQ(1, programs[p].built) << programdescs[p].name << "\n" << shaderlogtext;
    GLint linked = 0;
    glGetObjectParameterivARB(programs[p].program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    EXPECT_EQ(1, linked) << programdescs[p].name;
  }
  EXPECT_EQ(1, renderprogramsready());
  EXPECT_EQ(std::string::npos, shaderlogtext.find("did not")) << shaderlogtext;
  // The samplers and per-frame uniforms the passes need are found.
  EXPECT_GE(programuniform(program_sectorwindow, "viewposition"), 0);
  EXPECT_GE(programuniform(program_sectorwindow, "worldposition"), 0);
  EXPECT_GE(programuniform(program_atmosphere, "lightdirection"), 0);
  EXPECT_GE(programuniform(program_blur, "blurfilter2"), 0);
  EXPECT_GE(programuniform(program_landscape, "lightdiffuse"), 0);
  EXPECT_GE(programuniform(program_shadowproject, "shadowlength"), 0);
  // The depth program is expected to lack this uniform, so programuniform answers -1 for it.
  EXPECT_EQ(-1, programuniform(program_depth, "ooresolution"));
  EXPECT_GE(programlocation[program_model].samplers[2], 0);
  EXPECT_GE(programlocation[program_occlusion].samplers[1], 0);
  // The constants are set: ooresolution of the window size, the atmosphere's constants.
  float value[4] = {0, 0, 0, 0};
  // The value is read back from GL, so this checks what the linked program holds. Its first two
  // parts are the reciprocals of the window size, e.g. 1/1024 for a 1024-wide window.
  glGetUniformfvARB(programs[program_blur].program, programuniform(program_blur, "ooresolution"), value);
  EXPECT_FLOAT_EQ(1.0f / float(videowidth), value[0]);
  EXPECT_FLOAT_EQ(1.0f / float(videoheight), value[1]);
  glGetUniformfvARB(programs[program_atmosphere].program, programuniform(program_atmosphere, "atmoconstant"), value);
  EXPECT_FLOAT_EQ(637.1f, value[3]);
  GLint unit = -1;
  // A sampler uniform holds a texture unit number; the model program's sampler 2 is expected on
  // unit 2.
  glGetUniformivARB(programs[program_model].program, programlocation[program_model].samplers[2], &unit);
  EXPECT_EQ(2, unit);
}

// The fragment shader lacks a semicolon, so compileshaderprogram gives 0. The test then relies on
// the slot staying unusable (useprogram gives 0) and on shaderoutput.txt in the scratch folder
// naming the failure.
TEST_F(rendergl, BrokenProgramIsMarkedAndLogged) {
  qvtest::scratchfolder folder;
  clearshaderlog();
  EXPECT_EQ(0, compileshaderprogram(program_blur, "void main() { gl_Position = ftransform(); }\n",
                                    "void main() { gl_FragColor = vec4(1.0) }\n"));
  EXPECT_EQ(0, renderprogramsready());
  EXPECT_EQ(0, useprogram(program_blur));
  EXPECT_NE(std::string::npos, qvtest::readfile("shaderoutput.txt").find("did not compile"));
  // Rebuilding every program restores the blur slot, so the later tests in the suite see all
  // programs ready again.
  buildprograms();
  EXPECT_EQ(1, renderprogramsready());
}

TEST_F(rendergl, FramebufferIsComplete) {
  EXPECT_EQ(1, rendertargetswitch);
  EXPECT_EQ(1, rendertargetready);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
  EXPECT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE), glCheckFramebufferStatus(GL_FRAMEBUFFER));
  GLint stencil = 0, depth = 0;
  // The depth and stencil attachments are expected at 24 and 8 bits.
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
  EXPECT_EQ(8, stencil);
  EXPECT_EQ(24, depth);
  // Every render target is expected at the window's size, read from the texture table.
  for (int t = 0; t < numrendertargets; t++) {
    EXPECT_EQ(videowidth, textures[rendertextureslot(t)].width);
    EXPECT_EQ(videoheight, textures[rendertextureslot(t)].height);
  }
  // The view-distance target is expected to use nearest filtering, so each texel's packed bytes
  // are read as they were written.
  EXPECT_EQ(GL_NEAREST, textures[rendertextureslot(target_viewdistance)].minfilter);
}

// Draws a quad facing the eye at the given distance with program depth into the scene
// target and decodes the centre pixel as the occlusion program does.
float packeddistance(float distance) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
  glViewport(0, 0, videowidth, videoheight);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Cleared to white first, so a quad that failed to draw reads back as 255, 255, 255 and decodes
  // to about 65535.996, far from any tested distance.
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The box is only ±0.001 wide, so the ±1 quad covers the whole viewport, and near 1, far 100000
  // keep every tested distance inside the clip range.
  glOrtho(-0.001, 0.001, -0.001, 0.001, 1, 100000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  EXPECT_EQ(1, useprogram(program_depth));
  glBegin(GL_QUADS);
  glVertex3f(-1, -1, -distance);
  glVertex3f(1, -1, -distance);
  glVertex3f(1, 1, -distance);
  glVertex3f(-1, 1, -distance);
  glEnd();
  useprogram(-1);
  unsigned char p[4];
  glReadPixels(videowidth / 2, videoheight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Red is the high byte, green the units, blue the 1/256ths. For example 1234.567 would read as
  // red 4, green 210, blue 145: 4 * 256 + 210 = 1234 and 145 / 256 is about 0.566.
  return float(p[0]) * 256 + float(p[1]) + float(p[2]) / 256;
}

// The lit programs' whole and half powers (the window taps' and the models' x^16, the
// glass and window reflections' x^2.5) against the processor's powf, over x from 0 to 1
// across the window.
TEST_F(rendergl, PowersMatchThePowerFunction) {
  // The embedded text defines power16 and power25. x runs from 0 at the first pixel centre
  // (gl_FragCoord.x 0.5) to 1 at pixel 1023.
  const std::string fragment = std::string(findembeddedshader("powers.glsl")) +
                               "void main() { float x = (gl_FragCoord.x - 0.5) / 1023.0;\n"
                               "  gl_FragColor = vec4(power16(x), power25(x), 0.0, 1.0); }\n";
  const int slot = numrenderprograms;  // a spare slot of the program table
  ASSERT_EQ(1, compileshaderprogram(slot, "void main() { gl_Position = ftransform(); }\n", fragment.c_str()));
  qvtest::beginwindowdraw(1024, 640);
  glUseProgramObjectARB(programs[slot].program);
  glBegin(GL_QUADS);
  glVertex2f(0, 0);
  glVertex2f(1024, 0);
  glVertex2f(1024, 640);
  glVertex2f(0, 640);
  glEnd();
  glUseProgramObjectARB(0);
  glFinish();
  // Only the middle row is read. The loop stops at the narrower of videowidth and 1024 and steps
  // by 7, so a 1024-wide window gives 147 samples, above the 100 asserted.
  std::vector<unsigned char> row(size_t(videowidth) * 4);
  glReadPixels(0, videoheight / 2, videowidth, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
  int compared = 0;
  for (int x = 0; x < videowidth && x < 1024; x += 7) {
    const float v = float(x) / 1023.0f;
    // The expected byte is powf scaled by 255, with one unit of margin for the byte's rounding.
    EXPECT_NEAR(powf(v, 16) * 255, float(row[size_t(x) * 4]), 1.0f) << "x^16 at " << v;
    EXPECT_NEAR(powf(v, 2.5f) * 255, float(row[size_t(x) * 4 + 1]), 1.0f) << "x^2.5 at " << v;
    compared++;
  }
  EXPECT_GT(compared, 100);
}

TEST_F(rendergl, DepthProgramPacksTheEyeDistance) {
  // The tolerance is one step of the blue byte, the finest the packing holds; 40000.25 needs red
  // 156 and green 64 (156 * 256 + 64 = 40000).
  for (float d : {100.0f, 100.3f, 1234.567f, 40000.25f}) EXPECT_NEAR(d, packeddistance(d), 1.0f / 256) << d;
}

// The sky tests' sun, and their camera 40 units up looking along -z.
void skycamera(float zenith, float azimuth) {
  const float angles[2] = {zenith, azimuth};
  setsunvector(angles);
  // The camera is reset to its defaults before position, identity rows and fov are set, so no
  // camera from an earlier test carries over.
  camera = camerarecord{};
  camera.position[1] = 40;
  const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  memcpy(camera.rows, rows, sizeof rows);
  camera.fov = 1;
}

TEST_F(rendergl, SkyPassMatchesTheProcessorScattering) {
  // Nothing drawn: the view-distance texture holds (1, 1, 1) everywhere.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
  // The view-distance texture is attached only for the clear; the scene texture then goes back on
  // attachment 0, leaving the framebuffer as the other tests expect it.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         textures[rendertextureslot(target_viewdistance)].glname, 0);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         textures[rendertextureslot(target_scene)].glname, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  skycamera(1.2f, 0.7f);
  qvtest::beginwindowdraw(1024, 640);
  drawskypass(0.625f);
  glFinish();

  float eye[3];
  atmosphereeye(eye, camera.position);
  const int samples[][2] = {{512, 100}, {100, 50}, {900, 300}, {300, 600}, {700, 639}};
  for (const auto &s : samples) {
    // Sample points are given for a 1024 x 640 window and scaled to the real size. y counts from
    // the top, so v is flipped before the ray is built.
    int x = s[0] * videowidth / 1024, y = s[1] * videoheight / 640;  // y from the top
    float u = (float(x) + 0.5f) / float(videowidth), v = 1 - (float(y) + 0.5f) / float(videoheight);
    // The ray's horizontal half-width is fov and its vertical half-height is 0.625 times that, the
    // same 0.625 passed to drawskypass. At the centre pixel u and v are about 0.5, which gives (0,
    // 0, -1).
    float ray[3] = {camera.fov * (2 * u - 1), 0.625f * camera.fov * (2 * v - 1), -1}, view[3];
    float length = sqrtf(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
    for (int k = 0; k < 3; k++) view[k] = ray[k] / length;
    // With nothing drawn, every ray runs to where it leaves the sphere of radius atmoconstant[3] +
    // atmoconstant[2]. The processor integrates over that segment with 4 samples.
    float reach = raysphere(eye, view, atmoconstant[3] + atmoconstant[2]);
    float segment[3] = {view[0] * reach, view[1] * reach, view[2] * reach}, expected[4];
    atmospherescatter(expected, eye, segment, view, sunvector, 4);
    qvtest::rgba p = qvtest::readpixel(x, y);
    const unsigned char got[3] = {p.r, p.g, p.b};
    for (int c = 0; c < 3; c++) {
      // The expected value is clamped to 0 to 1 as the 8-bit target stores it, with 2 units of
      // margin.
      float want = fminf(fmaxf(expected[c], 0), 1) * 255;
      EXPECT_NEAR(want, float(got[c]), 2.0f) << "pixel " << x << ", " << y << " channel " << c;
    }
  }
}

// A scene laid as the frame lays it (depth and view distance): a wall across the left half
// 120 units ahead, one across the lower right half 2000 units ahead, open sky above it.
// The sky pass over a grey scene gives what the processor's four-sample scattering does,
// near (where it takes one sample) and far alike.
TEST_F(rendergl, SkyPassOverALaidSceneMatchesFourSamplesNearAndFar) {
  skycamera(1.1f, 0.4f);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         textures[rendertextureslot(target_viewdistance)].glname, 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  setperspective(0, 0, 1024, 640, framenear, framefar, camera.fov);
  setcamera(camera.position, camera.rows);
  ASSERT_EQ(1, useprogram(program_depth));
  glBegin(GL_QUADS);
  // The near wall spans x -1000 to 0 at z -120 and rises to 1000. The far wall spans x 0 to 5000
  // at z -2000, and w[3] < -1000 gives it a top of 40, the eye's height, so sky lies above it on
  // the right.
  const float walls[2][4] = {{-1000, 0, -1000, -120}, {0, 5000, -1000, -2000}};  // x from, x to, y low, z
  for (const auto &w : walls) {
    const float top = w[3] < -1000 ? 40.0f : 1000.0f;
    glVertex3f(w[0], w[2], w[3]);
    glVertex3f(w[1], w[2], w[3]);
    glVertex3f(w[1], top, w[3]);
    glVertex3f(w[0], top, w[3]);
  }
  glEnd();
  useprogram(-1);
  // drawskypass is expected to clear this flag back to 0, which is checked after the pass.
  skydepthlaid = 1;  // as renderdepth leaves it
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         textures[rendertextureslot(target_scene)].glname, 0);
  glClearColor(0.5f, 0.5f, 0.5f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  drawskypass(0.625f);
  EXPECT_EQ(0, skydepthlaid);
  std::vector<unsigned char> got(size_t(videowidth) * size_t(videoheight) * 4);
  glReadPixels(0, 0, videowidth, videoheight, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  int w = 0, h = 0;
  const std::vector<unsigned char> distance = qvtest::readtexture(rendertextureslot(target_viewdistance), 0, &w, &h);
  ASSERT_EQ(w, videowidth);

  float eye[3];
  atmosphereeye(eye, camera.position);
  // (x, y from the bottom): near wall, far wall, sky.
  const int samples[][2] = {{100, 100}, {300, 500}, {700, 100}, {900, 250}, {700, 500}, {1000, 620}};
  int near = 0, far = 0, sky = 0;
  for (const auto &s : samples) {
    const int x = s[0] * videowidth / 1024, y = s[1] * videoheight / 640;
    const unsigned char *texel = &distance[(size_t(y) * size_t(w) + size_t(x)) * 4];
    // Decoded as packeddistance does; only the white clear, where nothing was drawn, gives a value
    // above 65535, and that case is taken as sky.
    const float d = float(texel[0]) * 256 + float(texel[1]) + float(texel[2]) / 256;
    const float u = (float(x) + 0.5f) / float(videowidth), v = (float(y) + 0.5f) / float(videoheight);
    float ray[3] = {camera.fov * (2 * u - 1), 0.625f * camera.fov * (2 * v - 1), -1}, view[3];
    normalize(view, ray);
    // A sky ray reaches the sphere exit as in the previous test. A wall's reach is its packed
    // distance scaled by atmoconstant[1] * 10.
    const float reach = d > 65535 ? raysphere(eye, view, atmoconstant[3] + atmoconstant[2]) : d * atmoconstant[1] * 10;
    (d > 65535 ? sky : d < 500 ? near : far)++;
    float segment[3] = {view[0] * reach, view[1] * reach, view[2] * reach}, expected[4];
    atmospherescatter(expected, eye, segment, view, sunvector, 4);
    for (int c = 0; c < 3; c++) {
      // The scene behind is the 0.5 grey of the clear, so the expected colour is the scattering
      // plus 0.5 times expected[3].
      const float want = fminf(fmaxf(expected[c] + 0.5f * expected[3], 0), 1) * 255;
      EXPECT_NEAR(want, float(got[(size_t(y) * size_t(videowidth) + size_t(x)) * 4 + size_t(c)]), 2.0f)
          << "pixel " << x << ", " << y << " at " << d << " channel " << c;
    }
  }
  EXPECT_EQ(near, 2);
  EXPECT_EQ(far, 2);
  EXPECT_EQ(sky, 2);
  // The depth test was enabled for the walls; TearDown resets only the program and the
  // framebuffer, so it is turned off here.
  glDisable(GL_DEPTH_TEST);
}

TEST_F(rendergl, ShadowVolumeStencilState) {
  // beginshadowvolumes is expected to stop colour writes and use GEQUAL depth. The stencil test is
  // checked only when two-sided or ATI stencil is present.
  beginshadowvolumes();
  GLboolean colour[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, colour);
  EXPECT_FALSE(colour[0]);
  GLint func = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &func);
  EXPECT_EQ(GL_GEQUAL, func);
  if (hastwosidedstencil || hasatistencil) {
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
  }
  // State is put back by hand, since TearDown does not restore stencil, colour mask, depth mask or
  // depth function.
  disabletwosidedstencil();
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LEQUAL);
}

}  // namespace

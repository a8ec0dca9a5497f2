// Sky light against the atmosphere model's values, the blur weights and the facade atlas.
#include <gtest/gtest.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "device/textures.h"
#include "render/citybuild.h"
#include "render/renderlocal.h"
#include "render/skylight.h"
#include "render/targets.h"
#include "world/placement.h"

using namespace qv;

namespace {

// exp(-k x length x 0.75 / 512 x 20) for channel k.
float extinction(float k, float length) { return expf(-k * length * 0.75f / 512 * 20); }
const float channels[3] = {0.5f, 0.625f, 1.0f};

void setsun(float x, float y, float z) {
  sunvector[0] = x;
  sunvector[1] = y;
  sunvector[2] = z;
}

// The sky's share before the fade: up 16 x 0.3125 = 5 long, the four sides
// sqrt(512^2 - 496^2) x 0.3125 long.
float skyambient(int c) {
  float side = sqrtf(512.0f * 512 - 496.0f * 496) * 0.3125f;
  return 0.75f * extinction(channels[c], 16 * 0.3125f) + 4 * 0.5f * extinction(channels[c], side);
}

TEST(skylight, SunOverhead) {
  setsun(0, 1, 0);
  updateskylight();
  for (int c = 0; c < 3; c++) {
    EXPECT_NEAR(extinction(channels[c], 16) * 1.5f * 0.75f, lightdiffuse[c], 1e-5f);
    EXPECT_NEAR(skyambient(c) * 0.75f, lightambient[c], 1e-5f);
  }
  EXPECT_GT(lightdiffuse[0], lightdiffuse[2]) << "red passes the air better than blue";
}

TEST(skylight, SunOnTheHorizonAndBelow) {
  setsun(1, 0, 0);
  updateskylight();
  float side = sqrtf(512.0f * 512 - 496.0f * 496);
  for (int c = 0; c < 3; c++) {
    EXPECT_NEAR(extinction(channels[c], side) * 1.5f * 0.75f, lightdiffuse[c], 1e-5f);
    EXPECT_EQ(0, lightambient[c]);
  }
  // Half way up: the fade is 1 - 0.5^4.
  setsun(sqrtf(0.75f), 0.5f, 0);
  updateskylight();
  for (int c = 0; c < 3; c++) EXPECT_NEAR(skyambient(c) * (1 - 0.0625f) * 0.75f, lightambient[c], 1e-5f);
  // Below the horizon the sky gives no light rather than a negative one.
  setsun(0, -1, 0);
  updateskylight();
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(0, lightambient[c]);
    EXPECT_NEAR(extinction(channels[c], 1008) * 1.5f * 0.75f, lightdiffuse[c], 1e-6f);
  }
}

TEST(skylight, SunVectorFromItsAngles) {
  const float angles[2] = {0.5f, 1.25f};
  setsunvector(angles);
  EXPECT_FLOAT_EQ(-cosf(1.25f) * sinf(0.5f), sunvector[0]);
  EXPECT_FLOAT_EQ(cosf(0.5f), sunvector[1]);
  EXPECT_FLOAT_EQ(-sinf(1.25f) * sinf(0.5f), sunvector[2]);
  const float p[3] = {0, 496, 0}, d[3] = {0, 1, 0};
  EXPECT_FLOAT_EQ(16, raysphere(p, d, 512));
}

TEST(skylight, ScatteringStaysFiniteAboveTheShell) {
  // From outside the air (density 0) the sum must not divide by zero.
  const float eye[3] = {0, 700, 0}, v[3] = {0, 1, 0}, l[3] = {0, 1, 0}, p[3] = {0, 10, 0};
  float out[4];
  atmospherescatter(out, eye, p, v, l, 4);
  for (float c : out) EXPECT_TRUE(std::isfinite(c));
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(1, out[3]);
}

TEST(targets, BlurWeights) {
  computeblurweights();
  const float expected[8] = {0.107276f, 0.105450f, 0.100032f, 0.091208f,
                             0.079278f, 0.064648f, 0.047817f, 0.029358f};
  float sum = blurweights[0];
  for (int i = 0; i < 8; i++) EXPECT_NEAR(expected[i], blurweights[i], 1e-6f) << i;
  for (int i = 1; i < 8; i++) sum += 2 * blurweights[i];
  EXPECT_NEAR(8.0f / 7, sum, 1e-6f);
}

// ---------------------------------------------------------------------------
// Facade atlas.

class atlastest : public ::testing::Test {
 protected:
  texture saved[2];
  void SetUp() override {
    saved[0] = textures[20];
    saved[1] = textures[21];
    // Material 20: a 128 x 128 picture whose second level encodes each texel's place.
    texture &t = textures[20];
    t = texture{};
    t.width = t.height = 128;
    t.levels = 2;
    t.format = GL_RGBA;
    t.pixels[1] = static_cast<uint8_t *>(malloc(64 * 64 * 4));
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) {
        uint8_t *p = t.pixels[1] + (y * 64 + x) * 4;
        p[0] = uint8_t(x);
        p[1] = uint8_t(y);
        p[2] = 7;
        p[3] = 200;
      }
    textures[21] = texture{};  // material 21 has no picture at all
  }
  void TearDown() override {
    free(textures[20].pixels[1]);
    textures[20] = saved[0];
    textures[21] = saved[1];
    cleartexturepairs();
  }
  static const uint8_t *texel(int cell, int x, int y) {
    return facadeatlaspixels() + (size_t(128 * (cell >> 4) + y) * facadeatlasside + size_t(128 * (cell & 15) + x)) * 4;
  }
};

TEST_F(atlastest, CellsTilesBordersAndWindows) {
  windowstyle savedstyles[3] = {windowstyles[0], windowstyles[1], windowstyles[2]};
  windowstyles[0] = {0, 0, 0, 0, 0, 0};             // no window
  windowstyles[1] = {0, 0.75f, 0.25f, 0.5f, 0.25f, 0};  // clear glass
  windowstyles[2] = {1, 0, 0.5f, 0, 1, 0};           // dark glass, the right half
  cleartexturepairs();
  texturepairs[0] = {20, 0};
  texturepairs[1] = {20, 1};
  texturepairs[2] = {20, 2};
  texturepairs[3] = {21, 0};
  numoftexturepairs = 4;
  int logged = renderlogcount;
  paintfacadeatlas();

  // The tile in the middle 64 texels, edges repeated, the cycle continued beyond.
  struct mapping {
    int v, tile;
  };
  const mapping table[] = {{0, 40}, {23, 63}, {24, 0}, {31, 0}, {32, 0}, {95, 63}, {96, 63}, {103, 63}, {104, 0}, {127, 23}};
  for (const mapping &m : table) {
    EXPECT_EQ(m.tile, texel(0, m.v, 50)[0]) << m.v;
    EXPECT_EQ(m.tile, texel(0, 50, m.v)[1]) << m.v;
  }
  EXPECT_EQ(200, texel(0, 40, 40)[3]) << "no window: the tile as it is";
  // Clear glass: tile columns 0..15 (0.75 from the right, width 0.25), rows 32..47.
  EXPECT_EQ(255, texel(1, 32 + 0, 32 + 32)[3]);
  EXPECT_EQ(0, texel(1, 32 + 0, 32 + 32)[0]) << "clear glass keeps the colour";
  EXPECT_EQ(255, texel(1, 32 + 15, 32 + 47)[3]);
  EXPECT_EQ(200, texel(1, 32 + 16, 32 + 40)[3]);
  EXPECT_EQ(200, texel(1, 32 + 8, 32 + 48)[3]);
  // Dark glass over tile columns 32..63.
  const uint8_t *dark = texel(2, 32 + 40, 32 + 10);
  EXPECT_EQ(96, dark[0]);
  EXPECT_EQ(32, dark[3]);
  EXPECT_EQ(200, texel(2, 32 + 31, 32 + 10)[3]);
  // A material without a second level: flat grey and one log line.
  EXPECT_EQ(128, texel(3, 64, 64)[0]);
  EXPECT_EQ(255, texel(3, 64, 64)[3]);
  EXPECT_EQ(logged + 1, renderlogcount);
  // Cells without a pair stay transparent black.
  EXPECT_EQ(0, texel(4, 64, 64)[3]);
  EXPECT_EQ(0, texel(255, 64, 64)[3]);
  for (int i = 0; i < 3; i++) windowstyles[i] = savedstyles[i];
}

}  // namespace

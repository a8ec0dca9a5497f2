// Generated textures: material recipes against their formulas, icon and item pictures,
// the corner mask, random vectors, and the billboard and newspaper drawn through the
// generated-texture framebuffer.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device/device.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "program/assets.h"

using namespace qv;

namespace {

struct px {
  int r, g, b, a;
};

// Reads texel (col, row) of level 0 from the CPU copy of textures[slot], at 4 bytes a texel in
// rows of width texels; for width 128, col 7, row 9 the offset is (9 * 128 + 7) * 4 = 4636.
// Nothing checks the bounds, so col and row must lie inside the texture and pixels[0] must be set,
// which excludes textures that live only in GL, such as the billboard.
px pixelof(int slot, int col, int row) {
  const texture &t = textures[slot];
  const uint8_t *p = t.pixels[0] + (size_t(row) * size_t(t.width) + size_t(col)) * 4;
  return {p[0], p[1], p[2], p[3]};
}

using qvtest::readtexture;

// One EXPECT_TRUE over all four channels, so a failure prints the whole texel next to the expected
// one; the do/while(0) wrapper makes the macro a single statement, so it can sit unbraced under an
// if or else, as it does in the marble and carpet checks.
#define EXPECT_PIXEL(slot, col, row, R, G, B, A)                                     \
  do {                                                                               \
    px p_ = pixelof(slot, col, row);                                                 \
    EXPECT_TRUE(p_.r == (R) && p_.g == (G) && p_.b == (B) && p_.a == (A))            \
        << "slot " << (slot) << " at (" << (col) << ", " << (row) << "): " << p_.r   \
        << ", " << p_.g << ", " << p_.b << ", " << p_.a << " expected " << (R) << ", " \
        << (G) << ", " << (B) << ", " << (A);                                        \
  } while (0)

float vn(float x, float y, int mask) { return valuenoise2dcos(x, y, mask); }
// Truncates toward zero, the way an int conversion does, so an expected value only matches if it
// is built from the same float expression: a result a hair below an integer gives the integer
// below.
int tr(float v) { return int(v); }

// The four-octave sum, written out from the recipe.
float fsum(int c, int r) {
  // Four octaves at doubling x frequency, each noise value lifted by 1 and weighted 2; the last
  // octave also doubles x and shifts by (1235, 123).
  float x = float(c), y = float(r);
  return 2 * (vn(x / 4, y / 8, 15) + 1) + 2 * (vn(x / 2, y / 4, 31) + 1) +
         2 * (vn(x, y / 2, 63) + 1) + 2 * (vn(2 * x + 1235, y + 123, 127) + 1);
}

float marble(int c, int r) {
  float x = float(c), y = float(r);
  // Absolute noise over four octaves, each at half the frequency and half the weight of the one
  // before.
  float s = std::fabs(vn(x / 4, y / 4, 31)) + 0.5f * std::fabs(vn(x / 8, y / 8, 15)) +
            0.25f * std::fabs(vn(x / 16, y / 16, 7)) + 0.125f * std::fabs(vn(x / 32, y / 32, 3));
  // When s is 0 the division gives infinity and sin of infinity is NaN, which is why callers test
  // std::isfinite before comparing.
  return 32 * std::sin(2 * 3.14159265359f / (64 * s));
}

class gentexturetest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A zero GL name on slot 0 means the names are not made yet, so they are created once and
    // reused by later tests.
    if (textures[0].glname == 0) gentexturenames();
    assignresourceids();  // the icon numbers
  }
  // Materials are built mip-mapped and repeating with linear filtering; icons are clamped with
  // nearest filtering.
  void generate(int m) { generatetexture(m, 1, GL_REPEAT, GL_REPEAT, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR); }
  void icon(int slot) {
    buildicontextures(slot, 1, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST, GL_NEAREST);
  }
  qvtest::scratchfolder folder;
};

// Each case is one flat colour; the last four cases expect one shared colour, which is what the
// test name calls missing recipes.
TEST_F(gentexturetest, PlainMaterialsAndMissingRecipes) {
  struct {
    int m;
    px colour;
  } cases[] = {{13, {16, 16, 16, 32}},   {18, {8, 16, 128, 32}},  {37, {225, 225, 213, 32}},
               {38, {65, 65, 65, 32}},   {10, {192, 96, 48, 32}}, {2, {255, 0, 255, 32}},
               {14, {255, 0, 255, 32}},  {29, {255, 0, 255, 32}}, {44, {255, 0, 255, 32}}};
  for (const auto &c : cases) {
    generate(c.m);
    // Every 9th row and 7th column gives 15 by 19 sample points, 0 through 126 on both axes.
    for (int row = 0; row < 128; row += 9)
      for (int col = 0; col < 128; col += 7)
        EXPECT_PIXEL(c.m, col, row, c.colour.r, c.colour.g, c.colour.b, c.colour.a);
    EXPECT_EQ(textures[c.m].width, 128);
    // A 128-texel square halves down to 1x1 in eight levels: 128, 64, 32, 16, 8, 4, 2, 1.
    EXPECT_EQ(textures[c.m].levels, 8);
  }
  // The upload holds the same picture, down to the last level.
  generate(18);
  // readtexture reads the GL copy back, so this compares the upload with the CPU pixels; level 7
  // is a single texel, and because the picture is flat it keeps blue at 128.
  std::vector<unsigned char> top = readtexture(18, 0), last = readtexture(18, 7);
  ASSERT_EQ(top.size(), size_t(128 * 128 * 4));
  EXPECT_EQ(memcmp(top.data(), textures[18].pixels[0], top.size()), 0);
  ASSERT_EQ(last.size(), 4u);
  EXPECT_EQ(last[2], 128);
}

TEST_F(gentexturetest, NoiseMaterialsFollowTheirFormulas) {
  generate(0);
  generate(1);
  generate(30);
  generate(41);
  generate(42);
  generate(15);
  for (int row = 0; row < 128; row += 5) {
    for (int col = 0; col < 128; col += 3) {
      float f = fsum(col, row);
      // The red and green of material 0 follow fsum plus 192, while its blue follows 0.875 times
      // fsum plus 192.
      EXPECT_PIXEL(0, col, row, tr(f + 192), tr(f + 192), tr(0.875f * f + 192), 32);
      bool border = row < 2 || col < 2 || row >= 126 || col >= 126;
      // Material 1 is the same picture with a two-texel border halved by a right shift; at row 0
      // every texel is a border texel.
      int v = tr(f + 192) >> (border ? 1 : 0), b = tr(0.875f * f + 192) >> (border ? 1 : 0);
      EXPECT_PIXEL(1, col, row, v, v, b, 32);
      float g = 0.875f + 0.125f * (vn(float(col) / 4, float(row) / 4, 31) + 1);
      EXPECT_PIXEL(30, col, row, tr(6 * g), tr(36 * g), tr(8 * g), 0);
      float x = float(col), y = float(row);
      float f41 = 2 * (vn(x / 4, y / 4, 15) + 1) + 2 * (vn(x / 2, y / 2, 31) + 1) +
                  8 * (vn(x, y, 63) + 1) + 2 * (vn(2 * x + 1235, 2 * y + 123, 127) + 1);
      EXPECT_PIXEL(41, col, row, tr(f41 + 72), tr(f41 + 72), tr(f41 + 72), 16);
      float m = marble(col, row);
      // Points where the marble formula is not finite are skipped rather than compared.
      if (std::isfinite(m)) EXPECT_PIXEL(42, col, row, tr(m + 176), tr(m + 184), tr(m + 192), 32);
      // A second noise sample 128 texels away along both axes drives alpha independently of
      // colour.
      float h = noise2(col, row), h2 = noise2(col + 128, row + 128);
      EXPECT_PIXEL(15, col, row, tr(8 * h + 80), tr(8 * h + 71), tr(8 * h + 64), tr(16 * h2 + 32));
    }
  }
}

TEST_F(gentexturetest, BrickAndCinderJoints) {
  generate(23);
  generate(25);
  generate(27);
  // Every texel is checked, and ASSERT stops at the first mismatch instead of reporting thousands.
  for (int row = 0; row < 128; row++) {
    for (int col = 0; col < 128; col++) {
      int v = tr(fsum(col, row) + 192);
      // Course joints fall on every 8th row; head joints fall every 32 columns, at column 0 in the
      // upper half of each 16-row pair and at column 16 in the lower half.
      bool brick = row % 8 == 0 || (row % 16 < 8 && col % 32 == 0) || (row % 16 >= 8 && col % 32 == 16);
      // Cinder joints are wider: course joints take two rows of every 16, and head joints are two
      // columns every 64, offset by 32 on alternate courses.
      bool cinder = row % 16 < 2 || (row % 32 < 16 && col % 64 < 2) ||
                    (row % 32 >= 16 && (col % 64 == 32 || col % 64 == 33));
      // A joint texel is the plain value shifted right by one, so it is halved.
      int b = brick ? v >> 1 : v, c = cinder ? v >> 1 : v;
      ASSERT_EQ(pixelof(23, col, row).r, b) << col << ", " << row;
      ASSERT_EQ(pixelof(25, col, row).g, c) << col << ", " << row;
      // Material 27 has no joints; only its blue channel is checked against the plain value.
      ASSERT_EQ(pixelof(27, col, row).b, v) << col << ", " << row;
      ASSERT_EQ(pixelof(23, col, row).a, 32);
    }
  }
  // A course joint every 8 rows, head joints offset by 16 on alternate courses.
  EXPECT_LT(pixelof(23, 5, 8).r, 128);
  EXPECT_LT(pixelof(23, 32, 3).r, 128);
  EXPECT_LT(pixelof(23, 16, 11).r, 128);
  EXPECT_GE(pixelof(23, 16, 3).r, 192);
}

TEST_F(gentexturetest, RoadsStripesAndPanes) {
  for (int m : {4, 7, 9, 19, 20, 32, 33, 39, 40}) generate(m);
  // The road colour is 8 times noise2 plus 48 on all three channels; these materials take alpha
  // from 4 times noise2 plus 32.
  auto road = [](int col, int row) { return tr(8 * noise2(col, row) + 48); };
  EXPECT_PIXEL(4, 70, 7, 160, 160, 16, tr(4 * noise2(70, 7) + 32));
  EXPECT_PIXEL(4, 70, 11, road(70, 11), road(70, 11), road(70, 11), tr(4 * noise2(70, 11) + 32));
  EXPECT_PIXEL(7, 6, 100, 160, 160, 16, tr(4 * noise2(6, 100) + 32));
  EXPECT_PIXEL(9, 20, 50, 160, 160, 160, tr(4 * noise2(20, 50) + 32));
  EXPECT_PIXEL(9, 50, 50, road(50, 50), road(50, 50), road(50, 50), tr(4 * noise2(50, 50) + 32));
  EXPECT_PIXEL(32, 40, 6, 160, 160, 160, tr(4 * noise2(40, 6) + 32));
  EXPECT_PIXEL(32, 20, 6, road(20, 6), road(20, 6), road(20, 6), tr(4 * noise2(20, 6) + 32));
  EXPECT_PIXEL(33, 120, 60, 160, 160, 160, tr(4 * noise2(120, 60) + 32));
  EXPECT_PIXEL(19, 31, 0, 192, 192, 16, 32);
  EXPECT_PIXEL(19, 30, 0, 32, 32, 32, 32);
  EXPECT_PIXEL(19, 127, 1, 32, 32, 32, 32);  // 128 mod 64 = 0
  EXPECT_PIXEL(20, 50, 50, 16, 16, 32, 64);
  float f = fsum(5, 50);
  EXPECT_PIXEL(20, 5, 50, tr(f + 160), tr(f + 160), tr(0.875f * f + 160), 255);
  EXPECT_PIXEL(39, 10, 10, 255, 255, 255, 32);
  EXPECT_PIXEL(39, 64, 50, 96, 96, 96, 32);
  EXPECT_PIXEL(39, 50, 50, 128, 128, 128, 32);
  EXPECT_PIXEL(40, 3, 60, 224, 224, 224, 32);
  EXPECT_PIXEL(40, 60, 60, 255, 255, 255, 32);
}

TEST_F(gentexturetest, WindowMaterialHasFrameGlazingAndBars) {
  generate(17);
  EXPECT_PIXEL(17, 50, 50, 16, 16, 32, 64);   // glazing
  EXPECT_PIXEL(17, 46, 50, 64, 32, 32, 255);  // a vertical bar (col mod 32 = 14)
  EXPECT_PIXEL(17, 50, 47, 64, 32, 32, 255);  // a horizontal bar (row mod 32 = 15)
  EXPECT_PIXEL(17, 14, 50, 64, 32, 32, 255);  // the frame
  EXPECT_EQ(pixelof(17, 5, 5).a, 255);        // wall outside the frame, opaque
  EXPECT_EQ(pixelof(17, 5, 5).r, tr(8 * noise2(5, 5) + 160));
  // Row 1 has row % 16 < 2, so the wall follows the cinder course-joint rule and is halved there.
  EXPECT_EQ(pixelof(17, 5, 1).r, tr(8 * noise2(5, 1) + 160) >> 1);  // a cinder course joint
}

TEST_F(gentexturetest, CarpetDiamonds) {
  generate(35);
  EXPECT_EQ(textures[35].levels, 8);
  for (int row = 0; row < 128; row += 3)
    for (int col = 0; col < 128; col += 5) {
      float m = marble(col, row);
      if (!std::isfinite(m)) continue;
      // Taxicab distance from the centre of each 64x64 tile: (32, 32) gives 0 and lies inside the
      // diamond, while (0, 0) gives 64 and lies outside.
      int d = std::abs(32 - row % 64) + std::abs(32 - col % 64);
      if (d < 32) EXPECT_PIXEL(35, col, row, tr(m + 112), tr(m + 112), tr(m + 112), 32);
      else EXPECT_PIXEL(35, col, row, tr(0.25f * m + 64), tr(0.125f * m + 56), tr(0.25f * m + 48), 32);
    }
}

TEST_F(gentexturetest, IconAndItemPictures) {
  for (int slot : {261, 262, 263, 264, 266, 267, 269, 788, 801, 802, 803, 804, 797, 829, 833, 835, 836, 837, 849})
    icon(slot);
  EXPECT_EQ(textures[788].wraps, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(textures[788].levels, 8);
  // Disc of radius 48 around (64, 64).
  EXPECT_PIXEL(261, 64, 64, 255, 255, 255, 255);
  EXPECT_PIXEL(261, 64 + 47, 64, 255, 255, 255, 255);
  // The edge is exclusive: column 111 is inside with alpha 255, and column 112, at distance 48, is
  // outside with alpha 0.
  EXPECT_PIXEL(261, 64 + 48, 64, 255, 255, 255, 0);
  EXPECT_PIXEL(261, 0, 0, 255, 255, 255, 0);
  // The noisy disc: its rim follows the noise.
  for (int col = 0; col < 128; col += 4) {
    for (int row = 0; row < 128; row += 4) {
      // The rim radius is 48 plus 6 times noise taken at a sixteenth of the texel coordinates, and
      // alpha is 255 only strictly inside it.
      float edge = 48 + 6 * vn(float(col) / 16, float(row) / 16, -1);
      float d = std::sqrt(float((64 - col) * (64 - col) + (64 - row) * (64 - row)));
      ASSERT_EQ(pixelof(262, col, row).a, edge > d ? 255 : 0) << col << ", " << row;
    }
  }
  EXPECT_PIXEL(263, 10, 100, 16, 64, 16, 32);
  // The wheel: alpha 32 inside radius 48, 4 outside, the valve mark.
  EXPECT_PIXEL(788, 64, 64, 110, 110, 112, 32);
  EXPECT_PIXEL(788, 64, 64 + 47, 110, 110, 112, 32);
  EXPECT_PIXEL(788, 64 + 48, 64, 32, 32, 32, 4);
  EXPECT_PIXEL(788, 60, 121, 64, 64, 64, 4);
  // Sign and lamps.
  EXPECT_PIXEL(801, 30, 60, 192, 192, 192, 32);
  EXPECT_PIXEL(801, 10, 60, 32, 32, 192, 32);
  EXPECT_PIXEL(802, 50, 90, 255, 32, 32, 32);
  EXPECT_PIXEL(802, 50, 60, 32, 32, 32, 32);
  EXPECT_PIXEL(803, 50, 60, 255, 255, 32, 32);
  EXPECT_PIXEL(804, 87, 20, 32, 255, 32, 32);
  EXPECT_PIXEL(804, 88, 20, 32, 32, 32, 32);
  EXPECT_PIXEL(797, 50, 50, 255, 0, 255, 32);
  // Data disks: colour, shutter and its window.
  EXPECT_PIXEL(829, 10, 10, 32, 32, 32, 32);
  EXPECT_PIXEL(833, 10, 100, 247, 181, 25, 32);
  EXPECT_PIXEL(833, 35, 5, 96, 96, 96, 255);
  EXPECT_PIXEL(833, 45, 20, 247, 181, 25, 32);
  EXPECT_PIXEL(833, 60, 20, 96, 96, 96, 255);
  EXPECT_PIXEL(835, 10, 10, 128, 120, 112, 1);
  EXPECT_PIXEL(835, 100, 10, 32, 32, 32, 32);
  EXPECT_PIXEL(836, 10, 10, 16, 16, 16, 255);
  EXPECT_PIXEL(836, 100, 10, 64, 24, 12, 32);
  EXPECT_PIXEL(837, 70, 70, 160, 96, 32, 255);
  // The burger: the patty and the bun at the two texels its model samples.
  ASSERT_EQ(burgertexture, 849);
  EXPECT_PIXEL(849, 0, 0, 96, 32, 40, 32);
  EXPECT_PIXEL(849, 1, 0, 230, 159, 77, 32);
  EXPECT_PIXEL(849, 100, 100, 230, 159, 77, 32);
  // Vehicle paint 269: left half the paint, right half grey, alpha 128.
  icon(269);
  EXPECT_PIXEL(269, 10, 10, 128, 16, 16, 128);
  EXPECT_PIXEL(269, 100, 10, 64, 64, 64, 128);
  // Person textures: clothing, opening, tie and head parts.
  EXPECT_PIXEL(264, 10, 10, 96, 96, 96, 32);
  EXPECT_PIXEL(264, 44, 97, 191, 143, 47, 255);  // the badge
  EXPECT_PIXEL(264, 40, 125, 192, 192, 192, 0);  // the opening, (125 - 80) >> 2 = 11 wide
  EXPECT_PIXEL(264, 32, 118, 191, 143, 47, 255); // the tie
  EXPECT_PIXEL(266, 31, 120, 63, 63, 63, 255);
  EXPECT_PIXEL(266, 36, 120, 192, 192, 192, 0);
  EXPECT_PIXEL(267, 32, 120, 192, 192, 192, 0);
  EXPECT_PIXEL(267, 44, 97, 96, 96, 96, 32);
  EXPECT_PIXEL(264, 100, 10, 253, 180, 159, 32);
  EXPECT_PIXEL(264, 100, 80, 160, 128, 32, 32);
  EXPECT_PIXEL(264, 100, 120, 253, 253, 253, 32);
  EXPECT_PIXEL(264, 79, 111, 64, 64, 64, 32);   // pupil
  EXPECT_PIXEL(264, 84, 111, 56, 64, 253, 32);  // iris
}

TEST_F(gentexturetest, PlaceholderCornerAndRandomVectors) {
  // A mipmap argument of 0 leaves one level; the first two texels match the burger texels of slot
  // 849, and every other texel tested reads 255, 0, 255.
  makeplaceholdertexture(848, 0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST, GL_NEAREST);
  EXPECT_EQ(textures[848].levels, 1);
  EXPECT_PIXEL(848, 0, 0, 96, 32, 40, 32);
  EXPECT_PIXEL(848, 1, 0, 230, 159, 77, 32);
  EXPECT_PIXEL(848, 2, 0, 255, 0, 255, 32);
  EXPECT_PIXEL(848, 127, 127, 255, 0, 255, 32);

  makecornertexture();
  EXPECT_EQ(textures[cornertexture].width, 32);
  EXPECT_EQ(textures[cornertexture].magfilter, GL_LINEAR);
  // Along row 0, alpha is 76 up to column 24 and 255 from column 25, while (23, 23) is fully
  // clear.
  EXPECT_PIXEL(cornertexture, 0, 0, 255, 255, 255, 76);
  EXPECT_PIXEL(cornertexture, 24, 0, 255, 255, 255, 76);
  EXPECT_PIXEL(cornertexture, 25, 0, 255, 255, 255, 255);
  EXPECT_PIXEL(cornertexture, 31, 0, 255, 255, 255, 255);
  EXPECT_PIXEL(cornertexture, 23, 23, 255, 255, 255, 0);

  // Saving the noise counter before the build lets the test rewind it afterwards and check that
  // the output repeats.
  int32_t counter = noisecounter;
  buildrandomvectexture(843);
  EXPECT_EQ(textures[843].width, 64);
  EXPECT_EQ(textures[843].height, 8);
  EXPECT_EQ(textures[843].wraps, GL_REPEAT);
  EXPECT_EQ(textures[843].minfilter, GL_NEAREST);
  std::vector<uint8_t> first(textures[843].pixels[0], textures[843].pixels[0] + 64 * 8 * 4);
  for (int i = 0; i < 64 * 8; i++) {
    // Each byte maps to about [-1, 1] by (b - 128) / 127; the uint8_t promotes to int, so the
    // subtraction cannot wrap.
    float x = (first[i * 4] - 128) / 127.0f, y = (first[i * 4 + 1] - 128) / 127.0f,
          z = (first[i * 4 + 2] - 128) / 127.0f;
    // The 0.03 tolerance absorbs 8-bit rounding of each component of a unit vector.
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0f, 0.03f) << i;
    EXPECT_EQ(first[i * 4 + 3], 255);
  }
  // The same generator state gives the same picture.
  noisecounter = counter;
  buildrandomvectexture(843);
  EXPECT_EQ(memcmp(first.data(), textures[843].pixels[0], first.size()), 0);
}

// The billboard and newspaper.

TEST_F(gentexturetest, EmptyBillboardIsWhiteWithAlphaZeroAndMipMapped) {
  ASSERT_TRUE(hasfbo);
  buildbillboardtexture(43, "");
  EXPECT_EQ(textures[43].width, 1024);
  // The billboard has no CPU pixels, so its contents are read back from GL instead of through
  // pixelof.
  EXPECT_EQ(textures[43].pixels[0], nullptr);
  int width = 0;
  std::vector<unsigned char> level = readtexture(43, 0, &width);
  ASSERT_EQ(width, 1024);
  // A stride of 4 * 997 bytes samples every 997th texel and always lands on the start of a texel.
  for (size_t i = 0; i < level.size(); i += 4 * 997)
    ASSERT_TRUE(level[i] == 255 && level[i + 1] == 255 && level[i + 2] == 255 && level[i + 3] == 0) << i;
  // 1024 is 2 to the 10th, so level 10 is the 1x1 level.
  std::vector<unsigned char> last = readtexture(43, 10, &width);
  EXPECT_EQ(width, 1);
  ASSERT_EQ(last.size(), 4u);
  EXPECT_EQ(last[0], 255);
  EXPECT_EQ(last[3], 0);
}

TEST_F(gentexturetest, BillboardDrawsThroughTheGeneratedTextureFramebuffer) {
  ASSERT_TRUE(hasfbo);
  createframebuffers();
  ASSERT_NE(framebuffers[generatedframebuffer], 0u);
  ASSERT_NE(framebuffers[0], framebuffers[generatedframebuffer]);
  // The renderer's framebuffer keeps its own attachment.
  GLuint scene = 0;
  glGenTextures(1, &scene);
  glBindTexture(GL_TEXTURE_2D, scene);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scene, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  buildbillboardtexture(43, "SALE");
  GLint bound = -1, attached = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  // After the build the default framebuffer must be bound again.
  EXPECT_EQ(bound, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
  EXPECT_EQ(GLuint(attached), scene);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[generatedframebuffer]);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
  EXPECT_EQ(GLuint(attached), textures[43].glname);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteTextures(1, &scene);
  // glGetError returns any error raised anywhere in the sequence that has not been read yet.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(gentexturetest, BillboardWithoutAMaterialTouchesNothing) {
  generate(0);
  // No billboard material is set, so both calls below pass an invalid material, -1 and one past
  // the last.
  EXPECT_EQ(billboardmaterial, -1);
  const texture before = textures[0];
  std::vector<unsigned char> picture = readtexture(0, 0);
  buildbillboardtexture(billboardmaterial, "RENT ME");
  buildbillboardtexture(maxmaterials, "RENT ME");
  // Comparing the raw bytes of the texture record, padding included, shows that no field of slot 0
  // changed.
  EXPECT_EQ(memcmp(&textures[0], &before, sizeof before), 0);
  EXPECT_EQ(readtexture(0, 0), picture);
  // Every 97th slot from the top down to slot 1 is checked for a stray 1024-wide billboard
  // texture.
  for (int slot = maxtextures - 1; slot > 0; slot -= 97) EXPECT_NE(textures[slot].width, 1024);
}

TEST_F(gentexturetest, NewspaperWithoutLinesIsGreyWithAlphaZero) {
  ASSERT_TRUE(hasfbo);
  // Zeroing the record leaves no lines, a count of 0 and uptodate at 0; the build sets uptodate to
  // 1.
  memset(&newspaperlines, 0, sizeof newspaperlines);
  buildreadmetexture();
  EXPECT_EQ(newspaperlines.uptodate, 1);
  int width = 0;
  std::vector<unsigned char> level = readtexture(847, 0, &width);
  ASSERT_EQ(width, 2048);
  EXPECT_EQ(textures[847].minfilter, GL_LINEAR);
  // Far from the masthead every pixel is the fill.
  for (size_t i = size_t(2048) * 4 * 100; i < size_t(2048) * 4 * 1700; i += 4 * 1013) {
    ASSERT_NEAR(level[i], 128, 1) << i;
    ASSERT_EQ(level[i + 3], 0) << i;
  }
}

// Pixels of rows [first, last) of a texture level that differ from the fill.
int inkrows(const std::vector<unsigned char> &level, int width, int first, int last,
            int fillr, int filla) {
  // inkrows counts the texels in rows first to last - 1 whose red differs from fillr by more than
  // 8 or whose alpha is anything but filla, checking red and alpha only; level must hold at least
  // last * width texels.
  int ink = 0;
  for (int row = first; row < last; row++)
    for (int col = 0; col < width; col++) {
      const unsigned char *p = &level[(size_t(row) * width + col) * 4];
      if (std::abs(p[0] - fillr) > 8 || p[3] != filla) ink++;
    }
  return ink;
}

TEST_F(gentexturetest, BillboardTextIsBlackAroundItsLine) {
  qvtest::loadgamefonts();
  buildbillboardtexture(43, "BURGERS");
  EXPECT_EQ(font, 0);
  int width = 0;
  std::vector<unsigned char> level = readtexture(43, 0, &width);
  ASSERT_EQ(width, 1024);
  // Printed centred on y = 819.2 of a top-down 1024 view: texture rows around 205.
  int ink = inkrows(level, 1024, 205 - 96, 205 + 96, 255, 0);
  EXPECT_GT(ink, 1000);
  // Beyond a 110-row margin on either side, no texel may differ from the white, clear fill.
  EXPECT_EQ(inkrows(level, 1024, 0, 205 - 110, 255, 0), 0);
  EXPECT_EQ(inkrows(level, 1024, 205 + 110, 1024, 255, 0), 0);
  // Ink is black and opaque.
  bool black = false;
  // The scan passes if any texel is near black on all three channels and nearly opaque.
  for (size_t i = 0; i < level.size(); i += 4)
    black |= level[i] < 16 && level[i + 1] < 16 && level[i + 2] < 16 && level[i + 3] > 240;
  EXPECT_TRUE(black);
}

TEST_F(gentexturetest, NewspaperPrintsMastheadHeadlineAndBody) {
  qvtest::loadgamefonts();
  memset(&newspaperlines, 0, sizeof newspaperlines);
  snprintf(newspaperlines.lines[0], newspaperlinesize, "Bank robbed");
  newspaperlines.count = 1;
  buildreadmetexture();
  int width = 0;
  std::vector<unsigned char> level = readtexture(847, 0, &width);
  ASSERT_EQ(width, 2048);
  // Rows from the top: masthead 8..112, headline 112..176, body from 240.
  auto band = [&](int top, int bottom) { return inkrows(level, 2048, 2048 - bottom, 2048 - top, 128, 0); };
  EXPECT_GT(band(8, 112), 500);
  EXPECT_GT(band(112, 180), 200);
  // band(236, 2048) covers rows 0 to 1811, which must stay empty with only the headline line set.
  EXPECT_EQ(band(236, 2048), 0);  // one line: no body

  snprintf(newspaperlines.lines[1], newspaperlinesize, "The vault stood open at noon.");
  snprintf(newspaperlines.lines[2], newspaperlinesize, "Nobody saw a thing.");
  newspaperlines.count = 3;
  // uptodate is cleared before the rebuild, as the memset did before the first build, and the
  // rebuild sets it back to 1.
  newspaperlines.uptodate = 0;
  buildreadmetexture();
  EXPECT_EQ(newspaperlines.uptodate, 1);
  level = readtexture(847, 0, &width);
  EXPECT_GT(band(240, 312), 200);
  EXPECT_GT(band(312, 384), 200);
  // Three lines fill two body bands, 240 to 312 and 312 to 384, and nothing prints from 400 down.
  EXPECT_EQ(band(400, 2048), 0);
}

}  // namespace

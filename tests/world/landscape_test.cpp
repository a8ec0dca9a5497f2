// Landscape heights: the fixed samples of the city plateau and the trench, the hills
// factor, and where setlandscapeheight writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "world/world.h"

using namespace qv;

namespace {

class landscapetest : public ::testing::Test {
 protected:
  // The map is generated once for the whole suite, so every test sees the same shared landscape,
  // and a test that writes to it must restore it or regenerate it before the next test runs.
  static void SetUpTestSuite() { generatelandscape(); }
  // Heights are stored row-major: the row (z) is multiplied by landscapesize and the column (x) is
  // added.
  static float sample(int row, int column) { return landscape.heights[row * landscapesize + column]; }
};

TEST_F(landscapetest, CityPlateauAndTrenchSamplesAreExact) {
  // (row, column): row i runs along z, column j along x.
  struct fixed {
    int row, column;
    float height;
  } const cases[] = {
      {592, 592, 23.875f},  // the plateau's centre
      {584, 600, 16.0f},    // inside the trench
      {584, 512, 23.75f},   // the trench's first column: t = 0
      {580, 600, 16.0f},    {587, 699, 16.0f}, {587, 516, 16.0f},
      {582, 514, 19.875f},  // t = 1/2 on the ramp
      {583, 702, 19.875f},
  };
  for (const fixed &k : cases) EXPECT_EQ(k.height, sample(k.row, k.column)) << k.row << " " << k.column;
  // Sample (592, 592) lies at world x = z = 640.
  EXPECT_EQ(-4096.0f, landscape.origin[0]);
  EXPECT_EQ(0.0f, landscape.origin[1]);
  EXPECT_EQ(-4096.0f, landscape.origin[2]);
}

TEST_F(landscapetest, EverySampleNearTheCityIsFlat) {
  int flat = 0;
  for (int i = 465; i < 720; i++)
    for (int j = 465; j < 720; j++) {
      double r = std::hypot(j - 592.0, i - 592.0);
      // The trench covers rows 580..587 and columns 512..703.
      bool trench = i >= 580 && i < 588 && j >= 512 && j < 704;
      if (r <= 112 && !trench) {
        ASSERT_EQ(23.875f, sample(i, j)) << i << " " << j;
        flat++;
      }
      // The flat trench floor skips a four-column ramp at each end: for example column 514,
      // halfway up the ramp, reads 23.75 + (16 - 23.75) / 2 = 19.875.
      if (trench && j >= 516 && j < 700) {
        ASSERT_EQ(16.0f, sample(i, j)) << i << " " << j;
      }
    }
  // A disc of radius 112 samples holds about 39400 samples; the trench removes some of them.
  EXPECT_GT(flat, 37000);
  // Far from the city the ground is hilly: the heights vary.
  float lo = sample(2048, 0), hi = lo;
  for (int i = 1500; i < 2049; i += 7)
    for (int j = 0; j < 2049; j += 13) {
      lo = std::min(lo, sample(i, j));
      hi = std::max(hi, sample(i, j));
    }
  EXPECT_GT(hi - lo, 20.0f);
}

TEST_F(landscapetest, HillFactorRisesAwayFromTheCity) {
  // The arguments are world x and z, and (640, 640) is the plateau's centre: the factor is 0 up to
  // 192 units from it and reaches 9 at 960 units.
  EXPECT_EQ(0.0, landscapehillfactor(640, 640));
  EXPECT_EQ(0.0, landscapehillfactor(640, 640 + 192));
  EXPECT_GT(landscapehillfactor(640, 640 + 193), 0.0);
  EXPECT_EQ(9.0, landscapehillfactor(640, 640 + 960));
  EXPECT_EQ(9.0, landscapehillfactor(2048, 2048));
  // (0, 0) lies about 905 units from the centre, short of the 960 where the factor reaches 9.
  EXPECT_NEAR(7.76, landscapehillfactor(0, 0), 0.01);
  EXPECT_LT(landscapehillfactor(640, 640 + 959), 9.0);
}

TEST_F(landscapetest, SetHeightWritesTheSampleUnderThePositionOrNothing) {
  const float ox = landscape.origin[0], oz = landscape.origin[2];
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct place {
    float x, z;
    int row, column;  // -1: nothing is written
  } const cases[] = {
      {ox + 0.5f, oz + 0.5f, 0, 0},
      {ox + 8 * 5 + 7.9f, oz + 8 * 3, 3, 5},   // x picks the column, z the row
      {ox + 8 * 2047 + 4, oz + 8 * 2047 + 4, 2047, 2047},
      {ox - 4, oz + 8, 1, 0},                  // truncated toward zero
      {ox + 8 * 2048, oz, -1, -1},             // the last column cannot be set
      {ox, oz + 8 * 2048, -1, -1},
      {ox - 8, oz, -1, -1},
      {ox, -1e30f, -1, -1},
      {1e30f, oz, -1, -1},
      {nan, oz, -1, -1},
      {ox, inf, -1, -1},
  };
  static float before[landscapesize * landscapesize];
  for (const place &p : cases) {
    SCOPED_TRACE(::testing::Message() << p.x << " " << p.z);
    // The map is snapshotted before each case and copied back afterwards, so every case starts
    // from the generated map and later tests see it unchanged.
    std::copy(landscape.heights, landscape.heights + landscapesize * landscapesize, before);
    const float position[3] = {p.x, 123.0f, p.z};
    // The y of 123 must not matter. For x, an offset of -4 becomes -0.5 and truncates to column 0,
    // while -8 becomes -1 and is refused.
    setlandscapeheight(position, -55.5f);
    int changed = 0;
    for (int k = 0; k < landscapesize * landscapesize; k++)
      if (landscape.heights[k] != before[k]) changed++;
    if (p.row < 0) {
      EXPECT_EQ(0, changed);
    } else {
      EXPECT_EQ(1, changed);
      // In case (3, 5), x offset 47.9 / 8 = 5.99 truncates to column 5, and z offset 24 / 8 gives
      // row 3.
      EXPECT_EQ(-55.5f, sample(p.row, p.column));
    }
    EXPECT_EQ(ox, landscape.origin[0]);
    EXPECT_EQ(0.0f, landscape.origin[1]);
    EXPECT_EQ(oz, landscape.origin[2]);
    std::copy(before, before + landscapesize * landscapesize, landscape.heights);
  }
}

TEST_F(landscapetest, BuildingAgainGivesTheSameMap) {
  const float position[3] = {landscape.origin[0] + 100, 0, landscape.origin[2] + 100};
  // An offset of 100 / 8 = 12.5 truncates to sample (12, 12), the one checked after regenerating.
  setlandscapeheight(position, 1000.0f);
  float probe[4] = {sample(0, 0), sample(2048, 2048), sample(1000, 30), sample(12, 1500)};
  generatelandscape();
  EXPECT_NE(1000.0f, sample(12, 12));
  EXPECT_EQ(probe[0], sample(0, 0));
  EXPECT_EQ(probe[1], sample(2048, 2048));
  EXPECT_EQ(probe[2], sample(1000, 30));
  EXPECT_EQ(probe[3], sample(12, 1500));
}

}  // namespace

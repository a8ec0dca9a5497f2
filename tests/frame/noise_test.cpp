// Curves, hash and value noise, the running noise sequence, MT19937, the 15-bit
// generator and the radix sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "frame/mathlib.h"

using namespace qv;

namespace {

// Tests compare floats through their bit patterns, so results that == would treat as equal, such
// as 0 and -0, still count as different.
uint32_t floatbits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

// The hash written out again with unsigned 32-bit wrap-around and the division in double.
float referencenoise(uint32_t n) {
  // The input is unsigned, so shifting a value that came from a negative int is defined, and bits
  // pushed past the top are dropped.
  n = (n << 13) ^ n;
  uint32_t m = n * n * 15731u + 789221u;
  // The mask keeps 31 bits, so k runs from 0 to 2^31 - 1 and k / 2^30 lies in [0, 2). A k of 0
  // gives 1.0, and the largest k gives a value just above -1.
  uint32_t k = (m * m + 1376312589u) & 0x7fffffffu;
  return float(1.0 - double(k) / 1073741824.0);
}

}  // namespace

// ---- Hash noise ----

TEST(NoiseHash, KnownValues) {
  // The expected values are rounded to six places, hence the tolerance; the bit check against the
  // reference below is exact.
  EXPECT_NEAR(-0.374485f, noise1(0), 1e-6f);
  EXPECT_NEAR(0.086030f, noise1(1), 1e-6f);
  EXPECT_NEAR(-0.785948f, noise1(57), 1e-6f);
  EXPECT_EQ(floatbits(referencenoise(0)), floatbits(noise1(0)));
}

TEST(NoiseHash, BitExactWithUnsignedArithmeticOverTheWholeRange) {
  // Both ends of int, their neighbours, and plus and minus 2^18, where the 13-bit shift moves the
  // set bit into or past the top bit.
  std::vector<int> inputs = {INT_MIN, INT_MIN + 1, -1, INT_MAX, INT_MAX - 1, 1 << 18, -(1 << 18)};
  for (int n = -70000; n <= 70000; n++) inputs.push_back(n);
  // A step of 9999991 adds about 430 keys spread from INT_MIN to INT_MAX. The counter is 64-bit so
  // it can pass INT_MAX without overflowing.
  for (int64_t n = INT_MIN; n <= INT_MAX; n += 9999991) inputs.push_back(int(n));
  for (int n : inputs) {
    float value = noise1(n);
    ASSERT_EQ(floatbits(referencenoise(uint32_t(n))), floatbits(value)) << "n = " << n;
    // Above -1 before the rounding to float; the largest hashes round to -1 itself.
    ASSERT_GE(value, -1.0f) << "n = " << n;
    ASSERT_LE(value, 1.0f) << "n = " << n;
  }
}

// noise3 hashes x + 57y + 54323z and noise2 hashes x + 57y, both with unsigned wrap-around. For
// example, (-3, 2, -1) gives -3 + 114 - 54323 = -54212 taken modulo 2^32.
TEST(NoiseHash, TwoAndThreeDimensionalKeys) {
  struct testcase {
    int x, y, z;
    uint32_t key;  // x + y*57 + z*54323 with wrap-around
  } cases[] = {
      {1, 0, 0, 1},
      {0, 1, 0, 57},
      {0, 0, 1, 54323},
      {-3, 2, -1, uint32_t(-3 + 114 - 54323)},
      {7, -11, 5, uint32_t(7 - 627 + 271615)},
      {INT_MAX, INT_MAX, INT_MAX, uint32_t(INT_MAX) * 54381u},
      {INT_MIN, 40000000, -40000000, 0x80000000u + 40000000u * 57u - 40000000u * 54323u},
  };
  for (const testcase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
    EXPECT_EQ(floatbits(referencenoise(c.key)), floatbits(noise3(c.x, c.y, c.z)));
    // The two-dimensional key drops z, so each case also checks noise2 on its own x and y.
    uint32_t key2 = uint32_t(c.x) + uint32_t(c.y) * 57u;
    EXPECT_EQ(floatbits(referencenoise(key2)), floatbits(noise2(c.x, c.y)));
  }
  // Equal keys give equal hashes whatever the dimension: (1, 0) has key 1 and (0, 1, 0) has key
  // 57.
  EXPECT_EQ(noise1(1), noise2(1, 0));
  EXPECT_EQ(noise1(57), noise3(0, 1, 0));
}

// ---- Value noise ----

TEST(NoiseValue, IntegerPointsAreTheHash) {
  // Integer points have a zero fraction on each axis, so both interpolations return the corner
  // value untouched, including at negative and large coordinates.
  const int points[][2] = {{0, 0}, {1, 0}, {0, 1}, {17, 203}, {255, 255}, {-4, 9}, {1000, -70}};
  for (const auto &p : points) {
    EXPECT_EQ(noise2(p[0], p[1]), valuenoise2d(float(p[0]), float(p[1]), 255))
        << p[0] << "," << p[1];
    EXPECT_EQ(noise2(p[0], p[1]), valuenoise2dcos(float(p[0]), float(p[1]), 255))
        << p[0] << "," << p[1];
  }
}

TEST(NoiseValue, NegativeCoordinatesTruncateTowardZero) {
  // At x = -0.5 the cell is column 0 with fx = -0.5, where the smooth weight is exactly 1:
  // the value is column 1's, not a blend of columns -1 and 0.
  EXPECT_EQ(noise2(1, 3), valuenoise2d(-0.5f, 3, 255));
  // The same holds along y: y = -0.5 takes row 1's value.
  EXPECT_EQ(noise2(3, 1), valuenoise2d(3, -0.5f, 255));
}

TEST(NoiseValue, LastColumnAndRowBlendTowardsTheFirst) {
  // Half way across column 255 with mask 255 lies between columns 255 and 0.
  for (int y : {0, 7, 255}) {
    // At fraction 0.5 the smooth and cosine weights are both 0.5, so the expected value is the
    // plain average. Mask 255 turns column 256 into column 0.
    float expected = 0.5f * noise2(255, y) + 0.5f * noise2(0, y);
    EXPECT_FLOAT_EQ(expected, valuenoise2d(255.5f, float(y), 255)) << "y " << y;
    EXPECT_FLOAT_EQ(expected, valuenoise2dcos(255.5f, float(y), 255)) << "y " << y;
  }
  for (int x : {0, 7, 255}) {
    float expected = 0.5f * noise2(x, 255) + 0.5f * noise2(x, 0);
    EXPECT_FLOAT_EQ(expected, valuenoise2d(float(x), 255.5f, 255)) << "x " << x;
  }
}

TEST(NoiseValue, TilesWithPeriod256UnderMask255) {
  // Approaching the right or top edge of the tile gives the values at its left or bottom.
  const float nearedge = 255.999f;
  const float samples[] = {0.0f, 0.3f, 17.25f, 128.5f, 200.9f, 254.6f};
  for (float s : samples) {
    SCOPED_TRACE(testing::Message() << "sample " << s);
    EXPECT_NEAR(valuenoise2d(0, s, 255), valuenoise2d(nearedge, s, 255), 1e-4f);
    EXPECT_NEAR(valuenoise2d(s, 0, 255), valuenoise2d(s, nearedge, 255), 1e-4f);
    EXPECT_NEAR(valuenoise2dcos(0, s, 255), valuenoise2dcos(nearedge, s, 255), 1e-4f);
    EXPECT_NEAR(valuenoise2dcos(s, 0, 255), valuenoise2dcos(s, nearedge, 255), 1e-4f);
  }
  EXPECT_NEAR(valuenoise2d(0, 0, 255), valuenoise2d(nearedge, nearedge, 255), 1e-4f);

  // Without the mask the edge does not come back to the start.
  int differ = 0;
  // Mask -1 keeps every bit, so column 256 is a column of its own. Only one sample needs to
  // differ, so a chance match on some row cannot fail the test.
  for (float s : samples)
    differ += std::fabs(valuenoise2d(0, s, -1) - valuenoise2d(nearedge, s, -1)) > 1e-3f;
  EXPECT_GT(differ, 0);
}

TEST(NoiseValue, StaysWithinTheCornerValues) {
  // Coordinates start above 0, so int() equals the floor and the four corners belong to the cell
  // holding the point.
  for (float x = 0.05f; x < 20; x += 0.37f)
    for (float y = 0.05f; y < 20; y += 0.41f) {
      int ix = int(x), iy = int(y);
      float c[4] = {noise2(ix, iy), noise2(ix + 1, iy), noise2(ix, iy + 1), noise2(ix + 1, iy + 1)};
      float lo = *std::min_element(c, c + 4), hi = *std::max_element(c, c + 4);
      float v = valuenoise2d(x, y, 255), vc = valuenoise2dcos(x, y, 255);
      // Both weights stay in [0, 1], so each result is a blend of the corners; the 1e-6 slack
      // covers float rounding.
      ASSERT_GE(v, lo - 1e-6f);
      ASSERT_LE(v, hi + 1e-6f);
      ASSERT_GE(vc, lo - 1e-6f);
      ASSERT_LE(vc, hi + 1e-6f);
    }
}

// ---- Curves and interpolation ----

TEST(NoiseCurve, LerpWeights) {
  struct testcase {
    float t, smooth, cosine;  // weight of b
  } cases[] = {
      {0, 0, 0},
      {1, 1, 1},
      {0.5f, 0.5f, 0.5f},
      {0.25f, 0.15625f, float((1 - std::cos(0.25 * pi)) * 0.5)},
      {0.75f, 0.84375f, float((1 - std::cos(0.75 * pi)) * 0.5)},
  };
  // With a = 2 and b = 10, the smooth curve at t = 0.25 weighs b by 3(0.0625) - 2(0.015625) =
  // 0.15625, giving 2 + 8(0.15625) = 3.25.
  const float a = 2, b = 10;
  for (const testcase &c : cases) {
    EXPECT_FLOAT_EQ(a + (b - a) * c.smooth, smoothlerp(a, b, c.t)) << "t " << c.t;
    EXPECT_FLOAT_EQ(a + (b - a) * c.cosine, coslerp(a, b, c.t)) << "t " << c.t;
  }
}

TEST(NoiseCurve, BezierEndPointsAndUnusedControlPoints) {
  // A NaN in a control point that gets read would make the result NaN, so the exact results below
  // show which points each order ignores.
  const float nan = std::nanf("");
  for (int order = 1; order <= 3; order++) {
    EXPECT_FLOAT_EQ(-2.0f, bezier(order, 0, -2, 5, 7, 4)) << "order " << order;
    EXPECT_FLOAT_EQ(4.0f, bezier(order, 1, -2, 5, 7, 4)) << "order " << order;
  }
  // Order 1 reads neither p1 nor p2, order 2 does not read p2.
  EXPECT_FLOAT_EQ(1.0f, bezier(1, 0.25f, 0, nan, nan, 4));
  // Order 1 is the straight line from p0 to p3. From 0 to 4 at t = 0.25 it gives 1, and its slope
  // is 4 everywhere.
  EXPECT_FLOAT_EQ(4.0f, bezierderivative(1, 0.25f, 0, nan, nan, 4));
  // Order 2 uses p0, p1 and p3: 2(0.5)(0.5)(1) = 0.5, and the slope is 2(0.5)(1 - 0) + 2(0.5)(0 -
  // 1) = 0.
  EXPECT_FLOAT_EQ(0.5f, bezier(2, 0.5f, 0, 1, nan, 0));
  EXPECT_FLOAT_EQ(0.0f, bezierderivative(2, 0.5f, 0, 1, nan, 0));
  EXPECT_EQ(bezier(2, 0.3f, 1, 2, -100, 3), bezier(2, 0.3f, 1, 2, 100, 3));
  // Cubic values.
  EXPECT_FLOAT_EQ(0.75f, bezier(3, 0.5f, 0, 1, 1, 0));
  EXPECT_FLOAT_EQ(1.5f, bezier(3, 0.5f, 0, 1, 2, 3));
  EXPECT_FLOAT_EQ(0.0f, bezier(0, 0.5f, 1, 1, 1, 1));  // no such order
}

TEST(NoiseCurve, DerivativeMatchesTheCurvesSlope) {
  const float p[4] = {-1.5f, 4, -2, 3};
  // This is a central difference with h = 1/1024. At t = 0 and t = 1 it samples just outside [0,
  // 1], where the polynomial still continues.
  const float h = 1.0f / 1024;
  for (int order = 1; order <= 3; order++)
    for (float t : {0.0f, 0.125f, 0.5f, 0.7f, 1.0f}) {
      float slope = (bezier(order, t + h, p[0], p[1], p[2], p[3]) -
                     bezier(order, t - h, p[0], p[1], p[2], p[3])) / (2 * h);
      EXPECT_NEAR(slope, bezierderivative(order, t, p[0], p[1], p[2], p[3]), 0.02f)
          << "order " << order << " t " << t;
    }
}

// ---- The running noise sequence ----

TEST(NoiseSequence, NextNoiseWalksTheCounterAndWraps) {
  // nextnoise returns noise1 of the counter and then moves the counter on by one.
  noisecounter = 100;
  EXPECT_EQ(noise1(100), nextnoise());
  EXPECT_EQ(noise1(101), nextnoise());
  EXPECT_EQ(102, noisecounter);

  // The counter steps from INT32_MAX to INT32_MIN rather than stopping.
  noisecounter = INT32_MAX;
  EXPECT_EQ(noise1(INT32_MAX), nextnoise());
  EXPECT_EQ(INT32_MIN, noisecounter);
  EXPECT_EQ(noise1(INT32_MIN), nextnoise());
}

TEST(NoiseSequence, RandomVectorsDrawDirectionThenLength) {
  const int start = 4242;
  float n[4];
  // The four noises from 4242 on are computed first, so the expected vector is built from the same
  // draws.
  for (int i = 0; i < 4; i++) n[i] = noise1(start + i);

  noisecounter = start;
  float v[3];
  randomvec3(v, 2.0f, 0.5f);
  // randomvec3 takes three noises for the direction and a fourth for the length.
  EXPECT_EQ(start + 4, noisecounter);
  float dir[3] = {n[0], n[1], n[2]};
  normalize(dir, dir);
  // A noise in [-1, 1] maps onto [0.5, 2.5]. The second argument is the span and the third is the
  // least length, as the calls below with 0, 1 and 3, 2 confirm.
  float len = (n[3] + 1) * 2.0f * 0.5f + 0.5f;
  for (int i = 0; i < 3; i++) EXPECT_NEAR(dir[i] * len, v[i], 1e-5f) << "component " << i;

  noisecounter = start;
  float w[3] = {0, 0, 123};
  randomvec2(w, 2.0f, 0.5f);
  // randomvec2 takes two noises for the direction and one for the length, three in all.
  EXPECT_EQ(start + 3, noisecounter);
  float d2 = std::sqrt(n[0] * n[0] + n[1] * n[1]);
  float len2 = (n[2] + 1) * 2.0f * 0.5f + 0.5f;
  EXPECT_NEAR(n[0] / d2 * len2, w[0], 1e-5f);
  EXPECT_NEAR(n[1] / d2 * len2, w[1], 1e-5f);
  EXPECT_EQ(123.0f, w[2]);  // only two floats written
}

TEST(NoiseSequence, RandomVectorLengths) {
  // A span of 0 with least length 1 must give unit vectors, whatever the direction noises are.
  noisecounter = 0;
  for (int i = 0; i < 2000; i++) {
    float v[3];
    randomvec3(v, 0, 1);
    ASSERT_NEAR(1.0f, std::sqrt(dotproduct(v, v)), 1e-5f) << "call " << i;
  }
  for (int i = 0; i < 2000; i++) {
    float v[3], w[2];
    // A span of 3 with least length 2 keeps lengths within [2, 5] for both vector kinds.
    randomvec3(v, 3, 2);
    float len = std::sqrt(dotproduct(v, v));
    ASSERT_GT(len, 2.0f - 1e-5f) << "call " << i;
    ASSERT_LE(len, 5.0f + 1e-5f) << "call " << i;
    randomvec2(w, 3, 2);
    len = length2d(w);
    ASSERT_GT(len, 2.0f - 1e-5f) << "call " << i;
    ASSERT_LE(len, 5.0f + 1e-5f) << "call " << i;
  }
}

// ---- MT19937 ----

TEST(NoiseMersenne, ReferenceOutputsForTheDefaultSeed) {
  // These are the first outputs of seed 5489, which is also std::mt19937's default seed.
  const uint32_t expected[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
  seedrandom(5489);
  for (uint32_t e : expected) EXPECT_EQ(e, uint32_t(randomint()));
  // The ten-thousandth output of the default seed is the published check value.
  seedrandom(5489);
  uint32_t last = 0;
  for (int i = 0; i < 10000; i++) last = uint32_t(randomint());
  EXPECT_EQ(4123659995u, last);
}

TEST(NoiseMersenne, MatchesTheStandardEngineForOtherSeeds) {
  // Seeds 0 and 0xffffffff are the two ends of the 32-bit seed range.
  for (uint32_t seed : {0u, 1u, 19650218u, 0xffffffffu}) {
    std::mt19937 engine(seed);
    seedrandom(seed);
    for (int i = 0; i < 2000; i++)  // more than three refills of the state
      ASSERT_EQ(engine(), uint32_t(randomint())) << "seed " << seed << " output " << i;
  }
}

TEST(NoiseMersenne, UnseededStartsFromTheDefaultSeed) {
  // Run in a freshly started copy of the test program, where nothing has drawn yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        uint32_t first = uint32_t(randomint());
        uint32_t second = uint32_t(randomint());
        exit(first == 3499211612u && second == 581869302u ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(NoiseMersenne, SecureSeedingGivesFreshSequences) {
  // Two secure seedings in a row must give different sequences, and neither may start like the
  // default seed.
  seedrandomsecure();
  uint32_t a[4];
  for (uint32_t &x : a) x = uint32_t(randomint());
  seedrandomsecure();
  uint32_t b[4];
  for (uint32_t &x : b) x = uint32_t(randomint());
  EXPECT_NE(0, memcmp(a, b, sizeof a));
  EXPECT_NE(3499211612u, a[0]);
}

// ---- The 15-bit generator ----

TEST(NoiseRand, SequenceFollowsTheFormula) {
  qv::srand(0);
  uint32_t state = 0;
  for (int i = 0; i < 100000; i++) {
    // The state wraps modulo 2^32, and the result is bits 16 to 30 of the new state, so it lies in
    // 0 to 32767.
    state = state * 214013u + 2531011u;
    int expected = int((state >> 16) & 0x7fffu);
    ASSERT_EQ(expected, qv::rand()) << "call " << i;
  }
  qv::srand(0);
  // From seed 0 the first state is 2531011, and 2531011 >> 16 = 38.
  EXPECT_EQ(38, qv::rand());
  EXPECT_EQ(7719, qv::rand());
  EXPECT_EQ(21238, qv::rand());
}

TEST(NoiseRand, CoversTheRangeAndIgnoresTheCLibrary) {
  qv::srand(12345);
  // lo and hi start at opposite ends, so the first draw moves both.
  int lo = randmax, hi = 0;
  for (int i = 0; i < 200000; i++) {
    int r = qv::rand();
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  EXPECT_EQ(0, lo);
  EXPECT_EQ(randmax, hi);

  qv::srand(99);
  int first = qv::rand();
  ::srand(7);
  (void)::rand();
  int second = qv::rand();
  qv::srand(99);
  // Reseeding with 99 repeats both values, so the C library calls between them neither reseeded
  // nor advanced this generator.
  EXPECT_EQ(first, qv::rand());
  EXPECT_EQ(second, qv::rand());
}

// With state 1 the first step gives 214013 + 2531011 = 2745024, and 2745024 >> 16 = 41, the first
// value checked.
TEST(NoiseRand, StartsAsIfSeededWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int first = qv::rand();
        int second = qv::rand();
        int third = qv::rand();
        exit(first == 41 && second == 18467 && third == 6334 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// ---- Radix sort ----

namespace {

std::vector<int> sortresult() {
  // radixsort ends the order with -1, so the result is read up to one slot past the last key.
  return std::vector<int>(sortorder, sortorder + sortcount + 1);
}

}  // namespace

TEST(NoiseRadixSort, SmallCases) {
  struct testcase {
    const char *name;
    std::vector<uint32_t> keys;
    std::vector<int> order;  // with the end mark
  } cases[] = {
      {"empty", {}, {-1}},
      {"one", {42}, {0, -1}},
      {"ties keep their order", {5, 1, 5, 0}, {3, 1, 0, 2, -1}},
      {"each byte matters",
       {0x01000000u, 0x000000ffu, 0x00010000u, 0x00000100u, 0xffffffffu, 0u, 0x80000000u, 0x7fffffffu},
       {5, 1, 3, 2, 0, 7, 6, 4, -1}},
      {"equal low bytes, different high bytes",
       {0x02000007u, 0x01000007u, 0x02000007u, 0x00000007u},
       {3, 1, 0, 2, -1}},
  };
  for (const testcase &c : cases) {
    // In the ties case, keys {5, 1, 5, 0} give 3, then 1, then 0 before 2 for the two 5s.
    sortcount = int(c.keys.size());
    for (int i = 0; i < sortcount; i++) sortkeys[i] = c.keys[i];
    // A value other than -1 is placed in the end slot, so the test sees radixsort write the end
    // mark itself.
    sortorder[sortcount] = 12345;
    radixsort();
    EXPECT_EQ(c.order, sortresult()) << c.name;
  }
}

TEST(NoiseRadixSort, AgreesWithAStableSortOnLargeLists) {
  std::mt19937 engine(7);
  for (uint32_t range : {16u, 70000u, 0xffffffffu}) {
    sortcount = 200000;
    for (int i = 0; i < sortcount; i++)
      sortkeys[i] = range == 0xffffffffu ? engine() : uint32_t(engine() % range) * 0x01010101u;
    std::vector<int> expected(sortcount);
    for (int i = 0; i < sortcount; i++) expected[i] = i;
    // A stable sort of the indices is the reference, so equal keys must come out in index order.
    std::stable_sort(expected.begin(), expected.end(),
                     [](int a, int b) { return sortkeys[a] < sortkeys[b]; });
    expected.push_back(-1);
    radixsort();
    ASSERT_EQ(expected, sortresult()) << "range " << range;
  }
}

TEST(NoiseRadixSort, NonNegativeFloatBitsSortByValue) {
  // Non-negative floats order the same way as their bit patterns read as unsigned, from 0 through
  // the subnormal 1e-45 up to 1e30. The two 2.0s keep their order, 3 before 6.
  const float values[] = {3.5f, 0.0f, 1e-30f, 2.0f, 1e30f, 0.5f, 2.0f, 1e-45f};
  sortcount = 8;
  for (int i = 0; i < sortcount; i++) sortkeys[i] = floatbits(values[i]);
  radixsort();
  const std::vector<int> expected = {1, 7, 2, 5, 3, 6, 0, 4, -1};
  EXPECT_EQ(expected, sortresult());
}

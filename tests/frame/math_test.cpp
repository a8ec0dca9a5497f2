// Vectors, matrices, quaternions and angle differences: the sign conventions every caller
// is written against, the zero-length rules and the aliasing guarantees.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/mathlib.h"

using namespace qv;

namespace {

const float tol = 1e-6f;

void expectvec(const float *expected, const float *actual, float eps = tol) {
  for (int i = 0; i < 3; i++) EXPECT_NEAR(expected[i], actual[i], eps) << "component " << i;
}

void expectmat(const float *expected, const float *actual, float eps = tol) {
  for (int i = 0; i < 9; i++) EXPECT_NEAR(expected[i], actual[i], eps) << "element " << i;
}

const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A rotation that is not about a coordinate axis, with its rows kept orthonormal.
void tiltedrotation(float *m) {
  identitymatrix(m);
  float k[3] = {1, 2, -2};
  normalize(k, k);
  rotatebasis(m, k, 0.7f);
}

}  // namespace

TEST(MathVector, CrossProductIsBCrossA) {
  struct testcase {
    float a[3], b[3], expected[3];
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
      {{1, 2, 3}, {4, 5, 6}, {3, -6, 3}},
      {{2, 4, 6}, {1, 2, 3}, {0, 0, 0}},
  };
  for (const testcase &c : cases) {
    float out[3];
    crossproduct(out, c.a, c.b);
    SCOPED_TRACE(testing::Message() << "a = " << c.a[0] << "," << c.a[1] << "," << c.a[2]);
    expectvec(c.expected, out, 0);
  }
}

TEST(MathVector, NormalizeZeroGivesZeroAndShortVectorsAreScaledUp) {
  float zero[3] = {0, 0, 0}, out[3] = {9, 9, 9};
  normalize(out, zero);
  expectvec(zero, out, 0);

  float v[3] = {3, 0, -4};
  normalize(v, v);  // in place
  const float unit[3] = {0.6f, 0, -0.8f};
  expectvec(unit, v);

  // Tiny but not zero: only an exact zero length takes the zero path.
  float tiny[3] = {0, 1e-20f, 0};
  normalize(out, tiny);
  const float up[3] = {0, 1, 0};
  expectvec(up, out, 1e-3f);

  float zero2[2] = {0, 0}, out2[2] = {9, 9};
  normalize2d(out2, zero2);
  EXPECT_EQ(0.0f, out2[0]);
  EXPECT_EQ(0.0f, out2[1]);

  // The 2D form reads and writes only two floats.
  float rec[3] = {-5, 12, 77};
  normalize2d(rec, rec);
  EXPECT_NEAR(-5.0f / 13, rec[0], tol);
  EXPECT_NEAR(12.0f / 13, rec[1], tol);
  EXPECT_EQ(77.0f, rec[2]);
  const float v2[2] = {-5, 12};
  EXPECT_FLOAT_EQ(13.0f, length2d(v2));
}

TEST(MathVector, ArithmeticAllowsOutputToBeAnInput) {
  float a[3] = {1, 2, 3};
  const float b[3] = {10, 20, 30};

  vectormultiplyadd(a, a, b, 0.5f);  // the second vector is the scaled one
  const float mad[3] = {6, 12, 18};
  expectvec(mad, a, 0);

  vectorsub(a, a, b);
  const float sub[3] = {-4, -8, -12};
  expectvec(sub, a, 0);

  vectoradd(a, b, a);
  const float add[3] = {6, 12, 18};
  expectvec(add, a, 0);

  vectorscale(a, a, -2);
  const float scaled[3] = {-12, -24, -36};
  expectvec(scaled, a, 0);

  const float p[3] = {1, 2, 3}, q[3] = {3, 1, 2.0f / 3};
  EXPECT_FLOAT_EQ(7.0f, dotproduct(p, q));
  const float from[3] = {1, 1, 1}, to[3] = {4, 5, 13};
  EXPECT_FLOAT_EQ(13.0f, distance(from, to));
  EXPECT_FLOAT_EQ(13.0f, distance(to, from));
}

TEST(MathVector, RotateVectorTakesLocalToWorld) {
  // Rows are the body's x, y and z axes in world coordinates.
  const float m[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  float v[3] = {1, 2, 3};
  rotatevector(v, v, m);  // in place
  const float expected[3] = {-3, 2, 1};
  expectvec(expected, v, 0);

  // The three dot products with the rows take it back.
  float local[3] = {dotproduct(v, m), dotproduct(v, m + 3), dotproduct(v, m + 6)};
  const float original[3] = {1, 2, 3};
  expectvec(original, local, 0);
}

TEST(MathVector, TriangleNormalWinding) {
  struct testcase {
    float a[3], b[3], c[3], expected[3];
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
      {{5, 2, 5}, {5, 2, 9}, {5, 7, 5}, {1, 0, 0}},       // scale and offset do not matter
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}},       // collinear
      {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {0, 0, 0}},       // a point
  };
  for (const testcase &c : cases) {
    float out[3];
    trianglenormal(out, c.a, c.b, c.c);
    SCOPED_TRACE(testing::Message() << "b = " << c.b[0] << "," << c.b[1] << "," << c.b[2]);
    expectvec(c.expected, out);
  }
}

TEST(MathRotation, RotateAroundAxisSense) {
  const float y[3] = {0, 1, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  struct testcase {
    float v[3];
    const float *k;
    float angle;
    float expected[3];
  } cases[] = {
      {{1, 0, 0}, y, float(pi / 2), {0, 0, 1}},
      {{0, 0, 1}, y, float(pi / 2), {-1, 0, 0}},
      {{1, 0, 0}, y, float(pi), {-1, 0, 0}},
      {{0, 1, 0}, z, float(pi / 2), {1, 0, 0}},
      {{0, 0, 1}, x, float(pi / 2), {0, 1, 0}},
      {{2, 3, 4}, y, float(pi / 2), {-4, 3, 2}},  // the part along the axis stays
      {{0.3f, -7, 2}, x, 0, {0.3f, -7, 2}},      // no turn leaves it alone
  };
  for (const testcase &c : cases) {
    float v[3] = {c.v[0], c.v[1], c.v[2]};
    rotatearoundaxis(v, c.k, c.angle);
    SCOPED_TRACE(testing::Message() << "v = " << c.v[0] << "," << c.v[1] << "," << c.v[2]
                                    << " angle " << c.angle);
    expectvec(c.expected, v, 1e-5f);
  }

  // The axis is copied before v changes, so v may be its own axis.
  float v[3] = {0, 0.6f, 0.8f};
  rotatearoundaxis(v, v, 1.0f);
  const float same[3] = {0, 0.6f, 0.8f};
  expectvec(same, v);
}

TEST(MathRotation, MatrixRowsTurnAndAreRenormalised) {
  // The axis is row 1 of the matrix itself.
  float m[9] = {2, 0, 0, 0, 1, 0, 0, 0, 0.5f};
  rotatematrixaroundaxis(m, m + 3, float(pi / 2));
  const float expected[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  expectmat(expected, m, 1e-6f);

  // rotatebasis turns the same way and keeps the lengths.
  float basis[9] = {2, 0, 0, 0, 1, 0, 0, 0, 0.5f};
  float axis[3] = {0, 1, 0};
  rotatebasis(basis, axis, float(pi / 2));
  const float turned[9] = {0, 0, 2, 0, 1, 0, -0.5f, 0, 0};
  expectmat(turned, basis, 1e-6f);

  // Rows are normalised one by one, not made orthogonal to each other.
  float skew[9] = {1, 1, 0, 1, 0, 0, 0, 0, 3};
  float zaxis[3] = {0, 0, 1};
  rotatematrixaroundaxis(skew, zaxis, 0);
  const float r = float(std::sqrt(0.5));
  const float unitrows[9] = {r, r, 0, 1, 0, 0, 0, 0, 1};
  expectmat(unitrows, skew, 1e-6f);
}

TEST(MathMatrix, ProductsAndTransposeWithAliasedOutput) {
  const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const float b[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};

  float out[9];
  mat3mul(out, a, b);
  const float ab[9] = {30, 24, 18, 84, 69, 54, 138, 114, 90};
  expectmat(ab, out, 0);

  float inplace[9];
  for (int i = 0; i < 9; i++) inplace[i] = a[i];
  mat3mul(inplace, inplace, b);
  expectmat(ab, inplace, 0);

  // out(i, j) = row i of b . row j of a, i.e. b * transpose(a).
  for (int i = 0; i < 9; i++) inplace[i] = b[i];
  mat3multransposed(inplace, a, inplace);
  const float bat[9] = {46, 118, 190, 28, 73, 118, 10, 28, 46};
  expectmat(bat, inplace, 0);

  for (int i = 0; i < 9; i++) inplace[i] = a[i];
  mat3transpose(inplace, inplace);
  const float at[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
  expectmat(at, inplace, 0);
}

TEST(MathMatrix, RotationTimesItsOwnTransposeIsIdentity) {
  float m[9], out[9], t[9];
  tiltedrotation(m);
  mat3multransposed(out, m, m);
  expectmat(identity, out, 1e-6f);

  // The same through the explicit transpose.
  mat3transpose(t, m);
  mat3mul(out, m, t);
  expectmat(identity, out, 1e-6f);
}

TEST(MathMatrix, EulerAnglesOfSingleAxisTurns) {
  // The angles come out with the opposite sign of the turn made by rotatebasis.
  struct testcase {
    float axis[3];
    float angle;
    float expected[3];
  } cases[] = {
      {{0, 0, 1}, 0.4f, {-0.4f, 0, 0}},
      {{0, 0, 1}, -2.5f, {2.5f, 0, 0}},
      {{1, 0, 0}, 0.3f, {0, -0.3f, 0}},
      {{1, 0, 0}, -1.2f, {0, 1.2f, 0}},
      {{0, 1, 0}, 0.9f, {0, 0, -0.9f}},
      {{0, 1, 0}, -2.8f, {0, 0, 2.8f}},
  };
  for (const testcase &c : cases) {
    float m[9], out[3];
    identitymatrix(m);
    rotatebasis(m, c.axis, c.angle);
    matrixtoeuler(out, m);
    SCOPED_TRACE(testing::Message() << "axis " << c.axis[0] << "," << c.axis[1] << ","
                                    << c.axis[2] << " angle " << c.angle);
    expectvec(c.expected, out, 1e-5f);
  }
  float zero[3];
  matrixtoeuler(zero, identity);
  const float none[3] = {0, 0, 0};
  expectvec(none, zero, 0);
}

TEST(MathQuaternion, FromMatrixByTheTrace) {
  float q[4];
  matrixtoquaternion(q, identity);
  EXPECT_EQ(0.0f, q[0]);
  EXPECT_EQ(0.0f, q[1]);
  EXPECT_EQ(0.0f, q[2]);
  EXPECT_EQ(1.0f, q[3]);

  // A turn by theta about z: rows (c, -s, 0), (s, c, 0), (0, 0, 1).
  const float theta = 0.8f;
  const float c = std::cos(theta), s = std::sin(theta);
  const float m[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  matrixtoquaternion(q, m);
  EXPECT_NEAR(0, q[0], tol);
  EXPECT_NEAR(0, q[1], tol);
  EXPECT_NEAR(std::sin(theta / 2), q[2], tol);
  EXPECT_NEAR(std::cos(theta / 2), q[3], tol);

  // No branch for half turns: the trace is clamped at -1 and everything goes to zero
  // instead of dividing by zero.
  const float halfturn[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
  const float minustrace3[9] = {-1, 0, 0, 0, -1, 0, 0, 0, -1};
  for (const float *hm : {halfturn, minustrace3}) {
    matrixtoquaternion(q, hm);
    for (int i = 0; i < 4; i++) EXPECT_EQ(0.0f, q[i]) << "component " << i;
  }
}

TEST(MathQuaternion, HamiltonProduct) {
  struct testcase {
    float a[4], b[4], expected[4];
  } cases[] = {
      {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},     // i j = k
      {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}},    // j i = -k
      {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 0, -1}},    // k k = -1
      {{0, 0, 0, 1}, {1, 2, 3, 4}, {1, 2, 3, 4}},     // identity on the left
      {{1, 2, 3, 4}, {5, 6, 7, 8}, {24, 48, 48, -6}},
  };
  for (const testcase &c : cases) {
    float a[4], out[4];
    copyquaternion(a, c.a);
    quaternionmultiply(out, a, c.b);
    for (int i = 0; i < 4; i++) EXPECT_EQ(c.expected[i], out[i]) << "component " << i;
    // The output may be the first input.
    quaternionmultiply(a, a, c.b);
    for (int i = 0; i < 4; i++) EXPECT_EQ(c.expected[i], a[i]) << "in place, component " << i;
  }
}

TEST(MathAngle, DifferenceWrapsOnceEachWay) {
  const float fpi = float(pi);  // slightly above the double constant
  struct testcase {
    float a, b, expected;
  } cases[] = {
      {0.1f, 6.2f, float(0.1f + twopi) - 6.2f},
      {6.2f, 0.1f, 6.2f - float(0.1f + twopi)},
      {1.0f, 0.5f, 0.5f},
      {-0.5f, 0.5f, -1.0f},
      {fpi, 0, fpi - float(twopi)},      // pi itself wraps to -pi
      {0, 3.5f, float(twopi) - 3.5f},     // a wraps
      {0, -3.0f, 3.0f},                   // close enough: no wrap
      {0, 10, float(twopi) - 10},         // too far apart: one wrap only
  };
  for (const testcase &c : cases)
    EXPECT_FLOAT_EQ(c.expected, angledifference(c.a, c.b)) << "a " << c.a << " b " << c.b;
  EXPECT_NEAR(0.183185f, angledifference(0.1f, 6.2f), 1e-5f);
  EXPECT_NEAR(-0.183185f, angledifference(6.2f, 0.1f), 1e-5f);
}

// Vectors, 3x3 matrices of row vectors, quaternions and the difference of two angles.
// Every routine stores 32-bit floats; nothing here keeps state.
#include "frame/mathlib.h"

#include <cmath>

namespace qv {

// (c - a) x (b - a), unit length; a degenerate triangle gives zero.
void trianglenormal(float *out, const float *a, const float *b, const float *c) {
  float ab[3], ac[3], n[3];
  vectorsub(ab, b, a);
  vectorsub(ac, c, a);
  crossproduct(n, ab, ac);
  normalize(out, n);
}

void identitymatrix(float *m) {
  m[0] = 1; m[1] = 0; m[2] = 0;
  m[3] = 0; m[4] = 1; m[5] = 0;
  m[6] = 0; m[7] = 0; m[8] = 1;
}

// v = k (k.v) + cos (k x (v x k)) + sin (v x k), with the axis k already copied.
static void turnvector(float *v, const float *k, float c, float s) {
  float p[3], q[3];
  crossproduct(p, k, v);  // v x k
  crossproduct(q, p, k);  // k x p
  float along = dotproduct(k, v);
  vectorscale(v, k, along);
  vectormultiplyadd(v, v, q, c);
  vectormultiplyadd(v, v, p, s);
}

void rotatearoundaxis(float *v, const float *k, float angle) {
  float axis[3] = {k[0], k[1], k[2]};
  float c = std::cos(angle), s = std::sin(angle);
  turnvector(v, axis, c, s);
}

// The rows are turned and brought back to unit length one by one; they are not made
// orthogonal to each other.
void rotatematrixaroundaxis(float *m, const float *k, float angle) {
  float axis[3] = {k[0], k[1], k[2]};
  float c = std::cos(angle), s = std::sin(angle);
  for (int r = 0; r < 3; r++) {
    turnvector(m + 3 * r, axis, c, s);
    normalize(m + 3 * r, m + 3 * r);
  }
}

void rotatebasis(float *rows, const float *k, float angle) {
  float axis[3] = {k[0], k[1], k[2]};
  float c = std::cos(angle), s = std::sin(angle);
  for (int r = 0; r < 3; r++) turnvector(rows + 3 * r, axis, c, s);
}

float length2d(const float *v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1]);
}

void normalize2d(float *out, const float *v) {
  float len = length2d(v);
  if (len == 0) {
    out[0] = out[1] = 0;
    return;
  }
  float inv = 1 / len;
  out[0] = v[0] * inv;
  out[1] = v[1] * inv;
}

void mat3mul(float *out, const float *a, const float *b) {
  float t[9];
  for (int r = 0; r < 3; r++)
    for (int s = 0; s < 3; s++)
      t[3 * r + s] = a[3 * r] * b[s] + a[3 * r + 1] * b[3 + s] + a[3 * r + 2] * b[6 + s];
  for (int i = 0; i < 9; i++) out[i] = t[i];
}

// out = b * transpose(a): each row of b in the frame whose axes are the rows of a.
void mat3multransposed(float *out, const float *a, const float *b) {
  float t[9];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) t[3 * i + j] = dotproduct(b + 3 * i, a + 3 * j);
  for (int i = 0; i < 9; i++) out[i] = t[i];
}

void mat3transpose(float *out, const float *m) {
  float t[9];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) t[3 * c + r] = m[3 * r + c];
  for (int i = 0; i < 9; i++) out[i] = t[i];
}

void matrixtoeuler(float *out, const float *m) {
  out[0] = std::atan2(m[1], m[4]);
  out[1] = std::atan2(-m[7], std::sqrt(m[8] * m[8] + m[6] * m[6]));
  float s = std::sin(out[0]), c = std::cos(out[0]);
  out[2] = std::atan2(s * m[5] - c * m[2], c * m[0] - s * m[3]);
}

// Trace formula only: near a half turn s goes to 0 and the vector part with it.
void matrixtoquaternion(float *q, const float *m) {
  float t = m[0] + m[4] + m[8];
  if (t < -1) t = -1;
  float s = 2 * std::sqrt(t + 1);
  float inv = s > 1.52587890625e-05f ? 1 / s : 0;
  q[3] = s * 0.25f;
  q[0] = (m[7] - m[5]) * inv;
  q[1] = (m[2] - m[6]) * inv;
  q[2] = (m[3] - m[1]) * inv;
}

// Hamilton product a * b, quaternions stored x, y, z, w.
void quaternionmultiply(float *out, const float *a, const float *b) {
  float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

void copyquaternion(float *out, const float *q) {
  out[0] = q[0];
  out[1] = q[1];
  out[2] = q[2];
  out[3] = q[3];
}

// a - b after at most one wrap of each angle; in [-pi, pi) when the two lie within one
// turn of each other.
float angledifference(float a, float b) {
  if (b - a >= pi) a = float(a + twopi);
  if (a - b >= pi) b = float(b + twopi);
  return a - b;
}

}  // namespace qv

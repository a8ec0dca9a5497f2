// Vectors, 3x3 matrices of row vectors, quaternions, geometric tests, curves, noise,
// random numbers and the radix sort. Stateless except for the noise counter, the
// MT19937 state, the 15-bit generator and the sort lists.
#pragma once
#include <cmath>
#include <cstdint>

namespace qv {

constexpr double pi = 3.14159265359;
constexpr double twopi = 6.28318530718;

// Vectors are three floats (x, y, z); matrices nine floats, three rows; element (r, c) is
// float 3r + c. Output parameters come first.
// The small routines below are defined here so that the physics and drawing loops, which
// call them millions of times a second, inline them.
inline float dotproduct(const float *a, const float *b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Note the order: out = b x a; out must not alias. Every caller is written against this.
inline void crossproduct(float *out, const float *a, const float *b) {
  out[0] = b[1] * a[2] - b[2] * a[1];
  out[1] = b[2] * a[0] - b[0] * a[2];
  out[2] = b[0] * a[1] - b[1] * a[0];
}

inline void normalize(float *out, const float *v) {
  float len = std::sqrt(dotproduct(v, v));
  if (len == 0) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  float inv = 1 / len;
  out[0] = v[0] * inv;
  out[1] = v[1] * inv;
  out[2] = v[2] * inv;
}

inline void vectoradd(float *out, const float *a, const float *b) {
  out[0] = a[0] + b[0];
  out[1] = a[1] + b[1];
  out[2] = a[2] + b[2];
}

inline void vectorsub(float *out, const float *a, const float *b) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

inline void vectorscale(float *out, const float *a, float s) {
  out[0] = a[0] * s;
  out[1] = a[1] * s;
  out[2] = a[2] * s;
}

inline void vectormultiplyadd(float *out, const float *a, const float *b, float s) {
  out[0] = a[0] + b[0] * s;
  out[1] = a[1] + b[1] * s;
  out[2] = a[2] + b[2] * s;
}

inline float distance(const float *a, const float *b) {
  float d[3];
  vectorsub(d, b, a);
  return std::sqrt(dotproduct(d, d));
}

// Local to world: v.x * row0 + v.y * row1 + v.z * row2.
inline void rotatevector(float *out, const float *v, const float *m) {
  float x = v[0], y = v[1], z = v[2];
  out[0] = x * m[0] + y * m[3] + z * m[6];
  out[1] = x * m[1] + y * m[4] + z * m[7];
  out[2] = x * m[2] + y * m[5] + z * m[8];
}

void trianglenormal(float *out, const float *a, const float *b, const float *c);
void identitymatrix(float *m);
void rotatearoundaxis(float *v, const float *k, float angle);
void rotatematrixaroundaxis(float *m, const float *k, float angle);
void rotatebasis(float *rows, const float *k, float angle);
float length2d(const float *v);
void normalize2d(float *out, const float *v);
void mat3mul(float *out, const float *a, const float *b);
void mat3multransposed(float *out, const float *a, const float *b);
void mat3transpose(float *out, const float *m);
void matrixtoeuler(float *out, const float *m);
void matrixtoquaternion(float *q, const float *m);
void quaternionmultiply(float *out, const float *a, const float *b);
void copyquaternion(float *out, const float *q);
float angledifference(float a, float b);

// Segment tests against planes and triangles (one-sided unless named 2) and the
// distance of a point from a segment.
int segmentplane(float *hit, const float *n, float *t, const float *p0, const float *p1, const float *q);
int segmentplane2(float *hit, const float *n, float *t, const float *p0, const float *p1, const float *q);
int segmenttriangle(float *hit, const float *n, float *t, const float *p0, const float *p1,
                    const float *a, const float *b, const float *c);
int segmenttriangle2(float *hit, const float *n, float *t, const float *p0, const float *p1,
                     const float *a, const float *b, const float *c, int twosided);
float pointsegmentdistance(const float *a, const float *b, const float *p);

// Curves and interpolation.
float bezier(int order, float t, float p0, float p1, float p2, float p3);
float bezierderivative(int order, float t, float p0, float p1, float p2, float p3);
float smoothlerp(float a, float b, float t);
float coslerp(float a, float b, float t);

// Integer hash noise in (-1, 1], tileable value noise, and the running noise sequence.
float noise1(int n);
float noise2(int x, int y);
float noise3(int x, int y, int z);
float valuenoise2d(float x, float y, int mask);
float valuenoise2dcos(float x, float y, int mask);
extern int32_t noisecounter;
float nextnoise();
void randomvec2(float *out, float range, float base);
void randomvec3(float *out, float range, float base);

// MT19937: only for login keys and the server identity.
void seedrandom(uint32_t seed);
int randomint();
// Seeds MT19937 from the kernel's random source (getrandom).
void seedrandomsecure();

// The program's own 15-bit generator: state = state * 214013 + 2531011,
// result (state >> 16) & 0x7fff. The same sequence on every machine.
constexpr int randmax = 32767;
int rand();
void srand(uint32_t seed);

// Stable ascending radix sort of sortkeys[0..sortcount-1] into sortorder, ended by -1.
constexpr int maxsortcount = 262144;
extern int sortcount;
extern uint32_t sortkeys[maxsortcount];
extern int sortorder[maxsortcount];
void radixsort();

}  // namespace qv

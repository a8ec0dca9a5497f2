// Vectors, 3x3 matrices of row vectors, quaternions, geometric tests, curves, noise,
// random numbers and the radix sort. Stateless except for the noise counter, the
// MT19937 state, the 15-bit generator and the sort lists.
#pragma once
#include <cstdint>

namespace qv {

constexpr double pi = 3.14159265359;
constexpr double twopi = 6.28318530718;

// Vectors are three floats (x, y, z); matrices nine floats, three rows; element (r, c) is
// float 3r + c. Output parameters come first.
float dotproduct(const float *a, const float *b);
void crossproduct(float *out, const float *a, const float *b);  // out = b x a; out must not alias
void normalize(float *out, const float *v);
void vectoradd(float *out, const float *a, const float *b);
void vectorsub(float *out, const float *a, const float *b);
void vectorscale(float *out, const float *a, float s);
void vectormultiplyadd(float *out, const float *a, const float *b, float s);
float distance(const float *a, const float *b);
void rotatevector(float *out, const float *v, const float *m);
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

// Curves, interpolation, integer hash noise, value noise, the running noise sequence,
// MT19937 for keys, the program's own 15-bit generator and the radix sort.
#include "frame/mathlib.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frame/platform.h"

namespace qv {

// ---- Curves ----

float bezier(int order, float t, float p0, float p1, float p2, float p3) {
  float s = 1 - t;
  switch (order) {
    case 1: return p0 * s + p3 * t;
    case 2: return p0 * s * s + 2 * p1 * s * t + p3 * t * t;
    case 3: return p0 * s * s * s + 3 * p1 * s * s * t + 3 * p2 * s * t * t + p3 * t * t * t;
  }
  return 0;
}

float bezierderivative(int order, float t, float p0, float p1, float p2, float p3) {
  switch (order) {
    case 1: return p3 - p0;
    case 2: return 2 * t * (p0 - 2 * p1 + p3) - 2 * p0 + 2 * p1;
    case 3:
      return 3 * t * t * (-p0 + 3 * p1 - 3 * p2 + p3) + 2 * t * (3 * p0 - 6 * p1 + 3 * p2) - 3 * p0 +
             3 * p1;
  }
  return 0;
}

float smoothlerp(float a, float b, float t) {
  float w = t * t * (3 - 2 * t);
  return (1 - w) * a + w * b;
}

float coslerp(float a, float b, float t) {
  float w = float((1 - std::cos(t * pi)) * 0.5);
  return (1 - w) * a + w * b;
}

// ---- Noise ----

// Integer hash noise in (-1, 1]. The arithmetic wraps at 32 bits, so it is done unsigned.
float noise1(int n) {
  uint32_t x = uint32_t(n);
  x = (x << 13) ^ x;
  uint32_t m = x * x * 15731u + 789221u;
  uint32_t k = (m * m + 1376312589u) & 0x7fffffffu;
  return float(1.0 - k / 1073741824.0);
}

float noise2(int x, int y) {
  return noise1(int(uint32_t(x) + uint32_t(y) * 57u));
}

float noise3(int x, int y, int z) {
  return noise1(int(uint32_t(x) + uint32_t(y) * 57u + uint32_t(z) * 54323u));
}

// Only the neighbour coordinates are masked: with mask 2^k - 1 and coordinates in
// [0, 2^k) the noise tiles with period 2^k.
static float valuenoise(float x, float y, int mask, float (*blend)(float, float, float)) {
  int ix = int(x), iy = int(y);
  float fx = x - float(ix), fy = y - float(iy);
  int nx = int(uint32_t(ix) + 1u) & mask;
  int ny = int(uint32_t(iy) + 1u) & mask;
  float c00 = noise2(ix, iy);
  float c10 = noise2(nx, iy);
  float c01 = noise2(ix, ny);
  float c11 = noise2(nx, ny);
  return blend(blend(c00, c10, fx), blend(c01, c11, fx), fy);
}

float valuenoise2d(float x, float y, int mask) {
  return valuenoise(x, y, mask, smoothlerp);
}

float valuenoise2dcos(float x, float y, int mask) {
  return valuenoise(x, y, mask, coslerp);
}

// Never reset: the shot spread, debris and shards follow one sequence per process.
int32_t noisecounter = 0;

float nextnoise() {
  float v = noise1(noisecounter);
  noisecounter = int32_t(uint32_t(noisecounter) + 1u);
  return v;
}

// Direction from the cube, normalised (not uniform on the circle); length uniform in
// (base, base + range].
void randomvec2(float *out, float range, float base) {
  out[0] = nextnoise();
  out[1] = nextnoise();
  normalize2d(out, out);
  float len = (nextnoise() + 1) * range * 0.5f + base;
  out[0] *= len;
  out[1] *= len;
}

void randomvec3(float *out, float range, float base) {
  out[0] = nextnoise();
  out[1] = nextnoise();
  out[2] = nextnoise();
  normalize(out, out);
  float len = (nextnoise() + 1) * range * 0.5f + base;
  vectorscale(out, out, len);
}

// ---- MT19937 ----

static const int mtsize = 624;
static uint32_t mtstate[mtsize];
static int mtindex = mtsize + 1;  // not seeded

void seedrandom(uint32_t seed) {
  mtstate[0] = seed;
  for (int i = 1; i < mtsize; i++)
    mtstate[i] = 1812433253u * (mtstate[i - 1] ^ (mtstate[i - 1] >> 30)) + uint32_t(i);
  mtindex = mtsize;
}

// Fills the whole state from the kernel, so the keys do not come from a 32-bit seed.
void seedrandomsecure() {
  if (!securerandom(mtstate, sizeof mtstate)) {
    // Keys made from a guessable state would be worse than not starting.
    fputs("Could not read the kernel's random source.\n", stderr);
    abort();
  }
  mtstate[0] |= 0x80000000u;  // the state must not be all zero
  mtindex = mtsize;
}

static void mttwist() {
  for (int i = 0; i < mtsize; i++) {
    uint32_t y = (mtstate[i] & 0x80000000u) | (mtstate[(i + 1) % mtsize] & 0x7fffffffu);
    uint32_t v = mtstate[(i + 397) % mtsize] ^ (y >> 1);
    if (y & 1) v ^= 0x9908b0dfu;
    mtstate[i] = v;
  }
  mtindex = 0;
}

int randomint() {
  if (mtindex >= mtsize) {
    if (mtindex > mtsize) seedrandom(5489);
    mttwist();
  }
  uint32_t y = mtstate[mtindex++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return int(y);
}

// ---- The 15-bit generator ----

static uint32_t randstate = 1;

int rand() {
  randstate = randstate * 214013u + 2531011u;
  return int((randstate >> 16) & 0x7fffu);
}

void srand(uint32_t seed) {
  randstate = seed;
}

// ---- Radix sort ----

int sortcount = 0;
uint32_t sortkeys[maxsortcount];
int sortorder[maxsortcount];
static int sortscratch[maxsortcount];

// Least significant byte first, four stable counting passes.
void radixsort() {
  int count = sortcount;
  if (count < 0) count = 0;
  if (count > maxsortcount - 1) count = maxsortcount - 1;  // one place is the end mark
  for (int i = 0; i < count; i++) sortorder[i] = i;
  for (int shift = 0; shift < 32; shift += 8) {
    int start[256] = {};
    for (int i = 0; i < count; i++) {
      sortscratch[i] = sortorder[i];
      start[(sortkeys[i] >> shift) & 255]++;
    }
    int sum = 0;
    for (int j = 0; j < 256; j++) {
      int c = start[j];
      start[j] = sum;
      sum += c;
    }
    for (int i = 0; i < count; i++) {
      int e = sortscratch[i];
      sortorder[start[(sortkeys[e] >> shift) & 255]++] = e;
    }
  }
  sortorder[count] = -1;
}

}  // namespace qv

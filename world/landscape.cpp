// Landscape heights: the terrain around and under the city, made from a fixed recipe of
// value-noise octaves so that every peer gets the same map.
#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/largeblocks.h"
#include "frame/mathlib.h"
#include "world/world.h"

namespace qv {

landscapemap landscape;

double landscapehillfactor(int row, int column) {
  double dx = column - 640, dz = row - 640;
  double r = std::sqrt(dx * dx + dz * dz);
  double s = (r / 128.0 - 1.5) * 0.5;
  if (s < 0) s = 0;
  if (s > 3) s = 3;
  return s * s;
}

// The five octaves sample value noise at sample * 2^-(3 + k): the coordinates are exact
// in a float, the lattice corner of sample j is j >> (3 + k) and its fraction
// (j & (2^(3 + k) - 1)) * 2^-(3 + k). So the corner values are read from a table of the
// lattice the octave covers and the blend weights from a table per fraction, computed with
// the same float steps as valuenoise2d: every height comes out bit for bit as it would
// from five noise calls per sample.
constexpr int numoctaves = 5;
constexpr int finestshift = 3;

struct octavetables {
  int shift;           // 3 + k
  int side;            // lattice points per side: (2048 >> shift) + 2
  std::vector<float> corners;  // [iy * side + ix] = noise2(ix, iy)
  std::vector<float> weight;   // [fraction] = the smoothstep weight w
  std::vector<float> keep;     // [fraction] = 1 - w
};

static void makeoctave(octavetables &o, int k) {
  o.shift = finestshift + k;
  o.side = ((landscapesize - 1) >> o.shift) + 2;
  o.corners.resize(size_t(o.side) * size_t(o.side));
  for (int y = 0; y < o.side; y++)
    for (int x = 0; x < o.side; x++) o.corners[size_t(y) * o.side + x] = noise2(x, y);
  int steps = 1 << o.shift;
  o.weight.resize(size_t(steps));
  o.keep.resize(size_t(steps));
  for (int f = 0; f < steps; f++) {
    float t = float(f) / float(steps);  // exact: a power-of-two denominator
    float w = t * t * (3 - 2 * t);
    o.weight[size_t(f)] = w;
    o.keep[size_t(f)] = 1 - w;
  }
}

// One octave along row i into out[0..2048]; the same blends as valuenoise2d.
static void octaverow(const octavetables &o, int i, float *out) {
  int iy = i >> o.shift, fy = i & ((1 << o.shift) - 1);
  const float *top = &o.corners[size_t(iy) * o.side];
  const float *bottom = top + o.side;
  float wy = o.weight[size_t(fy)], ky = o.keep[size_t(fy)];
  int mask = (1 << o.shift) - 1;
  for (int j = 0; j < landscapesize; j++) {
    int ix = j >> o.shift, fx = j & mask;
    float w = o.weight[size_t(fx)], keep = o.keep[size_t(fx)];
    float a = keep * top[ix] + w * top[ix + 1];
    float b = keep * bottom[ix] + w * bottom[ix + 1];
    out[j] = ky * a + wy * b;
  }
}

static void landscaperows(const octavetables *octaves, int first, int end) {
  std::vector<float> rows(size_t(numoctaves) * landscapesize);
  float *n[numoctaves];
  for (int k = 0; k < numoctaves; k++) n[k] = &rows[size_t(k) * landscapesize];
  for (int i = first; i < end; i++) {
    for (int k = 0; k < numoctaves; k++) octaverow(octaves[k], i, n[k]);
    for (int j = 0; j < landscapesize; j++) {
      // Each step is kept as a float before the next, as every peer does.
      float h = 23.75f;
      double s = landscapehillfactor(i, j);
      h = float(h + 2.0 * n[0][j]);
      h = float(h + 4.0 * n[1][j]);
      h = float(h + 8.0 * n[2][j]);
      h = float(h + 16.0 * (n[3][j] + s));
      h = float(h + 32.0 * s * (n[4][j] + 0.25 * s));
      // The city plateau, blending into the hills.
      if (i > 464 && i < 720 && j > 464 && j < 720) {
        double dx = j - 592, dz = i - 592;
        double t = (std::sqrt(dx * dx + dz * dz) - 112.0) / 16.0;
        if (t < 0) t = 0;
        if (t > 1) t = 1;
        h = float((1.0 - t) * 23.875 + t * h);
      }
      // The trench under the rows the city's ground leaves open.
      if (i >= 580 && i < 588 && j >= 512 && j < 704) {
        double t = 1.0;
        if (j < 516)
          t = (j - 512) / 4.0;
        else if (j >= 700)
          t = (704 - j) / 4.0;
        h = float(16.0 * t + 23.75 * (1.0 - t));
      }
      landscape.heights[i * landscapesize + j] = h;
    }
  }
}

void generatelandscape() {
  landscape.origin[0] = -4096.0f;
  landscape.origin[1] = 0.0f;
  landscape.origin[2] = -4096.0f;
  static octavetables octaves[numoctaves];
  static bool ready = false;
  if (!ready) {
    for (int k = 0; k < numoctaves; k++) makeoctave(octaves[k], k);
    advisehugepages(landscape.heights, sizeof landscape.heights);
    ready = true;
  }
  // Rows are independent: bands of rows on worker threads, the last band on this one.
  int workers = workerthreads(8);
  int band = (landscapesize + workers - 1) / workers;
  std::vector<std::thread> threads;
  for (int w = 0; w + 1 < workers; w++) {
    int first = w * band, end = std::min(landscapesize, first + band);
    if (first >= end) break;
    try {
      threads.emplace_back(landscaperows, octaves, first, end);
    } catch (const std::system_error &) {
      landscaperows(octaves, first, end);  // no thread to be had: this one does it
    }
  }
  int last = std::min(landscapesize, (workers - 1) * band);
  landscaperows(octaves, last, landscapesize);
  for (std::thread &t : threads) t.join();
}

void setlandscapeheight(const float *position, float height) {
  // Truncated toward zero; checked as floats first, so no out-of-range conversion.
  float column = (position[0] - landscape.origin[0]) / 8.0f;
  float row = (position[2] - landscape.origin[2]) / 8.0f;
  if (!(column > -1.0f && column < 2048.0f && row > -1.0f && row < 2048.0f)) return;
  int j = int(column), i = int(row);
  landscape.heights[i * landscapesize + j] = height;
}

}  // namespace qv

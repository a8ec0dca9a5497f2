// Landscape heights: the terrain around and under the city, made from a fixed recipe of
// value-noise octaves so that every peer gets the same map.
#include <cmath>

#include "frame/mathlib.h"
#include "world/world.h"

namespace qv {

landscapemap landscape;

static float noise(double u, double v) {
  return valuenoise2d(float(u), float(v), -1);
}

double landscapehillfactor(int row, int column) {
  double dx = column - 640, dz = row - 640;
  double r = std::sqrt(dx * dx + dz * dz);
  double s = (r / 128.0 - 1.5) * 0.5;
  if (s < 0) s = 0;
  if (s > 3) s = 3;
  return s * s;
}

void generatelandscape() {
  landscape.origin[0] = -4096.0f;
  landscape.origin[1] = 0.0f;
  landscape.origin[2] = -4096.0f;
  for (int i = 0; i < landscapesize; i++) {
    for (int j = 0; j < landscapesize; j++) {
      // Each step is kept as a float before the next, as every peer does.
      float h = 23.75f;
      double s = landscapehillfactor(i, j);
      h = float(h + 2.0 * noise(j * 0.125, i * 0.125));
      h = float(h + 4.0 * noise(j * 0.125 * 0.5, i * 0.125 * 0.5));
      h = float(h + 8.0 * noise(j * 0.125 * 0.25, i * 0.125 * 0.25));
      h = float(h + 16.0 * (noise(j * 0.125 * 0.125, i * 0.125 * 0.125) + s));
      h = float(h + 32.0 * s * (noise(j * 0.125 * 0.125 * 0.5, i * 0.125 * 0.125 * 0.5) + 0.25 * s));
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

void setlandscapeheight(const float *position, float height) {
  // Truncated toward zero; checked as floats first, so no out-of-range conversion.
  float column = (position[0] - landscape.origin[0]) / 8.0f;
  float row = (position[2] - landscape.origin[2]) / 8.0f;
  if (!(column > -1.0f && column < 2048.0f && row > -1.0f && row < 2048.0f)) return;
  int j = int(column), i = int(row);
  landscape.heights[i * landscapesize + j] = height;
}

}  // namespace qv

// Sky light: a probe inside a small sphere of air, lit along the sun path and the sky
// directions.
#include "render/skylight.h"

#include <cmath>

#include "render/programs.h"

namespace qv {

// Turns two sun angles into sunvector and, from it, light 0's sun (diffuse) and sky (ambient)
// colours. It does this by running rays from a fixed probe point to the edge of a sphere of air
// and dimming each channel with the distance covered. updateskylight reads sunvector, so
// setsunvector must run first for a new sun position. atmospherescatter is a separate sample march
// over a view segment using atmoconstant and atmowavelength, and atmosphereeye maps world
// positions into its units.
float sunvector[3] = {0, 1, 0};
float lightdiffuse[3];
float lightambient[3];

void setsunvector(const float *angles) {
  float z = angles[0], a = angles[1];
  // Zenith 0 gives (0, 1, 0), straight up; zenith pi/2 gives y = 0, a horizon sun whose direction
  // in the xz plane comes from the azimuth.
  sunvector[0] = -cosf(a) * sinf(z);
  sunvector[1] = cosf(z);
  sunvector[2] = -sinf(a) * sinf(z);
}

// The probe sits 16 below the top of the sphere: a ray straight up covers 16 units, a horizontal
// one about 127 (sqrt(512² - 496²)).
static const float probe[3] = {0, 496, 0};
static const float skyradius = 512;

float raysphere(const float *p, const float *d, float r) {
  float pd = p[0] * d[0] + p[1] * d[1] + p[2] * d[2];
  float pp = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
  // r² minus the squared distance from the centre to the ray; clamping it to 0 makes a ray that
  // misses the sphere return -pd. Example: the probe looking up gives pd = 496, pp - pd² = 0, so
  // sqrt(262144) - 496 = 16.
  float inside = r * r - (pp - pd * pd);
  return sqrtf(inside > 0 ? inside : 0) - pd;
}

void extinctioncolour(float *out, const float *a, const float *b) {
  static const float k[3] = {0.5f, 0.625f, 1.0f};
  float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  // A full sky radius of 512 gives depth 15, so red keeps exp(-7.5) and blue, with the largest k,
  // exp(-15).
  float depth = sqrtf(dx * dx + dy * dy + dz * dz) * 0.75f / 512.0f * 20.0f;
  for (int c = 0; c < 3; c++) out[c] = expf(-k[c] * depth);
}

static void alongray(float *out, const float *direction, float length) {
  for (int i = 0; i < 3; i++) out[i] = probe[i] + direction[i] * length;
}

void updateskylight() {
  float end[3], colour[3];
  alongray(end, sunvector, raysphere(probe, sunvector, skyradius));
  extinctioncolour(colour, probe, end);
  for (int c = 0; c < 3; c++) lightdiffuse[c] = colour[c] * 1.5f;

  static const float directions[5][3] = {{0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
  static const float weights[5] = {0.75f, 0.5f, 0.5f, 0.5f, 0.5f};
  float ambient[3] = {0, 0, 0};
  for (int i = 0; i < 5; i++) {
    // The sky rays only go 0.3125 of the way to the sphere (5 units for the ray up), so the
    // ambient samples are far less dimmed than the sun's full-length ray.
    alongray(end, directions[i], raysphere(probe, directions[i], skyradius) * 0.3125f);
    extinctioncolour(colour, probe, end);
    for (int c = 0; c < 3; c++) ambient[c] += colour[c] * weights[i];
  }
  // Below the horizon the sky gives no light (the plain fade would turn negative).
  float low = 1.0f - sunvector[1];
  // Sun overhead (y = 1) gives fade 1, sun at y = 0.5 gives 0.9375, and the horizon gives 0; only
  // the ambient is faded, the diffuse is not.
  float fade = 1.0f - low * low * low * low;
  if (fade < 0) fade = 0;
  if (fade > 1) fade = 1;
  for (int c = 0; c < 3; c++) {
    lightambient[c] = ambient[c] * fade * 0.75f;
    lightdiffuse[c] *= 0.75f;
  }
}

void atmosphereeye(float *out, const float *position) {
  out[0] = position[0] * atmoconstant[1];
  out[1] = atmoconstant[3] + position[1] * atmoconstant[1];
  out[2] = position[2] * atmoconstant[1];
}

static float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void atmospherescatter(float *out, const float *eye, const float *p, const float *v, const float *l,
                       int n) {
  if (n < 1) n = 1;
  if (n > 4) n = 4;
  const float k = atmoconstant[0], thickness = atmoconstant[2], radius = atmoconstant[3];
  float colour[3] = {0, 0, 0}, extinction[3] = {0, 0, 0};
  float len = sqrtf(dot3(p, p));
  float mu = dot3(v, l);
  // The Rayleigh phase function, 3/(16 pi) (1 + mu²).
  float phase = 0.0596831f * (1.0f + mu * mu);
  float seg = len / float(n);
  for (int i = 0; i < n; i++) {
    // Samples sit at segment midpoints, from the far end toward the eye: n = 2 gives f = 0.75,
    // then 0.25. Each step dims what was gathered behind it by exp(-e seg) before adding its own
    // segment.
    float f = 1.0f - (float(i) + 0.5f) / float(n);
    float s[3], t[3];
    for (int j = 0; j < 3; j++) s[j] = eye[j] + v[j] * (len * f);
    float a = raysphere(s, l, radius + thickness);
    // Height is read a sixteenth of the way along the light ray to the outer shell; after
    // inverting, clamping and squaring, density is 2 at radius and 0 at radius + thickness.
    for (int j = 0; j < 3; j++) t[j] = s[j] + l[j] * (a * 0.0625f);
    float h = (sqrtf(dot3(t, t)) - radius) / thickness;
    h = 1.0f - h;
    h = h < 0 ? 0 : h > 1 ? 1 : h;
    h *= h;
    float density = 2.0f * h;
    for (int c = 0; c < 3; c++) {
      float inscatter = 20.0f * expf(-a * density * k * atmowavelength[c]);
      float rayleigh = density * inscatter * phase * atmowavelength[c] * k;
      extinction[c] = density * atmowavelength[c] * k;
      // The floor keeps the division below finite when density is 0.
      float e = extinction[c] > 1e-7f ? extinction[c] : 1e-7f;
      colour[c] = colour[c] * expf(-e * seg) + rayleigh * (1.0f - expf(-seg * e)) / e;
    }
  }
  for (int c = 0; c < 3; c++) out[c] = colour[c];
  // Alpha uses the extinction of the last sample, the one nearest the eye.
  out[3] = expf(-len * extinction[0]);
}

}  // namespace qv

// The sun and sky light colours from the sun's height, through a small atmosphere model
// on the processor, and the processor's twin of the programs' sky scattering.
#pragma once

namespace qv {

// The unit vector toward the sun, from the sun angles (zenith, azimuth).
extern float sunvector[3];
void setsunvector(const float *angles);

// Light 0's colours: the sun (diffuse) and the sky (ambient).
extern float lightdiffuse[3];
extern float lightambient[3];

// Recomputes both colours from sunvector.
void updateskylight();
// exp(-k * |b - a| * 0.75 / 512 * 20) per channel, k = (0.5, 0.625, 1).
void extinctioncolour(float *out, const float *a, const float *b);
// Distance along the unit direction d from p, inside the sphere of radius r about the
// origin, to that sphere.
float raysphere(const float *p, const float *d, float r);

// What the sky programs compute for a view segment: the in-scattered light over the
// segment from eye (atmosphere units) to eye + p along the unit view direction v, lit
// from the unit direction l, with n samples (1..4); alpha the red transmittance.
void atmospherescatter(float *out, const float *eye, const float *p, const float *v, const float *l,
                       int n);
// The eye in atmosphere units for a world position.
void atmosphereeye(float *out, const float *position);

}  // namespace qv

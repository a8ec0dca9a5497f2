// Segment tests against planes and triangles, and the distance of a point from a segment.
// The ray casts rely on the sidedness and the boundary rules here: an end point lying in
// the plane counts as a crossing, and points on a triangle's edge are inside.
#include "frame/mathlib.h"

#include <cmath>

namespace qv {

// Steps shared by both plane tests once the sides have been checked: t and hit from the
// two signed distances. A segment parallel to the plane is a miss with t = d0.
static int planecrossing(float *hit, const float *n, float *t, const float *p0, const float *p1,
                         float d0) {
  *t = d0;
  float e[3];
  vectorsub(e, p1, p0);
  float d = dotproduct(e, n);
  if (d == 0) return 0;
  *t = d0 / d;
  vectormultiplyadd(hit, p0, e, *t);
  return 1;
}

// One-sided: the segment must go from the side n points to (or the plane) to behind.
int segmentplane(float *hit, const float *n, float *t, const float *p0, const float *p1, const float *q) {
  float w[3];
  vectorsub(w, q, p1);
  float d1 = dotproduct(w, n);
  if (d1 < 0) return 0;  // the end lies strictly in front
  vectorsub(w, q, p0);
  float d0 = dotproduct(w, n);
  if (d0 > 0) return 0;  // the start lies strictly behind
  return planecrossing(hit, n, t, p0, p1, d0);
}

int segmentplane2(float *hit, const float *n, float *t, const float *p0, const float *p1, const float *q) {
  float w[3];
  vectorsub(w, q, p1);
  float d1 = dotproduct(w, n);
  vectorsub(w, q, p0);
  float d0 = dotproduct(w, n);
  if ((d1 > 0 && d0 > 0) || (d1 < 0 && d0 < 0)) return 0;
  return planecrossing(hit, n, t, p0, p1, d0);
}

// The crossing point h against the edges a-b, b-c, c-a: ((h - u) x (v - u)) . n must not
// be negative for any of them. Points on an edge or a vertex are inside; a point that is
// not a number (a segment with an infinite end crosses at one) is inside no triangle.
static int insidetriangle(const float *h, const float *n, const float *a, const float *b,
                          const float *c) {
  const float *corners[4] = {a, b, c, a};
  for (int i = 0; i < 3; i++) {
    float edge[3], toh[3], side[3];
    vectorsub(edge, corners[i + 1], corners[i]);
    vectorsub(toh, h, corners[i]);
    crossproduct(side, edge, toh);
    if (!(dotproduct(side, n) >= 0)) return 0;
  }
  return 1;
}

int segmenttriangle(float *hit, const float *n, float *t, const float *p0, const float *p1,
                    const float *a, const float *b, const float *c) {
  if (!segmentplane(hit, n, t, p0, p1, a)) return 0;
  return insidetriangle(hit, n, a, b, c);
}

int segmenttriangle2(float *hit, const float *n, float *t, const float *p0, const float *p1,
                     const float *a, const float *b, const float *c, int twosided) {
  int crossed = twosided ? segmentplane2(hit, n, t, p0, p1, a) : segmentplane(hit, n, t, p0, p1, a);
  if (!crossed) return 0;
  return insidetriangle(hit, n, a, b, c);
}

float pointsegmentdistance(const float *a, const float *b, const float *p) {
  float e[3], w[3];
  vectorsub(e, b, a);
  vectorsub(w, p, b);
  if (dotproduct(w, e) >= 0) return distance(p, b);  // at or beyond b
  vectorsub(w, p, a);
  if (dotproduct(w, e) <= 0) return distance(p, a);  // at or before a
  float u[3], r[3];
  normalize(u, e);
  vectormultiplyadd(r, p, u, -dotproduct(w, u));
  vectorsub(r, r, a);
  return std::sqrt(dotproduct(r, r));
}

}  // namespace qv

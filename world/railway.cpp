// The railway: laying the loop, the segment geometry, the ray casts against it and the
// train's stop points.
#include "world/railway.h"

#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "world/city.h"
#include "world/world.h"

namespace qv {

railwaysegment railwaysegments[maxrailwaysegments];
int numofrailwaysegments = 0;
tracknode tracknodes[2];
int railwaysidings[2] = {51, 110};
railwayhit railwaycontact;

// The loop's shape: E segments east, a siding of r, back west on the second track.
static const int railwayeast = 50;
// Segments 51 to 56 and 110 to 115 run on past the branch points as the dead-end sidings.
static const int railwaysiding = 7;
static const int railwaywest = 2 * railwayeast + railwaysiding + 2;  // 109
static const float railwaybend = 0.12271846303085937f;            // pi / 25.6
static const float railwaysegmentlength = 32.0f;

void createrailway(const float *start) {
  numofrailwaysegments = 0;
  const int E = railwayeast, r = railwaysiding, W = railwaywest;
  const int count = W + r + 2;
  const float halfpi = float(pi * 0.5);
  // p is the heading of a segment's end edge and q of its start edge; heading h moves along (sin
  // h, 0, cos h), so pi/2 runs toward +x.
  float p = halfpi, q = halfpi;
  float s[3] = {start[0], start[1], start[2]};
  float eastbranch[3] = {s[0], s[1], s[2]}, westbranch[3] = {s[0], s[1], s[2]};
  for (int b = 0; b < count; b++) {
    // Segments 49 and 50 each run half a bend off the heading, shifting the track about 3.9 units
    // (2 × 32 × sin(bend/2)) toward +z onto the second track while ending square; 108 and 109
    // shift it back going west.
    if (b == E - 1) p -= railwaybend;
    if (b == E) p += railwaybend;
    // The branch points are the starts of segments 51 and 110, just past each crossover.
    if (b == E + 1) memcpy(eastbranch, s, sizeof s);
    if (b == W + 1) memcpy(westbranch, s, sizeof s);
    if (b == W - 1) p -= railwaybend;
    if (b == W) p += railwaybend;
    // Segment 57 heads west from the start of 51 on the second track; 116 heads east from the
    // start of 110, which lies 64 units west of segment 0's start, so 116 and 117 close the loop
    // there.
    if (b == E + r) {
      p = q = -halfpi;
      memcpy(s, eastbranch, sizeof s);
    }
    if (b == W + r) {
      p = q = halfpi;
      memcpy(s, westbranch, sizeof s);
    }
    float m = 0.5f * p + 0.5f * q;
    float e[3] = {s[0] + railwaysegmentlength * std::sin(m), s[1], s[2] + railwaysegmentlength * std::cos(m)};
    // Unit half-widths across the start and end edges make the bed 2 units wide; because q takes
    // the previous p, neighbouring segments share an edge.
    float u[3] = {std::cos(q), 0, -std::sin(q)};
    float w[3] = {std::cos(p), 0, -std::sin(p)};
    float corners[4][3];
    vectorsub(corners[0], s, u);
    vectoradd(corners[1], s, u);
    vectoradd(corners[2], e, w);
    vectorsub(corners[3], e, w);
    int n = addrailwaysegment(corners);
    if (n >= 0) {
      int flags = 0;
      // Segments 50 and 109 end at a branch point and 57 and 116 start at one; each is hidden from
      // one branch.
      if (b == E || b == W + r) flags = railwayskipbranch0;
      if (b == E + r || b == W) flags = railwayskipbranch1;
      railwaysegments[n].flags = flags;
    }
    memcpy(s, e, sizeof s);
    q = p;
  }
  railwaysidings[0] = E + 1;
  railwaysidings[1] = W + 1;
  // The stops are segment 60 on the second track, three past the eastern turn, and 106, just
  // before the western crossover.
  const int stop0 = E + r + 3, stop1 = W - 3;
  for (int k = 0; k < 2; k++) {
    int seg = k == 0 ? stop0 : stop1;
    tracknodes[k].tag = 0;
    if (seg < numofrailwaysegments) memcpy(tracknodes[k].position, railwaysegments[seg].centre, sizeof(float) * 3);
  }
  // The arrival area is centred 2 above segment 60's centre and 4 toward +z, and measures 16 × 4 ×
  // 16.
  if (stop0 < numofrailwaysegments) {
    const float *c = railwaysegments[stop0].centre;
    spawnarea.position[0] = c[0];
    spawnarea.position[1] = c[1] + 2;
    spawnarea.position[2] = c[2] + 4;
    spawnarea.size[0] = 16;
    spawnarea.size[1] = 4;
    spawnarea.size[2] = 16;
  }
}

// The horizontal unit vector (z, 0, -x) of v.
static void sideways(float *out, const float *v) {
  float t[3] = {v[2], 0, -v[0]};
  float len = std::sqrt(t[0] * t[0] + t[2] * t[2]);
  // A vertical or zero v has no horizontal direction; the zero tangent puts edgecurve's control
  // point on the end point.
  if (len == 0) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  out[0] = t[0] / len;
  out[1] = 0;
  out[2] = t[2] / len;
}

static float horizontaldistance(const float *a, const float *b) {
  float dx = b[0] - a[0], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dz * dz);
}

// Eight points of the cubic from a to d with tangents ta (at a) and td (at d, pointing
// back) scaled by a third of the length.
static void edgecurve(float (*out)[3], const float *a, const float *d, const float *ta, const float *td) {
  // Controls sit a third of the chord out along the tangents, so a straight 32-unit edge gets
  // eight points evenly spaced 32/7 ≈ 4.57 apart.
  float len = horizontaldistance(a, d) / 3;
  float p1[3], p2[3];
  vectormultiplyadd(p1, a, ta, len);
  vectormultiplyadd(p2, d, td, len);
  float t = 0;
  for (int i = 0; i < 7; i++) {
    for (int k = 0; k < 3; k++) out[i][k] = bezier(3, t, a[k], p1[k], p2[k], d[k]);
    t += 0.14285715f;
  }
  // Points 0 to 6 come from t = 0 to 6/7; point 7 is never computed in the loop, so both ends are
  // set to the exact corners.
  memcpy(out[0], a, sizeof(float) * 3);
  memcpy(out[7], d, sizeof(float) * 3);
}

int addrailwaysegment(const float corners[4][3]) {
  if (numofrailwaysegments < 0 || numofrailwaysegments >= maxrailwaysegments) return -1;
  int n = numofrailwaysegments++;
  railwaysegment &g = railwaysegments[n];
  g.kind = 0;
  g.flags = 0;
  g.vertexcount = 0;
  g.trianglecount = 0;
  for (int k = 0; k < 3; k++)
    g.centre[k] = (corners[0][k] + corners[1][k] + corners[2][k] + corners[3][k]) * 0.25f;

  // Outside the city plateau the terrain is cut to lie just under the track.
  if (g.centre[0] >= 1536) {
    // Seven by seven landscape samples 8 units apart, reaching 24 units around the centre, are set
    // 0.25 below the track.
    for (int dz = -3; dz <= 3; dz++)
      for (int dx = -3; dx <= 3; dx++) {
        float p[3] = {g.centre[0] + 8.0f * dx, g.centre[1], g.centre[2] + 8.0f * dz};
        setlandscapeheight(p, g.centre[1] - 0.25f);
      }
  }

  float d01[3], d32[3], t0[3], t1[3];
  vectorsub(d01, corners[0], corners[1]);
  vectorsub(d32, corners[2], corners[3]);
  // The start edge becomes the forward tangent and the end edge the backward one: u = (0, 0, -1)
  // gives d01 = (0, 0, 2), which becomes (1, 0, 0).
  sideways(t0, d01);
  sideways(t1, d32);
  // Vertices 0 to 7 follow the corner 0 to 3 edge and 8 to 15 follow the 1 to 2 edge; 16 to 31
  // copy them 0.5 higher as wall tops.
  edgecurve(g.vertices, corners[0], corners[3], t0, t1);
  edgecurve(g.vertices + 8, corners[1], corners[2], t0, t1);
  for (int i = 0; i < 16; i++) {
    g.vertices[16 + i][0] = g.vertices[i][0];
    g.vertices[16 + i][1] = g.vertices[i][1] + 0.5f;
    g.vertices[16 + i][2] = g.vertices[i][2];
  }
  g.vertexcount = 32;

  int t = 0;
  // Triangles 0 to 13 form the bed, 14 to 27 the wall over edge 0 to 3, and 28 to 41 the other
  // wall; both ray casts depend on this order.
  for (int i = 0; i < 7; i++) {
    const int bed[2][3] = {{i, i + 8, i + 9}, {i, i + 9, i + 1}};
    memcpy(g.triangles[t++], bed[0], sizeof bed[0]);
    memcpy(g.triangles[t++], bed[1], sizeof bed[1]);
  }
  for (int i = 0; i < 7; i++) {
    const int wall[2][3] = {{i + 16, i, i + 1}, {i + 16, i + 1, i + 17}};
    memcpy(g.triangles[t++], wall[0], sizeof wall[0]);
    memcpy(g.triangles[t++], wall[1], sizeof wall[1]);
  }
  for (int i = 0; i < 7; i++) {
    const int wall[2][3] = {{i + 8, i + 24, i + 25}, {i + 8, i + 25, i + 9}};
    memcpy(g.triangles[t++], wall[0], sizeof wall[0]);
    memcpy(g.triangles[t++], wall[1], sizeof wall[1]);
  }
  g.trianglecount = t;

  for (int k = 0; k < 3; k++) {
    g.boxmin[k] = 16777216.0f;
    g.boxmax[k] = -16777216.0f;
  }
  for (int v = 0; v < g.vertexcount; v++)
    for (int k = 0; k < 3; k++) {
      if (g.vertices[v][k] < g.boxmin[k]) g.boxmin[k] = g.vertices[v][k];
      if (g.vertices[v][k] > g.boxmax[k]) g.boxmax[k] = g.vertices[v][k];
    }
  return n;
}

static int castrange(const float *from, const float *to, int segment, int first, int last) {
  // Reset before the early returns, so a rejected cast reads as no hit.
  railwaycontact.fraction = 1;
  if (segment < 0 || segment >= numofrailwaysegments) return 0;
  const railwaysegment &g = railwaysegments[segment];
  for (int k = 0; k < 3; k++)
    if (std::fabs(from[k] - g.centre[k]) > 64) return 0;
  if (last > g.trianglecount) last = g.trianglecount;
  int found = 0;
  for (int i = first; i < last; i++) {
    const int *tri = g.triangles[i];
    if (tri[0] < 0 || tri[0] >= g.vertexcount || tri[1] < 0 || tri[1] >= g.vertexcount ||
        tri[2] < 0 || tri[2] >= g.vertexcount)
      continue;
    const float *a = g.vertices[tri[0]], *b = g.vertices[tri[1]], *c = g.vertices[tri[2]];
    float n[3], hit[3], t;
    trianglenormal(n, a, b, c);
    if (!segmenttriangle(hit, n, &t, from, to, a, b, c)) continue;
    // Keeps the smallest t below 1, so the nearest hit from the start wins whatever the triangle
    // order.
    if (t < railwaycontact.fraction) {
      railwaycontact.fraction = t;
      memcpy(railwaycontact.point, hit, sizeof hit);
      memcpy(railwaycontact.normal, n, sizeof n);
      found = 1;
    }
  }
  return found;
}

int raycastrailwaysegment(const float *from, const float *to, int segment) {
  return castrange(from, to, segment, 0, 14);
}

int raycastrailwaysides(const float *from, const float *to, int segment) {
  return castrange(from, to, segment, 14, railwaysegmenttriangles);
}

}  // namespace qv

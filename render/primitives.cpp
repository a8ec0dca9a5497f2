// Geometry primitives on the model build lists.
#include "render/primitives.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "frame/mathlib.h"
#include "render/models.h"
#include "render/renderlocal.h"

namespace qv {

// Each row lists one face's corner numbers (see boxcorner) in cyclic order, so a face splits into
// (f0, f1, f2) and (f0, f2, f3); addbevelbox's edge matching depends on these exact rows.
const int boxfaces[6][4] = {{3, 2, 1, 0}, {7, 6, 2, 3}, {4, 7, 3, 0}, {5, 4, 0, 1}, {6, 5, 1, 2}, {4, 5, 6, 7}};

// Corners 0 to 3 form the -y ring and 4 to 7 the +y ring with the same x and z pattern, so corner
// k + 4 sits above corner k; k = 6 gives (hx, hy, hz), k = 0 gives (-hx, -hy, -hz).
void boxcorner(float *out, int k, float hx, float hy, float hz) {
  out[0] = (k % 4 == 0 || k % 4 == 3) ? -hx : hx;
  out[1] = k < 4 ? -hy : hy;
  out[2] = (k % 4 == 0 || k % 4 == 1) ? -hz : hz;
}

// Null for any index outside 0 to vertexcount - 1, so indices handed in by callers are checked
// before positions are read.
static modelbuildvertex *vertexat(int i) {
  return i >= 0 && i < modelbuildlists.vertexcount ? &modelbuildlists.vertices[i] : nullptr;
}

// Every caller in this file treats a negative index as a failed append and stops adding.
static int addvertexat(const float *p) { return addmodelvertex(p[0], p[1], p[2]); }

// Appends the box's eight corners, each turned (when a rotation is given): the first index.
static int addboxcorners(const float *centre, const float *rotation, float hx, float hy, float hz) {
  // The code relies on corner k landing at first + k, which is how boxfaces numbers become vertex
  // indices.
  int first = modelbuildlists.vertexcount;
  for (int k = 0; k < 8; k++) {
    float p[3], q[3];
    boxcorner(p, k, hx, hy, hz);
    // The centre is added before turning, so with a rotation the box ends up around the rotated
    // centre.
    for (int a = 0; a < 3; a++) p[a] += centre[a];
    if (rotation) {
      rotatevector(q, p, rotation);
      memcpy(p, q, sizeof p);
    }
    // Earlier corners stay on the list after a failure; callers then add no faces.
    if (addvertexat(p) < 0) return -1;
  }
  return first;
}

void addbox(const float *centre, float hx, float hy, float hz) {
  int first = addboxcorners(centre, nullptr, hx, hy, hz);
  if (first < 0) return;
  for (const auto &f : boxfaces) {
    addmodeltriangle(first + f[0], first + f[1], first + f[2], tagflat);
    addmodeltriangle(first + f[0], first + f[2], first + f[3], tagflat);
  }
}

void addorientedbox(const float *centre, const float *rotation, float hx, float hy, float hz, int skipface) {
  int first = addboxcorners(centre, rotation, hx, hy, hz);
  if (first < 0) return;
  for (int face = 0; face < 6; face++) {
    if (face == skipface) continue;
    const int *f = boxfaces[face];
    int a = first + f[0], b = first + f[1], c = first + f[2], d = first + f[3];
    // Each triangle is followed by its reverse, so every kept face has one triangle facing each
    // way; a skipface outside 0 to 5 keeps all six faces.
    addmodeltriangle(a, b, c, tagflat);
    addmodeltriangle(a, c, b, tagflat);
    addmodeltriangle(a, c, d, tagflat);
    addmodeltriangle(a, d, c, tagflat);
  }
}

// A local point and direction turned by the rotation, the point offset by centre first.
static int addturnedvertex(const float *local, const float *centre, const float *rotation, const float *direction) {
  float p[3] = {local[0] + centre[0], local[1] + centre[1], local[2] + centre[2]}, q[3];
  rotatevector(q, p, rotation);
  int i = addvertexat(q);
  if (i < 0) return -1;
  rotatevector(modelbuildlists.vertices[i].normal, direction, rotation);
  return i;
}

void addcylinder(const float *centre, const float *rotation, float radius, float length) {
  // Ring 0 is first to first + 15 at local z 0, ring 1 first + 16 to first + 31 at z -length; the
  // cap centres follow at first + 32 and first + 33.
  const int first = modelbuildlists.vertexcount;
  const float pi = 3.14159265358979f;
  for (int ring = 0; ring < 2; ring++)
    for (int k = 0; k < 16; k++) {
      // Steps of pi / 8 give 16 points; the negated sine runs the angle from +x toward -y, so k =
      // 4 puts the point at (0, -radius).
      float theta = float(k) * pi / 8;
      float local[3] = {radius * cosf(theta), -radius * sinf(theta), ring ? -length : 0.0f};
      float direction[3] = {cosf(theta), -sinf(theta), 0};
      if (addturnedvertex(local, centre, rotation, direction) < 0) return;
    }
  const float zero[3] = {0, 0, 0}, end[3] = {0, 0, -length}, up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  if (addturnedvertex(zero, centre, rotation, up) < 0 || addturnedvertex(end, centre, rotation, down) < 0) return;
  const int a = first, b = first + 16, top = first + 32, bottom = first + 33;
  for (int k = 0; k < 16; k++) {
    int k1 = (k + 1) % 16;
    addmodeltriangle(a + k, b + k, b + k1, tagsmooth);
    addmodeltriangle(a + k, b + k1, a + k1, tagsmooth);
    // The caps use tag 2 and list their ring corners in opposite orders, k then k1 on top and k1
    // then k at the bottom, so the two caps are wound opposite ways.
    addmodeltriangle(a + k, a + k1, top, 2);
    addmodeltriangle(b + k1, b + k, bottom, 2);
  }
}

void addbevelbox(const int *B) {
  // One bad corner index sets the overflow flag and nothing is appended.
  for (int k = 0; k < 8; k++)
    if (!vertexat(B[k])) {
      modelbuildlists.overflow = 1;
      return;
    }
  auto P = [&](int corner) { return modelbuildlists.vertices[B[corner]].position; };
  // Slots wrap into 0 to 3, so F(f, k + 1) is the next corner of face f and F(f, k + 3) the
  // previous; F(0, 4) is corner 3, as is F(0, 0).
  auto F = [](int face, int slot) { return boxfaces[face][((slot % 4) + 4) % 4]; };
  const int first = modelbuildlists.vertexcount;
  // The inset vertex for face f, slot k is N(4f + k): the corner moved 1/16 along each unit edge
  // direction leaving it within the face.
  for (int f = 0; f < 6; f++)
    for (int k = 0; k < 4; k++) {
      const float *p = P(F(f, k));
      float e1[3], e2[3], d1[3], d2[3];
      for (int a = 0; a < 3; a++) {
        d1[a] = P(F(f, k + 1))[a] - p[a];
        d2[a] = P(F(f, k + 3))[a] - p[a];
      }
      normalize(e1, d1);
      normalize(e2, d2);
      float n[3];
      for (int a = 0; a < 3; a++) n[a] = p[a] + e1[a] * 0.0625f + e2[a] * 0.0625f;
      if (f == 0) n[1] -= 0.375f;
      if (f == 5) n[1] -= 0.0625f;
      if (addvertexat(n) < 0) return;
    }
  auto N = [&](int i) { return first + i; };
  // Two triangles per face edge join the corner edge to the inset edge: 48 triangles.
  for (int f = 0; f < 6; f++)
    for (int k = 0; k < 4; k++) {
      int k1 = (k + 1) % 4;
      addmodeltriangle(B[F(f, k)], B[F(f, k1)], N(4 * f + k1), tagsmooth);
      addmodeltriangle(B[F(f, k)], N(4 * f + k1), N(4 * f + k), tagsmooth);
    }
  // With boxfaces as given, each edge of face 0 matches exactly one side face c through c's slots
  // 3 and 2, and each edge of face 5 one through slots 1 and 0, so each k adds 3 + 2 + 3
  // triangles: 48 + 32 + 2 = 82.
  for (int k = 0; k < 4; k++) {
    int k1 = (k + 1) % 4;
    for (int c = 1; c <= 4; c++) {
      if (F(0, k) != F(c, 3) || F(0, k1) != F(c, 2)) continue;
      addmodeltriangle(N(k), N(k1), N(4 * c + 2), tagsmooth);
      addmodeltriangle(N(k), N(4 * c + 2), N(4 * c + 3), tagsmooth);
      addmodeltriangle(N(k), N(4 * c + 3), N(4 * ((c % 4) + 1) + 2), tagsmooth);
    }
    // N(4 + 4k) is face k + 1, slot 0; these two triangles join side faces k + 1 and k1 + 1 across
    // the y edge they share.
    addmodeltriangle(N(4 + 4 * k), N(5 + 4 * k1), N(6 + 4 * k1), tagsmooth);
    addmodeltriangle(N(4 + 4 * k), N(6 + 4 * k1), N(7 + 4 * k), tagsmooth);
    for (int c = 1; c <= 4; c++) {
      if (F(5, k) != F(c, 1) || F(5, k1) != F(c, 0)) continue;
      addmodeltriangle(N(20 + k), N(20 + k1), N(4 * c), tagsmooth);
      addmodeltriangle(N(20 + k), N(4 * c), N(4 * c + 1), tagsmooth);
      addmodeltriangle(N(20 + k1), N(4 * (c % 4) + 5), N(4 * c), tagsmooth);
    }
  }
  // Only face 0's inset quad is closed.
  addmodeltriangle(N(0), N(2), N(1), tagsmooth);
  addmodeltriangle(N(0), N(3), N(2), tagsmooth);
}

// False when q or any corner index is out of range; every caller then returns without changes.
static bool quadcorners(int q, int *c) {
  modelbuildlistsrecord &l = modelbuildlists;
  if (q < 0 || q >= l.quadcount) return false;
  for (int k = 0; k < 4; k++) {
    c[k] = l.quads[q].corners[k];
    if (!vertexat(c[k])) return false;
  }
  return true;
}

static void quadmean(float *m, const int *c) {
  for (int a = 0; a < 3; a++) {
    m[a] = 0;
    for (int k = 0; k < 4; k++) m[a] += modelbuildlists.vertices[c[k]].position[a] * 0.25f;
  }
}

void addroundboss(int q) {
  int c[4];
  if (!quadcorners(q, c)) return;
  float m[3];
  quadmean(m, c);
  const int first = modelbuildlists.vertexcount;
  const float pi = 3.14159265358979f;
  float ringuv[8][2];
  for (int k = 0; k < 8; k++) {
    float theta = float(k) * pi / 4;
    // An ellipse 0.0234375 across in x and 0.009765625 in y, raised 1/64 in z, odd points pulled
    // in to 7/8 in y; k = 2 gives about (-0.0234375, 0, 0.015625).
    float o[3] = {-0.0234375f * sinf(theta), 0.009765625f * cosf(theta), 0.015625f};
    if (k & 1) o[1] *= 0.875f;
    float p[3] = {m[0] + o[0], m[1] + o[1], m[2] + o[2]};
    int i = addvertexat(p);
    if (i < 0) return;
    modelbuildlists.vertices[i].texcoord[0] = ringuv[k][0] = o[0];
    modelbuildlists.vertices[i].texcoord[1] = ringuv[k][1] = o[1];
  }
  float centre[3] = {m[0], m[1], m[2] + 0.015625f};
  int C = addvertexat(centre);
  if (C < 0) return;
  auto R = [&](int k) { return first + k; };
  // Around each quad corner c[k] three triangles fan through ring points 2k, 2j + 1 and 2j (j the
  // previous corner), closing the gap between quad edge and ring: 12 triangles, each set to (1,
  // 0).
  for (int k = 0; k < 4; k++) {
    int j = (k + 3) % 4;
    int ts[3] = {addmodeltriangle(c[k], c[(k + 1) % 4], R(2 * k), tagflat),
                 addmodeltriangle(c[k], R(2 * k), R(2 * j + 1), tagflat),
                 addmodeltriangle(c[k], R(2 * j + 1), R(2 * j), tagflat)};
    for (int t : ts) settriangleuv(t, 1, 0);
  }
  for (int k = 0; k < 8; k++) {
    int k1 = (k + 1) % 8;
    int t = addmodeltriangle(R(k), R(k1), C, tagflat);
    // A failure here returns before removequad, so the quad stays.
    if (t < 0) return;
    float (*uv)[2] = modelbuildlists.triangles[t].texcoords;
    // Cap coordinates are the ring offset scaled by 4 about (0.625, 0.875); ring point 0, offset
    // (0, 0.009765625), gets (0.625, 0.9140625).
    uv[0][0] = 4 * ringuv[k][0] + 0.625f;
    uv[0][1] = 4 * ringuv[k][1] + 0.875f;
    uv[1][0] = 4 * ringuv[k1][0] + 0.625f;
    uv[1][1] = 4 * ringuv[k1][1] + 0.875f;
    uv[2][0] = 0.625f;
    uv[2][1] = 0.875f;
  }
  removequad(q);
}

void addquadbox(const float *centre, float sx, float sy, float sz) {
  int first = addboxcorners(centre, nullptr, sx * 0.5f, sy * 0.5f, sz * 0.5f);
  if (first < 0) return;
  for (const auto &f : boxfaces) addmodelquad(first + f[0], first + f[1], first + f[2], first + f[3]);
}

// Overwrites quad q = (c0..c3) with the new corners s0..s3 (already appended from first)
// and appends the four side quads.
static void replacequad(int q, const int *c, int first) {
  int s[4] = {first, first + 1, first + 2, first + 3};
  modelbuildquad &qd = modelbuildlists.quads[q];
  for (int k = 0; k < 4; k++) qd.corners[k] = s[k];
  // The quad keeps index q but now uses the new corners; each side quad joins a new edge to the
  // old one, over old edges (c2, c3), (c3, c0), (c0, c1) and (c1, c2).
  addmodelquad(s[3], s[2], c[2], c[3]);
  addmodelquad(s[0], s[3], c[3], c[0]);
  addmodelquad(s[1], s[0], c[0], c[1]);
  addmodelquad(s[2], s[1], c[1], c[2]);
}

void extrudequad(int q, const float *offset) {
  int c[4];
  if (!quadcorners(q, c)) return;
  int first = modelbuildlists.vertexcount;
  for (int k = 0; k < 4; k++) {
    const float *p = modelbuildlists.vertices[c[k]].position;
    float s[3] = {p[0] + offset[0], p[1] + offset[1], p[2] + offset[2]};
    if (addvertexat(s) < 0) return;
  }
  replacequad(q, c, first);
}

void extrudequadscaled(int q, const float *offset, float sx, float sy, float sz) {
  int c[4];
  if (!quadcorners(q, c)) return;
  float m[3];
  quadmean(m, c);
  const float scale[3] = {sx, sy, sz};
  int first = modelbuildlists.vertexcount;
  for (int k = 0; k < 4; k++) {
    const float *p = modelbuildlists.vertices[c[k]].position;
    float s[3];
    // Distance from the mean is scaled per axis, then offset: p (2, 0, 0), mean (1, 0, 0), sx 0.5,
    // offset (0, 0, 1) gives (1.5, 0, 1).
    for (int a = 0; a < 3; a++) s[a] = (p[a] - m[a]) * scale[a] + m[a] + offset[a];
    if (addvertexat(s) < 0) return;
  }
  replacequad(q, c, first);
}

void insetquad(int q) {
  int c[4];
  if (!quadcorners(q, c)) return;
  float p[4][3];
  for (int k = 0; k < 4; k++) memcpy(p[k], modelbuildlists.vertices[c[k]].position, sizeof p[k]);
  float s[4][3];
  // Each corner moves 1/8 along the p0-p1 direction and 1/4 along p0-p3, inward; the unit square
  // (0,0), (1,0), (1,1), (0,1) gives (0.125, 0.25), (0.875, 0.25), (0.875, 0.75), (0.125, 0.75).
  for (int a = 0; a < 3; a++) {
    s[0][a] = p[0][a] + (p[1][a] - p[0][a]) * 0.125f + (p[3][a] - p[0][a]) * 0.25f;
    s[1][a] = p[1][a] - (p[1][a] - p[0][a]) * 0.125f + (p[2][a] - p[1][a]) * 0.25f;
    s[2][a] = p[2][a] + (p[3][a] - p[2][a]) * 0.125f + (p[1][a] - p[2][a]) * 0.25f;
    s[3][a] = p[3][a] - (p[3][a] - p[2][a]) * 0.125f + (p[0][a] - p[3][a]) * 0.25f;
  }
  int first = modelbuildlists.vertexcount;
  for (auto &v : s)
    if (addvertexat(v) < 0) return;
  replacequad(q, c, first);
}

void addpointedbox(const float *centre, float hx, float hy, float hz) {
  int first = addboxcorners(centre, nullptr, hx, hy, hz);
  if (first < 0) return;
  // Keel vertices 8 and 9 lie on the centre line a quarter of hy below the bottom, at the -z and
  // +z ends.
  float keel[2][3] = {{centre[0], centre[1] - 1.25f * hy, centre[2] - hz}, {centre[0], centre[1] - 1.25f * hy, centre[2] + hz}};
  if (addvertexat(keel[0]) < 0 || addvertexat(keel[1]) < 0) return;
  auto V = [&](int i) { return first + i; };
  // Only the -x, +x and +y box faces are kept; bottom and z faces are replaced below.
  for (int face : {2, 4, 5}) addmodelquad(V(boxfaces[face][0]), V(boxfaces[face][1]), V(boxfaces[face][2]), V(boxfaces[face][3]));
  // Two slanted quads run from the lower -x edge (3, 0) and lower +x edge (2, 1) down to the keel.
  addmodelquad(V(3), V(9), V(8), V(0));
  addmodelquad(V(9), V(2), V(1), V(8));
  static const int ends[6][3] = {{7, 9, 3}, {7, 6, 9}, {6, 2, 9}, {5, 8, 1}, {5, 4, 8}, {4, 0, 8}};
  for (const auto &t : ends) addmodeltriangle(V(t[0]), V(t[1]), V(t[2]), tagflat);
}

void hermite(float *out, float t, const float *p0, const float *m0, const float *p1, const float *m1) {
  float t2 = t * t, t3 = t2 * t;
  // At t = 0 only h00 is 1, so out = p0; at t = 1 only h01 is 1, so out = p1; at t = 0.5 the
  // weights are 0.5, 0.125, 0.5 and -0.125.
  float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
  for (int a = 0; a < 3; a++) out[a] = h00 * p0[a] + h10 * m0[a] + h01 * p1[a] + h11 * m1[a];
}

}  // namespace qv

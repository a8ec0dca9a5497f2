// Prop models, the wheel and rotor-blade models, the sphere levels and the rails.
#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "device/window.h"
#include "frame/frame.h"
#include "frame/mathlib.h"
#include "render/frame.h"
#include "render/models.h"
#include "render/primitives.h"
#include "render/renderlocal.h"
#include "world/blocks.h"
#include "world/railway.h"

namespace qv {

// Level 0 is the octahedron; each later level is split from the one before.
spherelevel spherelevels[numspherelevels];
railwaymeshrecord railwaymesh;

// Out-of-range triangle indices are ignored, so fullpicture cannot write past the list.
static void setcorneruvs(int t, const float uv[3][2]) {
  if (t < 0 || t >= modelbuildlists.trianglecount) return;
  memcpy(modelbuildlists.triangles[t].texcoords, uv, sizeof(float) * 6);
}

// The quad whose triangles are the nth and (n - 1)th from the end shows the whole picture.
static void fullpicture(int fromend) {
  static const float first[3][2] = {{0, 1}, {1, 1}, {1, 0}}, second[3][2] = {{0, 1}, {1, 0}, {0, 0}};
  // With 30 triangles and fromend 10, triangles 20 and 21 are set; with the (c0, c1, c2), (c0, c2,
  // c3) split below, c0 to c3 get (0, 1), (1, 1), (1, 0) and (0, 0).
  int t = modelbuildlists.trianglecount - fromend;
  setcorneruvs(t, first);
  setcorneruvs(t + 1, second);
}

void buildpropmodelfromcollision(int m, int type) {
  resetmodelbuild();
  if (type >= 0 && type < maxcollisionmodels) {
    const collisionmodel &c = collisionmodels[type];
    // Counts are clamped into the array sizes before use.
    int vertices = c.vertexcount < 0 ? 0 : c.vertexcount > maxcollisionvertices ? maxcollisionvertices : c.vertexcount;
    for (int i = 0; i < vertices; i++) addmodelvertex(c.vertices[i][0], c.vertices[i][1], c.vertices[i][2]);
    int faces = c.facecount < 0 ? 0 : c.facecount > maxcollisionfaces ? maxcollisionfaces : c.facecount;
    for (int f = 0; f < faces; f++) {
      const collisionface &face = c.faces[f];
      // Only four-corner faces become geometry, two triangles each.
      if (face.cornercount != 4) continue;
      addmodeltriangle(face.corners[0], face.corners[1], face.corners[2], tagsmooth);
      addmodeltriangle(face.corners[0], face.corners[2], face.corners[3], tagsmooth);
    }
    // Type 5 gets two picture quads, starting 8 and 20 triangles from the end.
    if (type == 4) fullpicture(10);
    if (type == 5) {
      fullpicture(8);
      fullpicture(20);
    }
  }
  // An unknown type still finishes, with an empty mesh.
  finishmodel(m, 1);
}

static void everycorneruv(float u, float v) {
  for (int t = 0; t < modelbuildlists.trianglecount; t++) settriangleuv(t, u, v);
}

void buildpropmodelbox(int m, int type) {
  resetmodelbuild();
  // Type 2 is two wide slabs at y -1.875 and 1.0625 and a small box at (1.25, -0.25, -1.5); type 3
  // is one thin box; any other type stays empty.
  if (type == 2) {
    const float base[3] = {0, -1.875f, 0}, top[3] = {0, 1.0625f, 0}, screen[3] = {1.25f, -0.25f, -1.5f};
    addbox(base, 2, 0.125f, 2);
    addbox(top, 2, 0.0625f, 2);
    addbox(screen, 0.375f, 0.375f, 0.0625f);
    everycorneruv(0, 0);
  } else if (type == 3) {
    const float centre[3] = {0, 0, 0};
    addbox(centre, 0.5f, 2, 0.0625f);
    everycorneruv(1, 0);
  }
  finishmodel(m, 0);
}

void buildpropmodel(int m, int type) {
  if (type == 2 || type == 3)
    buildpropmodelbox(m, type);
  else
    buildpropmodelfromcollision(m, type);
}

void buildwheelmodel(int m, float width, float radius) {
  resetmodelbuild();
  float turn[9];
  identitymatrix(turn);
  rotatematrixaroundaxis(turn, turn + 3, 3.14159265358979f / 2);
  // The cylinder runs from local z 0 to -width, so offsetting by width / 2 before turning centres
  // it on z -width / 2 to width / 2.
  const float centre[3] = {0, 0, width / 2};
  addcylinder(centre, turn, radius, width);
  modelbuildlistsrecord &l = modelbuildlists;
  for (int t = 0; t < l.trianglecount; t++)
    for (int k = 0; k < 3; k++) {
      const float *p = l.vertices[l.triangles[t].corners[k]].position;
      // A planar projection of the turned positions onto z and y, 0.625 units per texture: z
      // 0.3125 gives u 1, z -0.3125 gives u 0.
      l.triangles[t].texcoords[k][0] = p[2] / 0.625f + 0.5f;
      l.triangles[t].texcoords[k][1] = p[1] / 0.625f + 0.5f;
    }
  finishmodel(m, 0);
}

void buildrotorblademodel(int m, float hx, float hy, float hz) {
  resetmodelbuild();
  // Centring at -hz puts the blade between z -2hz and 0, starting at the origin.
  const float centre[3] = {0, 0, -hz};
  addbox(centre, hx, hy, hz);
  everycorneruv(0, 0);
  finishmodel(m, 0);
}

// ---------------------------------------------------------------------------
// Sphere levels: an octahedron split four ways per level, midpoints not shared.

static void freespherelevel(spherelevel &s) {
  free(s.vertices);
  free(s.triangles);
  // Zeroing nulls pointers and counts, so a second call frees nothing twice.
  s = spherelevel{};
}

void buildspheres() {
  // Old levels are freed first, so a level that fails below stays empty.
  for (spherelevel &s : spherelevels) freespherelevel(s);
  static const float octahedron[6][3] = {{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}};
  static const int faces[8][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}, {2, 1, 5}, {3, 2, 5}, {4, 3, 5}, {1, 4, 5}};
  spherelevel &zero = spherelevels[0];
  zero.vertices = static_cast<float *>(malloc(sizeof octahedron));
  zero.triangles = static_cast<int32_t *>(malloc(sizeof faces));
  if (!zero.vertices || !zero.triangles) {
    renderlog("no memory for the sphere levels");
    freespherelevel(zero);
    return;
  }
  memcpy(zero.vertices, octahedron, sizeof octahedron);
  memcpy(zero.triangles, faces, sizeof faces);
  zero.vertexcount = 6;
  zero.trianglecount = 8;
  for (int level = 1; level < numspherelevels; level++) {
    const spherelevel &from = spherelevels[level - 1];
    spherelevel &to = spherelevels[level];
    // Each triangle adds three own midpoints and splits into four: level 1 has 6 + 24 = 30
    // vertices and 32 triangles, level 2 126 and 128.
    int vertices = from.vertexcount + 3 * from.trianglecount, triangles = 4 * from.trianglecount;
    to.vertices = static_cast<float *>(malloc(size_t(vertices) * 3 * sizeof(float)));
    to.triangles = static_cast<int32_t *>(malloc(size_t(triangles) * 3 * sizeof(int32_t)));
    if (!to.vertices || !to.triangles) {
      renderlog("no memory for sphere level %d", level);
      freespherelevel(to);
      return;
    }
    memcpy(to.vertices, from.vertices, size_t(from.vertexcount) * 3 * sizeof(float));
    int v = from.vertexcount, t = 0;
    for (int i = 0; i < from.trianglecount; i++) {
      const int32_t *f = from.triangles + i * 3;
      int a = f[0], b = f[1], c = f[2];
      int ends[3][2] = {{a, b}, {b, c}, {c, a}};
      for (auto &e : ends) {
        float sum[3];
        for (int k = 0; k < 3; k++) sum[k] = to.vertices[e[0] * 3 + k] + to.vertices[e[1] * 3 + k];
        // Both ends are unit vectors, so the normalized sum puts the midpoint on the unit sphere.
        normalize(to.vertices + v * 3, sum);
        v++;
      }
      int ab = v - 3, bc = v - 2, ca = v - 1;
      // Three corner triangles and the middle one, each keeping the parent's winding.
      const int split[4][3] = {{a, ab, ca}, {ca, bc, c}, {ca, ab, bc}, {ab, b, bc}};
      for (const auto &s : split) {
        memcpy(to.triangles + t * 3, s, sizeof s);
        t++;
      }
    }
    to.vertexcount = vertices;
    to.trianglecount = triangles;
  }
}

// ---------------------------------------------------------------------------
// The rails: two per unflagged segment, three quads each per step.

static void railquad(const float *p, const float *q, const float *r, const float *s, const float *normal) {
  // No bounds check here; buildrailwaymodel reserves the 24 vertices of a step first.
  railwaymeshrecord &mesh = railwaymesh;
  const float *corners[4] = {p, q, r, s};
  for (const float *c : corners) {
    float *out = mesh.vertices + size_t(mesh.vertexcount) * 8;
    memcpy(out, c, sizeof(float) * 3);
    // Floats 3 and 4 are fixed at 0.5 and 0; floats 5 to 7 take the quad's normal.
    out[3] = 0.5f;
    out[4] = 0;
    memcpy(out + 5, normal, sizeof(float) * 3);
    mesh.vertexcount++;
  }
}

static void addrail(const float *near, const float *far, const float *dn, const float *df, float g) {
  const float w = 0.03125f, h = 0.125f;
  float p[8][3];
  for (int a = 0; a < 3; a++) {
    p[0][a] = near[a] + dn[a] * (g - w);
    p[3][a] = near[a] + dn[a] * (g + w);
    p[4][a] = far[a] + df[a] * (g - w);
    p[7][a] = far[a] + df[a] * (g + w);
  }
  // Each top point copies a bottom point raised by h: 1 over 0, 2 over 3, 5 over 4, 6 over 7.
  const int tops[4][2] = {{1, 0}, {2, 3}, {5, 4}, {6, 7}};
  for (const auto &t : tops) {
    memcpy(p[t[0]], p[t[1]], sizeof p[0]);
    p[t[0]][1] += h;
  }
  const float inward[3] = {-dn[0], -dn[1], -dn[2]}, up[3] = {0, 1, 0};
  // The g - w side faces -dn, the top +y, the g + w side dn; there are no bottom or end faces.
  railquad(p[1], p[5], p[4], p[0], inward);
  railquad(p[2], p[6], p[5], p[1], up);
  railquad(p[3], p[7], p[6], p[2], dn);
}

void buildrailwaymodel() {
  railwaymeshrecord &mesh = railwaymesh;
  mesh.vertexcount = 0;
  mesh.floatspervertex = 8;
  const float g = 0.3175f;
  int segments = numofrailwaysegments < 0 ? 0 : numofrailwaysegments > maxrailwaysegments ? maxrailwaysegments : numofrailwaysegments;
  for (int s = 0; s < segments; s++) {
    const railwaysegment &seg = railwaysegments[s];
    if (seg.flags != 0) continue;
    for (int j = 0; j < 7; j++) {
      // Step j uses triangles 2j and 2j + 1, at most 7 steps, ending when either the segment or
      // its array has no such pair.
      if (2 * j + 1 >= seg.trianglecount || 2 * j + 1 >= railwaysegmenttriangles) break;
      // A step adds 2 rails × 3 quads × 4 vertices = 24; setting s to segments also ends the outer
      // loop, keeping what was built.
      if (mesh.vertexcount + 24 > maxrailwayvertices) {
        renderlog("the rails need more than %d vertices; the rest are not drawn", maxrailwayvertices);
        s = segments;
        break;
      }
      const int *t0 = seg.triangles[2 * j], *t1 = seg.triangles[2 * j + 1];
      // Near-left, near-right, far-right and far-left; an index outside either bound skips the
      // step.
      int corners[4] = {t0[0], t0[1], t1[1], t1[2]};
      bool valid = true;
      for (int c : corners) valid = valid && c >= 0 && c < seg.vertexcount && c < railwaysegmentvertices;
      if (!valid) continue;
      const float *ln = seg.vertices[corners[0]], *rn = seg.vertices[corners[1]], *rf = seg.vertices[corners[2]],
                  *lf = seg.vertices[corners[3]];
      float dn[3], df[3], d[3];
      for (int a = 0; a < 3; a++) d[a] = rn[a] - ln[a];
      normalize(dn, d);
      for (int a = 0; a < 3; a++) d[a] = rf[a] - lf[a];
      normalize(df, d);
      // Each rail sits g inside its edge: ln (0, 0, 0), rn (2, 0, 0) puts the left rail at x
      // 0.28625 to 0.34875 and the right at 1.65125 to 1.71375.
      addrail(ln, lf, dn, df, g);
      addrail(rn, rf, dn, df, -g);
    }
  }
  // The count is recorded even without a GL context or buffer objects.
  renderuploads.railwayvertices += mesh.vertexcount;
  if (!hasglcontext || !hasvbo) return;
  glBindBuffer(GL_ARRAY_BUFFER, buffers[spare4buffers].vertices);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertexcount) * 8 * GLsizeiptr(sizeof(float)), mesh.vertices,
               GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace qv

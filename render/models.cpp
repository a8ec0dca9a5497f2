// The model table, the scratch mesh and finishmodel.
#include "render/models.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "device/window.h"
#include "frame/frame.h"
#include "frame/mathlib.h"
#include "render/frame.h"
#include "render/renderlocal.h"
#include "render/shadowfins.h"

namespace qv {

// A global table, so every slot starts zeroed with null arrays; clearmodel can therefore be called
// on a slot that never held a model.
model models[maxmodels];
// One scratch mesh shared by every builder. finishmodel reads it but never resets the counts, so a
// builder calls resetmodelbuild before filling it, and storerendermodel relies on the mesh still
// being there afterwards.
modelbuildlistsrecord modelbuildlists;

// Numbers outside the table are ignored. The window count and windows are left as they are; only
// the four arrays, the counts, the radius and the stride are reset.
void clearmodel(int m) {
  if (m < 0 || m >= maxmodels) return;
  model &r = models[m];
  free(r.vertices);
  free(r.indices);
  free(r.trianglenormals);
  free(r.neighbours);
  r.vertices = nullptr;
  r.indices = nullptr;
  r.trianglenormals = nullptr;
  r.neighbours = nullptr;
  r.trianglecount = 0;
  r.fincount = 0;
  r.radius = 0;
  r.floatspervertex = modelfloatspervertex;
}

// Only the counts and the overflow flag change. Old entries stay in the arrays but lie past the
// counts, so nothing reads them.
void resetmodelbuild() {
  modelbuildlistsrecord &l = modelbuildlists;
  l.vertexcount = l.trianglecount = l.quadcount = 0;
  l.overflow = 0;
}

// The index is the entry's offset from the start of the array. A null entry from appendentry means
// the list is full and gives -1.
int addmodelvertex(float x, float y, float z) {
  modelbuildlistsrecord &l = modelbuildlists;
  modelbuildvertex *v = appendentry(l.vertices, l.vertexcount, maxmodelbuildvertices, l.overflow);
  if (!v) return -1;
  v->position[0] = x;
  v->position[1] = y;
  v->position[2] = z;
  return int(v - l.vertices);
}

// The neighbours start open, and linkmodeledges sets them again when the model is finished.
int addmodeltriangle(int a, int b, int c, int tag) {
  modelbuildlistsrecord &l = modelbuildlists;
  modelbuildtriangle *t = appendentry(l.triangles, l.trianglecount, maxmodelbuildtriangles, l.overflow);
  if (!t) return -1;
  t->corners[0] = a;
  t->corners[1] = b;
  t->corners[2] = c;
  t->normaltag = tag;
  for (int e = 0; e < 3; e++) t->neighbours[e] = -1;
  return int(t - l.triangles);
}

int addmodelquad(int a, int b, int c, int d) {
  modelbuildlistsrecord &l = modelbuildlists;
  modelbuildquad *q = appendentry(l.quads, l.quadcount, maxmodelbuildquads, l.overflow);
  if (!q) return -1;
  const int corners[4] = {a, b, c, d};
  memcpy(q->corners, corners, sizeof corners);
  return int(q - l.quads);
}

// Each quad is split along its a–c diagonal. Example: quad (4, 5, 6, 7) becomes triangles (4, 5,
// 6) and (4, 6, 7), and each corner takes the texture coordinate of the quad corner it came from.
void quadstotriangles() {
  modelbuildlistsrecord &l = modelbuildlists;
  for (int q = 0; q < l.quadcount; q++) {
    const modelbuildquad &qd = l.quads[q];
    static const int split[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto &s : split) {
      int t = addmodeltriangle(qd.corners[s[0]], qd.corners[s[1]], qd.corners[s[2]], tagflat);
      if (t < 0) return;
      for (int k = 0; k < 3; k++) memcpy(l.triangles[t].texcoords[k], qd.texcoords[s[k]], sizeof(float) * 2);
    }
  }
  l.quadcount = 0;
}

// Checked against the current vertex count, so an index of a vertex not yet appended counts as
// invalid.
static bool validcorners(const modelbuildtriangle &t) {
  for (int k = 0; k < 3; k++)
    if (t.corners[k] < 0 || t.corners[k] >= modelbuildlists.vertexcount) return false;
  return true;
}

static void buildtrianglenormal(modelbuildtriangle &t) {
  const modelbuildvertex *v = modelbuildlists.vertices;
  trianglenormal(t.normal, v[t.corners[0]].position, v[t.corners[1]].position, v[t.corners[2]].position);
}

// Triangles with an invalid corner are skipped. The pass also stores each valid triangle's normal
// in the triangle as it goes.
void vertexnormalpass() {
  modelbuildlistsrecord &l = modelbuildlists;
  for (int i = 0; i < l.vertexcount; i++) memset(l.vertices[i].normal, 0, sizeof(float) * 3);
  for (int t = 0; t < l.trianglecount; t++) {
    modelbuildtriangle &tr = l.triangles[t];
    if (!validcorners(tr)) continue;
    buildtrianglenormal(tr);
    for (int k = 0; k < 3; k++) {
      float *n = l.vertices[tr.corners[k]].normal;
      for (int a = 0; a < 3; a++) n[a] += tr.normal[a];
    }
  }
  for (int i = 0; i < l.vertexcount; i++) normalize(l.vertices[i].normal, l.vertices[i].normal);
}

// Compares positions, not indices, so two separate vertices at the same point within 0.0001 on
// every axis count as the same. The negated test also rejects NaN differences.
int samemodelvertex(int a, int b) {
  const modelbuildlistsrecord &l = modelbuildlists;
  if (a < 0 || b < 0 || a >= l.vertexcount || b >= l.vertexcount) return 0;
  const float *p = l.vertices[a].position, *q = l.vertices[b].position;
  for (int i = 0; i < 3; i++) {
    float d = p[i] - q[i];
    if (!(d < 0.0001f && d > -0.0001f)) return 0;
  }
  return 1;
}

// A linear search that returns the first vertex within the tolerance on all three axes; the bounds
// are strict, so a tolerance of 0 never matches. With no match it appends the point, giving -1
// when the list is full.
int findoraddvertex(const float *position, float tolerance) {
  const modelbuildlistsrecord &l = modelbuildlists;
  for (int i = 0; i < l.vertexcount; i++) {
    const float *p = l.vertices[i].position;
    bool same = true;
    for (int a = 0; a < 3 && same; a++) {
      float d = p[a] - position[a];
      same = d < tolerance && d > -tolerance;
    }
    if (same) return i;
  }
  int i = addmodelvertex(position[0], position[1], position[2]);
  return i;
}

// The last quad is moved into the freed place, so the order of quads is not kept and the index of
// the last quad changes.
void removequad(int q) {
  modelbuildlistsrecord &l = modelbuildlists;
  if (q < 0 || q >= l.quadcount) return;
  l.quadcount--;
  if (q != l.quadcount) l.quads[q] = l.quads[l.quadcount];
}

// Every corner gets the same coordinate. Out-of-range triangles are ignored.
void settriangleuv(int t, float u, float v) {
  if (t < 0 || t >= modelbuildlists.trianglecount) return;
  for (auto &c : modelbuildlists.triangles[t].texcoords) {
    c[0] = u;
    c[1] = v;
  }
}

void setquaduv(int q, float u, float v) {
  if (q < 0 || q >= modelbuildlists.quadcount) return;
  for (auto &c : modelbuildlists.quads[q].texcoords) {
    c[0] = u;
    c[1] = v;
  }
}

// Copies the scratch's finished mesh into the record and uploads its vertex buffer.
static void storemodel(int m) {
  const modelbuildlistsrecord &l = modelbuildlists;
  clearmodel(m);
  model &r = models[m];
  int n = l.trianglecount;
  r.floatspervertex = modelfloatspervertex;
  if (n > 0) {
    // A stride of 8 floats per vertex and 3 vertices per triangle, so for example 100 triangles
    // take 2400 floats.
    size_t floats = size_t(n) * 3 * modelfloatspervertex;
    r.vertices = static_cast<float *>(malloc(floats * sizeof(float)));
    r.indices = static_cast<int32_t *>(malloc(size_t(n) * 3 * sizeof(int32_t)));
    r.trianglenormals = static_cast<float *>(malloc(size_t(n) * 3 * sizeof(float)));
    r.neighbours = static_cast<int32_t *>(malloc(size_t(n) * 3 * sizeof(int32_t)));
    // If any of the four allocations fails, the model is emptied and no buffer is uploaded.
    if (!r.vertices || !r.indices || !r.trianglenormals || !r.neighbours) {
      renderlog("model %d: no memory for %d triangles", m, n);
      clearmodel(m);
      return;
    }
    memcpy(r.vertices, l.interleaved, floats * sizeof(float));
    // The largest squared distance is kept and the square root is taken once. The radius is
    // measured from the model origin, not from the mesh's centre.
    float farthest = 0;
    for (size_t v = 0; v < size_t(n) * 3; v++) {
      const float *p = r.vertices + v * modelfloatspervertex;
      farthest = std::max(farthest, p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    }
    r.radius = std::sqrt(farthest);
    for (int t = 0; t < n; t++) {
      memcpy(r.indices + t * 3, l.triangles[t].corners, sizeof(int32_t) * 3);
      memcpy(r.trianglenormals + t * 3, l.triangles[t].normal, sizeof(float) * 3);
      memcpy(r.neighbours + t * 3, l.triangles[t].neighbours, sizeof(int32_t) * 3);
    }
    r.trianglecount = n;
  }
  renderuploads.modelvertices += int64_t(n) * 3;
  // Only model numbers below maxbufferedmodels own a GL buffer. An empty mesh still uploads a
  // buffer of zero size.
  if (m < maxbufferedmodels && hasglcontext && hasvbo) {
    glBindBuffer(GL_ARRAY_BUFFER, buffers[modelbuffers + m].vertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n) * 3 * modelfloatspervertex * GLsizeiptr(sizeof(float)),
                 r.vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
}

// Edge neighbours: every pair r < s, edges running opposite ways between the same points;
// an edge links to its first such partner only.
static void linkmodeledges() {
  modelbuildlistsrecord &l = modelbuildlists;
  const int n = l.trianglecount;
  // The neighbours are cleared first, so links from an earlier call do not survive.
  for (int t = 0; t < n; t++)
    for (int e = 0; e < 3; e++) l.triangles[t].neighbours[e] = -1;
  for (int r = 0; r < n; r++) {
    modelbuildtriangle &a = l.triangles[r];
    for (int s = r + 1; s < n; s++) {
      // Once all three edges of a are linked, no later triangle can add to it.
      if (a.neighbours[0] >= 0 && a.neighbours[1] >= 0 && a.neighbours[2] >= 0) break;
      modelbuildtriangle &b = l.triangles[s];
      for (int p = 0; p < 3; p++)
        for (int q = 0; q < 3; q++) {
          // Edges already linked are skipped, which is why each edge keeps only its first partner.
          if (a.neighbours[p] != -1 || b.neighbours[q] != -1) continue;
          // Edge p of a runs from corner p to corner p+1, and it must match b's edge q reversed.
          // Example: with a = (0, 1, 2) and b = (2, 1, 3), a's edge 1 (1→2) meets b's edge 0
          // (2→1), so a.neighbours[1] = s and b.neighbours[0] = r.
          if (!samemodelvertex(a.corners[p], b.corners[(q + 1) % 3])) continue;
          if (!samemodelvertex(a.corners[(p + 1) % 3], b.corners[q])) continue;
          a.neighbours[p] = s;
          b.neighbours[q] = r;
        }
    }
  }
}

void finishmodel(int m, int flat) {
  if (m < 0 || m >= maxmodels) return;
  modelbuildlistsrecord &l = modelbuildlists;
  // A broken mesh is emptied but still stored, so the slot ends up as an empty model rather than
  // keeping its old one.
  bool broken = l.overflow != 0;
  for (int t = 0; t < l.trianglecount && !broken; t++) broken = !validcorners(l.triangles[t]);
  if (broken) {
    renderlog("model %d: its mesh %s; left empty", m,
              l.overflow ? "needs more than the build lists hold" : "names a vertex it does not have");
    l.trianglecount = 0;
    l.quadcount = 0;
  }
  const int n = l.trianglecount;
  for (int t = 0; t < n; t++) buildtrianglenormal(l.triangles[t]);
  linkmodeledges();
  l.floatspervertex = modelfloatspervertex;
  for (int t = 0; t < n; t++) {
    const modelbuildtriangle &tr = l.triangles[t];
    for (int k = 0; k < 3; k++) {
      // Vertex k of triangle t starts at (3t + k) × 8 floats; for example t = 2, k = 1 starts at
      // float 56.
      float *out = l.interleaved + (size_t(t) * 3 + size_t(k)) * modelfloatspervertex;
      const modelbuildvertex &v = l.vertices[tr.corners[k]];
      memcpy(out, v.position, sizeof(float) * 3);
      memcpy(out + 3, tr.texcoords[k], sizeof(float) * 2);
      const float *normal = tr.normal;
      if (!flat) {
        if (tr.normaltag == tagsmooth)
          normal = v.normal;
        else if (tr.normaltag >= 0 && tr.normaltag <= 2)
          normal = l.vertices[tr.corners[tr.normaltag]].normal;
      }
      memcpy(out + 5, normal, sizeof(float) * 3);
    }
  }
  // The corners now number the interleaved vertices, matching the model's indices 3t..3t+2. This
  // runs after the edge linking because that step compares positions in the vertex list.
  for (int t = 0; t < n; t++)
    for (int k = 0; k < 3; k++) l.triangles[t].corners[k] = t * 3 + k;
  storemodel(m);
  // A failed allocation leaves the model empty with a fin count of 0.
  if (!models[m].vertices && n > 0) return;

  clearfinscratch();
  const float length = -modelfinlength;
  for (int t = 0; t < n; t++) {
    const modelbuildtriangle &tr = l.triangles[t];
    float neighbournormals[3][3];
    for (int e = 0; e < 3; e++) {
      int s = tr.neighbours[e];
      // An open edge (-1) passes a zero normal for its neighbour.
      for (int a = 0; a < 3; a++) neighbournormals[e][a] = s >= 0 ? l.triangles[s].normal[a] : 0.0f;
    }
    const float *p = l.interleaved + size_t(t) * 3 * modelfloatspervertex;
    if (!appendtrianglefins(p, p + modelfloatspervertex, p + 2 * modelfloatspervertex, tr.normal,
                            neighbournormals, length)) {
      renderlog("model %d: its shadow fins do not fit; it casts no shadow", m);
      // All fins are dropped, not just the rest, and the empty fin buffer is still uploaded below.
      finscratch.count = 0;
      break;
    }
  }
  models[m].fincount = int32_t(finscratch.count);
  renderuploads.modelfinvertices += finscratch.count;
  if (m < maxbufferedmodels && hasglcontext && hasvbo) {
    glBindBuffer(GL_ARRAY_BUFFER, buffers[modelshadowbuffers + m].vertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(finscratch.count) * GLsizeiptr(sizeof(shadowfin)), finscratch.fins,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
}

// storemodel clears the model, which zeroes the fin count, so the count is saved and restored. The
// model's fin buffer is not touched.
void storerendermodel(int m) {
  if (m < 0 || m >= maxmodels) return;
  int fins = models[m].fincount;
  storemodel(m);
  models[m].fincount = fins;
}

}  // namespace qv

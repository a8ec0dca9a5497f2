// Chunk structure meshes: a quad per shown face of every structure cell, the block
// pieces, merged quads, triangles and edge neighbours.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/mathlib.h"
#include "render/chunks.h"
#include "render/renderlocal.h"
#include "world/blocks.h"
#include "world/placement.h"

namespace qv {

structurebuildlists structurelists;

// Face f: normal, corners in cells, u and v axes.
static const float facenormals[6][3] = {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
static const int facecorners[6][4][3] = {
    {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}}, {{0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}},
    {{0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {0, 0, 0}}, {{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}},
    {{1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {1, 0, 1}}, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}}};
static const float faceuaxes[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
static const float facevaxes[6][3] = {{0, 0, -1}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}};
static const float cornertexcoords[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

static int vertexkey(const float *p) {
  int x = int(lrintf(p[0])), y = int(lrintf(p[1])), z = int(lrintf(p[2]));
  return int(uint32_t(x) | uint32_t(y) << 10 | uint32_t(z) << 20);
}

// A new vertex, or -1 (and the overflow flag) when the list is full.
static int addbuildvertex() {
  structurebuildlists &l = structurelists;
  piecebuildvertex *v = appendentry(l.vertices, l.vertexcount, maxpiecebuild, l.overflow);
  return v ? int(v - l.vertices) : -1;
}

static piecebuildquad *addbuildquad() {
  structurebuildlists &l = structurelists;
  return appendentry(l.quads, l.quadcount, maxpiecebuild, l.overflow);
}

static piecebuildtriangle *addbuildtriangle() {
  structurebuildlists &l = structurelists;
  return appendentry(l.triangles, l.trianglecount, maxpiecebuild, l.overflow);
}

// A structure face's material number and extra value from its face-material word.
static void decodefaceword(int word, int *material, int *extra) {
  if (word & 0x8000) {
    *material = facadematerial;
    *extra = (word >> 8) & 0x7F;
  } else if ((word & 0xFF) == signmaterial) {
    *material = signmaterial;
    *extra = (word >> 8) & 0xFF;
  } else if (billboardmaterial >= 0 && (word & 0xFF) == billboardmaterial) {
    *material = billboardmaterial;
    *extra = (word >> 8) & 0x7F;
  } else {
    *material = word & 0xFF;
    *extra = 0;
  }
}

const float *palettecolour(int decor, int slot) {
  int palette = decor & 63;
  int nibble = (decor >> (6 + 4 * (slot - 1))) & 15;
  return colourpalettes[palette][nibble];
}

// Positions on face f of a cell as (s, t): s along the face's first edge (corner 0 to 1),
// t along its last (corner 0 to 3). The point at (s, t), in cells from the cell's lowest
// corner; and a point's (s, t) with its distance off the face's plane, outward.
static void facepoint(int f, float s, float t, float *out) {
  for (int a = 0; a < 3; a++) {
    const float c0 = float(facecorners[f][0][a]);
    out[a] = c0 + s * (float(facecorners[f][1][a]) - c0) + t * (float(facecorners[f][3][a]) - c0);
  }
}

static float facecoordinates(int f, const float *p, float *st) {
  float d[3];
  for (int a = 0; a < 3; a++) d[a] = p[a] - float(facecorners[f][0][a]);
  st[0] = st[1] = 0;
  for (int a = 0; a < 3; a++) {
    st[0] += d[a] * float(facecorners[f][1][a] - facecorners[f][0][a]);
    st[1] += d[a] * float(facecorners[f][3][a] - facecorners[f][0][a]);
  }
  return dot3(d, facenormals[f]);
}

int pieceoutsideface(const blockmodel &b, int q, int shownfaces, float *rect) {
  if (b.sizex != 1 || b.sizey != 1 || b.sizez != 1 || q < b.quadgroups || q < 0 || q >= b.quadcount) return -1;
  if (!b.positions || !b.quads || (b.quadflags && b.quadflags[q] != 0)) return -1;
  const int *c = b.quads + q * 4;
  const float *p[4];
  for (int k = 0; k < 4; k++) {
    if (c[k] < 0 || c[k] >= b.vertexcount) return -1;
    p[k] = b.positions + c[k] * 3;
  }
  float normal[3];
  trianglenormal(normal, p[0], p[1], p[2]);
  const float eps = 0.0001f;
  for (int f = 0; f < 6; f++) {
    if (!(shownfaces & (1 << f)) || dot3(normal, facenormals[f]) < 1 - eps) continue;
    float st[4][2];
    bool onplane = true;
    for (int k = 0; k < 4 && onplane; k++) onplane = std::fabs(facecoordinates(f, p[k], st[k])) < eps;
    if (!onplane) continue;
    float lo[2] = {st[0][0], st[0][1]}, hi[2] = {st[0][0], st[0][1]};
    for (int k = 1; k < 4; k++)
      for (int a = 0; a < 2; a++) {
        lo[a] = std::min(lo[a], st[k][a]);
        hi[a] = std::max(hi[a], st[k][a]);
      }
    // An upright rectangle inside the face: each corner at one of its four corners, each
    // corner taken once.
    int corners = 0;
    for (int k = 0; k < 4; k++) {
      const bool s1 = std::fabs(st[k][0] - hi[0]) < eps, t1 = std::fabs(st[k][1] - hi[1]) < eps;
      if (!s1 && std::fabs(st[k][0] - lo[0]) >= eps) return -1;
      if (!t1 && std::fabs(st[k][1] - lo[1]) >= eps) return -1;
      corners |= 1 << (int(s1) + 2 * int(t1));
    }
    if (corners != 15 || hi[0] - lo[0] < eps || hi[1] - lo[1] < eps) return -1;
    if (lo[0] < -eps || lo[1] < -eps || hi[0] > 1 + eps || hi[1] > 1 + eps) return -1;
    if (rect) {
      rect[0] = lo[0], rect[1] = lo[1], rect[2] = hi[0], rect[3] = hi[1];
    }
    return f;
  }
  return -1;
}

int structurefacesdrawn(int c, int x, int y, int z) {
  const chunk &ch = chunks[c];
  const int cv = ch.layers->structurelayer[cellindex(x, y, z)];
  if (cellkind(cv) != int(structurecell)) return 0;
  return cv & 63 & ~openingfaces(ch.world, ch.x * 8 + x, ch.y * 8 + y, ch.z * 8 + z);
}

int pieceslotmaterial(int slot, const uint8_t *objectmaterials, const uint16_t *words) {
  if (slot >= 0 && slot < 8) return int(objectmaterials[slot]);
  if (slot >= 8 && slot < 16) return int(words[slot - 8] & 0xFF);
  return 0;
}

// Where a part of a structure face comes from: the face itself (piece null), or quad q of
// the piece the cell holds, which covers the part and lies on the face at `rect`.
struct facesource {
  const blockmodel *piece;
  int q;
  float rect[4];
};

// The part [s0, s1] x [t0, t1] (`part`) of face f of a structure cell, with the structure
// triangle flags it is drawn or cast with. A face's part takes the face's material, colour
// and texture coordinates; a piece quad's part is drawn as the interior draws that quad:
// its slot's material, a facade slot's palette colour, its tangent, and its texture
// coordinates carried over to the part's corners. Both face out as the face does.
static void addfacepart(int x, int y, int z, int f, const float *part, const facesource &from, const uint16_t *words,
                        const uint8_t *objectmaterials, int decor, int flags, float s, const float *corner) {
  int material, extra;
  decodefaceword(words[f], &material, &extra);
  int slot = 0;
  // The piece quad's texture coordinates at the corners of its rectangle, [s at hi][t at hi].
  float quadtex[2][2][2] = {};
  const piecebuildvertex *piecevertex = nullptr;
  piecebuildvertex first = {};
  memcpy(first.tangent, faceuaxes[f], sizeof first.tangent);
  if (from.piece) {
    const blockmodel &b = *from.piece;
    slot = b.quadmaterials ? b.quadmaterials[from.q] : 0;
    material = pieceslotmaterial(slot, objectmaterials, words);
    for (int k = 0; k < 4; k++) {
      const int n = b.quads[from.q * 4 + k];
      float st[2];
      facecoordinates(f, b.positions + n * 3, st);
      const int hs = std::fabs(st[0] - from.rect[2]) < std::fabs(st[0] - from.rect[0]);
      const int ht = std::fabs(st[1] - from.rect[3]) < std::fabs(st[1] - from.rect[1]);
      if (b.texcoords) {
        quadtex[hs][ht][0] = b.texcoords[n * 2];
        quadtex[hs][ht][1] = b.texcoords[n * 2 + 1];
      }
      if (k == 0 && b.tangents) memcpy(first.tangent, b.tangents + n * 3, sizeof first.tangent);
    }
    piecevertex = &first;
  }
  const struct material &m = materials[material];
  const int base = structurelists.vertexcount;
  for (int k = 0; k < 4; k++) {
    int i = addbuildvertex();
    if (i < 0) return;
    piecebuildvertex &v = structurelists.vertices[i];
    // Corner k of the part: (u, v) of the face's texture-corner pair k scaled into it.
    const float fs = part[cornertexcoords[k][0] > 0 ? 2 : 0], ft = part[cornertexcoords[k][1] > 0 ? 1 : 3];
    const float tu = fs, tv = 1 - ft;
    float p[3];
    facepoint(f, fs, ft, p);
    p[0] = (float(x) + p[0]) * s;
    p[1] = (float(y) + p[1]) * s;
    p[2] = (float(z) + p[2]) * s;
    v.key = vertexkey(p);
    for (int a = 0; a < 3; a++) v.position[a] = p[a] + corner[a];
    memcpy(v.normal, facenormals[f], sizeof v.normal);
    if (piecevertex) {
      memcpy(v.tangent, piecevertex->tangent, sizeof v.tangent);
      const float a = (fs - from.rect[0]) / (from.rect[2] - from.rect[0]);
      const float b = (ft - from.rect[1]) / (from.rect[3] - from.rect[1]);
      for (int c = 0; c < 2; c++)
        v.texcoord[c] = (1 - a) * (1 - b) * quadtex[0][0][c] + a * (1 - b) * quadtex[1][0][c] +
                        (1 - a) * b * quadtex[0][1][c] + a * b * quadtex[1][1][c];
      v.texcoord[2] = 0;
      if (slot >= 9 && slot <= 12)
        memcpy(v.colour, palettecolour(decor, slot - 8), sizeof v.colour);
      else
        v.colour[0] = v.colour[1] = v.colour[2] = 1;
      continue;
    }
    memcpy(v.tangent, faceuaxes[f], sizeof v.tangent);
    v.texcoord[0] = dot3(p, faceuaxes[f]) * m.scales;
    v.texcoord[1] = dot3(p, facevaxes[f]) * m.scalet;
    v.texcoord[2] = 0;
    if (f == 0 || f == 5) {
      v.colour[0] = v.colour[1] = v.colour[2] = 1;
    } else {
      memcpy(v.colour, palettecolour(decor, f), sizeof v.colour);
      if (material == facadematerial) v.texcoord[2] = float(extra >> 4) * 1.00001f + float(extra & 15) * 0.0625f;
    }
    if (material == signmaterial) {
      v.texcoord[0] = tu * 0.125f + float(extra & 15) * 0.125f;
      v.texcoord[1] = tv * 0.125f + float(extra >> 4) * 0.125f;
    }
    // A billboard wall: a row of faces, the extra value giving each face's place from the
    // left as seen from outside (low four bits) and the row's length less one (the next
    // three), shows the lower half of the billboard picture, where its text is, once
    // across the row.
    if (material == billboardmaterial && extra != 0) {
      const float count = float((extra >> 4) + 1), place = float(extra & 15);
      v.texcoord[0] = (tu + place) / count;
      v.texcoord[1] = tv * 0.5f;
    }
  }
  piecebuildquad *q = addbuildquad();
  if (!q) return;
  for (int k = 0; k < 4; k++) q->corners[k] = base + k;
  q->material = material;
  q->extra = flags;
  memcpy(q->normal, facenormals[f], sizeof q->normal);
}

// The shown faces of a structure cell. Where the one-cell piece it holds (null: none) lays
// quads on a face's outside, the face is cut by their edges into a grid, and each part of
// the grid is drawn once: as the first of those quads that covers it draws it, else as the
// face. The interior leaves those quads out. The face's whole quad casts its shadow, as any
// face does, and is not drawn; its parts cast none.
static void addstructurecell(int x, int y, int z, int cv, int decor, const uint16_t *words, const blockmodel *piece,
                             const uint8_t *objectmaterials, float s, const float *corner) {
  static std::vector<facesource> covers;
  static std::vector<float> cuts[2];
  const facesource face = {nullptr, 0, {0, 0, 1, 1}};
  for (int f = 0; f < 6; f++) {
    if (!(cv & (1 << f))) continue;
    covers.clear();
    for (int q = 0; piece && q < piece->quadcount; q++) {
      facesource c = {piece, q, {}};
      if (pieceoutsideface(*piece, q, 1 << f, c.rect) == f) covers.push_back(c);
    }
    addfacepart(x, y, z, f, face.rect, face, words, objectmaterials, decor, covers.empty() ? 0 : structurenotdrawn, s,
                corner);
    if (covers.empty()) continue;
    for (int a = 0; a < 2; a++) {
      std::vector<float> &c = cuts[a];
      c.assign({0.0f, 1.0f});
      for (const facesource &cover : covers) {
        c.push_back(cover.rect[a]);
        c.push_back(cover.rect[a + 2]);
      }
      std::sort(c.begin(), c.end());
      size_t kept = 0;
      for (size_t i = 0; i < c.size(); i++)
        if (kept == 0 || c[i] - c[kept - 1] > 0.0001f) c[kept++] = c[i];
      c.resize(kept);
    }
    for (size_t j = 0; j + 1 < cuts[1].size(); j++)
      for (size_t i = 0; i + 1 < cuts[0].size(); i++) {
        const float part[4] = {cuts[0][i], cuts[1][j], cuts[0][i + 1], cuts[1][j + 1]};
        const float ms = (part[0] + part[2]) / 2, mt = (part[1] + part[3]) / 2;
        const facesource *from = &face;
        for (const facesource &cover : covers)
          if (ms > cover.rect[0] && ms < cover.rect[2] && mt > cover.rect[1] && mt < cover.rect[3]) {
            from = &cover;
            break;
          }
        addfacepart(x, y, z, f, part, *from, words, objectmaterials, decor, structurecastsnoshadow, s, corner);
      }
  }
}

static void addblockpiece(int x, int y, int z, int cv, int decor, const uint16_t *words, float s,
                          const float *corner) {
  const blockmodel &b = blockmodels[uint32_t(cv) & 0xFFFFu];
  int first = structurelists.vertexcount;
  for (int n = 0; n < b.vertexcount; n++) {
    int i = addbuildvertex();
    if (i < 0) return;
    piecebuildvertex &v = structurelists.vertices[i];
    float p[3] = {(float(x) + b.positions[n * 3]) * s, (float(y) + b.positions[n * 3 + 1]) * s,
                  (float(z) + b.positions[n * 3 + 2]) * s};
    v.key = vertexkey(p);
    for (int a = 0; a < 3; a++) v.position[a] = p[a] + corner[a];
    if (b.normals) memcpy(v.normal, b.normals + n * 3, sizeof v.normal);
    if (b.tangents) memcpy(v.tangent, b.tangents + n * 3, sizeof v.tangent);
    if (b.texcoords) {
      v.texcoord[0] = b.texcoords[n * 2];
      v.texcoord[1] = b.texcoords[n * 2 + 1];
    }
    v.colour[0] = v.colour[1] = v.colour[2] = 1;
  }
  auto slotword = [&](int slot) { return slot >= 0 && slot < 8 ? int(words[slot]) : 0; };
  for (int n = 0; n < b.quadcount; n++) {
    const int *c = b.quads + n * 4;
    bool valid = true;
    for (int k = 0; k < 4; k++) valid = valid && c[k] >= 0 && c[k] < b.vertexcount;
    if (!valid) continue;
    piecebuildquad *q = addbuildquad();
    if (!q) return;
    int slot = b.quadmaterials ? b.quadmaterials[n] : 0;
    for (int k = 0; k < 4; k++) q->corners[k] = first + c[k];
    q->material = slotword(slot);
    if (slot >= 1 && slot <= 4) {
      const float *colour = palettecolour(decor, slot);
      for (int k = 0; k < 4; k++) memcpy(structurelists.vertices[q->corners[k]].colour, colour, sizeof(float) * 3);
    }
    const piecebuildvertex *v = structurelists.vertices;
    trianglenormal(q->normal, v[q->corners[0]].position, v[q->corners[1]].position, v[q->corners[2]].position);
  }
  for (int n = 0; n < b.trianglecount; n++) {
    const int *c = b.triangles + n * 3;
    bool valid = true;
    for (int k = 0; k < 3; k++) valid = valid && c[k] >= 0 && c[k] < b.vertexcount;
    if (!valid) continue;
    piecebuildtriangle *t = addbuildtriangle();
    if (!t) return;
    for (int k = 0; k < 3; k++) t->corners[k] = first + c[k];
    t->material = slotword(b.trianglematerials ? b.trianglematerials[n] : 0);
    memcpy(t->normal, structurelists.vertices[t->corners[0]].normal, sizeof t->normal);
    for (int e = 0; e < 3; e++) t->neighbours[e] = -1;
  }
}

int samepiecevertex(int a, int b) {
  const structurebuildlists &l = structurelists;
  if (a < 0 || b < 0 || a >= l.vertexcount || b >= l.vertexcount) return 0;
  const piecebuildvertex &p = l.vertices[a], &q = l.vertices[b];
  return near3(p.position, q.position, 0.0001f) && near3(p.normal, q.normal, 0.0001f) &&
         near3(p.colour, q.colour, 0.0001f) && p.texcoord[2] == q.texcoord[2];
}

int samepiecequadnormal(int a, int b) {
  const structurebuildlists &l = structurelists;
  if (a < 0 || b < 0 || a >= l.quadcount || b >= l.quadcount) return 0;
  return near3(l.quads[a].normal, l.quads[b].normal, 0.0001f);
}

void removepiecequad(int q) {
  structurebuildlists &l = structurelists;
  if (q < 0 || q >= l.quadcount) return;
  l.quadcount--;
  if (q != l.quadcount) l.quads[q] = l.quads[l.quadcount];
}

static void direction(float *out, const float *from, const float *to) {
  float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  normalize(out, d);
}

static float span(const float *a, const float *b) {
  float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  return sqrtf(dot3(d, d));
}

// One merge phase. Phase 1 widens quads along q0 -> q1, phase 2 lengthens them along
// q0 -> q3. Merged quads have equal extra flags (a structure quad's are its triangle flags).
// The structure variant repeats until a whole pass merges nothing. The interior variant
// never takes a glass quad and marks a quad done once a pass has compared it without a
// merge into an earlier quad; it repeats while a pass merged a quad into an earlier one.
static void mergephase(int phase, bool interior) {
  structurebuildlists &l = structurelists;
  piecebuildvertex *v = l.vertices;
  // The corners that must meet: i's (a, b) against j's (c, d), and the edge to continue.
  const int ia = phase == 1 ? 1 : 2, ib = phase == 1 ? 2 : 3, jc = phase == 1 ? 0 : 1, jd = phase == 1 ? 3 : 0;
  const int along = phase == 1 ? 1 : 3;
  if (interior)
    for (int q = 0; q < l.quadcount; q++) {
      int m = l.quads[q].material;
      l.quads[q].mergedone = m >= 0 && m < maxmaterials && materials[m].window ? 1 : 0;
    }
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i < l.quadcount; i++) {
      if (interior && l.quads[i].mergedone) continue;
      bool restart = false;
      for (int j = 0; j < l.quadcount; j++) {
        if (j == i) continue;
        piecebuildquad &qi = l.quads[i], &qj = l.quads[j];
        if (v[qi.corners[ia]].key != v[qj.corners[jc]].key || v[qi.corners[ib]].key != v[qj.corners[jd]].key) continue;
        if (qi.material != qj.material) continue;
        if (qi.extra != qj.extra || (!interior && qi.material == signmaterial)) continue;
        if (!samepiecevertex(qi.corners[ia], qj.corners[jc]) || !samepiecevertex(qi.corners[ib], qj.corners[jd]))
          continue;
        if (!samepiecequadnormal(i, j)) continue;
        float d1[3], d2[3];
        direction(d1, v[qi.corners[0]].position, v[qi.corners[along]].position);
        direction(d2, v[qi.corners[0]].position, v[qj.corners[along]].position);
        if (dot3(d1, d2) < 0.99975f) continue;
        piecebuildvertex &o = v[qi.corners[0]];
        float a = span(o.position, v[qi.corners[1]].position), b = span(o.position, v[qi.corners[3]].position);
        float gu[2], gv[2];
        for (int t = 0; t < 2; t++) {
          gu[t] = a > 0 ? (v[qi.corners[1]].texcoord[t] - o.texcoord[t]) / a : 0;
          gv[t] = b > 0 ? (v[qi.corners[3]].texcoord[t] - o.texcoord[t]) / b : 0;
        }
        if (phase == 1) {
          qi.corners[1] = qj.corners[1];
          qi.corners[2] = qj.corners[2];
        } else {
          qi.corners[2] = qj.corners[2];
          qi.corners[3] = qj.corners[3];
        }
        float a2 = span(o.position, v[qi.corners[1]].position), b2 = span(o.position, v[qi.corners[3]].position);
        for (int t = 0; t < 2; t++) {
          if (phase == 1) v[qi.corners[1]].texcoord[t] = o.texcoord[t] + gu[t] * a2;
          v[qi.corners[2]].texcoord[t] = o.texcoord[t] + gu[t] * a2 + gv[t] * b2;
          if (phase == 2) v[qi.corners[3]].texcoord[t] = o.texcoord[t] + gv[t] * b2;
        }
        removepiecequad(j);  // the last quad, done flag and all, moves into j
        if (!interior || j < i) changed = true;
        if (i == l.quadcount) {  // quad i was the last one and now sits at j
          restart = true;
          break;
        }
      }
      if (restart) {
        i = -1;
        continue;
      }
      if (interior && !changed) l.quads[i].mergedone = 1;
    }
  }
}

void mergequads() {
  mergephase(1, false);
  mergephase(2, false);
}

void mergeinteriorquads() {
  mergephase(1, true);
  mergephase(2, true);
}

// A triangle of quad qd's material, normal and the flags given.
static void addquadtriangle(const piecebuildquad &qd, int a, int b, int c, int extra) {
  structurebuildlists &l = structurelists;
  piecebuildtriangle *t = addbuildtriangle();
  if (!t) return;
  t->corners[0] = a, t->corners[1] = b, t->corners[2] = c;
  t->material = qd.material;
  t->extra = extra;
  memcpy(t->normal, l.vertices[qd.corners[0]].normal, sizeof t->normal);
  for (int e = 0; e < 3; e++) t->neighbours[e] = -1;
}

// The place of a corner of a drawn quad.
struct drawncorner {
  float position[3];
};

// A corner lying inside an edge: how far along the edge, and the corner.
struct edgepoint {
  float along;
  const drawncorner *corner;
};

// Whether quad qd is convex with no corner on a line through its neighbours: only such a
// quad is cut at the corners that lie inside its edges.
static bool properquad(const piecebuildquad &qd) {
  const piecebuildvertex *v = structurelists.vertices;
  float first = 0;
  for (int k = 0; k < 4; k++) {
    const float *a = v[qd.corners[k]].position, *b = v[qd.corners[(k + 1) & 3]].position,
                *c = v[qd.corners[(k + 2) & 3]].position;
    const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, bc[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    float turn[3];
    crossproduct(turn, ab, bc);
    const float side = dot3(turn, qd.normal);
    if (std::fabs(side) < 1e-6f) return false;
    if (k == 0) first = side;
    if ((side > 0) != (first > 0)) return false;
  }
  return true;
}

// The corners of the drawn quads, found by the line along an axis that runs through them
// (most edges run along one) or, for another edge, by x.
class cornerindex {
 public:
  void build(const std::vector<drawncorner> &all) {
    byx = all;
    std::sort(byx.begin(), byx.end(),
              [](const drawncorner &a, const drawncorner &b) { return a.position[0] < b.position[0]; });
    lines.clear();
    for (size_t i = 0; i < byx.size(); i++)
      for (int axis = 0; axis < 3; axis++)
        lines.push_back({linekey(axis, byx[i].position), byx[i].position[axis], int(i)});
    std::sort(lines.begin(), lines.end(), [](const online &a, const online &b) {
      return a.line != b.line ? a.line < b.line : a.along < b.along;
    });
  }

  // The corners that lie inside the edge from vertex a to vertex b, more than a hair from
  // its ends, in order along it, each place once.
  void inside(int a, int b, std::vector<edgepoint> *out) const {
    const float hair = 0.001f;
    const piecebuildvertex *v = structurelists.vertices;
    const float *pa = v[a].position, *pb = v[b].position;
    const float d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    const float length = sqrtf(dot3(d, d));
    out->clear();
    if (length < 2 * hair) return;
    int axis = -1;
    for (int k = 0; k < 3; k++)
      if (std::fabs(d[(k + 1) % 3]) < hair && std::fabs(d[(k + 2) % 3]) < hair) axis = k;
    if (axis >= 0) {
      const uint64_t line = linekey(axis, pa);
      const float lo = std::min(pa[axis], pb[axis]) + hair, hi = std::max(pa[axis], pb[axis]) - hair;
      auto it = std::lower_bound(lines.begin(), lines.end(), online{line, lo, 0}, [](const online &x, const online &y) {
        return x.line != y.line ? x.line < y.line : x.along < y.along;
      });
      for (; it != lines.end() && it->line == line && it->along <= hi; ++it)
        out->push_back({std::fabs(it->along - pa[axis]), &byx[size_t(it->corner)]});
    } else {
      float lo[3], hi[3];
      for (int k = 0; k < 3; k++) {
        lo[k] = std::min(pa[k], pb[k]) - hair;
        hi[k] = std::max(pa[k], pb[k]) + hair;
      }
      auto from = std::lower_bound(byx.begin(), byx.end(), lo[0],
                                   [](const drawncorner &c, float x) { return c.position[0] < x; });
      for (auto it = from; it != byx.end() && it->position[0] <= hi[0]; ++it) {
        const float *p = it->position;
        if (p[1] < lo[1] || p[1] > hi[1] || p[2] < lo[2] || p[2] > hi[2]) continue;
        const float w[3] = {p[0] - pa[0], p[1] - pa[1], p[2] - pa[2]};
        const float along = dot3(w, d) / length;
        if (along < hair || along > length - hair) continue;
        float off[3];
        for (int k = 0; k < 3; k++) off[k] = w[k] - d[k] * (along / length);
        if (dot3(off, off) > hair * hair) continue;
        out->push_back({along, &*it});
      }
    }
    std::sort(out->begin(), out->end(), [](const edgepoint &x, const edgepoint &y) { return x.along < y.along; });
    size_t kept = 0;
    for (size_t i = 0; i < out->size(); i++)
      if (kept == 0 || (*out)[i].along - (*out)[kept - 1].along > hair) (*out)[kept++] = (*out)[i];
    out->resize(kept);
  }

 private:
  // A corner on the line along an axis: the line (the axis and the other two coordinates,
  // to 1/256 of a unit) and the coordinate along it.
  struct online {
    uint64_t line;
    float along;
    int corner;
  };
  static uint64_t linekey(int axis, const float *p) {
    const uint64_t first = uint64_t(llrintf(p[(axis + 1) % 3] * 256) + (int64_t(1) << 29)) & 0x3FFFFFFF;
    const uint64_t second = uint64_t(llrintf(p[(axis + 2) % 3] * 256) + (int64_t(1) << 29)) & 0x3FFFFFFF;
    return uint64_t(axis) << 60 | first << 30 | second;
  }
  std::vector<drawncorner> byx;
  std::vector<online> lines;
};

// A vertex of edge a -> b at the place of the corner `at`, `along` of the edge's `length`
// from a: a's normal, tangent and w, u, v and colour carried along the edge; its key from
// its place relative to the chunk's lowest corner.
static int edgevertex(int a, int b, const edgepoint &at, float length, const float *corner) {
  const int i = addbuildvertex();
  if (i < 0) return -1;
  piecebuildvertex *v = structurelists.vertices;
  const float f = at.along / length;
  v[i] = v[a];
  memcpy(v[i].position, at.corner->position, sizeof v[i].position);
  const float local[3] = {v[i].position[0] - corner[0], v[i].position[1] - corner[1], v[i].position[2] - corner[2]};
  v[i].key = vertexkey(local);
  for (int k = 0; k < 2; k++) v[i].texcoord[k] = v[a].texcoord[k] + (v[b].texcoord[k] - v[a].texcoord[k]) * f;
  for (int k = 0; k < 3; k++) v[i].colour[k] = v[a].colour[k] + (v[b].colour[k] - v[a].colour[k]) * f;
  return i;
}

// The corners of the drawn quads in the build lists; with `size` (the chunk's edge) only
// those that lie on the box of the chunk whose lowest corner is given, on a face, edge or
// corner of it.
static void adddrawncorners(std::vector<drawncorner> *corners, float size = 0, const float *corner = nullptr) {
  const structurebuildlists &l = structurelists;
  const float hair = 0.001f;
  for (int q = 0; q < l.quadcount; q++) {
    if (l.quads[q].extra & structurenotdrawn) continue;
    for (int k = 0; k < 4; k++) {
      const piecebuildvertex &v = l.vertices[l.quads[q].corners[k]];
      bool inbox = true, onside = false;
      for (int a = 0; a < 3 && corner; a++) {
        const float p = v.position[a] - corner[a];
        inbox = inbox && p > -hair && p < size + hair;
        onside = onside || std::fabs(p) < hair || std::fabs(p - size) < hair;
      }
      if (inbox && (onside || !corner)) corners->push_back({{v.position[0], v.position[1], v.position[2]}});
    }
  }
}

// The merged quads as triangles. A quad's edge may run past the corner of a neighbouring
// quad (a strip that spans two of its neighbour's, whose ends lie half-way along it): the
// rasteriser does not close such a T-junction, and single pixels of what lies behind the
// wall show through along it. Where corners of other drawn quads lie inside a drawn
// quad's edges, the quad is cut into a strip of triangles between its two sides from
// corner 0 to corner 2 (edges 0 and 1, edges 3 and 2) that takes those corners in, so
// that neighbours meet corner to corner along every edge; a quad that also casts keeps its
// two triangles for the shadow, not drawn, and its strip is drawn and casts nothing.
// Every other quad becomes the two triangles (q0, q1, q2) and (q0, q2, q3). `outside`:
// more corners to take in, those of the neighbouring chunks' quads on the chunk's box,
// whose lowest corner is given.
static void addquadtriangles(const std::vector<drawncorner> &outside, const float *corner) {
  structurebuildlists &l = structurelists;
  static std::vector<drawncorner> corners;
  static cornerindex index;
  static std::vector<edgepoint> points[4];
  static std::vector<int> cuts[4], sides[2];
  corners = outside;
  adddrawncorners(&corners);
  index.build(corners);
  for (int q = 0; q < l.quadcount && !l.overflow; q++) {
    const piecebuildquad qd = l.quads[q];
    size_t inside = 0;
    const bool cut = !(qd.extra & structurenotdrawn) && properquad(qd);
    for (int e = 0; e < 4; e++) {
      points[e].clear();
      if (cut) index.inside(qd.corners[e], qd.corners[(e + 1) & 3], &points[e]);
      inside += points[e].size();
    }
    if (inside == 0) {
      addquadtriangle(qd, qd.corners[0], qd.corners[1], qd.corners[2], qd.extra);
      addquadtriangle(qd, qd.corners[0], qd.corners[2], qd.corners[3], qd.extra);
      continue;
    }
    if (!(qd.extra & structurecastsnoshadow)) {
      addquadtriangle(qd, qd.corners[0], qd.corners[1], qd.corners[2], qd.extra | structurenotdrawn);
      addquadtriangle(qd, qd.corners[0], qd.corners[2], qd.corners[3], qd.extra | structurenotdrawn);
    }
    // The vertices cut into each edge, in order from its start.
    for (int e = 0; e < 4; e++) {
      const int a = qd.corners[e], b = qd.corners[(e + 1) & 3];
      const float *pa = l.vertices[a].position, *pb = l.vertices[b].position;
      const float d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
      const float length = sqrtf(dot3(d, d));
      cuts[e].clear();
      for (const edgepoint &p : points[e]) cuts[e].push_back(edgevertex(a, b, p, length, corner));
    }
    if (l.overflow) break;
    const int extra = qd.extra | structurecastsnoshadow;
    // The two sides from corner 0 to corner 2: edges 0 and 1 forward, edges 3 and 2
    // backward.
    for (std::vector<int> &side : sides) side.assign(1, qd.corners[0]);
    for (int e : {0, 1}) {
      sides[0].insert(sides[0].end(), cuts[e].begin(), cuts[e].end());
      sides[0].push_back(qd.corners[e + 1]);
    }
    for (int e : {3, 2}) {
      sides[1].insert(sides[1].end(), cuts[e].rbegin(), cuts[e].rend());
      sides[1].push_back(qd.corners[e]);
    }
    // Along the diagonal from corner 0 to corner 2 both sides go forward: the strip takes
    // the next vertex of the side that is behind, from the first triangle at corner 0 to
    // the last at corner 2.
    const std::vector<int> &one = sides[0], &two = sides[1];
    const float *origin = l.vertices[qd.corners[0]].position, *end = l.vertices[qd.corners[2]].position;
    const float diagonal[3] = {end[0] - origin[0], end[1] - origin[1], end[2] - origin[2]};
    auto ahead = [&](int vertex) {
      const float *p = l.vertices[vertex].position;
      const float w[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
      return dot3(w, diagonal);
    };
    addquadtriangle(qd, one[0], one[1], two[1], extra);
    size_t i = 1, j = 1;
    const size_t lasti = one.size() - 2, lastj = two.size() - 2;
    while (i < lasti || j < lastj) {
      if (i < lasti && (j >= lastj || ahead(one[i + 1]) <= ahead(two[j + 1]))) {
        addquadtriangle(qd, one[i], one[i + 1], two[j], extra);
        i++;
      } else {
        addquadtriangle(qd, one[i], two[j + 1], two[j], extra);
        j++;
      }
    }
    addquadtriangle(qd, one[i], qd.corners[2], two[j], extra);
  }
}

int samechunkvertex(int c, int a, int b) {
  if (c < 0 || c >= maxchunks) return 0;
  const chunkmesh &m = chunks[c].mesh;
  if (a < 0 || b < 0 || a >= m.vertexcount || b >= m.vertexcount) return 0;
  return near3(m.vertices[a].position, m.vertices[b].position, 0.0001f);
}

void freechunkmesh(int c) {
  if (c < 0 || c >= maxchunks) return;
  chunkmesh &m = chunks[c].mesh;
  free(m.vertices);
  free(m.triangles);
  m.vertices = nullptr;
  m.triangles = nullptr;
  m.vertexcount = 0;
  m.trianglecount = 0;
}

void removeunusedbuildvertices() {
  structurebuildlists &l = structurelists;
  std::vector<char> used(size_t(l.vertexcount), 0);
  for (int t = 0; t < l.trianglecount; t++)
    for (int k = 0; k < 3; k++) used[size_t(l.triangles[t].corners[k])] = 1;
  // where[v]: the place of original vertex v; at[p]: the original vertex at place p.
  std::vector<int> where(size_t(l.vertexcount)), at(size_t(l.vertexcount));
  for (int i = 0; i < l.vertexcount; i++) where[size_t(i)] = at[size_t(i)] = i;
  int count = l.vertexcount;
  for (int i = 0; i < count;) {
    if (used[size_t(at[size_t(i)])]) {
      i++;
      continue;
    }
    count--;
    if (i < count) {
      l.vertices[i] = l.vertices[count];
      at[size_t(i)] = at[size_t(count)];
      where[size_t(at[size_t(i)])] = i;
    }
  }
  l.vertexcount = count;
  for (int t = 0; t < l.trianglecount; t++)
    for (int k = 0; k < 3; k++) l.triangles[t].corners[k] = where[size_t(l.triangles[t].corners[k])];
}

// Pairs every edge of a triangle that casts a shadow with the edge of another running the
// other way between the same points; where more than two share an edge, the lowest indices
// pair up first.
static void linkedges(int c) {
  chunkmesh &m = chunks[c].mesh;
  const int n = m.trianglecount;
  std::vector<float> boxes(size_t(n) * 6);
  for (int t = 0; t < n; t++) {
    float *b = &boxes[size_t(t) * 6];
    for (int a = 0; a < 3; a++) {
      b[a] = b[a + 3] = m.vertices[m.triangles[t].corners[0]].position[a];
      for (int k = 1; k < 3; k++) {
        float p = m.vertices[m.triangles[t].corners[k]].position[a];
        if (p < b[a]) b[a] = p;
        if (p > b[a + 3]) b[a + 3] = p;
      }
    }
  }
  for (int i = 0; i < n; i++) {
    sectortriangle &ti = m.triangles[i];
    if (ti.flags & structurecastsnoshadow) continue;
    const float *bi = &boxes[size_t(i) * 6];
    for (int j = 0; j < n; j++) {
      if (j == i || (m.triangles[j].flags & structurecastsnoshadow)) continue;
      if (ti.neighbours[0] >= 0 && ti.neighbours[1] >= 0 && ti.neighbours[2] >= 0) break;
      const float *bj = &boxes[size_t(j) * 6];
      bool apart = false;
      for (int a = 0; a < 3 && !apart; a++)
        apart = bj[a] > bi[a + 3] + 0.0001f || bi[a] > bj[a + 3] + 0.0001f;
      if (apart) continue;
      sectortriangle &tj = m.triangles[j];
      for (int e = 0; e < 3; e++) {
        for (int f = 0; f < 3; f++) {
          if (ti.neighbours[e] != -1 || tj.neighbours[f] != -1) continue;
          if (!samechunkvertex(c, ti.corners[e], tj.corners[(f + 1) % 3])) continue;
          if (!samechunkvertex(c, ti.corners[(e + 1) % 3], tj.corners[f])) continue;
          ti.neighbours[e] = j;
          memcpy(ti.neighbournormals[e], tj.normal, sizeof tj.normal);
          tj.neighbours[f] = i;
          memcpy(tj.neighbournormals[f], ti.normal, sizeof ti.normal);
        }
      }
    }
  }
}

static void storemesh(int c) {
  const structurebuildlists &l = structurelists;
  freechunkmesh(c);
  chunkmesh &m = chunks[c].mesh;
  if (l.vertexcount == 0 || l.trianglecount == 0) return;
  m.vertices = static_cast<sectorvertex *>(malloc(size_t(l.vertexcount) * sizeof(sectorvertex)));
  m.triangles = static_cast<sectortriangle *>(malloc(size_t(l.trianglecount) * sizeof(sectortriangle)));
  if (!m.vertices || !m.triangles) {
    renderlog("chunk %d: no memory for its structure mesh", c);
    freechunkmesh(c);
    return;
  }
  for (int i = 0; i < l.vertexcount; i++) {
    const piecebuildvertex &b = l.vertices[i];
    sectorvertex &v = m.vertices[i];
    memcpy(v.position, b.position, sizeof v.position);
    memcpy(v.normal, b.normal, sizeof v.normal);
    memcpy(v.tangent, b.tangent, sizeof v.tangent);
    memcpy(v.texcoord, b.texcoord, sizeof v.texcoord);
    memcpy(v.colour, b.colour, sizeof v.colour);
    memset(v.unused, 0, sizeof v.unused);
  }
  for (int t = 0; t < l.trianglecount; t++) {
    const piecebuildtriangle &b = l.triangles[t];
    sectortriangle &s = m.triangles[t];
    memcpy(s.corners, b.corners, sizeof s.corners);
    s.material = b.material;
    memcpy(s.normal, b.normal, sizeof s.normal);
    for (int e = 0; e < 3; e++) s.neighbours[e] = -1;
    memset(s.neighbournormals, 0, sizeof s.neighbournormals);
    s.flags = b.extra & (structurecastsnoshadow | structurenotdrawn);
  }
  m.vertexcount = l.vertexcount;
  m.trianglecount = l.trianglecount;
}

// The quads of cell (x, y, z) of chunk c (0 to 7 each), placed `at` cells from the corner
// given: a structure cell's shown faces or a block piece.
static void addcellquads(int c, int x, int y, int z, const int *at, float s, const float *corner) {
  const chunklayers &layers = *chunks[c].layers;
  const int n = cellindex(x, y, z);
  const int cv = layers.structurelayer[n];
  const int decor = layers.decorlayer[n];
  const uint16_t *words = layers.facematerials + n * 8;
  if (cellkind(cv) == int(structurecell)) {
    const int model = cellpiece(layers.objectlayer[n]);
    const blockmodel *piece = model >= 0 && model < maxblockmodels ? &blockmodels[model] : nullptr;
    addstructurecell(at[0], at[1], at[2], structurefacesdrawn(c, x, y, z), decor, words, piece,
                     layers.objectmaterials + n * 8, s, corner);
  } else if (cellkind(cv) == int(objectorigincell)) {
    addblockpiece(at[0], at[1], at[2], cv, decor, words, s, corner);
  }
}

// Each chunk's merged quads' corners on its box, from its last build, with the chunk's
// place: where two chunks meet, each takes in the other's along the edges that lie there,
// so that their quads meet corner to corner whichever way each merged its own.
struct boxcorners {
  int world = -1, x = 0, y = 0, z = 0;
  std::vector<drawncorner> corners;
};
static boxcorners chunkboxcorners[maxchunks];

static bool samecorner(const drawncorner &a, const drawncorner &b) {
  return a.position[0] == b.position[0] && a.position[1] == b.position[1] && a.position[2] == b.position[2];
}

// Chunk c's cells as merged quads in the build lists (none when they overflow the lists,
// the overflow flag set); `corner` is set to the chunk's lowest corner in the world.
static void buildmergedquads(int c, float *corner) {
  const chunk &ch = chunks[c];
  const world &w = worlds[ch.world];
  const float s = w.cellsize;
  const int at[3] = {ch.x, ch.y, ch.z};
  for (int a = 0; a < 3; a++) corner[a] = float(at[a]) * 8 * s + w.origin[a];
  structurebuildlists &l = structurelists;
  l.vertexcount = l.quadcount = l.trianglecount = 0;
  l.overflow = 0;
  const chunklayers &layers = *ch.layers;
  for (int y = 0; y < 8 && !l.overflow; y++)
    for (int z = 0; z < 8 && !l.overflow; z++)
      for (int x = 0; x < 8 && !l.overflow; x++) {
        if (layers.structurelayer[cellindex(x, y, z)] == 0) continue;
        const int cell[3] = {x, y, z};
        addcellquads(c, x, y, z, cell, s, corner);
      }
  if (l.overflow)
    l.vertexcount = l.quadcount = l.trianglecount = 0;
  else
    mergequads();
}

// Keeps the merged quads' corners on chunk c's box: 1 when they differ from those kept
// before.
static int keepboxcorners(int c, const float *corner) {
  static std::vector<drawncorner> found;
  const chunk &ch = chunks[c];
  found.clear();
  adddrawncorners(&found, 8 * worlds[ch.world].cellsize, corner);
  std::sort(found.begin(), found.end(), [](const drawncorner &a, const drawncorner &b) {
    return std::lexicographical_compare(a.position, a.position + 3, b.position, b.position + 3);
  });
  found.erase(std::unique(found.begin(), found.end(), samecorner), found.end());
  boxcorners &kept = chunkboxcorners[c];
  const bool sameplace = kept.world == ch.world && kept.x == ch.x && kept.y == ch.y && kept.z == ch.z;
  const bool same = sameplace && std::equal(found.begin(), found.end(), kept.corners.begin(), kept.corners.end(),
                                            samecorner);
  kept.world = ch.world, kept.x = ch.x, kept.y = ch.y, kept.z = ch.z;
  kept.corners = found;
  return same ? 0 : 1;
}

// The corners the neighbouring chunks kept that lie on chunk c's box.
static void neighbourcorners(int c, const float *corner, std::vector<drawncorner> *out) {
  const chunk &ch = chunks[c];
  const float size = 8 * worlds[ch.world].cellsize, hair = 0.001f;
  out->clear();
  for (int dy = -1; dy <= 1; dy++)
    for (int dz = -1; dz <= 1; dz++)
      for (int dx = -1; dx <= 1; dx++) {
        if (!dx && !dy && !dz) continue;
        const int x = ch.x + dx, y = ch.y + dy, z = ch.z + dz;
        const int n = findcellchunk(ch.world, x * 8, y * 8, z * 8);
        if (n < 0 || n == c) continue;
        const boxcorners &kept = chunkboxcorners[n];
        if (kept.world != ch.world || kept.x != x || kept.y != y || kept.z != z) continue;
        for (const drawncorner &k : kept.corners) {
          bool onbox = true;
          for (int a = 0; a < 3 && onbox; a++) {
            const float p = k.position[a] - corner[a];
            onbox = p > -hair && p < size + hair;
          }
          if (onbox) out->push_back(k);
        }
      }
}

void forgetchunkstructure(int c) {
  if (c < 0 || c >= maxchunks) return;
  chunkboxcorners[c] = boxcorners();
}

// The rest of chunk c's build from its merged quads in the build lists: the triangles,
// taking in its neighbours' corners on its box, the mesh and its edge neighbours.
static void finishstructure(int c, const float *corner) {
  const chunk &ch = chunks[c];
  structurebuildlists &l = structurelists;
  if (!l.overflow) {
    static std::vector<drawncorner> outside;
    neighbourcorners(c, corner, &outside);
    addquadtriangles(outside, corner);
  }
  if (l.overflow) {
    renderlog("chunk %d (%d, %d, %d): its structure needs more than %d vertices, quads or triangles; "
              "left without a mesh",
              c, ch.x, ch.y, ch.z, maxpiecebuild);
    l.vertexcount = l.quadcount = l.trianglecount = 0;
    freechunkmesh(c);
    return;
  }
  removeunusedbuildvertices();
  storemesh(c);
  linkedges(c);
}

void buildchunkstructure(int c) {
  if (c < 0 || c >= maxchunks || !chunks[c].used || !chunks[c].layers) return;
  float corner[3];
  buildmergedquads(c, corner);
  keepboxcorners(c, corner);
  finishstructure(c, corner);
}

void buildchunkstructures(const int *list, int count, char *changed) {
  // Each chunk's merged quads, kept from the first round for the second.
  struct merged {
    int chunk;
    float corner[3];
    int overflow;
    std::vector<piecebuildvertex> vertices;
    std::vector<piecebuildquad> quads;
  };
  std::vector<merged> kept;
  std::vector<int> place;
  structurebuildlists &l = structurelists;
  for (int i = 0; i < count; i++) {
    const int c = list[i];
    changed[i] = 0;
    if (c < 0 || c >= maxchunks || !chunks[c].used || !chunks[c].layers) continue;
    merged m;
    m.chunk = c;
    buildmergedquads(c, m.corner);
    changed[i] = char(keepboxcorners(c, m.corner));
    m.overflow = l.overflow;
    // Only the vertices the merged quads use.
    place.assign(size_t(l.vertexcount), -1);
    m.quads.assign(l.quads, l.quads + l.quadcount);
    for (piecebuildquad &q : m.quads)
      for (int &k : q.corners) {
        if (place[size_t(k)] < 0) {
          place[size_t(k)] = int(m.vertices.size());
          m.vertices.push_back(l.vertices[k]);
        }
        k = place[size_t(k)];
      }
    kept.push_back(std::move(m));
  }
  for (merged &m : kept) {
    l.vertexcount = int(m.vertices.size());
    l.quadcount = int(m.quads.size());
    l.trianglecount = 0;
    l.overflow = m.overflow;
    std::copy(m.vertices.begin(), m.vertices.end(), l.vertices);
    std::copy(m.quads.begin(), m.quads.end(), l.quads);
    m.vertices = {};
    m.quads = {};
    finishstructure(m.chunk, m.corner);
  }
}

}  // namespace qv

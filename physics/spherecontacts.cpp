// Sphere and wheel-disc contacts against the level: the landscape, the cells of the
// worlds and item boxes. Each query reports the contact nearest to the centre (the
// deepest), its point, the push-out normal and the distance from the centre.
#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "world/itemtypes.h"
#include "physics/levelcells.h"
#include "physics/queries.h"

namespace qv {

static void copy3(float *out, const float *v) {
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
}

// ---------------------------------------------------------------------------
// Primitives.

int spheretriangle(float *point, const float *n, float *distance, const float *centre,
                   float radius, const float *a, const float *b, const float *c) {
  float w[3];
  vectorsub(w, centre, a);
  float d = dotproduct(w, n);
  if (d < 0 || d > radius) return 0;
  // The perpendicular from the centre, as deep as the radius, must cross the triangle.
  float foot[3], hit[3], t;
  vectormultiplyadd(foot, centre, n, -radius);
  if (!segmenttriangle(hit, n, &t, centre, foot, a, b, c)) return 0;
  copy3(point, hit);
  *distance = qv::distance(centre, hit);
  return 1;
}

int spheresegment(float *point, float *normal, float *distance, const float *centre,
                  float radius, const float *a, const float *b) {
  float e[3], u[3], w[3];
  vectorsub(e, b, a);
  float length = std::sqrt(dotproduct(e, e));
  normalize(u, e);
  vectorsub(w, centre, a);
  float t = dotproduct(w, u);
  if (!(t > 0 && t < length)) return 0;
  float foot[3];
  vectormultiplyadd(foot, a, u, t);
  float d = qv::distance(centre, foot);
  if (!(d < radius)) return 0;
  float out[3];
  vectorsub(out, centre, foot);
  normalize(normal, out);
  copy3(point, foot);
  *distance = d;
  return 1;
}

int spheretriangleedges(float *point, float *normal, float *distance, const float *centre,
                        float radius, const float *a, const float *b, const float *c) {
  float n[3];
  trianglenormal(n, a, b, c);
  float best = nocontact;
  float p[3], d;
  if (spheretriangle(p, n, &d, centre, radius, a, b, c)) {
    best = d;
    copy3(point, p);
    copy3(normal, n);
  } else {
    const float *corners[4] = {a, b, c, a};
    for (int k = 0; k < 3; k++) {
      float en[3];
      if (spheresegment(p, en, &d, centre, radius, corners[k], corners[k + 1]) && d < best) {
        best = d;
        copy3(point, p);
        copy3(normal, en);
      }
    }
  }
  *distance = best;
  return best < nocontact;
}

// A point in the triangle's plane lies inside it (edges included) by the edge tests of the
// triangle test: a crossing of the plane along the normal through the point, from one unit
// in front to one unit behind, lands on the triangle.
static int inplanetriangle(const float *x, const float *n, const float *a, const float *b,
                           const float *c) {
  float front[3], back[3], hit[3], t;
  vectormultiplyadd(front, x, n, 1);
  vectormultiplyadd(back, x, n, -1);
  return segmenttriangle(hit, n, &t, front, back, a, b, c);
}

int disctriangle(float *point, float *normal, float *distance, const float *centre,
                 const float *axle, float radius, const float *a, const float *b,
                 const float *c) {
  float n[3];
  copy3(n, normal);
  float best = radius;
  float found[3] = {0, 0, 0}, foundnormal[3] = {0, 0, 0};  // set whenever best < radius

  // Face part: where the disc's plane meets the triangle's plane, the point of that line
  // nearest to the centre. Skipped when the two planes are (nearly) parallel.
  float across[3];
  crossproduct(across, n, axle);
  float det = dotproduct(across, across);
  if (det >= 1.0f / 65536.0f) {
    float w[3];
    vectorsub(w, centre, a);
    float height = dotproduct(w, n);  // centre above the triangle's plane
    float k = dotproduct(n, axle);
    float along = -height * dotproduct(axle, axle) / det;  // along n
    float sideways = height * k / det;                     // along the axle
    float x[3];
    vectormultiplyadd(x, centre, n, along);
    vectormultiplyadd(x, x, axle, sideways);
    float h = qv::distance(centre, x);
    if (h < best && inplanetriangle(x, n, a, b, c)) {
      best = h;
      copy3(found, x);
      copy3(foundnormal, n);
    }
  }

  // Edge part: where an edge crosses the disc's plane, from either side.
  const float *corners[4] = {a, b, c, a};
  for (int e = 0; e < 3; e++) {
    float hit[3], t;
    if (!segmentplane2(hit, axle, &t, corners[e], corners[e + 1], centre)) continue;
    float d = qv::distance(centre, hit);
    if (!(d < best)) continue;
    best = d;
    copy3(found, hit);
    float out[3];
    vectorsub(out, centre, hit);
    normalize(foundnormal, out);
  }

  if (!(best < radius)) return 0;
  copy3(point, found);
  copy3(normal, foundnormal);
  *distance = best;
  return 1;
}

int segmentsphere(float *point, float *normal, float *fraction, const float *from,
                  const float *to, const float *centre, float radius) {
  float u[3], w[3];
  vectorsub(u, to, from);
  float length = std::sqrt(dotproduct(u, u));
  if (!(length > 0)) return 0;  // a segment of no length enters nothing
  vectorsub(w, centre, from);
  float t0 = dotproduct(w, u) / length;
  float start2 = dotproduct(w, w);
  float r2 = radius * radius;
  float miss2 = start2 - t0 * t0;  // squared distance of the line from the centre
  if (t0 < 0 || miss2 > r2 || start2 < r2) return 0;
  float f = (t0 - std::sqrt(r2 - miss2)) / length;
  if (f > 1) return 0;
  float p[3], out[3];
  vectormultiplyadd(p, from, u, f);
  vectorsub(out, p, centre);
  normalize(normal, out);
  copy3(point, p);
  *fraction = f;
  return 1;
}

// ---------------------------------------------------------------------------
// Shapes. Within a shape the smallest distance wins on a strict comparison.

// Keeps a candidate contact when it is strictly nearer than the best so far.
static bool keep(float *point, float *normal, float *best, const float *p, const float *n,
                 float d) {
  if (!(d < *best)) return false;
  *best = d;
  copy3(point, p);
  copy3(normal, n);
  return true;
}

// A planar four-corner face with normal n that the centre lies strictly in front of: its
// two triangles, then its four edges.
static void spherequad(float *point, float *normal, float *best, const float *centre,
                       float radius, const float *n, const float (*q)[3]) {
  float p[3], en[3], d;
  if (spheretriangle(p, n, &d, centre, radius, q[0], q[1], q[2])) keep(point, normal, best, p, n, d);
  if (spheretriangle(p, n, &d, centre, radius, q[0], q[2], q[3])) keep(point, normal, best, p, n, d);
  for (int k = 0; k < 4; k++)
    if (spheresegment(p, en, &d, centre, radius, q[k], q[(k + 1) & 3]))
      keep(point, normal, best, p, en, d);
}

static bool infront(const float *centre, const float *a, const float *n) {
  float w[3];
  vectorsub(w, centre, a);
  return dotproduct(w, n) > 0;
}

int spherecellfaces(float *point, float *normal, float *distance, const float *centre,
                    float radius, const int *cell, int cellvalue, float cellsize) {
  float best = nocontact;
  for (int i = 0; i < 6; i++) {
    if (!faceshown(cellvalue, i)) continue;
    float q[4][3];
    boxfacecornersat(q, i, cell, cellsize);
    if (!infront(centre, q[0], boxfacenormals[i])) continue;
    spherequad(point, normal, &best, centre, radius, boxfacenormals[i], q);
  }
  *distance = best;
  return best < nocontact;
}

int spherepiecequads(float *point, float *normal, float *distance, const float *centre,
                     float radius, const int *cell, int cellvalue, float cellsize) {
  const blockmodel &m = blockmodels[uint32_t(cellvalue) & 0xFFFFu];
  float best = nocontact;
  if (m.quads && m.positions) {
    for (int q = 0; q < m.quadcount; q++) {
      float c[4][3], n[3];
      if (!piecequadcorners(c, m, uint32_t(cellvalue), q, cell, cellsize)) continue;
      trianglenormal(n, c[0], c[1], c[2]);
      if (!infront(centre, c[0], n)) continue;
      spherequad(point, normal, &best, centre, radius, n, c);
    }
  }
  *distance = best;
  return best < nocontact;
}

// The faces of a placed shape against a sphere: face contacts only.
template <typename face>
static float spherefaces(float *point, float *normal, const float (*vertices)[3],
                         const face *faces, int facecount, const float *position,
                         const float *rotation, const float *centre, float radius) {
  float best = nocontact;
  for (int f = 0; f < facecount; f++) {
    const face &fc = faces[f];
    int corners = fc.cornercount == 4 ? 4 : 3;
    float c[4][3], n[3], p[3], d;
    for (int k = 0; k < corners; k++) {
      rotatevector(c[k], vertices[fc.corners[k]], rotation);
      vectoradd(c[k], c[k], position);
    }
    trianglenormal(n, c[0], c[1], c[2]);
    if (spheretriangle(p, n, &d, centre, radius, c[0], c[1], c[2]))
      keep(point, normal, &best, p, n, d);
    if (corners == 4 && spheretriangle(p, n, &d, centre, radius, c[0], c[2], c[3]))
      keep(point, normal, &best, p, n, d);
  }
  return best;
}

int spherecollisionmodel(float *point, float *normal, float *distance, int model,
                         const float *position, const float *rotation, const float *centre,
                         float radius) {
  *distance = nocontact;
  if (model < 0 || model >= maxcollisionmodels) return 0;
  const collisionmodel &m = collisionmodels[model];
  for (int k = 0; k < 3; k++) {
    if (position[k] - m.radius > centre[k] + radius) return 0;
    if (position[k] + m.radius < centre[k] - radius) return 0;
  }
  *distance = spherefaces(point, normal, m.vertices, m.faces, m.facecount, position, rotation,
                          centre, radius);
  return *distance < nocontact;
}

int sphereitemtype(float *point, float *normal, float *distance, int itemtype,
                   const float *position, const float *rotation, const float *centre,
                   float radius) {
  *distance = nocontact;
  if (itemtype < 0 || itemtype >= numofitemtypes) return 0;
  const itemcollisionshape &s = itemtypes[itemtype].collisionshape;
  *distance = spherefaces(point, normal, s.vertices, s.faces, s.facecount, position, rotation,
                          centre, radius);
  return *distance < nocontact;
}

int sphereitembox(int itemtype, const float *position, const float *rotation,
                  const float *centre, float radius) {
  hitrecord.distance = nocontact;
  if (itemtype < 0 || itemtype >= numofitemtypes) return 0;
  const float *half = itemtypes[itemtype].halfsize;
  float corners[8][3];
  for (int k = 0; k < 8; k++) {
    float local[3];
    for (int i = 0; i < 3; i++) local[i] = (unitcubecorners[k][i] - 0.5f) * 2 * half[i];
    rotatevector(corners[k], local, rotation);
    vectoradd(corners[k], corners[k], position);
  }
  for (int f = 0; f < 6; f++) {
    const float *a = corners[boxfacecorners[f][0]], *b = corners[boxfacecorners[f][1]];
    const float *c = corners[boxfacecorners[f][2]], *d = corners[boxfacecorners[f][3]];
    const float *tri[2][3] = {{a, b, c}, {a, c, d}};
    for (const auto &t : tri) {
      float p[3], n[3], dist;
      if (!spheretriangleedges(p, n, &dist, centre, radius, t[0], t[1], t[2])) continue;
      if (!(dist < hitrecord.distance)) continue;
      copy3(hitrecord.point, p);
      copy3(hitrecord.normal, n);
      hitrecord.distance = dist;
      hitrecord.face = f;
    }
  }
  return hitrecord.distance < nocontact;
}

int disccellfaces(float *point, float *normal, float *distance, const float *centre,
                  const float *axle, float radius, const int *cell, int cellvalue,
                  float cellsize) {
  float best = nocontact;
  for (int i = 0; i < 6; i++) {
    if (!faceshown(cellvalue, i)) continue;
    float q[4][3];
    boxfacecornersat(q, i, cell, cellsize);
    const float *tri[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
    for (const auto &t : tri) {
      float p[3], n[3], d;
      copy3(n, boxfacenormals[i]);
      if (!disctriangle(p, n, &d, centre, axle, radius, t[0], t[1], t[2])) continue;
      if (keep(point, normal, &best, p, n, d)) hitrecord.materialslot = i;
    }
  }
  *distance = best;
  return best < nocontact;
}

int discpiecetris(float *point, float *normal, float *distance, const float *centre,
                  const float *axle, float radius, const int *cell, int cellvalue,
                  float cellsize) {
  const blockmodel &m = blockmodels[uint32_t(cellvalue) & 0xFFFFu];
  float best = nocontact;
  if (!m.positions) {
    *distance = best;
    return 0;
  }
  float base[3] = {float(cell[0]) * cellsize, float(cell[1]) * cellsize, float(cell[2]) * cellsize};
  if (m.triangles) {
    for (int t = 0; t < m.trianglecount; t++) {
      float c[3][3], p[3], n[3], d;
      for (int k = 0; k < 3; k++)
        vectormultiplyadd(c[k], base, m.positions + 3 * m.triangles[3 * t + k], cellsize);
      trianglenormal(n, c[0], c[1], c[2]);
      if (!disctriangle(p, n, &d, centre, axle, radius, c[0], c[1], c[2])) continue;
      if (keep(point, normal, &best, p, n, d))
        hitrecord.materialslot = m.trianglematerials ? m.trianglematerials[t] : 0;
    }
  }
  if (m.quads) {
    for (int q = 0; q < m.quadcount; q++) {
      float c[4][3];
      if (!piecequadcorners(c, m, uint32_t(cellvalue), q, cell, cellsize)) continue;
      const float *tri[2][3] = {{c[0], c[1], c[2]}, {c[0], c[2], c[3]}};
      for (const auto &t : tri) {
        float p[3], n[3], d;
        trianglenormal(n, t[0], t[1], t[2]);
        if (!disctriangle(p, n, &d, centre, axle, radius, t[0], t[1], t[2])) continue;
        if (keep(point, normal, &best, p, n, d))
          hitrecord.materialslot = m.quadmaterials ? m.quadmaterials[q] : 0;
      }
    }
  }
  *distance = best;
  return best < nocontact;
}

// ---------------------------------------------------------------------------
// World grids.

// A cell coordinate truncated toward zero, defined for any float.
static int truncatecell(float u) {
  const float limit = 268435456.0f;  // 2^28
  if (!(u > -limit)) return -268435456;
  if (u > limit) return 268435456;
  return int(u);
}

// A contact found in local coordinates, taken back into global ones.
static void toglobal(float *point, float *normal, const world &wd, const float *p, const float *n) {
  toglobalpoint(point, wd, p);
  toglobalvector(normal, wd, n);
}

// The cells a sphere or disc about the local centre can reach: the bounding cube's cells,
// kept inside the world (cells outside it hold nothing). A cube that ends exactly on a
// cell boundary takes the cell beyond it too, so that a sphere resting on a face at
// exactly its radius still meets the face of the cell below.
struct cellrange {
  int lo[3], hi[3];
};
static bool cellsaround(cellrange *r, const world &wd, const float *local, float radius) {
  for (int k = 0; k < 3; k++) {
    int lo = truncatecell(std::ceil((local[k] - radius) * wd.invcellsize)) - 1;
    int hi = truncatecell(std::floor((local[k] + radius) * wd.invcellsize));
    int top = 64 * wd.size[k] - 1;
    r->lo[k] = lo < 0 ? 0 : lo;
    r->hi[k] = hi > top ? top : hi;
    if (r->lo[k] > r->hi[k]) return false;
  }
  return true;
}

// The world's cells within reach of a sphere or disc, y outermost, then z, then x, each
// with its chunk's layers and its index there: visit(cell, layers, index) until it returns
// non-zero (the query ends there). local gets the centre in the world's frame. 0 when the
// world is not there or the bounding cube misses its box.
template <typename cellvisit>
static int cellswithin(int w, const float *centre, float radius, float *local, cellvisit visit) {
  if (w < 0 || w >= maxworlds) return 0;
  const world &wd = worlds[w];
  if (!wd.regiontable || !(wd.cellsize > 0)) return 0;
  for (int k = 0; k < 3; k++) {
    if (wd.boxmin[k] > centre[k] + radius) return 0;
    if (wd.boxmax[k] < centre[k] - radius) return 0;
  }
  tolocal(local, wd, centre);
  cellrange r;
  if (!cellsaround(&r, wd, local, radius)) return 0;
  int cell[3];
  for (cell[1] = r.lo[1]; cell[1] <= r.hi[1]; cell[1]++)
    for (cell[2] = r.lo[2]; cell[2] <= r.hi[2]; cell[2]++)
      for (cell[0] = r.lo[0]; cell[0] <= r.hi[0]; cell[0]++) {
        int c = findcellchunk(w, cell[0], cell[1], cell[2]);
        if (c < 0 || !chunks[c].layers) continue;
        if (visit(cell, *chunks[c].layers, cellindex(cell[0], cell[1], cell[2]))) return 1;
      }
  return 1;
}

int collidesphereworld(float *point, float *normal, float *distance, int w, const float *centre,
                       float radius) {
  *distance = nocontact;
  float best = nocontact, bp[3] = {0, 0, 0}, bn[3] = {0, 0, 0};
  float local[3];
  int ended = 0;
  cellswithin(w, centre, radius, local, [&](const int *cell, const chunklayers &l, int n) {
    const world &wd = worlds[w];
    float cs = wd.cellsize;
    float floorcentre[3], p[3], nn[3], d;
    cellfloorcentre(floorcentre, cell, cs);

    // A part list or a model ends the query at its first contact.
    float position[3], rows[9];
    int m = placecellmodel(l.modellayer[n], floorcentre, position, rows);
    if (firstpartof(l.partlistlayer[n], floorcentre,
                    [&](int itemtype, const float *at) {
                      return sphereitemtype(p, nn, &d, itemtype, at, identityrows, local, radius);
                    }) ||
        (m >= 0 && spherecollisionmodel(p, nn, &d, m, position, rows, local, radius))) {
      toglobal(point, normal, wd, p, nn);
      *distance = d;
      ended = 1;
      return 1;
    }

    // Structure, then object layer: the deepest contact of all cells.
    for (int layer = 0; layer < 2; layer++) {
      int v = layer ? l.objectlayer[n] : l.structurelayer[n];
      if (v == 0) continue;
      int found = 0;
      if ((uint32_t(v) & cellkindmask) == structurecell) {
        found = spherecellfaces(p, nn, &d, local, radius, cell, v, cs);
      } else {
        int origin[3];
        int o = pieceoriginat(w, cell, v, layer, origin);
        if (o) found = spherepiecequads(p, nn, &d, local, radius, origin, o, cs);
      }
      if (found && d < best) {
        best = d;
        toglobal(bp, bn, wd, p, nn);
      }
    }
    return 0;
  });
  if (ended) return 1;
  if (!(best < nocontact)) return 0;
  copy3(point, bp);
  copy3(normal, bn);
  *distance = best;
  return 1;
}

int collidediscworld(float *point, float *normal, float *distance, int w, const float *centre,
                     const float *axle, float radius) {
  *distance = nocontact;
  float best = nocontact, bp[3] = {0, 0, 0}, bn[3] = {0, 0, 0};
  int bestslot = -1, bestmaterial = -1;
  float local[3], localaxle[3];
  if (w >= 0 && w < maxworlds) tolocalvector(localaxle, worlds[w], axle);
  cellswithin(w, centre, radius, local, [&](const int *cell, const chunklayers &l, int n) {
    const world &wd = worlds[w];
    for (int layer = 0; layer < 2; layer++) {
      int v = layer ? l.objectlayer[n] : l.structurelayer[n];
      if (v == 0) continue;
      float p[3], nn[3], d;
      int found = 0, at[3] = {cell[0], cell[1], cell[2]};
      if (!layer && (uint32_t(v) & cellkindmask) == structurecell) {
        found = disccellfaces(p, nn, &d, local, localaxle, radius, cell, v, wd.cellsize);
      } else {
        int o = pieceoriginat(w, cell, v, layer, at);
        if (o) found = discpiecetris(p, nn, &d, local, localaxle, radius, at, o, wd.cellsize);
      }
      if (!found || !(d < best)) continue;
      best = d;
      toglobal(bp, bn, wd, p, nn);
      bestslot = hitrecord.materialslot;
      if (layer) {
        bestmaterial = getobjectmaterial(w, at[0], at[1], at[2], bestslot);
      } else {
        // A face word keeps its material number in the low byte.
        int word = getfacematerial(w, at[0], at[1], at[2], bestslot);
        bestmaterial = word < 0 ? word : (word & 0xFF);
      }
    }
    return 0;
  });
  if (!(best < nocontact)) return 0;
  copy3(point, bp);
  copy3(normal, bn);
  *distance = best;
  hitrecord.materialslot = bestslot;
  hitrecord.contactmaterial = bestmaterial;
  return 1;
}

// ---------------------------------------------------------------------------
// The landscape.

// The landscape cells from lo to hi along x or z, clamped to the sample grid.
static void landscaperange(int *lo, int *hi, float centre, float origin, float radius, int widen) {
  *lo = truncatecell((centre - origin - radius) / landscapespacing) - widen;
  *hi = truncatecell((centre - origin + radius) / landscapespacing) + widen;
  if (*lo < 0) *lo = 0;
  if (*hi > landscapesize - 1) *hi = landscapesize - 1;
}

// The two triangles of every landscape cell around the centre, widened by widen cells on
// each side, against contact(point, normal, distance, a, b, c) with normal holding the
// triangle's normal on entry; a contact strictly nearer than the record's distance is
// written to the record. 1 when one was.
template <typename trianglecontact>
static int landscapecontacts(const float *centre, float radius, int widen,
                             trianglecontact contact) {
  int x0, x1, z0, z1;
  landscaperange(&x0, &x1, centre[0], landscape.origin[0], radius, widen);
  landscaperange(&z0, &z1, centre[2], landscape.origin[2], radius, widen);
  int found = 0;
  for (int z = z0; z <= z1; z++)
    for (int x = x0; x <= x1; x++) {
      if (x >= landscapesize - 1 || z >= landscapesize - 1) continue;
      float q[4][3];
      landscapecellcorners(q, x, z);
      const float *tri[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
      for (const auto &t : tri) {
        float n[3], p[3], d;
        trianglenormal(n, t[0], t[1], t[2]);
        if (!contact(p, n, &d, t[0], t[1], t[2])) continue;
        if (!(d < hitrecord.distance)) continue;
        copy3(hitrecord.point, p);
        copy3(hitrecord.normal, n);
        hitrecord.fraction = 0;
        hitrecord.distance = d;
        hitrecord.hitvelocity[0] = hitrecord.hitvelocity[1] = hitrecord.hitvelocity[2] = 0;
        found = 1;
      }
    }
  return found;
}

int spherelandscape(const float *centre, float radius) {
  return landscapecontacts(centre, radius, 1,
                           [&](float *p, float *n, float *d, const float *a, const float *b,
                               const float *c) {
                             return spheretriangle(p, n, d, centre, radius, a, b, c);
                           });
}

int disclandscape(const float *centre, const float *axle, float radius) {
  int found = landscapecontacts(centre, radius, 0,
                                [&](float *p, float *n, float *d, const float *a, const float *b,
                                    const float *c) {
                                  return disctriangle(p, n, d, centre, axle, radius, a, b, c);
                                });
  // The ground has a material of its own, so a wheel on it never reads the material of
  // whatever it touched before.
  if (found) hitrecord.material = landscapematerial;
  return found;
}

// ---------------------------------------------------------------------------
// Whole-level queries.

int collideworld(const float *centre, float radius) {
  hitrecord.fraction = 1;
  hitrecord.distance = nocontact;
  spherelandscape(centre, radius);
  for (int w = 0; w < maxworlds; w++) {
    if (!worlds[w].active) continue;
    float p[3], n[3], d;
    if (!collidesphereworld(p, n, &d, w, centre, radius) || !(d < hitrecord.distance)) continue;
    copy3(hitrecord.point, p);
    copy3(hitrecord.normal, n);
    hitrecord.distance = d;
  }
  return hitrecord.distance < nocontact;
}

int discworld(const float *centre, const float *axle, float radius) {
  hitrecord.fraction = 1;
  hitrecord.distance = nocontact;
  disclandscape(centre, axle, radius);
  for (int w = 0; w < maxworlds; w++) {
    if (!worlds[w].active) continue;
    float p[3], n[3], d;
    if (!collidediscworld(p, n, &d, w, centre, axle, radius) || !(d < hitrecord.distance))
      continue;
    copy3(hitrecord.point, p);
    copy3(hitrecord.normal, n);
    hitrecord.fraction = 0;
    hitrecord.distance = d;
    hitrecord.material = hitrecord.contactmaterial;
  }
  return hitrecord.distance < nocontact;
}

}  // namespace qv

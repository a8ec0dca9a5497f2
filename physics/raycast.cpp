// Ray casts against the static level: the landscape height map, the cell grids of the
// worlds (structure cells, block pieces, collision models and part lists held in cells)
// and the props. Every answer goes to the one shared hit record.
#include <cmath>
#include <cstring>

#include "frame/logs.h"
#include "frame/mathlib.h"
#include "world/itemtypes.h"
#include "physics/levelcells.h"
#include "physics/queries.h"

namespace qv {

hitresult hitrecord;

// ---------------------------------------------------------------------------
// Shared helpers.

// The cell holding a coordinate given in cells. Floor rather than truncation, so that a
// point on the negative side of a grid lands in the cell below zero and the walk's cell
// numbers stay in step with the boundaries it crosses. Clamped so the conversion is always
// defined and sums of a few cell numbers cannot overflow.
static int cellof(float u) {
  const float limit = 268435456.0f;  // 2^28
  if (!(u > -limit)) return -268435456;
  if (u > limit) return 268435456;
  return int(std::floor(u));
}

// The fields that say what was hit, set to "no cell, no model, no piece" before a query
// that may end on the landscape or a prop.
static void clearhitsource() {
  hitrecord.world = -1;
  hitrecord.cell[0] = hitrecord.cell[1] = hitrecord.cell[2] = -1;
  hitrecord.cellvalue = 0;
  hitrecord.model = -1;
  hitrecord.quad = -1;
  hitrecord.materialslot = -1;
  hitrecord.buttoncolumn = -1;
  hitrecord.buttonrow = -1;
}

static void copy3(float *out, const float *v) {
  out[0] = v[0];
  out[1] = v[1];
  out[2] = v[2];
}

// One triangle of a shape: a strictly nearer hit replaces the best so far.
static int nearertriangle(float *point, float *normal, float *best, const float *n,
                          const float *from, const float *to, const float *a, const float *b,
                          const float *c) {
  float hit[3], t;
  if (!segmenttriangle(hit, n, &t, from, to, a, b, c)) return 0;
  if (!(t < *best)) return 0;
  *best = t;
  copy3(point, hit);
  copy3(normal, n);
  return 1;
}

// ---------------------------------------------------------------------------
// Shapes.

int raycastboxfaces(float *point, float *normal, float *fraction, const float *from,
                    const float *to, const int *cell, int cellvalue, float cellsize) {
  for (int i = 0; i < 6; i++) {
    if (!faceshown(cellvalue, i)) continue;
    float q[4][3];
    boxfacecornersat(q, i, cell, cellsize);
    const float *n = boxfacenormals[i];
    float best = 1;
    // A segment entering the box from outside crosses one front face only.
    if (nearertriangle(point, normal, &best, n, from, to, q[0], q[1], q[2]) ||
        nearertriangle(point, normal, &best, n, from, to, q[0], q[2], q[3])) {
      *fraction = best;
      hitrecord.materialslot = i;
      return 1;
    }
  }
  return 0;
}

int raycastpiecequads(float *point, float *normal, float *fraction, const float *from,
                      const float *to, const int *cell, int cellvalue, float cellsize) {
  uint32_t v = uint32_t(cellvalue);
  const blockmodel &m = blockmodels[v & 0xFFFFu];
  if (!m.quads || !m.positions) return 0;
  float best = 1;
  for (int q = 0; q < m.quadcount; q++) {
    float c[4][3];
    if (!piecequadcorners(c, m, v, q, cell, cellsize)) continue;
    float n[3];
    trianglenormal(n, c[0], c[1], c[2]);
    int hit = nearertriangle(point, normal, &best, n, from, to, c[0], c[1], c[2]);
    hit |= nearertriangle(point, normal, &best, n, from, to, c[0], c[2], c[3]);
    if (hit) {
      hitrecord.quad = q;
      hitrecord.materialslot = m.quadmaterials ? m.quadmaterials[q] : 0;
    }
  }
  if (!(best < 1)) return 0;
  *fraction = best;
  return 1;
}

// The button grid of a face hit at point: 8 columns along a-b, 4 rows along a-d.
static void buttongridat(const float *point, const float *a, const float *b, const float *d) {
  float e[3], u[3], w[3], un[3], wn[3];
  vectorsub(e, point, a);
  vectorsub(u, b, a);
  vectorsub(w, d, a);
  float lu = std::sqrt(dotproduct(u, u)), lw = std::sqrt(dotproduct(w, w));
  normalize(un, u);
  normalize(wn, w);
  float column = lu > 0 ? dotproduct(e, un) * 8 / lu : 0;
  float row = lw > 0 ? dotproduct(e, wn) * 4 / lw : 0;
  // A hit on the edge through b or d (inside the face, edges included) comes out as 8 or
  // 4; it belongs to the last column or row.
  hitrecord.buttoncolumn = column < 7 ? int(column) : 7;
  hitrecord.buttonrow = row < 3 ? int(row) : 3;
}

static int facebuttongrid(const collisionface &f) { return f.buttongrid; }
static int facebuttongrid(const itemshapeface &) { return 0; }

// The faces of a shape placed at position with rotation rows: vertex v goes to
// v.x row0 + v.y row1 + v.z row2 + position. The normal of the first three corners
// serves the whole face.
template <typename face>
static int raycastfaces(float *point, float *normal, float *fraction, const float (*vertices)[3],
                        const face *faces, int facecount, const float *position,
                        const float *rotation, const float *from, const float *to) {
  float best = 1;
  for (int f = 0; f < facecount; f++) {
    const face &fc = faces[f];
    int corners = fc.cornercount == 4 ? 4 : 3;
    float c[4][3];
    for (int k = 0; k < corners; k++) {
      rotatevector(c[k], vertices[fc.corners[k]], rotation);
      vectoradd(c[k], c[k], position);
    }
    float n[3];
    trianglenormal(n, c[0], c[1], c[2]);
    int hit = nearertriangle(point, normal, &best, n, from, to, c[0], c[1], c[2]);
    if (corners == 4) hit |= nearertriangle(point, normal, &best, n, from, to, c[0], c[2], c[3]);
    if (!hit) continue;
    // Only a four-corner face has the corner d that spans the grid's rows.
    if (facebuttongrid(fc) >= 1 && corners == 4)
      buttongridat(point, c[0], c[1], c[3]);
    else
      hitrecord.buttoncolumn = -1;
  }
  if (!(best < 1)) return 0;
  *fraction = best;
  return 1;
}

// True when both ends lie beyond the cube of half size r about the position on one axis.
static bool outsidecube(const float *position, float r, const float *from, const float *to) {
  for (int k = 0; k < 3; k++) {
    if (from[k] < position[k] - r && to[k] < position[k] - r) return true;
    if (from[k] > position[k] + r && to[k] > position[k] + r) return true;
  }
  return false;
}

int raycastcollisionmodel(float *point, float *normal, float *fraction, int model,
                          const float *position, const float *rotation, const float *from,
                          const float *to) {
  if (model < 0 || model >= maxcollisionmodels) return 0;
  const collisionmodel &m = collisionmodels[model];
  if (outsidecube(position, m.radius, from, to)) return 0;
  if (!raycastfaces(point, normal, fraction, m.vertices, m.faces, m.facecount, position,
                    rotation, from, to))
    return 0;
  hitrecord.hitvelocity[0] = hitrecord.hitvelocity[1] = hitrecord.hitvelocity[2] = 0;
  return 1;
}

int raycastprop(float *point, float *normal, float *fraction, int prop, const float *from,
                const float *to) {
  if (prop < 0 || prop >= maxprops) return 0;
  const struct prop &p = props[prop];
  if (!raycastcollisionmodel(point, normal, fraction, p.model, p.position, p.rotation, from, to))
    return 0;
  copy3(hitrecord.hitvelocity, p.velocity);
  return 1;
}

int raycastitemtype(float *point, float *normal, float *fraction, int itemtype,
                    const float *position, const float *rotation, const float *from,
                    const float *to) {
  if (itemtype < 0 || itemtype >= numofitemtypes) return 0;
  const itemcollisionshape &s = itemtypes[itemtype].collisionshape;
  if (!raycastfaces(point, normal, fraction, s.vertices, s.faces, s.facecount, position,
                    rotation, from, to))
    return 0;
  hitrecord.hitvelocity[0] = hitrecord.hitvelocity[1] = hitrecord.hitvelocity[2] = 0;
  return 1;
}

// ---------------------------------------------------------------------------
// The cell walk shared by the world grids and the landscape: a digital differential
// analyser over cells of unit size, fed with coordinates already divided by the cell size.
// It visits the start cell, then one neighbour per step in the order the segment reaches
// the cell boundaries, and stops after the end cell or after its budget.
struct cellwalk {
  int cell[3], end[3], step[3];
  float travel[3];  // |end - start| in cells
  // Pairwise error terms g_i d_j - g_j d_i, g being the distance in cells to the next
  // boundary: axis i's boundary comes strictly first when its term is negative.
  float exy, exz, ezy;
  int budget;  // further cells the walk may visit (-1: none, not even the start cell)

  void start(const float *u0, const float *u1) {
    // A segment with an end that is not finite lies in no cell: it walks none.
    budget = -1;
    for (int k = 0; k < 3; k++)
      if (!std::isfinite(u0[k]) || !std::isfinite(u1[k])) return;
    float g[3];
    for (int k = 0; k < 3; k++) {
      cell[k] = cellof(u0[k]);
      end[k] = cellof(u1[k]);
      step[k] = u1[k] > u0[k] ? 1 : -1;
      travel[k] = std::fabs(u1[k] - u0[k]);
      float below = std::floor(u0[k]);
      g[k] = step[k] > 0 ? below + 1 - u0[k] : u0[k] - below;
    }
    exy = g[0] * travel[1] - g[1] * travel[0];
    exz = g[0] * travel[2] - g[2] * travel[0];
    ezy = g[2] * travel[1] - g[1] * travel[2];
    long n = 0;
    for (int k = 0; k < 3; k++) n += end[k] > cell[k] ? long(end[k]) - cell[k] : long(cell[k]) - end[k];
    budget = n > maxraycells ? maxraycells : int(n);
  }
  bool atend() const { return cell[0] == end[0] && cell[1] == end[1] && cell[2] == end[2]; }
  // Axis i's boundary strictly before axis j's. An axis the segment does not move along
  // has no boundary ahead at all, even when the start lies exactly on one.
  static bool before(float e, float ti, float tj) { return ti > 0 && (tj == 0 || e < 0); }
  void advance() {
    if (before(exy, travel[0], travel[1]) && before(exz, travel[0], travel[2])) {
      cell[0] += step[0];
      exy += travel[1];
      exz += travel[2];
    } else if (before(ezy, travel[2], travel[1])) {
      cell[2] += step[2];
      exz -= travel[0];
      ezy += travel[1];
    } else {
      cell[1] += step[1];
      exy -= travel[0];
      ezy -= travel[2];
    }
  }
};

// ---------------------------------------------------------------------------
// World grids.

// What a world-grid candidate says about itself besides point, normal and fraction.
static void setcandidate(const int *cell, int value, int model) {
  hitrecord.cell[0] = cell[0];
  hitrecord.cell[1] = cell[1];
  hitrecord.cell[2] = cell[2];
  hitrecord.cellvalue = value;
  hitrecord.model = model;
}

// A structure or object layer value: box faces or a piece (through its origin).
static int raycastlayer(float *point, float *normal, float *fraction, int w, const int *cell,
                        int value, int objectlayer, float cs, const float *from, const float *to) {
  if (value == 0) return 0;
  if ((uint32_t(value) & cellkindmask) == structurecell) {
    if (!raycastboxfaces(point, normal, fraction, from, to, cell, value, cs)) return 0;
    setcandidate(cell, value, -1);
    hitrecord.quad = -1;
    hitrecord.buttoncolumn = hitrecord.buttonrow = -1;
    return 1;
  }
  int origin[3];
  int v = pieceoriginat(w, cell, value, objectlayer, origin);
  if (v == 0) return 0;
  if (!raycastpiecequads(point, normal, fraction, from, to, origin, v, cs)) return 0;
  setcandidate(origin, v, -1);
  hitrecord.buttoncolumn = hitrecord.buttonrow = -1;
  return 1;
}

// The layer tests of one cell in local coordinates, in their fixed order; the first test
// that hits is the cell's answer, with the record's candidate fields set.
static int raycastcell(float *point, float *normal, float *fraction, int w, int chunkid,
                       const int *cell, const float *from, const float *to) {
  const world &wd = worlds[w];
  const chunklayers &l = *chunks[chunkid].layers;
  int n = cellindex(cell[0], cell[1], cell[2]);
  float cs = wd.cellsize;
  float floorcentre[3];
  cellfloorcentre(floorcentre, cell, cs);

  if (firstpartof(l.partlistlayer[n], floorcentre, [&](int itemtype, const float *position) {
        return raycastitemtype(point, normal, fraction, itemtype, position, identityrows, from, to);
      })) {
    setcandidate(cell, 0, -1);
    hitrecord.quad = -1;
    hitrecord.materialslot = -1;
    hitrecord.buttoncolumn = hitrecord.buttonrow = -1;
    return 1;
  }

  float position[3], rows[9];
  int m = placecellmodel(l.modellayer[n], floorcentre, position, rows);
  if (m >= 0 && raycastcollisionmodel(point, normal, fraction, m, position, rows, from, to)) {
    setcandidate(cell, 0, m);
    hitrecord.quad = -1;
    hitrecord.materialslot = -1;
    return 1;
  }

  if (raycastlayer(point, normal, fraction, w, cell, l.structurelayer[n], 0, cs, from, to))
    return 1;
  return raycastlayer(point, normal, fraction, w, cell, l.objectlayer[n], 1, cs, from, to);
}

int raycastgrid(float *point, float *normal, float *fraction, int w, const float *from,
                const float *to) {
  if (w < 0 || w >= maxworlds) return 0;
  const world &wd = worlds[w];
  if (!wd.regiontable || !(wd.cellsize > 0)) return 0;
  for (int k = 0; k < 3; k++) {
    if (from[k] < wd.boxmin[k] && to[k] < wd.boxmin[k]) return 0;
    if (from[k] > wd.boxmax[k] && to[k] > wd.boxmax[k]) return 0;
  }
  float a[3], b[3], u0[3], u1[3];
  tolocal(a, wd, from);
  tolocal(b, wd, to);
  vectorscale(u0, a, wd.invcellsize);
  vectorscale(u1, b, wd.invcellsize);
  cellwalk walk;
  walk.start(u0, u1);
  for (int visited = 0; visited <= walk.budget; visited++) {
    int c = findcellchunk(w, walk.cell[0], walk.cell[1], walk.cell[2]);
    if (c >= 0 && chunks[c].layers) {
      float p[3], n[3], f;
      if (raycastcell(p, n, &f, w, c, walk.cell, a, b)) {
        hitrecord.world = w;
        toglobalpoint(point, wd, p);
        toglobalvector(normal, wd, n);
        *fraction = f;
        return 1;
      }
    }
    if (walk.atend()) break;
    walk.advance();
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The landscape.

int raycastlandscape(const float *from, const float *to) {
  hitrecord.fraction = 1;
  clearhitsource();
  float u0[3], u1[3];
  for (int k = 0; k < 3; k++) {
    u0[k] = (from[k] - landscape.origin[k]) / landscapespacing;
    u1[k] = (to[k] - landscape.origin[k]) / landscapespacing;
  }
  // The walk runs over x and z; the y extent counts as zero.
  u0[1] = u1[1] = 0;
  cellwalk walk;
  walk.start(u0, u1);
  for (int visited = 0; visited <= walk.budget; visited++) {
    int x = walk.cell[0], z = walk.cell[2];
    if (x >= 0 && x < landscapesize - 1 && z >= 0 && z < landscapesize - 1) {
      float p[4][3], n[3];
      landscapecellcorners(p, x, z);
      float best = hitrecord.fraction;
      trianglenormal(n, p[0], p[1], p[2]);
      int hit = nearertriangle(hitrecord.point, hitrecord.normal, &best, n, from, to, p[0], p[1], p[2]);
      trianglenormal(n, p[0], p[2], p[3]);
      hit |= nearertriangle(hitrecord.point, hitrecord.normal, &best, n, from, to, p[0], p[2], p[3]);
      if (hit) {
        hitrecord.fraction = best;
        hitrecord.hitvelocity[0] = hitrecord.hitvelocity[1] = hitrecord.hitvelocity[2] = 0;
        // The cells come in the order the segment crosses them, so no later cell can
        // hold a nearer hit.
        break;
      }
    }
    if (walk.atend()) break;
    walk.advance();
  }
  return hitrecord.fraction < 1;
}

// ---------------------------------------------------------------------------
// Whole-level queries.

// One candidate of the whole-level queries, asked through query(point, normal, fraction):
// kept only when strictly nearer than the best so far, otherwise whatever it wrote to the
// record is undone. 1 when kept.
template <typename candidate>
static int keepnearer(candidate query) {
  hitresult saved = hitrecord;
  float p[3], n[3], f;
  if (query(p, n, &f) && f < saved.fraction) {
    copy3(hitrecord.point, p);
    copy3(hitrecord.normal, n);
    hitrecord.fraction = f;
    return 1;
  }
  hitrecord = saved;
  return 0;
}

static void raycastworlds(const float *from, const float *to) {
  for (int w = 0; w < maxworlds; w++) {
    if (!worlds[w].active) continue;
    if (keepnearer([&](float *p, float *n, float *f) { return raycastgrid(p, n, f, w, from, to); }))
      hitrecord.hitvelocity[0] = hitrecord.hitvelocity[1] = hitrecord.hitvelocity[2] = 0;
  }
}

static void raycastprops(const float *from, const float *to, int setmodel) {
  for (int i = 0; i < maxprops; i++) {
    if (!props[i].active) continue;
    if (!keepnearer([&](float *p, float *n, float *f) { return raycastprop(p, n, f, i, from, to); }))
      continue;
    int column = hitrecord.buttoncolumn, row = hitrecord.buttonrow;
    clearhitsource();
    hitrecord.buttoncolumn = column;
    hitrecord.buttonrow = row;
    if (setmodel) hitrecord.model = i;
  }
}

// With the debug switch on, the ray casts of a tick add up in the raycast timer; a
// release cast would spend more on the clock than on the cast.
static void startraycasttimer() {
  if (QUORVANE_DEBUG && raycasttimer >= 0 && raycasttimer < numprofiletimers)
    readtimestamp(&profiletimers[raycasttimer].start);
}

static void stopraycasttimer() {
  if (QUORVANE_DEBUG) stoptimer(raycasttimer);
}

int raycastworld(const float *from, const float *to, int withprops) {
  startraycasttimer();
  hitrecord.fraction = 1;
  raycastlandscape(from, to);
  raycastworlds(from, to);
  if (withprops) raycastprops(from, to, 0);
  stopraycasttimer();
  return hitrecord.fraction < 1;
}

int raycastall(const float *from, const float *to) {
  startraycasttimer();
  hitrecord.fraction = 1;
  clearhitsource();
  raycastworlds(from, to);
  raycastprops(from, to, 1);
  stopraycasttimer();
  return hitrecord.fraction < 1;
}

}  // namespace qv

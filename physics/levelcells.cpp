// The level data as the ray casts and the contact queries both read it.
#include "physics/levelcells.h"

#include <cstring>

#include "frame/mathlib.h"
#include "physics/queries.h"

namespace qv {

// Row-major 3×3 identity; placecellmodel copies it into rows before any quarter turns are applied.
const float identityrows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float boxfacenormals[6][3] = {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0},
                                    {0, 0, -1}, {1, 0, 0},  {0, 1, 0}};

// Subtracts the world origin, then projects onto the axis rows, so toglobalpoint undoes it when
// the rows are orthonormal.
void tolocal(float *out, const world &wd, const float *p) {
  float d[3];
  vectorsub(d, p, wd.origin);
  tolocalvector(out, wd, d);
}

// Each local component is the dot product with one row of wd.axes (rows start at 0, 3 and 6). The
// result is built in r first, so out may be the same array as v.
void tolocalvector(float *out, const world &wd, const float *v) {
  float r[3] = {dotproduct(v, wd.axes + 0), dotproduct(v, wd.axes + 3),
                dotproduct(v, wd.axes + 6)};
  memcpy(out, r, sizeof r);
}

// Multiplies by the transpose of the axes rows: component k sums v[j] * axes[3j + k]. This is the
// inverse of tolocalvector when the rows are orthonormal, and out may alias v.
void toglobalvector(float *out, const world &wd, const float *v) {
  float r[3];
  for (int k = 0; k < 3; k++) r[k] = v[0] * wd.axes[k] + v[1] * wd.axes[3 + k] + v[2] * wd.axes[6 + k];
  memcpy(out, r, sizeof r);
}

void toglobalpoint(float *out, const world &wd, const float *p) {
  float r[3];
  // The turn goes through the temporary r, so out may be the same array as p.
  toglobalvector(r, wd, p);
  vectoradd(out, r, wd.origin);
}

// Face f needs both bit f and bit 6 + f of the value; for example, face 2 needs mask 0x104.
bool faceshown(int cellvalue, int face) {
  uint32_t v = uint32_t(cellvalue);
  return (v & (1u << face)) && (v & (1u << (6 + face)));
}

// The cell's lowest corner is its index times cellsize on each axis.
static void cellcorner(float *out, const int *cell, float cellsize) {
  for (int k = 0; k < 3; k++) out[k] = float(cell[k]) * cellsize;
}

void boxfacecornersat(float (*q)[3], int face, const int *cell, float cellsize) {
  float base[3];
  cellcorner(base, cell, cellsize);
  // Each corner is the cell's base plus a unit-cube corner scaled by cellsize. For example, cell
  // (1, 0, 2) with size 4 and unit corner (1, 1, 0) gives (8, 4, 8).
  for (int k = 0; k < 4; k++)
    vectormultiplyadd(q[k], base, unitcubecorners[boxfacecorners[face][k]], cellsize);
}

int piecequadcorners(float (*c)[3], const blockmodel &m, uint32_t value, int q,
                     const int *cell, float cellsize) {
  // Ten broken-pane bits, one per quad, taken from bits 16 to 25.
  uint32_t broken = (value >> 16) & 0x3FFu;
  // Only quads below both quadgroups and 10 can be broken; any later quad ignores these bits.
  if (q < m.quadgroups && q < 10 && (broken & (1u << q))) return 0;
  // quadflags may be null, in which case no quad is excluded by its flags.
  if (m.quadflags && (m.quadflags[q] & quadflagnocollide)) return 0;
  float base[3];
  cellcorner(base, cell, cellsize);
  for (int k = 0; k < 4; k++)
    vectormultiplyadd(c[k], base, m.positions + 3 * m.quads[4 * q + k], cellsize);
  return 1;
}

int pieceoriginat(int w, const int *cell, int value, int objectlayer, int *origin) {
  uint32_t v = uint32_t(value);
  uint32_t kind = v & cellkindmask;
  memcpy(origin, cell, 3 * sizeof(int));
  // An origin cell is its own piece: origin stays the cell, and the value is returned unchanged.
  if (kind == objectorigincell) return value;
  if (kind != objectpartcell) return 0;
  // The offsets back to the origin are x in bits 0–7, y in bits 16–23 and z in bits 8–15. For
  // example, cell (10, 5, 7) with x offset 2, y offset 0 and z offset 1 gives origin (8, 5, 6).
  origin[0] = cell[0] - int(v & 0xFFu);
  origin[1] = cell[1] - int((v >> 16) & 0xFFu);
  origin[2] = cell[2] - int((v >> 8) & 0xFFu);
  // objectlayer chooses whether the origin is read from the object grid or the structure grid.
  int o = objectlayer ? getobjectcell(w, origin[0], origin[1], origin[2])
                      : getcell(w, origin[0], origin[1], origin[2]);
  // A part whose origin was cleared names nothing; its stale offsets are not a piece.
  if ((uint32_t(o) & cellkindmask) != objectorigincell) return 0;
  return o;
}

void cellfloorcentre(float *out, const int *cell, float cellsize) {
  // x and z take the middle of the cell, while y stays on its floor. For example, cell (1, 2, 3)
  // of size 2 gives (3, 4, 7).
  out[0] = float(cell[0]) * cellsize + cellsize / 2;
  out[1] = float(cell[1]) * cellsize;
  out[2] = float(cell[2]) * cellsize + cellsize / 2;
}

int placecellmodel(int word, const float *floorcentre, float *position, float *rows) {
  // The low 10 bits hold the model and bits 10–11 the quarter turns; zero and negative words name
  // nothing. For example, word 0x805 is model 5 turned twice, which is 180°.
  if (word <= 0 || (word & 0x3ff) >= maxcollisionmodels) return -1;
  int m = word & 0x3ff, turns = (word >> 10) & 3;
  float offset[3];
  memcpy(offset, collisionmodels[m].offset, sizeof offset);
  memcpy(rows, identityrows, sizeof identityrows);
  if (turns) {
    static const float up[3] = {0, 1, 0};
    float angle = float(double(turns) * pi / 2);
    // The offset turns by the same angle as the rows, so the model's displacement from the floor
    // centre follows its rotation.
    rotatearoundaxis(offset, up, angle);
    rotatematrixaroundaxis(rows, up, angle);
  }
  vectoradd(position, floorcentre, offset);
  return m;
}

static void landscapecorner(float *out, int x, int z) {
  out[0] = landscape.origin[0] + landscapespacing * float(x);
  // Heights are stored row by row with landscapesize entries per z. Because landscapecellcorners
  // also reads x + 1 and z + 1, a cell needs both neighbours inside the grid.
  out[1] = landscape.origin[1] + landscape.heights[z * landscapesize + x];
  out[2] = landscape.origin[2] + landscapespacing * float(z);
}

void landscapecellcorners(float (*p)[3], int x, int z) {
  landscapecorner(p[0], x, z);
  landscapecorner(p[1], x + 1, z);
  landscapecorner(p[2], x + 1, z + 1);
  landscapecorner(p[3], x, z + 1);
}

}  // namespace qv

// What the ray casts and the contact queries read alike from the level: the frame of a
// world, the corners of a structure cell's faces, of a block piece's quads and of a
// landscape cell, the model and the part list a cell holds, and the piece a cell belongs
// to. Only the two query files of the physics include it.
#pragma once
#include <cstdint>

#include "world/blocks.h"
#include "world/props.h"
#include "world/world.h"

namespace qv {

extern const float identityrows[9];
// Outward normals of the six box faces, in the order of boxfacecorners.
extern const float boxfacenormals[6][3];

// A global point or direction in the world's local frame, and back.
void tolocal(float *out, const world &wd, const float *p);
void tolocalvector(float *out, const world &wd, const float *v);
void toglobalvector(float *out, const world &wd, const float *v);
void toglobalpoint(float *out, const world &wd, const float *p);

// Shown and solid: the face bit and the material bit of the face are both set.
bool faceshown(int cellvalue, int face);
// The four corners (a, b, c, d) of a box face of the cell, in local coordinates.
void boxfacecornersat(float (*q)[3], int face, const int *cell, float cellsize);
// The four corners of quad q of a block piece placed at the cell; 0 when the quad is a
// broken pane (its bit among bits 16-25 of the value) or never collides.
int piecequadcorners(float (*c)[3], const blockmodel &m, uint32_t value, int q,
                     const int *cell, float cellsize);
// The piece a structure or object layer value stands for: the origin's value, with its
// cell in origin, or 0 when the value names no piece there (a part whose origin has been
// cleared names nothing).
int pieceoriginat(int w, const int *cell, int value, int objectlayer, int *origin);

// The middle of the cell's floor, where models and part lists stand.
void cellfloorcentre(float *out, const int *cell, float cellsize);
// A model-layer word placed at the floor centre: the model's offset and the identity
// rows turned by its quarter turns about the up axis. The model number, or -1 when the
// word names none.
int placecellmodel(int word, const float *floorcentre, float *position, float *rows);
// The parts of a cell's part list, each standing at the floor centre plus its offset with
// the identity rotation: test(itemtype, position) in list order until one returns non-zero.
template <typename parttest>
int firstpartof(int list, const float *floorcentre, parttest test) {
  if (list <= 0 || list >= maxpiecepartlists) return 0;
  const piecepartlist &pl = piecepartlists[list];
  int count = pl.count < maxpieceparts ? pl.count : maxpieceparts;
  for (int k = 0; k < count; k++) {
    float position[3];
    for (int i = 0; i < 3; i++) position[i] = floorcentre[i] + pl.parts[k].offset[i];
    if (test(pl.parts[k].itemtype, position)) return 1;
  }
  return 0;
}

// The corners of landscape cell (x, z): (x, z), (x + 1, z), (x + 1, z + 1), (x, z + 1).
// Its two triangles are corners 0, 1, 2 and 0, 2, 3.
void landscapecellcorners(float (*p)[3], int x, int z);

}  // namespace qv

// Writer of ".qvl" block files: writes a block from an in-memory description, field by
// field in little-endian order, replacing the old file only when written whole.
#pragma once
#include <cstdio>

#include "world/blocks.h"

namespace qv {

struct qvldescription {
  int version;  // 1: patches only; 2: patches then boxes
  int sizex, sizey, sizez;
  int floorside, ceilingside, pluszside, minusxside, minuszside, plusxside;
  int patchcount;
  const blockpatch *patches;
  int boxcount;  // written for version 2 only
  const blockbox *boxes;
};

// Writes the description to an open stream: 1 when every field was written.
int writeqvlstream(FILE *f, const qvldescription *d);
// Writes the description to path (atomically): 1 on success.
int writeqvl(const char *path, const qvldescription *d);

// A flat order-1 patch through four corners in quad order ([0][0], [0][3], [3][3], [3][0]),
// the inner control points spread evenly between them; texture points follow x and z.
void qvlflatpatch(blockpatch *p, const float corners[4][3], int flags, int autoface);
// A box of the axis box (x0, y0, z0) + (sx, sy, sz) with the given slot and face mask.
void qvlbox(blockbox *b, float x0, float y0, float z0, float sx, float sy, float sz, int slot, int facemask);

}  // namespace qv

// Writer of ".qvl" block files.
#include "tools/qvl.h"

#include <cstring>

#include "frame/files.h"
#include "tools/streamfile.h"

namespace qv {

int writeqvlstream(FILE *f, const qvldescription *d) {
  if (!f || !d) return 0;
  if (d->patchcount < 0 || d->boxcount < 0) return 0;
  if (d->patchcount > 0 && !d->patches) return 0;
  if (d->version == 2 && d->boxcount > 0 && !d->boxes) return 0;
  const int header[10] = {d->version,     d->sizex,       d->sizey,     d->sizez,
                          d->floorside,   d->ceilingside, d->pluszside, d->minusxside,
                          d->minuszside,  d->plusxside};
  int ok = 1;
  for (int i = 0; i < 10; i++) ok &= writeint32(f, header[i]);
  ok &= writeint32(f, d->patchcount);
  for (int i = 0; i < d->patchcount && ok; i++) {
    const blockpatch &p = d->patches[i];
    const int words[6] = {p.uorder, p.usegments, p.vorder, p.vsegments, p.flags, p.autoface};
    for (int k = 0; k < 6; k++) ok &= writeint32(f, words[k]);
    for (int k = 0; k < 16; k++)
      for (int e = 0; e < 5; e++) ok &= writefloat(f, p.points[k][e]);
  }
  if (d->version == 2) {
    ok &= writeint32(f, d->boxcount);
    for (int i = 0; i < d->boxcount && ok; i++) {
      const blockbox &b = d->boxes[i];
      for (int k = 0; k < 8; k++)
        for (int e = 0; e < 3; e++) ok &= writefloat(f, b.corners[k][e]);
      for (int k = 0; k < 6; k++) ok &= writeint32(f, b.faceslots[k]);
      ok &= writeint32(f, b.facemask);
    }
  }
  return ok;
}

int writeqvl(const char *path, const qvldescription *d) { return writestreamfile(path, writeqvlstream, d); }

void qvlflatpatch(blockpatch *p, const float corners[4][3], int flags, int autoface) {
  memset(p, 0, sizeof *p);
  p->uorder = 1;
  p->usegments = 1;
  p->vorder = 1;
  p->vsegments = 1;
  p->flags = flags;
  p->autoface = autoface;
  // Row j runs from corner 0 toward corner 3 down the columns; column k from 0 toward 1.
  for (int j = 0; j < 4; j++)
    for (int k = 0; k < 4; k++) {
      float s = k / 3.0f, t = j / 3.0f;
      float *q = p->points[j * 4 + k];
      for (int e = 0; e < 3; e++) {
        float top = corners[0][e] + (corners[1][e] - corners[0][e]) * s;
        float bottom = corners[3][e] + (corners[2][e] - corners[3][e]) * s;
        q[e] = top + (bottom - top) * t;
      }
      q[3] = q[0];
      q[4] = q[2];
    }
}

void qvlbox(blockbox *b, float x0, float y0, float z0, float sx, float sy, float sz, int slot, int facemask) {
  memset(b, 0, sizeof *b);
  for (int k = 0; k < 8; k++) {
    b->corners[k][0] = x0 + unitcubecorners[k][0] * sx;
    b->corners[k][1] = y0 + unitcubecorners[k][1] * sy;
    b->corners[k][2] = z0 + unitcubecorners[k][2] * sz;
  }
  for (int k = 0; k < 6; k++) b->faceslots[k] = slot;
  b->facemask = facemask;
}

}  // namespace qv

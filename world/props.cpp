// Props and the piece part lists.
#include "world/props.h"

#include <cstring>

#include "frame/mathlib.h"
#include "world/itemtypes.h"

namespace qv {

prop props[maxprops];
piecepartlist piecepartlists[maxpiecepartlists];
// Stays 1 until initpiecepartlists runs; it then becomes 3, which counts the empty entry 0 and
// lists 1 and 2.
int numofpiecepartlists = 1;

void clearprops() { memset(props, 0, sizeof props); }

// Returns the lowest inactive index, so freed slots are reused before higher ones, or -1 when all
// maxprops slots are active.
int findfreeprop() {
  for (int i = 0; i < maxprops; i++)
    if (props[i].active == 0) return i;
  return -1;
}

int createprop(int model, const float *position, float angle) {
  int i = findfreeprop();
  if (i < 0) return -1;
  // A slot freed by another prop keeps that prop's fields: a new prop starts clean and
  // belongs to no site (the site's own is marked by getsiteprop).
  prop &p = props[i];
  p = prop{};
  p.site = -1;
  p.active = 1;
  p.model = model;
  p.position[0] = position[0];
  p.position[1] = position[1];
  p.position[2] = position[2];
  static const float up[3] = {0, 1, 0};
  identitymatrix(p.rotation);
  rotatematrixaroundaxis(p.rotation, up, angle);
  return i;
}

void initsiteprop(sitepropfields *f, const float *boxmin, const float *boxmax, int cellx, int celly, int cellz,
                 int levels) {
  for (int i = 0; i < 3; i++) {
    f->boxmin[i] = boxmin[i];
    f->boxmax[i] = boxmax[i];
  }
  f->prop = -1;
  f->propcell[0] = cellx;
  f->propcell[1] = celly;
  f->propcell[2] = cellz;
  f->levels = levels;
}

// The box is half-open: with boxmin 0 and boxmax 4 on an axis, 0 is inside and 4 is not, so two
// boxes sharing a face never both hold a point on it.
static int boxholds(const sitepropfields &f, const float *p) {
  for (int i = 0; i < 3; i++)
    if (!(f.boxmin[i] <= p[i] && p[i] < f.boxmax[i])) return 0;
  return 1;
}

// Scans from the last record down, so where boxes overlap the later site wins; the byte stride
// lets these fields sit inside a larger site record.
int getsiteprop(const float *point, sitepropfields *first, size_t stride, int count) {
  if (!first || count <= 0) return -1;
  char *base = reinterpret_cast<char *>(first);
  for (int l = count - 1; l >= 0; l--) {
    sitepropfields &f = *reinterpret_cast<sitepropfields *>(base + size_t(l) * stride);
    if (!boxholds(f, point)) continue;
    // Any out-of-range number, such as the -1 that initsiteprop stores, falls through and creates
    // the car.
    if (f.prop >= 0 && f.prop < maxprops) return f.prop;
    // Cells are 4 units wide and the +2 centres the car in its cell: propcell (3, 1, 5) gives (14,
    // 6, 22).
    float position[3] = {4.0f * f.propcell[0] + 2, 4.0f * f.propcell[1] + 2, 4.0f * f.propcell[2] + 2};
    int p = createprop(liftcarmodel, position, 0);
    if (p < 0) return -1;
    f.prop = p;
    // The record index is kept so that moveliftcars, given the same first, stride and count, finds
    // this site again.
    props[p].site = l;
    props[p].levels = f.levels;
    return p;
  }
  return -1;
}

void moveliftcars(const sitepropfields *first, size_t stride, int count) {
  if (!first || count <= 0) return;
  const char *base = reinterpret_cast<const char *>(first);
  for (prop &p : props) {
    if (!p.active || p.model != liftcarmodel || p.site < 0 || p.site >= count || p.levels <= 0) continue;
    p.velocity[0] = p.velocity[1] = p.velocity[2] = 0;
    const sitepropfields &f = *reinterpret_cast<const sitepropfields *>(base + size_t(p.site) * stride);
    // Clamps into 0..levels-1: a target of 5 with 3 levels sends the car to level 2, and a
    // negative target sends it to level 0.
    const int target = p.target < 0 ? 0 : p.target >= p.levels ? p.levels - 1 : p.target;
    // The centre height of that level's cell, spaced as in getsiteprop: propcell y 2 with target 1
    // gives 4 × 3 + 2 = 14.
    const float goal = 4.0f * float(f.propcell[1] + target) + 2;
    const float gap = goal - p.position[1];
    // Capped at liftcarspeed either way; a gap of 0.01 is taken whole, so the car lands exactly on
    // the goal without overshooting.
    const float step = gap > liftcarspeed ? liftcarspeed : gap < -liftcarspeed ? -liftcarspeed : gap;
    p.position[1] += step;
    p.velocity[1] = step;
  }
}

static void setpart(piecepart &part, int type, float x, float y, float z) {
  part.itemtype = type;
  part.offset[0] = x;
  part.offset[1] = y;
  part.offset[2] = z;
  identitymatrix(part.rotation);
}

void initpiecepartlists() {
  memset(piecepartlists, 0, sizeof piecepartlists);
  piecepartlist &one = piecepartlists[1];
  one.count = 2;
  setpart(one.parts[0], itemdesk, 0, 0.0625f, 0);
  setpart(one.parts[1], itemlamp, 0, 1.25f, 0);
  piecepartlist &two = piecepartlists[2];
  two.count = 3;
  setpart(two.parts[0], itemdesk, 0, 0.0625f, 1.0f);
  setpart(two.parts[1], itemlamp, 0.25f, 1.25f, 1.5f);
  setpart(two.parts[2], itemlamp, -0.25f, 1.25f, 0.375f);
  numofpiecepartlists = 3;
}

}  // namespace qv

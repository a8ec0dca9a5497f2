// The shape routines that pieces and interior cells are assembled from. Wall-like shapes
// are made against the -z boundary of the cell, facing +z, and turned by side.
#include <cstring>

#include "frame/frame.h"
#include "world/blocks.h"

namespace qv {

// Patch grid positions of the four quad corners: [0][0], [0][3], [3][3], [3][0].
static const int cornerindex[4] = {0, 3, 15, 12};

// Puts a quad's four corners (and their texture points, when given) at the patch's
// corner control points.
static void setpatchcorners(const float corners[4][3], const float uvs[4][2]) {
  buildlists &b = piecebuildlists;
  // Only the four corner control points of the 4x4 patch grid are written; the other twelve keep
  // whatever the last patch left there, and the texture points stay untouched when uvs is null.
  for (int k = 0; k < 4; k++) {
    memcpy(b.patchpoints[cornerindex[k]], corners[k], sizeof corners[k]);
    if (uvs) memcpy(b.patchuvs[cornerindex[k]], uvs[k], sizeof uvs[k]);
  }
}

void addpiecequad(int side, const float corners[4][3], const float uvs[4][2], int flags) {
  buildlists &b = piecebuildlists;
  setpatchcorners(corners, uvs);
  // Only the face-code bits are turned by side; the remaining bits, such as the slot, pass through
  // unchanged and are joined back on.
  int code = turnpatch(side, flags & facecodemask);
  int rest = flags & ~facecodemask;
  tessellatepatch(b.patchpoints, b.patchuvs, 1, 1, 1, 1, rest | code);
}

static void quad(int side, float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
                 float z2, float x3, float y3, float z3, int flags) {
  const float corners[4][3] = {{x0, y0, z0}, {x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}};
  addpiecequad(side, corners, nullptr, flags);
}

// Worked slots: wallslot gives 1 to 4 for sides 0 to 3; facadeslot gives 11, 12, 9, 10 for sides 0
// to 3; plusxendslot gives 4, 1, 2, 3; minusxendslot gives 2, 3, 4, 1.
static int wallslot(int side) { return (side & 3) + 1; }
static int facadeslot(int side) { return 9 + ((side + 2) & 3); }
static int plusxendslot(int side) { return ((side + 3) & 3) + 1; }
static int minusxendslot(int side) { return ((side + 1) & 3) + 1; }

void floorquad(float y, int slot) {
  // Corners wind (0,0), (1,0), (1,1), (0,1) in x and z for the upward face; ceilingquad walks the
  // same square in the other order for the downward face.
  quad(0, 0, y, 0, 1, y, 0, 1, y, 1, 0, y, 1, slot | faceplusy);
}

void ceilingquad(float y, int slot) {
  quad(0, 0, y, 1, 1, y, 1, 1, y, 0, 0, y, 0, slot | faceminusy);
}

void wallquad(int side, float depth) {
  // A full-height square at z = depth facing +z, which turnpatch then moves onto the given side.
  quad(side, 0, 1, depth, 1, 1, depth, 1, 0, depth, 0, 0, depth, wallslot(side) | faceplusz);
}

void outerface(int side, const float *cell) {
  float corners[4][3];
  int turns = 0, code;
  // Side 0 is the floor at 0.0625 and side 5 the ceiling at 0.875, the same heights buildcellmodel
  // uses; sides 1 to 4 are walls turned side - 1 times, so side 1 stays on -z. Any other side
  // draws nothing.
  if (side == 0) {
    const float c[4][3] = {{0, 0.0625f, 0}, {1, 0.0625f, 0}, {1, 0.0625f, 1}, {0, 0.0625f, 1}};
    memcpy(corners, c, sizeof c);
    code = faceplusy;
  } else if (side == 5) {
    const float c[4][3] = {{0, 0.875f, 1}, {1, 0.875f, 1}, {1, 0.875f, 0}, {0, 0.875f, 0}};
    memcpy(corners, c, sizeof c);
    code = faceminusy;
  } else if (side >= 1 && side <= 4) {
    const float c[4][3] = {{0, 1, 0.0625f}, {1, 1, 0.0625f}, {1, 0, 0.0625f}, {0, 0, 0.0625f}};
    memcpy(corners, c, sizeof c);
    code = faceplusz;
    turns = side - 1;
  } else {
    return;
  }
  // Turn inside the unit cell first, then move to the cell.
  buildlists &b = piecebuildlists;
  setpatchcorners(corners, nullptr);
  code = turnpatch(turns, code);
  // The cell offset is added after turnpatch, so the turn happens about the unit cell and not
  // about the world origin.
  for (int k = 0; k < 4; k++) {
    float *p = b.patchpoints[cornerindex[k]];
    p[0] += cell[0];
    p[1] += cell[1];
    p[2] += cell[2];
  }
  // The side number itself goes into the flags as the slot, so slots 0 to 5 match these faces.
  tessellatepatch(b.patchpoints, b.patchuvs, 1, 1, 1, 1, side | code);
}

void addboxfaces(int turns, float x0, float y0, float z0, float sx, float sy, float sz, int mask,
                 const int *slots) {
  for (int f = 0; f < 6; f++) {
    // Each set bit of mask picks one face of the box, bit f for face f.
    if (!(mask & (1 << f))) continue;
    float corners[4][3];
    for (int k = 0; k < 4; k++) {
      const float *u = unitcubecorners[boxfacecorners[f][k]];
      corners[k][0] = x0 + u[0] * sx;
      corners[k][1] = y0 + u[1] * sy;
      corners[k][2] = z0 + u[2] * sz;
    }
    // Faces 0 and 5 swap their slots: face 0 takes slots[5] and face 5 takes slots[0], while faces
    // 1 to 4 take their own.
    int slot = f == 0 ? slots[5] : f == 5 ? slots[0] : slots[f];
    addpiecequad(turns, corners, nullptr, slot | boxfacecodes[f]);
  }
}

void addblockbox(float x0, float y0, float z0, float sx, float sy, float sz, int flags) {
  static const float normals[6][3] = {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
  static const float tangents[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
  buildlists &b = piecebuildlists;
  // Either all 24 vertices and 6 quads fit or none are added and overflow is set, so a box is
  // never left half written.
  if (b.vertexcount + 24 > maxbuildvertices || b.quadcount + 6 > maxbuildquads) {
    b.overflow = 1;
    return;
  }
  for (int f = 0; f < 6; f++) {
    int base = b.vertexcount;
    for (int k = 0; k < 4; k++) {
      const float *u = unitcubecorners[boxfacecorners[f][k]];
      float *p = b.positions[base + k];
      p[0] = x0 + u[0] * sx;
      p[1] = y0 + u[1] * sy;
      p[2] = z0 + u[2] * sz;
      for (int e = 0; e < 3; e++) {
        b.normals[base + k][e] = normals[f][e];
        b.tangents[base + k][e] = tangents[f][e];
      }
      // Boxes get no texture mapping: every texture coordinate is 0, and the box is not turned by
      // any side.
      b.texcoords[base + k][0] = 0;
      b.texcoords[base + k][1] = 0;
      b.quads[b.quadcount][k] = base + k;
    }
    b.vertexcount += 4;
    b.flags[b.quadcount] = flags | boxfacecodes[f];
    b.quadflags[b.quadcount] = 0;
    b.quadcount++;
  }
}

void addwallstub(int side, float width, float depth) {
  // The second quad closes the stub's end at x = width, facing +x.
  quad(side, 0, 1, depth, width, 1, depth, width, 0, depth, 0, 0, depth, wallslot(side) | faceplusz);
  quad(side, width, 1, depth, width, 1, 0, width, 0, 0, width, 0, depth, plusxendslot(side) | faceplusx);
}

void addwindowsillandhead(int side, const windowframe *frame, int floorflag, int ceilingflag) {
  if (!frame) return;
  int l = facadeslot(side), m = wallslot(side);
  float y0 = frame->y, t = frame->y + frame->height;
  const float d = 0.0625f;
  // Mask 4 builds the wall below the window: its outer face from 0 to y0, the sill top spanning
  // depth d, and its inner face.
  if (frame->mask & 4) {
    quad(side, 1, y0, 0, 0, y0, 0, 0, 0, 0, 1, 0, 0, l | faceminusz);
    quad(side, 0, y0, 0, 1, y0, 0, 1, y0, d, 0, y0, d, l | faceplusy);
    quad(side, 0, y0, d, 1, y0, d, 1, 0, d, 0, 0, d, m | faceplusz);
  } else if (floorflag) {
    quad(side, 1, d, 0, 0, d, 0, 0, 0, 0, 1, 0, 0, l | faceminusz);
  }
  if (frame->mask & 8) {
    quad(side, 1, 1, 0, 0, 1, 0, 0, t, 0, 1, t, 0, l | faceminusz);
    quad(side, 0, t, d, 1, t, d, 1, t, 0, 0, t, 0, l | faceminusy);
    quad(side, 0, 1, d, 1, 1, d, 1, t, d, 0, t, d, m | faceplusz);
  } else if (ceilingflag) {
    quad(side, 1, 1, 0, 0, 1, 0, 0, 0.875f, 0, 1, 0.875f, 0, l | faceminusz);
  }
}

void addwindowjambs(int side, const windowframe *frame) {
  if (!frame) return;
  int l = facadeslot(side), m = wallslot(side);
  float x0 = frame->x, r = frame->x + frame->width;
  const float d = 0.0625f;
  // Mask 1 builds the part left of the window, 0 to x0, with its end facing +x into the opening;
  // mask 2 builds r to 1, with its end facing -x.
  if (frame->mask & 1) {
    quad(side, x0, 1, 0, 0, 1, 0, 0, 0, 0, x0, 0, 0, l | faceminusz);
    quad(side, x0, 1, d, x0, 1, 0, x0, 0, 0, x0, 0, d, l | faceplusx);
    quad(side, 0, 1, d, x0, 1, d, x0, 0, d, 0, 0, d, m | faceplusz);
  }
  if (frame->mask & 2) {
    quad(side, 1, 1, 0, r, 1, 0, r, 0, 0, 1, 0, 0, l | faceminusz);
    quad(side, r, 1, 0, r, 1, d, r, 0, d, r, 0, 0, l | faceminusx);
    quad(side, r, 1, d, 1, 1, d, 1, 0, d, r, 0, d, m | faceplusz);
  }
}

void addwindowpane(int side, float x, float width, float y, float height, int model, int slot) {
  // The glass sits at half the wall depth of 0.0625, with one quad for each winding so both faces
  // show.
  const float d = 0.03125f;
  float x1 = x + width, y1 = y + height;
  quad(side, x1, y1, d, x, y1, d, x, y, d, x1, y, d, slot | faceminusz);
  quad(side, x, y1, d, x1, y1, d, x1, y, d, x, y, d, slot | faceplusz);
  // Each pane adds two quads to the model's quadgroups count; buildcellmodel clears that count
  // before it builds.
  if (model >= 0 && model < maxblockmodels) blockmodels[model].quadgroups += 2;
}

void addinnerdoorway(int side, float jamb, float height) {
  const float d = 0.0625f;
  int s = side;
  // With buildcellmodel's jamb 0.3125 and height 0.625, the opening runs from x 0.3125 to 0.6875
  // and from y 0 to 0.625.
  float j1 = 1 - jamb;
  quad(s, 0, 1, d, jamb, 1, d, jamb, 0, d, 0, 0, d, wallslot(s) | faceplusz);
  quad(s, jamb, 1, d, jamb, 1, 0, jamb, 0, 0, jamb, 0, d, plusxendslot(s) | faceplusx);
  quad(s, j1, 1, d, 1, 1, d, 1, 0, d, j1, 0, d, wallslot(s) | faceplusz);
  quad(s, j1, 1, 0, j1, 1, d, j1, 0, d, j1, 0, 0, minusxendslot(s) | faceminusx);
  quad(s, 0, 1, d, 1, 1, d, 1, height, d, 0, height, d, wallslot(s) | faceplusz);
  quad(s, 0, height, d, 1, height, d, 1, height, 0, 0, height, 0, wallslot(s) | faceminusy);
}

void addouterdoorway(int side, float height) {
  const int slots[6] = {0, 1, 2, facadeslot(side), 4, 5};
  // Going by addblockbox's normal table, mask 26 gives the left jamb its +z, -z and +x faces, 14
  // gives the right jamb its +z, -x and -z faces, 11 gives the lintel its -y, +z and -z faces, and
  // 8 gives only the -z face of the threshold strip. Each -z face takes facadeslot.
  addboxfaces(side, 0, 0, 0, 0.3125f, 1, 0.0625f, 26, slots);
  addboxfaces(side, 0.6875f, 0, 0, 0.3125f, 1, 0.0625f, 14, slots);
  addboxfaces(side, 0, height, 0, 1, 1 - height, 0.0625f, 11, slots);
  addboxfaces(side, 0, 0, 0, 1, 0.0625f, 0.0625f, 8, slots);
}

}  // namespace qv

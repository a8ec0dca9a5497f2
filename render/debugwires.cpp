// Wire shapes for the renderer's debug view.
#include "render/debugwires.h"

#include <epoxy/gl.h>

#include <cmath>

#include "device/draw2d.h"
#include "frame/mathlib.h"
#include "humans/humans.h"
#include "physics/physics.h"

namespace qv {

// ---------------------------------------------------------------------------
// Wire shapes.

static void boxedges(const float c[8][3]) {
  // Corner i has x from bit 0, y from bit 1 and z from bit 2. Each edge joins two corners that
  // differ in a single bit: the first four pairs in bit 0, the next four in bit 1, the last four
  // in bit 2.
  static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                   {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  glBegin(GL_LINES);
  for (const auto &e : edges) {
    glVertex3fv(c[e[0]]);
    glVertex3fv(c[e[1]]);
  }
  glEnd();
}

// Corners are taken straight from min and max, with no transform applied.
void drawboxoutline(const float *min, const float *max) {
  float c[8][3];
  for (int i = 0; i < 8; i++) {
    c[i][0] = (i & 1) ? max[0] : min[0];
    c[i][1] = (i & 2) ? max[1] : min[1];
    c[i][2] = (i & 4) ? max[2] : min[2];
  }
  boxedges(c);
}

// The box is built about the local origin from half-extents, and multiplytransform places it. The
// push and pop leave the caller's modelview matrix as it was.
void drawboxwire(const float *position, const float *rotation, float hx, float hy, float hz) {
  float c[8][3];
  for (int i = 0; i < 8; i++) {
    c[i][0] = (i & 1) ? hx : -hx;
    c[i][1] = (i & 2) ? hy : -hy;
    c[i][2] = (i & 4) ? hz : -hz;
  }
  glPushMatrix();
  multiplytransform(position, rotation);
  boxedges(c);
  glPopMatrix();
}

// The axis runs along local x. A 32-segment ring is drawn at each end, each with one radius spoke
// that shows the roll. Sixteen lines along the length join the two rings.
void drawcylinderwire(const float *position, const float *rotation, float radius, float halflength) {
  glPushMatrix();
  multiplytransform(position, rotation);
  for (int end = -1; end <= 1; end += 2) {
    float x = float(end) * halflength;
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 32; i++) {
      float a = float(i) * 6.2831853f / 32;
      glVertex3f(x, radius * cosf(a), radius * sinf(a));
    }
    glEnd();
    glBegin(GL_LINES);
    glVertex3f(x, 0, 0);
    glVertex3f(x, radius, 0);
    glEnd();
  }
  glBegin(GL_LINES);
  for (int i = 0; i < 16; i++) {
    float a = float(i) * 6.2831853f / 16;
    glVertex3f(-halflength, radius * cosf(a), radius * sinf(a));
    glVertex3f(halflength, radius * cosf(a), radius * sinf(a));
  }
  glEnd();
  glPopMatrix();
}

// ---------------------------------------------------------------------------
// Joint links.

static void setsegment(debugsegment &s, const float *from, const float *to) {
  for (int k = 0; k < 3; k++) {
    s.from[k] = from[k];
    s.to[k] = to[k];
  }
}

// A joint is written only if all three of its segments fit. With max 7, two joints give 6 segments
// and the rest are dropped. Each anchor is rotated by its bone's rows, then offset by the bone's
// position.
int humanjointlinks(int h, debugsegment *out, int max) {
  if (h < 0 || h >= maxhumans || !out) return 0;
  const human &hu = humans[h];
  int n = 0;
  for (int j = 0; j < hu.numofpins && j < maxhumanjoints; j++) {
    const humanpin &pin = hu.pins[j];
    // The bond index is checked against both the live count and the array size.
    if (pin.bond < 0 || pin.bond >= numofbonds || pin.bond >= maxbonds) continue;
    if (pin.parent < 0 || pin.parent >= numofbones || pin.child < 0 || pin.child >= numofbones) continue;
    if (n + jointlinksegments > max) break;
    const bond &d = bonds[pin.bond];
    const humanbone &parent = hu.bones[pin.parent], &child = hu.bones[pin.child];
    float a[3], b[3];
    rotatevector(a, d.anchora, parent.rows);
    rotatevector(b, d.anchorb, child.rows);
    vectoradd(a, a, parent.position);
    vectoradd(b, b, child.position);
    setsegment(out[n++], parent.position, a);
    setsegment(out[n++], a, b);
    setsegment(out[n++], b, child.position);
  }
  return n;
}

}  // namespace qv

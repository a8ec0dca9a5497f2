// Wire shapes for the renderer's debug view.
#include "render/debugwires.h"

#include <epoxy/gl.h>

#include <cmath>

#include "frame/device/draw2d.h"

namespace qv {

// ---------------------------------------------------------------------------
// Wire shapes.

static void boxedges(const float c[8][3]) {
  static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                   {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  glBegin(GL_LINES);
  for (const auto &e : edges) {
    glVertex3fv(c[e[0]]);
    glVertex3fv(c[e[1]]);
  }
  glEnd();
}

void drawboxoutline(const float *min, const float *max) {
  float c[8][3];
  for (int i = 0; i < 8; i++) {
    c[i][0] = (i & 1) ? max[0] : min[0];
    c[i][1] = (i & 2) ? max[1] : min[1];
    c[i][2] = (i & 4) ? max[2] : min[2];
  }
  boxedges(c);
}

void drawboxwire(const float *position, const float *rotation, float hx, float hy, float hz) {
  float c[8][3];
  for (int i = 0; i < 8; i++) {
    c[i][0] = (i & 1) ? hx : -hx;
    c[i][1] = (i & 2) ? hy : -hy;
    c[i][2] = (i & 4) ? hz : -hz;
  }
  glPushMatrix();
  multiplytransform(position, rotation);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 0, 0, 1);
  boxedges(c);
  glEnable(GL_TEXTURE_2D);
  glPopMatrix();
}

void drawcylinderwire(const float *position, const float *rotation, float radius, float halflength) {
  glPushMatrix();
  multiplytransform(position, rotation);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 0, 0, 1);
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
  glEnable(GL_TEXTURE_2D);
  glPopMatrix();
}

}  // namespace qv

// Collision models: the small free-standing shapes that cells and props hold, built from
// axis boxes at start-up (world units, y up).
#include <cstring>

#include "frame/frame.h"
#include "world/blocks.h"

namespace qv {

collisionmodel collisionmodels[maxcollisionmodels];

int addboxmesh(int model, float cx, float cy, float cz, float sx, float sy, float sz) {
  if (model < 0 || model >= maxcollisionmodels) return -1;
  collisionmodel &m = collisionmodels[model];
  if (m.vertexcount < 0 || m.facecount < 0 || m.vertexcount + 8 > maxcollisionvertices ||
      m.facecount + 6 > maxcollisionfaces)
    return -1;
  int base = m.vertexcount;
  for (int k = 0; k < 8; k++) {
    m.vertices[base + k][0] = (unitcubecorners[k][0] - 0.5f) * sx + cx;
    m.vertices[base + k][1] = (unitcubecorners[k][1] - 0.5f) * sy + cy;
    m.vertices[base + k][2] = (unitcubecorners[k][2] - 0.5f) * sz + cz;
  }
  m.vertexcount += 8;
  for (int f = 0; f < 6; f++) {
    collisionface &face = m.faces[m.facecount++];
    face.cornercount = 4;
    for (int k = 0; k < 4; k++) face.corners[k] = base + boxfacecorners[f][k];
    face.buttongrid = 0;
  }
  return 0;
}

static void setmodel(int model, float radius, float ox, float oy, float oz) {
  collisionmodel &m = collisionmodels[model];
  m.radius = radius;
  m.offset[0] = ox;
  m.offset[1] = oy;
  m.offset[2] = oz;
}

static void addrawquad(collisionmodel &m, const float corners[4][3], int buttongrid) {
  int base = m.vertexcount;
  for (int k = 0; k < 4; k++) memcpy(m.vertices[base + k], corners[k], sizeof corners[k]);
  m.vertexcount += 4;
  collisionface &face = m.faces[m.facecount++];
  face.cornercount = 4;
  for (int k = 0; k < 4; k++) face.corners[k] = base + k;
  face.buttongrid = buttongrid;
}

void buildcollisionmodels() {
  // Built from empty records, so running it again gives the same models.
  static const int built[] = {9, 2, 1, 4, 8, 5};
  for (int model : built) memset(&collisionmodels[model], 0, sizeof collisionmodels[model]);

  // 9: a closed door.
  addboxmesh(9, 0, 2, -1.625f, 4, 4, 0.25f);
  setmodel(9, 3.5f, 0, 0, 0);

  // 2: the lift car: its floor and its button panel.
  {
    collisionmodel &m = collisionmodels[2];
    static const float floorcorners[4][3] = {{-2, -1.875f, -2}, {2, -1.875f, -2}, {2, -1.875f, 2}, {-2, -1.875f, 2}};
    static const float panel[4][3] = {{0.875f, 0.125f, -1.4375f},
                                      {1.625f, 0.125f, -1.4375f},
                                      {1.625f, -0.625f, -1.4375f},
                                      {0.875f, -0.625f, -1.4375f}};
    addrawquad(m, floorcorners, 0);
    addrawquad(m, panel, 1);
    setmodel(2, 5, 0, 0, 0);
  }

  // 1: the item table of a site's item spot.
  addboxmesh(1, 0, 1, 0, 1.875f, 0.25f, 1);
  addboxmesh(1, 0.6875f, 0.46875f, 0, 0.25f, 1, 1);
  addboxmesh(1, -0.6875f, 0.46875f, 0, 0.25f, 1, 1);
  addboxmesh(1, 0, 0.46875f, 0.3125f, 1.640625f, 1, 0.125f);
  setmodel(1, 3, 0, 0.1875f, 0);

  // 4: not placed by any code.
  addboxmesh(4, 0, 0.625f, 0.125f, 0.3125f, 0.25f, 0.3125f);
  addboxmesh(4, 0, 0, 0, 0.75f, 1, 0.625f);
  setmodel(4, 3, 0, 0.75f, -1);

  // 8: a tapered block, its bottom drawn in toward the origin.
  addboxmesh(8, 0, 0, 0, 1, 1.25f, 1);
  for (int k = 0; k < 4; k++) vectorscale(collisionmodels[8].vertices[k], collisionmodels[8].vertices[k], 0.75f);
  setmodel(8, 3, 0, 0.625f, -1);

  // 5: the traffic-light post: pole, arm and two lamps.
  addboxmesh(5, 0, 0, 0, 0.375f, 6, 0.375f);
  addboxmesh(5, 0, 3, -5, 0.25f, 0.25f, 10);
  addboxmesh(5, 0, 3, -6, 0.3125f, 1, 0.5f);
  addboxmesh(5, 0, 3, -10, 0.3125f, 1, 0.5f);
  setmodel(5, 3, 0, 3.25f, -1);
}

}  // namespace qv

// Putting a vehicle on a lane of a road, facing along it.
#include <cstring>

#include "frame/mathlib.h"
#include "vehicles/vehicles.h"
#include "world/city.h"

namespace qv {

// Returns -1 for a road index or an end intersection outside the tables. Side 0 starts at from and
// is offset 4·lane+2 along rd.normal, heading along rd.direction; side 1 starts at to with a
// negated offset and heading. For example, lane 1 on side 1 is offset -6.
int spawnobjectonstreet(int type, int colour, int r, int side, int lane, float dist) {
  if (r < 0 || r >= numofroads || r >= maxroads) return -1;
  const road &rd = roads[r];
  if (rd.from < 0 || rd.from >= numofintersections || rd.to < 0 || rd.to >= numofintersections)
    return -1;
  const float *start = side == 0 ? intersections[rd.from].position : intersections[rd.to].position;
  float offset = side == 0 ? float(lane * 4 + 2) : float(-2 - lane * 4);
  float heading[3];
  vectorscale(heading, rd.direction, side == 0 ? 1.0f : -1.0f);
  float rows[9];
  identitymatrix(rows);
  static const float up[3] = {0, 1, 0};
  // Roads on axis 0 turn the body a quarter turn about up, and side 0 adds a half turn so it faces
  // its heading.
  if (rd.axis == 0) rotatematrixaroundaxis(rows, up, float(-pi / 2));
  if (side == 0) rotatematrixaroundaxis(rows, up, float(pi));
  float position[3];
  vectormultiplyadd(position, start, rd.normal, offset);
  vectormultiplyadd(position, position, heading, dist);
  position[1] += 1.5f;
  return createobject(type, position, nullptr, rows, colour);
}

}  // namespace qv

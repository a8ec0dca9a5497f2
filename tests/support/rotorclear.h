// A helicopter standing where it came down: where its rotor's hub is, and whether the level
// lies within the rotor's reach of it.
#pragma once
#include "frame/mathlib.h"
#include "physics/bodies.h"
#include "physics/queries.h"
#include "vehicles/vehicles.h"

namespace qvtest {

// Where a helicopter's rotor hub is: the helicopter type's point 20 placed by the body's
// position and axes.
inline void rotorhub(const qv::object &ob, float *hub) {
  const qv::objecttypepoint &p = qv::objecttypes[qv::helicopter].points[20];
  const float local[3] = {p.x, p.y, p.z};
  qv::rotatevector(hub, local, ob.rows);
  qv::vectoradd(hub, hub, ob.position);
}

// The height above the hub (from its own to well above a roof) of the first ray of 16 round
// it, reach long, that meets the level; -1 when none does: the rotor is clear of the walls.
inline float wallinrotorreach(const qv::object &ob, float reach) {
  float hub[3];
  rotorhub(ob, hub);
  for (float up : {0.0f, 2.0f, 4.0f, 6.0f, 9.0f})
    for (int a = 0; a < 16; a++) {
      const float angle = float(a) * float(qv::twopi) / 16;
      const float from[3] = {hub[0], hub[1] + up, hub[2]};
      const float to[3] = {hub[0] + std::cos(angle) * reach, hub[1] + up, hub[2] + std::sin(angle) * reach};
      if (qv::raycastworld(from, to, 0)) return up;
    }
  return -1;
}

}  // namespace qvtest

// The place on the demo city where the seat tests park vehicles, the walls they stand
// beside (the middle of road 0's lane, which runs along x), and how they set vehicles
// going.
#pragma once
#include <algorithm>
#include <cstdint>

#include "frame/mathlib.h"
#include "physics/physics.h"
#include "vehicles/vehicles.h"
#include "world/world.h"

namespace seatstest {

inline const float roadpoint[3] = {448, 24, 190};

// A wall of world w (one the city does not use, 1 to 3), 3 high and 21 long along x around
// the road point, whose face toward the road stands at z = face, on the side given (+1:
// the wall lies at larger z).
inline void roadsidewall(int w, float face, int side) {
  const float origin[3] = {roadpoint[0] - 10.5f, roadpoint[1], side > 0 ? face : face - 1.5f};
  qv::initworld(w, origin, 1, 1, 1, 1.5f);
  static const uint16_t plain[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  for (int x = 0; x < 14; x++)
    for (int y = 0; y < 2; y++) qv::setcell(w, x, y, 0, int(qv::structurecell) | 0x3F | (0xFF << 6), plain);
}

// The lowest of a vehicle type's points, below its centre.
inline float lowestpoint(int type) {
  float y = 0;
  const qv::objecttype &ty = qv::objecttypes[type];
  for (int p = 0; p < ty.numofpoints; p++) y = std::min(y, ty.points[p].y);
  return y;
}

// Every particle and wheel of vehicle o set going at velocity and turning at spin (right-
// handed, radians a tick) about its centre.
inline void setgoing(int o, const float *velocity, const float *spin) {
  qv::object &ob = qv::objects[o];
  auto at = [&](float *out, const float *p) {
    float r[3], turn[3];
    qv::vectorsub(r, p, ob.position);
    qv::crossproduct(turn, r, spin);  // spin x r
    qv::vectoradd(out, velocity, turn);
  };
  for (int k = 0; k < ob.numofparticles; k++) {
    qv::particle &pa = qv::particles[ob.particles[k]];
    at(pa.velocity, pa.position);
  }
  for (int w = 0; w < ob.numofwheels; w++) at(ob.wheels[w].pointvelocity, ob.wheels[w].point);
}

}  // namespace seatstest

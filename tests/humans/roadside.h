// The place on the demo city where the seat tests park vehicles, and the walls they stand
// beside: the middle of road 0's lane, which runs along x.
#pragma once
#include <cstdint>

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

}  // namespace seatstest

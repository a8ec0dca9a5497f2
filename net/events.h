// Networking: the events the simulating peer writes for the clients.
#pragma once

namespace qv {

// A broken quad group of a placed piece: world, cell, the cell's object-layer value before
// the change, the group, the hit position and direction (either may be null: zero).
void eventblockquad(int world, int x, int y, int z, int value, int group, const float *position,
                    const float *direction);

}  // namespace qv

// Event writers of the simulating peer.
#include "net/events.h"

namespace qv {

// Filled by networking (the event ring): event kind 16 "updateblockquad".
void eventblockquad(int world, int x, int y, int z, int value, int group, const float *position,
                    const float *direction) {}

}  // namespace qv

#include "gameplay/gameplay.h"

#include "gameplay/corporations.h"

namespace qv {

int roundstate = 0;
int roundnumber = 0;

// The rules of the game step arrive with the rounds; the member counts the corporation
// rules read are kept already.
void updategame() { recountmembers(); }
void startround() {}

}  // namespace qv

#include "gameplay/gameplay.h"

namespace qv {

int roundstate = 0;
int roundnumber = 0;
player players[maxplayers];

// The game rules arrive with the gameplay subsystem; until then a tick runs them as
// empty stages.
void updatebotinput(int) {}
void syncplayershumans() {}
void updategame() {}
void startround() {}

}  // namespace qv

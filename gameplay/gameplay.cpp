#include "gameplay/gameplay.h"

#include "physics/sprites.h"

namespace qv {

int roundstate = 0;
int roundnumber = 0;
player players[maxplayers];

// The game rules arrive with the gameplay subsystem; until then a tick runs them as
// empty stages.
void updatebotinput(int) {}
void syncplayershumans() {}
void updategame() {}
// Of the round start only the emptying of the effects exists yet.
void startround() { clearsprites(); }

}  // namespace qv

#include "gameplay/gameplay.h"

#include "gameplay/corporations.h"
#include "physics/sprites.h"

namespace qv {

int roundstate = 0;
int roundnumber = 0;

// The game rules arrive with the gameplay subsystem; until then a tick runs them as
// empty stages.
void updatebotinput(int) {}
// The rules of the game step arrive with the rounds; the member counts the corporation
// rules read are kept already.
void updategame() { recountmembers(); }
// Of the round start only the emptying of the effects exists yet.
void startround() { clearsprites(); }

}  // namespace qv

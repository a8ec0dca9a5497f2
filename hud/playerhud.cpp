#include "hud/hud.h"

namespace qv {

void drawplayerhud(int) {}  // HUD: the player's hands, slots and bills

}  // namespace qv

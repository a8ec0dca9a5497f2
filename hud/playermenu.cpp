#include "hud/playermenu.h"

namespace qv {

void playermenu(int) {}  // HUD: the player menus

}  // namespace qv

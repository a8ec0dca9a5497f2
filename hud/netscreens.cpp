// The host and join screens of the main menu.
#include "hud/hud.h"

namespace qv {

void hostmenu() {}       // networking: the host screen
void serverbrowser() {}  // networking: the server browser

}  // namespace qv

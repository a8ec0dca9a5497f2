// The server-driven player menus.
#pragma once

namespace qv {

// Adds the buttons of the local player's current menu while the server menu is open.
void playermenu(int player);

}  // namespace qv

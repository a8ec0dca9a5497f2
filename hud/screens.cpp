#include "hud/hud.h"

#include "frame/device/debugaids.h"
#include "frame/device/gameloop.h"
#include "frame/device/input.h"

namespace qv {

int chatopen = 0;
int chatmode = 1;

// Empty until the HUD and menus land.
// HUD: the in-game interface and controls arrive with the HUD. Until then it keeps the
// event pump and the input state going, so that a quit still ends the game.
void ingamemenu(int) {
  pollevents();
  updatekeyboard();
  if (mousecaptured)
    updatemouserelative();
  else
    updatemouse();
  if (QUORVANE_DEBUG) debugkeys();
}
void drawplayerhud(int) {}    // HUD: the player's hands, slots and bills
void drawvoiceicons() {}      // HUD: who is speaking
void drawchatbubbles() {}     // HUD: chat bubbles over heads
void drawgamehud() {}         // HUD: round and game texts
void drawhelphints() {}       // HUD: help hints

}  // namespace qv

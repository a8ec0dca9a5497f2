#include "hud/hud.h"

#include "frame/device/input.h"

namespace qv {

hudeffectrecord hudeffects;
int chatopen = 0;
int chatmode = 1;

// HUD: the in-game interface and controls arrive with the HUD. Until then it keeps the
// event pump and the input state going, so that a quit still ends the game. (The program
// runs the developer hot keys right after it.)
void ingamemenu(int) {
  pollevents();
  updatekeyboard();
  if (mousecaptured)
    updatemouserelative();
  else
    updatemouse();
}
void drawplayerhud(int) {}    // HUD: the player's hands, slots and bills
void drawvoiceicons() {}      // HUD: who is speaking
void drawchatbubbles() {}     // HUD: chat bubbles over heads
void drawgamehud() {}         // HUD: round and game texts
void drawhelphints() {}       // HUD: help hints

}  // namespace qv

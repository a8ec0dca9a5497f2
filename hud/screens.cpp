#include "hud/hud.h"

#include "frame/device/draw2d.h"
#include "frame/device/input.h"
#include "frame/device/text.h"
#include "frame/frame.h"

namespace qv {

hudeffectrecord hudeffects;
int chatopen = 0;
int chatmode = 1;

// HUD: the in-game interface and controls arrive with the HUD. Until then it keeps the
// event pump and the input state going, so that a quit still ends the game, and Escape
// leaves the game for the main menu. (The program runs the developer hot keys right after
// it.)
void ingamemenu(int) {
  pollevents();
  updatekeyboard();
  if (mousecaptured)
    updatemouserelative();
  else
    updatemouse();
  if (keypressed(key_escape)) gamestate = 2;
}
void drawplayerhud(int) {}    // HUD: the player's hands, slots and bills
void drawchatbubbles() {}     // HUD: chat bubbles over heads
// HUD: round and game texts. Until the game HUD exists, one line over the scene says how
// to leave the game.
void drawgamehud() {
  printtext("Press Escape to return to the main menu.", 512, 620, 16, text_centre | text_shadow, 1, 1, 1, 1);
}
void drawhelphints() {}       // HUD: help hints

}  // namespace qv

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
void drawvoiceicons() {}      // HUD: who is speaking
void drawchatbubbles() {}     // HUD: chat bubbles over heads
// HUD: round and game texts. Until the world is drawn, a plain screen says that the game
// runs and how to leave it.
void drawgamehud() {
  drawimage(-1, 0, 0, 1024, 640, 0, 0.16f, 0.27f, 0.35f, 1);
  const char *mode = isserver ? "The game is running." : "Connected to the host.";
  printtext(mode, 512, 280, 20, text_centre, 1, 1, 1, 1);
  printtext("The city is not drawn yet.", 512, 310, 16, text_centre, 1, 1, 1, 1);
  printtext("Press Escape to return to the main menu.", 512, 340, 16, text_centre, 1, 1, 1, 1);
}
void drawhelphints() {}       // HUD: help hints

}  // namespace qv

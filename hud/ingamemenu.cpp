#include "frame/device/input.h"
#include "frame/frame.h"
#include "hud/hud.h"

namespace qv {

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

}  // namespace qv

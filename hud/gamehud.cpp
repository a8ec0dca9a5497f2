#include "frame/device/text.h"
#include "hud/hud.h"

namespace qv {

// HUD: round and game texts. Until the game HUD exists, one line over the scene says how
// to leave the game.
void drawgamehud() {
  printtext("Press Escape to return to the main menu.", 512, 620, 16, text_centre | text_shadow, 1, 1, 1, 1);
}

}  // namespace qv

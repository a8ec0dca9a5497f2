#include "hud/hud.h"

namespace qv {

void drawchatbubbles() {}  // HUD: chat bubbles over heads
void drawhelphints() {}    // HUD: help hints

}  // namespace qv

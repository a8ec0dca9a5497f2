// The money board of the round game's team menu and the intermission.
#pragma once

namespace qv {

// Draws the board on the virtual screen (the 2D state of begin2d); stores each listed
// player's worth as drawn in its board worth.
void drawmoneyboard();

}  // namespace qv

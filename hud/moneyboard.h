// The money board of the round game's team menu and the intermission.
#pragma once

namespace qv {

// Draws the board on the virtual screen (the 2D state of begin2d); stores each listed
// player's worth as drawn in its board worth. While the team menu offers the local
// player the corporations, each of their columns' headers is drawn as the button it is:
// the toolkit's panel behind the name and the price, lit under the mouse.
void drawmoneyboard();

// The header of column 0..2 (a corporation's name and price): the box the team menu's
// button for that corporation covers (x, y, width, height on the virtual screen).
void moneyboardheader(int column, float box[4]);

}  // namespace qv

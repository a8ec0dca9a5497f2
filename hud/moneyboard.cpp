// The money board: the corporations' share prices and every player's worth by team,
// drawn on the virtual screen. Its rows come from the game rules (moneyboardcolumn).
#include "hud/moneyboard.h"

#include "device/draw2d.h"
#include "device/text.h"
#include "gameplay/corporations.h"

namespace qv {

void drawmoneyboard() {
  drawimage(-1, 2, 126, 1020, 480, 0, 0, 0, 0, 0.5f);
  for (int column = 0; column < 4; column++) {
    float x = 252.0f * float(column) + 8;
    int team = column == 3 ? civilianteam : column;
    const float *colour = teamcolours[team];
    if (column < 3) {
      printtext(teamnames[team], x, 104, 24, text_shadow | text_raw, colour[0], colour[1], colour[2], 1);
      char price[48];
      moneyboardprice(column, price, sizeof price);
      printtext(price, x + 228, 104, 24, text_shadow | text_right | text_raw, colour[0], colour[1], colour[2], 1);
    }
    if (roundstate == 0)
      printtext("/i.", 252.0f * float(column) + 4, 104, 24, text_shadow, 1, 1, 1, 1, {column + 1});
    boardrow rows[maxplayers];
    int count = moneyboardcolumn(column, rows, maxplayers);
    for (int r = 0; r < count; r++) {
      const player &pl = players[rows[r].player];
      float y = 128.0f + 24.0f * float(r);
      float shade = pl.ready ? 1.0f : 0.5f;
      printtext(pl.name, 252.0f * float(column) + 4, y, 20, text_raw, colour[0] * shade, colour[1] * shade,
                colour[2] * shade, 1);
      printtext("$/I", x + 240, y, 20, text_right, colour[0] * shade, colour[1] * shade, colour[2] * shade, 1,
                {rows[r].worth});
    }
  }
}

}  // namespace qv

// The money board: the corporations' share prices and every player's worth by team,
// drawn on the virtual screen. Its rows come from the game rules (moneyboardcolumn).
#include "hud/moneyboard.h"

#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/text.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "hud/hud.h"

namespace qv {

void moneyboardheader(int column, float box[4]) {
  box[0] = 252.0f * float(column) + 4;
  box[1] = 96;
  box[2] = 252;
  box[3] = 32;
}

// The team menu's hidden button over a column's header, there while the local player
// chooses a corporation: the button that stores the column's team into its choice.
static const buttonrecord *headerbutton(int column) {
  if (localplayer < 0 || localplayer >= maxplayers) return nullptr;
  const void *choice = &pendingchoice(localplayer);
  for (int b = 0; b < numbuttons && b < maxbuttons; b++) {
    const buttonrecord &bt = button[b];
    if (bt.hidden && bt.kind == button_setvalue && bt.target == choice && bt.value == column + 1) return &bt;
  }
  return nullptr;
}

void drawmoneyboard() {
  drawimage(-1, 2, 126, 1020, 480, 0, 0, 0, 0, 0.5f);
  for (int column = 0; column < 4; column++) {
    float x = 252.0f * float(column) + 8;
    int team = column == 3 ? civilianteam : column;
    const float *colour = teamcolours[team];
    // Before the first round the columns are numbered, and the name follows the number.
    float namex = x;
    if (roundstate == 0) {
      printtext("/i.", 252.0f * float(column) + 4, 104, 24, text_shadow, 1, 1, 1, 1, {column + 1});
      const textvalue number[] = {column + 1};
      namex = 252.0f * float(column) + 4 + textwidth(expandtext("/i. ", 0, number, 1), 24);
    }
    if (column < 3) {
      // The team menu's button over the header is drawn here, under the writing; the
      // button itself is not drawn.
      if (const buttonrecord *bt = headerbutton(column))
        drawpanel(bt->x, bt->y, bt->width, bt->height, bt->hover, 0, 1, 1, 1, 1);
      char price[48];
      moneyboardprice(column, price, sizeof price);
      const float pricewidth = textwidth(price, 24);
      printtext(teamnames[team], namex, 104, fittedtextsize(teamnames[team], 24, x + 228 - pricewidth - 8 - namex),
                text_shadow | text_raw, colour[0], colour[1], colour[2], 1);
      printtext(price, x + 228, 104, 24, text_shadow | text_right | text_raw, colour[0], colour[1], colour[2], 1);
    }
    boardrow rows[maxplayers];
    int count = moneyboardcolumn(column, rows, maxplayers);
    for (int r = 0; r < count; r++) {
      const player &pl = players[rows[r].player];
      float y = 128.0f + 24.0f * float(r);
      float shade = pl.ready ? 1.0f : 0.5f;
      // A long name is written smaller, to end before the worth.
      const textvalue value[] = {rows[r].worth};
      const char *worth = expandtext("$/I", 0, value, 1);
      const float room = x + 240 - textwidth(worth, 20) - 8 - (252.0f * float(column) + 4);
      printtext(pl.name, 252.0f * float(column) + 4, y, fittedtextsize(pl.name, 20, room), text_raw,
                colour[0] * shade, colour[1] * shade, colour[2] * shade, 1);
      printtext("$/I", x + 240, y, 20, text_right, colour[0] * shade, colour[1] * shade, colour[2] * shade, 1, value,
                1);
    }
  }
}

}  // namespace qv

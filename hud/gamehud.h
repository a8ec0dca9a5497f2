// The game HUD's text layer: the info page with the share prices and the mission page,
// the clock, the money board when the game wants it, the player's cash and share value,
// and the server announcements. The page is built as a list of texts from the current
// tables (buildgamehud) and then printed (drawgamehud), so what it says and where can be
// read without a window.
#pragma once

namespace qv {

// Clock digits: a world-clock time as hours on a 12-hour dial (0 shown as 12), the tens
// and units of the minutes; a round timer as minutes, the tens and units of the seconds.
struct clockdigits {
  int a, tens, units;
};
clockdigits worldclockdigits(int time);
clockdigits roundtimerdigits(int ticks);

// The estimated stock increase of a mission's value, in whole percent.
int stockestimate(int value);

constexpr int hudtextsize = 192;
struct hudtext {
  char text[hudtextsize];  // expanded: printed without "/" codes
  float x, y, size;
  int flags;
  int font;
  float r, g, b, a;
};
constexpr int maxhudtexts = 640;
struct gamehudpage {
  int infosquare;  // the light-grey square of the info page under the texts
  int moneyboard;  // -1, or the number of texts printed before the money board is drawn
  int count;
  hudtext texts[maxhudtexts];
};

// The page for the local player (empty without one), in drawing order: the info page,
// the missions, the clock, the money board's turn, the cash and the announcements.
void buildgamehud(gamehudpage &page);
// The mission page's lines (without the heading lines) for a team, each expanded; returns
// the line count.
int missionlines(int team, char (*lines)[hudtextsize], int maxlines);

}  // namespace qv

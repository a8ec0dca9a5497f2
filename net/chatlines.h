// The ring of recent chat lines and server announcements that the HUD shows.
#pragma once

namespace qv {

constexpr int numchatlines = 256;
struct chatline {
  int kind;        // 0 server announcement, 1 said by a human, 2 heard from a phone, 4 admin reply
  int timetolive;  // ticks left; shown while above 0
  int length;
  int source;      // the human (kind 1), the phone item (kind 2), the player or -1
  int volume;      // 0 whisper, 1 say, 2 yell
  char text[128];
};
extern chatline chatlines[numchatlines];
extern int chatlinenext;

// Takes the next slot (the oldest line). A source outside its kind's table (players 256,
// humans 512, items 1024) is stored as -1.
void addchatline(int kind, const char *text, int source, int volume);
void clearchatlines();      // at a game's start
void agechatlines();        // once per tick
void clearroundchatlines(); // at a round start: every line ends, announcements too

}  // namespace qv

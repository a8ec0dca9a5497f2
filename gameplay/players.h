// Player records: creating the local player, cleaning names, and taking players out of
// a game.
#pragma once
#include "gameplay/gameplay.h"

namespace qv {

constexpr int playernamelength = 32;  // 31 characters and a terminator
// The part of a player record that the game rules keep beside its controls: the name,
// the login pair, the account, the money and the team.
struct playerprofile {
  char name[playernamelength];
  int loginid, loginkey;
  int account;  // -1 none
  int money;
  int team;     // -1 none, 0..4 the corporations, 7 a new player or civilian
  int requestwrite, requestread;
  float zoomtarget, zoom;  // the view zoom of the controls, 0..1
};
extern playerprofile playerprofiles[maxplayers];

// 1 while a menu that needs the mouse cursor is open (the in-game menu and the round
// start change it; the game loop draws the cursor while it is set).
extern int menuopen;

// The first free record (lowest index), cleared and made active with account -1, team 7,
// human -1 and money 50000; -1 when all 256 are in use.
int createplayer();
// Cleans the name in place: the name is cut at 31 characters, "/" becomes a blank,
// blanks are trimmed at both ends, an empty name becomes "Noname".
void fixplayername(int player);
// Takes the player out of the game and marks the record inactive.
void removeplayer(int player);

}  // namespace qv

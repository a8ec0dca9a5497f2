// Player records: creating, cleaning and removing players, copying their controls into
// their humans every tick, and saving their carried items between rounds.
#pragma once
#include "gameplay/gameplay.h"

namespace qv {

// 1 while a menu that needs the mouse cursor is open (the in-game menu and the round
// start change it; the game loop draws the cursor while it is set).
extern int menuopen;

// What the player rules need of higher layers and of item routines that live elsewhere.
// The network side registers the account entry (registeraccounthooks) and the items'
// owner the item entries; an empty entry does nothing (createitem: -1).
struct playerhookrecord {
  // The account's money becomes the given amount (a player leaving, the account worth).
  void (*setaccountmoney)(int account, int money);
  // A new item at a position (velocity and rows may be null): its index or -1.
  int (*createitem)(int type, const float *position, const float *velocity, const float *rows);
  void (*deleteitem)(int item);
};
extern playerhookrecord playerhooks;

// The first inactive record of the 256, or -1.
int findfreeplayer();
// The first free record, cleared and made active: account -1, team 7, human -1, money
// 50000, body factor 1, a random look; -1 when all 256 are in use.
int createplayer();
// Cleans the name in place: "/" becomes a blank, the name is cut at 31 characters,
// blanks are trimmed at both ends, an empty name becomes "Noname".
void fixplayername(int player);
// Sells the player's shares, stores its money in its account in the round and world
// games, gives up its manager posts, leaves its body in the world and frees the record.
void removeplayer(int player);

// The carried items of the player's human saved in its record, and recreated at its
// new human.
void buildinventorylist(int player);
void restoreinventory(int player);

// Money arithmetic: the sum truncated toward zero and held within the 32-bit range.
int addmoney(int money, double amount);

}  // namespace qv

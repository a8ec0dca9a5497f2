// The player rules the human step calls, registered in its hooks (humans/humans.h).
#include "frame/state.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "world/cityrecords.h"

namespace qv {

static int validplayer(int p) { return p >= 0 && p < maxplayers; }

// A new human takes its player's team. The face and appearance values arrive with the
// player's appearance fields.
static void copyplayerlook(int p, int h) {
  if (!validplayer(p) || h < 0 || h >= maxhumans) return;
  humans[h].corporation = playerprofiles[p].team;
}

static void unlinkplayer(int p, int h) {
  if (validplayer(p) && players[p].human == h) players[p].human = -1;
}

static int playerteam(int p) { return validplayer(p) ? playerprofiles[p].team : -1; }
static int playerinputbits(int p) { return validplayer(p) ? players[p].inputbits : 0; }

// Shares and the stock market arrive with the corporations' rules.
void sellallstock(int) {}
// The money a death costs arrives with the game rules of rounds and the world game.
void deathpenalty(int) {}
// The penalty for hurting an innocent arrives with the players' money rules.
void shooterpenalty(int, int) {}

// A player whose human died: in the world game its shares are sold, it pays its death
// penalty, and in the world game it gives up its manager posts and becomes a civilian.
static void playerdeath(int p) {
  if (!validplayer(p)) return;
  if (gamemode == 4) sellallstock(p);
  deathpenalty(p);
  if (gamemode == 4) {
    for (int c = 0; c < 5; c++)
      if (corporations[c].manager == p) corporations[c].manager = -1;
    playerprofiles[p].team = 7;
  }
}

void registerhumanhooks() {
  humanhooks.copyplayerlook = copyplayerlook;
  humanhooks.unlinkplayer = unlinkplayer;
  humanhooks.playerteam = playerteam;
  humanhooks.playerdeath = playerdeath;
  humanhooks.shooterpenalty = shooterpenalty;
  humanhooks.playerinputbits = playerinputbits;
  // The death tax of a player-less body's account is the accounts' rule (network side).
}

}  // namespace qv

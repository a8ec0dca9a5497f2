// The player rules the human step calls, registered in its hooks (humans/humans.h).
#include <cstring>

#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "world/cityrecords.h"

namespace qv {

static int validplayer(int p) { return p >= 0 && p < maxplayers; }

// A new human takes its player's team, face, look, suit and sunglasses.
static void copyplayerlook(int p, int h) {
  if (!validplayer(p) || h < 0 || h >= maxhumans) return;
  const player &pl = players[p];
  human &hu = humans[h];
  hu.corporation = pl.team;
  memcpy(hu.face[0], pl.faceoffsets[0], sizeof hu.face[0]);
  memcpy(hu.face[1], pl.faceoffsets[1], sizeof hu.face[1]);
  memcpy(hu.face[2], pl.facescales[0], sizeof hu.face[2]);
  memcpy(hu.face[3], pl.facescales[1], sizeof hu.face[3]);
  hu.appearance[0] = pl.skin;
  hu.appearance[1] = pl.hair;
  hu.appearance[2] = pl.eyecolour;
  hu.suit = pl.fancysuit;
  hu.glasses = pl.sunglasses;
}

static void unlinkplayer(int p, int h) {
  if (validplayer(p) && players[p].human == h) players[p].human = -1;
}

static int playerteam(int p) { return validplayer(p) ? players[p].team : -1; }
static int playerinputbits(int p) { return validplayer(p) ? players[p].inputbits : 0; }

// A player whose human died: in the world game its shares are sold, it pays its death
// penalty, and in the world game it gives up its manager posts and becomes a civilian.
static void playerdeath(int p) {
  if (!validplayer(p)) return;
  if (gamemode == 4) sellallstock(p);
  deathpenalty(p);
  if (gamemode == 4) {
    for (int c = 0; c < 5; c++)
      if (corporations[c].manager == p) corporations[c].manager = -1;
    players[p].team = 7;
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

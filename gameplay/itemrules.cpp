// The game rules and vehicle routines the item code calls, registered in its hooks
// (humans/items.h), and the item routines the player rules call (playerhooks).
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/sites.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"

namespace qv {

static int validplayer(int p) { return p >= 0 && p < maxplayers; }

static int currentroundstate() { return roundstate; }

static int playerhuman(int p) { return validplayer(p) ? players[p].human : -1; }

// A player with a team and the manager flag, which the round game gives one player for
// the whole game.
static int playermanages(int p) {
  return validplayer(p) && players[p].team != -1 && players[p].manager ? 1 : 0;
}

// The hands open and close a team's base doors from its base box widened by 4.
static int nearownbase(int team, const float *point) { return inbase(point, team, 4); }

// "/godmode" (an administrator's command) switches it for the player.
static int godmode(int p) { return validplayer(p) && players[p].godmode ? 1 : 0; }

// A new item for the player rules (sites, saved Keys): unrotated when no rows are given.
static int newitem(int type, const float *position, const float *velocity, const float *rows) {
  static const float unrotated[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return createitem(type, position, velocity, rows ? rows : unrotated);
}

void registeritemhooks() {
  playerhooks.createitem = newitem;
  playerhooks.deleteitem = deleteitem;
  itemhooks.roundstate = currentroundstate;
  itemhooks.playerhuman = playerhuman;
  itemhooks.playermanages = playermanages;
  itemhooks.godmode = godmode;
  itemhooks.inbase = nearownbase;
  itemhooks.damageobject = damageobject;
  itemhooks.immobilise = immobiliseobject;
  itemhooks.despawnobject = despawnobject;
}

}  // namespace qv

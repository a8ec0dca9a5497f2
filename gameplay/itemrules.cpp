// The game rules and vehicle routines the item code calls, registered in its hooks
// (humans/items.h), and the item routines the player rules call (playerhooks).
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"

namespace qv {

static int validplayer(int p) { return p >= 0 && p < maxplayers; }

static int currentroundstate() { return roundstate; }

static int playerhuman(int p) { return validplayer(p) ? players[p].human : -1; }

static int playermanages(int p) {
  if (!validplayer(p)) return 0;
  int team = players[p].team;
  return team >= 0 && team < maxcorporations && corporations[team].manager == p;
}

static int inbase(int team, const float *point) {
  if (team < 0 || team >= maxcorporations) return 0;
  const corporation &c = corporations[team];
  for (int k = 0; k < 3; k++)
    if (point[k] < c.baseboxmin[k] - 4 || point[k] > c.baseboxmax[k] + 4) return 0;
  return 1;
}

// God mode arrives with the administrators' commands; until then nobody has it.
static int godmode(int) { return 0; }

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
  itemhooks.inbase = inbase;
  itemhooks.damageobject = damageobject;
  itemhooks.immobilise = immobiliseobject;
  itemhooks.despawnobject = despawnobject;
}

}  // namespace qv

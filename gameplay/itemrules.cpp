// The game rules and vehicle routines the item code calls, registered in its hooks
// (humans/items.h).
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"

namespace qv {

static int validplayer(int p) { return p >= 0 && p < maxplayers; }

static int currentroundstate() { return roundstate; }

static int playerhuman(int p) { return validplayer(p) ? players[p].human : -1; }

static int playermanages(int p) {
  if (!validplayer(p)) return 0;
  int team = playerprofiles[p].team;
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

void registeritemhooks() {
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

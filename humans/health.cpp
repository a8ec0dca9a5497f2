// Health after the wounds: bleeding, death, releasing a dead body's player, the removal
// of bodies, and healing in hospitals.
#include "frame/eventwriters.h"
#include "frame/state.h"
#include "humans/humanlocal.h"
#include "world/cityrecords.h"

namespace qv {

static const int releasetime = 2700;

void bleedhuman(int h) {
  human &hu = humans[h];
  if (hu.health < -4) return;
  if (!hu.bleeding && hu.health > 0) return;
  uint32_t hh = uint32_t(h);
  if ((uint32_t(tickcount) & 255) != ((hh * hh * hh) & 255)) return;
  hu.health -= hu.health > 10 ? 2 : 1;
  if (hu.health > 0) {
    float p[3] = {hu.position[0], hu.position[1] + 0.5f, hu.position[2]};
    eventbullethit(0, 3, p, p);
  }
}

static int siteholds(const site &l, const float *p) {
  for (int k = 0; k < 3; k++)
    if (p[k] < l.propfields.boxmin[k] || p[k] > l.propfields.boxmax[k]) return 0;
  return 1;
}

// The dead body releases its player after a while; every peer hears the body is
// nobody's (the player's event alone leaves the body's link on the clients).
static void releaseplayer(human &hu, int h) {
  if (hu.player == -1) {
    if (hu.account >= 0 && humanhooks.taxaccount) humanhooks.taxaccount(hu.account);
    hu.account = -1;
    return;
  }
  int p = hu.player;
  if (humanhooks.playerdeath) humanhooks.playerdeath(p);
  if (humanhooks.unlinkplayer) humanhooks.unlinkplayer(p, h);
  eventplayer(p);
  hu.player = -1;
  hu.account = -1;
  eventhuman(h);
}

void deathstep(int h) {
  human &hu = humans[h];
  if (!hu.active) return;
  if (hu.health < -4) {
    if (hu.corpsetimer < releasetime) releaseplayer(hu, h);
    hu.corpsetimer--;
    if (gamemode == 3 && hu.corpsetimer < 4) hu.corpsetimer = 4;
  } else if (hu.player == -1) {
    hu.corpsetimer--;
  } else {
    hu.corpsetimer = 3600;
  }
  for (int l = 0; l < numofsites && l < maxsites; l++) {
    if (sites[l].kind != sitehospital || !siteholds(sites[l], hu.position)) continue;
    if (hu.player == -1) {
      if (gamemode == 4) hu.corpsetimer = 0;
    } else if ((tickcount & 31) == 0 && hu.health >= -4 && hu.health < 100) {
      hu.health++;
      hu.bleeding = 0;
    }
  }
  if (hu.corpsetimer < 1) deletehuman(h);
}

}  // namespace qv

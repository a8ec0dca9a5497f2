#include "gameplay/players.h"

#include <cmath>
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/sites.h"
#include "humans/humans.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"
#include "physics/bodies.h"

namespace qv {

player players[maxplayers];
int menuopen = 0;
playerhookrecord playerhooks;

static int validplayer(int p) { return p >= 0 && p < maxplayers; }

int addmoney(int money, double amount) {
  double sum = std::trunc(double(money) + amount);
  if (!(sum == sum)) return money;
  if (sum > 2147483647.0) return 2147483647;
  if (sum < -2147483648.0) return -2147483647 - 1;
  return int(sum);
}

int findfreeplayer() {
  for (int p = 0; p < maxplayers; p++)
    if (!players[p].active) return p;
  return -1;
}

int createplayer() {
  int p = findfreeplayer();
  if (p < 0) return -1;
  player &pl = players[p];
  memset(&pl, 0, sizeof pl);
  pl.account = -1;
  pl.active = 1;
  pl.team = civilianteam;
  pl.human = -1;
  pl.money = 50000;
  pl.menuid = gamemode == 3 && roundstate == 1 ? 2 : 0;
  pl.bodyfactor = 1;
  static const float offsets[2][3] = {{0.046875f, 0.046875f, -0.15f}, {-0.046875f, 0.046875f, -0.15f}};
  memcpy(pl.faceoffsets, offsets, sizeof offsets);
  for (auto &scale : pl.facescales) scale[0] = scale[1] = scale[2] = 1;
  pl.eyecolour = rand() % 3;
  pl.skin = rand() & 7;
  pl.hair = rand() & 3;
  pl.waitingintersection = -1;
  pl.typedlineevent = -1;
  return p;
}

void fixplayername(int player) {
  if (!validplayer(player)) return;
  char *name = players[player].name;
  // The stored name may fill the whole field without a terminator. The name is cut at
  // 31 characters first; the blanks are trimmed from what is left.
  size_t length = strnlen(name, playernamelength - 1);
  char cleaned[playernamelength];
  memcpy(cleaned, name, length);
  cleaned[length] = 0;
  for (size_t i = 0; i < length; i++)
    if (cleaned[i] == '/') cleaned[i] = ' ';
  size_t start = 0;
  while (start < length && cleaned[start] == ' ') start++;
  size_t end = length;
  while (end > start && cleaned[end - 1] == ' ') end--;
  if (end == start) {
    memset(name, 0, playernamelength);
    strcpy(name, "Noname");
    return;
  }
  memmove(name, cleaned + start, end - start);
  memset(name + (end - start), 0, playernamelength - (end - start));
}

void removeplayer(int p) {
  if (!validplayer(p) || !players[p].active) return;
  player &pl = players[p];
  sellstock(p, pl.shares);
  sellallstock(p);
  if ((gamemode == 3 || gamemode == 4) && pl.account >= 0 && playerhooks.setaccountmoney)
    playerhooks.setaccountmoney(pl.account, pl.money);
  for (int c = 0; c < numofstocks; c++)
    if (corporations[c].manager == p) corporations[c].manager = -1;
  int h = pl.human;
  if (h >= 0 && h < maxhumans && humans[h].player == p) {
    humans[h].account = pl.account;
    humans[h].player = -1;
  }
  pl.active = 0;
  eventplayer(p);
}

// The summary entry of an item in a place (the hand flags come with the items' magazine
// fields).
static int summaryentry(int item) {
  if (item < 0 || item >= maxitems) return -1;
  return items[item].type;
}

void syncplayershumans() {
  for (int p = 0; p < maxplayers; p++) {
    player &pl = players[p];
    if (!pl.active) continue;
    int h = pl.human;
    if (h >= 0 && h < maxhumans) {
      human &hu = humans[h];
      hu.shares = pl.shares;
      if (hu.object == -1) {
        if (pl.controlkind == 1) {
          memcpy(hu.controls, pl.controls, sizeof hu.controls);
        } else {
          hu.controls[4] = hu.yaw;
          hu.controls[5] = hu.pitch;
        }
      } else if (pl.controlkind == 2 || pl.controlkind == 3) {
        memcpy(hu.controls, pl.controls, sizeof hu.controls);
      }
      hu.inputbits = pl.inputbits;
      hu.gait = pl.speedmode;
      pl.health = hu.health < 0 ? 0 : hu.health;
      for (int s = 0; s < numofhandslots; s++) {
        handslot &summary = pl.handslots[s];
        const slotlist &list = hu.slotlists[s];
        int count = list.count < 0 ? 0 : list.count > maxslotitems ? maxslotitems : list.count;
        summary.count = 0;
        for (int i = 0; i < count; i++) {
          int entry = summaryentry(list.items[i]);
          if (entry >= 0) summary.entry[summary.count++] = entry;
        }
      }
    }
    if (pl.account >= 0 && playerhooks.setaccountmoney && (gamemode == 3 || gamemode == 4)) {
      int worth = pl.money;
      if (ismember(p)) {
        float keep = gamemode == 4 ? 0.95f : 0.99f;
        worth = addmoney(pl.money, double(pl.shares) * double(stocks[pl.team].price * keep));
      }
      playerhooks.setaccountmoney(pl.account, worth);
    }
    pl.previnputbits = pl.inputbits;
  }
}

// The Keys of cars that still run are saved: in the world game by the car's object index,
// otherwise by its object type and colour. Guns, magazines, the Bandage and Cash are
// saved with the items' own fields (rounds, contents, bills) once items have them.
void buildinventorylist(int p) {
  if (!validplayer(p)) return;
  player &pl = players[p];
  for (savedplace &place : pl.saved) place.count = 0;
  int h = pl.human;
  if (h < 0 || h >= maxhumans || !humans[h].active) return;
  for (int s = 0; s < numofhandslots; s++) {
    const slotlist &list = humans[h].slotlists[s];
    int count = list.count < 0 ? 0 : list.count > maxslotitems ? maxslotitems : list.count;
    savedplace &place = pl.saved[s];
    for (int i = 0; i < count; i++) {
      int item = list.items[i];
      if (item < 0 || item >= maxitems || !items[item].active || items[item].type != itemkey) continue;
      int car = items[item].keyobject;
      if (car < 0 || car >= maxobjects || !objects[car].active || objects[car].health <= 0) continue;
      saveditem &entry = place.entries[place.count++];
      entry.type = itemkey;
      entry.a = gamemode == 4 ? car : objects[car].type;
      entry.b = gamemode == 4 ? 0 : objects[car].colour;
    }
  }
}

void restoreinventory(int p) {
  if (!validplayer(p)) return;
  player &pl = players[p];
  int h = pl.human;
  if (h < 0 || h >= maxhumans || !humans[h].active) return;
  const float *at = humans[h].bones[0].position;
  for (int s = 0; s < numofhandslots; s++) {
    savedplace &place = pl.saved[s];
    int count = place.count < 0 ? 0 : place.count > 8 ? 8 : place.count;
    for (int i = 0; i < count; i++) {
      const saveditem &entry = place.entries[i];
      // A round game's corporation car for teams 0..2; the world game's kept cars come
      // back with the day's restore.
      if (entry.type != itemkey || gamemode == 4 || pl.team < 0 || pl.team > 2) continue;
      int car = spawnteamvehicle(entry.a, pl.team, entry.b);
      if (car < 0) continue;
      int key = playerhooks.createitem ? playerhooks.createitem(itemkey, at, nullptr, nullptr) : -1;
      if (key < 0) {
        deleteobject(car);
        continue;
      }
      items[key].keyobject = car;
      moveitem(key, -1, h, s);
    }
  }
}

}  // namespace qv

#include "gameplay/players.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/sites.h"
#include "gameplay/worldgame.h"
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
    human &hu = humans[h];
    hu.account = pl.account;
    hu.player = -1;
    // Nobody holds its controls now: it walks no further, a car it drives brakes, a
    // helicopter it flies comes down by itself and idles its rotor, and what it pressed (a
    // gun's trigger) is let go without a press or a release of its own. It looks on where it
    // looked.
    for (int w = 0; w <= 3; w++) hu.controls[w] = 0;
    hu.inputbits = hu.previnputbits = 0;
    // The body stays in the world, nobody's now: every peer hears so with the player's
    // end, so none goes on naming it after a player who is gone (or the next in its record).
    eventhuman(h);
  }
  pl.active = 0;
  eventplayer(p);
}

// The first item inside a container, -1 none.
static int firstcontent(const item &it) {
  if (it.contentcount <= 0) return -1;
  int inner = it.contents[0];
  return inner >= 0 && inner < maxitems && items[inner].active ? inner : -1;
}

// The summary entry of an item in a place: its type, and in a hand the gun flags (0x100 a
// magazine in it, 0x200 that magazine empty) and the rounds of a type with a capacity.
static int summaryentry(int i, int inhand) {
  if (i < 0 || i >= maxitems) return -1;
  const item &it = items[i];
  int entry = it.type;
  if (!inhand || it.type < 0 || it.type >= numofitemtypes) return entry;
  if (itemtypes[it.type].gun) {
    int magazine = firstcontent(it);
    if (magazine >= 0) {
      entry |= 0x100;
      if (items[magazine].rounds <= 0) entry |= 0x200;
    }
  }
  if (itemtypes[it.type].capacity > 0) entry |= it.rounds << 8;
  return entry;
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
          int entry = summaryentry(list.items[i], s < 2);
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

// Guns, magazines and Bandages with their rounds, Cash with its bills, and the Keys of
// cars that still run: in the world game by the car's object index (the car is kept for
// the night), otherwise by its object type and colour.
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
    for (int i = 0; i < count && place.count < 8; i++) {
      int n = list.items[i];
      if (n < 0 || n >= maxitems || !items[n].active) continue;
      const item &it = items[n];
      saveditem entry = {it.type, 0, 0};
      if (it.type >= 0 && it.type <= itembandage) {
        int magazine = firstcontent(it);
        if (magazine >= 0) {
          const item &m = items[magazine];
          entry.a = 1;
          entry.b = m.rounds;
          int capacity = m.type >= 0 && m.type < numofitemtypes ? itemtypes[m.type].capacity : 0;
          if (it.rounds > 0 && m.rounds <= capacity) entry.b++;
        } else {
          entry.b = it.rounds;
        }
      } else if (it.type == itemcash2) {
        entry.a = it.lastbill;
        entry.b = int(it.billcodes);
      } else if (it.type == itemkey) {
        int car = it.keyobject;
        if (car < 0 || car >= maxobjects || !objects[car].active || objects[car].health <= 0) continue;
        entry.a = gamemode == 4 ? car : objects[car].type;
        entry.b = gamemode == 4 ? 0 : objects[car].colour;
        if (gamemode == 4) keepcar(car);
      } else {
        continue;
      }
      place.entries[place.count++] = entry;
    }
  }
}

static int newsaveditem(int type, const float *at) {
  return playerhooks.createitem ? playerhooks.createitem(type, at, nullptr, nullptr) : -1;
}

// A new Key for the car, put into the place; the car goes when no Key can be made. 1 when
// the Key was made.
static int restorekey(int h, int s, int car, int ownedcar, const float *at) {
  if (car < 0) return 0;
  int key = newsaveditem(itemkey, at);
  if (key < 0) {
    if (ownedcar) deleteobject(car);
    return 0;
  }
  items[key].keyobject = car;
  moveitem(key, -1, h, s);
  return 1;
}

// A kept Key whose vehicle found no room (a full object or item table, a base with every
// slot taken): the player is paid what a dealer pays for the Key, and everybody is told.
static void paykeptkey(int p, int type) {
  player &pl = players[p];
  const double value = vehiclekeyvalue(type);
  pl.money = addmoney(pl.money, value);
  paid(p);
  char text[160];
  const char *name = type >= 0 && type < maxobjecttypes ? objecttypes[type].name : "vehicle";
  snprintf(text, sizeof text, "No room for %s's %s: $%.0f paid for its Key", pl.name, name, value);
  eventmessage(0, text, -1, 0);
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
      if (entry.type >= 0 && entry.type <= itembandage) {
        int made = newsaveditem(entry.type, at);
        if (made < 0) continue;
        if (itemtypes[entry.type].gun && entry.a == 1) {
          items[made].rounds = 0;
          int magazine = newsaveditem(entry.type + 1, at);
          if (magazine >= 0) {
            items[magazine].rounds = entry.b < 0 ? 0 : entry.b;
            moveitem(made, magazine, -1, 0);
          }
        } else if (!itemtypes[entry.type].gun) {
          items[made].rounds = entry.b < 0 ? 0 : entry.b;
        }
        moveitem(made, -1, h, s);
      } else if (entry.type == itemcash2) {
        if (entry.a < 0 || entry.a >= maxcashbills) continue;
        int made = newsaveditem(itemcash2, at);
        if (made < 0) continue;
        items[made].lastbill = entry.a;
        items[made].billcodes = unsigned(entry.b) & ((1u << (3 * (entry.a + 1))) - 1);
        items[made].selectedbill = 0;
        moveitem(made, -1, h, s);
      } else if (entry.type == itemkey && gamemode == 4) {
        int car = -1;
        for (int k = 0; k < keptcars.count && k < maxkeptcars; k++)
          if (keptcars.cars[k].oldobject == entry.a) car = keptcars.cars[k].newobject;
        restorekey(h, s, car, 0, at);
      } else if (entry.type == itemkey && pl.team >= 0 && pl.team <= 2) {
        // A round game's corporation car for teams 0..2 only.
        if (!restorekey(h, s, spawnteamvehicle(entry.a, pl.team, entry.b), 1, at)) paykeptkey(p, entry.a);
      }
    }
  }
}

}  // namespace qv

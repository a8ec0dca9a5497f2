#include "gameplay/sites.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/logs.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"

namespace qv {

static int validplayer(int p) { return p >= 0 && p < maxplayers; }

static int inbox(const float *lo, const float *hi, const float *p, float margin) {
  for (int k = 0; k < 3; k++)
    if (!(lo[k] - margin <= p[k] && p[k] < hi[k] + margin)) return 0;
  return 1;
}

int inbase(const float *point, int c, float margin) {
  if (c < 0 || c >= maxcorporations || !point) return 0;
  return inbox(corporations[c].baseboxmin, corporations[c].baseboxmax, point, margin);
}

int insitebox(int s, const float *point, float margin) {
  if (s < 0 || s >= numofsites || s >= maxsites || !point) return 0;
  return inbox(sites[s].propfields.boxmin, sites[s].propfields.boxmax, point, margin);
}

int inheadquarters(const float *point, int c, float margin) {
  if (c < 0 || c >= maxcorporations || !point) return 0;
  return inbox(corporations[c].hqboxmin, corporations[c].hqboxmax, point, margin);
}

static human *humanof(int p) {
  if (!validplayer(p)) return nullptr;
  int h = players[p].human;
  if (h < 0 || h >= maxhumans || !humans[h].active) return nullptr;
  return &humans[h];
}

void findzone(int p) {
  human *hu = humanof(p);
  if (!hu) return;
  player &pl = players[p];
  const float *at = hu->position;
  for (int s = 0; s < numofsites && s < maxsites; s++) {
    int kind = sites[s].kind;
    int menu = kind == sitedealership ? 9
               : kind == siteconveniencestore || kind == sitegunshop || kind == siteburgershop ? 10 : 0;
    if (!menu || !insitebox(s, at, 0)) continue;
    if (pl.menuid == 0) {
      pl.menuid = menu;
      pl.menusite = s;
    }
    return;
  }
  for (int s = 0; s < numofsites && s < maxsites; s++) {
    if (sites[s].kind != sitebank || !insitebox(s, at, 0)) continue;
    if (pl.menuid == 0) {
      pl.menuid = 13;
      pl.menusite = s;
    }
    return;
  }
  if (pl.team >= 0 && pl.team < 5 && inbase(at, pl.team, 0)) {
    if (pl.menuid == 0) pl.menuid = 3;
    return;
  }
  pl.menuid = 0;
}

static void removeoffer(site &s, int n) {
  s.offers[n] = s.offers[s.offercount - 1];
  s.offercount--;
}

static int objectprice(int type) { return type >= 0 && type < maxobjecttypes ? objecttypes[type].price : 0; }

double vehiclekeyvalue(int type) { return 0.75 * double(objectprice(type)); }

void restockcardealers() {
  for (int i = 0; i < numofsites && i < maxsites; i++) {
    site &s = sites[i];
    if (s.kind != sitedealership) continue;
    if (s.offercount < 0 || s.offercount > maxsiteoffers) s.offercount = 0;
    int helicopter = 0;
    int n = 0;
    while (n < s.offercount) {
      if ((rand() & 7) == 0) {
        removeoffer(s, n);
        continue;
      }
      if (s.offers[n].type == 11) helicopter = 1;
      n++;
    }
    while (s.offercount < carsperdealership) {
      int r = rand() & 15, type;
      if (r <= 1)
        type = 7;
      else if (r <= 9)
        type = 0;
      else if (r <= 12)
        type = 8;
      else if (r == 15)
        type = (rand() & 15) == 0 ? 5 : 4;
      else
        type = (rand() & 1) == 1 || helicopter ? 6 : 11;
      siteoffer &o = s.offers[s.offercount++];
      o.type = type;
      o.price = objectprice(type);
      o.colour = rand() % 6;
    }
  }
}

void stockgunshops() {
  static const int stocked[10] = {itemmp5, itemmp5magazine, itemak47, itemak47magazine, itemm16,
                                  itemm16magazine, itemuzi, itemuzimagazine, itemmagnum, itemmagnumbullets};
  for (int i = 0; i < numofsites && i < maxsites; i++) {
    site &s = sites[i];
    if (s.kind != sitegunshop) continue;
    for (int k = 0; k < 10; k++) s.offers[k] = {stocked[k], itemtypes[stocked[k]].price, 0};
    s.offercount = 10;
  }
}

static void setbillboardoffers() {
  for (int i = 0; i < numofsites && i < maxsites; i++)
    if (sites[i].kind == siteconveniencestore && sites[i].offercount >= 4) sites[i].offers[3].price = billboard.price;
}

void resetbillboard() {
  billboard.price = 10000;
  memset(billboard.text, 0, sizeof billboard.text);
  strcpy(billboard.text, "Buy Stuff");
  setbillboardoffers();
}

// The offer behind a 1-based entry of the player's menu site, when that site is of kind.
static const siteoffer *menuoffer(int p, int entry, int kind) {
  if (!validplayer(p)) return nullptr;
  int s = players[p].menusite;
  if (s < 0 || s >= numofsites || s >= maxsites || sites[s].kind != kind) return nullptr;
  if (entry < 1 || entry > sites[s].offercount || entry > maxsiteoffers) return nullptr;
  return &sites[s].offers[entry - 1];
}

static int makeitem(int type, const float *position) {
  return playerhooks.createitem ? playerhooks.createitem(type, position, nullptr, nullptr) : -1;
}

// Puts the item into the first of the places first..last that takes it; one no place
// takes stays on the ground.
void offeritem(int item, int h, int first, int last) {
  for (int place = first; place <= last; place++)
    if (moveitem(item, -1, h, place)) return;
}

void paid(int p) {
  eventplayer(p);
  if (gamemode == 3) eventplayerfinance(p);
}

void buyservice(int p, int entry, const char *text) {
  human *hu = humanof(p);
  const siteoffer *offer = menuoffer(p, entry, siteconveniencestore);
  if (!hu || !offer) return;
  player &pl = players[p];
  if (pl.money < offer->price) return;
  int price = offer->price;
  switch (entry) {
    case 1: {
      int item = makeitem(itembandage, hu->position);
      if (item < 0) return;
      offeritem(item, pl.human, 2, 6);
      pl.purchases++;
      break;
    }
    case 2:
      // The suit is bought once: a second purchase is refused, not charged.
      if (pl.fancysuit) return;
      pl.fancysuit = hu->suit = 1;
      break;
    case 3:
      if (pl.sunglasses) return;
      pl.sunglasses = hu->glasses = 1;
      break;
    case 4: {
      const char *given = text ? text : "";
      memset(billboard.text, 0, sizeof billboard.text);
      memcpy(billboard.text, given, strnlen(given, billboardtextsize - 1));
      eventmessage(5, billboard.text, -1, 0);
      char line[128];
      snprintf(line, sizeof line, "%d %s billboard: %s", pl.account, pl.name, billboard.text);
      serverlog(line);
      billboard.price = billboard.price > maxbillboardprice / 2 ? maxbillboardprice : billboard.price * 2;
      setbillboardoffers();
      break;
    }
    default:
      return;
  }
  pl.money = addmoney(pl.money, -double(price));
  paid(p);
}

void buyfromsite(int p, int entry) {
  human *hu = humanof(p);
  const siteoffer *offer = menuoffer(p, entry, sitegunshop);
  if (!hu || !offer) return;
  player &pl = players[p];
  if (pl.purchases >= maxpurchases || pl.money < offer->price) return;
  int item = makeitem(offer->type, hu->position);
  if (item < 0) return;
  offeritem(item, pl.human, 2, 6);
  pl.money = addmoney(pl.money, -double(offer->price));
  pl.purchases++;
  eventplayer(p);
}

void buysiteitem(int p, int entry) {
  human *hu = humanof(p);
  const siteoffer *offer = menuoffer(p, entry, siteburgershop);
  if (!hu || !offer) return;
  player &pl = players[p];
  if (pl.purchases >= maxpurchases || pl.money < offer->price) return;
  if (entry == 1) {
    int item = makeitem(itemburger, hu->position);
    if (item < 0) return;
    offeritem(item, pl.human, 0, 6);
  }
  pl.money = addmoney(pl.money, -double(offer->price));
  pl.purchases++;
}

void buycar(int p, int entry) {
  human *hu = humanof(p);
  const siteoffer *offer = menuoffer(p, entry, sitedealership);
  if (!hu || !offer) return;
  player &pl = players[p];
  if (pl.cars > maxcars - 1 || pl.money < offer->price) return;
  site &s = sites[pl.menusite];
  float at[3] = {s.carpoint[0], s.carpoint[1], s.carpoint[2] - 4.0f * float(s.carcounter)};
  float rows[9];
  identitymatrix(rows);
  const float up[3] = {0, 1, 0};
  rotatematrixaroundaxis(rows, up, pi / 2);
  int car = createobject(offer->type, at, nullptr, rows, offer->colour);
  if (car < 0) return;
  int key = makeitem(itemkey, at);
  if (key < 0) {
    // No Key, no sale: the car goes again and nothing is charged.
    deleteobject(car);
    return;
  }
  items[key].keyobject = car;
  s.carcounter = (s.carcounter + 1) & 7;
  offeritem(key, pl.human, 2, 6);
  pl.money = addmoney(pl.money, -double(offer->price));
  pl.cars++;
  paid(p);
  removeoffer(s, entry - 1);
}

void sellvehiclekey(int p) {
  human *hu = humanof(p);
  if (!hu) return;
  const slotlist &hand = hu->slotlists[0];
  if (hand.count < 1) return;
  int key = hand.items[0];
  if (key < 0 || key >= maxitems || !items[key].active || items[key].type != itemkey) return;
  int car = items[key].keyobject;
  int valid = car >= 0 && car < maxobjects && objects[car].active;
  if (valid && objects[car].health > 0)
    players[p].money = addmoney(players[p].money, vehiclekeyvalue(objects[car].type));
  if (valid) objects[car].despawn = 0;
  if (playerhooks.deleteitem) playerhooks.deleteitem(key);
}

// A helicopter neither fits the garage hall (its rotor reaches above the hall's ceiling)
// nor could be flown out of it: it comes down in a base's yard, where nothing covers it.
// The round's own helicopter stands eight units behind the first slot; a kept one takes the
// first free spot of four ten units behind the slots' row, 12 before the first slot and 12,
// 24 and 36 after it, each 12 or more from the others and from the round's own, so that no
// two rotors (four units long) meet. A spot is free with no vehicle's centre within 9 of
// it. With its own base's four taken, it takes the free spot nearest its base in the yards
// of the bases no team of the round has (the round game's teams are the first three
// corporations), and only when those are full the nearest free spot of another team's
// yard; -1 when every yard is full.
constexpr float helicopterclearance = 9;
constexpr int roundteams = 3;
constexpr int yardspots = 4;

static int helicopterspotfree(const float *at) {
  for (const object &ob : objects)
    if (ob.active && std::hypot(ob.position[0] - at[0], ob.position[2] - at[2]) < helicopterclearance) return 0;
  return 1;
}

// Spot k of a corporation's yard in at; 0 when its base has no vehicle slots (no yard).
static int yardspot(const corporation &corp, int k, float *at) {
  if (corp.numofvehicleslots <= 0) return 0;
  static const float along[yardspots] = {-12, 12, 24, 36};
  const vehicleslot &first = corp.vehicleslots[0];
  for (int j = 0; j < 3; j++) at[j] = first.position[j] + first.rows[6 + j] * 10 + first.rows[j] * along[k];
  return 1;
}

static int yardhelicopter(int c, int k, int colour) {
  float at[3];
  if (!yardspot(corporations[c], k, at)) return -1;
  return createobject(helicopter, at, nullptr, corporations[c].vehicleslots[0].rows, colour);
}

static int spawnteamhelicopter(int c, int colour) {
  float at[3];
  for (int k = 0; k < yardspots; k++)
    if (yardspot(corporations[c], k, at) && helicopterspotfree(at)) return yardhelicopter(c, k, colour);
  const corporation &own = corporations[c];
  float home[3];
  for (int j = 0; j < 3; j++) home[j] = (own.baseboxmin[j] + own.baseboxmax[j]) / 2;
  // Elsewhere: first the yards of the bases no team of the round has, then the others'.
  for (int teams = 0; teams < 2; teams++) {
    int best = -1, spot = 0;
    float nearest = 0;
    for (int other = 0; other < maxcorporations; other++) {
      if (other == c || (other < roundteams) != (teams == 1)) continue;
      for (int k = 0; k < yardspots; k++) {
        if (!yardspot(corporations[other], k, at) || !helicopterspotfree(at)) continue;
        const float d = std::hypot(at[0] - home[0], at[2] - home[2]);
        if (best < 0 || d < nearest) best = other, spot = k, nearest = d;
      }
    }
    if (best >= 0) return yardhelicopter(best, spot, colour);
  }
  return -1;
}

int spawnteamvehicle(int type, int c, int colour) {
  if (c < 0 || c >= maxcorporations) return -1;
  corporation &corp = corporations[c];
  int count = corp.numofvehicleslots < maxvehicleslots ? corp.numofvehicleslots : maxvehicleslots;
  if (type == helicopter) return spawnteamhelicopter(c, colour);
  for (int i = 0; i < count; i++) {
    vehicleslot &slot = corp.vehicleslots[i];
    if (slot.used) continue;
    slot.used = 1;
    return createobject(type, slot.position, nullptr, slot.rows, colour);
  }
  return -1;
}

void shopchoice(int p, int menuid, int choice, const char *text) {
  if (!validplayer(p) || menuid != players[p].menuid) return;
  player &pl = players[p];
  if (menuid == 11) {
    if (choice == 1) sellvehiclekey(p);
    if (choice == 16) pl.menuid = 9;
    return;
  }
  if (menuid != 10) return;
  int s = pl.menusite;
  if (s < 0 || s >= numofsites || s >= maxsites) return;
  if (choice == 16) {
    pl.menuid = 9;
    return;
  }
  switch (sites[s].kind) {
    case siteconveniencestore: buyservice(p, choice, text); break;
    case sitedealership:
      buycar(p, choice);
      pl.menuid = 9;
      break;
    case sitegunshop: buyfromsite(p, choice); break;
    case siteburgershop: buysiteitem(p, choice); break;
    default: break;
  }
}

}  // namespace qv

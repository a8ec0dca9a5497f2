/*
 * Runs the game-clock day of a round each tick and carries players and their cars over to the next
 * day. updateworld is the per-tick entry: it expires bots, turns a starting round (state 1) into a
 * running one (state 2) set to daystart, and then advances worldclock by worldclockstep and fires
 * the timed work whose clock values it reaches exactly. At dayend, endday records where each
 * player's body stands and what it sits in, then calls startround. worldgamestartround then
 * recreates the cars listed in keptcars by keepcar and rebuilds those players at their recorded
 * spots, seating each in the new copy of its car. The clock, keptcars and the global player,
 * human, corporation and stock tables are the state these steps share.
 */
#include "gameplay/worldgame.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "frame/config.h"
#include "frame/debugrecords.h"
#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/bots.h"
#include "gameplay/corporations.h"
#include "gameplay/missions.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "gameplay/sites.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"

namespace qv {

// Filled by keepcar and emptied by endday and resetworldgame; worldgamestartround reads it,
// writing each entry's newobject.
keptcarlist keptcars;
int worldclockstep = 10;

// Puts the kept-car list and the clock step back to their starting values.
void resetworldgame() {
  keptcars.count = 0;
  worldclockstep = 10;
}

// Returns 1 when the object is already listed or is added now, and 0 for an invalid or inactive
// object or a full list. An added entry copies the type, colour, position and orientation rows,
// and its newobject stays -1 until worldgamestartround recreates the car.
int keepcar(int o) {
  if (o < 0 || o >= maxobjects || !objects[o].active) return 0;
  for (int k = 0; k < keptcars.count; k++)
    if (keptcars.cars[k].oldobject == o) return 1;
  if (keptcars.count >= maxkeptcars) return 0;
  keptcar &car = keptcars.cars[keptcars.count++];
  car.type = objects[o].type;
  car.colour = objects[o].colour;
  car.oldobject = o;
  car.newobject = -1;
  memcpy(car.position, objects[o].position, sizeof car.position);
  memcpy(car.rows, objects[o].rows, sizeof car.rows);
  return 1;
}

static int validhuman(int h) { return h >= 0 && h < maxhumans && humans[h].active; }

// An item and everything in it, contents first.
static void deletewithcontents(int i) {
  if (i < 0 || i >= maxitems || !items[i].active) return;
  int guard = 0;
  // The last content is removed first and deleted with its own contents. guard caps the passes at
  // maxcontents, and an out-of-range entry stops the loop, so deleteitem still runs on this item.
  while (items[i].contentcount > 0 && guard++ < maxcontents) {
    int inner = items[i].contents[items[i].contentcount - 1];
    if (inner < 0 || inner >= maxitems) break;
    removeitemfromcontainer(inner, i);
    deletewithcontents(inner);
  }
  deleteitem(i);
}

static void expirebots() {
  for (int p = 0; p < maxplayers; p++) {
    player &pl = players[p];
    if (!pl.active || !pl.bot) continue;
    if (!validhuman(pl.human)) {
      pl.active = 0;
      continue;
    }
    // A deadline of 0 or less means the bot never expires, and a deadline not yet behind the clock
    // leaves it alone.
    if (pl.botdeadline <= 0 || pl.botdeadline >= worldclock) continue;
    human &hu = humans[pl.human];
    if (hu.object >= 0 && hu.object < maxobjects && objects[hu.object].active) objects[hu.object].despawn = 0;
    for (int s = 0; s < numofslotlists; s++) {
      int guard = 0;
      // Items are taken from the end of each slot list. guard caps the passes at maxslotitems.
      while (hu.slotlists[s].count > 0 && guard++ < maxslotitems) {
        int i = hu.slotlists[s].items[hu.slotlists[s].count - 1];
        int before = hu.slotlists[s].count;
        deletewithcontents(i);
        // When the delete did not shorten the list, the count is cut by hand so that the loop
        // still moves on to the next item.
        if (hu.slotlists[s].count == before) hu.slotlists[s].count--;
      }
    }
    hu.corpsetimer = 0;
    hu.player = -1;
    pl.human = -1;
    pl.active = 0;
  }
}

static void whistle() {
  for (int k = 0; k < factorywhistles.count && k < 2; k++)
    eventsound(factorywhistles.sound, factorywhistles.positions[k], 1, k == 0 ? 1.0f : 0.984375f);
}

static void endday() {
  // The list is emptied before the inventories are built, so only keepcar calls made from here on
  // are recreated at the next start.
  keptcars.count = 0;
  for (int p = 0; p < maxplayers; p++) {
    player &pl = players[p];
    if (!pl.active) continue;
    buildinventorylist(p);
    if (!validhuman(pl.human)) {
      pl.incity = 0;
      continue;
    }
    const human &hu = humans[pl.human];
    pl.incity = 1;
    // bones[0]'s position, the yaw, the car and the seat are what worldgamestartround reads back
    // for players left with incity 1.
    memcpy(pl.dayendposition, hu.bones[0].position, sizeof pl.dayendposition);
    pl.dayendheading = hu.yaw;
    pl.dayendcar = hu.object;
    pl.dayendseat = hu.seat;
  }
  if (roundhooks.saveaccounts) roundhooks.saveaccounts();
  startround();
}

static void burgerlunch() {
  for (int s = 0; s < numofsites && s < maxsites; s++) {
    if (sites[s].kind != siteburgershop) continue;
    sites[s].offercount = 0;
    // The offers are rebuilt on every tick, so the one offer appears from noon on and is gone
    // again on the first tick of a new day.
    if (worldclock >= noon) sites[s].offers[sites[s].offercount++] = {0, 20, 0};
  }
}

static void everyfiveminutes() {
  // Each active human loses one food every five game minutes, and food never goes below zero here.
  for (human &h : humans)
    if (h.active && h.food > 0) h.food--;
  restockcardealers();
  stockgunshops();
  if (roundhooks.saveaccounts) roundhooks.saveaccounts();
  if (roundhooks.accountperiod) roundhooks.accountperiod();
  if (roundhooks.savestats) roundhooks.savestats();
  eventstocks();
}

static void announcements() {
  // h is the place within the current half hour (108000 units) and g is its offset from the
  // quarter hour (54000).
  int h = worldclock % (worldhour / 2);
  int g = h - worldhour / 4;
  // g takes the values 0, 120, …, 1200, so the top list is announced eleven times with the indexes
  // -1 to 9. With the step of 10, each value is met on exactly one tick.
  if (g >= 0 && g <= 1200 && g % 120 == 0 && roundhooks.announcetoplist) roundhooks.announcetoplist(g / 120 - 1);
  // h = 0, 120, 240, 360 and 480 announce corporations 0 to 4 in turn, one every 12 ticks at the
  // step of 10.
  if (h < 600 && h % 120 == 0) {
    int c = h / 120 < 4 ? h / 120 : 4;
    char line[160];
    int m = corporations[c].manager;
    if (m >= 0 && m < maxplayers && players[m].active)
      snprintf(line, sizeof line, "%s manager: %s", teamnames[c], players[m].name);
    else
      snprintf(line, sizeof line, "%s open", teamnames[c]);
    eventmessage(0, line, -1, 0);
    if (stocks[c].pool > 0) {
      char figure[16];
      // The market cap is pool × price, truncated and capped at the largest int before it is
      // formatted.
      double cap = std::trunc(double(stocks[c].pool) * double(stocks[c].price));
      formatthousands(figure, cap > 2147483647.0 ? 2147483647 : int(cap));
      snprintf(line, sizeof line, "%s market cap: $%s", teamnames[c], figure);
      eventmessage(0, line, -1, 0);
    }
  }
}

static void laynewspapers() {
  // Tops the papers up to maxnewspapers at the arrival area. A failed create stops the loop, so a
  // full item table cannot make it spin.
  while (newspapercount < maxnewspapers) {
    static const float unrotated[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float at[3] = {spawnarea.position[0] - 4, spawnarea.position[1], spawnarea.position[2] + 1};
    if (createitem(itemnewspaper, at, nullptr, unrotated) < 0) break;
    newspapercount++;
  }
}

// Sells the player's stock, gives up the managership if held, and makes the player and their body
// civilian. Both player events are then sent.
static void quitcorporation(int p) {
  player &pl = players[p];
  sellallstock(p);
  if (pl.team >= 0 && pl.team < numofstocks && corporations[pl.team].manager == p) corporations[pl.team].manager = -1;
  pl.team = civilianteam;
  pl.quithold = 0;
  if (validhuman(pl.human)) humans[pl.human].corporation = civilianteam;
  eventplayer(p);
  eventplayerfinance(p);
}

static void joinandquit() {
  for (int p = 0; p < maxplayers; p++) {
    player &pl = players[p];
    if (!pl.active || !validhuman(pl.human)) continue;
    human &hu = humans[pl.human];
    const float *at = hu.position;
    if (ismember(p)) {
      // Holding the quit input outside the base counts quithold up; at quitholdticks (180 ticks)
      // the player quits. Holding it inside the base neither counts up nor resets the count, and
      // only letting go resets it.
      if ((pl.inputbits & quitinputbit) && !inbase(at, pl.team, 0)) {
        if (++pl.quithold >= quitholdticks) {
          quitcorporation(p);
          continue;
        }
      } else if (!(pl.inputbits & quitinputbit)) {
        pl.quithold = 0;
      }
      // A member standing in the headquarters takes a vacant managership.
      if (corporations[pl.team].manager == -1 && inheadquarters(at, pl.team, 0)) setmanager(pl.team, p);
      continue;
    }
    if (pl.team != civilianteam) continue;
    for (int c = 0; c < numofstocks; c++) {
      if (!inheadquarters(at, c, 0)) continue;
      // The innocence timer is cleared in any headquarters the civilian enters, even one they
      // cannot join.
      hu.innocencetimer = 0;
      int m = corporations[c].manager;
      int managerhere = m >= 0 && m < maxplayers && players[m].active && validhuman(players[m].human) &&
                        inheadquarters(humans[players[m].human].position, c, 0);
      // A civilian joins only where there is no manager or the manager is inside that headquarters
      // too. The loop breaks at the first such corporation.
      if (m != -1 && !managerhere) continue;
      pl.team = c;
      hu.corporation = c;
      eventplayer(p);
      break;
    }
  }
}

// The debug build's test kit at the arrival area, in a row along z: two Cell Phones that
// can call each other (9001 and 9002), an AK-47 and a 9mm each loaded and with a spare
// magazine, and a $2012 Cash bundle.
static void laytestkit() {
  static const float unrotated[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  static const int bills[10] = {1, 0, 0, 0, 6, 0, 0, 0, 6, 0};
  float at[3] = {spawnarea.position[0] + 2, spawnarea.position[1], spawnarea.position[2]};
  for (int number : {9001, 9002}) {
    int phone = createitem(itemcellphone, at, nullptr, unrotated);
    if (phone >= 0) {
      items[phone].phonenumber = number;
      items[phone].shownnumber = number;
      eventiteminfo(phone);
    }
    at[2] += 1;
  }
  // Each gun type is followed by its magazine type (gun + 1). The first magazine is moved into the
  // gun only when both were created, and the spare lies one step further along z.
  for (int gun : {itemak47, item9mm}) {
    int made = createitem(gun, at, nullptr, unrotated);
    int magazine = createitem(gun + 1, at, nullptr, unrotated);
    if (made >= 0 && magazine >= 0) moveitem(made, magazine, -1, 0);
    at[2] += 1;
    createitem(gun + 1, at, nullptr, unrotated);
    at[2] += 1;
  }
  laycash(at, bills);
}

void updateworld() {
  expirebots();
  // The first running tick only sets the day up and returns, so the clock starts advancing on the
  // tick after.
  if (roundstate == 1) {
    roundstate = 2;
    roundtimer = roundlength;
    worldclock = daystart;
    worldclockstep = 10;
    spawntraffic(32);
    if (debugswitch) laytestkit();
    return;
  }
  if (roundstate != 2) return;
  // The checks with == and % below fire only because the clock lands on exact multiples. This
  // holds when it starts at daystart and moves in steps of 10.
  worldclock += worldclockstep;
  if (worldclock == noon) whistle();
  // The day-end check comes before the daily work, so none of that work runs on the dayend tick.
  if (worldclock >= dayend) {
    endday();
    return;
  }
  burgerlunch();
  for (stock &s : stocks) s.shownprice = int(s.price);
  // Every active mission whose deadline has passed has its deals cancelled, and this repeats on
  // each tick while the mission stays active.
  for (int c = 0; c < numofstocks; c++)
    for (const mission &m : corporations[c].missions)
      if (m.active && m.deadline < worldclock) canceldeals(m.dealid);
  // 36000 units are ten game minutes (worldhour / 6), and 18000 are five.
  if (worldclock % 36000 == 0 && roundhooks.decaybans) roundhooks.decaybans();
  if (worldclock % 18000 == 0) everyfiveminutes();
  announcements();
  // 54000 units are a quarter of an hour. The per-player counters reset, and cars drops by one but
  // never below zero.
  if (worldclock % 54000 == 0) {
    for (player &pl : players) {
      pl.purchases = 0;
      pl.smallnotes = 0;
      if (pl.cars > 0) pl.cars--;
    }
    schedulemissions();
  }
  laynewspapers();
  // A human player with no body is given menu 1 on every tick.
  for (player &pl : players)
    if (pl.active && !pl.bot && pl.human < 0) pl.menuid = 1;
  joinandquit();
  // A mission disk that would despawn is pinned with nodespawn while its mission is active.
  for (int c = 0; c < numofstocks; c++)
    for (const mission &m : corporations[c].missions)
      if (m.active && m.disk >= 0 && m.disk < maxitems && items[m.disk].despawn > 0) items[m.disk].despawn = nodespawn;
}

void worldgamestartround() {
  // Each kept car is recreated, and newobject stays negative when the create fails.
  for (int k = 0; k < keptcars.count && k < maxkeptcars; k++) {
    keptcar &car = keptcars.cars[k];
    car.newobject = createobject(car.type, car.position, nullptr, car.rows, car.colour);
  }
  static const float up[3] = {0, 1, 0};
  for (int p = 0; p < maxplayers; p++) {
    player &pl = players[p];
    if (!pl.active || pl.incity != 1) continue;
    float rows[9];
    identitymatrix(rows);
    // The new body is turned about the up axis by the heading recorded at the day's end.
    rotatematrixaroundaxis(rows, up, pl.dayendheading);
    int h = createhuman(pl.dayendposition, rows, p);
    if (h < 0) continue;
    pl.human = h;
    humans[h].account = pl.account;
    humans[h].yaw = pl.dayendheading;
    restoreinventory(p);
    if (pl.dayendcar < 0) continue;
    // The body is seated only in the recreated copy of the car it sat in, found by the old object
    // index.
    for (int k = 0; k < keptcars.count && k < maxkeptcars; k++) {
      const keptcar &car = keptcars.cars[k];
      if (car.oldobject != pl.dayendcar || car.newobject < 0) continue;
      seathuman(h, car.newobject, pl.dayendseat);
      break;
    }
  }
  // Each manager is cleared and then set again through setmanager, so the managership is announced
  // afresh. A manager who is no longer active is simply dropped.
  for (int c = 0; c < numofstocks; c++) {
    int m = corporations[c].manager;
    if (m == -1) continue;
    corporations[c].manager = -1;
    if (m >= 0 && m < maxplayers && players[m].active) setmanager(c, m);
  }
  for (int c = 0; c < numofstocks; c++)
    if (corporations[c].membercount > 0) closebasedoors(c);
}

}  // namespace qv

/*
 * Keeps the five corporations' share pools and prices and moves players' money and shares through
 * them. Buying is capped by sharecap, selling pays sellingprice less a fee, and corporationincome
 * raises the price, pays members and then tries splitstock. The death and shooter penalties take
 * money and part of a member's shares, lowering the pool by the shares taken. setmanager ends and
 * replaces a corporation's phones, and the money board ranks players by money plus shares at the
 * shown price. Changes are announced through the event writers.
 */
#include "gameplay/corporations.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/items.h"
#include "world/itemtypes.h"
#include "physics/bodies.h"

namespace qv {

const char *const teamnames[numofteams] = {"Goldmen Inc", "Monsota", "OXS International", "Nexaco",
                                           "Pentacom",    "team 6",  "team 7",            "Civilian"};
const float teamcolours[numofteams][3] = {
    {0.75f, 0.5625f, 0.1875f}, {0.1875f, 0.375f, 0.5625f}, {0.25f, 0.25f, 0.25f}, {1, 1, 1},
    {1, 1, 1},                 {1, 1, 1},                  {1, 1, 1},             {1, 1, 1}};
stock stocks[numofstocks];
carlistrecord carlist;
int numofmissions = 0;

static int validplayer(int p) { return p >= 0 && p < maxplayers; }

int ismember(int p) { return validplayer(p) && players[p].team >= 0 && players[p].team < numofstocks; }

// The copy is sorted descending and computed in long long; for example, pools 5000 and 3000 give
// 30000, pools 900 and 400 give the floor 10000, and the top is clamped to INT_MAX.
int sharecap() {
  int pools[numofstocks];
  for (int s = 0; s < numofstocks; s++) pools[s] = stocks[s].pool;
  std::sort(pools, pools + numofstocks, [](int a, int b) { return a > b; });
  long long cap = 10LL * pools[1];
  return cap < 10000 ? 10000 : cap > 2147483647LL ? 2147483647 : int(cap);
}

void buystock(int p, int n) {
  if (!ismember(p) || n <= 0) return;
  player &pl = players[p];
  stock &s = stocks[pl.team];
  int cap = sharecap();
  if (s.pool >= cap) return;
  // n is cut to the room left under the cap; for example, cap 10000, pool 9990 and n 50 buy 10.
  if (n >= cap - s.pool) n = cap - s.pool;
  double cost = double(n) * double(s.price);
  // The cost must be strictly below the player's money; an equal amount buys nothing.
  if (!(cost < double(pl.money))) return;
  pl.money = addmoney(pl.money, -cost);
  pl.shares += n;
  s.pool += n;
}

float sellingprice(int c) {
  if (c < 0 || c >= numofstocks) return 0;
  const stock &s = stocks[c];
  float price = s.price;
  for (const mission &m : corporations[c].missions) {
    if (!m.active || m.cash <= 0 || s.pool <= 0) continue;
    // Each mission's shortfall is spread over the pool; for example, cash 5000, funds 3000 and
    // pool 1000 take 2 off the price.
    price -= float(std::max(0, m.cash - s.funds)) / float(s.pool);
  }
  // Promised cash beyond the funds lowers the price, but a share is never a debt.
  return price < 0 ? 0 : price;
}

void sellstock(int p, int n) {
  if (!ismember(p) || n <= 0) return;
  player &pl = players[p];
  if (pl.shares < n) return;
  stock &s = stocks[pl.team];
  // Sellers keep 98% in game mode 3 and 95% otherwise.
  double f = gamemode == 3 ? 0.98 : 0.95;
  pl.money = addmoney(pl.money, double(n) * double(sellingprice(pl.team)) * f);
  pl.shares -= n;
  s.pool -= n;
}

void sellallstock(int p) {
  if (!validplayer(p)) return;
  sellstock(p, players[p].shares);
}

void corporationincome(int c, int amount) {
  if (c < 0 || c >= numofstocks) return;
  stock &s = stocks[c];
  // The price rises by the amount per issued share; for example, 10000 over a pool of 2000 adds 5.
  if (s.pool > 0) s.price += float(amount) / float(s.pool);
  int members = corporations[c].membercount;
  if (members > 0) amount /= members;
  for (int p = 0; p < maxplayers; p++) {
    player &pl = players[p];
    if (!pl.active || pl.team != c) continue;
    // A member's cut shrinks by its own fraction of the pool: holding 250 of 1000 shares pays 75%
    // of the even split.
    float x = s.pool > 0 ? 1 - float(pl.shares) / float(s.pool) : 1;
    x = std::min(1.0f, std::max(0.0f, x));
    pl.money = addmoney(pl.money, double(float(amount) * x));
    eventplayerfinance(p);
  }
  splitstock(c);
  eventstocks();
}

// 1 when player p takes part in corporation c's split.
static int splits(int p, int c) { return players[p].active && players[p].team == c; }

void splitstock(int c) {
  if (c < 0 || c >= numofstocks) return;
  stock &s = stocks[c];
  if (s.price <= 500) return;
  // Shares grow fivefold at every split, so a long game's pool can come to more than an
  // int holds: such a split waits (the price stays where it is) until sales have made room.
  long long pool = s.pool;
  for (int p = 0; p < maxplayers; p++)
    if (splits(p, c)) {
      if (5LL * players[p].shares > INT_MAX || 5LL * players[p].shares < INT_MIN) return;
      // Only the members' shares grow, so the pool rises by four times theirs; for example, pool
      // 1000 with members holding 600 becomes 3400.
      pool += 4LL * players[p].shares;
    }
  if (pool > INT_MAX || pool < INT_MIN) return;
  s.price *= 0.2f;
  s.pool = int(pool);
  for (int p = 0; p < maxplayers; p++)
    if (splits(p, c)) {
      players[p].shares *= 5;
      eventplayerfinance(p);
    }
}

void deathpenalty(int p) {
  if (!validplayer(p)) return;
  player &pl = players[p];
  // Loses 5% of the money above 10000; for example, 30000 loses 1000.
  if (pl.money > 10000) pl.money = addmoney(pl.money, -double(int((double(pl.money) - 10000) * 0.05)));
  if (ismember(p)) {
    // A tenth of the shares, rounded down, is lost, so 9 shares lose none.
    int lost = pl.shares / 10;
    pl.shares -= lost;
    stocks[pl.team].pool -= lost;
  }
  eventplayerfinance(p);
}

void shooterpenalty(int p, int damage) {
  if (!validplayer(p) || players[p].godmode || damage < 1) return;
  player &pl = players[p];
  // In game mode 4 the damage also hurts the shooter's own human.
  if (gamemode == 4 && pl.human >= 0 && pl.human < maxhumans) {
    humans[pl.human].health -= damage;
    humans[pl.human].bleeding = 1;
  }
  // A flat fine of 100 per damage point plus 1, then a further 0.05% of the remaining money per
  // point; for example, damage 20 takes 1%.
  pl.money = addmoney(pl.money, -(double(damage) * 100 + 1));
  double share = std::min(1.0, std::max(0.0, double(damage) * 0.05 / 100));
  int fine = int(double(pl.money) * share);
  if (fine > 0) pl.money -= fine;
  if (ismember(p) && pl.shares > 0) {
    // A member with shares loses at least one.
    int lost = int(double(pl.shares) * std::min(1.0, std::max(0.0, double(damage) / 100 * 0.05)));
    if (lost < 1) lost = 1;
    pl.shares -= lost;
    stocks[pl.team].pool -= lost;
  }
  eventplayer(p);
  eventplayerfinance(p);
}

void recountmembers() {
  for (corporation &c : corporations) c.membercount = 0;
  for (const player &pl : players)
    if (pl.active && pl.human >= 0 && pl.team >= 0 && pl.team < maxcorporations) corporations[pl.team].membercount++;
}

// A phone being taken out of the world ends its call first: the phone at the other end
// (the one it calls or talks to, or one calling it) goes back to idle and says so, before
// the freed record can become another phone that the partner would take for its own.
static void endcall(int phone) {
  item &it = items[phone];
  for (int j = 0; j < maxitems; j++) {
    item &q = items[j];
    // Matches the partner in either direction: the phone this one calls or talks to, or a phone
    // whose partner is this one.
    if (j == phone || !q.active || q.type != itemcellphone || (q.callpartner != phone && it.callpartner != j)) continue;
    q.phonestate = 0;
    q.callpartner = -1;
    q.shownnumber = 0;
    eventiteminfo(j);
  }
  it.phonestate = 0;
  it.callpartner = -1;
  it.shownnumber = 0;
}

void setmanager(int c, int p) {
  if (c < 0 || c >= numofstocks || !validplayer(p) || corporations[c].manager != -1) return;
  corporations[c].manager = p;
  // The corporation's two phones are replaced by new ones at its headquarters.
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    // The corporation's phone numbers are 1111 * (c + 1) and one more; for example, corporation 2
    // has 3333 and 3334.
    if (it.active && it.type == itemcellphone && (it.phonenumber == 1111 * (c + 1) || it.phonenumber == 1111 * (c + 1) + 1)) {
      endcall(i);
      deleteitem(i);
    }
  }
  corporationphones(c);
  char text[128];
  snprintf(text, sizeof text, "%s is now manager of %s", players[p].name, teamnames[c]);
  eventmessage(0, text, -1, 0);
}

static int worthof(int p) {
  const player &pl = players[p];
  if (!ismember(p)) return pl.money;
  return addmoney(pl.money, double(pl.shares) * double(stocks[pl.team].shownprice));
}

int moneyboardcolumn(int column, boardrow *rows, int maxrows) {
  if (column < 0 || column > 3 || !rows) return 0;
  // Column 3 maps to the civilian team; 0 to 2 are the corporations themselves.
  int team = column == 3 ? civilianteam : column;
  int count = 0;
  for (int p = 0; p < maxplayers && count < maxrows; p++) {
    const player &pl = players[p];
    if (!pl.active || pl.bot || pl.team != team) continue;
    rows[count++] = {p, worthof(p)};
  }
  std::stable_sort(rows, rows + count, [](const boardrow &a, const boardrow &b) { return a.worth > b.worth; });
  for (int r = 0; r < count; r++) players[rows[r].player].boardworth = rows[r].worth;
  return count;
}

void moneyboardprice(int column, char *out, int size) {
  if (!out || size <= 0) return;
  out[0] = 0;
  if (column < 0 || column > 2) return;
  const stock &s = stocks[column];
  if (roundstate != 3 || s.roundstartprice == 0) {
    snprintf(out, size_t(size), "$%d", s.shownprice);
    return;
  }
  // The change is truncated; for example, shown 45 against a start of 30 gives +50. Under -50% the
  // header reads Split, since a split drops the price to a fifth.
  int change = int(double(s.shownprice) * 100 / double(s.roundstartprice) - 100);
  if (change > 0)
    snprintf(out, size_t(size), "$%d(+%d%%)", s.shownprice, change);
  else if (change >= -50)
    snprintf(out, size_t(size), "$%d(%d%%)", s.shownprice, change);
  else
    snprintf(out, size_t(size), "$%d(Split)", s.shownprice);
}

}  // namespace qv

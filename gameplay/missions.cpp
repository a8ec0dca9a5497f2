/*
 * Hands corporations their deals and settles them. schedulemissions picks corporations with light
 * deal loads, shuffles them and splits them into groups, and gives each group an acquisition, a
 * transaction or a three-way deal. Each party gets a mission in its first free slot, carrying a
 * deal id taken from deals.nextdeal. resolvedeals pays the completing corporation's team, moves
 * share prices and ends every mission with that id; canceldeals ends them without payment.
 */
#include "gameplay/missions.h"

#include <algorithm>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/bots.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/items.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"

namespace qv {

dealcounters deals;

void resetmissions() {
  deals = {};
  numofmissions = 0;
}

static int validcorporation(int c) { return c >= 0 && c < numofstocks; }

// Returns the index of the first inactive slot, not a count of active ones: with slot 0 free and
// slot 1 busy it returns 0. An invalid corporation reads as full, so partiesready rejects it.
int numofdeals(int c) {
  if (!validcorporation(c)) return missionspercorporation;
  for (int s = 0; s < missionspercorporation; s++)
    if (!corporations[c].missions[s].active) return s;
  return missionspercorporation;
}

// Office and limousine missions weigh 1 and all other kinds weigh 2. schedulemissions offers new
// deals at weight 0, and at weight 1 only on the full hour.
int dealweight(int c) {
  if (!validcorporation(c)) return 0;
  int weight = 0;
  for (const mission &m : corporations[c].missions)
    if (m.active) weight += m.kind == missionoffice || m.kind == missionlimousine ? 1 : 2;
  return weight;
}

int hasdealtype4(int c) {
  if (!validcorporation(c)) return 0;
  for (const mission &m : corporations[c].missions)
    if (m.active && m.kind == missionhunter) return 1;
  return 0;
}

// Every party must exist, be listed once and have a free slot, or no deal is made.
static int partiesready(int count, const int *corps, int needed) {
  // needed is the smallest party count for the deal kind (1, 2 or 3). The inner loop rejects a
  // corporation listed twice, which would otherwise take two slots in one deal.
  if (!corps || count < needed) return 0;
  for (int i = 0; i < count; i++) {
    if (!validcorporation(corps[i]) || numofdeals(corps[i]) >= missionspercorporation) return 0;
    for (int j = 0; j < i; j++)
      if (corps[j] == corps[i]) return 0;
  }
  return 1;
}

// Returns the current type, then advances, wrapping back to itemblackdisk after itemreddisk, so
// successive disks walk the colours in order.
static int nextdisktype() {
  int type = deals.nextdisk + itemblackdisk;
  deals.nextdisk++;
  if (deals.nextdisk + itemblackdisk > itemreddisk) deals.nextdisk = 0;
  return type;
}

static int deadlinefrom(int length) { return std::min(worldclock + length, latestdeadline); }

static int goldfactor(int disktype) { return disktype == itemgolddisk ? 5 : 1; }

// A new mission in the corporation's first free slot (checked by the caller).
static mission &newmission(int c, int *slot) {
  *slot = numofdeals(c);
  mission &m = corporations[c].missions[*slot];
  m = {};
  m.active = 1;
  m.site = -1;
  return m;
}

// For a value of 2000, the completer's price rises by 2000 × 0.000025 = 5%, and each other party
// with a value falls by 2.5%.
static void setfactors(mission &m, int other) {
  m.completerfactor = float(m.value) * 0.000025f;
  m.otherfactor = other ? -float(m.value) * 0.0000125f : 0.0f;
}

static void hqcentre(int c, float *out) {
  for (int k = 0; k < 3; k++) out[k] = (corporations[c].hqboxmin[k] + corporations[c].hqboxmax[k]) * 0.5f;
}

static int newdisk(int type, const float *position) {
  static const float unrotated[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  return createitem(type, position, nullptr, unrotated);
}

int createacquisition(int subkind, int count, const int *corps) {
  if (!partiesready(count, corps, 1)) return 0;
  int deadline = deadlinefrom(306000);
  // The snapshot lets a failed spawn give back the disk type it took from the cycle.
  dealcounters before = deals;
  int type = nextdisktype();
  int disk = -1, site = limousinesite;
  if (subkind == 1) {
    disk = spawnlimo(type, deadline);
  } else {
    site = -1;
    for (int tries = 0; tries < 1024 && numofsites > 0 && site < 0; tries++) {
      int s = rand() % numofsites;
      if (sites[s].kind == siteoffice) site = s;
    }
    if (site >= 0) {
      disk = spawnmissionguards(site, type, deadline);
    }
  }
  // No office, no spawn point or no road: no disk, so no deal.
  if (disk < 0 || disk >= maxitems) {
    deals = before;
    return 0;
  }
  // All parties chase one disk under one deal id, but each draws its own value: 1000 to 2500 in
  // steps of 500, or five times that for a gold disk.
  for (int i = 0; i < count; i++) {
    int slot;
    mission &m = newmission(corps[i], &slot);
    m.dealid = deals.nextdeal;
    m.kind = subkind == 1 ? missionlimousine : missionoffice;
    m.disk = disk;
    m.disktype = type;
    m.value = ((rand() & 3) * 500 + 1000) * goldfactor(type);
    setfactors(m, 0);
    m.deadline = deadline;
    m.site = site;
    eventmission(corps[i], slot);
  }
  deals.nextdeal++;
  return 1;
}

int createtransaction(int count, const int *corps) {
  if (!partiesready(count, corps, 2)) return 0;
  // There are one to three bidders, never more than the parties after the holder. corps[0] is the
  // holder and the remaining parties are hunters.
  int bidders = 1;
  if ((rand() & 1) == 0) bidders++;
  if (count > 3 && (rand() & 1) == 0) bidders++;
  bidders = std::min(bidders, count - 1);
  int deadline = deadlinefrom(414000);
  int type = nextdisktype();
  int bids[missionspercorporation] = {};
  count = std::min(count, numofstocks);
  // The holder at index 0 has no bid. Each bid is 1000 to 3000 in steps of 500; a bidder's mission
  // is worth twice its bid and a hunter's is worth the bid.
  for (int i = 1; i < count; i++) {
    int bid = 1000;
    if ((rand() & 1) == 0) bid += 500;
    for (int k = 0; k < 3; k++)
      if ((rand() & 3) == 0) bid += 500;
    bids[i] = bid * goldfactor(type);
  }
  float at[3];
  hqcentre(corps[0], at);
  // The low three bits of the deal id spread the disks of up to eight successive deals at one HQ
  // apart.
  at[0] += float(deals.nextdeal & 7) * 0.75f;
  at[2] -= 1;
  int disk = newdisk(type, at);
  if (disk < 0) return 0;
  for (int i = 0; i < count; i++) {
    int c = corps[i], slot;
    mission &m = newmission(c, &slot);
    m.dealid = deals.nextdeal;
    m.kind = i == 0 ? missionholder : i <= bidders ? missionbidder : missionhunter;
    m.disk = disk;
    m.disktype = type;
    m.value = i == 0 ? 0 : i <= bidders ? 2 * bids[i] : bids[i];
    setfactors(m, i != 0);
    m.deadline = deadline;
    m.firstcorporation = corps[0];
    if (m.kind == missionbidder) {
      // For a bid of 2000, n is 2 plus 0 to 2, so the bidder is given 1000 to 2000 in cash, raised
      // to cashcap when the stock has shares in its pool.
      int n = bids[i] / 1000 + rand() % (bids[i] / 750 + 1);
      int provided = std::max(n, 1) * 500;
      const stock &s = stocks[c];
      if (s.pool > 0) {
        // The pool's worth times the cash can pass what an int holds (shares bought with
        // money at its end): it then counts as the largest float below 2^31.
        const float worth = float(s.pool) * s.price * float(provided) * 0.000025f;
        // Adding 25 before the integer division rounds to the nearest 50: a worth of 1234 gives
        // 1250.
        m.cashcap = ((worth < 2147483648.0f ? int(worth) : 2147483520) + 25) / 50 * 50;
        provided = std::max(provided, m.cashcap);
      }
      m.cash = provided;
      stocks[c].funds = addmoney(stocks[c].funds, provided);
    }
    eventmission(c, slot);
  }
  deals.nextdeal++;
  return 1;
}

int createthreewaydeal(int count, const int *corps) {
  if (!partiesready(count, corps, 3)) return 0;
  count = std::min(count, numofstocks);
  int deadline = deadlinefrom(414000);
  int disks[3], types[3], values[3], ids[3];
  // Each disk is its own deal, with its own id, a value of 1000 to 3500 in steps of 500 (times
  // five for gold), and a spawn at the HQ of corps[d].
  for (int d = 0; d < 3; d++) {
    types[d] = nextdisktype();
    int value = 1000;
    if ((rand() & 1) == 0) value += 500;
    if ((rand() & 1) == 0) value += 500;
    if ((rand() & 3) == 0) value += 500;
    if ((rand() & 3) == 0) value += 1000;
    values[d] = value * goldfactor(types[d]);
    float at[3];
    hqcentre(corps[d], at);
    disks[d] = newdisk(types[d], at);
    ids[d] = deals.nextdeal++;
  }
  auto give = [&](int c, int t, int kind) {
    int slot;
    mission &m = newmission(c, &slot);
    m.dealid = ids[t];
    m.kind = kind;
    m.disk = disks[t];
    m.disktype = types[t];
    m.value = values[t];
    setfactors(m, 1);
    m.deadline = deadline;
    m.firstcorporation = corps[t];
    eventmission(c, slot);
  };
  // Party i gets the disk of (i + 1) % 3: corps[0] trades for the disk at corps[1]'s HQ, corps[1]
  // for the one at corps[2]'s, and corps[2] for the one at corps[0]'s. Any further parties hunt
  // those disks.
  for (int i = 0; i < count; i++) give(corps[i], (i + 1) % 3, i <= 2 ? missiontrader : missionthreewayhunter);
  // One time in eight, corps[0] also hunts the disk at corps[2]'s HQ, if it still has a free slot.
  if ((rand() & 7) == 0 && numofdeals(corps[0]) < missionspercorporation) give(corps[0], 2, missionthreewayhunter);
  return 1;
}

static void deletedisk(int disk) {
  if (disk >= 0 && disk < maxitems && items[disk].active) items[disk].despawn = 0;
}

// Settles only the deal id of the given slot, so completing one disk of a three-way deal leaves
// the other two open.
void resolvedeals(int a, int slot) {
  if (!validcorporation(a) || slot < 0 || slot >= missionspercorporation) return;
  if (!corporations[a].missions[slot].active) return;
  int id = corporations[a].missions[slot].dealid;
  for (int c = 0; c < numofstocks; c++)
    for (int k = 0; k < missionspercorporation; k++) {
      mission &m = corporations[c].missions[k];
      if (!m.active || m.dealid != id) continue;
      stock &s = stocks[c];
      deletedisk(m.disk);
      if (c == a) {
        // The completer's price grows by its factor, and every active member of team a is paid the
        // mission's value.
        s.price *= 1 + m.completerfactor;
        for (int p = 0; p < maxplayers; p++) {
          player &pl = players[p];
          if (!pl.active || pl.team != a) continue;
          pl.money = addmoney(pl.money, m.value);
          if (gamemode == 3) eventplayerfinance(p);
        }
      } else if (m.value > 0) {
        s.price *= 1 + m.otherfactor;
      }
      // The cash, capped at cashcap for the completer, is set against the funds. The part the
      // funds can't cover lowers the price by that amount per pooled share, and the funds are
      // emptied.
      if (m.cash > 0) {
        if (c == a && m.cash > m.cashcap) m.cash = m.cashcap;
        int r = std::max(0, m.cash - s.funds);
        s.funds = 0;
        if (s.pool > 0) s.price -= float(r) / float(s.pool);
        m.cash = 0;
      }
      m.active = 0;
      eventmission(c, k);
    }
  // The floor of 10 and splitstock are applied to every corporation once all parties are settled.
  for (int c = 0; c < numofstocks; c++) {
    if (stocks[c].price < 10) stocks[c].price = 10;
    splitstock(c);
  }
  eventstocks();
}

void canceldeals(int id) {
  for (int c = 0; c < numofstocks; c++)
    for (int k = 0; k < missionspercorporation; k++) {
      mission &m = corporations[c].missions[k];
      if (!m.active || m.dealid != id) continue;
      deletedisk(m.disk);
      if (m.cash > 0) {
        stock &s = stocks[c];
        // This difference is not clamped at zero, so funds above the cash raise the price.
        int r = m.cash - s.funds;
        s.funds = 0;
        if (s.pool > 0) s.price -= float(r) / float(s.pool);
        if (s.price < 10) s.price = 10;
        m.cash = 0;
      }
      m.active = 0;
      eventmission(c, k);
    }
}

void schedulemissions() {
  int fullhour = worldclock % 216000 == 0;
  int list[numofstocks], n = 0;
  for (int c = 0; c < numofstocks; c++) {
    if (corporations[c].membercount <= 0) {
      eventdoor(c, 1);
      continue;
    }
    int weight = dealweight(c);
    if (weight == 0 || (fullhour && weight < 2)) list[n++] = c;
  }
  // The clock runs 216000 ticks per hour (17:55 is 3870000), so no deals start after 17:15 or
  // between noon and 13:00.
  if (n == 0 || worldclock > 3726000 || (worldclock > 2592000 && worldclock < 2808000)) return;
  // 1024 random swaps shuffle the eligible list so that the groups vary.
  if (n > 1)
    for (int k = 0; k < 1024; k++) {
      int i = rand() % n, j = rand() % n;
      std::swap(list[i], list[j]);
    }
  int front = 0;
  while (front < n) {
    int m = n - front, kind = 0;  // 0 Acquisition, 1 Transaction, 2 Three-way Deal
    // Multi-party deals occur only on the full hour or in game mode 3; otherwise every group gets
    // an acquisition.
    if (fullhour || gamemode == 3) {
      // With two or more corporations left, a transaction is chosen 5 times in 8, sometimes
      // trimmed to 3 or 2 parties.
      if (m >= 2 && (rand() & 7) < 5) {
        kind = 1;
        if ((rand() & 1) == 0 && m > 3) m = 3;
        if ((rand() & 15) == 0 && m > 2) m = 2;
      }
      // When no transaction was chosen and three or more are left, a three-way deal is chosen 2
      // times in 8 with exactly three, else 4 in 8.
      if (kind == 0 && m >= 3 && (rand() & 7) < (m == 3 ? 2 : 4)) {
        kind = 2;
        if ((rand() & 3) == 0 && m > 4) m = 4;
        if ((rand() & 7) == 0 && m > 3) m = 3;
      }
    }
    if (kind == 0) {
      if ((rand() & 3) < 2 && m > 3) m = 3;
      if ((rand() & 3) == 0 && m > 2) m = 2;
      if ((rand() & 3) == 0 && m > 1) m = 1;
      int sub = (rand() & 7) < 3 ? 0 : 1;
      createacquisition(sub, m, list + front);
    } else if (kind == 1) {
      createtransaction(m, list + front);
    } else {
      createthreewaydeal(m, list + front);
    }
    // The count rises and front advances even when the deal was not made, so those corporations
    // wait for a later call.
    numofmissions++;
    front += m;
  }
}

}  // namespace qv

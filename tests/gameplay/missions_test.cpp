// Missions and deals: the disk colour cycle and the Gold factor, bids and provided cash
// with its cap, the deadline cap, no deal without a disk or a free slot, completing a deal
// (prices, pay, the cash step, the split), cancelling, and the scheduler's windows and
// groups.
#include <set>

#include "tests/gameplay/gamefixture.h"

using namespace qv;
using namespace gametest;

namespace {

class missions : public gamefixture {
 protected:
  void SetUp() override {
    gamefixture::SetUp();
    worldclock = 0;
  }
  static std::vector<const mission *> dealmissions(int id) {
    std::vector<const mission *> found;
    for (int c = 0; c < numofstocks; c++)
      for (const mission &m : corporations[c].missions)
        if (m.active && m.dealid == id) found.push_back(&m);
    return found;
  }
  // Two missions of one deal set up by hand, both active and without a disk: the party
  // that completes it and another party, with their values and price factors.
  static void handdeal(mission &completer, mission &other, int id, int completervalue, int othervalue,
                       float completerfactor, float otherfactor) {
    completer = {};
    other = {};
    completer.active = other.active = 1;
    completer.dealid = other.dealid = id;
    completer.value = completervalue;
    other.value = othervalue;
    completer.completerfactor = completerfactor;
    other.otherfactor = otherfactor;
    completer.disk = other.disk = -1;
  }
  static int activemissions() {
    int n = 0;
    for (int c = 0; c < numofstocks; c++)
      for (const mission &m : corporations[c].missions) n += m.active;
    return n;
  }
};

TEST_F(missions, DiskTypesCycleBlackToRedAndGoldMultipliesTheBids) {
  const int pair[2] = {0, 1};
  std::vector<int> types;
  for (int d = 0; d < 8; d++) {
    ASSERT_EQ(createtransaction(2, pair), 1);
    types.push_back(corporations[0].missions[d].disktype);
  }
  EXPECT_EQ(types, (std::vector<int>{17, 18, 19, 20, 21, 22, 17, 18}));
  for (int d = 0; d < 8; d++) {
    const mission &holder = corporations[0].missions[d];
    const mission &bidder = corporations[1].missions[d];
    EXPECT_EQ(holder.kind, missionholder);
    EXPECT_EQ(holder.value, 0);
    EXPECT_EQ(holder.otherfactor, 0.0f);
    EXPECT_EQ(bidder.kind, missionbidder) << "a pair is a holder and one bidder";
    int bid = bidder.value / 2 / (bidder.disktype == itemgolddisk ? 5 : 1);
    EXPECT_TRUE(bid >= 1000 && bid <= 3000 && bid % 500 == 0) << bid;
    EXPECT_EQ(bidder.value % (bidder.disktype == itemgolddisk ? 10000 : 1000), 0);
    EXPECT_FLOAT_EQ(bidder.completerfactor, float(bidder.value) * 0.000025f);
    EXPECT_FLOAT_EQ(bidder.otherfactor, -float(bidder.value) * 0.0000125f);
    EXPECT_EQ(holder.disk, bidder.disk);
    EXPECT_EQ(items[holder.disk].type, holder.disktype);
    EXPECT_EQ(holder.dealid, d);
  }
}

TEST_F(missions, ProvidedCashOfABidOf1000IsHalfOrAWholeThousandAndTheCapCanRaiseIt) {
  std::set<int> seen;
  for (int seed = 1; seed < 40; seed++) {
    qv::srand(uint32_t(seed));
    for (corporation &c : corporations)
      for (mission &m : c.missions) m.active = 0;
    stocks[1].pool = 0;
    stocks[1].funds = 0;
    const int pair[2] = {0, 1};
    ASSERT_EQ(createtransaction(2, pair), 1);
    const mission &bidder = corporations[1].missions[0];
    if (bidder.value != 2000) continue;  // a bid of 1000 (not a Gold Disk's)
    seen.insert(bidder.cash);
    EXPECT_EQ(bidder.cashcap, 0) << "an empty pool has no cap";
    EXPECT_EQ(stocks[1].funds, bidder.cash);
  }
  EXPECT_EQ(seen, (std::set<int>{500, 1000}));
  // A large pool: the cap = (pool * price * provided * 0.000025 + 25) / 50 * 50 raises it.
  deals.nextdisk = 0;
  stocks[1].pool = 10000;
  stocks[1].price = 100;
  stocks[1].funds = 0;
  for (corporation &c : corporations)
    for (mission &m : c.missions) m.active = 0;
  const int pair[2] = {0, 1};
  ASSERT_EQ(createtransaction(2, pair), 1);
  const mission &bidder = corporations[1].missions[0];
  EXPECT_GE(bidder.cashcap, 12500);
  EXPECT_EQ(bidder.cash, bidder.cashcap);
  EXPECT_EQ(bidder.cashcap % 50, 0);
  // A pool worth more than an int holds (shares bought with money at its end): the cap is
  // the most an int holds in fifties, and so is the cash provided.
  stocks[1].pool = 1000000000;
  stocks[1].price = 500;
  stocks[1].funds = 0;
  for (corporation &c : corporations)
    for (mission &m : c.missions) m.active = 0;
  ASSERT_EQ(createtransaction(2, pair), 1);
  EXPECT_EQ(bidder.cashcap, 2147483500);
  EXPECT_EQ(bidder.cash, bidder.cashcap);
  EXPECT_EQ(stocks[1].funds, bidder.cash);
}

TEST_F(missions, DeadlinesAreCutAt1755) {
  struct testcase {
    int clock, transaction, threeway;
  } cases[] = {
      {0, 414000, 414000},
      {1728000, 1728000 + 414000, 1728000 + 414000},
      {3672000, latestdeadline, latestdeadline},  // 17:00
  };
  const int three[3] = {0, 1, 2};
  for (const testcase &c : cases) {
    for (corporation &corp : corporations)
      for (mission &m : corp.missions) m.active = 0;
    worldclock = c.clock;
    ASSERT_EQ(createtransaction(2, three), 1);
    EXPECT_EQ(corporations[0].missions[0].deadline, c.transaction);
    ASSERT_EQ(createthreewaydeal(3, three), 1);
    EXPECT_EQ(corporations[2].missions[0].deadline, c.threeway);
  }
}

TEST_F(missions, NoDiskOrNoFreeSlotMakesNoDeal) {
  const int pair[2] = {0, 1};
  // No sites at all, then sites without an office, then an office whose guards (and so
  // its disk) cannot be placed, and a limousine without roads: no mission keeps the
  // previous deal's disk.
  EXPECT_EQ(createacquisition(0, 2, pair), 0);
  numofsites = 2;
  sites[0].kind = sitebank;
  sites[1].kind = sitebank;
  EXPECT_EQ(createacquisition(0, 2, pair), 0);
  sites[1].kind = siteoffice;
  sites[1].spawncount = 0;
  EXPECT_EQ(createacquisition(0, 2, pair), 0);
  EXPECT_EQ(createacquisition(1, 2, pair), 0);
  EXPECT_EQ(activemissions(), 0);
  EXPECT_EQ(deals.nextdeal, 0);
  EXPECT_EQ(deals.nextdisk, 0) << "a deal not made takes no colour";
  // Every slot of a party in use: nothing is made, for either party.
  for (mission &m : corporations[1].missions) m = {1, missionoffice, 17, 0, 0, 1000, 0, -1, 0, 99, -1, 0, 0, 0};
  EXPECT_EQ(numofdeals(1), missionspercorporation);
  EXPECT_EQ(createtransaction(2, pair), 0);
  const int three[3] = {2, 1, 0};
  EXPECT_EQ(createthreewaydeal(3, three), 0);
  EXPECT_EQ(numofdeals(0), 0);
  EXPECT_EQ(numofdeals(2), 0);
  // A party listed twice is no deal either.
  const int twice[2] = {0, 0};
  EXPECT_EQ(createtransaction(2, twice), 0);
}

TEST_F(missions, CompletingADealPaysTheMembersAndMovesEveryPartysPrice) {
  int a = addplayer(1), b = addplayer(1), other = addplayer(0);
  players[a].money = players[b].money = players[other].money = 0;
  const int pair[2] = {0, 1};
  ASSERT_EQ(createtransaction(2, pair), 1);
  mission bidder = corporations[1].missions[0];
  float before0 = stocks[0].price, before1 = stocks[1].price;
  // The bidder withdrew all of its provided cash: its funds are 0.
  stocks[1].funds = 0;
  resolvedeals(1, 0);
  int taken = std::min(bidder.cash, bidder.cashcap);
  EXPECT_NEAR(stocks[1].price, before1 * (1 + bidder.completerfactor) - float(taken) / float(stocks[1].pool), 0.001f);
  EXPECT_FLOAT_EQ(stocks[0].price, before0) << "the holder's mission is worth 0: no change";
  EXPECT_EQ(players[a].money, bidder.value);
  EXPECT_EQ(players[b].money, bidder.value);
  EXPECT_EQ(players[other].money, 0);
  EXPECT_EQ(corporations[0].missions[0].active, 0);
  EXPECT_EQ(corporations[1].missions[0].active, 0);
  EXPECT_EQ(items[bidder.disk].despawn, 0);
  EXPECT_GE(events().stockevents, 1);
  // A bidder that withdrew nothing loses its funds and no price in the cash step.
  ASSERT_EQ(createtransaction(2, pair), 1);
  bidder = corporations[1].missions[0];
  int funds = stocks[1].funds;
  ASSERT_EQ(funds, bidder.cash);
  before1 = stocks[1].price;
  resolvedeals(1, 0);
  EXPECT_NEAR(stocks[1].price, before1 * (1 + bidder.completerfactor), 0.001f);
  EXPECT_EQ(stocks[1].funds, 0);
}

TEST_F(missions, TheHunterCompletingMovesTheOthersAndAPriceAbove500Splits) {
  int member = addplayer(2);
  players[member].shares = 10;
  stocks[2].price = 499.9f;
  handdeal(corporations[2].missions[0], corporations[0].missions[4], 77, 4000, 4000, 0.1f, -0.05f);
  resolvedeals(2, 0);
  EXPECT_NEAR(stocks[0].price, 95.0f, 0.001f);
  EXPECT_NEAR(stocks[2].price, 499.9f * 1.1f * 0.2f, 0.01f) << "split five for one";
  EXPECT_EQ(players[member].shares, 50);
  // A price never falls below 10.
  stocks[3].price = 10.5f;
  handdeal(corporations[4].missions[0], corporations[3].missions[0], 78, 0, 100, 0, -0.5f);
  resolvedeals(4, 0);
  EXPECT_FLOAT_EQ(stocks[3].price, 10);
}

TEST_F(missions, CancellingRefundsOrRaisesThePriceByTheFunds) {
  const int pair[2] = {0, 1};
  ASSERT_EQ(createtransaction(2, pair), 1);
  mission bidder = corporations[1].missions[0];
  stocks[1].funds = bidder.cash + 1000;  // more than the deal provided
  float before = stocks[1].price;
  canceldeals(bidder.dealid);
  EXPECT_NEAR(stocks[1].price, before + 1000.0f / float(stocks[1].pool), 0.001f);
  EXPECT_EQ(stocks[1].funds, 0);
  EXPECT_EQ(activemissions(), 0);
  EXPECT_EQ(items[bidder.disk].despawn, 0);
  // Funds below the provided cash lower it.
  ASSERT_EQ(createtransaction(2, pair), 1);
  bidder = corporations[1].missions[0];
  stocks[1].funds = 0;
  before = stocks[1].price;
  canceldeals(bidder.dealid);
  EXPECT_NEAR(stocks[1].price, std::max(10.0f, before - float(bidder.cash) / float(stocks[1].pool)), 0.001f);
}

TEST_F(missions, ThreeWayDealsTradeRoundThreeCorporations) {
  const int four[4] = {3, 0, 2, 1};
  ASSERT_EQ(createthreewaydeal(4, four), 1);
  // Party i wants the disk of party (i + 1) mod 3; the fourth hunts.
  EXPECT_EQ(corporations[3].missions[0].kind, missiontrader);
  EXPECT_EQ(corporations[3].missions[0].firstcorporation, 0);
  EXPECT_EQ(corporations[0].missions[0].firstcorporation, 2);
  EXPECT_EQ(corporations[2].missions[0].firstcorporation, 3);
  EXPECT_EQ(corporations[1].missions[0].kind, missionthreewayhunter);
  EXPECT_EQ(corporations[1].missions[0].firstcorporation, 0) << "party 3 hunts the disk of party 1";
  EXPECT_EQ(deals.nextdeal, 3) << "a deal id per disk";
  EXPECT_EQ(countitems(17) + countitems(18) + countitems(19), 3);
  EXPECT_EQ(dealweight(1), 2);
}

TEST_F(missions, TheSchedulerKeepsItsWindowsAndGivesPairsTransactionsOrNothing) {
  for (int c = 0; c < 2; c++) corporations[c].membercount = 1;
  struct testcase {
    int clock, scheduled;
  } windows[] = {
      {0, 1}, {3726000, 1}, {3726010, 0}, {2592000, 1}, {2592010, 0}, {2807990, 0}, {2808000, 1},
  };
  for (const testcase &w : windows) {
    for (corporation &corp : corporations)
      for (mission &m : corp.missions) m.active = 0;
    numofmissions = 0;
    worldclock = w.clock;
    gamemode = 3;
    schedulemissions();
    EXPECT_EQ(numofmissions > 0, w.scheduled == 1) << w.clock;
  }
  // A pair in the round game: a Transaction with one bidder and no hunter about 5/8 of
  // the time; the rest are acquisitions (none made here: no office and no road).
  int transactions = 0, runs = 400;
  for (int run = 0; run < runs; run++) {
    for (corporation &corp : corporations)
      for (mission &m : corp.missions) m.active = 0;
    worldclock = 0;
    schedulemissions();
    int kinds = 0;
    for (int c = 0; c < 2; c++)
      for (const mission &m : corporations[c].missions)
        if (m.active) kinds |= 1 << m.kind;
    if (kinds) {
      EXPECT_EQ(kinds, (1 << missionholder) | (1 << missionbidder));
      transactions++;
    }
  }
  EXPECT_NEAR(double(transactions) / runs, 5.0 / 8.0, 0.08);
  // Candidates: a corporation with a deal gets no other, but on a full hour one with a
  // weight below 2 does.
  for (corporation &corp : corporations)
    for (mission &m : corp.missions) m.active = 0;
  corporations[0].missions[0] = {1, missionoffice, 17, 0, 0, 1000, 0, 3, 0, 50, -1, 0, 0, 0};
  corporations[1].missions[0] = {1, missionholder, 17, 0, 0, 0, 0, -1, 0, 51, -1, 0, 0, 0};
  worldclock = 216000 + 54000;
  gamemode = 4;
  numofmissions = 0;
  schedulemissions();
  EXPECT_EQ(numofmissions, 0);
  worldclock = 216000 * 9;
  for (int run = 0; run < 20; run++) schedulemissions();
  int open1 = 0;
  for (const mission &m : corporations[1].missions) open1 += m.active;
  EXPECT_EQ(open1, 1) << "weight 2: never a candidate";
}

}  // namespace

// The share trade, income and the split, the penalties and the money board's rows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/eventwriters.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "physics/bodies.h"

using namespace qv;

namespace {

// The lambdas installed in SetUp capture nothing, so what they record has to live at namespace
// scope; SetUp empties all four records before each test.
std::vector<int> financeevents, playerevents;
int stockevents = 0;
std::vector<std::string> messages;

// Each test runs with every player, stock and corporation emptied and with recorders in place of
// the event writers; the writers found before the test are kept in saved and put back in TearDown.
class corporations_ : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the writers are replaced, so that TearDown can hand later tests the writers
    // they had.
    saved = eventwriters;
    eventwriters = {};
    eventwriters.playerfinance = [](int p) { financeevents.push_back(p); };
    eventwriters.player = [](int p) { playerevents.push_back(p); };
    eventwriters.stocks = [] { stockevents++; };
    eventwriters.message = [](int, const char *text, int, int) { messages.push_back(text); };
    financeevents.clear();
    playerevents.clear();
    messages.clear();
    stockevents = 0;
    for (player &p : players) p = {};
    for (stock &s : stocks) s = {};
    // manager -1 is the state in which setmanager hands out the post, as
    // ManagerPostsAreGivenOnceWithAMessage shows.
    for (corporation &c : corporations) {
      c.manager = -1;
      c.membercount = 0;
      memset(c.missions, 0, sizeof c.missions);
    }
    // Mode 3 is the mode that pays 0.98 on selling, and round state 2 makes moneyboardprice show a
    // bare price with no change in brackets.
    gamemode = 3;
    roundstate = 2;
  }
  void TearDown() override {
    eventwriters = saved;
    gamemode = 0;
    roundstate = 0;
    for (player &p : players) p = {};
    for (stock &s : stocks) s = {};
  }
  // Makes player p an active member of team with the given money and shares; human -1 leaves it
  // without a human, and the index is returned for use in expressions.
  int member(int p, int team, int money, int shares) {
    players[p].active = 1;
    players[p].team = team;
    players[p].money = money;
    players[p].shares = shares;
    players[p].human = -1;
    return p;
  }
  eventwriterrecord saved{};
};

}  // namespace

// Traced through the first two cases, the team's pool may only grow up to the cap, so the shares
// bought are the cap less the pool: 10000 - 900 = 9100 and 20000 - 5000 = 15000.
TEST_F(corporations_, BuyingIsCappedByTheSecondLargestPool) {
  struct testcase {
    const char *what;
    int pools[5];
    int team;
    int money;
    float price;
    int want;
    int bought;  // shares the player ends with
    int money_after;
  } cases[] = {
      {"cap 10000 from a small second pool", {900, 300, 100, 100, 100}, 0, 1000000, 1, 20000, 9100, 1000000 - 9100},
      {"cap 20000 from a pool of 2000", {5000, 2000, 100, 100, 100}, 0, 1000000, 1, 20000, 15000, 1000000 - 15000},
      {"pool at the cap buys nothing", {10000, 0, 0, 0, 0}, 0, 1000000, 1, 5, 0, 1000000},
      {"a cost equal to the money is refused", {0, 0, 0, 0, 0}, 1, 1000, 10, 100, 0, 1000},
      {"a cost just below the money", {0, 0, 0, 0, 0}, 1, 1001, 10, 100, 100, 1},
      {"fractional cost truncated", {0, 0, 0, 0, 0}, 2, 1000, 2.5f, 3, 3, 992},
      {"a civilian trades nothing", {0, 0, 0, 0, 0}, 7, 1000, 1, 5, 0, 1000},
      {"no team trades nothing", {0, 0, 0, 0, 0}, -1, 1000, 1, 5, 0, 1000},
  };
  // In the fractional case, 3 shares at 2.5 cost 7.5, and 1000 - 7.5 = 992.5 is truncated to 992.
  for (const testcase &c : cases) {
    // Every pool and the price are reset in each case, so no case sees what an earlier one bought.
    for (int s = 0; s < 5; s++) stocks[s] = {c.pools[s], c.price, 0, 0, 0};
    member(1, c.team, c.money, 0);
    // Only teams 0 to 4 index a stock; the civilian (7) and the teamless player (-1) have no pool
    // to check.
    int poolbefore = c.team >= 0 && c.team < 5 ? stocks[c.team].pool : 0;
    buystock(1, c.want);
    EXPECT_EQ(players[1].shares, c.bought) << c.what;
    EXPECT_EQ(players[1].money, c.money_after) << c.what;
    if (c.team >= 0 && c.team < 5) {
      // The pool counts the shares held, so it grows by exactly what the player bought.
      EXPECT_EQ(stocks[c.team].pool, poolbefore + c.bought) << c.what;
    }
  }
}

// 100 shares at 10 are worth 1000, so mode 3 pays 980 and modes 0 and 4 pay 950.
TEST_F(corporations_, SellingPaysByGameModeAndPromisedCash) {
  struct testcase {
    const char *what;
    int mode;
    int missioncash, funds;
    int money_after;
  } cases[] = {
      {"hosted round game pays 0.98", 3, 0, 0, 1000 + 980},
      {"practice pays 0.95", 0, 0, 0, 1000 + 950},
      {"world game pays 0.95", 4, 0, 0, 1000 + 950},
      // 100 shares of a pool of 200 at 20: promised 1000 beyond funds of 200 lowers the
      // price by 800 / 200 = 4.
      {"promised cash lowers the price", 3, 1000, 200, 1000 + int(100 * 16 * 0.98)},
      {"funds covering the cash change nothing", 3, 1000, 1000, 1000 + 1960},
      // 10000 beyond the funds would make the price -30: the seller gets nothing, never
      // pays.
      {"the price never goes below zero", 3, 10000, 0, 1000},
  };
  for (const testcase &c : cases) {
    gamemode = c.mode;
    // Rebuilt in every case so that the pool starts at 200 and the funds are the case's own.
    stocks[2] = {200, 10, 0, 0, c.funds};
    if (c.missioncash) stocks[2].price = 20;
    // Mission slot 4 is cleared first and made active only when the case promises cash, so a case
    // without cash can't inherit the last case's mission.
    corporations[2].missions[4] = {};
    corporations[2].missions[4].active = c.missioncash > 0;
    corporations[2].missions[4].cash = c.missioncash;
    // Holding 150 and selling 100 leaves 50 in every case, even when the price has fallen to 0.
    member(3, 2, 1000, 150);
    sellstock(3, 100);
    EXPECT_EQ(players[3].shares, 50) << c.what;
    EXPECT_EQ(stocks[2].pool, 100) << c.what;
    EXPECT_EQ(players[3].money, c.money_after) << c.what;
  }
  // More shares than held: nothing happens.
  member(3, 2, 1000, 10);
  // Only 10 shares are held, so selling 11 is refused as a whole, with no partial sale.
  stocks[2] = {200, 10, 0, 0, 0};
  sellstock(3, 11);
  EXPECT_EQ(players[3].shares, 10);
  EXPECT_EQ(players[3].money, 1000);
  // Sells all 10 remaining shares, and the pool falls from 200 to 190.
  sellallstock(3);
  EXPECT_EQ(players[3].shares, 0);
  EXPECT_EQ(stocks[2].pool, 190);
  // Indexes out of range on either side must be tolerated; nothing beyond their returning is
  // checked.
  sellallstock(-1);
  sellallstock(maxplayers);
}

// 1000 of income over a pool of 400 adds 2.5 to the price (10 to 12.5). Split over 2 members, each
// share is 500; player 1 holds 100 of 400 and so keeps 500 × 0.75 = 375.
TEST_F(corporations_, IncomeIsSplitByMembersAndByTheShareOfThePool) {
  stocks[1] = {400, 10, 0, 0, 0};
  corporations[1].membercount = 2;
  member(0, 1, 0, 0);    // owns nothing: the full share
  member(1, 1, 0, 100);  // a quarter of the pool: three quarters of the share
  member(2, 0, 0, 0);    // another corporation
  corporationincome(1, 1000);
  EXPECT_FLOAT_EQ(stocks[1].price, 12.5f);
  EXPECT_EQ(players[0].money, 500);
  EXPECT_EQ(players[1].money, 375);
  EXPECT_EQ(players[2].money, 0);
  // One finance event per paying member, in index order, and a single stocks event for the
  // corporation.
  EXPECT_EQ(financeevents, (std::vector<int>{0, 1}));
  EXPECT_EQ(stockevents, 1);

  // A member holding the whole pool gets nothing.
  stocks[1] = {100, 10, 0, 0, 0};
  corporations[1].membercount = 1;
  // Player 0 is moved to team 7 so that it is no longer a member.
  member(0, 7, 0, 0);
  member(1, 1, 0, 100);
  corporationincome(1, 1000);
  EXPECT_EQ(players[1].money, 0);
}

// 1200 over 200 adds 6, which takes 495 to 501, above 500, so the price is divided by 5 (100.2)
// and every holding is multiplied by 5.
TEST_F(corporations_, APriceAbove500SplitsFiveForOne) {
  stocks[0] = {200, 495, 0, 0, 0};
  corporations[0].membercount = 2;
  member(5, 0, 0, 100);
  member(6, 0, 0, 30);
  corporationincome(0, 1200);
  EXPECT_NEAR(stocks[0].price, 100.2f, 1e-4);
  EXPECT_EQ(players[5].shares, 500);
  EXPECT_EQ(players[6].shares, 150);
  // The pool grows by 4 × the 130 shares held, 200 + 520 = 720.
  EXPECT_EQ(stocks[0].pool, 200 + 4 * 130);
  // The money follows the holdings before the split: 100 of 200 halves 600 to 300, while 30 of 200
  // keeps 85 %, 510. The ratios after the split (500 of 720) would give other sums.
  EXPECT_EQ(players[5].money, 300);   // 600 each, half the pool held
  EXPECT_EQ(players[6].money, 510);   // 600 * 0.85
  EXPECT_EQ(stockevents, 1);
  // Two income events and two split events, one for each holder.
  EXPECT_EQ(financeevents.size(), 4u);

  // A price that stays at 500 does not split.
  stocks[0] = {100, 499, 0, 0, 0};
  member(5, 0, 0, 10);
  member(6, 7, 0, 0);
  corporations[0].membercount = 1;
  corporationincome(0, 100);
  // 499 + 100/100 reaches exactly 500, which is not above 500, so there is no split.
  EXPECT_FLOAT_EQ(stocks[0].price, 500);
  EXPECT_EQ(players[5].shares, 10);
}

// Shares grow fivefold at every split: a pool that would then pass what an int holds waits
// with its split (the price stays above 500) until selling has made room, and then splits.
TEST_F(corporations_, ASplitWaitsWhileThePoolWouldPassAnInt) {
  // After a split the pool is pool + 4 × the shares the members hold, because shares held by
  // nobody are not multiplied. In the last case that gives 600,000,000 + 4 = 600,000,004, which
  // fits even though 5 × the pool would not.
  const struct {
    int pool, shares5, shares6;
    bool splits;
  } cases[] = {
      {429496729, 200000000, 229496729, true},   // 5 x 429,496,729 = 2,147,483,645
      {429496730, 200000000, 229496730, false},  // one share more: 2,147,483,650
      {2000000000, 1000000000, 0, false},        // a member's shares alone pass it
      {600000000, 1, 0, true},                   // a pool held by non-members: 600,000,004
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.pool);
    // A price of 600 is above 500, so splitstock splits in each case unless the int limit holds it
    // back.
    stocks[0] = {k.pool, 600, 0, 0, 0};
    member(5, 0, 0, k.shares5);
    member(6, 0, 0, k.shares6);
    // Cleared so the count holds only this split's events: one per holder when it splits, none
    // when it waits.
    financeevents.clear();
    splitstock(0);
    if (k.splits) {
      // 600 / 5 = 120.
      EXPECT_FLOAT_EQ(stocks[0].price, 120);
      EXPECT_EQ(players[5].shares, 5 * k.shares5);
      EXPECT_EQ(players[6].shares, 5 * k.shares6);
      EXPECT_EQ(stocks[0].pool, k.pool + 4 * (k.shares5 + k.shares6));
      EXPECT_EQ(financeevents.size(), 2u);
    } else {
      EXPECT_FLOAT_EQ(stocks[0].price, 600);
      EXPECT_EQ(players[5].shares, k.shares5);
      EXPECT_EQ(players[6].shares, k.shares6);
      EXPECT_EQ(stocks[0].pool, k.pool);
      EXPECT_TRUE(financeevents.empty());
    }
  }
  // Selling makes room: the pool that waited splits at the next income.
  stocks[0] = {429496730, 600, 0, 0, 0};
  member(5, 0, 0, 200000000);
  member(6, 0, 0, 229496730);
  corporations[0].membercount = 2;
  sellstock(6, 1);
  EXPECT_EQ(stocks[0].pool, 429496729);
  // The income is 0 and changes no price, but 600 is still above 500, so the split that waited
  // runs inside corporationincome.
  corporationincome(0, 0);
  EXPECT_EQ(stocks[0].pool, 2147483645);
  EXPECT_EQ(players[6].shares, 5 * 229496729);
}

// The money cases fit a fine of 5 % of the money above 10000: 10000 pays nothing, 20000 × 0.05 =
// 1000, and 20001 × 0.05 = 1000.05, truncated. A tenth of the shares is lost, truncated.
TEST_F(corporations_, DeathAndShooterPenalties) {
  struct deathcase {
    int money, team, shares;
    int money_after, shares_after;
  } deaths[] = {
      {10000, 0, 100, 10000, 90},
      {30000, 0, 100, 29000, 90},
      {30001, 1, 9, 29001, 9},  // 1000.05 truncated; a tenth of 9 is 0
      {5000, 7, 100, 5000, 100},  // a civilian keeps its (stale) shares
  };
  for (const deathcase &c : deaths) {
    // The civilian's team 7 would index past the stocks, so that case sets stock 0 instead and
    // checks no pool.
    stocks[c.team < 5 ? c.team : 0].pool = 1000;
    member(2, c.team, c.money, c.shares);
    financeevents.clear();
    deathpenalty(2);
    EXPECT_EQ(players[2].money, c.money_after) << c.money;
    EXPECT_EQ(players[2].shares, c.shares_after) << c.money;
    if (c.team < 5) {
      // The lost shares leave the pool: 100 → 90 takes it from 1000 to 990.
      EXPECT_EQ(stocks[c.team].pool, 1000 - (c.shares - c.shares_after));
    }
    // The finance event is sent even when nothing changed, as in the civilian case.
    EXPECT_EQ(financeevents, std::vector<int>{2});
  }

  struct shootercase {
    const char *what;
    int mode, godmode, damage, money, shares;
    int money_after, shares_after, health_after;
  } shooters[] = {
      // 10000 - 2001 = 7999, less 1 % of it truncated (79); 50 shares lose 0.5: at least 1.
      {"damage 20", 3, 0, 20, 10000, 50, 7920, 49, 100},
      {"god mode", 3, 1, 20, 10000, 50, 10000, 50, 100},
      {"damage below 1", 3, 0, 0, 10000, 50, 10000, 50, 100},
      {"a driver's 100", 3, 0, 100, 100000, 1000, 85500, 950, 100},  // 89999 less 5 %
      {"in debt the fine adds nothing", 3, 0, 20, 1000, 0, -1001, 0, 100},
      {"the world game hurts the shooter", 4, 0, 20, 10000, 50, 7920, 49, 80},
  };
  // The damage 20 and damage 100 cases charge 2001 then 1 %, and 10001 then 5 %: 100000 - 10001 =
  // 89999, less 4499 truncated, is 85500. The share loss rounds up to at least 1.
  for (const shootercase &c : shooters) {
    gamemode = c.mode;
    stocks[1].pool = 5000;
    member(4, 1, c.money, c.shares);
    players[4].godmode = c.godmode;
    // The player is given human 3 with full health so that the world game's 20 points of health
    // lost, and the bleeding, can be seen.
    players[4].human = 3;
    humans[3] = {};
    humans[3].active = 1;
    humans[3].health = 100;
    // Cleared so that exactly one player event is expected when the money changed, and none
    // otherwise.
    playerevents.clear();
    shooterpenalty(4, c.damage);
    EXPECT_EQ(players[4].money, c.money_after) << c.what;
    EXPECT_EQ(players[4].shares, c.shares_after) << c.what;
    EXPECT_EQ(stocks[1].pool, 5000 - (c.shares - c.shares_after)) << c.what;
    EXPECT_EQ(humans[3].health, c.health_after) << c.what;
    EXPECT_EQ(humans[3].bleeding, c.health_after < 100 ? 1 : 0) << c.what;
    EXPECT_EQ(playerevents.size(), c.money_after != c.money ? 1u : 0u) << c.what;
  }
  // This fixture's TearDown resets no humans, so the human set up here is cleared by hand.
  humans[3] = {};
}

TEST_F(corporations_, ManagerPostsAreGivenOnceWithAMessage) {
  member(8, 3, 0, 0);
  snprintf(players[8].name, sizeof players[8].name, "Vera");
  // The message names the player and corporation 3.
  setmanager(3, 8);
  EXPECT_EQ(corporations[3].manager, 8);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Vera is now manager of Nexaco");
  member(9, 3, 0, 0);
  // The post is already held, so player 9 gets neither the post nor a message.
  setmanager(3, 9);
  EXPECT_EQ(corporations[3].manager, 8);
  // Corporation 5 with a player of team 3 sends no message either; only the message count is
  // checked.
  setmanager(5, 9);
  EXPECT_EQ(messages.size(), 1u);
}

// Worth is money + shares × shownprice: 100 + 5 × 10 = 150, 400 and 50 + 10 × 10 = 150. Rows are
// sorted by worth from highest down, ties in index order, so 2, 1, 3.
TEST_F(corporations_, MoneyBoardColumnsSortByWorthAndPriceHeaders) {
  stocks[0].shownprice = 10;
  member(1, 0, 100, 5);   // 150
  member(2, 0, 400, 0);   // 400
  member(3, 0, 50, 10);   // 150, after 1 in index order
  member(4, 0, 9999, 0);
  players[4].bot = 1;     // bots are not listed
  member(5, 7, 70, 1000); // civilians count money only
  member(6, 1, 1, 1);
  boardrow rows[8];
  ASSERT_EQ(moneyboardcolumn(0, rows, 8), 3);
  EXPECT_EQ(rows[0].player, 2);
  EXPECT_EQ(rows[1].player, 1);
  EXPECT_EQ(rows[2].player, 3);
  EXPECT_EQ(players[3].boardworth, 150);
  // The civilian lands in column 3 with its money alone (70); its 1000 shares add nothing.
  ASSERT_EQ(moneyboardcolumn(3, rows, 8), 1);
  EXPECT_EQ(rows[0].worth, 70);
  EXPECT_EQ(moneyboardcolumn(4, rows, 8), 0);

  struct pricecase {
    int state, shown;
    float start;
    const char *text;
  } prices[] = {
      {2, 120, 100, "$120"},
      {3, 120, 100, "$120(+20%)"},
      {3, 100, 100, "$100(0%)"},
      {3, 50, 100, "$50(-50%)"},
      {3, 20, 100, "$20(Split)"},
      {3, 20, 0, "$20"},
  };
  for (const pricecase &c : prices) {
    roundstate = c.state;
    stocks[1].shownprice = c.shown;
    stocks[1].roundstartprice = c.start;
    char text[32];
    moneyboardprice(1, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

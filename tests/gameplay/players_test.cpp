// Player records: cleaning names, taking the lowest free record, leaving a game, and the
// per-tick copy of a player's controls into its human.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/eventwriters.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "physics/bodies.h"

using namespace qv;

namespace {

struct accountmoney {
  int account = -1, money = 0, calls = 0;
};
accountmoney stored;
void storemoney(int account, int money) {
  stored.account = account;
  stored.money = money;
  stored.calls++;
}

// The player and human events written, in order, with what each told of its record then:
// "player 4 active 0", "human 2 active 1 player -1".
std::vector<std::string> written;
void writtenplayer(int p) {
  written.push_back("player " + std::to_string(p) + " active " + std::to_string(players[p].active));
}
void writtenhuman(int h) {
  written.push_back("human " + std::to_string(h) + " active " + std::to_string(humans[h].active) + " player " +
                    std::to_string(humans[h].player));
}

class players_ : public ::testing::Test {
 protected:
  void SetUp() override {
    for (player &p : players) p = {};
    for (stock &s : stocks) s = {};
    for (corporation &c : corporations) c.manager = -1, c.membercount = 0;
    for (int h = 0; h < 8; h++) humans[h] = {};
    savedhooks = playerhooks;
    playerhooks = {};
    playerhooks.setaccountmoney = storemoney;
    stored = {};
    gamemode = 3;
    savedwriters = eventwriters;
    eventwriters = {};
    eventwriters.player = writtenplayer;
    eventwriters.human = writtenhuman;
    written.clear();
  }
  void TearDown() override {
    eventwriters = savedwriters;
    playerhooks = savedhooks;
    gamemode = 0;
    for (player &p : players) p = {};
  }
  playerhookrecord savedhooks{};
  eventwriterrecord savedwriters{};
};

}  // namespace

TEST(players, FixPlayerNameCleansInPlace) {
  struct testcase {
    const char *name;
    const char *fixed;
  } cases[] = {
      {"Alice", "Alice"},
      {"  a/b  ", "a b"},
      {"  /Bob/  ", "Bob"},
      {"", "Noname"},
      {"   ", "Noname"},
      {"///", "Noname"},
      {"Name With Inner  Blanks", "Name With Inner  Blanks"},
      {"0123456789012345678901234567890X", "0123456789012345678901234567890"},
      {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
      // Cut at 31 characters first, then trimmed: the two leading blanks cost two digits.
      {"  012345678901234567890123456789", "01234567890123456789012345678"},
      {"012345678901234567890123456789 /", "012345678901234567890123456789"},
  };
  for (const testcase &c : cases) {
    memset(players[3].name, 0, sizeof players[3].name);
    // A name that fills the whole field has no terminator.
    memcpy(players[3].name, c.name, std::min(strlen(c.name), sizeof players[3].name));
    fixplayername(3);
    EXPECT_STREQ(players[3].name, c.fixed) << "from \"" << c.name << "\"";
  }
  fixplayername(-1);
  fixplayername(maxplayers);
}

TEST(players, CreatePlayerTakesTheLowestFreeRecord) {
  for (player &p : players) p.active = 0;
  players[0].active = 1;
  players[2].active = 1;
  players[1].human = 9;
  players[1].inputbits = 77;
  players[1].money = 5;
  players[1].team = 3;
  players[1].account = 12;
  players[1].shares = 40;
  EXPECT_EQ(findfreeplayer(), 1);
  EXPECT_EQ(createplayer(), 1);
  const player &p = players[1];
  EXPECT_EQ(p.active, 1);
  EXPECT_EQ(p.human, -1);
  EXPECT_EQ(p.inputbits, 0);
  EXPECT_EQ(p.shares, 0);
  EXPECT_EQ(p.money, 50000);
  EXPECT_EQ(p.team, 7);
  EXPECT_EQ(p.account, -1);
  EXPECT_EQ(p.waitingintersection, -1);
  EXPECT_EQ(p.bodyfactor, 1.0f);
  EXPECT_FLOAT_EQ(p.faceoffsets[1][0], -0.046875f);
  EXPECT_FLOAT_EQ(p.faceoffsets[0][2], -0.15f);
  EXPECT_FLOAT_EQ(p.facescales[1][2], 1.0f);
  EXPECT_GE(p.eyecolour, 0);
  EXPECT_LE(p.eyecolour, 2);
  EXPECT_GE(p.skin, 0);
  EXPECT_LE(p.skin, 7);
  EXPECT_GE(p.hair, 0);
  EXPECT_LE(p.hair, 3);
  EXPECT_EQ(createplayer(), 3);
  for (player &q : players) q.active = 1;
  EXPECT_EQ(findfreeplayer(), -1);
  EXPECT_EQ(createplayer(), -1);
  for (player &q : players) q.active = 0;
}

TEST(players, MoneyAdditionsSaturateAndTruncate) {
  struct testcase {
    int money;
    double amount;
    int result;
  } cases[] = {
      {100, 0.99, 100},
      {100, -0.99, 99},  // 99.01 truncated toward zero
      {-5, -0.5, -5},
      {2147483000, 1000000, 2147483647},
      {-2147483000, -1000000, -2147483647 - 1},
      {0, 1e30, 2147483647},
  };
  for (const testcase &c : cases) EXPECT_EQ(addmoney(c.money, c.amount), c.result) << c.money << " + " << c.amount;
}

// A player leaving the round game sells its shares at the selling price first; its
// account then holds the money with that sale, and its body stays in the world, nobody's:
// every peer is told so (the body's event) with the player's end.
TEST_F(players_, LeavingSellsSharesAndStoresTheMoneyInTheAccount) {
  players[4].active = 1;
  players[4].team = 1;
  players[4].shares = 100;
  players[4].money = 1000;
  players[4].account = 17;
  players[4].human = 2;
  humans[2].active = 1;
  humans[2].player = 4;
  humans[2].account = -1;
  stocks[1].pool = 300;
  stocks[1].price = 20;
  corporations[1].manager = 4;
  corporations[2].manager = 5;
  removeplayer(4);
  EXPECT_EQ(players[4].active, 0);
  EXPECT_EQ(players[4].shares, 0);
  EXPECT_EQ(stocks[1].pool, 200);
  EXPECT_EQ(stored.account, 17);
  EXPECT_EQ(stored.money, 1000 + 1960);  // 100 shares at 20, 0.98 of it in the round game
  EXPECT_EQ(corporations[1].manager, -1);
  EXPECT_EQ(corporations[2].manager, 5);
  EXPECT_EQ(humans[2].player, -1);
  EXPECT_EQ(humans[2].account, 17);
  EXPECT_EQ(humans[2].active, 1);
  EXPECT_EQ(written, (std::vector<std::string>{"human 2 active 1 player -1", "player 4 active 0"}));

  // Practice keeps no account money.
  gamemode = 0;
  players[6].active = 1;
  players[6].account = 3;
  stored = {};
  written.clear();
  removeplayer(6);
  EXPECT_EQ(stored.calls, 0);
  EXPECT_EQ(players[6].active, 0);
  EXPECT_EQ(written, std::vector<std::string>{"player 6 active 0"}) << "no body to tell of";
}

TEST_F(players_, SyncCopiesControlsByControlKindAndKeepsTheAccountWorth) {
  players[0].active = 1;
  players[0].human = 1;
  players[0].team = 0;
  players[0].shares = 10;
  players[0].money = 500;
  players[0].account = 2;
  players[0].inputbits = 0x41;
  players[0].speedmode = 1;
  for (int i = 0; i < 8; i++) players[0].controls[i] = float(i + 1);
  stocks[0].price = 10.5f;
  humans[1].active = 1;
  humans[1].object = -1;
  humans[1].yaw = 0.25f;
  humans[1].pitch = -0.5f;
  humans[1].health = -3;
  humans[1].slotlists[0].count = 1;
  humans[1].slotlists[0].items[0] = 5;
  humans[1].slotlists[3].count = 2;
  humans[1].slotlists[3].items[0] = 6;
  humans[1].slotlists[3].items[1] = 7;
  items[5].type = 2;
  items[6].type = 12;
  items[7].type = 27;

  struct testcase {
    int controlkind, object;
    float yaw;  // what the human's view input 4 becomes
  } cases[] = {
      {1, -1, 5},       // on foot, walking controls: the player's words
      {2, -1, 0.25f},   // on foot under another control kind: its own view
      {2, 3, 5},        // seated, car controls: the player's words
      {3, 3, 5},
      {1, 3, -9},       // seated under the walking controls: untouched
  };
  for (const testcase &c : cases) {
    players[0].controlkind = c.controlkind;
    humans[1].object = c.object;
    humans[1].controls[4] = -9;
    syncplayershumans();
    EXPECT_EQ(humans[1].controls[4], c.yaw) << c.controlkind << " " << c.object;
  }
  EXPECT_EQ(humans[1].shares, 10);
  EXPECT_EQ(humans[1].inputbits, 0x41);
  EXPECT_EQ(humans[1].gait, 1);
  EXPECT_EQ(players[0].previnputbits, 0x41);
  EXPECT_EQ(players[0].health, 0);
  EXPECT_EQ(players[0].handslots[0].count, 1);
  EXPECT_EQ(players[0].handslots[0].entry[0], 2);
  EXPECT_EQ(players[0].handslots[3].count, 2);
  EXPECT_EQ(players[0].handslots[3].entry[1], 27);
  // The round game counts shares at 0.99 of the price, the world game at 0.95.
  EXPECT_EQ(stored.account, 2);
  EXPECT_EQ(stored.money, 500 + 103);  // 10 * 10.395
  gamemode = 4;
  syncplayershumans();
  EXPECT_EQ(stored.money, 500 + 99);  // 10 * 9.975
  players[0].team = 7;
  syncplayershumans();
  EXPECT_EQ(stored.money, 500);
}

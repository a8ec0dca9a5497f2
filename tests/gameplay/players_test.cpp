// Player records: cleaning names and taking the lowest free record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gameplay/players.h"

using namespace qv;

TEST(players, FixPlayerNameCleansInPlace) {
  struct testcase {
    const char *name;
    const char *fixed;
  } cases[] = {
      {"Alice", "Alice"},
      {"a/b", "a b"},
      {"  /Bob/  ", "Bob"},
      {"", "Noname"},
      {"   ", "Noname"},
      {"///", "Noname"},
      {"Name With Inner  Blanks", "Name With Inner  Blanks"},
      {"0123456789012345678901234567890X", "0123456789012345678901234567890"},
      // Cut at 31 characters first, then trimmed: the two leading blanks cost two digits.
      {"  012345678901234567890123456789", "01234567890123456789012345678"},
      {"012345678901234567890123456789 /", "012345678901234567890123456789"},
  };
  for (const testcase &c : cases) {
    memset(playerprofiles[3].name, 0, sizeof playerprofiles[3].name);
    // A name that fills the whole field has no terminator.
    memcpy(playerprofiles[3].name, c.name, std::min(strlen(c.name), sizeof playerprofiles[3].name));
    fixplayername(3);
    EXPECT_STREQ(playerprofiles[3].name, c.fixed) << "from \"" << c.name << "\"";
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
  playerprofiles[1].money = 5;
  playerprofiles[1].team = 3;
  playerprofiles[1].account = 12;
  EXPECT_EQ(createplayer(), 1);
  EXPECT_EQ(players[1].active, 1);
  EXPECT_EQ(players[1].human, -1);
  EXPECT_EQ(players[1].inputbits, 0);
  EXPECT_EQ(playerprofiles[1].money, 50000);
  EXPECT_EQ(playerprofiles[1].team, 7);
  EXPECT_EQ(playerprofiles[1].account, -1);
  EXPECT_EQ(createplayer(), 3);
  for (player &p : players) p.active = 1;
  EXPECT_EQ(createplayer(), -1);
  for (player &p : players) p.active = 0;
}


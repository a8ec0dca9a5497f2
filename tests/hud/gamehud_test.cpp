// The game HUD's page built from the tables: the clocks, the stock estimate, the mission
// page, the cash and share value, when the money board shows, and which announcements
// are listed with what fade.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/input.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "hud/gamehud.h"
#include "hud/hud.h"
#include "net/chatlines.h"
#include "physics/bodies.h"
#include "world/city.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

// Tests how the HUD page is built: buildgamehud fills a gamehudpage with positioned text records,
// read from the players, stocks, corporations' missions, chat ring and the round and world clocks,
// and the tests look those records up by text to check position, font, size, alpha and flags. The
// clock digits, the stock estimate and the mission lines are also checked as standalone functions.
// Before each test the fixture clears the shared tables, the key state and the text focus, and
// sets up a local player on team 1 with $12345 in a running round game, so every case starts from
// the same baseline.
constexpr int me = 2;

class gamehud : public ::testing::Test {
 protected:
  // Mission lines print disk names from itemtypes, so the table is filled once for the whole
  // suite.
  static void SetUpTestSuite() { inititemtypes(); }
  void SetUp() override {
    for (player &p : players) p = {};
    players[me].active = 1;
    players[me].team = 1;
    // No human by default, so the announcement listing shows source lines unless a test seats a
    // living human.
    players[me].human = -1;
    players[me].money = 12345;
    snprintf(players[me].name, sizeof players[me].name, "Agent");
    localplayer = me;
    gamemode = 3;
    roundstate = 2;
    roundtimer = 0;
    worldclock = 0;
    infopage = 0;
    for (stock &s : stocks) s = {};
    for (corporation &c : corporations)
      for (mission &m : c.missions) m = {};
    clearchatlines();
    memset(keystate, 0, sizeof keystate);
    textfocus = 0;
  }
  void TearDown() override {
    for (player &p : players) p = {};
    localplayer = -1;
    gamemode = 0;
    roundstate = 0;
    infopage = 0;
    clearchatlines();
    for (corporation &c : corporations)
      for (mission &m : c.missions) m = {};
  }
  // The page is a function-local static, so every build overwrites what an earlier returned
  // reference shows; read one page's records before building the next.
  const gamehudpage &build() {
    static gamehudpage page;
    buildgamehud(page);
    return page;
  }
  // Returns the first record whose text matches exactly, or nullptr, which is why callers ASSERT
  // before dereferencing.
  static const hudtext *find(const gamehudpage &page, const std::string &text) {
    for (int i = 0; i < page.count; i++)
      if (text == page.texts[i].text) return &page.texts[i];
    return nullptr;
  }
  // missionlines fills up to 400 fixed-width rows and returns the count; only those first n rows
  // become strings.
  static std::vector<std::string> lines(int team) {
    static char buffer[400][hudtextsize];
    int n = missionlines(team, buffer, 400);
    return std::vector<std::string>(buffer, buffer + n);
  }
};

}  // namespace

TEST(gamehudclocks, WorldClockAndRoundTimerDigits) {
  struct clockcase {
    int time;
    int a, tens, units;
  };
  // World clock: 216000 ticks per clock hour and 3600 per minute, on a 12-hour face where 0 shows
  // as 12; e.g. 2592000 is 12:00 and 3888000 = 2592000 + 6 × 216000 is 6:00, while 3599 leftover
  // ticks are cut off.
  for (const clockcase &c : std::vector<clockcase>{{2592000, 12, 0, 0},
                                                    {3888000, 6, 0, 0},
                                                    {0, 12, 0, 0},
                                                    {1728000 + 3600 * 5, 8, 0, 5},
                                                    {2592000 + 3600 * 30 + 3599, 12, 3, 0},
                                                    {216000 * 13 + 3600 * 59, 1, 5, 9}}) {
    clockdigits d = worldclockdigits(c.time);
    EXPECT_EQ(d.a, c.a) << c.time;
    EXPECT_EQ(d.tens, c.tens) << c.time;
    EXPECT_EQ(d.units, c.units) << c.time;
  }
  // Round timer: 3600 ticks a minute and 60 a second, so 3600*3+60*27+59 is 3:27 and 3599 is 0:59.
  for (const clockcase &c : std::vector<clockcase>{{3599, 0, 5, 9},
                                                    {3600, 1, 0, 0},
                                                    {0, 0, 0, 0},
                                                    {3600 * 3 + 60 * 27 + 59, 3, 2, 7}}) {
    clockdigits d = roundtimerdigits(c.time);
    EXPECT_EQ(d.a, c.a) << c.time;
    EXPECT_EQ(d.tens, c.tens) << c.time;
    EXPECT_EQ(d.units, c.units) << c.time;
  }
}

// Positive values move one whole percent per 400: 399 gives 0, 400 gives 1, 800 gives 2; both int
// extremes are checked.
TEST(gamehudestimate, StockIncreaseInWholePercent) {
  EXPECT_EQ(stockestimate(399), 0);
  EXPECT_EQ(stockestimate(400), 1);
  EXPECT_EQ(stockestimate(800), 2);
  EXPECT_EQ(stockestimate(0), 0);
  EXPECT_EQ(stockestimate(2147483647), 5368709) << "no overflow at the largest value";
  EXPECT_EQ(stockestimate(-2147483647 - 1), -5368708);
}

TEST_F(gamehud, MissionPageTextsByKind) {
  // An office acquisition with both nearby streets known.
  int office = 7;
  sites[office].roads[0] = 3;
  sites[office].roads[1] = 4;
  numofroads = 10;
  snprintf(roads[3].name, sizeof roads[3].name, "Elm St");
  snprintf(roads[4].name, sizeof roads[4].name, "Oak Ave");
  mission &m = corporations[1].missions[2];
  m = {};
  // Kind 0 is an acquisition; value 400 shows as 1% and deadline 3888000 as 6:00.
  m.active = 1, m.kind = 0, m.disktype = itembluedisk, m.value = 400, m.site = office, m.deadline = 3888000;
  const std::string disk = itemtypes[itembluedisk].name;
  // Each mission ends with an empty line, which separates it from the next one.
  std::vector<std::string> expected = {"Acquisition:",
                                       "We have received reports that Megacorp has disks containing",
                                       "information that will be beneficial to one of our subsidiaries.",
                                       "The " + disk + " is in a building near the",
                                       "Elm St and Oak Ave intersection",
                                       "Value:               $400 Bonus",
                                       "Estimated stock increase:         1%",
                                       "This mission expires at 6:00",
                                       ""};
  EXPECT_EQ(lines(1), expected);

  // One street unknown: the line stays empty; no site: the disk's place is unknown.
  sites[office].roads[1] = -1;
  // With one street unknown the intersection line stays, empty, so the line count does not change.
  expected[4] = "";
  EXPECT_EQ(lines(1), expected);
  m.site = -1;
  // A site of -1 replaces the location sentence but still leaves the empty street line.
  expected[3] = "We do not know where the disk is located.";
  EXPECT_EQ(lines(1), expected);
  // A site index outside the table reads no street names.
  m.site = 100000;
  // An out-of-range site keeps the ordinary sentence; only the street line is empty.
  expected[3] = "The " + disk + " is in a building near the";
  EXPECT_EQ(lines(1), expected);

  // A bidder provided with cash, then a three-way hunter; missions in slot order.
  m = {};
  mission &bid = corporations[1].missions[0];
  bid = {};
  bid.active = 1, bid.kind = 3, bid.disktype = itemreddisk, bid.value = 800, bid.firstcorporation = 2;
  bid.cash = 25000, bid.deadline = 2592000;
  mission &hunt = corporations[1].missions[5];
  hunt = {};
  hunt.active = 1, hunt.kind = 6, hunt.disktype = itemreddisk, hunt.value = 399, hunt.firstcorporation = 0;
  // 45 clock minutes past 12:00 show as 12:45; value 399 rounds to 0%.
  hunt.deadline = 2592000 + 3600 * 45;
  const std::string red = itemtypes[itemreddisk].name;
  expected = {"Transaction:",
              "We have received reports that " + std::string(teamnames[2]) + " has acquired a disk",
              "containing information that will be beneficial to one of our",
              "subsidiaries.  Negotiate the best terms and execute the deal.",
              "You have been provided with $25000.",
              red + " value:               $800 Bonus",
              "Estimated stock increase:         2%",
              "This mission expires at 12:00",
              "",
              "Three-way Deal:",
              "We have received reports that " + std::string(teamnames[0]) + " has acquired a disk",
              "containing information that will be beneficial to one of our",
              "subsidiaries.  Acquire the disk by any means neccessary.",
              red + " value:               $399 Bonus",
              "Estimated stock increase:         0%",
              "This mission expires at 12:45",
              ""};
  EXPECT_EQ(lines(1), expected);

  // Bad indices from the host's tables read nothing out of range.
  hunt.disktype = 5000, hunt.firstcorporation = -9;
  std::vector<std::string> bad = lines(1);
  ASSERT_EQ(bad.size(), expected.size());
  EXPECT_EQ(bad[10], "We have received reports that  has acquired a disk");
  EXPECT_EQ(bad[13], " value:               $399 Bonus");
  // Teams outside the table get no lines at all, not even "No current missions".
  EXPECT_TRUE(lines(-1).empty());
  EXPECT_TRUE(lines(99).empty());
}

TEST_F(gamehud, LunchBreakOnlyFromNoonToOne) {
  // 12:00 and 12:30 are lunch; 2808000 is 1:00, 2592000-1 is 11:59 and 1728000 is 8:00, so those
  // are outside it.
  for (int t : {2592000 + 3600 * 30, 2592000}) {
    worldclock = t;
    EXPECT_EQ(lines(1), std::vector<std::string>{"Lunch break"}) << t;
  }
  for (int t : {2808000, 2592000 - 1, 1728000}) {
    worldclock = t;
    EXPECT_EQ(lines(1), std::vector<std::string>{"No current missions"}) << t;
  }
}

TEST_F(gamehud, InfoPageMissionsAndShareValueByTeam) {
  // The share value comes from the player's own team's price: 1000 shares × stocks[1]'s $12 =
  // "$12,000", and the cash 12345 shows with a thousands comma.
  infopage = 1;
  stocks[0].shownprice = 31;
  stocks[4].shownprice = 7;
  stocks[1].shownprice = 12;
  players[me].shares = 1000;
  const gamehudpage &page = build();
  EXPECT_EQ(page.infosquare, 1);
  const hudtext *first = find(page, std::string(teamnames[0]) + ": $31");
  ASSERT_NE(first, nullptr);
  // Prices are laid out in a grid: the first at (520, 32), the fifth at (696, 48).
  EXPECT_EQ(first->x, 520);
  EXPECT_EQ(first->y, 32);
  EXPECT_EQ(first->font, 1);
  EXPECT_EQ(first->r, 0);
  const hudtext *last = find(page, std::string(teamnames[4]) + ": $7");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->x, 696);
  EXPECT_EQ(last->y, 48);
  const hudtext *toggle = find(page, "Press C to toggle info");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->font, 0);
  EXPECT_EQ(toggle->flags & 1, 1);
  const hudtext *heading = find(page, "Missions:");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->y, 128);
  const hudtext *team = find(page, teamnames[1]);
  ASSERT_NE(team, nullptr);
  EXPECT_EQ(team->y, 96);
  const hudtext *none = find(page, "No current missions");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->x, 520);
  EXPECT_EQ(none->y, 160);
  EXPECT_EQ(none->font, 1);
  const hudtext *cash = find(page, "$12,345");
  ASSERT_NE(cash, nullptr);
  EXPECT_EQ(cash->x, 4);
  EXPECT_EQ(cash->y, 4);
  EXPECT_EQ(cash->size, 24);
  const hudtext *worth = find(page, "$12,000");
  ASSERT_NE(worth, nullptr);
  EXPECT_EQ(worth->x, 192);
  EXPECT_EQ(worth->font, 0);

  // A bots' team sees the missions page but no share value.
  players[me].team = 5;
  const gamehudpage &bots = build();
  EXPECT_NE(find(bots, "Missions:"), nullptr);
  EXPECT_EQ(find(bots, "$12,000"), nullptr);
  int dollars = 0;
  // The cash should be the only dollar text on the top line.
  for (int i = 0; i < bots.count; i++) dollars += bots.texts[i].y == 4 && bots.texts[i].text[0] == '$';
  EXPECT_EQ(dollars, 1);
  // Civilians and practice see neither.
  players[me].team = 7;
  EXPECT_EQ(find(build(), "Missions:"), nullptr);
  players[me].team = 1;
  gamemode = 0;
  EXPECT_EQ(find(build(), "Missions:"), nullptr);
  EXPECT_NE(find(build(), std::string(teamnames[1]) + ": $12"), nullptr) << "the prices show in every mode";
  // Closed info page: no square, no prices.
  infopage = 0;
  gamemode = 3;
  EXPECT_EQ(build().infosquare, 0);
  EXPECT_EQ(find(build(), "Missions:"), nullptr);
  // No local player: nothing at all.
  localplayer = -1;
  EXPECT_EQ(build().count, 0);
}

TEST_F(gamehud, ClockByModeAndRoundState) {
  struct clockcase {
    int mode, state, timer, clock;
    const char *text;
  };
  // Round states 0 and 1 count down to "Start:", state 2 runs the round clock and state 3 counts
  // down to "Restart:"; 1260 ticks are 21 seconds. Mode 4 shows the world clock instead.
  for (const clockcase &c : std::vector<clockcase>{{3, 1, 3599, 0, "Start: 0:59"},
                                                    {3, 0, 3600, 0, "Start: 1:00"},
                                                    {3, 2, 3600 * 4 + 600, 0, "4:10"},
                                                    {3, 3, 1260, 0, "Restart: 0:21"},
                                                    {4, 2, 0, 2592000 + 3600 * 7, "12:07"},
                                                    {4, 2, 0, 3888000, "6:00"}}) {
    gamemode = c.mode, roundstate = c.state, roundtimer = c.timer, worldclock = c.clock;
    const gamehudpage &page = build();
    const hudtext *t = find(page, c.text);
    ASSERT_NE(t, nullptr) << c.text;
    EXPECT_EQ(t->x, 1020);
    EXPECT_EQ(t->y, 4);
    EXPECT_EQ(t->size, 24);
    EXPECT_EQ(t->flags & 2, 2) << "right-aligned";
  }
  gamemode = 0;
  const gamehudpage &practice = build();
  // Practice draws nothing at the clock's x of 1020.
  for (int i = 0; i < practice.count; i++) EXPECT_NE(practice.texts[i].x, 1020) << "no clock in practice";
}

TEST_F(gamehud, MoneyBoardWhenTheGameWantsIt) {
  struct boardcase {
    int mode, state, menu, hkey, focus, shown;
  };
  // moneyboard is the board's index in texts, negative when hidden. It shows in round state 1 with
  // menu 2 but not with menu 3, in state 3 in both modes, and in mode 3 state 2 only while key 11
  // is held without text focus; mode 4 state 2 hides it even with the key held.
  for (const boardcase &c : std::vector<boardcase>{{3, 1, 2, 0, 0, 1},
                                                    {3, 1, 3, 0, 0, 0},
                                                    {0, 1, 2, 0, 0, 1},
                                                    {3, 3, 0, 0, 0, 1},
                                                    {4, 3, 0, 0, 0, 1},
                                                    {3, 2, 0, 0, 0, 0},
                                                    {3, 2, 0, 1, 0, 1},
                                                    {3, 2, 0, 1, 1, 0},
                                                    {4, 2, 0, 1, 0, 0}}) {
    gamemode = c.mode, roundstate = c.state, players[me].menuid = c.menu;
    // The key state is written directly because the builder reads keystate itself.
    keystate[11] = uint8_t(c.hkey);
    textfocus = c.focus;
    const gamehudpage &page = build();
    EXPECT_EQ(page.moneyboard >= 0, c.shown == 1)
        << "mode " << c.mode << " state " << c.state << " menu " << c.menu << " H " << c.hkey;
    // Drawn after the clock, before the cash.
    if (page.moneyboard >= 0) {
      EXPECT_STREQ(page.texts[page.moneyboard].text, "$12,345");
    }
  }
}

TEST_F(gamehud, AnnouncementsOldestFirstFadingAndHidingPlayerLinesFromTheLiving) {
  snprintf(players[5].name, sizeof players[5].name, "Boss");
  // The arguments are kind, text, source player (-1 for none) and a last flag. The kind 1 line and
  // the empty line are never listed.
  addchatline(0, "Round over", -1, 1);
  addchatline(1, "said by a human", 3, 1);
  addchatline(0, "I'm the manager", 5, 1);
  addchatline(4, "admin reply", -1, 1);
  addchatline(0, "", -1, 1);
  // Fading: a line with 100 ticks left is half transparent.
  for (chatline &l : chatlines)
    if (std::string(l.text) == "admin reply") l.timetolive = 100;

  // Alive in the city: only lines without a source.
  const int h = 9;
  humans[h].health = 100;
  players[me].human = h;
  const gamehudpage &alive = build();
  std::vector<const hudtext *> listed;
  for (int i = 0; i < alive.count; i++)
    if (alive.texts[i].x == 4 && alive.texts[i].y >= 400) listed.push_back(&alive.texts[i]);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_STREQ(listed[0]->text, "Round over");
  EXPECT_EQ(listed[0]->y, 400);
  EXPECT_EQ(listed[0]->a, 1);
  EXPECT_EQ(listed[0]->size, 20);
  EXPECT_EQ(listed[0]->flags & 0x60, 0x60) << "shadowed, no codes";
  EXPECT_STREQ(listed[1]->text, "admin reply");
  EXPECT_EQ(listed[1]->y, 420);
  // 100 ticks left gives half alpha; the next test expects 0.25 at 50 ticks.
  EXPECT_FLOAT_EQ(listed[1]->a, 0.5f);

  // Dead, without a human, or in the intermission: the player's lines too, named.
  for (int setup = 0; setup < 3; setup++) {
    humans[h].health = setup == 0 ? 0 : 100;
    players[me].human = setup == 1 ? -1 : h;
    roundstate = setup == 2 ? 3 : 2;
    const gamehudpage &page = build();
    const hudtext *named = find(page, "Boss: I'm the manager");
    ASSERT_NE(named, nullptr) << setup;
    EXPECT_EQ(named->y, 420);
    EXPECT_NE(find(page, "admin reply"), nullptr);
    EXPECT_EQ(find(page, "said by a human"), nullptr) << "kind 1 is never listed";
  }
  // The fixture does not reset humans, so the seated human is cleared here.
  humans[h] = {};
}

TEST_F(gamehud, AnnouncementsFromBadLinesReadNothingOutOfRange) {
  // A full unterminated line and a source beyond the players' table (the ring refuses
  // such sources; the HUD does not rely on it), with the whole ring listed.
  chatline &line = chatlines[7];
  // The text fills all 128 bytes with no terminator, and its source is beyond the players' table.
  line.kind = 0, line.timetolive = 1000, line.length = 128, line.source = 4000;
  memset(line.text, 'x', sizeof line.text);
  chatlines[8] = {};
  chatlines[8].kind = 4, chatlines[8].timetolive = 50, chatlines[8].length = 3, chatlines[8].source = -7;
  snprintf(chatlines[8].text, sizeof chatlines[8].text, "hey");
  // A negative next index still yields a full walk of the ring.
  chatlinenext = -3;  // an index gone wrong is taken modulo the ring
  players[me].human = -1;
  const gamehudpage &page = build();
  const hudtext *full = find(page, std::string(127, 'x'));
  // A source out of range gets no name prefix, and the text is cut to 127 characters.
  ASSERT_NE(full, nullptr) << "the line alone, cut to 127 characters";
  const hudtext *hey = find(page, "hey");
  ASSERT_NE(hey, nullptr);
  // The "hey" line follows directly one row below, and its 50 remaining ticks give alpha 0.25.
  EXPECT_EQ(hey->y, full->y + 20);
  EXPECT_FLOAT_EQ(hey->a, 0.25f);
}

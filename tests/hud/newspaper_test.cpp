// The newspaper text from "readme.txt" and the top-10 list: blank lines dropped, long
// lines wrapped at 123 characters, a file longer than the reader's buffer read only that
// far, the ranking by money with ties in table order, and the top list's announcements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/text.h"
#include "frame/eventwriters.h"
#include "hud/newspaper.h"
#include "net/accounts.h"
#include "net/events.h"
#include "tests/support/testsupport.h"
#include "tools/newspapertext.h"

using namespace qv;

namespace {

struct sent {
  int source;
  std::string text;
  int speaker, volume;
};
std::vector<sent> messages;
void recordmessage(int source, const char *text, int speaker, int volume) {
  messages.push_back({source, text, speaker, volume});
}

class newspaper : public ::testing::Test {
 protected:
  qvtest::scratchfolder scratch;
  eventwriterrecord saved{};
  void SetUp() override {
    saved = eventwriters;
    eventwriters = {};
    eventwriters.message = recordmessage;
    messages.clear();
    numofaccounts = 0;
  }
  void TearDown() override {
    eventwriters = saved;
    numofaccounts = 0;
  }
  static void addaccount(const char *name, int money) {
    account &a = accounts[numofaccounts++];
    a = {};
    snprintf(a.name, sizeof a.name, "%s", name);
    a.money = money;
  }
  static std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (int l = 0; l < newspaperlines.count; l++) out.push_back(newspaperlines.lines[l]);
    return out;
  }
};

TEST_F(newspaper, BlankLinesVanishAndLongLinesWrapAt123) {
  std::string longline(300, 'x');
  longline[0] = 'a';
  longline[123] = 'b';
  longline[246] = 'c';
  qvtest::writefile("readme.txt", "Headline\r\n\r\n\nFirst\n" + longline + "\n\n");
  buildreadmetext();
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], "Headline");
  EXPECT_EQ(got[1], "First");
  EXPECT_EQ(got[2].size(), 123u);
  EXPECT_EQ(got[2][0], 'a');
  EXPECT_EQ(got[3].size(), 123u);
  EXPECT_EQ(got[3][0], 'b');
  EXPECT_EQ(got[4].size(), 54u);
  EXPECT_EQ(got[4][0], 'c');
  EXPECT_EQ(got[5], "Top 10 list");
  EXPECT_EQ(newspaperlines.uptodate, 0);
}

// The data tool's "readme.txt" gives a host's newspaper a headline and a text that, with a
// full top list below it, stays on the page: the newspaper prints lines 1 on from y 240,
// 72 apart, on its 2048-high texture.
TEST_F(newspaper, TheStartFoldersReadmeAndAFullTopListFitThePage) {
  ASSERT_EQ(1, writereadme(scratch.path().c_str()));
  for (int a = 0; a < 12; a++) addaccount("agent", 1000 * a);
  buildreadmetext();
  std::vector<std::string> got = lines();
  ASSERT_EQ(size_t(numreadmelines + 11), got.size());
  for (int l = 0; l < numreadmelines; l++) EXPECT_EQ(readmelines[l], got[size_t(l)]) << l;
  EXPECT_EQ("Top 10 list", got[size_t(numreadmelines)]);
  EXPECT_LE(240 + 72 * (int(got.size()) - 2) + 72, 2048) << "the last line runs off the page";
  // A host's own text stays.
  qvtest::writefile("readme.txt", "Our own news\r\n");
  EXPECT_EQ(1, writereadme(scratch.path().c_str()));
  EXPECT_EQ("Our own news\r\n", qvtest::readfile("readme.txt"));
}

TEST_F(newspaper, TheRankingListsTheTenRichestWithTiesInTableOrder) {
  addaccount("Low", -50);
  for (int i = 0; i < 11; i++) addaccount(("P" + std::to_string(i)).c_str(), 1000 * i);
  addaccount("Tie", 10000);
  addaccount("Rich", 1234567);
  buildreadmetext();  // no readme.txt: only the ranking
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 11u);
  EXPECT_EQ(got[0], "Top 10 list");
  EXPECT_EQ(got[1], "1. Rich   $1,234,567");
  EXPECT_EQ(got[2], "2. P10   $10,000");
  EXPECT_EQ(got[3], "3. Tie   $10,000") << "equal money in table order";
  EXPECT_EQ(got[10], "10. P3   $3,000");
}

TEST_F(newspaper, NoAccountsLeaveTheHeadingAlone) {
  qvtest::writefile("readme.txt", "");
  buildreadmetext();
  EXPECT_EQ(lines(), (std::vector<std::string>{"Top 10 list"}));
}

TEST_F(newspaper, AHugeReadmeIsReadOnlyAsFarAsTheBufferAndTheLinesStayInTheTable) {
  std::string huge;
  for (int i = 0; i < 3000; i++) huge += "line " + std::to_string(i) + "\n";
  huge += std::string(2 * 1024 * 1024, 'z');
  qvtest::writefile("readme.txt", huge);
  addaccount("A", 1);
  buildreadmetext();
  EXPECT_LE(newspaperlines.count, maxnewspaperlines);
  EXPECT_EQ(std::string(newspaperlines.lines[0]), "line 0");
  EXPECT_EQ(std::string(newspaperlines.lines[1022]), "Top 10 list");
  EXPECT_EQ(std::string(newspaperlines.lines[1023]), "1. A   $1");
}

TEST_F(newspaper, EachLineTravelsInTwoHalves) {
  std::string longline(100, 'q');
  longline[63] = 'R';
  qvtest::writefile("readme.txt", "short\n" + longline + "\n");
  buildreadmetext();
  sendnewspaper();
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0].source, newspapermessage);
  EXPECT_EQ(messages[0].text, "short");
  EXPECT_EQ(messages[0].speaker, 0);
  EXPECT_EQ(messages[0].volume, 0);
  EXPECT_EQ(messages[1].text, "");
  EXPECT_EQ(messages[1].volume, 1);
  EXPECT_EQ(messages[2].text.size(), 63u);
  EXPECT_EQ(messages[3].text[0], 'R');
  // A client rebuilding the line from the two halves gets it back.
  clearnewspaper();
  char piece0[64] = {}, piece1[64] = {};
  memcpy(piece0, messages[2].text.c_str(), messages[2].text.size());
  memcpy(piece1, messages[3].text.c_str(), messages[3].text.size());
  setnewspaperline(piece0, 1, 0);
  setnewspaperline(piece1, 1, 1);
  EXPECT_EQ(std::string(newspaperlines.lines[1]), longline);
}

TEST_F(newspaper, TheTopListIsAnnouncedRowByRow) {
  addaccount("Ann", 500);
  addaccount("Bob", 2500);
  announcetoplist(-1);
  announcetoplist(0);
  announcetoplist(1);
  announcetoplist(2);  // equal to the account count: nothing
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, "Top 10 list");
  EXPECT_EQ(messages[1].text, "1. Bob   $2,500");
  EXPECT_EQ(messages[2].text, "2. Ann   $500");
  for (const sent &m : messages) {
    EXPECT_EQ(m.source, announcementmessage);
    EXPECT_EQ(m.speaker, -1);
  }
}

}  // namespace

// The chat line ring: wrapping, ageing by kind, the round start, and the source checked
// against its kind's table.
#include <gtest/gtest.h>

#include <string>

#include "net/chatlines.h"

using namespace qv;

namespace {

TEST(chatring, LinesWrapAndAgeByKind) {
  clearchatlines();
  // 256 lines of kind 1 fill the ring, which wraps chatlinenext back to 1, so the 257th line (kind
  // 0, source 200) lands in slot 0.
  for (int i = 0; i < 257; i++) addchatline(i == 256 ? 0 : 1, "line", i == 256 ? 200 : i, 0);
  EXPECT_EQ(chatlinenext, 1);
  EXPECT_EQ(chatlines[0].source, 200) << "the 257th line overwrites the oldest";
  // A kind 0 line starts at 600 and a kind 1 line at 480.
  EXPECT_EQ(chatlines[0].timetolive, 600);
  EXPECT_EQ(chatlines[1].timetolive, 480);
  clearroundchatlines();
  for (int k : {0, 1}) {
    EXPECT_EQ(chatlines[k].timetolive, 0) << "a round start ends every line, announcements too: " << k;
    EXPECT_EQ(chatlines[k].length, 0) << k;
  }
  std::string longtext(300, 'x');
  // A text longer than a slot holds is cut to 127 characters plus a terminator.
  addchatline(0, longtext.c_str(), -1, 0);
  EXPECT_EQ(chatlines[1].length, 127);
  EXPECT_EQ(chatlines[1].text[127], 0);

  addchatline(4, "admin only", -1, 0);
  EXPECT_EQ(chatlines[2].timetolive, 600);
  agechatlines();
  EXPECT_EQ(chatlines[2].timetolive, 599);
  EXPECT_EQ(chatlines[5].timetolive, 0) << "an empty line stays at 0";
}

TEST(chatring, TheSourceIsCheckedAgainstItsKind) {
  // Each kind has its own source limit: kind 0 allows 0..255, kind 1 allows 0..511, kind 2 allows
  // 0..1023 and kind 4 allows none. Any source outside its range, negatives included, is stored as
  // -1.
  struct testcase {
    int kind, source, stored;
  } cases[] = {
      {0, 255, 255}, {0, 256, -1}, {4, 300, -1}, {4, -1, -1}, {1, 511, 511}, {1, 512, -1},
      {2, 1023, 1023}, {2, 1024, -1}, {1, -7, -1}, {2, -1, -1},
  };
  clearchatlines();
  for (const testcase &c : cases) {
    addchatline(c.kind, "x", c.source, 1);
    EXPECT_EQ(chatlines[chatlinenext - 1].source, c.stored) << "kind " << c.kind << " source " << c.source;
  }
  // A null text is stored as an empty line.
  addchatline(1, nullptr, 3, 1);
  EXPECT_EQ(chatlines[chatlinenext - 1].length, 0);
}

}  // namespace

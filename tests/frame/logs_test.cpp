// The logs append only to files that exist; the profiling timers sum stage times from
// the replaceable clock.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "frame/frame.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

using qvtest::readfile;

// Presence only, through POSIX access with F_OK.
bool exists(const char *path) { return access(path, F_OK) == 0; }

TEST(logs, AppendOnlyToExistingFiles) {
  struct {
    void (*write)(const char *);
    const char *file;
  } logs[] = {{serverlog, "serverlog.txt"}, {debuglog, "debuglog.txt"}};
  for (const auto &log : logs) {
    // Declared inside the loop, so each writer gets its own scratch folder for the relative file
    // names.
    qvtest::scratchfolder scratch;
    log.write("billboard rented");
    // Writing with no file present must leave no file behind.
    EXPECT_FALSE(exists(log.file)) << log.file << " must not be created";

    // Binary mode keeps the \r\n as written, so the comparison below is byte for byte.
    FILE *f = fopen(log.file, "wb");
    ASSERT_TRUE(f);
    fputs("earlier\r\n", f);
    fclose(f);
    log.write("billboard rented");
    log.write("100% of %s %n");
    log.write("");
    log.write("BUY\r\n0 Admin billboard: FREE");
    log.write("one\ntwo");
    // Each message ends in \r\n, percent signs are kept as they stand, an empty message gives an
    // empty line, and a message with a line break keeps only the text before its first break, so
    // BUY and one are all that remain of the last two.
    EXPECT_EQ(readfile(log.file), "earlier\r\nbillboard rented\r\n100% of %s %n\r\n\r\nBUY\r\none\r\n")
        << log.file;
  }
}

// A game's trace file: the debug switch's build starts it at every game; a release build
// only when the player made it. Either way a started file holds only "log" until the ticks
// append.
TEST(logs, GameStartBeginsTheTraceOnlyWhereTheBuildOrThePlayerAsks) {
  qvtest::scratchfolder scratch;
  startdebuglog();
  // With no file present, a game start creates one only when debugon() is nonzero.
  EXPECT_EQ(exists("debuglog.txt"), qvtest::debugon() != 0) << "a game start without the file";
  FILE *f = fopen("debuglog.txt", "wb");
  ASSERT_TRUE(f);
  fputs("the last game's trace\r\n", f);
  fclose(f);
  startdebuglog();
  // An existing file is cut back to the header line, losing the earlier trace.
  EXPECT_EQ(readfile("debuglog.txt"), "log\r\n") << "a game start with the file begins it afresh";
}

TEST(logs, DebugLogFollowsTheBuildSwitch) {
  qvtest::scratchfolder scratch;
  // devlog before openlog creates no file.
  devlog("before the log exists");
  EXPECT_FALSE(exists("log.txt"));
  openlog();
  devlog("a line");
  if (qvtest::debugon()) {
    EXPECT_EQ(readfile("log.txt"), "loggy log log\r\na line\r\n");
    openlog();
    // openlog cuts an existing log back to its header line instead of appending.
    EXPECT_EQ(readfile("log.txt"), "loggy log log\r\n") << "each start begins a new log";
  } else {
    // Without the switch neither openlog nor devlog creates the file.
    EXPECT_FALSE(exists("log.txt"));
  }
}

// Each test starts with the fake time at 1000 ms before inittimer, so tick values are known.
class timers : public ::testing::Test {
 protected:
  qvtest::fakeclock clock;
  void SetUp() override {
    qvtest::fakeclock::setms(1000);
    inittimer();
  }
};

TEST_F(timers, SumAcrossRunsUntilRenamed) {
  const int slot = packetbuildtimer;
  nametimer(slot, "packetbuild");
  EXPECT_STREQ(profiletimers[slot].name, "packetbuild");

  readtimestamp(&profiletimers[slot].start);
  qvtest::fakeclock::advancems(5);
  stoptimer(slot);
  EXPECT_EQ(profiletimers[slot].milliseconds, 5);

  // A stage that runs again before the next naming adds to the same sum.
  qvtest::fakeclock::advancems(100);
  // The 100 ms between the stop and this restart is never counted.
  readtimestamp(&profiletimers[slot].start);
  qvtest::fakeclock::now += 3500000;  // 3.5 ms
  stoptimer(slot);
  EXPECT_EQ(profiletimers[slot].milliseconds, 8);
  // 5 ms + 3.5 ms gives a raw sum of 8500000, and milliseconds drops the half to show 8.
  EXPECT_EQ(profiletimers[slot].sum, 8500000u);

  // Naming a running slot clears its sum: only the time since its own start counts.
  readtimestamp(&profiletimers[slot].start);
  qvtest::fakeclock::advancems(4);
  // Naming clears the sum and the shown value but keeps the start, so the stop 2 ms later reports
  // 4 + 2 = 6.
  nametimer(slot, "packetbuild");
  EXPECT_EQ(profiletimers[slot].sum, 0u);
  EXPECT_EQ(profiletimers[slot].milliseconds, 0);
  qvtest::fakeclock::advancems(2);
  stoptimer(slot);
  EXPECT_EQ(profiletimers[slot].milliseconds, 6);

  // Named while stopped, a fresh start counts from zero.
  nametimer(slot, "packetbuild");
  readtimestamp(&profiletimers[slot].start);
  qvtest::fakeclock::advancems(2);
  stoptimer(slot);
  EXPECT_EQ(profiletimers[slot].milliseconds, 2);
}

TEST_F(timers, NamesAreCutAndBadSlotsIgnored) {
  std::string longname(100, 'n');
  nametimer(4, longname.c_str());
  EXPECT_EQ(std::string(profiletimers[4].name), longname.substr(0, 63));
  // Out-of-range slots carry no expectation; the calls only have to return.
  nametimer(-1, "outside");
  nametimer(numprofiletimers, "outside");
  stoptimer(-1);
  stoptimer(numprofiletimers);
}

TEST_F(timers, SlotsFollowTheFixedOrder) {
  const int all[] = {
      packetbuildtimer, humansimtimer, objectsimtimer, bondtesttimer, bondsimtimer,
      bondsetuptimer, bondsetupcopytimer, bondsetuphumantimer, bondloopcopytimer,
      bondhumantimer, bondwheelsimtimer, bondenginesimtimer, bondpartparttimer,
      bondbodybodytimer, bondbodyrotbodytimer, bondwheelcolleveltimer, bondbodyitemtimer,
      bondbodyleveltimer, raycasttimer, framesetuptimer, renderdepthtimer,
      rendersectorstimer, rendersectorshadowtimer, buildsectorshadowtimer,
      renderinteriortimer, renderinteriorwindowstimer, renderinteriorshadowtimer,
      rendermodelstimer, rendermodelshadowtimer, renderlandscapetimer,
      renderatmospheretimer, renderalphatimer, unnamedtimer, buildinteriortimer,
      optimizeinteriortimer, setupinteriortimer, allocinteriortimer, shadowinteriortimer,
  };
  // Named stages take consecutive slots from 64 in exactly this order.
  int slot = 64;
  for (int s : all) EXPECT_EQ(s, slot++);
  EXPECT_EQ(unnamedtimer, 96);
  EXPECT_EQ(shadowinteriortimer, 101);
  EXPECT_EQ(citylandscapetimer, 112);
  EXPECT_EQ(citychunkstimer, 117);
  // Each slot's stage name, and none for a slot no stage uses.
  EXPECT_STREQ(profiletimername(packetbuildtimer), "packetbuild");
  EXPECT_STREQ(profiletimername(bondenginesimtimer), "bondenginesim");
  EXPECT_STREQ(profiletimername(shadowinteriortimer), "shadowinterior");
  EXPECT_STREQ(profiletimername(citylandscapetimer), "citylandscape");
  EXPECT_STREQ(profiletimername(citychunkstimer), "citychunks");
  EXPECT_STREQ(profiletimername(interiorsorttimer), "interiorsort");
  // Gaps between ranges (103, 111, 118), slots below 64 and out-of-range slots all give an empty
  // name.
  for (int s : {-1, 0, 63, 103, 111, 118, numprofiletimers}) EXPECT_STREQ(profiletimername(s), "") << s;
}

TEST_F(timers, DelaySleepsOnTheClock) {
  // The fake time moves by the requested 40 ms, so getticks reads 1000 + 40 = 1040.
  delay(40);
  EXPECT_EQ(getticks(), 1040u);
}

}  // namespace

// A fifth game hosted from one address, with the qvmaster program: four hosts of the
// address are listed, and the master answers the fifth's heartbeats "not listed". The
// hosting game (its own network code on the test's clock) logs it once and shows it on the
// host's screen, the game HUD's announcement lines, while the master keeps saying so; once
// another host of the address has fallen silent the fifth is listed at its next heartbeat
// and the line goes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/config.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "hud/gamehud.h"
#include "net/chatlines.h"
#include "net/hostlocal.h"
#include "net/masterserver.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "tests/net/masterudp.h"
#include "tests/net/rawudp.h"
#include "tests/support/qvmasterchild.h"
#include "tests/support/testsupport.h"
#include "world/itemtypes.h"

using namespace qv;
using namespace nettest;

namespace {

constexpr int hudplayer = 2;

// Whether a fresh address's list (its own share) holds the port at 127.0.0.1.
bool masterlists127(int masterport, int port_) {
  static uint32_t fresh = 0x7f020001u;
  return placeinlist(&fresh, masterport, port_).place >= 0;
}

// The line as the host's game HUD lists it, or an empty string.
std::string announcementline(const char *start) {
  static gamehudpage page;
  buildgamehud(page);
  for (int i = 0; i < page.count; i++)
    if (strncmp(page.texts[i].text, start, strlen(start)) == 0) return page.texts[i].text;
  return "";
}

TEST(hostnotlisted, AFifthGameFromOneAddressIsToldSoAndTheHostsScreenAndLogSayIt) {
  inititemtypes();
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(900000);
  qvtest::qvmasterchild master(qvtest::masterprogram(), "2");
  const int masterport = master.udpport();
  ASSERT_GT(masterport, 0);
  // Four hosts of 127.0.0.1, listed.
  int others[maxhostsperaddress];
  uint32_t challenges[maxhostsperaddress];
  for (int k = 0; k < maxhostsperaddress; k++) {
    others[k] = udpsocketat(thismachine);
    challenges[k] = challengefor(others[k], masterport);
    heartbeatwith(others[k], challenges[k], masterport);
  }
  ASSERT_TRUE(masterlists127(masterport, localport(others[maxhostsperaddress - 1])));
  const auto beatothers = [&](int count) {
    for (int k = 0; k < count; k++) heartbeatwith(others[k], challenges[k], masterport);
  };
  // While the test waits on the master, the others beat every fifth of a second of real
  // time (the master forgets a host silent for 2 seconds).
  double beatenat = 0;
  const auto keepothers = [&](int count) {
    if (qvtest::realseconds() - beatenat < 0.2) return;
    beatenat = qvtest::realseconds();
    beatothers(count);
  };

  // The fifth: a hosting game as the host screen's "Start" sets it up, its local player
  // in the HUD.
  isserver = 1;
  gamemode = 3;
  roundstate = 2;
  openport = 1;
  announceserver = 1;
  resethost();
  port = 0;
  ASSERT_EQ(openserversocket(0), 1);
  currentsocketslot = 0;
  masteraddress = {thismachine, masterport};
  masterchallengevalue = 0;
  for (player &p : players) p = {};
  players[hudplayer].active = 1;
  players[hudplayer].team = 1;
  players[hudplayer].human = -1;
  localplayer = hudplayer;
  clearchatlines();
  const int hostport = socketport(0);
  const char *said = "The master server does not list this game: 4 games are hosted from this address already";
  const auto tick = [] {
    qvtest::fakeclock::advancems(16);
    serverbandwidthtick();
    serverreceive();
    agechatlines();
  };

  ::testing::internal::CaptureStderr();
  // The first heartbeat goes at once (and again with the master's challenge).
  for (const double begun = qvtest::realseconds(); !hostnotlistedtext() && qvtest::realseconds() - begun < 10;) {
    tick();
    keepothers(maxhostsperaddress);
    usleep(1000);
  }
  ASSERT_NE(hostnotlistedtext(), nullptr) << "the master did not say so";
  EXPECT_STREQ(hostnotlistedtext(), said);
  EXPECT_EQ(announcementline("The master server"), said) << "the host's screen";
  EXPECT_FALSE(masterlists127(masterport, hostport));

  // Three heartbeats on (the others beating too), the line has stayed all along. The
  // master answers in real time while the host runs on the test's clock: once a heartbeat
  // is due and a second more has passed since the master's last answer, the clock stands
  // (the host reading its socket) until the answer to that heartbeat has come.
  const auto answercame = [&]() {
    const uint32_t last = masterlisting.at;
    for (const double begun = qvtest::realseconds(); qvtest::realseconds() - begun < 10; usleep(1000)) {
      serverreceive();
      if (masterlisting.at != last) return true;
      keepothers(maxhostsperaddress);
    }
    return false;
  };
  const uint32_t from = getticks();
  int shown = 0, looked = 0, waited = 0;
  while (getticks() - from < 3 * heartbeatms) {
    if (getticks() - masterlisting.at > heartbeatms + 1000) {
      ASSERT_TRUE(answercame()) << "the master did not answer the heartbeat within 10 seconds";
      waited++;
    }
    tick();
    if ((getticks() - from) % 1024 < 16) {
      beatothers(maxhostsperaddress);
      usleep(5000);  // the master's answers come meanwhile
      looked++;
      shown += announcementline("The master server") == said;
    }
  }
  EXPECT_EQ(shown, looked) << "the line was on the host's screen at " << shown << " of " << looked << " looks";
  printf("the line on the host's screen at %d of %d looks; the clock waited for %d of the master's answers\n", shown,
         looked, waited);

  // One of the four falls silent and is forgotten (2 seconds): the fifth is listed at its
  // next heartbeat, and the line is gone once a heartbeat and some seconds passed.
  for (int k = 0; k < 8; k++) {
    beatothers(maxhostsperaddress - 1);
    usleep(500000);
  }
  const uint32_t quiet = getticks();
  bool listed = false;
  while (getticks() - quiet < 2 * heartbeatms + 5000) {
    tick();
    if ((getticks() - quiet) % 1024 < 16) {
      beatothers(maxhostsperaddress - 1);
      usleep(5000);
      listed = listed || masterlists127(masterport, hostport);
    }
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(listed) << "the fifth game was not listed once a place was free";
  EXPECT_EQ(hostnotlistedtext(), nullptr);
  EXPECT_EQ(announcementline("The master server"), "");
  size_t lines = 0;
  for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) lines++;
  EXPECT_EQ(lines, 1u) << "the log: " << log;

  closegamesocket(0);
  for (int s : others) close(s);
  masteraddress = {0, 0};
  masterchallengevalue = 0;
  openport = announceserver = 0;
  isserver = 0;
  localplayer = -1;
  for (player &p : players) p = {};
  clearchatlines();
  gamemode = 0;
  roundstate = 0;
}

}  // namespace

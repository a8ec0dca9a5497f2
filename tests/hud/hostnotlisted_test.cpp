// A fifth game hosted from one address, with the qvmaster program: four hosts of the
// address are listed, and the master answers the fifth's heartbeats "not listed". The
// hosting game (its own network code on the test's clock) logs it once and shows it on the
// host's screen, the game HUD's announcement lines, while the master keeps saying so; once
// another host of the address has fallen silent the fifth is listed at its next heartbeat
// and the line goes. The answer, captured on the way and sent to the host again later,
// changes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

// Sends the bytes from the socket, as they are.
void passbytes(int s, const std::vector<unsigned char> &bytes, uint32_t address, int port_) {
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(uint16_t(port_));
  sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

// The line as the host's game HUD lists it, or an empty string.
std::string announcementline(const char *start) {
  static gamehudpage page;
  buildgamehud(page);
  for (int i = 0; i < page.count; i++)
    if (strncmp(page.texts[i].text, start, strlen(start)) == 0) return page.texts[i].text;
  return "";
}

// The qvmaster program, which forgets a host silent for 2 seconds, with four hosts of
// 127.0.0.1 listed; the fifth is a hosting game as the host screen's "Start" sets it up, its
// local player in the HUD, on the test's clock.
class hostnotlisted : public ::testing::Test {
 protected:
  void SetUp() override {
    inititemtypes();
    qvtest::fakeclock::setms(900000);
    masterport = master.udpport();
    ASSERT_GT(masterport, 0);
    for (int k = 0; k < maxhostsperaddress; k++) {
      others[k] = udpsocketat(thismachine);
      challenges[k] = challengefor(others[k], masterport);
      heartbeatwith(others[k], challenges[k], masterport);
    }
    ASSERT_TRUE(masterlists127(masterport, localport(others[maxhostsperaddress - 1])));
  }
  void TearDown() override {
    closegamesocket(0);
    for (int s : others)
      if (s >= 0) close(s);
    masteraddress = {0, 0};
    masterchallengevalue = 0;
    masterlisting = {0, 0, 0, -1};
    openport = announceserver = 0;
    isserver = 0;
    localplayer = -1;
    for (player &p : players) p = {};
    clearchatlines();
    gamemode = 0;
    roundstate = 0;
  }
  // The fifth host's game, which takes the socket at `toport` of this machine for the
  // master. Its port.
  int starthost(int toport) {
    isserver = 1;
    gamemode = 3;
    roundstate = 2;
    openport = 1;
    announceserver = 1;
    resethost();
    port = 0;
    if (openserversocket(0) != 1) return 0;
    currentsocketslot = 0;
    masteraddress = {thismachine, toport};
    masterchallengevalue = 0;
    masterlisting = {0, 0, 0, -1};
    for (player &p : players) p = {};
    players[hudplayer].active = 1;
    players[hudplayer].team = 1;
    players[hudplayer].human = -1;
    localplayer = hudplayer;
    clearchatlines();
    return socketport(0);
  }
  // One tick of the host; `between` runs after its heartbeat and before it reads its socket.
  static void tick(const std::function<void()> &between = nullptr) {
    qvtest::fakeclock::advancems(16);
    serverbandwidthtick();
    if (between) between();
    serverreceive();
    agechatlines();
  }
  void beatothers(int count) {
    for (int k = 0; k < count; k++) heartbeatwith(others[k], challenges[k], masterport);
  }
  // While the test waits on the master, the others beat every fifth of a second of real
  // time.
  void keepothers(int count) {
    if (qvtest::realseconds() - beatenat < 0.2) return;
    beatenat = qvtest::realseconds();
    beatothers(count);
  }
  // The log's lines that say it.
  size_t saidlines(const std::string &log) const {
    size_t lines = 0;
    for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) lines++;
    return lines;
  }
  qvtest::fakeclock clock;
  qvtest::qvmasterchild master{qvtest::masterprogram(), "2"};
  int masterport = 0;
  int others[maxhostsperaddress] = {-1, -1, -1, -1};
  uint32_t challenges[maxhostsperaddress] = {};
  double beatenat = 0;
  const char *said = "The master server does not list this game: 4 games are hosted from this address already";
};

TEST_F(hostnotlisted, AFifthGameFromOneAddressIsToldSoAndTheHostsScreenAndLogSayIt) {
  const int hostport = starthost(masterport);
  ASSERT_GT(hostport, 0);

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
  EXPECT_EQ(saidlines(log), 1u) << "the log: " << log;
}

// A "not listed" captured on the path between a host and the master while five hosts beat
// from one address, and sent to the host again later from the master's address and port,
// changes nothing: neither just after the host took the real one, nor once the host is
// listed (the other four fell silent). The host's log and its screen say nothing of it.
// The path is a socket of the test that the host takes for the master: it passes every
// datagram on, both ways, and keeps the master's answers that the host is not listed.
TEST_F(hostnotlisted, ACapturedAnswerSentAgainChangesNothing) {
  const int path = udpsocketat(thismachine);
  const int hostport = starthost(localport(path));
  ASSERT_GT(hostport, 0);
  std::vector<std::vector<unsigned char>> captured;
  const auto passon = [&] {
    usleep(200);  // the master's answer to what went this tick
    int from = 0;
    for (std::vector<unsigned char> d = receivefrom(path, 0, &from); !d.empty(); d = receivefrom(path, 0, &from)) {
      const bool tohost = from == masterport;
      if (tohost && d.size() > 4 && d[4] == hostnotlistedpacket) captured.push_back(d);
      passbytes(path, d, thismachine, tohost ? hostport : masterport);
    }
  };
  const auto says = [&] { return announcementline("The master server") == said; };

  ::testing::internal::CaptureStderr();
  // The first heartbeat, its challenge and the master's answer.
  for (const double begun = qvtest::realseconds(); !hostnotlistedtext() && qvtest::realseconds() - begun < 10;) {
    tick(passon);
    keepothers(maxhostsperaddress);
  }
  ASSERT_NE(hostnotlistedtext(), nullptr) << "the master did not say so";
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_TRUE(says()) << "the host's screen";
  const std::vector<unsigned char> answer = captured[0];
  const uint32_t heardat = masterlisting.at;
  // Sent again at once, from the master's address and port as the host knows them.
  for (int t = 0; t < 10; t++) tick(passon);
  passbytes(path, answer, thismachine, hostport);
  for (int t = 0; t < 10; t++) tick(passon);
  EXPECT_EQ(masterlisting.at, heardat) << "the answer taken again";

  // The other four fall silent and are forgotten: the host is listed at its next
  // heartbeat, the master answers nothing, and the line goes.
  bool gone = false;
  for (const double begun = qvtest::realseconds(); !gone && qvtest::realseconds() - begun < 10;) {
    usleep(200000);
    static uint32_t fresh = 0x7f030001u;
    const int s = udpsocketat(fresh++);
    std::vector<listedhost> hosts;
    gone = listedhosts(s, masterport, &hosts);
    for (const listedhost &h : hosts)
      for (int other : others) gone = gone && !(h.address == thismachine && h.port == localport(other));
    close(s);
  }
  ASSERT_TRUE(gone) << "the master still lists the other four";
  const uint32_t quiet = getticks();
  bool listed = false;
  while (getticks() - quiet < 2 * heartbeatms + 5000) {
    tick(passon);
    if ((getticks() - quiet) % 1024 < 16) {
      usleep(5000);
      passon();
      listed = listed || masterlists127(masterport, localport(path));
    }
  }
  EXPECT_TRUE(listed) << "the host was not listed once the others fell silent";
  EXPECT_EQ(captured.size(), 1u) << "the master said \"not listed\" again";
  ASSERT_EQ(hostnotlistedtext(), nullptr);
  ASSERT_FALSE(says());
  // The captured answer, sent again: nothing, for as long as the line would have stayed.
  passbytes(path, answer, thismachine, hostport);
  int shown = 0;
  for (int t = 0; t < int(heartbeatms / 16); t++) {
    tick(passon);
    shown += hostnotlistedtext() != nullptr || says();
  }
  EXPECT_EQ(shown, 0) << "the line was back for " << shown << " ticks";
  EXPECT_EQ(masterlisting.at, heardat);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(saidlines(log), 1u) << "the log: " << log;
  close(path);
}

}  // namespace

// The master server under a flood: the qvmaster program, a hosting round game (this
// process) that the master lists, a flood process sending list requests, logins and
// heartbeats from 200 loopback addresses, 10000 a second (half of them proving their
// address and asking without pause, half never proving it), and a player's process (forked once the
// flood is on) running the server browser's and the connecting screen's steps. The player
// lists the host, logs in and joins within 5 seconds, and no reply to an unproven sender
// is larger than the request it answers.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/config.h"
#include "frame/state.h"
#include "net/bitstream.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/masterserver.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "tests/net/rawudp.h"
#include "tests/support/democitygame.h"
#include "tests/support/hostedround.h"
#include "tests/support/qvmasterchild.h"
#include "tests/support/testsupport.h"

using namespace qv;
using namespace nettest;

namespace {

constexpr uint32_t loopback = 0x7F000001u;
constexpr int flooders = 200;
constexpr int beatports = 4;         // heartbeat sockets of each proving flooder
constexpr double floodseconds = 8;  // the flood's length; the player starts 1 s in
constexpr double floodrate = 10000;  // requests a second, over all the flooding sockets
constexpr double playerlimit = 5;    // seconds for the player to list, log in and join

using qvtest::realseconds;

// What the flood process saw.
struct floodreport {
  long sent = 0, received = 0;
  long provenlists = 0, provenpairs = 0;  // list replies and login pairs the provers got
  long unprovenreplies = 0;               // replies to requests that proved nothing
  long oversized = 0;                     // of those, larger than their request
  int largestunproven = 0;
};

// One flooding socket: the request it sends, how big it is, and its challenge.
struct floodsocket {
  int handle;
  bool proves;    // echoes the master's challenge
  int kind;       // 0 list, 1 login, 2 heartbeat, 3 a request without room for a challenge
  int size;       // the size of its requests (unproving sockets)
  uint32_t challenge;
};

void writefloodrequest(floodsocket &f, int hostport, int round) {
  int kind = f.kind;
  if (f.proves && kind != 2) kind = round & 1;  // lists and logins by turns
  const uint32_t challenge = f.proves ? f.challenge : (kind == 2 ? 0u : 0xC0FFEEu + uint32_t(round));
  if (kind == 3) {
    packetbegin(serverlistpacket);  // the form without a body
    return;
  }
  packetbegin(kind == 0 ? serverlistpacket : kind == 1 ? loginrequestpacket : heartbeatpacket);
  writebytes(&challenge, 4, 1);
  if (kind == 1) {
    const uint32_t address = loopback;
    char name[32] = "Flooder";
    unsigned char key[playerkeysize];
    for (int i = 0; i < playerkeysize; i++) key[i] = uint8_t(f.handle + i);
    writebytes(&address, 4, 1);
    writebits(uint32_t(hostport), 16);
    writebytes(name, 1, 32);
    writebytes(key, 1, playerkeysize);
  }
}

[[noreturn]] void runflood(int masterport, int hostport, int reportpipe) {
  std::vector<floodsocket> sockets;
  for (int i = 0; i < flooders; i++) {
    const uint32_t address = 0x7F640001u + uint32_t(i);  // 127.100.0.1 on
    const bool proves = i % 2 == 0;
    if (proves) {
      sockets.push_back({udpsocketat(address), true, 0, 0, 0});
      for (int b = 0; b < beatports; b++) sockets.push_back({udpsocketat(address), true, 2, 0, 0});
    } else {
      const int kind = (i / 2) % 4;
      sockets.push_back({udpsocketat(address), false, kind, 0, 0});
    }
  }
  floodreport report;
  // Evenly paced, every socket in turn: each one sends every sockets / floodrate seconds.
  const double begun = realseconds();
  size_t next = 0;
  for (int turn = 0; realseconds() - begun < floodseconds; turn++) {
    const long due = long((realseconds() - begun) * floodrate);
    for (; report.sent < due; report.sent++) {
      floodsocket &f = sockets[next];
      writefloodrequest(f, hostport, int(report.sent / long(sockets.size())));
      if (!f.proves) f.size = sentbytes();
      sendfrom(f.handle, loopback, masterport);
      next = (next + 1) % sockets.size();
    }
    // Everything the master answered so far, a part of the sockets each turn.
    for (size_t k = size_t(turn) % 8; k < sockets.size(); k += 8) {
      floodsocket &f = sockets[k];
      for (std::vector<unsigned char> d = receivefrom(f.handle, 0); !d.empty(); d = receivefrom(f.handle, 0)) {
        report.received++;
        if (!f.proves) {
          report.unprovenreplies++;
          if (int(d.size()) > f.size) report.oversized++;
          if (int(d.size()) > report.largestunproven) report.largestunproven = int(d.size());
          continue;
        }
        if (d.size() == size_t(challengereplysize) && d[4] == masterchallengepacket) memcpy(&f.challenge, &d[5], 4);
        if (d.size() > 4 && d[4] == serverlistpacket) report.provenlists++;
        if (d.size() > 4 && d[4] == loginrequestpacket) report.provenpairs++;
      }
    }
    usleep(200);
  }
  ssize_t written = write(reportpipe, &report, sizeof report);
  _exit(written == sizeof report ? 0 : 1);
}

// How the player's process ends.
enum playerresult : int { joined = 0, notlisted = 2, nosettings = 3 };

// The fake clock follows the real one, as the screens' clock would.
struct followrealclock {
  double startreal = realseconds();
  uint64_t startms = qvtest::fakeclock::now / 1000000u;
  void step() { qvtest::fakeclock::setms(startms + uint64_t((realseconds() - startreal) * 1000)); }
};

// The browser's steps until the host is listed, then the connecting screen's until the
// host lets the player in; the seconds it took go to the pipe.
[[noreturn]] void runplayer(int timepipe) {
  closegamesocket(0);  // the host's socket stays the host's
  currentsocketslot = 0;
  port = 0;
  openclientsocket(0);
  masterchallengevalue = 0;
  snprintf(playername, sizeof playername, "%s", "Flood Player");
  followrealclock clock;
  const double begun = realseconds();
  resetbrowser();
  numaddressrows = numlanrows = 0;  // the master's list only
  int row = -1;
  while (row < 0 && realseconds() - begun < playerlimit) {
    clock.step();
    browsertick();
    browserreceive();
    for (int r = 0; r < browser.numrows; r++)
      if (rowjoinable(r) && strcmp(browser.rows[r].name, "Flooded Host") == 0) row = r;
    usleep(1000);
  }
  if (row < 0) _exit(notlisted);
  roundnumber = -1;
  beginconnect(browser.rows[row].address, browser.rows[row].port);
  int answered = 0;
  uint32_t lastjoin = getticks() - 1000;
  while (!answered && realseconds() - begun < playerlimit) {
    clock.step();
    if (getticks() - lastjoin >= 200) {
      lastjoin = getticks();
      connectstep();
    }
    answered = connectreceive();
    usleep(1000);
  }
  const double took = realseconds() - begun;
  ssize_t written = write(timepipe, &took, sizeof took);
  (void)written;
  _exit(answered ? joined : nosettings);
}

// The ports the master lists, asked from a socket of the test's own that proves itself.
std::vector<int> listedports(int s, int masterport) {
  std::vector<int> ports;
  packetbegin(serverlistpacket);
  const uint32_t none = 0;
  writebytes(&none, 4, 1);
  sendfrom(s, loopback, masterport);
  std::vector<unsigned char> d = receivefrom(s, 500);
  if (d.size() != size_t(challengereplysize) || d[4] != masterchallengepacket) return ports;
  uint32_t challenge;
  memcpy(&challenge, &d[5], 4);
  packetbegin(serverlistpacket);
  writebytes(&challenge, 4, 1);
  sendfrom(s, loopback, masterport);
  d = receivefrom(s, 500);
  if (d.size() < 9 || d[4] != serverlistpacket) return ports;
  int count;
  memcpy(&count, &d[5], 4);
  for (int i = 0; i < count && 9 + 6 * size_t(i + 1) <= d.size(); i++) ports.push_back(d[13 + 6 * i] | (d[14 + 6 * i] << 8));
  return ports;
}

struct childprocess {
  pid_t pid = -1;
  int status = -1;
  bool ended() {
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = -1;
    return pid <= 0;
  }
  ~childprocess() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

class masterflood : public qvtest::democitygame<> {};

TEST_F(masterflood, APlayerListsLogsInAndJoinsWithinFiveSecondsAndUnprovenSendersGetNoMore) {
  qvtest::qvmasterchild master(QVMASTER_PROGRAM);
  const int masterport = master.udpport();
  ASSERT_GT(masterport, 0) << "qvmaster did not start";
  masteraddress = {loopback, masterport};
  masterchallengevalue = 0;

  // The host, as the host screen's "Start" sets it up; it is listed before the flood.
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Flooded Host"), 1);
  tickcount = 0;  // the first tick sends the heartbeat
  const int hostport = socketport(0);
  const int asker = udpsocketat(0x7F000009u);
  bool listed = false;
  for (double begun = realseconds(); !listed && realseconds() - begun < 60;) {
    for (int t = 0; t < 10; t++) qvtest::pacedhosttick();
    for (int p : listedports(asker, masterport)) listed = listed || p == hostport;
  }
  close(asker);
  ASSERT_TRUE(listed) << "the host's heartbeat did not list it";

  int reportpipe[2], timepipe[2];
  ASSERT_EQ(pipe(reportpipe), 0);
  ASSERT_EQ(pipe(timepipe), 0);
  fflush(nullptr);
  childprocess flood;
  flood.pid = fork();
  ASSERT_GE(flood.pid, 0);
  if (flood.pid == 0) {
    closegamesocket(0);
    runflood(masterport, hostport, reportpipe[1]);
  }
  close(reportpipe[1]);
  for (double begun = realseconds(); realseconds() - begun < 1;) qvtest::pacedhosttick();

  fflush(nullptr);
  childprocess player;
  player.pid = fork();
  ASSERT_GE(player.pid, 0);
  if (player.pid == 0) runplayer(timepipe[1]);
  close(timepipe[1]);
  int connectedplayers = 0;
  for (double begun = realseconds(); !(player.ended() && flood.ended()) && realseconds() - begun < 120;) {
    qvtest::pacedhosttick();
    if (numofconnections > connectedplayers) connectedplayers = numofconnections;
  }
  ASSERT_TRUE(player.ended() && flood.ended()) << "a child process did not end";
  double took = -1;
  if (read(timepipe[0], &took, sizeof took) != sizeof took) took = -1;
  floodreport report;
  const bool reported = read(reportpipe[0], &report, sizeof report) == sizeof report;
  close(timepipe[0]);
  close(reportpipe[0]);
  master.stop();
  closegamesocket(0);
  masteraddress = {0, 0};
  masterchallengevalue = 0;

  ASSERT_TRUE(WIFEXITED(player.status));
  EXPECT_EQ(WEXITSTATUS(player.status), joined) << "2: the host was not listed within " << playerlimit
                                                << " s, 3: not let in within " << playerlimit << " s";
  EXPECT_LE(took, playerlimit);
  EXPECT_EQ(connectedplayers, 1) << "the host did not take the player's join";
  ASSERT_TRUE(reported) << "the flood process did not report";
  // The flood was one: tens of thousands of requests, the provers served their shares.
  EXPECT_GT(report.sent, 20000);
  EXPECT_GT(report.provenlists, 0);
  EXPECT_GT(report.provenpairs, 0);
  EXPECT_GT(report.unprovenreplies, 0);
  EXPECT_EQ(report.oversized, 0) << "the largest reply to an unproven sender: " << report.largestunproven << " bytes";
  EXPECT_LE(report.largestunproven, challengereplysize);
  printf("flood: %ld requests, %ld replies (%ld to unproven senders, at most %d bytes); the player joined in %.2f s\n",
         report.sent, report.received, report.unprovenreplies, report.largestunproven, took);
}

}  // namespace

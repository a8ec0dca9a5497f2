// Finding and joining a game end to end, headless: the qvmaster program, a hosting round
// game (this process, announcing itself with heartbeats) and a client process (forked
// after set-up) that runs the server browser's and the connecting screen's steps: it gets
// the master's list, lists the host with its name and players, asks the master for a login
// pair, joins and receives world updates naming its player. And the same behind a router:
// the client reaches the master through a relay at another address (as a router's public
// one), so the master sees the login asked from there while the host sees the join from
// the client's own; the join is taken with the host's proof of that address, while a
// stranger's join sent from a victim's address gets the victim one small datagram.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/config.h"
#include "frame/eventwriters.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "net/accounts.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "program/tick.h"
#include "tests/net/rawudp.h"
#include "tests/support/childprocess.h"
#include "tests/support/qvmasterchild.h"
#include "tests/support/democitygame.h"
#include "tests/support/hostedround.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"

using namespace qv;

namespace findgametest {

constexpr uint32_t loopback = 0x7F000001u;

// How the client process ends.
enum clientresult : int {
  joinedandplaying = 0,
  hostnotlisted = 2,
  nosettings = 3,
  noworldupdate = 4,
  noproof = 5,  // behind the router, let in without the host's proof of its address
};

using qvtest::nexttick;
using qvtest::realseconds;
constexpr double patience = 90;

// A router between the client and the master: the client's datagrams to the master go
// out from another address (the router's public one), and the master's answers come back
// from the relay's address, which the client takes for the master's.
struct masterrelay {
  int inner = -1, outer = -1;  // the client's side (127.0.0.1), the master's side (publicaddress)
  uint32_t master = 0;
  int masterport = 0;
  int clientport = 0;  // the client's port, once it sent something
  // Datagrams waiting on either side, passed on.
  void pump() {
    unsigned char bytes[65536];
    for (;;) {
      sockaddr_in from = {};
      socklen_t size = sizeof from;
      ssize_t n = recvfrom(inner, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &size);
      if (n <= 0) break;
      clientport = ntohs(from.sin_port);
      sendto(outer, bytes, size_t(n), 0, reinterpret_cast<const sockaddr *>(&to(master, masterport)), sizeof(sockaddr_in));
    }
    for (;;) {
      ssize_t n = recv(outer, bytes, sizeof bytes, MSG_DONTWAIT);
      if (n <= 0) break;
      if (clientport) sendto(inner, bytes, size_t(n), 0, reinterpret_cast<const sockaddr *>(&to(loopback, clientport)), sizeof(sockaddr_in));
    }
  }
  static const sockaddr_in &to(uint32_t address, int port) {
    static sockaddr_in a;
    a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(uint16_t(port));
    return a;
  }
};
constexpr uint32_t publicaddress = 0x7F00004Du;  // 127.0.0.77, the router's
masterrelay relay;
int relayed = 0;  // 1: the client reaches the master through the relay

// The browser's and the connecting screen's steps, as their screens run them each frame.
[[noreturn]] void runclient() {
  closegamesocket(0);  // the host's socket stays the host's
  currentsocketslot = 0;
  openclientsocket(0);
  if (relayed) {
    relay.inner = nettest::udpsocketat(loopback);
    relay.outer = nettest::udpsocketat(publicaddress);
    relay.master = masteraddress.address;
    relay.masterport = masteraddress.port;
    masteraddress = {loopback, nettest::localport(relay.inner)};
  }
  snprintf(playername, sizeof playername, "%s", "Finder");
  int row = -1;
  const double start = realseconds();
  double refreshed = -10;
  while (row < 0 && realseconds() - start < patience) {
    // The master may answer the first list before the host's first heartbeat reached it:
    // as a player would, refresh the list now and then until the host shows.
    if (realseconds() - refreshed > 2) {
      refreshed = realseconds();
      resetbrowser();
      numaddressrows = numlanrows = 0;  // the master's list only, no broadcast
    }
    qvtest::fakeclock::advancems(16);
    if (relayed) relay.pump();
    browsertick();
    browserreceive();
    for (int r = 0; r < browser.numrows; r++)
      if (rowjoinable(r) && strcmp(browser.rows[r].name, "Found Host") == 0 && browser.rows[r].maxplayers == 8)
        row = r;
    usleep(1000);
  }
  if (row < 0) _exit(hostnotlisted);

  roundnumber = -1;
  beginconnect(browser.rows[row].address, browser.rows[row].port);
  int answered = 0;
  uint32_t lastjoin = 0;
  for (double begun = realseconds(); !answered && realseconds() - begun < patience;) {
    qvtest::fakeclock::advancems(16);
    if (relayed) relay.pump();
    if (getticks() - lastjoin >= 200) {
      lastjoin = getticks();
      connectstep();
    }
    answered = connectreceive();
    usleep(1000);
  }
  if (!answered) _exit(nosettings);
  if (relayed && !joining.hasproof) _exit(noproof);

  gamemode = clientgamemode;
  localplayer = 0;
  int named = 0;
  for (double begun = realseconds(); named < 60 && realseconds() - begun < patience;) {
    nexttick();
    if (packetreceived && localplayer >= 0 && strcmp(players[localplayer].name, "Finder") == 0) named++;
    packetreceived = 0;
    gamestate = 0;
    usleep(500);
  }
  _exit(named >= 60 ? joinedandplaying : noworldupdate);
}

// What the stranger's victim heard.
struct forgedreport {
  int gotlogin;    // 1 once the master handed the stranger a login to the host
  int joinlength;  // the forged join's bytes
  int datagrams, largest;  // datagrams the victim got from the host, the largest's bytes
};
constexpr uint32_t strangeraddress = 0x7F000058u, victimaddress = 0x7F000063u;  // 127.0.0.88, 127.0.0.99

// The stranger: asks the master for a login to the host from its own address (proving it
// with the master's challenge, as the game does), then sends the join from a victim's
// address five times half a second apart, and reports what the victim heard.
[[noreturn]] void runstranger(int masterport, int hostport, int report) {
  const int own = nettest::udpsocketat(strangeraddress), victim = nettest::udpsocketat(victimaddress);
  forgedreport r = {};
  uint32_t challenge = 0;
  int identity = 0, token = 0;
  for (double begun = realseconds(); !r.gotlogin && realseconds() - begun < patience;) {
    packetbegin(loginrequestpacket);
    writebytes(&challenge, 4, 1);
    writebytes(&loopback, 4, 1);
    writebits(uint32_t(hostport), 16);
    const char name[32] = "Mallory";
    writebytes(name, 1, 32);
    nettest::sendfrom(own, loopback, masterport);
    for (std::vector<unsigned char> d = nettest::receivefrom(own, 500); !d.empty(); d = nettest::receivefrom(own, 100)) {
      if (d.size() < 9 || d[4] != loginrequestpacket) {
        if (d.size() >= 9 && d[4] == masterchallengepacket) memcpy(&challenge, &d[5], 4);
        continue;
      }
      if (d.size() < 13) continue;
      memcpy(&identity, &d[5], 4);
      memcpy(&token, &d[9], 4);
      r.gotlogin = identity != 0 || token != 0;
    }
  }
  for (int k = 0; r.gotlogin && k < 5; k++) {
    packetbegin(joinpacket);
    writebits(uint32_t(protocolversion), 8);
    writebytes(&identity, 4, 1);
    writebytes(&token, 4, 1);
    const char name[32] = "Mallory";
    writebytes(name, 1, 32);
    r.joinlength = sentbytes();
    nettest::sendfrom(victim, loopback, hostport);
    for (double sent = realseconds(); realseconds() - sent < 0.5;)
      for (std::vector<unsigned char> d = nettest::receivefrom(victim, 50); !d.empty(); d = nettest::receivefrom(victim, 0)) {
        r.datagrams++;
        r.largest = std::max(r.largest, int(d.size()));
      }
  }
  _exit(write(report, &r, sizeof r) == ssize_t(sizeof r) ? 0 : 1);
}

// The host plays (kept to real time) until the client process ends, at most four times
// its patience (then it is killed): 1 when it ended, its status in *status, and *joined 1
// when the host had one connection meanwhile.
int hostuntilclientends(pid_t client, int *status, int *joined) {
  int ended = 0;
  for (double begun = realseconds(); !ended && realseconds() - begun < 4 * patience;) {
    qvtest::pacedhosttick();
    if (numofconnections == 1) *joined = 1;
    if (waitpid(client, status, WNOHANG) == client) ended = 1;
  }
  if (!ended) {
    kill(client, SIGKILL);
    waitpid(client, status, 0);
  }
  return ended;
}

class findgame : public qvtest::democitygame<> {};

TEST_F(findgame, AClientFindsTheHostThroughTheMasterAndJoins) {
  // The master server.
  qvtest::qvmasterchild master(qvtest::masterprogram());
  int udpport = master.udpport();
  ASSERT_GT(udpport, 0) << "qvmaster did not start";
  masteraddress.address = loopback;
  masteraddress.port = udpport;

  // The host, as the host screen's "Start" sets it up.
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Found Host"), 1);

  fflush(nullptr);
  pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) runclient();

  int status = -1, joined = 0;
  const int ended = hostuntilclientends(client, &status, &joined);
  master.stop();
  closegamesocket(0);

  ASSERT_TRUE(ended) << "the client did not finish";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), joinedandplaying)
      << "2: host not listed, 3: no settings, 4: no world update naming the player";
  EXPECT_TRUE(joined);
  ASSERT_EQ(numofaccounts, 1) << "the join made the client's account";
  EXPECT_STREQ(accounts[0].name, "Finder");
}

// Behind a router: the client's datagrams to the master go out from 127.0.0.77 (the
// master hands out the login as asked from there) and its joins from 127.0.0.1. It lists
// the host, logs in, is sent the proof of its address, joins with it and plays. Then a
// stranger who asked a login of its own sends its join from a victim's address: the
// victim hears one datagram no larger than the join, and the host makes no connection.
TEST_F(findgame, AClientBehindARouterJoinsWithTheProofOfItsAddressAndAForgedSourceGetsOneSmallDatagram) {
  qvtest::qvmasterchild master(qvtest::masterprogram());
  const int udpport = master.udpport();
  ASSERT_GT(udpport, 0) << "qvmaster did not start";
  masteraddress = {loopback, udpport};
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Found Host"), 1);
  const int hostport = socketport(0);

  testing::internal::CaptureStderr();
  relayed = 1;
  fflush(nullptr);
  const pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) runclient();
  relayed = 0;
  int status = -1, joined = 0;
  const int ended = hostuntilclientends(client, &status, &joined);

  qvtest::childprocess stranger;
  ASSERT_NO_FATAL_FAILURE(stranger.start([&](int, int report) { runstranger(udpport, hostport, report); }));
  forgedreport r = {};
  int reported = 0, victimconnected = 0;
  for (double begun = realseconds(); realseconds() - begun < 2 * patience;) {
    qvtest::pacedhosttick();
    for (int c = 0; c < numofconnections; c++) victimconnected |= connections[c].address == victimaddress;
    pollfd p = {stranger.done, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) continue;
    reported = stranger.receive(&r, sizeof r, 2000);  // (one write of a few bytes: whole, or the stranger ended)
    break;
  }
  stranger.stop();
  master.stop();
  closegamesocket(0);
  const std::string log = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(ended) << "the client did not finish";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), joinedandplaying)
      << "2: host not listed, 3: no settings, 4: no world update naming the player, 5: let in without a proof";
  EXPECT_TRUE(joined);
  ASSERT_TRUE(reported) << "the stranger did not finish";
  ASSERT_EQ(r.gotlogin, 1) << "the master handed the stranger no login";
  printf("forged source: the victim heard %d datagrams (the largest %d bytes, the join %d)\n", r.datagrams,
         r.largest, r.joinlength);
  EXPECT_LE(r.datagrams, 1);
  EXPECT_LE(r.largest, r.joinlength);
  EXPECT_FALSE(victimconnected) << "a connection for the victim's address";
  EXPECT_NE(log.find("sent the proof to send with it from 127.0.0.1"), std::string::npos) << "the client's join needed no proof";
}

}  // namespace findgametest

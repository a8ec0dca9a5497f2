// Finding and joining a game end to end, headless: the qvmaster program, a hosting round
// game (this process, announcing itself with heartbeats) and a client process (forked
// after set-up) that runs the server browser's and the connecting screen's steps: it gets
// the master's list, lists the host with its name and players, asks the master for a login
// pair, joins and receives world updates naming its player. And the same behind a router:
// the client reaches the master through a relay at another address (as a router's public
// one), so the master sees the login asked from there while the host sees the join from
// the client's own; the join is taken with the host's proof of that address, while a
// stranger's joins sent from a victim's address get the victim one small datagram a join
// and two a second at most.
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
#include "tests/support/fakemaster.h"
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
// from the relay's address, which the client takes for the master's. With `forging` a
// sender off the path joins in: at each pump it sends the client, from the master's
// address and port as the client knows them (the relay's), `forging` datagrams of each of
// the master's answers, with nonces, pairs and challenges of its own making (it sees
// nothing the client sends): login replies naming the host (127.0.0.1 and hostport: the
// master lists it to anyone), "later"s of the longest wait, lists of a host of its own
// (forgedhost) and challenges.
constexpr uint32_t forgedhost = 0x7F000042u;  // 127.0.0.66
struct masterrelay {
  int inner = -1, outer = -1;  // the client's side (127.0.0.1), the master's side (publicaddress)
  uint32_t master = 0;
  int masterport = 0;
  int clientport = 0;  // the client's port, once it sent something
  int forging = 0;
  int hostport = 0;
  long forged = 0;
  long listrequests = 0;  // the client's list requests passed on
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  uint64_t next() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  }
  void forge() {
    for (int k = 0; k < forging; k++) {
      for (int kind = 0; kind < 4; kind++) {
        const uint64_t nonce = next(), made = next();
        packetbegin(kind == 0 ? loginrequestpacket : kind == 1 ? listlaterpacket : kind == 2 ? serverlistpacket
                                                                                     : masterchallengepacket);
        writebytes(&nonce, 8, 1);
        if (kind == 0) {
          const int identity = int(made & 0x7fffffff) | 1, token = int(made >> 32) | 1;
          writebytes(&identity, 4, 1);
          writebytes(&token, 4, 1);
          writebytes(&loopback, 4, 1);
          writebits(uint32_t(hostport), 16);
        } else if (kind == 1) {
          writebits(65535, 16);
        } else if (kind == 2) {
          const uint32_t none = 0;
          const int count = 1;
          const unsigned char port[2] = {66, 0};
          writebytes(&none, 4, 1);
          writebits(0, 16);
          writebytes(&count, 4, 1);
          writebytes(&forgedhost, 4, 1);
          writebytes(port, 1, 2);
        } else {
          const uint32_t challenge = uint32_t(made) | 1;
          writebytes(&challenge, 4, 1);
        }
        sendto(inner, sendbuffer.bytes, size_t(sentbytes()), 0, reinterpret_cast<const sockaddr *>(&to(loopback, clientport)),
               sizeof(sockaddr_in));
        forged++;
      }
    }
  }
  // Datagrams waiting on either side, passed on; the forger's at the end.
  void pump() {
    unsigned char bytes[65536];
    for (;;) {
      sockaddr_in from = {};
      socklen_t size = sizeof from;
      ssize_t n = recvfrom(inner, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &size);
      if (n <= 0) break;
      clientport = ntohs(from.sin_port);
      listrequests += n > 4 && bytes[4] == serverlistpacket;
      sendto(outer, bytes, size_t(n), 0, reinterpret_cast<const sockaddr *>(&to(master, masterport)), sizeof(sockaddr_in));
    }
    for (;;) {
      ssize_t n = recv(outer, bytes, sizeof bytes, MSG_DONTWAIT);
      if (n <= 0) break;
      if (clientport) sendto(inner, bytes, size_t(n), 0, reinterpret_cast<const sockaddr *>(&to(loopback, clientport)), sizeof(sockaddr_in));
    }
    if (forging && clientport) forge();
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

// What the player's process saw while the forger sent its answers.
struct forgedrun {
  int lists = 0;       // lists the browser took as the answer it waited for
  int laters = 0;      // "later"s it took
  int forgedrows = 0;  // browser steps with the forger's host among its rows
  long listrequests = 0;
  int listed = 0;      // 1 once the browser had the host's row
  int joined = 0;      // 1 once the host's settings came
  int refused = 0;     // the join's refusal when it ended, 0 none
  int pairs = 0;       // login pairs it took
  int named = 0;       // world updates naming its player
  double joinseconds = -1;
  long forged = 0;
  double browsedseconds = 0;       // the browser's time with the forger
  uint32_t longestinterval = 0;    // the longest the browser set from a list to the next request
};
// The browser's lists with the forger: it asks at once, 5 and 10 seconds on, at its pace.
constexpr int browsedlists = 3;

// The player behind the forging relay (which passes its datagrams on to the master from
// 127.0.0.1, so the host takes the join without a proof): the browser until it took
// browsedlists lists and has the host's row (or the test's patience, 90 s against the 10 s
// the three lists take, ran out), then the connecting screen until the host's settings come
// (or the join stops), then the game until 60 world updates named the player. The program's
// clock follows the real one, as the screens' clock does: the master counts on its real
// clock.
[[noreturn]] void runforgedclient(int hostport, int report) {
  closegamesocket(0);  // the host's socket stays the host's
  currentsocketslot = 0;
  openclientsocket(0);
  relay.inner = nettest::udpsocketat(loopback);
  relay.outer = nettest::udpsocketat(loopback);
  relay.master = masteraddress.address;
  relay.masterport = masteraddress.port;
  relay.forging = 2;
  relay.hostport = hostport;
  masteraddress = {loopback, nettest::localport(relay.inner)};
  snprintf(playername, sizeof playername, "%s", "Finder");
  forgedrun r;
  const double start = realseconds();
  const uint64_t startms = qvtest::fakeclock::now / 1000000u;
  const auto followreal = [&] { qvtest::fakeclock::setms(startms + uint64_t((realseconds() - start) * 1000)); };
  resetbrowser();
  numaddressrows = numlanrows = 0;  // the master's list only, no broadcast
  int row = -1;
  while ((r.lists < browsedlists || row < 0) && realseconds() - start < patience) {
    followreal();
    relay.pump();
    browsertick();
    while (receivepacket() > 0) {
      const int at = receivebuffer.position;
      int type = 0;
      readbits(&type, 8);
      receivebuffer.position = at;
      receivebuffer.bit = 0;
      const int waiting = browser.listwaiting;
      const uint32_t laterend = browser.listlaterend;
      browserdatagram();
      r.lists += type == serverlistpacket && waiting && !browser.listwaiting;
      r.laters += browser.listlaterend != laterend;
    }
    for (int i = numlanrows; i < numaddressrows; i++)
      if (addresslist[i].address == forgedhost) {
        r.forgedrows++;
        break;
      }
    for (int k = 0; k < browser.numrows; k++)
      if (rowjoinable(k) && strcmp(browser.rows[k].name, "Found Host") == 0) row = k;
    r.longestinterval = std::max(r.longestinterval, browser.listinterval);
    usleep(1000);
  }
  r.browsedseconds = realseconds() - start;
  r.listrequests = relay.listrequests;
  r.listed = row >= 0;
  if (row >= 0) {
    roundnumber = -1;
    beginconnect(browser.rows[row].address, browser.rows[row].port);
    uint32_t lastjoin = getticks() - 1000;
    bool paired = false;
    const double begun = realseconds();
    while (!r.joined && !joinstopped() && realseconds() - begun < patience) {
      followreal();
      relay.pump();
      if (getticks() - lastjoin >= 200) {
        lastjoin = getticks();
        connectstep();
      }
      r.joined = connectreceive();
      r.pairs += joining.haslogin && !paired;
      paired = joining.haslogin;
      usleep(1000);
    }
    r.joinseconds = realseconds() - begun;
    r.refused = joining.refused;
  }
  r.forged = relay.forged;
  if (r.joined) {
    gamemode = clientgamemode;
    localplayer = 0;
    for (double begun = realseconds(); r.named < 60 && realseconds() - begun < patience;) {
      nexttick();
      if (packetreceived && localplayer >= 0 && strcmp(players[localplayer].name, "Finder") == 0) r.named++;
      packetreceived = 0;
      gamestate = 0;
      usleep(500);
    }
  }
  _exit(write(report, &r, sizeof r) == ssize_t(sizeof r) ? 0 : 1);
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

// The host plays (kept to real time) until the child process reports, at most `limit`
// seconds: 1 when its report came whole. `each` runs after every host tick.
template <typename Each>
int hostuntilreport(qvtest::childprocess &child, void *report, size_t size, double limit, Each each) {
  for (double begun = realseconds(); realseconds() - begun < limit;) {
    qvtest::pacedhosttick();
    each();
    pollfd p = {child.done, POLLIN, 0};
    if (poll(&p, 1, 0) == 1) return child.receive(report, size, 2000);  // (one write of a few bytes: whole, or it ended)
  }
  return 0;
}

class findgame : public qvtest::democitygame<> {
 protected:
  // The master server started, and the host as the host screen's "Start" sets it up,
  // announced to it (a fake clock must be in place): the master's UDP port, 0 when either
  // did not start.
  int startmasterandhost(qvtest::qvmasterchild &master) {
    if (master.udpport() <= 0) return 0;
    masteraddress = {loopback, master.udpport()};
    return qvtest::starthostedround("Found Host") == 1 ? master.udpport() : 0;
  }
};

TEST_F(findgame, AClientFindsTheHostThroughTheMasterAndJoins) {
  qvtest::qvmasterchild master(qvtest::masterprogram());
  qvtest::fakeclock clock;
  ASSERT_GT(startmasterandhost(master), 0) << "qvmaster or the host did not start";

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
// stranger who asked a login of its own sends its join from a victim's address five times
// in 2.5 seconds: the victim hears datagrams no larger than the join, one a join at most
// and two a second (the host's clock keeps to real time or falls behind it), and the host
// makes no connection.
TEST_F(findgame, AClientBehindARouterJoinsWithTheProofOfItsAddressAndAForgedSourceGetsASmallDatagramAJoinAtMost) {
  qvtest::qvmasterchild master(qvtest::masterprogram());
  qvtest::fakeclock clock;
  const int udpport = startmasterandhost(master);
  ASSERT_GT(udpport, 0) << "qvmaster or the host did not start";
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
  int victimconnected = 0;
  const int reported = hostuntilreport(stranger, &r, sizeof r, 2 * patience, [&] {
    for (int c = 0; c < numofconnections; c++) victimconnected |= connections[c].address == victimaddress;
  });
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
  EXPECT_LE(r.datagrams, 5) << "more than one a join";
  EXPECT_GE(r.datagrams, 1);
  EXPECT_LE(r.largest, r.joinlength);
  EXPECT_FALSE(victimconnected) << "a connection for the victim's address";
  EXPECT_NE(log.find("sent the proof to send with it from 127.0.0.1"), std::string::npos) << "the client's join needed no proof";
}

// A sender off the path between the player and the master forges the master's answers
// from its address and port to the player's port, thousands a second all along (login
// replies with pairs of its own naming the host, "later"s of the longest wait, lists of a
// host of its own, challenges): none is taken. The browser gets its lists at its pace
// (at once, 5 and 10 seconds on) and takes no "later" and no forged row; the player
// lists the host, logs in with the master's pair (its first), joins and plays.
TEST_F(findgame, ForgedAnswersOfTheMasterLeaveTheBrowserAndTheJoinAsTheyWere) {
  qvtest::qvmasterchild master(qvtest::masterprogram());
  qvtest::fakeclock clock;
  ASSERT_GT(startmasterandhost(master), 0) << "qvmaster or the host did not start";
  const int hostport = socketport(0);

  qvtest::childprocess client;
  ASSERT_NO_FATAL_FAILURE(client.start([&](int, int report) { runforgedclient(hostport, report); }));
  forgedrun r;
  int connected = 0;
  const int reported = hostuntilreport(client, &r, sizeof r, 4 * patience, [&] { connected |= numofconnections == 1; });
  client.stop();
  master.stop();
  closegamesocket(0);

  ASSERT_TRUE(reported) << "the player's process did not finish";
  printf("forged answers of the master: %ld sent to the player; the browser took %d lists, %d \"later\"s (%ld list "
         "requests in %.0f s), the forged host among its rows at %d steps; the player %s in %.2f s with %d pair(s) "
         "(refusal %d), %d world updates naming it\n",
         r.forged, r.lists, r.laters, r.listrequests, r.browsedseconds, r.forgedrows, r.joined ? "joined" : "did not join",
         r.joinseconds, r.pairs, r.refused, r.named);
  EXPECT_GT(r.forged, 10000) << "the forger sent few";
  EXPECT_GE(r.lists, browsedlists) << "the browser's lists within the test's patience of " << patience
                                    << " s (it asks at once, 5 and 10 s on)";
  EXPECT_EQ(r.longestinterval, listrefreshms) << "the browser's pace was slowed";
  EXPECT_EQ(r.laters, 0) << "a forged \"later\" was taken";
  EXPECT_EQ(r.forgedrows, 0) << "a forged list was taken";
  ASSERT_TRUE(r.listed) << "the browser did not list the host";
  EXPECT_TRUE(r.joined) << "the join ended with refusal " << r.refused;
  EXPECT_EQ(r.pairs, 1) << "a forged pair was taken";
  EXPECT_EQ(r.named, 60);
  EXPECT_TRUE(connected);
}

// A master at another address of its machine than the host's and the player's (127.0.0.41,
// where they are at 127.0.0.1): the game takes the master's datagrams only from the
// address its page names. Started with --address it binds that address and says so;
// started without, its page read at 127.0.0.41, it answers each datagram from the address
// it came to. Either way the host and the player read the page, the host is listed and
// the player joins and plays.
struct elsewherecase {
  const char *address;   // qvmaster's --address, null none
  const char *pagehost;  // where the game reads the page
  const char *said;      // what qvmaster says at start
};

void findsthehostthroughamasterat(const elsewherecase &c) {
  qvtest::fakeclock clock;
  testing::internal::CaptureStderr();  // (qvmaster's lines too: it writes to this process's stderr)
  int started = 0, read = 0, hosted = 0, ended = 0, status = -1, joined = 0;
  {
    qvtest::qvmasterchild master(qvtest::masterprogram(), nullptr, nullptr, 0, c.address);
    started = master.udpport() > 0;
    char savedhost[masterhostsize];
    memcpy(savedhost, masterhost, sizeof savedhost);
    const int savedwebport = masterwebport;
    snprintf(masterhost, sizeof masterhost, "%s", c.pagehost);
    masterwebport = master.httpport();
    read = started && querymasterserver() == 1 && masteraddress.address == 0x7F000029u &&
           masteraddress.port == master.udpport();
    memcpy(masterhost, savedhost, sizeof savedhost);
    masterwebport = savedwebport;
    hosted = read && qvtest::starthostedround("Found Host") == 1;
    fflush(nullptr);
    const pid_t client = hosted ? fork() : -1;
    if (client == 0) runclient();
    if (client > 0) ended = hostuntilclientends(client, &status, &joined);
    master.stop();
  }
  closegamesocket(0);
  masteraddress = {0, 0};
  const std::string log = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(started) << "qvmaster did not start";
  EXPECT_NE(log.find(c.said), std::string::npos) << "qvmaster did not say \"" << c.said << "\"";
  ASSERT_TRUE(read) << "the page was not read, or did not name 127.0.0.41 and the master's port";
  ASSERT_TRUE(hosted);
  ASSERT_TRUE(ended) << "the client did not finish";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), joinedandplaying)
      << "2: host not listed, 3: no settings, 4: no world update naming the player";
  EXPECT_TRUE(joined);
}

TEST_F(findgame, AMasterBoundToAnotherAddressOfItsMachineListsAndJoinsTheHost) {
  findsthehostthroughamasterat({"127.0.0.41", "127.0.0.1", "datagrams go from 127.0.0.41"});
}

TEST_F(findgame, AMasterAnswersFromTheAddressEachDatagramCameTo) {
  findsthehostthroughamasterat({nullptr, "127.0.0.41", "answered from the address each came to"});
}

// ---------------------------------------------------------------------------
// Joins by the proof over a link that loses 30 % of the datagrams each way: a player behind
// a router (the master sees its logins asked from the router's 127.0.0.77, the host its
// joins from 127.0.0.1), every datagram between it and the host going through a relay that
// drops 3 in 10 each way (drawn from a seeded generator), joins a host in a process of its
// own again and again, each time from a port of its own (so each join needs a proof of its
// own), the master (a socket of the test) giving its key's identity every time. The host
// and the player step in lockstep, 16 ms of their fake clocks a tick. Every join is in
// within 10 seconds of the player's clock, and by the proof. 8 joins would do; 200 are
// made, because a host that sent the proof once a login left about one join in 40 out
// for longer (a lost proof cost a new login, and the next unanswered one twice the wait),
// so that any seed shows it.

// A relay between the player's socket and a peer: datagrams from the player (to `near`)
// go on from `far` to the peer, the peer's answers back from `near` to the player; each
// lost with the chance `lossper1000`.
struct lossyrelay {
  int near = -1, far = -1;
  uint32_t peer = 0;
  int peerport = 0;
  int playerport = 0;  // the player's port, once it sent something
  uint64_t *random = nullptr;
  int lossper1000 = 300;
  long passed = 0, lost = 0;
  void open(uint32_t faraddress, uint32_t peeraddress, int port, uint64_t *generator) {
    near = nettest::udpsocketat(loopback);
    far = nettest::udpsocketat(faraddress);
    peer = peeraddress;
    peerport = port;
    random = generator;
  }
  void close() {
    if (near >= 0) ::close(near);
    if (far >= 0) ::close(far);
    near = far = -1;
  }
  bool keep() {
    *random = *random * 6364136223846793005ull + 1442695040888963407ull;
    const bool kept = int((*random >> 33) % 1000) >= lossper1000;
    (kept ? passed : lost)++;
    return kept;
  }
  void pump() {
    unsigned char bytes[65536];
    for (;;) {
      sockaddr_in from = {};
      socklen_t size = sizeof from;
      const ssize_t n = recvfrom(near, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &size);
      if (n <= 0) break;
      playerport = ntohs(from.sin_port);
      if (keep()) sendto(far, bytes, size_t(n), 0, reinterpret_cast<const sockaddr *>(&masterrelay::to(peer, peerport)), sizeof(sockaddr_in));
    }
    for (;;) {
      const ssize_t n = recv(far, bytes, sizeof bytes, MSG_DONTWAIT);
      if (n <= 0) break;
      if (playerport && keep())
        sendto(near, bytes, size_t(n), 0, reinterpret_cast<const sockaddr *>(&masterrelay::to(loopback, playerport)), sizeof(sockaddr_in));
    }
  }
};

// The host: a round game of 8 places on the socket of slot 1, taking its logins from the
// master at `masterport`; one tick (16 ms of its clock) for each byte on `go`, a byte back
// on `done` after it; it ends when `go` closes.
[[noreturn]] void runproofhost(int masterport, int go, int done) {
  qvtest::fakeclock clock;
  tickcount = 0;
  qvtest::startlonehost(masterport);
  runningmaxplayers = 8;
  servermaxbytespersecond = 100000;
  for (player &p : players) p = {};
  numofaccounts = 0;
  createplayer();  // the host's own
  currentsocketslot = 1;
  for (;;) {
    char byte = 0;
    if (read(go, &byte, 1) != 1) _exit(0);
    qvtest::fakeclock::advancems(16);
    serverbandwidthtick();
    serverreceive();
    packetbuild();
    tickcount++;
    if (write(done, &byte, 1) != 1) _exit(0);
  }
}

TEST(proofoverloss, JoinsByTheProofOverA30PercentLossyLinkAreEachInWithin10Seconds) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(6000000);
  constexpr uint32_t router = 0x7F00004Du;  // 127.0.0.77
  constexpr int joins = 200, tickms = 16, patiencems = 10000;
  qvtest::fakemaster master;
  master.open();
  ASSERT_GE(master.socket, 0);
  master.identity = 4321;  // the player's key's
  const int masterport = masteraddress.port;
  port = 0;
  ASSERT_EQ(openserversocket(1), 1);
  const int hostport = socketport(1);
  qvtest::childprocess host;
  ASSERT_NO_FATAL_FAILURE(host.start([&](int go, int done) {
    ::close(master.socket);
    runproofhost(masterport, go, done);
  }));
  closegamesocket(1);

  uint64_t random = 0x5eed30;
  lossyrelay throughrouter;  // to the master, lossless: it only changes the address
  throughrouter.open(router, loopback, masterport, &random);
  throughrouter.lossper1000 = 0;
  masteraddress = {loopback, nettest::localport(throughrouter.near)};
  snprintf(playername, sizeof playername, "%s", "Lossy");
  testing::internal::CaptureStderr();
  std::vector<int> took, heldports;
  int byproof = 0;
  long lost = 0, passed = 0;
  bool hostran = true;
  for (int j = 0; j < joins && hostran; j++) {
    lossyrelay tohost;
    tohost.open(loopback, loopback, hostport, &random);  // a port of its own toward the host
    closegamesocket(0);
    ASSERT_EQ(openclientsocket(0), 1);
    currentsocketslot = 0;
    roundnumber = -1;
    beginconnect(loopback, nettest::localport(tohost.near));
    joining.loginaddress = loopback;  // the host as the master lists it
    joining.loginport = hostport;
    const uint32_t begun = getticks();
    uint32_t lastjoin = begun - 1000;
    int answered = 0;
    while (!answered && getticks() - begun <= 3u * patiencems) {
      qvtest::fakeclock::advancems(tickms);
      throughrouter.pump();
      tohost.pump();
      master.answer();
      throughrouter.pump();
      if (getticks() - lastjoin >= 200) {
        lastjoin = getticks();
        connectstep();
      }
      answered = connectreceive();
      throughrouter.pump();
      tohost.pump();
      const char byte = 1;
      if (!host.tell(&byte, 1) || !host.waitran(host.ran + 1, 60000)) {
        hostran = false;
        break;
      }
    }
    took.push_back(answered ? int(getticks() - begun) : -1);
    byproof += answered && joining.hasproof;
    lost += tohost.lost;
    passed += tohost.passed;
    // The relay's address toward the host stays bound to the end: the host keeps the
    // connection made from it for a while, and a later join's relay given the same port
    // would be taken for that player (its joins ignored, the old player's datagrams
    // passed to the new one), as any two players a router gave one address would be.
    heldports.push_back(tohost.far);
    tohost.far = -1;
    tohost.close();
  }
  for (int fd : heldports) ::close(fd);
  throughrouter.close();
  host.stop();
  master.close();
  closegamesocket(0);
  masteraddress = {0, 0};
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(hostran) << "the host process stopped";
  ASSERT_EQ(int(took.size()), joins);
  std::vector<int> sorted = took;
  std::sort(sorted.begin(), sorted.end());
  printf("%d joins by the proof, %ld of %ld datagrams to and from the host lost: %d in, the median %d ms, the "
         "slowest %d ms, %d over %d ms\n",
         joins, lost, lost + passed, int(std::count_if(took.begin(), took.end(), [](int ms) { return ms >= 0; })),
         sorted[size_t(joins / 2)], sorted.back(),
         int(std::count_if(took.begin(), took.end(), [&](int ms) { return ms < 0 || ms > patiencems; })), patiencems);
  for (int j = 0; j < joins; j++) {
    EXPECT_GE(took[size_t(j)], 0) << "join " << j << " never got in";
    EXPECT_LE(took[size_t(j)], patiencems) << "join " << j;
  }
  EXPECT_EQ(byproof, joins) << "joins let in without the proof";
}

}  // namespace

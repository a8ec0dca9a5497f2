// The master server and a host under floods, all on loopback from addresses in 127/8: the
// qvmaster program; a hosting round game (this process); a flood process sending, from 1,100
// addresses, heartbeats of maxhostsperaddress ports each (more hosts than the master's list
// carries, each beating once a second), list requests from 100 addresses, requests that never prove
// their address from 100 more and, once the host is listed, login requests naming the host from
// each of 2,500 addresses that prove themselves, three a second each, twenty each or more until
// the player is done (more addresses than the master once kept counts for, and more logins than
// their budgets); and a process holding one unfinished request to the master's web page from each
// of 200 addresses, more than its places. The host is first heard once the master's list is
// full. A player's process, forked a second into the login flood, reads the master's page, lists
// the host, logs in and joins while the flood goes on, within 30 seconds (the normal cost is a
// third of a second; on two loaded cores, where the host drains its socket more slowly than the
// flood fills it, a few seconds). No address gets more logins than its budget, no reply to an
// unproven sender is larger than its request, the host keeps at most its share of logins per
// address, and the master's and the host's memory grow by no more than their fixed tables.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/config.h"
#include "frame/state.h"
#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/hostlocal.h"
#include "net/masterserver.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "tests/net/rawudp.h"
#include "tests/net/slowweb.h"
#include "tests/support/democitygame.h"
#include "tests/support/hostedround.h"
#include "tests/support/qvmasterchild.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace masterfloodtest {

using namespace nettest;

constexpr uint32_t loopback = 0x7F000001u;
constexpr int beataddresses = 1100;   // each with maxhostsperaddress host ports
constexpr int loginaddresses = 2500;  // each sending at least loginsperaddress logins
constexpr int loginsperaddress = 20;
constexpr int listaddresses = 100, unprovenaddresses = 100;
constexpr int webaddresses = 200;        // one unfinished web request each
constexpr double loginpause = 0.3;       // seconds between one flooding address's logins
constexpr double beatinterval = 1.0;     // seconds between one flooding host's heartbeats
constexpr double playerlimit = 30;       // seconds for the player to read, list, log in and join
constexpr double setuplimit = 60;        // a bound on each wait of the set-up

using qvtest::realseconds;

// What the flood process saw.
struct floodreport {
  long sent = 0, received = 0;
  long provenlists = 0, provenpairs = 0;  // list replies and login pairs the provers got
  long unprovenreplies = 0;               // replies to requests that proved nothing
  long oversized = 0;                     // of those, larger than their request
  int largestunproven = 0;
  int mostpairs = 0;  // the most login pairs one address got
};

enum floodkind : int { beating, loggingin, listing, unproven };

// One flooding socket: what it sends, its challenge and when it sends next.
struct floodsocket {
  int handle;
  int kind;
  uint32_t challenge;
  double due;
  int sentcount;
  int pairs;
  int size;  // of its last request (unproven sockets)
};

// The flood's requests are of the older form, without a nonce (the master answers them as
// it answered the games before it); the player's are the game's own.
void writefloodrequest(floodsocket &f, int hostport) {
  const uint32_t challenge = f.kind == unproven ? 0xC0FFEEu + uint32_t(f.sentcount) : f.challenge;
  if (f.kind == beating) {
    packetbegin(heartbeatpacket);
    writebytes(&challenge, 4, 1);
    unsigned char key[announcekeysize];
    for (int i = 0; i < announcekeysize; i++) key[i] = uint8_t(f.handle * 3 + i);
    writebytes(key, 1, announcekeysize);
    return;
  }
  if (f.kind == loggingin) {
    packetbegin(loginrequestpacket);
    writebytes(&challenge, 4, 1);
    char name[32] = "Flooder";
    unsigned char key[playerkeysize] = {};
    memcpy(key, &f.handle, sizeof f.handle);
    memcpy(key + 4, &f.sentcount, sizeof f.sentcount);  // a new identity each time
    writebytes(&loopback, 4, 1);
    writebits(uint32_t(hostport), 16);
    writebytes(name, 1, 32);
    writebytes(key, 1, playerkeysize);
    return;
  }
  packetbegin(serverlistpacket);
  writebytes(&challenge, 4, 1);
}

// The next datagram waiting at the socket, its length (0 none).
int takewaiting(int s, unsigned char *bytes, size_t size) {
  ssize_t n = recv(s, bytes, size, MSG_DONTWAIT);
  return n > 0 ? int(n) : 0;
}

[[noreturn]] void runflood(int masterport, int hostport, int startpipe, int reportpipe) {
  std::vector<floodsocket> sockets;
  const auto add = [&](uint32_t first, int count, int each, int kind) {
    for (int a = 0; a < count; a++)
      for (int e = 0; e < each; e++) sockets.push_back({udpsocketat(first + uint32_t(a)), kind, 0, 0, 0, 0, 0});
  };
  add(0x7F640001u, beataddresses, maxhostsperaddress, beating);  // 127.100.0.1 on
  add(0x7F6E0001u, loginaddresses, 1, loggingin);                // 127.110.0.1 on
  add(0x7F780001u, listaddresses, 1, listing);                   // 127.120.0.1 on
  add(0x7F820001u, unprovenaddresses, 1, unproven);              // 127.130.0.1 on
  // The sockets of a kind start spread over their interval.
  for (size_t i = 0; i < sockets.size(); i++) sockets[i].due = beatinterval * double(i % 997) / 997;
  floodreport report;
  static unsigned char bytes[65536];
  const double begun = realseconds();
  // The logins begin at the first byte on the start pipe and end at the second, written
  // once the player is done, after each address sent its twenty: the player meets the
  // flood whatever its speed.
  double loginsbegun = -1;
  bool playerdone = false;
  for (int turn = 0;; turn++) {
    const double now = realseconds() - begun;
    char go;
    if (read(startpipe, &go, 1) == 1) {
      if (loginsbegun >= 0)
        playerdone = true;
      else
        loginsbegun = now;
    }
    if (playerdone && now - loginsbegun >= loginsperaddress * loginpause) break;
    if (now >= 4 * setuplimit) break;
    for (floodsocket &f : sockets) {
      if (f.due > now) continue;
      if (f.kind == loggingin) {
        if (loginsbegun < 0) continue;
        f.due = now + loginpause;
      } else {
        f.due = now + (f.kind == beating ? beatinterval : 0.5);
      }
      writefloodrequest(f, hostport);
      f.size = sentbytes();
      f.sentcount++;
      sendfrom(f.handle, loopback, masterport);
      report.sent++;
    }
    // Everything the master answered so far, a part of the sockets each turn.
    for (size_t k = size_t(turn) % 4; k < sockets.size(); k += 4) {
      floodsocket &f = sockets[k];
      for (int n = takewaiting(f.handle, bytes, sizeof bytes); n > 0; n = takewaiting(f.handle, bytes, sizeof bytes)) {
        report.received++;
        if (f.kind == unproven) {
          report.unprovenreplies++;
          if (n > f.size) report.oversized++;
          report.largestunproven = std::max(report.largestunproven, n);
          continue;
        }
        if (n == oldchallengereplysize && bytes[4] == masterchallengepacket) memcpy(&f.challenge, &bytes[5], 4);
        if (n > 4 && bytes[4] == serverlistpacket) report.provenlists++;
        if (n == 5 + 8 + 6 && bytes[4] == loginrequestpacket && (bytes[5] | bytes[6] | bytes[7] | bytes[8]) != 0) {
          report.provenpairs++;
          report.mostpairs = std::max(report.mostpairs, ++f.pairs);
        }
      }
    }
    usleep(500);
  }
  ssize_t written = write(reportpipe, &report, sizeof report);
  _exit(written == sizeof report ? 0 : 1);
}

// What the player's process reports: the seconds it took and the login pairs it needed
// (a login the host lost before the join comes makes the player ask for another).
struct playeroutcome {
  double took = -1;
  int pairs = 0;
};

// How the player's process ends.
enum playerresult : int { joined = 0, notlisted = 2, nosettings = 3, nopage = 4 };

// The fake clock follows the real one, as the screens' clock would.
struct followrealclock {
  double startreal = realseconds();
  uint64_t startms = qvtest::fakeclock::now / 1000000u;
  void step() { qvtest::fakeclock::setms(startms + uint64_t((realseconds() - startreal) * 1000)); }
};

// The master's page read as the main menu reads it, then the browser's steps until the
// host is listed, then the connecting screen's until the host lets the player in; the
// seconds it took go to the pipe.
[[noreturn]] void runplayer(int timepipe, int webport, int masterport) {
  closegamesocket(0);  // the host's socket stays the host's
  currentsocketslot = 0;
  port = 0;
  openclientsocket(0);
  masterchallengevalue = 0;
  snprintf(playername, sizeof playername, "%s", "Flood Player");
  followrealclock clock;
  const double begun = realseconds();
  snprintf(masterhost, sizeof masterhost, "%s", "127.0.0.1");
  masterwebport = webport;
  if (querymasterserver() != 1 || masteraddress.address != loopback || masteraddress.port != masterport)
    _exit(nopage);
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
  playeroutcome outcome;
  bool paired = false;
  while (!answered && realseconds() - begun < playerlimit) {
    clock.step();
    if (getticks() - lastjoin >= 200) {
      lastjoin = getticks();
      connectstep();
    }
    answered = connectreceive();
    if (joining.haslogin && !paired) outcome.pairs++;
    paired = joining.haslogin;
    usleep(1000);
  }
  outcome.took = realseconds() - begun;
  ssize_t written = write(timepipe, &outcome, sizeof outcome);
  (void)written;
  _exit(answered ? joined : nosettings);
}

// The hosts the master lists (their count and whether the host's port is among them at
// 127.0.0.1), asked from a socket of the test's own that proves itself; count -1 when
// no list came.
struct listseen {
  int count = -1;
  bool host = false;
  bool hostfirst = false;
};
listseen masterlist(uint32_t from, int masterport, int hostport) {
  listseen seen;
  const int s = udpsocketat(from);
  packetbegin(serverlistpacket);
  const uint32_t none = 0;
  writebytes(&none, 4, 1);
  sendfrom(s, loopback, masterport);
  std::vector<unsigned char> d = receivefrom(s, 1000);
  if (d.size() == size_t(oldchallengereplysize) && d[4] == masterchallengepacket) {
    uint32_t challenge;
    memcpy(&challenge, &d[5], 4);
    packetbegin(serverlistpacket);
    writebytes(&challenge, 4, 1);
    sendfrom(s, loopback, masterport);
    d = receivefrom(s, 1000);
  }
  close(s);
  if (d.size() < 9 || d[4] != serverlistpacket) return seen;
  memcpy(&seen.count, &d[5], 4);
  for (int i = 0; i < seen.count && 9 + 6 * size_t(i + 1) <= d.size(); i++) {
    uint32_t address;
    memcpy(&address, &d[9 + 6 * i], 4);
    const bool ours = address == loopback && (d[13 + 6 * i] | (d[14 + 6 * i] << 8)) == hostport;
    seen.host = seen.host || ours;
    seen.hostfirst = seen.hostfirst || (ours && i == 0);
  }
  return seen;
}

// A process's resident memory now and at its highest, in kB (from /proc).
struct memoryuse {
  long rss = -1, highest = -1;
};
memoryuse memoryof(pid_t pid) {
  memoryuse m;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", int(pid));
  FILE *f = fopen(path, "r");
  if (!f) return m;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    sscanf(line, "VmRSS: %ld", &m.rss);
    sscanf(line, "VmHWM: %ld", &m.highest);
  }
  fclose(f);
  return m;
}

// The most pending logins the host holds of one asking address (counted without
// allocating, so the host's memory shows only the game's own).
int mostloginsofoneaddress() {
  static uint32_t addresses[maxpendinglogins];
  const int n = std::min(numofpendinglogins, maxpendinglogins);
  for (int i = 0; i < n; i++) addresses[i] = pendinglogins[i].address;
  std::sort(addresses, addresses + n);
  int most = 0;
  for (int i = 0, run = 0; i < n; i++) {
    run = i > 0 && addresses[i] == addresses[i - 1] ? run + 1 : 1;
    most = std::max(most, run);
  }
  return most;
}

struct childprocess {
  pid_t pid = -1;
  int status = -1;
  bool ended() {
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = -1;
    return pid <= 0;
  }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
  }
  ~childprocess() { stop(); }
};

// The datagrams the system dropped at the UDP sockets on this port for want of room, from
// /proc/net/udp (-1 when it cannot be read).
long droppedatport(int port) {
  FILE *f = fopen("/proc/net/udp", "r");
  if (!f) return -1;
  char line[512];
  long drops = -1;
  while (fgets(line, sizeof line, f)) {
    unsigned address = 0, localport = 0;
    if (sscanf(line, " %*d: %x:%x", &address, &localport) != 2 || int(localport) != port) continue;
    const char *last = strrchr(line, ' ');
    if (last) drops = std::max(drops, 0L) + atol(last + 1);
  }
  fclose(f);
  return drops;
}

class masterflood : public qvtest::democitygame<> {};

TEST_F(masterflood, APlayerReadsListsLogsInAndJoinsDuringTheFloodAndEverySenderKeepsToItsShare) {
  qvtest::qvmasterchild master(qvtest::masterprogram());
  const int masterport = master.udpport(), webport = master.httpport();
  ASSERT_GT(masterport, 0) << "qvmaster did not start";
  ASSERT_GT(webport, 0);
  masteraddress = {loopback, masterport};
  masterchallengevalue = 0;

  // The host, as the host screen's "Start" sets it up, not yet announced.
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Flooded Host"), 1);
  announceserver = 0;
  const int hostport = socketport(0);
  int hostreceiveroom = 0;
  socklen_t roomsize = sizeof hostreceiveroom;
  getsockopt(socketslots[0].handle, SOL_SOCKET, SO_RCVBUF, &hostreceiveroom, &roomsize);
  const memoryuse masterbefore = memoryof(master.pid()), hostbefore = memoryof(getpid());
  const long hostdropsbefore = droppedatport(hostport);

  int startpipe[2], reportpipe[2], timepipe[2];
  ASSERT_EQ(pipe2(startpipe, O_NONBLOCK), 0);
  ASSERT_EQ(pipe(reportpipe), 0);
  ASSERT_EQ(pipe(timepipe), 0);
  fflush(nullptr);
  childprocess flood, web, player;
  flood.pid = fork();
  ASSERT_GE(flood.pid, 0);
  if (flood.pid == 0) {
    closegamesocket(0);
    runflood(masterport, hostport, startpipe[0], reportpipe[1]);
  }
  close(reportpipe[1]);
  web.pid = fork();
  ASSERT_GE(web.pid, 0);
  if (web.pid == 0) {
    closegamesocket(0);
    runslowwebclients(webport, webaddresses, 1);
  }

  // The flooding hosts fill the master's list; then the host is first heard.
  uint32_t asker = 0x7F000010u;  // a fresh address each time: the lists are the test's own
  listseen seen;
  for (double begun = realseconds(); seen.count < maxlistedhosts && realseconds() - begun < setuplimit;) {
    usleep(250000);
    seen = masterlist(asker++, masterport, hostport);
  }
  ASSERT_EQ(seen.count, maxlistedhosts) << "the flood did not fill the master's list";
  announceserver = 1;
  seen = {};
  for (double begun = realseconds(); !seen.host && realseconds() - begun < setuplimit;) {
    for (int t = 0; t < 15; t++) qvtest::pacedhosttick();
    seen = masterlist(asker++, masterport, hostport);
  }
  ASSERT_TRUE(seen.host) << "the host first heard during the flood was not listed";
  EXPECT_TRUE(seen.hostfirst) << "the host alone at its address comes first in the list";
  EXPECT_EQ(seen.count, maxlistedhosts);

  // The logins begin; a second later, the player.
  ASSERT_EQ(write(startpipe[1], "!", 1), 1);
  for (double begun = realseconds(); realseconds() - begun < 1;) qvtest::pacedhosttick();
  fflush(nullptr);
  player.pid = fork();
  ASSERT_GE(player.pid, 0);
  if (player.pid == 0) runplayer(timepipe[1], webport, masterport);
  close(timepipe[1]);
  int connectedplayers = 0, mostpending = 0, mostfromoneaddress = 0;
  bool floodtoldtoend = false;
  for (double begun = realseconds(); !(player.ended() && flood.ended()) && realseconds() - begun < 3 * setuplimit;) {
    if (!floodtoldtoend && player.ended()) floodtoldtoend = write(startpipe[1], "!", 1) == 1;
    qvtest::pacedhosttick();
    connectedplayers = std::max(connectedplayers, numofconnections);
    mostpending = std::max(mostpending, numofpendinglogins);
    mostfromoneaddress = std::max(mostfromoneaddress, mostloginsofoneaddress());
  }
  const memoryuse masterafter = memoryof(master.pid()), hostafter = memoryof(getpid());
  const long hostdrops = hostdropsbefore < 0 ? -1 : droppedatport(hostport) - hostdropsbefore;
  web.stop();
  ASSERT_TRUE(player.ended() && flood.ended()) << "a child process did not end";
  playeroutcome outcome;
  if (read(timepipe[0], &outcome, sizeof outcome) != sizeof outcome) outcome = {};
  const double took = outcome.took;
  floodreport report;
  const bool reported = read(reportpipe[0], &report, sizeof report) == sizeof report;
  close(timepipe[0]);
  close(reportpipe[0]);
  close(startpipe[0]);
  close(startpipe[1]);
  master.stop();
  closegamesocket(0);
  masteraddress = {0, 0};
  masterchallengevalue = 0;

  ASSERT_TRUE(WIFEXITED(player.status));
  EXPECT_EQ(WEXITSTATUS(player.status), joined)
      << "2: the host was not listed within " << playerlimit << " s, 3: not let in within " << playerlimit
      << " s, 4: the master's page was not read";
  EXPECT_LE(took, playerlimit);
  // When its socket dropped nothing (it has room for the flood between two ticks, unless
  // the system gives it less or a loaded machine runs the ticks late), the host keeps the
  // player's first login until its join.
  if (hostdrops == 0) {
    EXPECT_EQ(outcome.pairs, 1) << "the host lost the player's login to the flood";
  }
  EXPECT_EQ(connectedplayers, 1) << "the host did not take the player's join";
  EXPECT_LE(mostfromoneaddress, pendingsperaddress);
  ASSERT_TRUE(reported) << "the flood process did not report";
  // The flood was one: tens of thousands of requests, the provers served their shares
  // and no more.
  EXPECT_GT(report.sent, long(loginaddresses) * loginsperwindow);
  EXPECT_GT(report.provenlists, 0);
  EXPECT_GT(report.provenpairs, 0);
  EXPECT_LE(report.mostpairs, loginsperwindow) << "an address got more logins than its budget";
  EXPECT_LE(report.provenpairs, long(loginaddresses) * loginsperwindow);
  EXPECT_GT(report.unprovenreplies, 0);
  EXPECT_EQ(report.oversized, 0) << "the largest reply to an unproven sender: " << report.largestunproven << " bytes";
  EXPECT_LE(report.largestunproven, oldchallengereplysize);
  // Memory: the master's tables and the host's pending logins are fixed in size; what
  // either process gained under the flood stays well below any per-request growth (the
  // flood sent tens of thousands of requests).
  const long tables = long(sizeof(masterrecord) / 1024);
  EXPECT_LT(masterafter.highest - masterbefore.highest, 64 * 1024) << "kB";
  EXPECT_LT(hostafter.highest - hostbefore.highest, 64 * 1024) << "kB";
  printf("flood: %ld requests, %ld replies (%ld to unproven senders, at most %d bytes), %ld login pairs (at most %d "
         "to one address); the host kept at most %d logins, %d from one address (its socket's room %d kB, %ld datagrams dropped); the "
         "player joined in %.2f s with %d login pair(s)\n",
         report.sent, report.received, report.unprovenreplies, report.largestunproven, report.provenpairs,
         report.mostpairs, mostpending, mostfromoneaddress, hostreceiveroom / 1024, hostdrops, took, outcome.pairs);
  printf("memory: qvmaster %ld kB resident before, %ld after, %ld at most (its tables %ld kB); the host %ld kB before, "
         "%ld after, %ld at most (its pending logins %ld kB)\n",
         masterbefore.rss, masterafter.rss, masterafter.highest, tables, hostbefore.rss, hostafter.rss,
         hostafter.highest, long(sizeof pendinglogins / 1024));
}

}  // namespace masterfloodtest

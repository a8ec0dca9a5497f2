// The host's bandwidth setting bounds every second of everything it sends, new connections
// included. The host (this process, a round game on the demo city, its byte rate 100,000 a
// second) ticks on its own clock as a loaded host's frames run its ticks: the clock moves
// on 80 ms and five ticks run at once. A crowd process (forked after the set-up) speaks
// for a late joiner and for 1,000 addresses on loopback, in lockstep with the host's
// ticks, and counts every byte that reaches them. First the late joiner is alone, catching
// up on a backlog of events as fast as the host lets it; then the 1,000 addresses join and
// leave as fast as the host takes joins, each asking for world updates from its first
// tick (a fresh connection's first update used to cost it nothing), while the late joiner
// plays on. In no second of the host's clock may its output pass the setting by more than
// one datagram, and the late joiner must go on hearing of the world.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/config.h"
#include "frame/eventwriters.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/sockets.h"
#include "program/tick.h"
#include "tests/net/hostfixture.h"
#include "tests/net/nettest.h"
#include "tests/net/rawudp.h"
#include "tests/support/childprocess.h"
#include "tests/support/democitygame.h"
#include "tests/support/hostedround.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace bandwidthtest {

constexpr uint32_t loopback = 0x7F000001u;
constexpr int bytespersecond = 100000;
constexpr int crowd = 1000;
constexpr uint32_t crowdaddress = 0x7F500001u;  // 127.80.0.1 on, one address each
constexpr int crowdidentity = 800000, playeridentity = 900001, playertoken = 9001;
// The joins the host looks at in a tick: that many addresses start a visit each tick, each
// address every crowd / joinspertick ticks, and a visit that gets in asks for world
// updates for stayticks ticks and then leaves.
constexpr int joinspertick = 8;
constexpr int stayticks = 6;
// The late joiner's catch-up: more events than the budget carries in its first seconds.
constexpr int backlogevents = 30000;
constexpr int aloneticks = 200;   // the late joiner alone (3.2 s of the host's clock)
constexpr int churnticks = 625;   // then the crowd with it (10 s)
// The host's frames: every burstticks-th tick the clock has moved on burstticks ticks of
// 16 ms, and that many ticks run at once.
constexpr int burstticks = 5;
constexpr int tickms = 16;
constexpr int pipewaitms = 300000;

// The host's word after each of its ticks; the crowd's answer.
struct tickword {
  int tick;      // the host's tick counter the tick ran with
  int round;     // the host's round number
  int churning;  // the crowd visits in the next tick
  int over;
};
struct tickbytes {
  long all;     // bytes that reached the crowd and the late joiner in the tick
  long joiner;  // of them, the late joiner's
  int updates;  // the late joiner's world updates
  int visiting; // crowd addresses let in and not yet gone
};

// The addresses whose visit starts in the host's tick `tick` (their joins arrive then).
int visitor(int tick, int k) { return (tick * joinspertick + k) % crowd; }

// The crowd process: the late joiner's socket and one per address; after each host tick it
// reads everything that came (the late joiner's world updates acknowledged as a client
// does), sends what the next tick takes in, and answers with the tick's bytes.
[[noreturn]] void runcrowd(int hp, int go, int done) {
  rlimit files = {};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < crowd + 64) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, crowd + 64);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  const int joiner = nettest::udpsocketat(loopback);
  std::vector<int> sockets(crowd);
  for (int a = 0; a < crowd; a++) {
    sockets[size_t(a)] = nettest::udpsocketat(crowdaddress + uint32_t(a));
    if (sockets[size_t(a)] < 0) _exit(6);
  }
  std::vector<int> inside(crowd, -1);  // ticks since a visit was let in, -1 outside
  int acked = -1, round = -1;
  auto join = [&](int s, int identity, int token) {
    hosttest::joinpacket(identity, token);
    nettest::sendfrom(s, loopback, hp);
  };
  unsigned char datagram[2048];
  for (;;) {
    tickword word = {};
    if (read(go, &word, sizeof word) != ssize_t(sizeof word) || word.over) break;
    tickbytes tb = {};
    // What the host sent in the tick.
    for (;;) {
      const ssize_t n = recv(joiner, datagram, sizeof datagram, MSG_DONTWAIT);
      if (n <= 0) break;
      tb.all += n;
      tb.joiner += n;
      if (n < 5) continue;
      setreceivebuffer(datagram, int(n));
      receivebuffer.position = 5;
      if (datagram[4] == settingspacket) {
        readbytes(&round, 4, 1);
      } else if (datagram[4] == worldupdatepacket) {
        tb.updates++;
        const nettest::worldupdateseen seen = nettest::readworldupdate();
        if (acked < 0) acked = seen.firstevent;
        if (seen.events > 0 && seen.firstevent == acked) acked = (acked + seen.events) & (numofevents - 1);
      }
    }
    for (int a = 0; a < crowd; a++)
      for (;;) {
        const ssize_t n = recv(sockets[size_t(a)], datagram, sizeof datagram, MSG_DONTWAIT);
        if (n <= 0) break;
        tb.all += n;
        if (n >= 5 && datagram[4] == settingspacket && inside[size_t(a)] < 0) inside[size_t(a)] = 0;
      }
    // What the next tick takes in: the late joiner's client update (its round built at once,
    // its events acknowledged), the visits.
    if (round >= 0) {
      packetbegin(clientupdatepacket);
      writebytes(&round, 4, 1);
      const float words[8] = {};
      writebytes(words, 4, 8);
      const int input = 0;
      writebytes(&input, 4, 1);
      writebits(1, 8);
      writebits(0, 4);
      writebits(uint32_t(acked < 0 ? 0 : acked), 16);
      nettest::sendfrom(joiner, loopback, hp);
    } else {
      join(joiner, playeridentity, playertoken);
    }
    for (int a = 0; a < crowd; a++) {
      if (inside[size_t(a)] < 0) continue;
      tb.visiting++;
      if (++inside[size_t(a)] < stayticks) {
        packetbegin(clientupdatepacket);
        writebytes(&word.round, 4, 1);
      } else {
        packetbegin(leavepackettype);
        inside[size_t(a)] = -1;
      }
      nettest::sendfrom(sockets[size_t(a)], loopback, hp);
    }
    if (word.churning)
      for (int k = 0; k < joinspertick; k++) {
        const int a = visitor(word.tick + 1, k);
        if (inside[size_t(a)] < 0) join(sockets[size_t(a)], crowdidentity + a, word.tick + 1);
      }
    if (write(done, &tb, sizeof tb) != ssize_t(sizeof tb)) break;
  }
  _exit(0);
}

class bandwidth : public qvtest::democitywithworldhooks<> {};

TEST_F(bandwidth, NoSecondOfTheHostsOutputPassesTheSettingUnderJoinChurnNorALateJoinersFirst) {
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Busy host"), 1);
  announceserver = 0;
  servermaxbytespersecond = bytespersecond;
  runningmaxplayers = 32;
  // Every address has played here before: its joins need no new account.
  numofaccounts = 0;
  for (int a = 0; a < crowd; a++) {
    account &acc = accounts[numofaccounts++];
    acc = {};
    acc.identity = crowdidentity + a;
    acc.money = newaccountmoney;
    snprintf(acc.name, sizeof acc.name, "Visitor %d", a);
  }
  for (int i = 0; i < backlogevents; i++) eventdoor(i % 3, (i / 3) & 1);
  // A login the master announced; a full table gives the oldest place (the refused visits'
  // logins wait there for their next joins).
  int announced = 0;
  auto announce = [&](int identity, int token, uint32_t from) {
    const int place = numofpendinglogins < maxpendinglogins ? numofpendinglogins++ : announced % maxpendinglogins;
    announced++;
    pendinglogins[place] = hosttest::announcedlogin(identity, token, ("Login " + std::to_string(identity)).c_str(), from);
  };
  announce(playeridentity, playertoken, loopback);
  const int hp = socketport(0);
  ASSERT_GT(hp, 0);

  qvtest::childprocess crowdprocess;
  signal(SIGPIPE, SIG_IGN);
  crowdprocess.start([&](int go, int done) {
    closegamesocket(0);
    runcrowd(hp, go, done);
  });

  std::vector<long> all, joiner;
  std::vector<uint32_t> ms;
  std::vector<int> updates;
  int mostvisiting = 0, playerjoined = -1;
  long hostsent = 0;
  for (int t = 0; t < aloneticks + churnticks; t++) {
    const bool churning = t >= aloneticks;
    // The master's announcements of the logins of the visits that start in this tick.
    if (churning)
      for (int k = 0; k < joinspertick; k++) {
        const int a = visitor(tickcount, k);
        announce(crowdidentity + a, tickcount, crowdaddress + uint32_t(a));
      }
    // A loaded host's frames: the clock moves on by the ticks due, which then run at once.
    if (t % burstticks == 0) qvtest::fakeclock::advancems(uint64_t(burstticks * tickms));
    const int64_t before = nettraffic.bytessent;
    simtick(0);
    hostsent += long(nettraffic.bytessent - before);
    if (playerjoined < 0 && numofconnections > 0) playerjoined = t;
    const tickword word = {tickcount - 1, roundnumber, t + 1 >= aloneticks, 0};
    ASSERT_TRUE(crowdprocess.tell(&word, sizeof word)) << "the crowd stopped at tick " << t;
    tickbytes tb = {};
    ASSERT_TRUE(crowdprocess.receive(&tb, sizeof tb, pipewaitms)) << "the crowd stopped at tick " << t;
    all.push_back(tb.all);
    joiner.push_back(tb.joiner);
    updates.push_back(tb.updates);
    ms.push_back(getticks());
    mostvisiting = std::max(mostvisiting, tb.visiting);
  }
  const tickword over = {0, 0, 0, 1};
  ASSERT_TRUE(crowdprocess.tell(&over, sizeof over));
  const int status = crowdprocess.reap();
  ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the crowd ended badly";
  ASSERT_GE(playerjoined, 0) << "the late joiner never got in";
  EXPECT_GE(numofconnections, 1);

  // Every byte the host sent reached the crowd: what it counted is what went.
  long received = 0;
  for (long b : all) received += b;
  EXPECT_EQ(received, hostsent) << "datagrams lost on loopback: the count would fall short";

  const long bound = bytespersecond + maxdatagram;  // the setting, and one datagram that goes in debt
  const size_t first = size_t(playerjoined), churnfrom = size_t(aloneticks), end = all.size();
  // The late joiner's first second, and any second of its catch-up alone.
  const long firstsecond = nettest::secondfrom(joiner, ms, first, end);
  const long alone = nettest::mostinasecond(all, ms, 0, churnfrom);
  // Under the churn: the whole output's seconds, one after another and the worst of any.
  size_t peakat = 0;
  const long peak = nettest::mostinasecond(all, ms, churnfrom, end, &peakat);
  int seconds = 0, over_ = 0, overbound = 0;
  long churnbytes = 0;
  for (size_t i = churnfrom; i < end;) {
    size_t j = i;
    const long sum = nettest::secondfrom(all, ms, i, end, &j);
    if (j == end && ms[end - 1] - ms[i] < 999) break;  // a part of a second at the end
    seconds++;
    over_ += sum > bytespersecond;
    overbound += sum > bound;
    churnbytes += sum;
    i = j;
  }
  int joinerupdates = 0, leastupdates = 1 << 30;
  for (size_t i = churnfrom; i + 63 <= end; i += 63) {
    int n = 0;
    for (size_t j = i; j < i + 63; j++) n += updates[j];
    joinerupdates += n;
    leastupdates = std::min(leastupdates, n);
  }
  printf("late joiner: %ld bytes in its first second (at most %ld in any second alone)\n", firstsecond, alone);
  printf("churn from %d addresses (at most %d in at once): %ld bytes a second over %d seconds, %d of them over %d (%d "
         "by more than a datagram), peak %ld in the second from %u ms; the late joiner got %d world updates, at least "
         "%d in any 63 ticks\n",
         crowd, mostvisiting, seconds > 0 ? churnbytes / seconds : 0, seconds, over_, bytespersecond, overbound, peak,
         unsigned(ms[peakat]), joinerupdates, leastupdates);
  EXPECT_GE(mostvisiting, 16) << "the crowd hardly got in: no churn";
  EXPECT_LE(firstsecond, bound) << "the late joiner's first second";
  EXPECT_LE(alone, bound) << "a second of the late joiner's catch-up";
  EXPECT_LE(peak, bound) << "a second of the host's output under join churn";
  EXPECT_GE(leastupdates, 1) << "the late joiner heard nothing of the world for a second under the churn";
}

}  // namespace bandwidthtest

// A round game whose clients reach the host over links that lose and reorder datagrams:
// host, relay and clients as separate processes (forked after the set-up) on the demo city
// over loopback UDP, in lockstep tick by tick. One client talks to the host directly; the
// others through a relay process with a seeded link each: 3 % of the datagrams lost each
// way; a delay of 30 to 70 ms drawn afresh for every datagram (so they overtake each other);
// and both. The relay's clock is the host's ticks (16 ms each), so the delays and the
// verdict do not depend on how fast the machine runs. The host writes about one state
// event every two ticks (a player's money, a corporation's door) and stops for a while
// before each checkpoint, where every client must show what the host shows. Each event's
// lateness (the ticks from the host's writing it to the client's holding it in order) is
// measured on each link: a lost or overtaken world update must cost about one round trip,
// not hold the events behind it for long. The relay also counts the bytes the host sends
// each client: never more a second than the host's bandwidth setting gives a connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "frame/eventwriters.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "program/tick.h"
#include "tests/net/hostfixture.h"
#include "tests/net/rawudp.h"
#include "tests/support/childprocess.h"
#include "tests/support/democitygame.h"
#include "tests/support/hostedround.h"
#include "tests/support/joiningclient.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"
#include "world/world.h"

using namespace qv;

namespace lossylinktest {

constexpr uint32_t loopback = 0x7F000001u;
constexpr int tickms = 16;

// A link between the host and one client.
struct linkcondition {
  const char *name;
  int relayed;               // 0: the client talks to the host itself
  int lossper1000;           // datagrams lost, each way
  int mindelayms, maxdelayms;  // each datagram's delay, each way
};
const linkcondition links[] = {
    {"direct", 0, 0, 0, 0},
    {"3 % loss", 1, 30, 0, 0},
    {"reordering (30-70 ms)", 1, 0, 30, 70},
    {"3 % loss and reordering (30-70 ms)", 1, 30, 30, 70},
};
constexpr int numoflinks = int(sizeof links / sizeof links[0]);
constexpr int losslink = 1, reorderlink = 2;

// Once every client has joined, the host writes a burst of events at once: each client
// catches up on it at the rate of its budget, over its link's losses and delays.
constexpr int burstevents = 1500;
// The play: checkpoints every checkevery ticks; the host writes no event in the quiet
// ticks before each, so a client holds by then every event written before.
constexpr int playticks = 1600;
constexpr int checkevery = 400;
constexpr int quietticks = 60;
constexpr int maxjointicks = 3000;
constexpr int pipewaitms = 300000;
// Bytes a second the host may send all its clients: each connection's share is a quarter.
constexpr int bandwidth = 80000;

// What the events set that a player sees: the round, the players and their money, the
// doors of the corporations' headquarters, the humans, vehicles and items there are.
struct linkview {
  int tick, roundnumber, nextevent;
  int players[maxplayers][4];  // active, money, team, human
  int doors[maxcorporationdoors][2];
  int objects[128][2];        // active, type
  int items[maxitems][3];     // there (active or waiting for its place), type, holder
  int humans[maxhumans];      // active
};

void take(linkview &v, int tick) {
  memset(&v, 0, sizeof v);
  v.tick = tick;
  v.roundnumber = roundnumber;
  v.nextevent = nextevent;
  for (int p = 0; p < maxplayers; p++)
    if (players[p].active) {
      v.players[p][0] = 1;
      v.players[p][1] = players[p].money;
      v.players[p][2] = players[p].team;
      v.players[p][3] = players[p].human;
    }
  for (int c = 0; c < maxcorporationdoors; c++)
    for (int k = 0; k < 2; k++) {
      const doorcell &d = corporationdoors[c][k];
      v.doors[c][k] = getmodelcell(0, d.x, d.y, d.z);
    }
  for (int o = 0; o < 128; o++)
    if (objects[o].active) {
      v.objects[o][0] = 1;
      v.objects[o][1] = objects[o].type;
    }
  for (int i = 0; i < maxitems; i++)
    if (items[i].active || items[i].unplaced) {
      v.items[i][0] = 1;
      v.items[i][1] = items[i].type;
      v.items[i][2] = items[i].holder;
    }
  for (int h = 0; h < maxhumans; h++) v.humans[h] = humans[h].active;
}

std::string differences(const linkview &h, const linkview &c) {
  std::string out;
  char line[160];
  if (h.roundnumber != c.roundnumber || h.nextevent != c.nextevent) {
    snprintf(line, sizeof line, "round/next event %d/%d vs %d/%d; ", h.roundnumber, h.nextevent, c.roundnumber,
             c.nextevent);
    out += line;
  }
  auto rows = [&](const char *what, const void *x, const void *y, size_t rowsize, int count) {
    for (int k = 0; k < count; k++)
      if (memcmp(static_cast<const char *>(x) + size_t(k) * rowsize, static_cast<const char *>(y) + size_t(k) * rowsize,
                 rowsize) != 0) {
        snprintf(line, sizeof line, "%s %d differs; ", what, k);
        out += line;
        return;
      }
  };
  rows("player", h.players, c.players, sizeof h.players[0], maxplayers);
  rows("door", h.doors, c.doors, sizeof h.doors[0], maxcorporationdoors);
  rows("vehicle", h.objects, c.objects, sizeof h.objects[0], 128);
  rows("item", h.items, c.items, sizeof h.items[0], maxitems);
  rows("human", h.humans, c.humans, sizeof h.humans[0], maxhumans);
  return out;
}

std::string viewfile(int checkpoint) { return "lossylink" + std::to_string(checkpoint) + ".view"; }
std::string reportfile(int client) { return "lossylink" + std::to_string(client) + ".report"; }
const char *const relayreportfile = "lossylink.relay";

// The host's word to a client after each of its ticks, and to the relay twice a tick:
// after the host's tick (phase 0) and after the clients' (phase 1).
struct tickword {
  int tick;
  int phase;
  int over;
  int checkpoint;  // a checkpoint's number + 1 when the client compares at this tick
  int burst;       // 1: the host wrote the burst in this tick
  int measuring;   // the events written from here on are timed
  int nextevent;   // the host's next event after its tick
};

bool readwhole(int fd, void *data, size_t size) {
  char *p = static_cast<char *>(data);
  while (size > 0) {
    ssize_t got = read(fd, p, size);
    if (got <= 0) return false;
    p += got;
    size -= size_t(got);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The relay.

struct relayedlink {
  int clientside = -1, hostside = -1;  // the sockets facing the client and the host
  int clientport = 0;                  // where the client is, once it has spoken
  uint64_t random = 0;
};
struct held {
  int releasems;
  long order;
  int link;
  int tohost;
  std::vector<unsigned char> bytes;
};
struct relayreport {
  long bytestoclient[numoflinks][playticks + maxjointicks + 400];  // bytes the host sent, by host tick
  long delayticks[numoflinks], delayed[numoflinks];                // the host's datagrams' delay, in ticks
  long lost[numoflinks], passed[numoflinks];
};

int draw(uint64_t &state, int range) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return int((state >> 33) % uint64_t(range));
}

[[noreturn]] void runrelay(relayedlink *relays, int hostport_, int go, int done) {
  std::unique_ptr<relayreport> report(new relayreport());
  std::deque<held> queue;
  long order = 0;
  for (;;) {
    tickword word = {};
    if (!readwhole(go, &word, sizeof word) || word.over) break;
    const int now = word.tick * tickms + word.phase * (tickms / 2);
    for (int l = 0; l < numoflinks; l++) {
      relayedlink &r = relays[l];
      if (!links[l].relayed) continue;
      for (int side = 0; side < 2; side++) {
        const int tohost = side == 0;
        for (;;) {
          std::vector<unsigned char> bytes(65536);
          sockaddr_in from = {};
          socklen_t size = sizeof from;
          ssize_t n = recvfrom(tohost ? r.clientside : r.hostside, bytes.data(), bytes.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr *>(&from), &size);
          if (n < 0) break;
          bytes.resize(size_t(n));
          if (tohost) r.clientport = ntohs(from.sin_port);
          if (!tohost && word.tick >= 0 && word.tick < int(sizeof report->bytestoclient[0] / sizeof(long)))
            report->bytestoclient[l][word.tick] += n;
          if (draw(r.random, 1000) < links[l].lossper1000) {
            report->lost[l]++;
            continue;
          }
          report->passed[l]++;
          const int delay = links[l].mindelayms + draw(r.random, links[l].maxdelayms - links[l].mindelayms + 1);
          if (!tohost) {
            report->delayticks[l] += (delay + tickms - 1) / tickms;
            report->delayed[l]++;
          }
          queue.push_back({now + delay, order++, l, tohost, std::move(bytes)});
        }
      }
    }
    // Everything due goes, the earliest first (in arrival order among equals).
    for (;;) {
      auto next = queue.end();
      for (auto q = queue.begin(); q != queue.end(); ++q)
        if (q->releasems <= now && (next == queue.end() || q->releasems < next->releasems)) next = q;
      if (next == queue.end()) break;
      relayedlink &r = relays[next->link];
      sockaddr_in to = {};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(loopback);
      to.sin_port = htons(uint16_t(next->tohost ? hostport_ : r.clientport));
      if (next->tohost || r.clientport > 0)
        sendto(next->tohost ? r.hostside : r.clientside, next->bytes.data(), next->bytes.size(), 0,
               reinterpret_cast<sockaddr *>(&to), sizeof to);
      queue.erase(next);
    }
    const char ran = 1;
    if (write(done, &ran, 1) != 1) break;
  }
  FILE *f = fopen(relayreportfile, "wb");
  int ok = f && fwrite(report.get(), sizeof *report, 1, f) == 1;
  if (f) fclose(f);
  _exit(ok ? 0 : 3);
}

// ---------------------------------------------------------------------------
// A client.

struct clientreport {
  int built, linklost;
  int catchup;  // ticks from the burst until the client held all of it, -1 never
  long timed, latesum, over30, maxlate, missing;
  int compared, differing;
  char first[300];
};

[[noreturn]] void runclient(int number, int port, int go, int done) {
  qvtest::startjoiningclient(loopback, port, 400 + number, 9400 + number);
  clientreport report = {};
  std::unique_ptr<linkview> host(new linkview), mine(new linkview);
  // The host tick each timed event was written at, from the first timed one on.
  std::vector<int> written;
  int timedfrom = -1, hostnext = 0, mynext = -1, burstat = -1, burstend = 0;
  report.catchup = -1;
  for (;;) {
    tickword word = {};
    if (!readwhole(go, &word, sizeof word) || word.over) break;
    if (ClientRound == -1 && word.tick % 12 == 0) joinstep();
    const int before = nextevent;
    qvtest::nexttick();
    if (gamestate == 3) report.linklost = 1;
    const bool inround = ClientRound >= 0 && roundnumber == ClientRound;
    report.built |= inround;
    if (word.measuring && timedfrom < 0) {
      timedfrom = hostnext;
      mynext = before;
    }
    if (timedfrom >= 0) {
      for (int e = hostnext; e != word.nextevent; e = (e + 1) & (numofevents - 1)) written.push_back(word.tick);
      // The events now held in order that were timed: late by the ticks since written.
      for (; mynext != nextevent; mynext = (mynext + 1) & (numofevents - 1)) {
        int k = (mynext - timedfrom) & (numofevents - 1);
        if (k >= int(written.size())) continue;
        long late = word.tick - written[size_t(k)];
        report.timed++;
        report.latesum += late;
        report.over30 += late > 30;
        if (late > report.maxlate) report.maxlate = late;
      }
    }
    hostnext = word.nextevent;
    if (word.burst) {
      burstat = word.tick;
      burstend = word.nextevent;
    }
    const bool heldburst = burstat >= 0 && ((nextevent - burstend) & (numofevents - 1)) < numofevents / 2;
    if (heldburst && report.catchup < 0) report.catchup = word.tick - burstat;
    if (word.checkpoint > 0) {
      FILE *f = fopen(viewfile(word.checkpoint - 1).c_str(), "rb");
      bool got = f && fread(host.get(), sizeof *host, 1, f) == 1;
      if (f) fclose(f);
      if (got) {
        take(*mine, word.tick);
        std::string d = differences(*host, *mine);
        report.compared++;
        if (!d.empty() && report.differing++ == 0)
          snprintf(report.first, sizeof report.first, "tick %d: %s", word.tick, d.c_str());
      }
    }
    const char answer = inround && packetreceived && !synchronising() && (burstat < 0 || heldburst) ? 2 : 1;
    if (write(done, &answer, 1) != 1) break;
  }
  if (timedfrom >= 0) report.missing = long(written.size()) - long((mynext - timedfrom) & (numofevents - 1));
  FILE *f = fopen(reportfile(number).c_str(), "wb");
  int ok = f && fwrite(&report, sizeof report, 1, f) == 1;
  if (f) fclose(f);
  _exit(ok ? 0 : 3);
}

// ---------------------------------------------------------------------------
// The host.

// The children of the test (the relay and the clients), killed and reaped on any way out
// of it.
struct child : qvtest::childprocess {
  bool tell(const tickword &word) { return childprocess::tell(&word, sizeof word); }
  // A child's answer after each word: 1 ran the tick, 2 ran it and holds every event the
  // host announced (its synchronising screen is over) and, after the burst, the burst's.
  bool answer(char &got) { return receive(&got, 1, pipewaitms); }
  bool say(const tickword &word) {
    char got = 0;
    return tell(word) && answer(got);
  }
  // Tells the child the test is over; whether it then ended well.
  bool end() {
    tickword over = {};
    over.over = 1;
    if (!tell(over)) return false;
    const int status = reap();
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

class lossylink : public qvtest::democitywithworldhooks<> {};

TEST_F(lossylink, LostAndOvertakenWorldUpdatesCostAboutARoundTripAndEveryClientMatchesTheHost) {
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Lossy host"), 1);
  announceserver = 0;
  servermaxbytespersecond = bandwidth;
  const int watcher = createplayer();
  ASSERT_GE(watcher, 0);
  snprintf(players[watcher].name, sizeof players[watcher].name, "Watcher");
  players[watcher].money = 500;
  eventplayer(watcher);
  // Each login asked from where the host hears the client: a relayed link's address of its own.
  for (int n = 0; n < numoflinks; n++)
    hosttest::pending(400 + n, 9400 + n, ("Player" + std::to_string(n)).c_str(),
                      links[n].relayed ? loopback + 1 + uint32_t(n) : loopback);
  const int hp = socketport(0);
  ASSERT_GT(hp, 0);
  signal(SIGPIPE, SIG_IGN);

  // Each relayed link's sockets: one the client joins as its host, one the host hears the
  // client from, on an address of its own (the host counts joins per address).
  relayedlink relays[numoflinks];
  for (int l = 0; l < numoflinks; l++) {
    if (!links[l].relayed) continue;
    relays[l].clientside = nettest::udpsocketat(loopback);
    relays[l].hostside = nettest::udpsocketat(loopback + 1 + uint32_t(l));
    relays[l].random = 0x5eed0000u + uint64_t(l);
    ASSERT_GT(nettest::localport(relays[l].clientside), 0);
  }
  child relay;
  ASSERT_NO_FATAL_FAILURE(relay.start([&](int go, int done) {
    closegamesocket(0);
    runrelay(relays, hp, go, done);
  }));
  child clients[numoflinks];
  for (int n = 0; n < numoflinks; n++) {
    const int port = links[n].relayed ? nettest::localport(relays[n].clientside) : hp;
    ASSERT_NO_FATAL_FAILURE(clients[n].start([&](int go, int done) {
      relay.closepipes();
      for (child &other : clients) other.closepipes();
      for (const relayedlink &r : relays) {
        if (r.clientside >= 0) close(r.clientside);
        if (r.hostside >= 0) close(r.hostside);
      }
      runclient(n, port, go, done);
    }));
  }
  for (relayedlink &r : relays) {
    if (r.clientside >= 0) close(r.clientside);
    if (r.hostside >= 0) close(r.hostside);
  }

  const int round = roundnumber;
  int playfrom = -1, checkpoints = 0, burstat = -1;
  std::unique_ptr<linkview> hostview(new linkview);
  for (int t = 0; playfrom < 0 || t < playfrom + playticks; t++) {
    ASSERT_LT(t, maxjointicks) << "the clients never all synchronised";
    const int played = playfrom >= 0 ? t - playfrom : -1;
    const int checkpoint = played >= 0 && played % checkevery == checkevery - 1 ? played / checkevery + 1 : 0;
    const bool quiet = played < 0 || played % checkevery >= checkevery - quietticks;
    const bool burst = burstat == t;
    for (int k = 0; burst && k < burstevents; k++) {
      if (k & 1) {
        players[watcher].money += 1;
        eventplayer(watcher);
      } else {
        eventdoor((k / 2) % 3, (k / 6) & 1);
      }
    }
    if (!quiet) {
      if (t & 1) {
        players[watcher].money += 7;
        eventplayer(watcher);
      } else {
        eventdoor((t / 2) % 3, (t / 6) & 1);
      }
    }
    qvtest::nexttick();
    ASSERT_EQ(roundnumber, round) << "the round went on";
    const int tick = tickcount - 1;
    if (checkpoint) {
      take(*hostview, tick);
      FILE *f = fopen(viewfile(checkpoint - 1).c_str(), "wb");
      ASSERT_TRUE(f && fwrite(hostview.get(), sizeof *hostview, 1, f) == 1);
      fclose(f);
      checkpoints++;
    }
    tickword word = {tick, 0, 0, checkpoint, burst ? 1 : 0, played >= 0, nextevent};
    ASSERT_TRUE(relay.say(word)) << "the relay stopped at tick " << t;
    // The clients run the tick side by side; the relay's second phase waits for them all.
    for (int n = 0; n < numoflinks; n++) ASSERT_TRUE(clients[n].tell(word)) << "client " << n << " stopped at tick " << t;
    int synchronised = 0;
    for (int n = 0; n < numoflinks; n++) {
      char answer = 0;
      ASSERT_TRUE(clients[n].answer(answer)) << "client " << n << " stopped at tick " << t;
      synchronised += answer == 2;
    }
    word.phase = 1;
    ASSERT_TRUE(relay.say(word)) << "the relay stopped at tick " << t;
    if (synchronised == numoflinks && numofconnections == numoflinks) {
      if (burstat < 0)
        burstat = t + 1;
      else if (playfrom < 0 && t > burstat)
        playfrom = t + 1;
    }
  }
  for (child &c : clients) ASSERT_TRUE(c.end()) << "a client ended badly";
  ASSERT_TRUE(relay.end()) << "the relay ended badly";
  EXPECT_EQ(numofconnections, numoflinks) << "every client still connected";

  clientreport reports[numoflinks];
  for (int n = 0; n < numoflinks; n++) {
    FILE *f = fopen(reportfile(n).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fread(&reports[n], sizeof reports[n], 1, f), 1u);
    fclose(f);
    reports[n].first[sizeof reports[n].first - 1] = 0;
  }
  std::unique_ptr<relayreport> relayed(new relayreport());
  FILE *f = fopen(relayreportfile, "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fread(relayed.get(), sizeof *relayed, 1, f), 1u);
  fclose(f);

  double mean[numoflinks];
  for (int n = 0; n < numoflinks; n++) {
    const clientreport &r = reports[n];
    mean[n] = r.timed > 0 ? double(r.latesum) / double(r.timed) : 0;
    const double delay =
        relayed->delayed[n] > 0 ? double(relayed->delayticks[n]) / double(relayed->delayed[n]) : 0;
    fprintf(stderr,
            "%-36s burst of %d events held after %d ticks; events timed %ld, mean lateness %.2f ticks (link delay "
            "%.2f), max %ld, over 30 ticks %ld (%.2f %%), missing %ld; datagrams lost %ld of %ld; checkpoints %d, "
            "differing %d\n",
            links[n].name, burstevents, r.catchup, r.timed, mean[n], delay, r.maxlate, r.over30,
            r.timed > 0 ? 100.0 * double(r.over30) / double(r.timed) : 0.0, r.missing, relayed->lost[n],
            relayed->lost[n] + relayed->passed[n], r.compared, r.differing);
    SCOPED_TRACE(links[n].name);
    EXPECT_TRUE(r.built);
    EXPECT_EQ(r.linklost, 0);
    EXPECT_EQ(r.compared, checkpoints) << "every checkpoint compared";
    EXPECT_EQ(r.differing, 0) << r.first;
    EXPECT_GT(r.timed, playticks / 4) << "the events of the play were timed";
    EXPECT_EQ(r.missing, 0) << "every event arrived";
  }
  EXPECT_EQ(checkpoints, playticks / checkevery);
  EXPECT_GT(relayed->lost[losslink], 0) << "the lossy link lost datagrams";
  // A lost world update costs about one round trip: on the lossy link hardly an event waits
  // 30 ticks, and the events are on average hardly later than the direct client's.
  const clientreport &lossy = reports[losslink];
  EXPECT_LT(double(lossy.over30), 0.01 * double(lossy.timed)) << "events more than 30 ticks late over 3 % loss";
  EXPECT_LE(mean[losslink], mean[0] + 3) << "mean lateness over 3 % loss against the direct client's";
  // A lost update of the burst's catch-up goes again about a round trip later: the lossy
  // link's client holds the burst hardly later than the direct one.
  EXPECT_GE(reports[0].catchup, 0) << "the direct client caught up on the burst";
  EXPECT_GE(lossy.catchup, 0) << "the client over 3 % loss caught up on the burst";
  EXPECT_LE(lossy.catchup, reports[0].catchup + 10) << "catch-up over 3 % loss against the direct client's";
  // Overtaken world updates still bring their events: on the reordering link the events are
  // late by the link's delay and little more.
  const clientreport &reordered = reports[reorderlink];
  const double reorderdelay = double(relayed->delayticks[reorderlink]) / double(relayed->delayed[reorderlink]);
  EXPECT_LT(double(reordered.over30), 0.01 * double(reordered.timed)) << "events more than 30 ticks late when reordered";
  EXPECT_LE(mean[reorderlink], mean[0] + reorderdelay + 3) << "mean lateness when reordered";
  // The bandwidth setting holds on every relayed link: in no 60 ticks (a second) did the
  // host send a client more than its share, give or take the one tick's datagrams that may
  // pass the budget before it is in debt.
  const long share = bandwidth / numoflinks;
  const long slack = share / 60 + 2 * maxdatagram + 512;
  for (int n = 0; n < numoflinks; n++) {
    if (!links[n].relayed) continue;
    long most = 0, sum = 0;
    const long *bytes = relayed->bytestoclient[n];
    const int span = int(sizeof relayed->bytestoclient[0] / sizeof(long));
    for (int k = 0; k < span; k++) {
      sum += bytes[k] - (k >= 60 ? bytes[k - 60] : 0);
      if (sum > most) most = sum;
    }
    fprintf(stderr, "%-36s most bytes in a second: %ld (share %ld)\n", links[n].name, most, share);
    EXPECT_LE(most, share + slack) << links[n].name << ": bytes a second to the client";
  }
  closegamesocket(0);
  isserver = 0;
  gamemode = 0;
}

}  // namespace lossylinktest

// A player who joins a round game late, host and client as separate processes (the client
// forked after the set-up) on the demo city over loopback UDP. The host's round has made
// its state through the game's own rules (the round start's trains, prices, newspaper and
// billboard, an office acquisition with its guards, their guns and the disk, a limousine
// deal, a wrecked car) and then written more events than its ring holds; the client
// joins, builds the round while the host plays on for longer than a connection in the
// round may stay silent (a loaded machine's build of the demo city; it acknowledges
// nothing in that time), then follows 4 minutes of game time with one event a tick in
// lockstep. It must stay connected, keep its synchronising screen until every event it
// was promised has arrived, catch up within a bound set by the events' bytes, and then
// show what the host has: the round, its timer, the players, humans, vehicles, items,
// missions, prices and billboard, including what only the events lost from the ring
// carried, and the cells the doors change.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/eventwriters.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/gameplay.h"
#include "gameplay/missions.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "net/bitstream.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "program/tick.h"
#include "tests/net/hostfixture.h"
#include "tests/support/childprocess.h"
#include "tests/support/democitygame.h"
#include "tests/support/hostedround.h"
#include "tests/support/joiningclient.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"
#include "world/world.h"

using namespace qv;

namespace latejointest {

constexpr uint32_t loopback = 0x7F000001u;
// Host ticks while the client builds its round: the demo city takes 1 to 7 seconds, a
// loaded machine longer than the silence a connection in the round is allowed.
constexpr int buildticks = silentticks + 7 * 63;
// Ticks from the end of the build within which the synchronising screen must end: the
// budget of the test's host carries the whole backlog in far fewer.
constexpr int catchupticks = 600;
// Game time the client follows once it has built the round: 4 minutes, a dozen times the
// silence a connection in the round may keep.
constexpr int playticks = 4 * 3600;
constexpr int checkevery = 600;
constexpr int maxlead = 3;
constexpr int pipewaitms = 300000;
constexpr int identity = 301, token = 9301;

// The host's word to the client after each of its ticks.
struct tickword {
  int tick;
  int checkpoint;  // 1: compare; -1: over
  int nextevent;   // the host's next event number after the tick: what its world update announced
  int afterbuild;  // 1: the first word after the host's wait for the client's round build
};
// The client's bytes back: one per tick run, and the start and end of its round build.
constexpr char tickdone = 1, buildstart = 'B', buildend = 'E';

// What a player sees of the round: the round, its timer, the players, the humans, the
// vehicles, the items, the missions, the prices, the billboard and the doors of the
// corporations' headquarters (the cells the door events set). The fields are those the
// events set: a vehicle's health only as wrecked or not (damage short of a wreck is the
// host's own), an item on the ground that waits on the client for the world state that
// places it counted as there.
constexpr int comparedobjects = 128;
struct shown {
  int tick, roundnumber, roundstate, roundtimer, nextevent;
  int doors[maxcorporationdoors][2];
  struct playerrow {
    int active, money, team, human, shares, bot;
    char name[playernamelength];
  } players[maxplayers];
  struct humanrow {
    int active, player;
  } humans[maxhumans];
  struct objectrow {
    int active, type, colour, wrecked;
  } objects[comparedobjects];
  struct itemrow {
    int active, type, holder, container, slot, phonestate;
  } items[maxitems];
  struct missionrow {
    int active, kind, disktype, value, site, cash;
  } missions[3][missionspercorporation];
  int prices[numofstocks];
  char billboardtext[billboardtextsize];
  int counts[3];  // active humans, objects, items
};

void take(shown &s, int tick) {
  memset(&s, 0, sizeof s);
  s.tick = tick;
  s.roundnumber = roundnumber;
  s.roundstate = roundstate;
  s.roundtimer = roundtimer;
  s.nextevent = nextevent;
  for (int h = 0; h < maxhumans; h++) {
    s.humans[h] = {humans[h].active, humans[h].active ? humans[h].player : 0};
    s.counts[0] += humans[h].active;
  }
  for (int o = 0; o < comparedobjects; o++) {
    const object &ob = objects[o];
    if (ob.active) s.objects[o] = {1, ob.type, ob.colour, ob.health <= 0};
    s.counts[1] += ob.active;
  }
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    if (!it.active && !it.unplaced) continue;
    s.items[i] = {1, it.type, it.holder, it.container, it.slot, it.phonestate};
    s.counts[2]++;
  }
  for (int c = 0; c < 3; c++)
    for (int m = 0; m < missionspercorporation; m++) {
      const mission &ms = corporations[c].missions[m];
      if (ms.active) s.missions[c][m] = {1, ms.kind, ms.disktype, ms.value, ms.site, ms.cash};
    }
  for (int k = 0; k < numofstocks; k++) s.prices[k] = stocks[k].shownprice;
  memcpy(s.billboardtext, billboard.text, sizeof s.billboardtext);
  s.billboardtext[sizeof s.billboardtext - 1] = 0;
  for (int c = 0; c < maxcorporationdoors; c++)
    for (int k = 0; k < 2; k++) {
      const doorcell &d = corporationdoors[c][k];
      s.doors[c][k] = getmodelcell(0, d.x, d.y, d.z);
    }
  for (int p = 0; p < maxplayers; p++) {
    const player &pl = players[p];
    shown::playerrow &r = s.players[p];
    r = {pl.active, pl.money, pl.team, pl.human, pl.shares, pl.bot, {}};
    if (pl.active) memcpy(r.name, pl.name, sizeof r.name);
    r.name[sizeof r.name - 1] = 0;
  }
}

std::string differences(const shown &h, const shown &c) {
  std::string out;
  char line[200];
  if (h.roundnumber != c.roundnumber || h.roundstate != c.roundstate || h.roundtimer != c.roundtimer) {
    snprintf(line, sizeof line, "round/state/timer %d/%d/%d vs %d/%d/%d; ", h.roundnumber, h.roundstate, h.roundtimer,
             c.roundnumber, c.roundstate, c.roundtimer);
    out += line;
  }
  if (h.nextevent != c.nextevent) {
    snprintf(line, sizeof line, "next event %d vs %d; ", h.nextevent, c.nextevent);
    out += line;
  }
  for (int d = 0; d < maxcorporationdoors; d++)
    if (h.doors[d][0] != c.doors[d][0] || h.doors[d][1] != c.doors[d][1]) {
      snprintf(line, sizeof line, "door %d %d/%d vs %d/%d; ", d, h.doors[d][0], h.doors[d][1], c.doors[d][0], c.doors[d][1]);
      out += line;
    }
  for (int p = 0; p < maxplayers; p++) {
    const shown::playerrow &a = h.players[p], &b = c.players[p];
    if (a.active != b.active ||
        (a.active && (a.money != b.money || a.team != b.team || a.human != b.human || a.shares != b.shares ||
                      a.bot != b.bot || strcmp(a.name, b.name) != 0))) {
      snprintf(line, sizeof line, "player %d %d/%d/%d/%d/%d/%s vs %d/%d/%d/%d/%d/%s; ", p, a.active, a.money, a.team,
               a.human, a.shares, a.name, b.active, b.money, b.team, b.human, b.shares, b.name);
      out += line;
    }
  }
  // The rows of each table that differ, the first few of each named.
  auto rows = [&](const char *what, const void *x, const void *y, size_t rowsize, int count) {
    int named = 0;
    for (int k = 0; k < count; k++)
      if (memcmp(static_cast<const char *>(x) + size_t(k) * rowsize, static_cast<const char *>(y) + size_t(k) * rowsize,
                 rowsize) != 0 &&
          named++ < 3) {
        snprintf(line, sizeof line, "%s %d differs; ", what, k);
        out += line;
      }
    if (named > 3) {
      snprintf(line, sizeof line, "%d %s rows differ; ", named, what);
      out += line;
    }
  };
  rows("human", h.humans, c.humans, sizeof h.humans[0], maxhumans);
  rows("object", h.objects, c.objects, sizeof h.objects[0], comparedobjects);
  rows("item", h.items, c.items, sizeof h.items[0], maxitems);
  rows("mission", h.missions, c.missions, sizeof h.missions[0][0], 3 * missionspercorporation);
  rows("share price", h.prices, c.prices, sizeof h.prices[0], numofstocks);
  if (strcmp(h.billboardtext, c.billboardtext) != 0) out += "billboard \"" + std::string(h.billboardtext) + "\" vs \"" + c.billboardtext + "\"; ";
  return out;
}

const char *const hostviewfile = "latehost.view";
const char *const clientreportfile = "lateclient.report";

// The host's words are written whole (shorter than a pipe's atomic write), so a read takes
// one whole word; the host's end closed (the host gone) ends the client.
bool readword(int fd, tickword &word) { return read(fd, &word, sizeof word) == ssize_t(sizeof word); }

// What the client reports when the game is over.
struct clientreport {
  int ticks;
  int built;            // the client built the host's round
  int builttick;        // the host tick whose word it ran first after its round build
  int screenended;      // its synchronising screen ended
  int screenendtick;    // the host tick whose word it ran when the screen ended
  int aheadatend;       // (its next event - the host's at that tick) modulo 65536
  int receivedatend;    // events received by then
  int announcedfirst;   // events its first world update announced
  int linklost, linklostreason;
  int compared, differing;
  int counts[3];        // what it showed at its last comparison: humans, vehicles, items
  char first[400];      // the first difference
};

// The client's round build lasts until the host lets it end (a byte on `releasefd`): as
// long as a loaded machine takes to build the demo city, however fast this one built it.
// Without the wait a quick build ended at once and the client ran the ticks the host had
// already sent, reporting the round built, then fell silent in the round while the host
// played on: its verdict hung on how fast the machine built.
int donefd = -1, releasefd = -1, building = 0;
void clientstage(const char *stage) {
  if (strcmp(stage, "startround") == 0) {
    building = 1;
    if (write(donefd, &buildstart, 1) != 1) _exit(4);
  } else if (building) {
    building = 0;
    char release = 0;
    if (read(releasefd, &release, 1) != 1) _exit(4);
    if (write(donefd, &buildend, 1) != 1) _exit(4);
  }
}

// The client: joins, builds the round when the host's settings name it, and follows the
// host tick by tick; after each tick it notes whether its synchronising screen would still
// show, and at every checkpoint after the screen ended compares what it shows with the
// host's view of the same tick.
[[noreturn]] void runclient(int hostport_, int go, int done, int release) {
  donefd = done;
  releasefd = release;
  stagetrace = clientstage;
  qvtest::startjoiningclient(loopback, hostport_, identity, token);
  clientreport report = {};
  std::unique_ptr<shown> host(new shown), mine(new shown);
  for (;;) {
    tickword word = {};
    if (!readword(go, word) || word.checkpoint < 0) break;
    // The connecting screen's join, with the pair the master would have given.
    if (ClientRound == -1 && word.tick % 12 == 0) joinstep();
    if (word.afterbuild) report.builttick = word.tick;
    qvtest::nexttick();
    report.ticks++;
    if (gamestate == 3 && !report.linklost) {
      report.linklost = 1;
      report.linklostreason = linklostreason;
    }
    const bool inround = ClientRound >= 0 && roundnumber == ClientRound;
    report.built |= inround;
    if (inround && packetreceived && report.announcedfirst == 0) report.announcedfirst = eventsannounced;
    if (inround && !report.screenended && !synchronising()) {
      report.screenended = 1;
      report.screenendtick = word.tick;
      report.aheadatend = (nextevent - word.nextevent) & (numofevents - 1);
      report.receivedatend = eventsreceived;
    }
    if (word.checkpoint == 1 && report.screenended && tickcount == word.tick) {
      FILE *f = fopen(hostviewfile, "rb");
      bool got = f && fread(host.get(), sizeof *host, 1, f) == 1;
      if (f) fclose(f);
      if (got && host->tick == word.tick) {
        take(*mine, word.tick);
        std::string d = differences(*host, *mine);
        report.compared++;
        memcpy(report.counts, mine->counts, sizeof report.counts);
        if (!d.empty() && report.differing++ == 0)
          snprintf(report.first, sizeof report.first, "tick %d: %s", word.tick, d.c_str());
      }
    }
    if (write(done, &tickdone, 1) != 1) break;
  }
  FILE *f = fopen(clientreportfile, "wb");
  int ok = f && fwrite(&report, sizeof report, 1, f) == 1;
  if (f) fclose(f);
  _exit(ok ? 0 : 3);
}

// The client process of a test, killed and reaped on any way out of the test, with a
// third pipe, `release`, that ends its round build; and what it has answered: ticks run,
// round builds begun and ended.
struct clientprocess : qvtest::childprocess {
  int release = -1;
  long ticksrun = 0;
  int buildsseen = 0, buildsended = 0;
  // Forks the client that joins the host at port hp.
  void startclient(int hp) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    release = ends[1];
    start([&](int go, int done) {
      close(ends[1]);
      runclient(hp, go, done, ends[0]);
    });
    close(ends[0]);
  }
  bool building() const { return buildsended < buildsseen; }
  // Reads what the client wrote, waiting up to the pipe's bound when `wait`; false when
  // it stopped answering (or, without waiting, on an error).
  bool readsome(bool wait) {
    pollfd w = {done, POLLIN, 0};
    int ready = poll(&w, 1, wait ? pipewaitms : 0);
    if (ready <= 0) return ready == 0 && !wait;
    char buffer[256];
    ssize_t got = read(done, buffer, sizeof buffer);
    if (got <= 0) return false;
    for (ssize_t k = 0; k < got; k++) {
      ticksrun += buffer[k] == tickdone;
      buildsseen += buffer[k] == buildstart;
      buildsended += buffer[k] == buildend;
    }
    return true;
  }
  // Waits until the client has run `ticks` ticks or is building its round.
  bool take(long ticks) {
    if (!readsome(false)) return false;
    while (ticksrun < ticks && !building())
      if (!readsome(true)) return false;
    return true;
  }
  // Waits for the end of the round build the client started.
  bool waitbuilt() {
    while (building())
      if (!readsome(true)) return false;
    return true;
  }
  ~clientprocess() {
    if (release >= 0) close(release);
  }
};

class latejoin : public qvtest::democitywithworldhooks<> {};

// The host's side of one late join after `before` events: the round set up as the host
// screen's "Start" does, a player who has been there since the start (the "Watcher"),
// the state the game's rules make (an office acquisition for two corporations with its
// guards, a limousine deal for the third, a wrecked car), `before` events, then the
// client; one event a tick from then on (the Watcher's money or a corporation's door).
void playlatejoin(int before) {
  SCOPED_TRACE("a late join after " + std::to_string(before) + " events");
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Late host"), 1);
  announceserver = 0;
  servermaxbytespersecond = 4000000;
  const int watcher = createplayer();
  ASSERT_GE(watcher, 0);
  snprintf(players[watcher].name, sizeof players[watcher].name, "Watcher");
  players[watcher].money = 500;
  players[watcher].team = civilianteam;
  eventplayer(watcher);
  const int office[2] = {0, 1}, limousine[1] = {2};
  ASSERT_EQ(createacquisition(0, 2, office), 1) << "an office acquisition on the demo city";
  ASSERT_EQ(createacquisition(1, 1, limousine), 1) << "a limousine deal on the demo city";
  const int car = spawnobjectonstreet(11, 2, 0, 1, 1, 80);
  ASSERT_GE(car, 0);
  damageobject(car, 1000);
  std::unique_ptr<shown> before_(new shown);
  take(*before_, tickcount);
  ASSERT_GT(before_->counts[1], 1) << "vehicles made before the ring wrapped";
  ASSERT_GT(before_->counts[2], 2) << "items made before the ring wrapped";
  for (int i = 0; eventserial < uint32_t(before); i++) eventdoor(i % 3, (i / 3) & 1);
  ASSERT_GE(eventserial, uint32_t(numofevents)) << "the ring has wrapped";
  hosttest::pending(identity, token, "Latecomer", loopback);  // the client asks from this machine
  const int hp = socketport(0);
  ASSERT_GT(hp, 0);

  clientprocess child;
  ASSERT_NO_FATAL_FAILURE(child.startclient(hp));
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<shown> view(new shown);
  const int round = roundnumber;
  int builtat = -1, buildbegan = -1, droppedat = -1, t = 0;
  long words = 0;  // tick words written to the client
  std::vector<int> checkpointticks;
  for (; builtat < 0 || t < builtat + playticks; t++) {
    // In lockstep, but for the client's round build: the host plays on meanwhile for as
    // long as a loaded machine takes to build the demo city, and the client runs no tick
    // (sends nothing) until then; then the host waits until the client has built it.
    if (buildbegan >= 0 && builtat < 0 && t >= buildbegan + buildticks) {
      const char end = 1;
      ASSERT_EQ(write(child.release, &end, 1), 1);
      ASSERT_TRUE(child.waitbuilt()) << "the client stopped while building";
      builtat = t;
    }
    const bool buildwindow = buildbegan >= 0 && builtat < 0;
    if (buildwindow) {
      ASSERT_TRUE(child.readsome(false));
    } else {
      ASSERT_TRUE(child.take(words - maxlead)) << "the client stopped at tick " << t;
    }
    if (buildbegan < 0 && child.buildsseen > 0) buildbegan = t;
    if (builtat < 0) {
      ASSERT_LT(t, 20000) << "the client never built the round";
    }
    if (t & 1) {
      players[watcher].money += 7;
      eventplayer(watcher);
    } else {
      eventdoor((t / 2) % 3, (t / 6) & 1);
    }
    const bool checkpoint = builtat >= 0 && (t - builtat) % checkevery == checkevery - 1;
    qvtest::nexttick();
    ASSERT_EQ(roundnumber, round) << "the round went on";
    if (numofconnections != 1 && droppedat < 0 && buildbegan >= 0) droppedat = t;
    ASSERT_LT(droppedat, 0) << "the late joiner was dropped at host tick " << t << ", " << t - buildbegan
                            << " ticks after its round build began";
    if (checkpoint) {
      take(*view, tickcount - 1);
      FILE *f = fopen(hostviewfile, "wb");
      ASSERT_TRUE(f && fwrite(view.get(), sizeof *view, 1, f) == 1);
      fclose(f);
      checkpointticks.push_back(tickcount - 1);
    }
    if (buildwindow) continue;
    tickword word = {tickcount - 1, checkpoint ? 1 : 0, nextevent, t == builtat};
    ASSERT_TRUE(child.tell(&word, sizeof word));
    words++;
    if (checkpoint) {
      ASSERT_TRUE(child.take(words)) << "the client stopped at checkpoint " << t;
    }
  }
  tickword over = {tickcount, -1, nextevent, 0};
  ASSERT_TRUE(child.tell(&over, sizeof over));
  const int status = child.reap();
  ASSERT_NE(status, -1) << "the client could not be waited for";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client ended badly";
  FILE *f = fopen(clientreportfile, "rb");
  ASSERT_NE(f, nullptr);
  clientreport report = {};
  ASSERT_EQ(fread(&report, sizeof report, 1, f), 1u);
  fclose(f);
  report.first[sizeof report.first - 1] = 0;

  EXPECT_EQ(numofconnections, 1) << "still connected after 4 minutes";
  EXPECT_TRUE(report.built);
  EXPECT_EQ(report.linklost, 0) << "the client lost its link, reason " << report.linklostreason;
  // Its synchronising screen ends only once it holds every event the host had written:
  // the oldest the ring held when it had built the round, and those written since.
  EXPECT_GE(report.announcedfirst, latejoinbacklog) << "the events the client was promised";
  ASSERT_TRUE(report.screenended) << "the synchronising screen never ended";
  EXPECT_LT(report.aheadatend, maxeventsperupdate) << "the screen ended with events still to come";
  EXPECT_GE(report.receivedatend, report.announcedfirst);
  EXPECT_LT(report.screenendtick - report.builttick, catchupticks) << "the client caught up in time";
  // And then it shows what the host has.
  int after = 0;
  for (int tick : checkpointticks) after += tick >= report.screenendtick;
  EXPECT_EQ(report.compared, after) << "every checkpoint after the screen ended";
  EXPECT_GT(report.compared, playticks / checkevery / 2);
  EXPECT_EQ(report.differing, 0) << report.first;
  EXPECT_GT(report.counts[1], 0) << "the client shows vehicles";
  EXPECT_GT(report.counts[2], 0) << "the client shows items";
  fprintf(stderr,
          "late join after %d events: built at host tick %d (%d after the join), screen ended at %d (%d after), %d "
          "checkpoints; %d humans, %d vehicles, %d items shown\n",
          before, builtat, builtat - buildbegan, report.screenendtick, report.screenendtick - report.builttick, report.compared, report.counts[0],
          report.counts[1], report.counts[2]);
  closegamesocket(0);
  isserver = 0;
  gamemode = 0;
}

// With the debug switch on, what differs is timers, counters and traces around the same
// steps: that build plays the join past three wraps of the ring alone.
TEST_F(latejoin, AJoinerAfterMoreEventsThanTheRingHoldsStaysSynchronisesAndMatchesTheHost) {
  for (int before : {70000, 200000})
    if (!qvtest::debugon() || before == 200000) playlatejoin(before);
}

}  // namespace latejointest

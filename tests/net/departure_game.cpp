// Players who go while their bodies live, host and clients as separate processes (the
// clients forked after the set-up) on the demo city over loopback UDP, in lockstep. Three
// clients join a round game, pick their corporations and get their bodies; then one leaves
// (its leave packet) and one falls silent until the host drops it, both bodies standing in
// the world. The leaver's process joins again as a newcomer, who may take a freed player
// record. At every checkpoint from the first departure on, every client that follows the game
// must name the same player on every body as the host does, and show the same name above
// it (none above a body nobody's): not the departed player's, nor the newcomer's. The
// watcher's body is killed as the others go: once it has lain dead its time, it releases
// its player, and every client sees that too.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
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

using namespace qv;

namespace departuretest {

constexpr uint32_t loopback = 0x7F000001u;
constexpr int numofclients = 3;
enum role : int { watcher = 0, leaver = 1, silent = 2 };
const char *const rolenames[numofclients] = {"watcher", "leaver", "silent"};
constexpr int identities[numofclients] = {601, 602, 603};
constexpr int newcomeridentity = 604;
constexpr int tokenof(int identity) { return identity * 13; }
constexpr int checkevery = 30;
// Ticks after the second departure that the game goes on, checkpoints and all.
constexpr int afterwards = 300;
constexpr int maxlead = 3;
constexpr int pipewaitms = 300000;

// The host's word after each of its ticks.
struct tickword {
  int tick;
  int checkpoint;  // 1: compare; -1: over
  int nextevent;   // the host's next event when it built the tick's world updates
  int order;       // what the roles do now (the bits below)
  int departed;    // 1 once a player is gone from the host
};
constexpr int leavenow = 1, silencenow = 2, rejoinnow = 4;

// What a player sees of every body: whether it is there, the player the body belongs to,
// and the name shown above it ("" for a body nobody's).
struct bodies {
  int tick;
  int active[maxhumans], player[maxhumans];
  char tag[maxhumans][playernamelength];
};
void take(bodies &b, int tick) {
  memset(&b, 0, sizeof b);
  b.tick = tick;
  for (int h = 0; h < maxhumans; h++) {
    const human &hu = humans[h];
    b.active[h] = hu.active;
    b.player[h] = hu.active ? hu.player : -1;
    // The name tag's rule: the name of the player the body names.
    if (hu.active && hu.player >= 0 && hu.player < maxplayers) {
      memcpy(b.tag[h], players[hu.player].name, playernamelength);
      b.tag[h][playernamelength - 1] = 0;
    }
  }
}
std::string differences(const bodies &host, const bodies &mine) {
  std::string out;
  int n = 0;
  for (int h = 0; h < maxhumans; h++) {
    if (host.active[h] != mine.active[h] || host.player[h] != mine.player[h] || strcmp(host.tag[h], mine.tag[h]) != 0) {
      if (n++ < 4) {
        char line[200];
        snprintf(line, sizeof line, "body %d active/player/tag %d/%d/\"%s\" on the host, %d/%d/\"%s\" here; ", h,
                 host.active[h], host.player[h], host.tag[h], mine.active[h], mine.player[h], mine.tag[h]);
        out += line;
      }
    }
  }
  return out;
}

std::string hostbodiesfile, reportfiles[numofclients];
void namefiles() {
  const std::string pid = std::to_string(getpid());
  hostbodiesfile = "departure-host-" + pid + ".bodies";
  for (int n = 0; n < numofclients; n++) reportfiles[n] = "departure-" + std::string(rolenames[n]) + "-" + pid + ".report";
}

struct clientreport {
  int ticks, built, left, rejoined;
  int compared, differing;
  int comparedafter, skippedafter;  // checkpoints from the first departure compared, and not (events missing)
  char first[600];                  // the first difference
};

// The player's choices in the pre-round, as a person clicks them until the host shows
// them: corporation n, then ready.
void chooseteam(int n, int tick) {
  if (ClientRound == -1 || roundnumber != ClientRound || localplayer < 0 || roundstate != 1 || tick % 30 != 0) return;
  const player &me = players[localplayer];
  if (me.menuid != 2) return;
  if (me.team == civilianteam)
    queuemenurequest(localplayer, 2, n + 1);
  else if (!me.ready)
    queuemenurequest(localplayer, 2, 5);
}

// A client: joins, chooses, follows the host; by its role it then leaves (and joins again
// as a newcomer, in the round it has built) or falls silent (it runs no tick again).
[[noreturn]] void runclient(int n, int hp, int go, int done) {
  stagetrace = nullptr;
  qvtest::startjoiningclient(loopback, hp, identities[n], tokenof(identities[n]));
  clientreport report = {};
  std::unique_ptr<bodies> host(new bodies), mine(new bodies);
  bool quiet = false, following = true;
  for (;;) {
    tickword word = {};
    if (read(go, &word, sizeof word) != ssize_t(sizeof word) || word.checkpoint < 0) break;
    if (n == silent && (word.order & silencenow)) quiet = true;
    if (n == leaver && (word.order & leavenow)) {
      // As the game's end sends it.
      packetbegin(leavepackettype);
      sendpacket(hostaddress, hostport);
      report.left = 1;
      following = false;
    }
    if (n == leaver && (word.order & rejoinnow)) {
      // A newcomer on this machine, in the round it has built: a new socket and login, the
      // events from the first.
      qvtest::startjoiningclient(loopback, hp, newcomeridentity, tokenof(newcomeridentity), true);
      joinstep();
      report.rejoined = 1;
      following = true;
    }
    if (!quiet && following) {
      if (ClientRound == -1 && word.tick % 12 == 0) joinstep();
      chooseteam(n, word.tick);
      qvtest::nexttick();
      report.ticks++;
      report.built |= ClientRound >= 0 && roundnumber == ClientRound;
      if (word.checkpoint == 1 && report.built && tickcount == word.tick) {
        const bool held = nextevent == word.nextevent && !synchronising();
        if (held) {
          FILE *f = fopen(hostbodiesfile.c_str(), "rb");
          bool got = f && fread(host.get(), sizeof *host, 1, f) == 1;
          if (f) fclose(f);
          if (got && host->tick == word.tick) {
            take(*mine, word.tick);
            const std::string d = differences(*host, *mine);
            report.compared++;
            report.comparedafter += word.departed;
            if (!d.empty() && report.differing++ == 0)
              snprintf(report.first, sizeof report.first, "tick %d: %s", word.tick, d.c_str());
          }
        } else {
          report.skippedafter += word.departed;
        }
      }
    }
    const char ok = 1;
    if (write(done, &ok, 1) != 1) break;
  }
  FILE *f = fopen(reportfiles[n].c_str(), "wb");
  const int ok = f && fwrite(&report, sizeof report, 1, f) == 1;
  if (f) fclose(f);
  _exit(ok ? 0 : 3);
}

// The host's bodies are taken at the stage after packetbuild: as the tick's world updates
// were built.
bodies *hostbodies = nullptr;
int takedue = 0, takenat = -1, eventsatbuild = 0;
void hoststage(const char *stage) {
  if (takedue == 2) {
    take(*hostbodies, tickcount - 1);
    takenat = tickcount - 1;
    takedue = 0;
  }
  if (strcmp(stage, "packetbuild") == 0) {
    eventsatbuild = nextevent;
    if (takedue == 1) takedue = 2;
  }
}

// The player of the client that joined with an identity, as the host has it, and its body:
// -1 before it has one (or once it is gone).
int playerof(int identity) { return hosttest::playerofidentity(identity); }
int bodyof(int identity) {
  const int p = playerof(identity);
  return p >= 0 ? players[p].human : -1;
}

class departure : public qvtest::democitywithworldhooks<> {};

TEST_F(departure, EveryClientAgreesWithTheHostOnEveryBodysPlayerOnceAPlayerLeavesOrIsDropped) {
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Departure host"), 1);
  announceserver = 0;
  servermaxbytespersecond = 4000000;
  for (int identity : {identities[0], identities[1], identities[2], newcomeridentity})
    hosttest::pending(identity, tokenof(identity), ("Player " + std::to_string(identity)).c_str(), loopback);
  const int hp = socketport(0);
  ASSERT_GT(hp, 0);
  namefiles();
  struct removefiles {
    ~removefiles() {
      remove(hostbodiesfile.c_str());
      for (const std::string &f : reportfiles) remove(f.c_str());
    }
  } cleanup;

  qvtest::childprocess clients[numofclients];
  signal(SIGPIPE, SIG_IGN);
  for (int n = 0; n < numofclients; n++)
    clients[n].start([&](int go, int done) {
      for (qvtest::childprocess &other : clients) other.closepipes();
      runclient(n, hp, go, done);
    });
  // Waits until every client has run `ticks` ticks (a byte a tick).
  auto waitdone = [&](long ticks) {
    for (qvtest::childprocess &c : clients)
      if (!c.waitran(ticks, pipewaitms)) return false;
    return true;
  };

  std::unique_ptr<bodies> snap(new bodies);
  hostbodies = snap.get();
  stagetrace = hoststage;
  const int round = roundnumber;
  int bodiesat = -1, departfrom = -1, leftat = -1, droppedat = -1, endat = -1, checkpointsafter = 0;
  int leaverbody = -1, silentbody = -1, leaverrecord = -1, newcomerrecord = -1, watcherbody = -1, releasedat = -1;
  for (int t = 0; endat < 0 || t < endat; t++) {
    ASSERT_LT(t, 20000) << "the game never got to its departures: bodies at " << bodiesat << ", left at " << leftat
                        << ", dropped at " << droppedat;
    ASSERT_TRUE(waitdone(t - maxlead)) << "a client stopped at tick " << t;
    const bool checkpoint = t % checkevery == 0;
    takedue = checkpoint ? 1 : 0;
    qvtest::nexttick();
    ASSERT_EQ(roundnumber, round) << "the round went on";
    if (bodiesat < 0) {
      bool all = true;
      for (int n = 0; n < numofclients; n++) {
        const int h = bodyof(identities[n]);
        all = all && h >= 0 && humans[h].active && humans[h].health > 0;
      }
      if (all) {
        bodiesat = t;
        departfrom = t + 10;
        leaverbody = bodyof(identities[leaver]);
        silentbody = bodyof(identities[silent]);
        leaverrecord = playerof(identities[leaver]);
        watcherbody = bodyof(identities[watcher]);
      }
    }
    int order = 0;
    if (departfrom >= 0 && t == departfrom) {
      order |= leavenow | silencenow;
      humans[watcherbody].health = -100;  // dead at once, as a body that falls out of the world
    }
    if (watcherbody >= 0 && releasedat < 0 && humans[watcherbody].player < 0) releasedat = t;
    // The newcomer's join comes in the tick the host drops the leaver: it takes the
    // leaver's player record.
    if (departfrom >= 0 && t == departfrom + 1) order |= rejoinnow;
    if (departfrom >= 0 && leftat < 0 && bodyof(identities[leaver]) < 0 && t > departfrom) leftat = t;
    if (departfrom >= 0 && droppedat < 0 && bodyof(identities[silent]) < 0 && t > departfrom) droppedat = t;
    if (droppedat >= 0 && releasedat >= 0 && endat < 0) endat = t + afterwards;
    if (newcomerrecord < 0) newcomerrecord = playerof(newcomeridentity);
    const int departed = leftat >= 0 || droppedat >= 0;
    if (checkpoint) {
      ASSERT_EQ(takenat, tickcount - 1);
      FILE *f = fopen(hostbodiesfile.c_str(), "wb");
      ASSERT_TRUE(f && fwrite(snap.get(), sizeof *snap, 1, f) == 1);
      fclose(f);
      checkpointsafter += departed;
    }
    tickword word = {tickcount - 1, checkpoint ? 1 : 0, eventsatbuild, order, departed};
    for (int n = 0; n < numofclients; n++)
      ASSERT_TRUE(clients[n].tell(&word, sizeof word)) << rolenames[n];
    // A checkpoint is compared, and an order carried out, before the host ticks on: the
    // leave and the newcomer's join reach the host in the ticks that follow at once.
    if (checkpoint || order) {
      ASSERT_TRUE(waitdone(t + 1)) << "a client stopped at tick " << t;
    }
  }
  stagetrace = nullptr;
  hostbodies = nullptr;
  // The departed players' bodies are in the world, nobody's.
  ASSERT_GE(leaverbody, 0);
  ASSERT_GE(silentbody, 0);
  EXPECT_EQ(humans[leaverbody].active, 1);
  EXPECT_EQ(humans[leaverbody].player, -1);
  EXPECT_EQ(humans[silentbody].active, 1);
  EXPECT_EQ(humans[silentbody].player, -1);
  EXPECT_EQ(newcomerrecord, leaverrecord) << "the newcomer took the leaver's player record";
  // The watcher's dead body lies there, nobody's, and the watcher plays on without one.
  ASSERT_GE(watcherbody, 0);
  EXPECT_EQ(humans[watcherbody].active, 1);
  EXPECT_EQ(humans[watcherbody].player, -1);
  EXPECT_GE(playerof(identities[watcher]), 0);
  const tickword over = {tickcount, -1, nextevent, 0, 1};
  for (qvtest::childprocess &c : clients) ASSERT_TRUE(c.tell(&over, sizeof over));

  printf("bodies at tick %d, the leaver (player %d) gone at %d, the silent one dropped at %d, the watcher's dead body "
         "released at %d; %d checkpoints from the first departure; the newcomer is player %d; the leaver's record now "
         "%s (bot %d) \"%s\"\n",
         bodiesat, leaverrecord, leftat, droppedat, releasedat, checkpointsafter, newcomerrecord,
         players[leaverrecord].active ? "in use" : "free", players[leaverrecord].bot, players[leaverrecord].name);
  for (int n = 0; n < numofclients; n++) {
    const int status = clients[n].reap();
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << rolenames[n] << " ended badly";
    FILE *f = fopen(reportfiles[n].c_str(), "rb");
    ASSERT_NE(f, nullptr);
    clientreport r = {};
    ASSERT_EQ(fread(&r, sizeof r, 1, f), 1u);
    fclose(f);
    r.first[sizeof r.first - 1] = 0;
    printf("%s: %d ticks, %d checkpoints compared (%d from the first departure, %d from it not held), %d differing\n",
           rolenames[n], r.ticks, r.compared, r.comparedafter, r.skippedafter, r.differing);
    SCOPED_TRACE(rolenames[n]);
    EXPECT_TRUE(r.built);
    EXPECT_GT(r.compared, 0);
    EXPECT_EQ(r.differing, 0) << r.first;
    if (n == watcher) {
      EXPECT_EQ(r.comparedafter, checkpointsafter) << "every checkpoint from the first departure";
    }
    if (n == leaver) {
      EXPECT_TRUE(r.left && r.rejoined);
      EXPECT_GT(r.comparedafter, checkpointsafter / 2) << "the newcomer followed the game";
    }
  }
  closegamesocket(0);
  isserver = 0;
  gamemode = 0;
}

}  // namespace departuretest

// Getting out of a seat seen on a client, host and client as separate processes (the
// client forked after the set-up) on the demo city over loopback UDP, in lockstep tick by
// tick. Two Town Cars stand 0.3 from a wall on their seat 0's side: the client's own human
// sits in one, the human of a player of the host's (the "Watcher", whose key the client
// does not know) in the other. Each holds the enter key in its turn, in seat 0 (it gets
// out on the side away from the wall), in seat 1 (on its own side) and in seat 0 with a
// third car parked 0.3 on the other side (it stays seated). Tick by tick the pelvis the
// client shows for each must stay within 0.3 of the host's, from before the press until
// the body stands outside, and it never jumps more than 0.5 in a tick.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "program/tick.h"
#include "tests/humans/roadside.h"
#include "tests/humans/seatclient.h"
#include "tests/net/hostfixture.h"
#include "tests/support/childprocess.h"
#include "tests/support/democitygame.h"
#include "tests/support/hostedround.h"
#include "tests/support/joiningclient.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/world.h"

using namespace qv;
using seatstest::roadpoint;

namespace {

constexpr uint32_t loopback = 0x7F000001u;
constexpr int identity = 641, token = 9641;
constexpr int pipewaitms = 300000;  // a loaded machine's build of the demo city, many times over

// The host's word to the client after each of its ticks.
struct tickword {
  int tick;
  int over;     // 1: the test is over
  int holde;    // 1: the client's player holds the enter key in its next tick
  int humans[2];  // the client's own human and the Watcher's, -1 before they are made
};
// The client's answer after its tick: what it shows of the two humans.
struct shown {
  int tick;     // the host tick its latest world update came from, -1 before the round
  int seated[2];  // shown in a vehicle
  float pelvis[2][3];
};

[[noreturn]] void runclient(int hostport, int go, int done) {
  qvtest::startjoiningclient(loopback, hostport, identity, token);
  for (;;) {
    tickword word = {};
    if (read(go, &word, sizeof word) != ssize_t(sizeof word) || word.over) break;
    if (ClientRound == -1 && word.tick % 12 == 0) joinstep();
    if (localplayer >= 0 && localplayer < maxplayers) players[localplayer].inputbits = word.holde ? inputenter : 0;
    qvtest::nexttick();
    shown s = {};
    s.tick = ClientRound >= 0 && roundnumber == ClientRound && !synchronising() ? tickcount : -1;
    for (int k = 0; k < 2; k++) {
      const int h = word.humans[k];
      if (h < 0 || h >= maxhumans || !humans[h].active) {
        s.seated[k] = -1;
        continue;
      }
      s.seated[k] = humans[h].object >= 0;
      memcpy(s.pelvis[k], humans[h].bones[pelvisbone].position, sizeof s.pelvis[k]);
    }
    if (write(done, &s, sizeof s) != ssize_t(sizeof s)) break;
  }
  _exit(0);
}

class exitslide : public qvtest::democitywithworldhooks<> {
 protected:
  void TearDown() override {
    for (int w = 1; w <= 3; w++) worlds[w].active = 0;
  }
};

// A Town Car on road 0 along it (its row 0 across the road, +z), its centre at x and z.
int towncarat(float x, float z) {
  const float rows[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  const float p[3] = {x, roadpoint[1] + 1.2f, z};
  return createobject(towncar, p, nullptr, rows, 0);
}

// What one turn of leaving shows: for each human the farthest the client's pelvis was from
// the host's, the longest move of the client's pelvis in a tick and of the host's, and how
// it ended on the host.
struct turnrecord {
  float apart[2] = {0, 0}, clientjump[2] = {0, 0}, hostjump[2] = {0, 0};
  int out[2] = {0, 0};
  int ticks = 0;
};

TEST_F(exitslide, AClientShowsTheBodyLeavingItsSeatWhereTheHostHasIt) {
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Slide host"), 1);
  announceserver = 0;
  servermaxbytespersecond = 4000000;
  // The wall on the cars' -x side (seat 0's), 0.3 from their sides; the cars along the road.
  const float carhalfwidth = 1, gap = 0.3f;
  seatstest::roadsidewall(1, roadpoint[2] - carhalfwidth - gap, -1);
  const float carx[2] = {roadpoint[0] - 5, roadpoint[0] + 5};
  int cars[2];
  for (int k = 0; k < 2; k++) {
    cars[k] = towncarat(carx[k], roadpoint[2]);
    ASSERT_GE(cars[k], 0);
  }
  const int watcher = seatstest::watcherandlogin(identity, token, "Slider");
  ASSERT_GE(watcher, 0);
  const int hp = socketport(0);
  ASSERT_GT(hp, 0);

  qvtest::childprocess child;  // killed and reaped on any way out of the test
  ASSERT_NO_FATAL_FAILURE(child.start([&](int go, int done) { runclient(hp, go, done); }));
  signal(SIGPIPE, SIG_IGN);

  int bodies[2] = {-1, -1};  // the client's human and the Watcher's
  int holde = 0;
  shown last[2] = {};  // the client's answers of the last two ticks
  float hostlast[2][3] = {};
  // One host tick, then the client's tick after it; the client's answer.
  auto tick = [&](shown &s) {
    qvtest::nexttick();
    const tickword word = {tickcount - 1, 0, holde, {bodies[0], bodies[1]}};
    return child.tell(&word, sizeof word) && child.receive(&s, sizeof s, pipewaitms);
  };

  // The client joins and builds the round; the host gives its player a human and seats both
  // humans; the client then shows them seated.
  shown s = {};
  int t = 0;
  for (; t < 3000; t++) {
    ASSERT_TRUE(tick(s)) << "the client stopped at tick " << t;
    const float at[3] = {carx[0], roadpoint[1] + 1.2f, roadpoint[2] + 3};
    const float there[3] = {carx[1], roadpoint[1] + 1.2f, roadpoint[2] + 3};
    const int made = seatstest::clientbodies(bodies, watcher, at, there);
    ASSERT_GE(made, 0) << "the humans could not be made";
    if (made) {
      for (int k = 0; k < 2; k++) ASSERT_EQ(seathuman(bodies[k], cars[k], 0), 1);
    }
    if (s.tick == tickcount - 1 && s.seated[0] == 1 && s.seated[1] == 1) break;
  }
  ASSERT_LT(t, 3000) << "the client never showed the two humans seated";

  // The turns: the seat, and whether a third car then stands 0.3 from the other side.
  struct turn {
    const char *name;
    int seat, blocked;
  };
  const turn turns[] = {{"seat 0, beside the wall: out on the far side", 0, 0},
                        {"seat 1, away from the wall: out on its own side", 1, 0},
                        {"seat 0 between the wall and a parked car: stays seated", 0, 1}};
  for (const turn &tn : turns) {
    SCOPED_TRACE(tn.name);
    if (tn.blocked) {
      for (int k = 0; k < 2; k++) ASSERT_GE(towncarat(carx[k], roadpoint[2] + 2 * carhalfwidth + gap), 0);
    }
    for (int k = 0; k < 2; k++) ASSERT_EQ(seathuman(bodies[k], cars[k], tn.seat), 1);
    // Seated and settled, then the key held for 45 ticks by each in turn, then 30 more.
    turnrecord r;
    for (int who = 0; who < 2; who++) {
      for (int k = 0; k < 60; k++) ASSERT_TRUE(tick(s));
      ASSERT_EQ(s.seated[who], 1) << "seated on the client";
      for (int k = 0; k < 2; k++) {
        last[k] = s;
        memcpy(hostlast[k], humans[bodies[k]].bones[pelvisbone].position, sizeof hostlast[k]);
      }
      for (int k = 0; k < 75; k++) {
        holde = who == 0 && k < 45;
        players[watcher].inputbits = who == 1 && k < 45 ? inputenter : 0;
        ASSERT_TRUE(tick(s));
        ASSERT_EQ(s.tick, tickcount - 1) << "the client shows the host's tick";
        const float *host = humans[bodies[who]].bones[pelvisbone].position;
        r.apart[who] = std::max(r.apart[who], distance(host, s.pelvis[who]));
        r.clientjump[who] = std::max(r.clientjump[who], distance(last[who].pelvis[who], s.pelvis[who]));
        r.hostjump[who] = std::max(r.hostjump[who], distance(hostlast[who], host));
        last[who] = s;
        memcpy(hostlast[who], host, sizeof hostlast[who]);
        r.ticks++;
      }
      holde = 0;
      players[watcher].inputbits = 0;
      r.out[who] = humans[bodies[who]].object == -1;
    }
    for (int who = 0; who < 2; who++) {
      const char *whose = who == 0 ? "the client's own human" : "the Watcher's human";
      EXPECT_EQ(r.out[who], !tn.blocked) << whose << (tn.blocked ? " stays seated" : " gets out");
      EXPECT_LE(r.apart[who], 0.3f) << whose << ": the client's pelvis from the host's";
      EXPECT_LE(r.clientjump[who], 0.5f) << whose << ": the client's pelvis in one tick (the host's " << r.hostjump[who]
                                         << ")";
      fprintf(stderr, "%s, %s: %s, client %.3f from the host at most, its longest move in a tick %.3f (host %.3f)\n",
              tn.name, whose, r.out[who] ? "out" : "seated", double(r.apart[who]), double(r.clientjump[who]),
              double(r.hostjump[who]));
    }
  }
  const tickword over = {tickcount, 1, 0, {-1, -1}};
  ASSERT_TRUE(child.tell(&over, sizeof over));
  const int status = child.reap();
  ASSERT_NE(status, -1) << "the client could not be waited for";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  closegamesocket(0);
  isserver = 0;
  gamemode = 0;
}

}  // namespace

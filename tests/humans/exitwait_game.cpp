// Holding the enter key in a vehicle that rolls, rocks or slides, seen on the host and on a
// client, host and client as separate processes (the client forked after the set-up) on
// the demo city over loopback UDP, in lockstep tick by tick. The client's own human and the
// human of a player of the host's (the "Watcher") sit in a vehicle set going: a Town Car
// rolling over onto its side, a Town Car and the Truck rocking up onto two wheels and back,
// the Van sliding sideways fast. Both hold the key from then on, without letting go. At
// every tick, on the host and on the client:
// - the body never leaves its seat while the exit would be refused: while the vehicle tips
//   faster than 0.015 radians a tick, or while the HUD says the body waits, the pelvis is
//   at its seat's point;
// - the client shows its own body where the host has it;
// - while the vehicle tips that fast the HUD of each player says why it waits ("Wait until
//   the vehicle steadies to get out"), and it says nothing of it while the body slides out;
// and the player is out, the key held all along, within half a second of the vehicle
// steadying (tipping no faster than 0.01 radians a tick, moving no faster than 2 units a
// second, until the body is out). The host slid the body out during the hold and put it
// back into its seat when the exit was refused at the hold's end, the client showed it
// standing outside, nothing said why, and the key held on never got it out.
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
#include "hud/playerhud.h"
#include "humans/humans.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "physics/physics.h"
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

namespace exitwaittest {

constexpr uint32_t loopback = 0x7F000001u;
constexpr int identity = 643, token = 9643;
constexpr int pipewaitms = 300000;  // a loaded machine's build of the demo city, many times over
const char *const waitline = "Wait until the vehicle steadies to get out";

// The vehicle tips too fast to get out of above this (radians a tick about a level axis),
// with a margin over the game's own limit, and has steadied below the game's limit and
// below steadyspeed (units a tick).
constexpr float tipsfast = 0.015f, tipslow = 0.01f, steadyspeed = 1.0f / 30;
// The player is out within this many ticks of the vehicle steadying.
constexpr int outwithin = 30;
// The longest a case runs from the press.
constexpr int caseticks = 420;
// How far the client may show its own body from where the host has it: the two step it by
// the same rule from the same frames (a few hundredths apart at most); a body shown
// sliding out while the host holds it in its seat is a unit or more away.
constexpr float apartmost = 0.1f;

// The host's word to the client after each of its ticks.
struct tickword {
  int tick;
  int over;   // 1: the test is over
  int holde;  // 1: the client's player holds the enter key in its next tick
  int human;  // the client's own human, -1 before it is made
};
// The client's answer after its tick: what it shows of its own human.
struct shown {
  int tick;    // the host tick its latest world update came from, -1 before the round
  int seated;  // shown in a vehicle; -1 no such human yet
  float pelvis[3];
  int waits;  // its HUD shows the waiting line
};

// Whether the HUD of player p shows the line.
int hudsays(int p, const char *line) {
  static playerhudlayout layout;
  layoutplayerhud(p, layout);
  for (int i = 0; i < layout.count; i++)
    if (layout.entries[i].kind == hudtextkind && strcmp(layout.entries[i].text, line) == 0) return 1;
  return 0;
}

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
    const int h = word.human;
    s.seated = h >= 0 && h < maxhumans && humans[h].active ? humans[h].object >= 0 : -1;
    if (s.seated >= 0) memcpy(s.pelvis, humans[h].bones[pelvisbone].position, sizeof s.pelvis);
    s.waits = localplayer >= 0 && localplayer < maxplayers && hudsays(localplayer, waitline);
    if (write(done, &s, sizeof s) != ssize_t(sizeof s)) break;
  }
  _exit(0);
}

// The turn of a vehicle from the rows before to the rows now about a level axis, in radians:
// the angle of the turn between them times the level part of its axis.
float tipping(const float *before, const float *now) {
  float m[9];  // now times the transpose of before
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      m[3 * i + j] = 0;
      for (int k = 0; k < 3; k++) m[3 * i + j] += now[3 * k + i] * before[3 * k + j];
    }
  const float c = std::max(-1.0f, std::min(1.0f, (m[0] + m[4] + m[8] - 1) / 2));
  const float axis[3] = {m[7] - m[5], m[2] - m[6], m[3] - m[1]};
  const float length = std::sqrt(dotproduct(axis, axis));
  if (!(length > 1e-9f)) return 0;
  return std::acos(c) * std::hypot(axis[0], axis[2]) / length;
}

// The point where a seat puts the pelvis: 0.25 above the seat along the vehicle's up axis.
void seatpelvis(float *out, const object &ob, int seat) {
  const objectseat &s = ob.seats[seat];
  for (int k = 0; k < 3; k++)
    out[k] = ob.position[k] + ob.rows[k] * s.x + ob.rows[3 + k] * (s.y + 0.25f) + ob.rows[6 + k] * s.z;
}

// The vehicles the cases set going, each with its row 0 along road 0 (+x) so that it has
// the road's length to roll and slide along: the slide along row 0, the roll about row 2.
struct waitcase {
  const char *name;
  int type;
  int seats[2];  // the client's own human's and the Watcher's
  float slide;   // units a tick
  float roll;    // radians a tick
};
const waitcase waitcases[] = {
    {"Town Car rolling over onto its side", towncar, {0, 1}, 0, -0.08f},
    {"Town Car rocking up onto two wheels and back", towncar, {1, 0}, 0, -0.04f},
    {"Truck rocking up onto two wheels and back", truck, {0, 1}, 0, -0.05f},
    {"Van sliding sideways at 18 units a second", van, {0, 1}, 0.3f, 0},
};
constexpr int numofwaitcases = int(sizeof waitcases / sizeof waitcases[0]);

// Ticks a rule was broken, and the first of them.
struct broken {
  int ticks = 0, first = -1;
  void at(int t) {
    if (!ticks++) first = t;
  }
};

// One holder's ticks of a case, on the host and (the client's own human) on the client.
struct holderrecord {
  const char *who;
  int out = -1;        // the tick of the hold it got out on the host
  int fastticks = 0;   // ticks of the hold the vehicle tipped fast while it was seated
  broken offwhilefast, offwhilewaiting, nolinewhilefast, linewhilesliding;  // the host's
  broken clientoffwhilefast, clientoffwhilewaiting, clientnoline, clientlinewhilesliding;
  float apart = 0;  // the farthest the client showed its own body from where the host had it
  int aparttick = -1;
};

class exitwait : public qvtest::democitywithworldhooks<> {};

TEST_F(exitwait, HoldingEnterInATippingOrSlidingVehicleWaitsInTheSeatAndGetsOutOnceItSteadies) {
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Wait host"), 1);
  announceserver = 0;
  servermaxbytespersecond = 4000000;
  // The case vehicles along road 0, 30 apart, each settled on its wheels.
  int vehicles[numofwaitcases];
  for (int c = 0; c < numofwaitcases; c++) {
    const int type = waitcases[c].type;
    const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float *road = seatstest::roadpoint;
    const float p[3] = {road[0] - 60 + 30 * float(c), road[1] + 0.75f - seatstest::lowestpoint(type), road[2]};
    vehicles[c] = createobject(type, p, nullptr, rows, 0);
    ASSERT_GE(vehicles[c], 0) << waitcases[c].name;
  }
  const int watcher = seatstest::watcherandlogin(identity, token, "Holder");
  ASSERT_GE(watcher, 0);
  const int hp = socketport(0);
  ASSERT_GT(hp, 0);

  qvtest::childprocess child;  // killed and reaped on any way out of the test
  ASSERT_NO_FATAL_FAILURE(child.start([&](int go, int done) { runclient(hp, go, done); }));
  signal(SIGPIPE, SIG_IGN);

  int bodies[2] = {-1, -1};  // the client's own human and the Watcher's
  int holde = 0;
  // One host tick, then the client's tick after it; the client's answer.
  auto tick = [&](shown &s) {
    qvtest::nexttick();
    const tickword word = {tickcount - 1, 0, holde, bodies[0]};
    return child.tell(&word, sizeof word) && child.receive(&s, sizeof s, pipewaitms);
  };

  // The client joins and builds the round; the host gives its player a human.
  shown s = {};
  int t = 0;
  for (; t < 3000; t++) {
    ASSERT_TRUE(tick(s)) << "the client stopped at tick " << t;
    const float at[3] = {seatstest::roadpoint[0], seatstest::roadpoint[1] + 1.2f, seatstest::roadpoint[2] + 6};
    const float there[3] = {seatstest::roadpoint[0] + 2, seatstest::roadpoint[1] + 1.2f, seatstest::roadpoint[2] + 6};
    ASSERT_GE(seatstest::clientbodies(bodies, watcher, at, there), 0) << "the humans could not be made";
    if (s.tick == tickcount - 1 && s.seated == 0) break;
  }
  ASSERT_LT(t, 3000) << "the client never showed its human";
  const int players2[2] = {connections[0].player, watcher};

  for (int c = 0; c < numofwaitcases; c++) {
    const waitcase &wc = waitcases[c];
    SCOPED_TRACE(wc.name);
    const int o = vehicles[c];
    object &ob = objects[o];
    for (int k = 0; k < 2; k++) ASSERT_EQ(seathuman(bodies[k], o, wc.seats[k]), 1);
    // Seated, and shown so on the client.
    for (int k = 0; k < 60; k++) ASSERT_TRUE(tick(s));
    ASSERT_EQ(s.seated, 1) << "seated on the client";
    // Set going; the key held from the next tick on by both (the client's reaches the host
    // a tick later).
    float v[3], spin[3];
    vectorscale(v, ob.rows, wc.slide);
    vectorscale(spin, ob.rows + 6, wc.roll);
    seatstest::setgoing(o, v, spin);
    holde = 1;
    players[watcher].inputbits = inputenter;
    float before[9];
    memcpy(before, ob.rows, sizeof before);
    holderrecord r[2];
    r[0].who = "the client's own human";
    r[1].who = "the Watcher's human";
    int unsteady = -1;  // the last tick the vehicle was not steady while a body was seated
    int step = 0;
    for (; step < caseticks; step++) {
      ASSERT_TRUE(tick(s));
      ASSERT_EQ(s.tick, tickcount - 1) << "the client shows the host's tick";
      const float tip = tipping(before, ob.rows);
      memcpy(before, ob.rows, sizeof before);
      const int fast = tip > tipsfast;
      const int steady = tip <= tipslow && std::sqrt(dotproduct(ob.velocity, ob.velocity)) <= steadyspeed;
      int anyseated = 0;
      for (int k = 0; k < 2; k++) {
        holderrecord &rk = r[k];
        const human &hu = humans[bodies[k]];
        // The client's key reaches the host a tick after it went down.
        const int pressed = k == 0 ? step >= 1 : 1;
        if (rk.out >= 0 || !pressed) continue;
        if (hu.object != o) {
          rk.out = step;
          continue;
        }
        anyseated = 1;
        float seatat[3];
        seatpelvis(seatat, ob, wc.seats[k]);
        const int inseat = distance(hu.bones[pelvisbone].position, seatat) < 1e-3f;
        const int line = hudsays(players2[k], waitline);
        rk.fastticks += fast;
        if (fast && !inseat) rk.offwhilefast.at(step);
        if (line && !inseat) rk.offwhilewaiting.at(step);
        if (fast && !line) rk.nolinewhilefast.at(step);
        if (!inseat && line) rk.linewhilesliding.at(step);
        if (k == 0) {
          // The client's own human, as the client shows it at the same tick.
          const int clientinseat = s.seated == 1 && distance(s.pelvis, seatat) < 0.02f;
          if (fast && !clientinseat) rk.clientoffwhilefast.at(step);
          if (s.waits && !clientinseat) rk.clientoffwhilewaiting.at(step);
          if (fast && !s.waits) rk.clientnoline.at(step);
          if (!clientinseat && s.waits) rk.clientlinewhilesliding.at(step);
          const float d = s.seated == 1 ? distance(s.pelvis, hu.bones[pelvisbone].position) : 1e9f;
          if (d > rk.apart) rk.apart = d, rk.aparttick = step;
        }
      }
      if (anyseated && !steady) unsteady = step;
      if (r[0].out >= 0 && r[1].out >= 0) break;
    }
    holde = 0;
    players[watcher].inputbits = 0;
    const int steadied = unsteady + 1;
    fprintf(stderr, "%s: steady from tick %d of the hold;", wc.name, steadied);
    for (int k = 0; k < 2; k++) {
      const holderrecord &rk = r[k];
      SCOPED_TRACE(rk.who);
      fprintf(stderr, " %s out at %d (tipped fast %d ticks)%s", rk.who, rk.out, rk.fastticks, k == 0 ? "," : "\n");
      EXPECT_GT(rk.fastticks + (wc.slide > 0), 0) << "the case tips the vehicle fast (or slides it)";
      auto expectnone = [](const broken &b, const char *what) {
        EXPECT_EQ(b.ticks, 0) << "ticks " << what << ", the first at tick " << b.first << " of the hold";
      };
      expectnone(rk.offwhilefast, "out of its seat on the host while the vehicle tipped fast");
      expectnone(rk.offwhilewaiting, "out of its seat on the host while the host's HUD said it waits");
      expectnone(rk.nolinewhilefast, "the host's HUD said nothing while the vehicle tipped fast");
      expectnone(rk.linewhilesliding, "the host's HUD said it waits while the body slid out");
      EXPECT_GE(rk.out, 0) << "out, the key held, within " << caseticks << " ticks";
      if (rk.out >= 0) {
        EXPECT_LE(rk.out, std::max(steadied, 0) + outwithin) << "out within " << outwithin << " ticks of steadying";
      }
      if (k == 0) {
        expectnone(rk.clientoffwhilefast, "the client showed it out of its seat while the vehicle tipped fast");
        expectnone(rk.clientoffwhilewaiting, "the client showed it out of its seat while its HUD said it waits");
        expectnone(rk.clientnoline, "the client's HUD said nothing while the vehicle tipped fast");
        expectnone(rk.clientlinewhilesliding, "the client's HUD said it waits while the body slid out");
        EXPECT_LE(rk.apart, apartmost) << "the client's pelvis from the host's, at tick " << rk.aparttick;
        fprintf(stderr, "  the client's pelvis %.3f from the host's at most (tick %d)\n", double(rk.apart),
                rk.aparttick);
      }
    }
    // Out and standing: a few ticks with the key up before the next case.
    for (int k = 0; k < 10; k++) ASSERT_TRUE(tick(s));
  }
  const tickword over = {tickcount, 1, 0, -1};
  ASSERT_TRUE(child.tell(&over, sizeof over));
  const int status = child.reap();
  ASSERT_NE(status, -1) << "the client could not be waited for";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  closegamesocket(0);
  isserver = 0;
  gamemode = 0;
}

}  // namespace exitwaittest

// Drivers who go at full throttle, host and clients as separate processes (the clients
// forked after the set-up) on the demo city over loopback UDP, in lockstep tick by tick.
// Two clients' players drive Town Cars side by side along road 0 with the throttle wide
// open; then one leaves (its leave packet) and one falls silent until the host drops it.
// Each body stays in its seat, alive and nobody's, and holds no controls: its car brakes
// from the tick after the player is removed and comes to rest within a few seconds. A third
// client watches: on every tick, the world update it has is that tick's and it shows each
// car where the host has it, with the host's velocity, steering and engine speed, and at
// the end each body seated in its car and nobody's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "hud/controls.h"
#include "humans/humans.h"
#include "net/accounts.h"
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

using namespace qv;

namespace driverlesstest {

constexpr uint32_t loopback = 0x7F000001u;
constexpr int numofclients = 3;
enum role : int { watcher = 0, leaver = 1, silent = 2 };
const char *const rolenames[numofclients] = {"watcher", "leaver", "silent"};
constexpr int identities[numofclients] = {661, 662, 663};
constexpr int tokenof(int identity) { return identity * 13; }
constexpr int pipewaitms = 300000;  // a loaded machine's build of the demo city, many times over
// Ticks the cars are driven at full throttle before their players go.
constexpr int driveticks = 120;
// A car at rest moves less than this in a tick; it must be at rest this many ticks after its
// player is removed (a few seconds), and stay so.
constexpr float restspeed = 0.01f;
constexpr int restwithin = 180;
// Ticks the game goes on after the later removal.
constexpr int afterwards = 240;

// The host's word to the clients after each of its ticks.
struct tickword {
  int tick;
  int over;    // 1: the test is over
  int drive;   // 1: the drivers hold the throttle wide open (automatic gear, straight on)
  int depart;  // 1: the leaver leaves, the silent one falls silent
  int cars[2], bodies[2];  // the leaver's and the silent one's, -1 before they are made
};
// A client's answer after its tick: what it shows of the two cars and their drivers.
struct carsview {
  int tick;  // the host tick its latest world update came from, -1 while it follows no round
  int seated[2], player[2];
  float position[2][3], velocity[2][3], steer[2][2];
  int rpm[2];
};

void look(carsview &v, const tickword &word) {
  for (int k = 0; k < 2; k++) {
    const int o = word.cars[k], h = word.bodies[k];
    if (o < 0 || o >= maxobjects || !objects[o].active) continue;
    const object &ob = objects[o];
    memcpy(v.position[k], ob.position, sizeof v.position[k]);
    memcpy(v.velocity[k], ob.velocity, sizeof v.velocity[k]);
    for (int w = 0; w < 2; w++) v.steer[k][w] = ob.wheels[w].steer;
    v.rpm[k] = ob.rpm;
    if (h < 0 || h >= maxhumans || !humans[h].active) continue;
    v.seated[k] = humans[h].object == o;
    v.player[k] = humans[h].player;
  }
}

// A client: joins and follows the host; a driver holds the car's controls as the host says;
// by its role it then leaves, or falls silent (it runs no tick again).
[[noreturn]] void runclient(int n, int hp, int go, int done) {
  stagetrace = nullptr;
  qvtest::startjoiningclient(loopback, hp, identities[n], tokenof(identities[n]));
  bool following = true;
  for (;;) {
    tickword word = {};
    if (read(go, &word, sizeof word) != ssize_t(sizeof word) || word.over) break;
    if (word.depart && following && n == leaver) {
      // As the game's end sends it.
      packetbegin(leavepackettype);
      sendpacket(hostaddress, hostport);
    }
    if (word.depart && n != watcher) following = false;
    if (following) {
      if (ClientRound == -1 && word.tick % 12 == 0) joinstep();
      if (n != watcher && localplayer >= 0 && localplayer < maxplayers) {
        player &me = players[localplayer];
        me.controlkind = controlcar;
        for (int w = 0; w <= 3; w++) me.controls[w] = 0;
        if (word.drive) {
          me.controls[0] = 2;  // the column and the lever at automatic
          me.controls[2] = -1;
          me.controls[3] = 1;
        }
      }
      qvtest::nexttick();
    }
    carsview v = {};
    v.tick = following && ClientRound >= 0 && roundnumber == ClientRound && !synchronising() ? tickcount : -1;
    look(v, word);
    if (write(done, &v, sizeof v) != ssize_t(sizeof v)) break;
  }
  _exit(0);
}

// The connection of the client that joined with an identity, -1 none.
int connectionof(int identity) {
  const int p = hosttest::playerofidentity(identity);
  for (int c = 0; c < numofconnections; c++)
    if (p >= 0 && connections[c].player == p) return c;
  return -1;
}

float speedof(const object &ob) { return std::sqrt(dotproduct(ob.velocity, ob.velocity)); }

// How one car went: the ticks its player was removed at, its brake was first seen on and it
// came to rest at (-1 none), whether it braked on every tick from then on, and the
// distance it rolled after the removal.
struct carrecord {
  int removed = -1, braking = -1, rest = -1;
  bool keptbraking = true;
  float at[3] = {0, 0, 0}, rolled = 0, speed = 0;
  int bodyseated = 0, bodyplayer = 0, bodyhealth = 0;
};

class driverless : public qvtest::democitywithworldhooks<> {};

TEST_F(driverless, ACarWhosePlayerIsRemovedBrakesToRestOnTheHostAndEveryClient) {
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Driverless host"), 1);
  announceserver = 0;
  servermaxbytespersecond = 4000000;
  for (int identity : identities)
    hosttest::pending(identity, tokenof(identity), ("Driver " + std::to_string(identity)).c_str(), loopback);
  const int hp = socketport(0);
  ASSERT_GT(hp, 0);

  // Road 0 runs along x at z = 192; the cars stand in its two lanes facing +x (a vehicle's
  // front faces -z of its own rows), the watcher behind them on the road.
  const float roady = 24;
  const float lanes[2] = {190, 194};
  const float startx = 345;
  const float carrows[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  int cars[2], bodies[2] = {-1, -1}, drivers[2] = {-1, -1};
  for (int k = 0; k < 2; k++) {
    const float at[3] = {startx, roady + 1.2f, lanes[k]};
    cars[k] = createobject(towncar, at, nullptr, carrows, 0);
    ASSERT_GE(cars[k], 0);
  }

  qvtest::childprocess clients[numofclients];
  signal(SIGPIPE, SIG_IGN);
  for (int n = 0; n < numofclients; n++)
    ASSERT_NO_FATAL_FAILURE(clients[n].start([&](int go, int done) {
      for (qvtest::childprocess &other : clients) other.closepipes();
      runclient(n, hp, go, done);
    }));

  tickword word = {};
  carsview views[numofclients] = {};
  // One host tick, then every client's tick after it; their answers in views.
  auto tick = [&]() {
    qvtest::nexttick();
    word.tick = tickcount - 1;
    word.cars[0] = cars[0], word.cars[1] = cars[1];
    word.bodies[0] = bodies[0], word.bodies[1] = bodies[1];
    for (int n = 0; n < numofclients; n++)
      if (!clients[n].tell(&word, sizeof word)) return false;
    for (int n = 0; n < numofclients; n++)
      if (!clients[n].receive(&views[n], sizeof views[n], pipewaitms)) return false;
    return true;
  };

  // The clients join and build the round; the host then gives each driver's player a human
  // in its car's seat 0 and the watcher's one standing behind the cars.
  int t = 0;
  for (; t < 3000; t++) {
    ASSERT_TRUE(tick()) << "a client stopped at tick " << t;
    int built = 0;
    for (int n = 0; n < numofclients; n++) {
      const int c = connectionof(identities[n]);
      built += c >= 0 && connections[c].round == roundnumber && views[n].tick == tickcount - 1;
    }
    if (built == numofclients) break;
  }
  ASSERT_LT(t, 3000) << "the clients never built the round";
  float upright[9];
  identitymatrix(upright);
  for (int n = 0; n < numofclients; n++) {
    const int p = hosttest::playerofidentity(identities[n]);
    ASSERT_GE(p, 0);
    const float at[3] = {n == watcher ? startx - 15 : startx, roady + 1.2f, n == watcher ? 192 : lanes[n - 1] + 3};
    const int h = createhuman(at, upright, p);
    ASSERT_GE(h, 0);
    players[p].human = h;
    if (n == watcher) continue;
    ASSERT_EQ(seathuman(h, cars[n - 1], 0), 1);
    bodies[n - 1] = h;
    drivers[n - 1] = p;
  }

  // Full throttle: from the tick the host has the drivers' throttle on, driveticks more.
  word.drive = 1;
  int driving = 0, compared = 0, differing = 0;
  char first[400] = "";
  // The watcher's view of the cars against the host's, on every tick from here on.
  auto compare = [&]() {
    const carsview &v = views[watcher];
    compared++;
    char what[300] = "";
    if (v.tick != tickcount - 1) {
      snprintf(what, sizeof what, "its world update is of tick %d", v.tick);
    } else {
      for (int k = 0; k < 2 && !what[0]; k++) {
        const object &ob = objects[cars[k]];
        const float steer = std::max(std::fabs(angledifference(v.steer[k][0], ob.wheels[0].steer)),
                                     std::fabs(angledifference(v.steer[k][1], ob.wheels[1].steer)));
        if (distance(v.position[k], ob.position) > 1e-3f || distance(v.velocity[k], ob.velocity) > 0.01f ||
            steer > 0.025f || v.rpm[k] != ob.rpm)
          snprintf(what, sizeof what,
                   "car %d at (%.3f, %.3f, %.3f) speed %.4f steer %.3f rpm %d; the host's at (%.3f, %.3f, %.3f) "
                   "speed %.4f steer %.3f rpm %d",
                   k, double(v.position[k][0]), double(v.position[k][1]), double(v.position[k][2]),
                   double(std::sqrt(dotproduct(v.velocity[k], v.velocity[k]))), double(v.steer[k][0]), v.rpm[k],
                   double(ob.position[0]), double(ob.position[1]), double(ob.position[2]), double(speedof(ob)),
                   double(ob.wheels[0].steer), ob.rpm);
      }
    }
    if (what[0] && differing++ == 0) snprintf(first, sizeof first, "tick %d: %s", tickcount - 1, what);
  };
  for (; driving < driveticks && t < 6000; t++) {
    ASSERT_TRUE(tick()) << "a client stopped at tick " << t;
    compare();
    int on = 0;
    for (int k = 0; k < 2; k++) on += players[drivers[k]].controlkind == controlcar && players[drivers[k]].controls[3] == 1;
    if (on == 2) driving++;
  }
  ASSERT_EQ(driving, driveticks) << "the host never had both throttles open";
  for (int k = 0; k < 2; k++) {
    EXPECT_GT(speedof(objects[cars[k]]), 0.05f) << "car " << k << " drives";
    EXPECT_EQ(objects[cars[k]].driver, drivers[k]);
  }

  // They go: the leaver's leave packet reaches the host in the next tick. The silent one's
  // connection is put where 20 s of silence put it, a few ticks short of the drop: the
  // host's last controls of it, the throttle wide open, drive its car on meanwhile.
  word.depart = 1;
  ASSERT_TRUE(tick());
  compare();
  word.depart = 0;
  const int quiet = connectionof(identities[silent]);
  ASSERT_GE(quiet, 0);
  connections[quiet].silent = silentticks - 10;

  carrecord rec[2];
  int endat = -1;
  for (; endat < 0 || t < endat; t++) {
    ASSERT_LT(t, 8000) << "the players never went: removed at " << rec[0].removed << " and " << rec[1].removed;
    ASSERT_TRUE(tick()) << "a client stopped at tick " << t;
    compare();
    const int now = tickcount - 1;
    for (int k = 0; k < 2; k++) {
      carrecord &r = rec[k];
      const object &ob = objects[cars[k]];
      if (r.removed < 0 && !players[drivers[k]].active) {
        r.removed = now;
        memcpy(r.at, ob.position, sizeof r.at);
        // The seat holds the car on its handbrake from this tick's human step on.
        EXPECT_EQ(ob.controls.inputbits, 4) << "car " << k << ": the handbrake, the tick the player went";
        EXPECT_LE(ob.controls.throttle, 0) << "car " << k << ": no throttle";
        EXPECT_EQ(ob.driver, -1) << "car " << k << ": nobody drives";
      }
      if (r.removed < 0) continue;
      if (now > r.removed) {
        if (ob.brake > 0 && r.braking < 0) r.braking = now;
        if (ob.brake <= 0) r.keptbraking = false;
      }
      const float speed = speedof(ob);
      if (speed < restspeed && r.rest < 0) r.rest = now;
      if (speed >= restspeed) r.rest = -1;
    }
    if (endat < 0 && rec[0].removed >= 0 && rec[1].removed >= 0) endat = t + afterwards;
  }
  for (int k = 0; k < 2; k++) {
    carrecord &r = rec[k];
    const object &ob = objects[cars[k]];
    r.rolled = distance(ob.position, r.at);
    r.speed = speedof(ob);
    const human &hu = humans[bodies[k]];
    r.bodyseated = hu.active && hu.object == cars[k];
    r.bodyplayer = hu.player;
    r.bodyhealth = hu.health;
  }
  const carsview last = views[watcher];
  const tickword over = {tickcount, 1, 0, 0, {-1, -1}, {-1, -1}};
  for (qvtest::childprocess &c : clients) ASSERT_TRUE(c.tell(&over, sizeof over));
  for (int n = 0; n < numofclients; n++) {
    const int status = clients[n].reap();
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << rolenames[n] << " ended badly";
  }

  for (int k = 0; k < 2; k++) {
    const carrecord &r = rec[k];
    SCOPED_TRACE(k == 0 ? "the leaver's car" : "the silent one's car");
    fprintf(stderr,
            "%s: player removed at tick %d, braking from %d, at rest from %d, rolled %.2f after the removal, speed "
            "%.4f at the end\n",
            k == 0 ? "the leaver's car" : "the silent one's car", r.removed, r.braking, r.rest, double(r.rolled),
            double(r.speed));
    ASSERT_GE(r.removed, 0);
    EXPECT_EQ(r.braking, r.removed + 1) << "it brakes the tick after";
    EXPECT_TRUE(r.keptbraking) << "and on every tick after that";
    EXPECT_GE(r.rest, 0) << "it comes to rest and stays there";
    if (r.rest >= 0) {
      EXPECT_LE(r.rest, r.removed + restwithin) << "within a few seconds";
    }
    EXPECT_EQ(r.bodyseated, 1) << "the body stays in its seat";
    EXPECT_EQ(r.bodyplayer, -1) << "nobody's";
    EXPECT_GT(r.bodyhealth, 0) << "alive";
    // The watcher shows it so.
    EXPECT_EQ(last.seated[k], 1) << "seated on the watcher's screen";
    EXPECT_EQ(last.player[k], -1) << "nobody's on the watcher's screen";
  }
  fprintf(stderr, "the watcher: %d ticks compared, %d differing\n", compared, differing);
  EXPECT_GT(compared, driveticks + afterwards);
  EXPECT_EQ(differing, 0) << first;
  closegamesocket(0);
  isserver = 0;
  gamemode = 0;
}

}  // namespace driverlesstest

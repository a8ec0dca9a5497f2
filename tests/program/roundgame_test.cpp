// A hosted round game on the demo city without sockets: eight scripted players in the
// three corporations, the 24 traffic drivers and the deals' bots, run through the world
// step and the game step for 20 minutes of game time. The drivers drive, no driver's stuck
// count passes 320, the players hand in a disk and complete a deal, and the tables stay
// bounded. The same clock gives the same world twice.
//
// With the debug switch on, what differs in a round is its timers, counters and traces
// around the same steps: that build plays one whole round of 5 minutes (its pre-round,
// the round and its end) instead of 20, which shows the same and takes a quarter of the
// time (the test command runs both builds' tests).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/bots.h"
#include "gameplay/corporations.h"
#include "gameplay/missions.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "gameplay/sites.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "physics/physics.h"
#include "program/tick.h"
#include "tests/support/democitygame.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/itemtypes.h"
#include "world/worldhooks.h"

using namespace qv;

namespace {

struct runfigures {
  int throttled = 0;       // ticks x drivers asking their car for throttle
  int higheststuck = 0;
  int resolved = 0;        // missions completed
  int mostparticles = 0, mostbonds = 0, mostitems = 0, mostobjects = 0, mosthumans = 0;
  int trafficcars = 0;
  uint64_t digest = 0;
};

int resolvedmissions = 0;
void countmission(int c, int slot) {
  if (c >= 0 && c < numofstocks && slot >= 0 && slot < missionspercorporation && !corporations[c].missions[slot].active)
    resolvedmissions++;
}

class roundgame : public qvtest::democitygame<> {
 protected:
  eventwriterrecord saved{};
  roundhookrecord savedround{};
  void SetUp() override {
    saved = eventwriters;
    savedround = roundhooks;
    eventwriters = {};
    eventwriters.mission = countmission;
    roundhooks = {};
  }
  void TearDown() override {
    eventwriters = saved;
    roundhooks = savedround;
    for (player &p : players) p = {};
    gamemode = 0;
    roundstate = 0;
  }

  // One hosted tick without the network: bot input, the players' controls, the world
  // step, bullets and the game step.
  static void hostedtick() {
    if (roundstate == 2)
      for (int p = 0; p < maxplayers; p++)
        if (players[p].active && players[p].bot) updatebotinput(p);
    syncplayershumans();
    worldsim();
    bulletdamage();
    agebullets();
    updategame();
    tickcount++;
  }

  // A player of corporation c takes a disk of one of its open missions into its right
  // hand, wherever it lies, and hands it in at the corporation banking menu.
  static void handinadisk() {
    for (int p = 0; p < maxplayers; p++) {
      player &pl = players[p];
      if (!pl.active || pl.bot || pl.team < 0 || pl.team > 2 || pl.human < 0) continue;
      human &hu = humans[pl.human];
      if (hu.health <= 0) continue;
      for (const mission &m : corporations[pl.team].missions) {
        if (!m.active || m.disk < 0 || m.disk >= maxitems || !items[m.disk].active) continue;
        if (hu.slotlists[0].count > 0) moveitem(hu.slotlists[0].items[0], -1, -1, 0);
        item &disk = items[m.disk];
        if (disk.container >= 0) removeitemfromcontainer(m.disk, disk.container);
        if (disk.holder >= 0) removeitemfromslot(m.disk, disk.holder, disk.slot);
        if (!moveitem(m.disk, -1, pl.human, 0)) continue;
        pl.menuid = 3;
        queuerequest(p, requestmenu, 3, 4, "");
        queuerequest(p, requestmenu, 12, 7, "");
        processplayerrequests(p);
        return;
      }
    }
  }

  static runfigures run(int ticks, uint64_t clockms) {
    qvtest::fakeclock clock;
    qvtest::fakeclock::setms(clockms);
    resolvedmissions = 0;
    for (player &p : players) p = {};
    isserver = 1;
    gamemode = 3;
    newgame(ticks - 3600);
    localplayer = -1;
    for (int i = 0; i < 8; i++) {
      int p = createplayer();
      players[p].team = i % 3;
      players[p].ready = 0;
    }
    startround();
    runfigures f;
    for (int t = 0; t < ticks; t++) {
      hostedtick();
      if (roundstate == 2 && t % 600 == 0) handinadisk();
      for (int p = 0; p < maxplayers; p++) {
        const player &pl = players[p];
        if (!pl.active || !pl.bot) continue;
        if (pl.stuckcounter > f.higheststuck) f.higheststuck = pl.stuckcounter;
        if (pl.controls[3] > 0 && !pl.limousinedriver) f.throttled++;
      }
      if (t % 60) continue;
      // Drivers at their wheels (a round that ends early starts the next without them).
      int drivers = 0;
      for (const player &pl : players)
        drivers += pl.active && pl.bot && !pl.limousinedriver && pl.human >= 0 && humans[pl.human].object >= 0 && humans[pl.human].seat == 0;
      f.trafficcars = std::max(f.trafficcars, drivers);
      int items_ = 0, objects_ = 0, humans_ = 0;
      for (const item &it : items) items_ += it.active;
      for (const object &o : objects) objects_ += o.active;
      for (const human &hu : humans) humans_ += hu.active;
      f.mostitems = std::max(f.mostitems, items_);
      f.mostobjects = std::max(f.mostobjects, objects_);
      f.mosthumans = std::max(f.mosthumans, humans_);
      f.mostparticles = std::max(f.mostparticles, numofparticles);
      f.mostbonds = std::max(f.mostbonds, numofbonds);
    }
    f.resolved = resolvedmissions;
    // The world's digest: every body's place and every table's count.
    uint64_t d = 1469598103934665603ull;
    auto mix = [&d](const void *bytes, size_t n) {
      const unsigned char *b = static_cast<const unsigned char *>(bytes);
      for (size_t k = 0; k < n; k++) d = (d ^ b[k]) * 1099511628211ull;
    };
    for (const object &o : objects)
      if (o.active) mix(o.position, sizeof o.position);
    for (const human &hu : humans)
      if (hu.active) mix(hu.position, sizeof hu.position);
    for (const item &it : items)
      if (it.active) mix(it.position, sizeof it.position);
    for (const stock &s : stocks) mix(&s.price, sizeof s.price);
    mix(&numofparticles, sizeof numofparticles);
    mix(&numofbonds, sizeof numofbonds);
    f.digest = d;
    return f;
  }
};

TEST_F(roundgame, TwentyMinutesOfARoundGameWithTraffic) {
  runfigures f = run(qvtest::debugon() ? 18000 : 72000, 5000000);
  EXPECT_GT(f.trafficcars, 12) << "most of the 24 drivers still drive";
  // The drivers drive: their control records ask for throttle (how they wait at a red
  // light is shown by the street-grid tests of the drivers).
  EXPECT_GT(f.throttled, 0);
  EXPECT_LE(f.higheststuck, 320);
  EXPECT_GE(f.resolved, 1) << "a deal completed";
  EXPECT_LT(f.mostparticles, maxparticles);
  EXPECT_LT(f.mostbonds, maxbonds);
  EXPECT_LT(f.mostitems, maxitems / 2);
  EXPECT_LT(f.mostobjects, 64);
  EXPECT_LT(f.mosthumans, 96);
}

TEST_F(roundgame, TheSameClockGivesTheSameWorld) {
  runfigures a = run(6000, 777000);
  runfigures b = run(6000, 777000);
  EXPECT_EQ(a.digest, b.digest);
  EXPECT_EQ(a.resolved, b.resolved);
}

}  // namespace


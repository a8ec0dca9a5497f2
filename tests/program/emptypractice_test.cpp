// A practice game in a world without a city: the tick as the program runs it, with the
// hooks registered as at start-up and nothing else of the start-up (no asset load), and
// one local player whose human createhuman made. The body stays finite whether it stands
// on flat ground, in an empty city grid, or falls where there is no ground at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "program/hooks.h"
#include "program/tick.h"
#include "tests/physics/physicstest.h"
#include "tests/support/testsupport.h"
#include "world/world.h"

using namespace qv;

namespace {

// The first part of the body that is not finite (position, velocity, angular momentum or
// rotation rows), or -1.
int firstnonfinitebone(const human &hu) {
  for (int b = 0; b < numofbones; b++) {
    const humanbone &bone = hu.bones[b];
    for (int k = 0; k < 3; k++)
      if (!std::isfinite(bone.position[k]) || !std::isfinite(bone.velocity[k]) ||
          !std::isfinite(bone.angularmomentum[k]))
        return b;
    for (float r : bone.rows)
      if (!std::isfinite(r)) return b;
  }
  return -1;
}

class emptypractice : public ::testing::Test {
 protected:
  qvtest::fakeclock clock;
  physicstest::flatlevel level;  // flat ground at y = 0 under x and z within 8192, no worlds
  static void SetUpTestSuite() { registerprogramhooks(); }
  void SetUp() override {
    qvtest::fakeclock::setms(100000);
    clearbodiesandthings();
    memset(humans, 0, sizeof humans);
    memset(players, 0, sizeof players);
    for (player &pl : players) pl.human = -1;
    tickstate = {};
    isserver = 1;
    gamemode = 0;
    roundstate = 2;
    tickcount = roundticks = 0;
    level.enter();
  }
  void TearDown() override {
    clearbodiesandthings();
    for (int w = 0; w < maxworlds; w++) worlds[w].active = 0;
    level.leave();
    localplayer = -1;
  }
};

TEST_F(emptypractice, LocalPlayersHumanStaysFiniteStandingOrFalling) {
  struct startcase {
    const char *name;
    bool citygrid;  // the city's world 0, every cell empty
    float at[3];
    bool ground;
  };
  const startcase cases[] = {
      {"standing in an empty city grid", true, {40, 1.125f, 40}, true},
      {"dropped onto flat ground, no worlds", false, {40, 6, 40}, true},
      {"beyond the landscape, nothing below", false, {-9000, 10, -9000}, false},
  };
  for (const startcase &c : cases) {
    SCOPED_TRACE(c.name);
    clearbodiesandthings();
    if (c.citygrid) qvtest::emptyworlds();
    int p = createplayer();
    ASSERT_GE(p, 0);
    localplayer = p;
    float rows[9];
    identitymatrix(rows);
    int h = createhuman(c.at, rows, p);
    ASSERT_GE(h, 0);
    players[p].human = h;
    const int ticks = 180;
    for (int t = 0; t < ticks; t++) {
      qvtest::fakeclock::advancems(16);
      ASSERT_EQ(simtick(0), 1);
      ASSERT_EQ(firstnonfinitebone(humans[h]), -1) << "after tick " << t;
    }
    const float y = humans[h].bones[pelvisbone].position[1];
    if (c.ground) {
      EXPECT_NEAR(y, 1.125f, 0.2f) << "stands on the ground";
      EXPECT_EQ(humans[h].health, 100);
    } else {
      EXPECT_LT(y, c.at[1] - 30) << "falls";
    }
    players[p].active = 0;
    players[p].human = -1;
    for (int w = 0; w < maxworlds; w++) worlds[w].active = 0;
  }
}

}  // namespace

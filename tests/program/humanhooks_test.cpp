// The start-up fills the hooks through which the humans reach the player rules and the
// physics reaches the material table.
#include <gtest/gtest.h>

#include <cstring>

#include "device/textures.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "physics/physics.h"
#include "program/hooks.h"
#include "world/cityrecords.h"

using namespace qv;

TEST(humanhooks, startupfillsthehumansandphysicshooks) {
  // Both hook tables are emptied first, so the checks below show that registerprogramhooks filled
  // them rather than an earlier test.
  humanhooks = {};
  physicshooks.materialfriction = nullptr;
  registerprogramhooks();
  ASSERT_NE(humanhooks.unlinkplayer, nullptr);
  ASSERT_NE(humanhooks.playerteam, nullptr);
  ASSERT_NE(humanhooks.playerdeath, nullptr);
  ASSERT_NE(humanhooks.copyplayerlook, nullptr);
  // Entry 5 is set to 0.7 and then restored, which shows materialfriction reads the live table.
  float saved = materials[5].friction;
  materials[5].friction = 0.7f;
  EXPECT_EQ(materialfriction(5), 0.7f);
  materials[5].friction = saved;
  EXPECT_EQ(materialfriction(-1), 1.2f) << "a number outside the table";
}

TEST(humanhooks, adeadplayerintheworldgamegivesupitspostsandbecomesacivilian) {
  registerhumanhooks();
  memset(players, 0, sizeof players);
  int p = createplayer();
  // In mode 4 the death moves the player to team 7 and sets corporation 2's manager to -1; in mode
  // 0 neither changes.
  for (int mode : {0, 4}) {
    gamemode = mode;
    players[p].team = 2;
    corporations[2].manager = p;
    // Corporation 3 is managed by p + 1, so its post must survive p's death.
    corporations[3].manager = p + 1;
    humanhooks.playerdeath(p);
    EXPECT_EQ(players[p].team, mode == 4 ? 7 : 2);
    EXPECT_EQ(corporations[2].manager, mode == 4 ? -1 : p);
    EXPECT_EQ(corporations[3].manager, p + 1);
    EXPECT_EQ(humanhooks.playerteam(p), players[p].team);
  }
  // Restores the shared globals for later tests.
  gamemode = 0;
  corporations[2].manager = corporations[3].manager = 0;
  memset(players, 0, sizeof players);
}

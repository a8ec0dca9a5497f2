// The demo city as the game has it before a round's build: the start folder's textures,
// blocks and city written by the data tool's writers, the start-up's tables (resource
// numbers, materials, tile pieces and texture sets, item and object types, collision
// models, piece part lists) and hooks registered as the program's start-up does, and the
// city file read. The test programs that use it link the game library (the window-side
// folders' tests, and the files named *_game.cpp elsewhere).
#pragma once
#include <gtest/gtest.h>

#include "device/sound.h"
#include "frame/eventwriters.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "hud/hud.h"
#include "hud/optionsmenu.h"
#include "hud/playerhud.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "net/applyevents.h"
#include "net/voicerelay.h"
#include "physics/physics.h"
#include "physics/sprites.h"
#include "program/assets.h"
#include "program/hooks.h"
#include "program/tick.h"
#include "tests/support/testsupport.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "tools/pictures.h"
#include "world/citydesc.h"
#include "world/placement.h"
#include "world/world.h"
#include "world/worldhooks.h"

namespace citytest {

// Every hook record the program's start-up fills, kept so that a suite can put them back.
struct starthooks {
  qv::voicerelayhookrecord voicerelay = qv::voicerelayhooks;
  qv::requesthookrecord requests = qv::requesthooks;
  qv::spritehookrecord sprites = qv::spritehooks;
  qv::windowhooks windowside = qv::window;
  int (*dialog)(int) = qv::dialogtick;
  qv::netscreenhookrecord netscreen = qv::netscreenhooks;
  qv::worldhookrecord world = qv::worldhooks;
  qv::physicshookrecord physics = qv::physicshooks;
  qv::soundworldhooks sound = qv::soundworld;
  qv::humanhookrecord human = qv::humanhooks;
  qv::itemhookrecord item = qv::itemhooks;
  qv::eventwriterrecord events = qv::eventwriters;
  qv::playerhookrecord player = qv::playerhooks;
  qv::roundhookrecord round = qv::roundhooks;
  qv::effecthookrecord effects = qv::effecthooks;
  qv::playerhudhookrecord playerhud = qv::playerhudhooks;
  void restore() const {
    qv::voicerelayhooks = voicerelay;
    qv::requesthooks = requests;
    qv::spritehooks = sprites;
    qv::window = windowside;
    qv::dialogtick = dialog;
    qv::netscreenhooks = netscreen;
    qv::worldhooks = world;
    qv::physicshooks = physics;
    qv::soundworld = sound;
    qv::humanhooks = human;
    qv::itemhooks = item;
    qv::eventwriters = events;
    qv::playerhooks = player;
    qv::roundhooks = round;
    qv::effecthooks = effects;
    qv::playerhudhooks = playerhud;
  }
};

// The folder must be the current one (a scratch folder is). Left out: the render share of
// the build (the world hooks stay empty), since these processes have no GL context.
inline void loaddemocity(const char *folder) {
  ASSERT_EQ(qv::writepictures(folder), 1);
  ASSERT_EQ(qv::writecitydata(folder), 1);
  ASSERT_EQ(qv::writeblockfiles(folder), 1);
  qv::assignresourceids();
  qv::registerprogramhooks();
  qv::worldhooks = {};
  qv::clearcity();
  ASSERT_EQ(qv::loadcity(), 1);
  qv::gamemode = 3;
  qv::isserver = 1;
}

// A test suite's demo city: a scratch folder (the current folder until the suite deletes
// it) holding the data, read as a round reads it.
inline qvtest::scratchfolder *opendemocity() {
  auto *scratch = new qvtest::scratchfolder;
  loaddemocity(scratch->path().c_str());
  return scratch;
}

}  // namespace citytest

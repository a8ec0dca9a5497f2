// Shared set-up of the bot and street-traffic tests: a small street grid on flat ground,
// the vehicle and item tables built, empty players, and the event writers off.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/bots.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "tests/physics/physicstest.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/cityrecords.h"

namespace bottest {

// Intersections 0..8 on a 3 x 3 grid 32 cells apart, from (32, 32) to (96, 96); number 4
// is the middle one. Roads along x and along z join neighbours, every one from the lower
// to the higher coordinate.
inline void buildgrid() {
  qv::numofintersections = 0;
  qv::numofroads = 0;
  for (int row = 0; row < 3; row++)
    for (int column = 0; column < 3; column++) qv::addintersection(32 + 32 * column, qv::intersectionlevel, 32 + 32 * row);
  for (int row = 0; row < 3; row++)
    for (int column = 0; column < 2; column++) qv::addroad(row * 3 + column, row * 3 + column + 1, 2, 2, "x");
  for (int row = 0; row < 2; row++)
    for (int column = 0; column < 3; column++) qv::addroad(row * 3 + column, row * 3 + column + 3, 2, 2, "z");
}

class botfixture : public ::testing::Test {
 protected:
  void SetUp() override {
    physicstest::clearworld();
    memset(qv::items, 0, sizeof qv::items);
    for (qv::player &p : qv::players) p = {};
    qv::initbullettypes();
    qv::inititemtypes();
    qv::clearitems();
    qv::createobjecttypes();
    qv::srand(1);
    qv::tickcount = 0;
    qv::gamemode = 0;
    qv::numofsites = 0;
    saved = qv::eventwriters;
    qv::eventwriters = {};
    level.enter();
    physicstest::flatground(24);
    buildgrid();
  }
  void TearDown() override {
    physicstest::clearworld();
    qv::clearitems();
    for (qv::player &p : qv::players) p = {};
    qv::eventwriters = saved;
    qv::numofsites = 0;
    qv::numofintersections = 0;
    qv::numofroads = 0;
    level.leave();
  }
  qv::eventwriterrecord saved{};
  physicstest::flatlevel level;
};

}  // namespace bottest

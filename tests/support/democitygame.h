// The suite fixture of the tests that play on the demo city: the city opened in a scratch
// folder (the current folder until the suite ends) with the start-up's tables and hooks
// (tests/city/democity.h), once for the suite. The hook records the start-up fills are put
// back as they were when the suite ends.
//
// A suite names its own base when its cases need one (a table-setting fixture, say):
//   class netgame : public qvtest::democitygame<> {};
//   class practice : public qvtest::democitygame<gametest::gamefixture> { ... };
// and adds whatever else it needs in its own fixture on top. A suite whose city builds run the
// renderer's share as the program's do (a client building the round it joins, say) takes
// democitywithworldhooks below.
#pragma once
#include <gtest/gtest.h>

#include "frame/eventwriters.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "net/accounts.h"
#include "net/events.h"
#include "program/hooks.h"
#include "tests/city/democity.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"

namespace qvtest {

template <class base = ::testing::Test>
class democitygame : public base {
 protected:
  static void SetUpTestSuite() {
    saved() = citytest::starthooks{};
    scratch() = citytest::opendemocity();
  }
  // A practice round on the demo city as the main menu starts one: this process hosts,
  // player 0 is the local one and no player is left from before.
  static void startpracticeround() {
    qv::isserver = 1;
    qv::gamemode = 0;
    qv::localplayer = 0;
    for (qv::player &p : qv::players) p = {};
    qv::newgame(0);
    qv::startround();
  }
  static void TearDownTestSuite() {
    delete scratch();
    scratch() = nullptr;
    saved().restore();
  }

 private:
  static citytest::starthooks &saved() {
    static citytest::starthooks records;
    return records;
  }
  static scratchfolder *&scratch() {
    static scratchfolder *folder = nullptr;
    return folder;
  }
};

// The demo city as above with the world hooks put back: opening the city registers the
// program's hooks and then empties the world hooks (the renderer's share of the city
// build), and this registers the hooks once more, which fills those as the start-up does
// and leaves every other record as it was.
template <class base = ::testing::Test>
class democitywithworldhooks : public democitygame<base> {
 protected:
  static void SetUpTestSuite() {
    democitygame<base>::SetUpTestSuite();
    qv::registerprogramhooks();
  }
};

}  // namespace qvtest

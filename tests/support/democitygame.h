// The suite fixture of the tests that play on the demo city: the city opened in a scratch
// folder (the current folder until the suite ends), the bullet, item and object
// types made, and the hooks a hosted game needs registered (the game rules for bodies and
// items, the event ring's writers and the accounts), once for the suite. The hook records
// it registers are put back as they were when the suite ends.
//
// A suite names its own base when its cases need one (a table-setting fixture, say):
//   class netgame : public qvtest::democitygame<> {};
//   class practice : public qvtest::democitygame<gametest::gamefixture> { ... };
// and adds whatever else it needs in its own fixture on top.
#pragma once
#include <gtest/gtest.h>

#include "frame/eventwriters.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "net/accounts.h"
#include "net/events.h"
#include "tests/city/democity.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"

namespace qvtest {

template <class base = ::testing::Test>
class democitygame : public base {
 protected:
  static void SetUpTestSuite() {
    saved() = {qv::eventwriters, qv::humanhooks, qv::itemhooks, qv::playerhooks};
    scratch() = citytest::opendemocity();
    qv::initbullettypes();
    qv::inititemtypes();
    qv::createobjecttypes();
    qv::registerhumanhooks();
    qv::registeritemhooks();
    qv::registereventwriters();
    qv::registeraccounthooks();
  }
  static void TearDownTestSuite() {
    delete scratch();
    scratch() = nullptr;
    qv::eventwriters = saved().eventwriters;
    qv::humanhooks = saved().humanhooks;
    qv::itemhooks = saved().itemhooks;
    qv::playerhooks = saved().playerhooks;
  }

 private:
  struct hookrecords {
    qv::eventwriterrecord eventwriters;
    qv::humanhookrecord humanhooks;
    qv::itemhookrecord itemhooks;
    qv::playerhookrecord playerhooks;
  };
  static hookrecords &saved() {
    static hookrecords records{};
    return records;
  }
  static scratchfolder *&scratch() {
    static scratchfolder *folder = nullptr;
    return folder;
  }
};

}  // namespace qvtest

// The fixture of the networked game tests: the demo city opened in a scratch folder, the
// skeleton, bullet, item and object types made, and the hooks a hosted game needs
// registered, once for the suite.
#pragma once
#include <gtest/gtest.h>

#include "frame/eventwriters.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "net/accounts.h"
#include "tests/city/democity.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"

namespace nettest {

class democitygame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch() = citytest::opendemocity();
    qv::initskeleton();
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
  }
  static qvtest::scratchfolder *&scratch() {
    static qvtest::scratchfolder *folder = nullptr;
    return folder;
  }
};

}  // namespace nettest

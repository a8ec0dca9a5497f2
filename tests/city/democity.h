// The demo city as a round has it before the build: its data written into a folder by the
// data tool's writers, the pieces and texture sets set up and the city file read.
#pragma once
#include <gtest/gtest.h>

#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "tests/support/testsupport.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "world/citydesc.h"
#include "world/placement.h"
#include "world/world.h"
#include "world/worldhooks.h"

namespace citytest {

// The folder must be the current one (a scratch folder is).
inline void loaddemocity(const char *folder) {
  ASSERT_EQ(qv::writecitydata(folder), 1);
  ASSERT_EQ(qv::writeblockfiles(folder), 1);
  qv::setuptilemodels();
  qv::initbuildingtexsets();
  qv::clearcity();
  ASSERT_EQ(qv::loadcity(), 1);
  qv::gamemode = 3;
  qv::isserver = 1;
}

// A test suite's demo city: a scratch folder (the current folder until the suite deletes
// it) holding the data, read as a round reads it; no render hooks in the build.
inline qvtest::scratchfolder *opendemocity() {
  auto *scratch = new qvtest::scratchfolder;
  loaddemocity(scratch->path().c_str());
  qv::worldhooks = {};
  return scratch;
}

}  // namespace citytest

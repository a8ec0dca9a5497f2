/*
 * Writes the demo city's data once per run into a temporary folder removed at exit, reads it as a
 * round does, and builds it into world 0 once. demodata keeps its outcome in a static, so a failed
 * write is not tried again. builddemocity chains demodata and loaddemocity, and remembers only
 * success.
 */
#include "bench/democity.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "bench/benchsupport.h"
#include "frame/logs.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "world/city.h"
#include "world/citydesc.h"
#include "world/placement.h"
#include "world/world.h"
#include "world/worldhooks.h"

namespace qvbench {

static std::string datafolder;

static void removedatafolder() {
  if (datafolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(datafolder, ignored);
  datafolder.clear();
}

const char *demodata() {
  static int ready = -1;
  if (ready >= 0) return ready ? datafolder.c_str() : nullptr;
  // Set before any step can fail, so every later call after a failure returns null at once.
  ready = 0;
  char folder[] = "/tmp/qvcitybenchXXXXXX";
  if (!mkdtemp(folder)) return nullptr;
  datafolder = folder;
  // Registered before the writing, so a partly written folder also goes at exit.
  qvbench::atexitcleanup(removedatafolder);
  if (!qv::writecitydata(folder) || !qv::writeblockfiles(folder)) return nullptr;
  ready = 1;
  return datafolder.c_str();
}

bool loaddemocity(const char *folder) {
  char previous[4096];
  if (!getcwd(previous, sizeof previous)) strcpy(previous, "/");  // an earlier bench's folder went
  if (chdir(folder) != 0) return false;
  qv::inittimer();
  qv::setuptilemodels();
  qv::initbuildingtexsets();
  qv::clearcity();
  bool loaded = qv::loadcity() == 1;
  qv::gamemode = 3;
  qv::isserver = 1;
  // The folder is restored before the load's result is checked, so it is restored whether or not
  // the city loaded.
  return chdir(previous) == 0 && loaded;
}

bool builddemocity() {
  static bool built = false;
  if (built) return true;
  const char *folder = demodata();
  if (!folder || !loaddemocity(folder)) return false;
  // Cleared so the build calls no window hooks.
  qv::worldhooks = {};
  qv::buildcity();
  built = true;
  return true;
}

}  // namespace qvbench

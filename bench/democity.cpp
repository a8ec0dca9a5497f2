#include "bench/democity.h"

#include <cstdlib>
#include <unistd.h>

#include "frame/logs.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "world/city.h"
#include "world/citydesc.h"
#include "world/placement.h"
#include "world/world.h"

namespace qvbench {

bool preparedemocity() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  char folder[] = "/tmp/qvcitybenchXXXXXX";
  ready = 0;
  if (!mkdtemp(folder)) return false;
  if (!qv::writecitydata(folder) || !qv::writeblockfiles(folder)) return false;
  if (chdir(folder) != 0) return false;
  qv::inittimer();
  qv::setuptilemodels();
  qv::initbuildingtexsets();
  qv::clearcity();
  if (!qv::loadcity()) return false;
  qv::gamemode = 3;
  ready = 1;
  return true;
}

}  // namespace qvbench

// The city description reader against arbitrary bytes, and the city build from every
// description it takes: the streets, intersections, map tiles and buildings (the demo
// city's building and block files, written by the data tool into a temporary start folder)
// laid into world 0 as a round builds them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "frame/state.h"
#include "fuzz/fuzzsupport.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "world/blocks.h"
#include "world/city.h"
#include "world/citydesc.h"
#include "world/placement.h"
#include "world/worldhooks.h"

namespace {

std::string folder, start;

void removefolder() {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

void check(bool ok, const char *what) { fuzzsupport::expect(ok, what); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  char made[] = "/tmp/qvfuzz-city-XXXXXX";
  if (!mkdtemp(made)) abort();
  folder = made;
  atexit(removefolder);
  char here[4096];
  if (!getcwd(here, sizeof here)) abort();
  start = here;
  if (qv::writeblockfiles(made) != 1 || qv::writecitydata(made) != 1) abort();
  // The tables the start-up makes that the build reads.
  qv::setuptilemodels();
  qv::initbuildingtexsets();
  qv::worldhooks = {};
  qv::gamemode = 3;
  qv::isserver = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (!f) return 0;
  int read = qv::readcitystream(f, "fuzz");
  fclose(f);
  if (!read) return 0;
  // A taken description is whole: every street joins two nodes of the table, every node
  // lies in the city world (which reaches past the 1,024 cells of the ground map).
  for (int s = 0; s < qv::numofstreets; s++) {
    const qv::street &st = qv::streets[s];
    check(st.a >= 0 && st.a < qv::numofstreetnodes && st.b >= 0 && st.b < qv::numofstreetnodes,
          "a street of a taken city joins no node");
  }
  for (int n = 0; n < qv::numofstreetnodes; n++) {
    const qv::streetnode &node = qv::streetnodes[n];
    check(node.x >= 0 && node.x < qv::citycellsacross && node.z >= 0 && node.z < qv::citycellsacross,
          "a node of a taken city lies outside the city world");
  }
  // The build reads the building files from the start folder; libFuzzer's findings go to
  // the folder it was started in.
  if (chdir(folder.c_str()) != 0) abort();
  qv::buildcity();
  if (chdir(start.c_str()) != 0) abort();
  check(qv::numofintersections == qv::numofstreetnodes, "an intersection for every street node");
  check(qv::numofroads == qv::numofstreets, "a road for every street");
  qv::addstreet(0, 1);
  qv::removestreet(0);
  return 0;
}

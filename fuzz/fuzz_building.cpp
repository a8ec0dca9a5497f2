// The building file reader against arbitrary bytes, followed by what the city builder
// does with a building it has read: renumbering, turning and the placement grid.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzzsupport.h"
#include "world/buildingfile.h"
#include "world/buildings.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (!f) return 0;
  int read = qv::readbuildingstream(f, 0, "fuzz");
  fclose(f);
  if (read) {
    qv::remapbuildinglists();
    qv::turnbuilding();
    qv::setupbuildinggrid();
    qv::iswallcell(0, 0, 0, 0, 1);
  }
  return 0;
}

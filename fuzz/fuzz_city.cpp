// The city description reader against arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzzsupport.h"
#include "world/citydesc.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (!f) return 0;
  if (qv::readcitystream(f, "fuzz")) {
    // A taken description is whole: every street joins two nodes of the table.
    for (int s = 0; s < qv::numofstreets; s++) {
      const qv::street &st = qv::streets[s];
      if (st.a < 0 || st.a >= qv::numofstreetnodes || st.b < 0 || st.b >= qv::numofstreetnodes) __builtin_trap();
    }
    qv::addstreet(0, 1);
    qv::removestreet(0);
  }
  fclose(f);
  return 0;
}

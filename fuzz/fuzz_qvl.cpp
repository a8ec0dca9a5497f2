// Feeds arbitrary bytes to the block file reader and builds a piece from whatever it
// accepts; nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzzsupport.h"
#include "frame/frame.h"
#include "world/blocks.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int once = (qv::setendianness(), 0);
  (void)once;
  if (size == 0) return 0;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (!f) return 0;
  int ok = qv::readblockstream(f, "fuzz");
  fclose(f);
  if (ok) {
    // Tessellate what was read, as the catalogue does, into a scratch record.
    qv::resetbuildlists();
    for (int i = 0; i < qv::blockfile.patchcount; i++) {
      const qv::blockpatch &p = qv::blockfile.patches[i];
      float points[16][3], uvs[16][2];
      for (int k = 0; k < 16; k++) {
        for (int e = 0; e < 3; e++) points[k][e] = p.points[k][e];
        uvs[k][0] = p.points[k][3];
        uvs[k][1] = p.points[k][4];
      }
      qv::tessellatepatch(points, uvs, p.usegments, p.uorder, p.vsegments, p.vorder, p.flags);
    }
    qv::storeblockmodel(65535);
    const int size3[3] = {qv::blockfile.sizex, qv::blockfile.sizey, qv::blockfile.sizez};
    qv::rotateblockmodel(65534, size3);
    qv::storeblockmodel(65534);
  }
  return 0;
}

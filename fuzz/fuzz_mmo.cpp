// Model files from any bytes: the reader must refuse what it cannot hold, and what it
// accepts must build the Lamp's model and collision shape within their tables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzzsupport.h"
#include "render/modelfile.h"
#include "render/models.h"
#include "world/itemtypes.h"

using namespace qv;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  initbullettypes();
  inititemtypes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (!f) return 0;
  int read = readmodelstream(f, "fuzz");
  fclose(f);
  if (!read) return 0;
  storemodelfile(0, itemlamp);
  const itemcollisionshape &shape = itemtypes[itemlamp].collisionshape;
  bool bad = shape.vertexcount < 0 || shape.vertexcount > maxitemshapevertices || shape.facecount < 0 ||
             shape.facecount > maxitemshapefaces || models[0].trianglecount > 2 * shape.facecount;
  for (int i = 0; i < shape.facecount && !bad; i++) {
    const itemshapeface &face = shape.faces[i];
    bad = face.cornercount < 3 || face.cornercount > 4;
    for (int k = 0; k < face.cornercount && !bad; k++) bad = face.corners[k] < 0 || face.corners[k] >= shape.vertexcount;
  }
  if (bad) {
    fprintf(fuzzsupport::findings(), "fuzz_mmo: an accepted file left a broken shape or model\n");
    abort();
  }
  return 0;
}

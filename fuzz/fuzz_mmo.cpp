// Model files from any bytes: the reader must refuse what it cannot hold, and what it
// accepts must build the Lamp's model and collision shape within their tables.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "render/modelfile.h"
#include "render/models.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

std::string folder;

void removefolder() {
  if (folder.empty()) return;
  unlink((folder + "/data/model/fuzz.mmo").c_str());
  rmdir((folder + "/data/model").c_str());
  rmdir((folder + "/data").c_str());
  rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  char path[] = "/tmp/qvfuzz-mmo-XXXXXX";
  if (!mkdtemp(path)) abort();
  folder = path;
  if (mkdir((folder + "/data").c_str(), 0755) != 0 || mkdir((folder + "/data/model").c_str(), 0755) != 0 ||
      chdir(path) != 0)
    abort();
  atexit(removefolder);
  initbullettypes();
  inititemtypes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = fopen("data/model/fuzz.mmo", "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  loadmodelfile(0, itemlamp, "fuzz");
  const itemcollisionshape &shape = itemtypes[itemlamp].collisionshape;
  bool bad = shape.vertexcount < 0 || shape.vertexcount > maxitemshapevertices || shape.facecount < 0 ||
             shape.facecount > maxitemshapefaces || models[0].trianglecount > 2 * maxmodelfileshapefaces;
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

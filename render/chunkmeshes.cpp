// Chunk structure meshes and their vertex-slot batches.
#include "render/chunks.h"

namespace qv {

// Filled by the world renderer (chunk structure meshes).
void buildchunkstructure(int chunk) {}

// Filled by the world renderer (vertex slots and material batches).
void buildchunkbatches(int chunk) {}

void buildstalechunks() {
  for (int c = 0; c < maxchunks; c++) {
    if (!chunks[c].used || !chunks[c].meshstale) continue;
    buildchunkstructure(c);
    buildchunkbatches(c);
    chunks[c].meshstale = 0;
  }
}

}  // namespace qv

// Chunk structure meshes and their vertex-slot batches.
#include "render/sim/rendersim.h"

namespace qv {

// Filled by the world renderer (chunk structure meshes).
void buildchunkstructure(int chunk) {}

// Filled by the world renderer (vertex slots and material batches).
void buildchunkbatches(int chunk) {}

}  // namespace qv

// The renderer's chunk data: structure meshes rebuilt for the chunks the world marks
// stale, and the interior slots, which the renderer gives back itself when the world has
// dropped a band's entry (world/world.h). Upload work is skipped while there is no GL
// context.
#pragma once
#include <cstdint>

#include "world/world.h"

namespace qv {

// ---- Chunk meshes ----

// Rebuilds the structure mesh of a used chunk from its structure layer, face materials
// and decor words.
void buildchunkstructure(int chunk);
// Packs the chunk's structure triangles per material into vertex slots.
void buildchunkbatches(int chunk);
// Rebuilds the mesh and batches of every chunk the world marked stale and clears the mark.
void buildstalechunks();

// ---- Interior cache ----

// One vertex of a built interior, also its layout in vertex pool 0.
struct interiorvertex {
  float position[3];
  float normal[3];
  float tangent[3];
  float u, v;
  float colour[3];
  uint8_t unused[8];
};
static_assert(sizeof(interiorvertex) == 64, "interior vertices are 64 bytes");

// The band interiors built so far, reused round robin. The arrays are heap blocks
// (malloc) owned by the slot.
constexpr int maxinteriormodels = maxinteriorslots;
struct interiormodel {
  int32_t owner;  // chunk, -1 free
  int32_t band;   // 0..3
  int32_t vertexcount;
  interiorvertex *vertices;
  int32_t trianglecount;
  int32_t *triangles;          // three vertex indices each
  int32_t *trianglematerials;  // one per triangle
  int32_t fincount;
};
extern interiormodel interiormodels[maxinteriormodels];
extern int interiormodelloc;  // the next slot to build into

// Gives the band's built interior back: the slot's owner becomes -1 and its arrays are
// freed; the band entry becomes -1 so that the band is built again.
void freechunkinterior(int chunk, int band);
// Every slot free, its arrays freed, the next slot 0.
void resetinteriormodels();
// Gives back every slot whose chunk no longer names it for its band (the world dropped the
// entry, or the chunk went out of use); after a world set-up, empties the whole cache.
void releasestaleinteriors();

}  // namespace qv

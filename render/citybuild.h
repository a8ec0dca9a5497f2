// The renderer's share of the city build: the facade atlas, the landscape tiles, the
// railway's model, the sector vertex buffer and the chunk vertex-slot bitmap. Each does
// nothing while there is no GL context. The city build calls them through the world's
// hooks (world/worldhooks.h), which the program fills with these.
#pragma once
#include <cstdint>

#include "world/worldhooks.h"

namespace qv {

// One bit per vertex slot of the shared sector buffer; a set bit is taken.
constexpr int vertexslotbitmapbytes = 4096;
extern uint8_t vertexslotbitmap[vertexslotbitmapbytes];
// Every slot free (the city build starts over).
void clearvertexslotbitmap();

// Draws one 128 x 128 atlas cell per texture pair into the 2048 x 2048 texture of the
// material.
void buildfacadeatlas(int material, int mipmaps, int wraps, int wrapt, int magfilter, int minfilter);
// The landscape's render tiles from the height map.
void alloclandscape();
// The rails' render model from the railway segments.
void buildrailwaymodel();
// Re-specifies the shared dynamic sector vertex buffer empty, with the given size.
void recreatesectorbuffer(int bytes);

}  // namespace qv

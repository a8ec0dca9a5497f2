// The renderer's share of the city build: the facade atlas, the landscape tiles, the
// railway's model, the sector vertex buffer and the chunk vertex slots. The city build
// calls them through the world's hooks (world/worldhooks.h), which the program fills with
// these. Without a GL context nothing is uploaded.
#pragma once
#include <cstdint>

#include "world/worldhooks.h"

namespace qv {

// Every vertex slot free (the city build starts over).
void resetvertexslots();

// The 2048 x 2048 facade atlas: 16 x 16 cells of 128 x 128 texels, cell i at column
// i & 15 and row i >> 4, bytes R, G, B, A, row 0 at the bottom.
constexpr int facadeatlasside = 2048;
uint8_t *facadeatlaspixels();
// Paints one cell per texture pair from the half-size level of the pair's wall material,
// with the window rectangle of its style cut in. A material without a 64 x 64 second
// level gives a flat grey tile (and a log line).
void paintfacadeatlas();
// Paints the atlas and makes it the texture of the material (wraps and filters as the
// world's codes or GL enums), with mipmaps when asked and 16-fold anisotropic filtering.
void buildfacadeatlas(int material, int mipmaps, int wraps, int wrapt, int magfilter, int minfilter);
// The landscape's render tiles from the height map.
void alloclandscape();
// The rails' render model from the railway segments.
void buildrailwaymodel();
// Re-specifies the shared dynamic sector vertex buffer empty, with the given size.
void recreatesectorbuffer(int bytes);

}  // namespace qv

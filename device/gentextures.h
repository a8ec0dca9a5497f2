// Pictures the program computes itself: the fixed materials, the icon and item
// textures, the random-vector texture, the placeholder, the carpet, the panel corner
// mask, and the billboard and newspaper drawn with text through a framebuffer.
#pragma once
#include <cstdint>

namespace qv {

// The framebuffer and renderbuffer names the main menu makes. Framebuffer 0 belongs to
// the renderer's render targets; framebuffer 1 is where the billboard and the
// newspaper are drawn.
constexpr int numframebuffers = 4;
constexpr int generatedframebuffer = 1;
extern uint32_t framebuffers[numframebuffers];
extern uint32_t renderbuffers[numframebuffers];
// Generates the names when the driver offers framebuffer objects (once).
void createframebuffers();

// Sets the slot's maximum anisotropy (capped by mostanisotropy: the driver's limit, 1 on a
// software rasteriser) when the driver offers it.
void setanisotropy(int slot, float amount);

// The noise sums of the material recipes (col and row of a 128 x 128 picture).
float materialnoise(int col, int row);    // four octaves, 0..16
float materialnoise41(int col, int row);  // material 41's sum
float marblenoise(int col, int row);      // -32..32

void generatetexture(int material, int mipmaps, int wraps, int wrapt, int magfilter,
                     int minfilter);
void buildicontextures(int slot, int mipmaps, int wraps, int wrapt, int magfilter, int minfilter);
void buildrandomvectexture(int slot);
void makeplaceholdertexture(int slot, int mipmaps, int wraps, int wrapt, int magfilter,
                            int minfilter);
void maketiletexture(int material);
void makecornertexture();

// Draws the billboard text into the material's texture; a material outside 0..255
// (no "billboard01" material) leaves every texture as it is.
void buildbillboardtexture(int material, const char *text);
// Draws newspaperlines (line 0 the headline, lines 1.. the body) into the newspaper
// texture slot and marks the newspaper up to date.
void buildreadmetexture();

}  // namespace qv

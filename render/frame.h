// What the game loop and the main menu need of the renderer: the 3D frame, the sector
// shadows, the clothing textures, the render-target switch and the GL buffer table.
#pragma once
#include <cstdint>

namespace qv {

// Restores relative mouse mode when captured, then rebuilds the render targets and the
// shader programs (after the options dialog changed the video mode).
void resumevideo();

// Draws one 3D frame from the camera.
void renderscene();
// Rebuilds a human's clothing texture when its look differs from the cached look.
void buildhumantexture(int human);

// The cached look of each person texture; -2 forces a rebuild (every game start).
constexpr int numpersontextures = 512;
extern int cachedappearances[numpersontextures];

// 1 while the renderer draws through its render targets (the main menu sets it; the
// render-target set-up clears it when it cannot make its framebuffer).
extern int rendertargetswitch;
// 1 once the scene framebuffer is complete; the game loop then copies it to the window.
extern int rendertargetready;

// The GL buffer table: 4096 pairs of names, made by the main menu.
constexpr int numbufferpairs = 4096;
struct bufferpair {
  uint32_t vertices;
  uint32_t indices;
};
extern bufferpair buffers[numbufferpairs];
// Pair numbers handed out by the main menu, in this order from 0.
extern int sectorbuffer, sectorshadowbuffer, finbuffer;
extern int spare4buffers;      // 4; the first holds the rails
extern int landscapebuffers;   // 1024 landscape patches
extern int modelbuffers;       // 512 render models
extern int modelshadowbuffers; // 512 model shadows
extern int debrisbuffers;      // 16 sprite-model debris
extern int poolbuffers;        // 16 vertex pools
extern int numusedbuffers;
// Hands out the numbers above; returns the count used.
int numberbuffers();

// What the renderer handed (or, without a GL context, would have handed) to the graphics
// card: the headless tests read these.
struct renderuploadcounts {
  int64_t sectorslots;        // 16-vertex slot updates of the sector buffer
  int64_t sectorfinvertices;  // fin vertices of the city's shadow buffer
  int64_t modelvertices;      // interleaved model vertices
  int64_t modelfinvertices;   // model fin vertices
  int64_t railwayvertices;
  int64_t skinnedvertices;    // body model vertices rewritten by skinning
  int64_t humantextures;      // clothing textures painted
};
extern renderuploadcounts renderuploads;

}  // namespace qv

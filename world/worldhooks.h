// What the world asks of the subsystems above it, through routines they register at
// start-up (program/hooks.cpp). An empty entry means "nothing to do": a process without a
// window builds the city and breaks panes without a renderer or a network behind it.
#pragma once

namespace qv {

// Texture parameters of the facade atlas, as the renderer maps them to GL.
enum : int { texwrapclamptoedge = 1, texfilterlinear = 1, texfilterlinearmipmaplinear = 2 };
// The size of the shared dynamic sector vertex buffer the city build asks for.
constexpr int sectorbufferbytes = 33554432;

struct worldhookrecord {
  // The renderer's share of the city build, in the order the build calls them: every
  // vertex slot free, the landscape's render tiles, the facade atlas of a material (one
  // 128 x 128 cell per texture pair), the sector vertex buffer re-specified empty, the
  // rails' render model.
  void (*clearvertexslots)();
  void (*alloclandscape)();
  void (*buildfacadeatlas)(int material, int mipmaps, int wraps, int wrapt, int magfilter,
                           int minfilter);
  void (*recreatesectorbuffer)(int bytes);
  void (*buildrailwaymodel)();
};
extern worldhookrecord worldhooks;

}  // namespace qv

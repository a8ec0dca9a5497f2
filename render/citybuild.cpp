// The renderer's share of the city build. The uploads are filled in by the world
// renderer; without a GL context every one returns at once.
#include "render/citybuild.h"

#include <cstring>

#include "frame/frame.h"

namespace qv {

uint8_t vertexslotbitmap[vertexslotbitmapbytes];

void clearvertexslotbitmap() { memset(vertexslotbitmap, 0, sizeof vertexslotbitmap); }

void buildfacadeatlas(int material, int mipmaps, int wraps, int wrapt, int magfilter, int minfilter) {
  if (!hasglcontext) return;
}

void alloclandscape() {
  if (!hasglcontext) return;
}

void buildrailwaymodel() {
  if (!hasglcontext) return;
}

void recreatesectorbuffer(int bytes) {
  if (!hasglcontext) return;
}

}  // namespace qv

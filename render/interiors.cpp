// The interior cache: 1024 slots of built band interiors, reused round robin.
#include <cstdlib>

#include "render/chunks.h"
#include "world/world.h"

namespace qv {

interiormodel interiormodels[maxinteriormodels];
int interiormodelloc = 0;

static void freeslotarrays(interiormodel &m) {
  free(m.vertices);
  free(m.triangles);
  free(m.trianglematerials);
  m.vertices = nullptr;
  m.triangles = nullptr;
  m.trianglematerials = nullptr;
  m.vertexcount = 0;
  m.trianglecount = 0;
  m.fincount = 0;
}

void freechunkinterior(int c, int b) {
  if (c < 0 || c >= maxchunks || b < 0 || b >= numbands) return;
  int slot = chunks[c].band[b];
  // A slot that went to another band since keeps its owner.
  if (slot >= 0 && slot < maxinteriormodels && interiormodels[slot].owner == c &&
      interiormodels[slot].band == b) {
    interiormodels[slot].owner = -1;
    freeslotarrays(interiormodels[slot]);
  }
  chunks[c].band[b] = -1;
}

void resetinteriormodels() {
  for (int i = 0; i < maxinteriormodels; i++) {
    interiormodels[i].owner = -1;
    freeslotarrays(interiormodels[i]);
  }
  interiormodelloc = 0;
}

static int setupsseen = 0;

void releasestaleinteriors() {
  if (setupsseen != worldsetups) {
    setupsseen = worldsetups;
    resetinteriormodels();
    return;
  }
  for (int i = 0; i < maxinteriormodels; i++) {
    interiormodel &m = interiormodels[i];
    if (m.owner < 0) continue;
    int c = m.owner, b = m.band;
    if (c < maxchunks && b >= 0 && b < numbands && chunks[c].used && chunks[c].band[b] == i) continue;
    m.owner = -1;
    freeslotarrays(m);
  }
}

// Every slot starts free.
[[maybe_unused]] static const bool slotsfree = (resetinteriormodels(), true);

}  // namespace qv

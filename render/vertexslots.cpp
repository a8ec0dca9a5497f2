// Vertex slots of the shared sector buffer and the per-chunk material batches.
#include <epoxy/gl.h>

#include <cstring>

#include "device/window.h"
#include "frame/frame.h"
#include "render/chunks.h"
#include "render/frame.h"
#include "render/renderlocal.h"
#include "render/scene.h"

namespace qv {

sectorvertex sectorvertices[sectorbuffervertices];
int32_t sectorindices[sectorbuffervertices][3];
uint32_t vertexslots[vertexslotwords];
int currentvertexslot;
materialbatch materialbatches[maxmaterials];

// How many of a chunk's batch records name slots the renderer holds for it. The world
// may reset a chunk's batch count when it hands the record to a new user; the slots are
// still given back from here.
static int heldbatches[maxchunks];

int allocvertexslot() {
  for (int w = 0; w < usablevertexslotwords; w++) {
    if (vertexslots[w] == 0xFFFFFFFFu) continue;
    int bit = __builtin_ctz(~vertexslots[w]);
    return (w * 32 + bit) * 16;
  }
  return -1;
}

void setvertexslot(int first, int value) {
  if (first < 0) return;
  int slot = first / 16;
  int word = slot >> 5;
  if (word >= usablevertexslotwords) return;
  if (value)
    vertexslots[word] |= 1u << (slot & 31);
  else
    vertexslots[word] &= ~(1u << (slot & 31));
}

void freechunkslots(int c) {
  if (c < 0 || c >= maxchunks) return;
  int held = heldbatches[c];
  if (held > maxchunkbatches) held = maxchunkbatches;
  for (int i = 0; i < held; i++) setvertexslot(chunks[c].batches[i].slot, 0);
  heldbatches[c] = 0;
  chunks[c].batchcount = 0;
}

void resetvertexslots() {
  memset(vertexslots, 0, sizeof vertexslots);
  memset(heldbatches, 0, sizeof heldbatches);
  for (int c = 0; c < maxchunks; c++) chunks[c].batchcount = 0;
  currentvertexslot = 0;
}

// The index entries of a slot that its batch does not use become degenerate triangles, so
// that the draws of neighbouring slots can be joined into one.
static void closeslot(int first, int triangles) {
  for (int e = triangles; e < 16; e++) sectorindices[first + e][0] = sectorindices[first + e][1] = sectorindices[first + e][2] = first;
}

static void uploadbatches(int c) {
  const chunk &ch = chunks[c];
  renderuploads.sectorslots += ch.batchcount;
  for (int i = 0; i < ch.batchcount; i++) closeslot(ch.batches[i].slot, ch.batches[i].triangles);
  if (!hasglcontext || !buffermade(buffers[sectorbuffer].vertices)) return;
  glBindBuffer(GL_ARRAY_BUFFER, buffers[sectorbuffer].vertices);
  for (int i = 0; i < ch.batchcount; i++) {
    int first = ch.batches[i].slot;
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(first) * GLintptr(sizeof(sectorvertex)),
                    16 * GLsizeiptr(sizeof(sectorvertex)), &sectorvertices[first]);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (!buffermade(buffers[sectorbuffer].indices)) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[sectorbuffer].indices);
  for (int i = 0; i < ch.batchcount; i++) {
    int first = ch.batches[i].slot;
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(first) * GLintptr(sizeof sectorindices[0]),
                    16 * GLsizeiptr(sizeof sectorindices[0]), &sectorindices[first]);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void buildchunkbatches(int c) {
  if (c < 0 || c >= maxchunks || !chunks[c].used) return;
  freechunkslots(c);
  chunk &ch = chunks[c];
  const chunkmesh &m = ch.mesh;
  if (m.trianglecount <= 0) return;

  // The triangles by material, each material's in ascending order.
  static int order[maxpiecebuild * 2];
  static int starts[maxmaterials + 1];
  int n = m.trianglecount < int(sizeof order / sizeof order[0]) ? m.trianglecount : int(sizeof order / sizeof order[0]);
  memset(starts, 0, sizeof starts);
  // A triangle that only casts a shadow is not drawn.
  auto drawnmaterial = [&](int t) {
    const int material = m.triangles[t].material;
    return (m.triangles[t].flags & structurenotdrawn) || material < 0 || material >= maxmaterials ? -1 : material;
  };
  for (int t = 0; t < n; t++) {
    int material = drawnmaterial(t);
    if (material >= 0) starts[material + 1]++;
  }
  for (int k = 0; k < maxmaterials; k++) starts[k + 1] += starts[k];
  {
    int fill[maxmaterials];
    memcpy(fill, starts, sizeof fill);
    for (int t = 0; t < n; t++) {
      int material = drawnmaterial(t);
      if (material >= 0) order[fill[material]++] = t;
    }
  }

  int slot = allocvertexslot();
  int placed[15];
  for (int material = 0; material < maxmaterials; material++) {
    if (starts[material] == starts[material + 1]) continue;
    int count = 0;  // vertices placed in the current slot
    chunkbatch open = {uint8_t(material), 0, {0, 0}, slot};
    for (int at = starts[material]; at < starts[material + 1]; at++) {
      const sectortriangle &t = m.triangles[order[at]];
      if (count + 3 > 15 || open.triangles + 1 > 15) {
        setvertexslot(slot, 1);
        ch.batches[ch.batchcount++] = open;
        heldbatches[c] = ch.batchcount;
        slot = allocvertexslot();
        count = 0;
        open = {uint8_t(material), 0, {0, 0}, slot};
      }
      if (slot < 0 || ch.batchcount >= maxchunkbatches) {
        renderlog("chunk %d: %s; %d of its %d triangles are not drawn", c,
                  slot < 0 ? "no free vertex slot is left" : "its batch list is full",
                  starts[maxmaterials] - at, starts[maxmaterials]);
        uploadbatches(c);
        return;
      }
      int entry = slot + open.triangles;
      for (int k = 0; k < 3; k++) {
        int vertex = t.corners[k];
        int place = -1;
        for (int p = 0; p < count && place < 0; p++)
          if (placed[p] == vertex) place = p;
        if (place < 0) {
          sectorvertices[slot + count] = m.vertices[vertex];
          placed[count] = vertex;
          place = count++;
        }
        sectorindices[entry][k] = slot + place;
      }
      open.triangles++;
    }
    if (open.triangles > 0) {
      setvertexslot(slot, 1);
      ch.batches[ch.batchcount++] = open;
      heldbatches[c] = ch.batchcount;
      slot = allocvertexslot();
    }
  }
  currentvertexslot = slot;
  uploadbatches(c);
}

void clearmaterialbatches() {
  for (materialbatch &b : materialbatches) b.count = 0;
}

int gatherchunkbatches(int c) {
  if (c < 0 || c >= maxchunks || !chunks[c].used) return 0;
  const chunk &ch = chunks[c];
  int added = 0;
  for (int i = 0; i < ch.batchcount && i < maxchunkbatches; i++) {
    const chunkbatch &b = ch.batches[i];
    materialbatch &table = materialbatches[b.material];
    if (table.count >= maxmaterialdraws) {
      framecount.droppeddraws++;
      continue;
    }
    table.indexcounts[table.count] = 3 * b.triangles;
    table.firstindices[table.count] = b.slot;
    table.count++;
    added++;
  }
  return added;
}

// One round of buildstalechunkswithin: the chunks rebuilt; `deferred` the stale chunks past
// the budget, `marked` the neighbours marked stale again.
static int buildstaleround(int budget, int *deferred, int *marked) {
  static int batch[maxchunks];
  static char inbatch[maxchunks], changed[maxchunks];
  int built = 0;
  *deferred = *marked = 0;
  for (int c = 0; c < maxchunks; c++) {
    chunk &ch = chunks[c];
    if (!ch.used) {
      // A chunk the world let go: its mesh and slots come back.
      if (heldbatches[c] > 0) freechunkslots(c);
      if (ch.mesh.vertices || ch.mesh.triangles) freechunkmesh(c);
      forgetchunkstructure(c);
      continue;
    }
    if (heldbatches[c] != ch.batchcount) freechunkslots(c);
    if (!ch.meshstale) continue;
    // Past the budget the chunk keeps its old mesh and batches until a later frame.
    if (budget >= 0 && built >= budget) {
      (*deferred)++;
      continue;
    }
    batch[built++] = c;
  }
  buildchunkstructures(batch, built, changed);
  for (int i = 0; i < built; i++) {
    buildchunkbatches(batch[i]);
    chunks[batch[i]].meshstale = 0;
    inbatch[batch[i]] = 1;
  }
  // A chunk whose corners on its box changed: its neighbours outside the batch were built
  // with the old ones.
  for (int i = 0; i < built; i++) {
    const chunk &ch = chunks[batch[i]];
    for (int d = 0; d < 27 && changed[i]; d++) {
      const int n = findcellchunk(ch.world, (ch.x + d % 3 - 1) * 8, (ch.y + d / 9 - 1) * 8, (ch.z + d / 3 % 3 - 1) * 8);
      if (n < 0 || !chunks[n].used || inbatch[n] || chunks[n].meshstale) continue;
      chunks[n].meshstale = 1;
      (*marked)++;
    }
  }
  for (int i = 0; i < built; i++) inbatch[batch[i]] = 0;
  return built;
}

int buildstalechunkswithin(int budget) {
  int built = 0, deferred = 0, marked = 0;
  // Without a budget the neighbours marked again are built in the same call.
  do built += buildstaleround(budget, &deferred, &marked);
  while (budget < 0 && marked > 0);
  framecount.chunksrebuilt = built;
  framecount.chunksdeferred = deferred + marked;
  return built;
}

void buildstalechunks() { buildstalechunkswithin(-1); }

}  // namespace qv

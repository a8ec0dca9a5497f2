// Worlds, regions and chunks: the cell addressing, the allocation of regions and chunks,
// the plain cell readers and the rebuild and shadow flags.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/largeblocks.h"
#include "world/world.h"
#include "world/worldhooks.h"

namespace qv {

world worlds[maxworlds];
chunk chunks[maxchunks];
int worldsetups = 0;
worldhookrecord worldhooks = {};

// Chunks whose rebuild flag went up, each at most once (chunk.queued).
static int dirtylist[maxchunks];
static int dirtycount = 0;

// The chunk records and region entries ever taken lie below these marks, and no chunk
// below firstfreechunk is free: the scans over the tables stop early, and records never
// taken are never touched (the chunk table is 18 MB, most of it never used).
static int chunkmark = 0;
static int firstfreechunk = 0;
static int regionmark[maxworlds];

// The layer blocks: chunk c's block is the c-th of one reserved zero-filled arena, so a
// fresh block needs no clearing and the first build takes few page faults; heap blocks
// where the arena cannot be had.
static chunklayers *layerarena() {
  static chunklayers *arena = static_cast<chunklayers *>(reservezeroed(sizeof(chunklayers) * maxchunks));
  return arena;
}

static void queuechunk(int c) {
  if (chunks[c].queued) return;
  chunks[c].queued = 1;
  dirtylist[dirtycount++] = c;
}

// A region table the size of the city's (64 x 8 x 64) is 32768 entries; far larger
// requests are refused rather than allocated.
static const long maxregiontable = 1L << 22;

void initworld(int w, const float *origin, int regionsx, int regionsy, int regionsz, float cellsize) {
  if (w < 0 || w >= maxworlds) return;
  if (regionsx <= 0 || regionsy <= 0 || regionsz <= 0) return;
  long entries = long(regionsx) * regionsy;
  if (entries > maxregiontable) return;
  entries *= regionsz;
  if (entries > maxregiontable) return;
  int32_t *table = static_cast<int32_t *>(malloc(size_t(entries) * sizeof(int32_t)));
  if (!table) return;
  for (long i = 0; i < entries; i++) table[i] = -1;

  world &wd = worlds[w];
  free(wd.regiontable);
  wd.regiontable = table;
  wd.active = 1;
  for (int k = 0; k < 3; k++) wd.origin[k] = origin ? origin[k] : 0.0f;
  for (int k = 0; k < 9; k++) wd.axes[k] = (k % 4 == 0) ? 1.0f : 0.0f;
  wd.size[0] = regionsx;
  wd.size[1] = regionsy;
  wd.size[2] = regionsz;
  wd.cellsize = cellsize;
  wd.invcellsize = 1.0f / cellsize;
  for (int r = 0; r < regionmark[w]; r++) wd.regions[r].used = 0;
  regionmark[w] = 0;

  // Every built interior goes: the band entries that name a slot are dropped first, so
  // no chunk of another world keeps a slot that is handed out again.
  for (int c = 0; c < chunkmark; c++) {
    if (!chunks[c].used) continue;
    for (int b = 0; b < numbands; b++)
      if (chunks[c].band[b] >= 0) chunks[c].band[b] = -1;
  }
  worldsetups++;

  for (int c = 0; c < chunkmark; c++)
    if (chunks[c].used && chunks[c].world == w) {
      chunks[c].used = 0;
      if (c < firstfreechunk) firstfreechunk = c;
    }

  for (int k = 0; k < 3; k++) {
    wd.boxmin[k] = wd.origin[k];
    wd.boxmax[k] = wd.origin[k] + cellsize * 64.0f * float(wd.size[k]);
  }
}

int findfreeregion(int w) {
  if (w < 0 || w >= maxworlds) return -1;
  for (int r = 0; r < regionmark[w]; r++)
    if (!worlds[w].regions[r].used) return r;
  return regionmark[w] < maxregions ? regionmark[w] : -1;
}

static int regionslot(const world &wd, int rx, int ry, int rz) {
  return (ry * wd.size[2] + rz) * wd.size[0] + rx;
}

int allocregion(int w, int rx, int ry, int rz) {
  if (w < 0 || w >= maxworlds) return -1;
  world &wd = worlds[w];
  if (!wd.regiontable) return -1;
  if (rx < 0 || ry < 0 || rz < 0 || rx >= wd.size[0] || ry >= wd.size[1] || rz >= wd.size[2])
    return -1;
  int r = findfreeregion(w);
  if (r < 0) return -1;
  wd.regiontable[regionslot(wd, rx, ry, rz)] = r;
  wd.regions[r].used = 1;
  if (r >= regionmark[w]) regionmark[w] = r + 1;
  for (int i = 0; i < 512; i++) wd.regions[r].chunks[i] = -1;
  return r;
}

int findfreechunk() {
  for (int c = firstfreechunk; c < maxchunks; c++)
    if (!chunks[c].used) {
      firstfreechunk = c;
      return c;
    }
  firstfreechunk = maxchunks;
  return -1;
}

int allocchunk(int w, int region, int cx, int cy, int cz) {
  if (w < 0 || w >= maxworlds || region < 0 || region >= maxregions) return -1;
  world &wd = worlds[w];
  if (cx < 0 || cy < 0 || cz < 0 || (cx >> 3) >= wd.size[0] || (cy >> 3) >= wd.size[1] ||
      (cz >> 3) >= wd.size[2])
    return -1;
  int c = findfreechunk();
  if (c < 0) return -1;
  chunk &ch = chunks[c];
  bool fresh = !ch.layers;
  if (fresh) {
    chunklayers *arena = layerarena();
    ch.layers = arena ? arena + c : static_cast<chunklayers *>(calloc(1, sizeof(chunklayers)));
    if (!ch.layers) return -1;
  }
  wd.regions[region].chunks[(cy & 7) * 64 + (cz & 7) * 8 + (cx & 7)] = c;
  ch.used = 1;
  ch.world = w;
  ch.x = cx;
  ch.y = cy;
  ch.z = cz;
  if (!fresh) {
    memset(ch.layers->structurelayer, 0, sizeof ch.layers->structurelayer);
    memset(ch.layers->objectlayer, 0, sizeof ch.layers->objectlayer);
    memset(ch.layers->modellayer, 0, sizeof ch.layers->modellayer);
  }
  if (c >= chunkmark) chunkmark = c + 1;
  if (c == firstfreechunk) firstfreechunk = c + 1;
  for (int b = 0; b < numbands; b++) ch.band[b] = -1;
  ch.meshstale = 0;
  ch.batchcount = 0;
  // A flag left up by the record's earlier user still asks for a rebuild.
  if (ch.rebuild) queuechunk(c);
  return c;
}

int findcellchunk(int w, int x, int y, int z) {
  if (w < 0 || w >= maxworlds) return -1;
  if (x < 0 || y < 0 || z < 0) return -1;
  const world &wd = worlds[w];
  int rx = x >> 6, ry = y >> 6, rz = z >> 6;
  if (rx >= wd.size[0] || ry >= wd.size[1] || rz >= wd.size[2] || !wd.regiontable) return -1;
  int r = wd.regiontable[regionslot(wd, rx, ry, rz)];
  if (r < 0) return -1;
  return wd.regions[r].chunks[((y >> 3) & 7) * 64 + ((z >> 3) & 7) * 8 + ((x >> 3) & 7)];
}

int getcell(int w, int x, int y, int z) {
  int c = findcellchunk(w, x, y, z);
  if (c < 0) return 0;
  return chunks[c].layers->structurelayer[cellindex(x, y, z)];
}

int getfacematerial(int w, int x, int y, int z, int i) {
  int c = findcellchunk(w, x, y, z);
  if (c < 0 || i < 0 || i > 7) return -1;
  return chunks[c].layers->facematerials[cellindex(x, y, z) * 8 + i];
}

void setchunkdirty(int w, int x, int y, int z) {
  int c = findcellchunk(w, x, y, z);
  if (c < 0) return;
  chunks[c].rebuild = 1;
  queuechunk(c);
}

void setchunkshadowdirty(int w, int x, int y, int z) {
  int c = findcellchunk(w, x, y, z);
  if (c < 0) return;
  chunks[c].shadowdirty = 1;
  chunks[c].bandshadow[(y >> 1) & 3] = 1;
}

void markchunkvisible(int w, int x, int y, int z) {
  int c = findcellchunk(w, x, y, z);
  if (c < 0) return;
  chunks[c].visible = 1;
  chunks[c].bandvisible[(y >> 1) & 3] = 1;
}

void rebuildchunk(int c) {
  if (c < 0 || c >= maxchunks || !chunks[c].used) return;
  chunks[c].meshstale = 1;
  for (int b = 0; b < numbands; b++) chunks[c].band[b] = -1;
  chunks[c].rebuild = 0;
}

int takedirtychunks(int *out, int max) {
  // Drop the entries that no longer ask for anything, then hand out the lowest numbers.
  int kept = 0;
  for (int i = 0; i < dirtycount; i++) {
    int c = dirtylist[i];
    if (chunks[c].used && chunks[c].rebuild)
      dirtylist[kept++] = c;
    else
      chunks[c].queued = 0;
  }
  dirtycount = kept;
  std::sort(dirtylist, dirtylist + dirtycount);
  int n = std::min(std::max(max, 0), dirtycount);
  for (int i = 0; i < n; i++) {
    out[i] = dirtylist[i];
    chunks[out[i]].queued = 0;
  }
  std::copy(dirtylist + n, dirtylist + dirtycount, dirtylist);
  dirtycount -= n;
  return n;
}

void rebuilddirtychunks() {
  static int batch[maxchunks];
  int n = takedirtychunks(batch, maxchunks);
  for (int i = 0; i < n; i++) rebuildchunk(batch[i]);
}

}  // namespace qv

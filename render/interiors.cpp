// The interior cache: 1024 slots of built band interiors, reused round robin. A band is
// built when it is first seen: the block pieces of its object layer (merged quads, broken
// panes left out), the prop models of its model layer and the part lists, with shadow
// fins into a vertex pool.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/debugrecords.h"
#include "device/pools.h"
#include "device/textures.h"
#include "frame/logs.h"
#include "frame/mathlib.h"
#include "render/chunks.h"
#include "render/renderlocal.h"
#include "render/shadowfins.h"
#include "world/world.h"

namespace qv {

// Builds the interiors of chunk bands and caches them in a fixed array of slots taken round robin.
// A chunk's band entry holds its slot index, -1 when the band still has to be built, or -2 when it
// is empty or was abandoned. buildinterior gathers the band's block pieces into the shared
// structurelists and its placed models and part lists into a scratch record. It then merges and
// splits quads, links edges for shadow fins, uploads fins and vertices to pools, and sorts
// triangles into material groups. releasestaleinteriors frees slots whose chunk no longer points
// at them, or frees all of them when worldsetups changes.
interiormodel interiormodels[maxinteriormodels];
// The slot the next build takes. It wraps with a mask, so maxinteriormodels has to be a power of
// two.
int interiormodelloc = 0;
interiorbuildstats interiorstats;

// Frees a slot's arrays and gives its pool ranges back.
static void freeslot(int slot) {
  // Owner and band are left as they are; every caller clears or overwrites them itself.
  interiormodel &m = interiormodels[slot];
  free(m.vertices);
  free(m.triangles);
  free(m.trianglematerials);
  m.vertices = nullptr;
  m.triangles = nullptr;
  m.trianglematerials = nullptr;
  m.vertexcount = 0;
  m.trianglecount = 0;
  m.fincount = 0;
  m.placedmodelcount = 0;
  m.partlistcount = 0;
  m.groupcount = 0;
  // Both ranges are keyed by the slot: pool 0 holds the mesh vertices and interiorfinpool(slot)
  // holds the shadow fins.
  freevertexrange(0, slot);
  freevertexrange(interiorfinpool(slot), slot);
}

void freechunkinterior(int c, int b) {
  // Out-of-range chunk or band numbers are ignored.
  if (c < 0 || c >= maxchunks || b < 0 || b >= numbands) return;
  int slot = chunks[c].band[b];
  // A slot that went to another band since keeps its owner.
  if (slot >= 0 && slot < maxinteriormodels && interiormodels[slot].owner == c &&
      interiormodels[slot].band == b) {
    interiormodels[slot].owner = -1;
    freeslot(slot);
  }
  // The entry becomes -1 even when it was -2, so the band is built again when it is next seen.
  chunks[c].band[b] = -1;
}

// Frees every slot and starts taking slots from 0 again. Chunk band entries are not touched here.
void resetinteriormodels() {
  for (int i = 0; i < maxinteriormodels; i++) {
    interiormodels[i].owner = -1;
    freeslot(i);
  }
  interiormodelloc = 0;
}

// The worldsetups value at the last call of releasestaleinteriors.
static int setupsseen = 0;

// A slot is kept only when its owner chunk is in use and its band entry still names this slot.
// Every other owned slot is freed.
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
    // c is not negative here, because slots with a negative owner were skipped above.
    if (c < maxchunks && b >= 0 && b < numbands && chunks[c].used && chunks[c].band[b] == i) continue;
    m.owner = -1;
    freeslot(i);
  }
}

// Every slot starts free.
[[maybe_unused]] static const bool slotsfree = (resetinteriormodels(), true);

// ---- Building a band ----

// The interior key of a build vertex: its position relative to the chunk's lowest corner
// rounded to whole units, and its normal rounded to -1, 0 or 1.
static int interiorkey(const float *p, const float *n) {
  // Each coordinate goes into 8 bits and each normal component, shifted to 0..2, into 2 bits. For
  // example, p = (3.2, 0, 7.6) with n = (0, 1, 0) gives x 3, y 0, z 8 and a 1, b 2, c 1, which
  // makes 3 | 8 << 16 | 1 << 24 | 2 << 26 | 1 << 28.
  uint32_t x = uint32_t(lrintf(p[0])), y = uint32_t(lrintf(p[1])), z = uint32_t(lrintf(p[2]));
  uint32_t a = uint32_t(lrintf(n[0] + 1)), b = uint32_t(lrintf(n[1] + 1)), c = uint32_t(lrintf(n[2] + 1));
  return int(x | y << 8 | z << 16 | a << 24 | b << 26 | c << 28);
}

// A material is glass when its window field is nonzero. Indexes out of range are never glass.
static bool glassmaterial(int m) { return m >= 0 && m < maxmaterials && materials[m].window != 0; }

// The cell, band and chunk an interior build works on.
struct bandcontext {
  // The chunk's cell layers, indexed through cellindex.
  const chunklayers *layers;
  float s;            // cell size
  float corner[3];    // the chunk's lowest corner in world space (O + W)
};

// Appends one block piece of the object layer to the build lists, but for the quads that the
// structure mesh draws on the faces of its cell (`shownfaces`).
static void addinteriorpiece(const bandcontext &ctx, int x, int y, int z, int n, int shownfaces) {
  structurebuildlists &l = structurelists;
  // The low 16 bits of the cell value choose the block model, and bits 16 to 25 flag broken panes.
  const int cv = ctx.layers->objectlayer[n];
  const int broken = (cv >> 16) & 0x3FF;
  const blockmodel &b = blockmodels[uint32_t(cv) & 0xFFFFu];
  // Each cell has eight object material bytes and eight face material words.
  const uint8_t *objectmaterials = ctx.layers->objectmaterials + n * 8;
  const uint16_t *words = ctx.layers->facematerials + n * 8;
  const int decor = ctx.layers->decorlayer[n];
  const float s = ctx.s;
  // The build index of this piece's first vertex. The model's corner indexes are offset by it.
  const int first = l.vertexcount;
  for (int v = 0; v < b.vertexcount; v++) {
    // A null entry ends the piece early; buildinterior tests l.overflow after its cell loop.
    piecebuildvertex *bv = appendentry(l.vertices, l.vertexcount, maxpiecebuild, l.overflow);
    if (!bv) return;
    // The chunk-local position: the cell plus the model's offset within it, times the cell size.
    float p[3] = {(float(x) + b.positions[v * 3]) * s, (float(y) + b.positions[v * 3 + 1]) * s,
                  (float(z) + b.positions[v * 3 + 2]) * s};
    if (b.normals) memcpy(bv->normal, b.normals + v * 3, sizeof bv->normal);
    if (b.tangents) memcpy(bv->tangent, b.tangents + v * 3, sizeof bv->tangent);
    if (b.texcoords) {
      bv->texcoord[0] = b.texcoords[v * 2];
      bv->texcoord[1] = b.texcoords[v * 2 + 1];
    }
    // The key is taken from the chunk-local position, before the corner is added on the next line.
    bv->key = interiorkey(p, bv->normal);
    for (int a = 0; a < 3; a++) bv->position[a] = p[a] + ctx.corner[a];
    // Vertices start white; palette slots below may colour them.
    bv->colour[0] = bv->colour[1] = bv->colour[2] = 1;
  }
  for (int q = 0; q < b.quadcount; q++) {
    // Quads that pieceoutsideface places on a shown face of the cell are skipped.
    if (pieceoutsideface(b, q, shownfaces, nullptr) >= 0) continue;
    // The first quadgroups quads of the model are panes.
    const bool pane = q < b.quadgroups;
    // Only panes 0 to 9 have a broken bit, which matches the 10-bit field.
    if (pane && q < 10 && (broken >> q) & 1) continue;  // a broken pane is left out
    const int *c = b.quads + q * 4;
    bool valid = true;
    // A quad with any corner outside the model's vertex range is dropped.
    for (int k = 0; k < 4; k++) valid = valid && c[k] >= 0 && c[k] < b.vertexcount;
    if (!valid) continue;
    piecebuildquad *bq = appendentry(l.quads, l.quadcount, maxpiecebuild, l.overflow);
    if (!bq) return;
    for (int k = 0; k < 4; k++) bq->corners[k] = first + c[k];
    const int slot = b.quadmaterials ? b.quadmaterials[q] : 0;
    // Panes always get windowmaterial. Other quads map their slot through the cell's materials.
    bq->material = pane ? windowmaterial : pieceslotmaterial(slot, objectmaterials, words);
    bq->extra = b.quadflags ? b.quadflags[q] : 0;
    const piecebuildvertex *bv = l.vertices;
    // The face normal comes from the quad's first three corners.
    trianglenormal(bq->normal, bv[bq->corners[0]].position, bv[bq->corners[1]].position, bv[bq->corners[2]].position);
    // Slots 9 to 12 take palette colours 1 to 4 of the cell's decor value. The colour is written
    // into all four corner vertices, so other quads that share those vertices get it as well.
    if (slot >= 9 && slot <= 12) {
      const float *colour = palettecolour(decor, slot - 8);
      for (int k = 0; k < 4; k++) memcpy(l.vertices[bq->corners[k]].colour, colour, sizeof(float) * 3);
    }
  }
  for (int t = 0; t < b.trianglecount; t++) {
    const int *c = b.triangles + t * 3;
    bool valid = true;
    for (int k = 0; k < 3; k++) valid = valid && c[k] >= 0 && c[k] < b.vertexcount;
    if (!valid) continue;
    piecebuildtriangle *bt = appendentry(l.triangles, l.trianglecount, maxpiecebuild, l.overflow);
    if (!bt) return;
    for (int k = 0; k < 3; k++) bt->corners[k] = first + c[k];
    const int slot = b.trianglematerials ? b.trianglematerials[t] : 0;
    // Triangle slots 0 to 7 pick a cell material; any other slot gives material 0.
    bt->material = slot >= 0 && slot < 8 ? objectmaterials[slot] : 0;
    bt->extra = 0;
    // A triangle takes the vertex normal of its first corner, not a computed face normal.
    memcpy(bt->normal, l.vertices[bt->corners[0]].normal, sizeof bt->normal);
    for (int e = 0; e < 3; e++) bt->neighbours[e] = -1;
  }
}

// The placed models and part lists of the band, into the slot's tables of a scratch
// record; false when a table is full.
static bool addbandmodels(const bandcontext &ctx, int band, interiormodel &out) {
  const float up[3] = {0, 1, 0};
  const float pi = 3.14159265358979f;
  const float s = ctx.s;
  // A band covers the two cell layers y = 2 * band and 2 * band + 1, each 8 by 8 cells.
  for (int y = 2 * band; y < 2 * band + 2; y++)
    for (int z = 0; z < 8; z++)
      for (int x = 0; x < 8; x++) {
        const int n = cellindex(x, y, z);
        const int mv = ctx.layers->modellayer[n];
        // The point at the centre of the cell's floor: middle in x and z, bottom in y.
        const float floorcentre[3] = {(float(x) + 0.5f) * s + ctx.corner[0], float(y) * s + ctx.corner[1],
                                      (float(z) + 0.5f) * s + ctx.corner[2]};
        // A model value packs kind in bits 0 to 9, quarter turns in bits 10 and 11, and index in
        // bits 12 to 23. For example, 0x2405 gives kind 5, 1 turn, index 2 and exit 3.
        if (mv > 0) {
          if (out.placedmodelcount >= maxinteriorplacedmodels) return false;
          interiorplacedmodel &pm = out.placedmodels[out.placedmodelcount++];
          pm.kind = mv & 0x3FF;
          const int turns = (mv >> 10) & 3;
          pm.index = (mv >> 12) & 0xFFF;
          // The exit is the facing two quarter turns away from the model's turn.
          pm.exit = (turns + 2) & 3;
          float offset[3] = {0, 0, 0};
          // Kinds outside the collision models get no offset.
          if (pm.kind < maxcollisionmodels) memcpy(offset, collisionmodels[pm.kind].offset, sizeof offset);
          identitymatrix(pm.axes);
          // The offset and the axes turn together around y, by a quarter turn per step.
          if (turns) {
            rotatearoundaxis(offset, up, float(turns) * pi / 2);
            rotatematrixaroundaxis(pm.axes, up, float(turns) * pi / 2);
          }
          for (int a = 0; a < 3; a++) pm.position[a] = floorcentre[a] + offset[a];
        }
        const int pv = ctx.layers->partlistlayer[n];
        // Any nonzero value adds a part list. Only its low 10 bits are kept.
        if (pv != 0) {
          if (out.partlistcount >= maxinteriorpartlists) return false;
          interiorpartlist &pl = out.partlists[out.partlistcount++];
          pl.partlist = pv & 0x3FF;
          memcpy(pl.position, floorcentre, sizeof pl.position);
        }
      }
  return true;
}

// Quads to triangle pairs linked across their diagonal, after the piece triangles.
static void interiorquadstotriangles() {
  structurebuildlists &l = structurelists;
  // The count is fixed first; the halves are appended after the piece triangles already in the
  // list.
  const int quads = l.quadcount;
  for (int q = 0; q < quads; q++) {
    const piecebuildquad qd = l.quads[q];
    piecebuildtriangle *t1 = appendentry(l.triangles, l.trianglecount, maxpiecebuild, l.overflow);
    piecebuildtriangle *t2 = appendentry(l.triangles, l.trianglecount, maxpiecebuild, l.overflow);
    if (!t1 || !t2) return;
    const int i1 = int(t1 - l.triangles), i2 = int(t2 - l.triangles);
    // Both halves take the vertex normal of corner 0 of the quad.
    const float *normal = l.vertices[qd.corners[0]].normal;
    // The split runs along the diagonal from corner 0 to corner 2. It is edge 2 (c2 to c0) of the
    // first half and edge 0 (c0 to c2) of the second, running opposite ways.
    const int corners[2][3] = {{qd.corners[0], qd.corners[1], qd.corners[2]}, {qd.corners[0], qd.corners[2], qd.corners[3]}};
    piecebuildtriangle *pair[2] = {t1, t2};
    for (int h = 0; h < 2; h++) {
      piecebuildtriangle &t = *pair[h];
      memcpy(t.corners, corners[h], sizeof t.corners);
      t.material = qd.material;
      t.extra = qd.extra;
      memcpy(t.normal, normal, sizeof t.normal);
      for (int e = 0; e < 3; e++) t.neighbours[e] = -1;
    }
    // The halves are linked across the diagonal here, so linkinterioredges only fills their outer
    // edges.
    t1->neighbours[2] = i2;
    memcpy(t1->neighbournormals[2], normal, sizeof(float) * 3);
    t2->neighbours[0] = i1;
    memcpy(t2->neighbournormals[0], normal, sizeof(float) * 3);
  }
}

// Glass triangles and triangles with bit 2 of extra cast no shadow.
static bool castsshadow(const piecebuildtriangle &t) { return !glassmaterial(t.material) && !(t.extra & 2); }

// Links the open edges of shadow-casting triangles that run opposite ways between the
// same vertices (position, normal and colour), the lowest indices first.
static void linkinterioredges() {
  structurebuildlists &l = structurelists;
  const int n = l.trianglecount;
  // Six floats per triangle: the box minimum at 0 to 2 and the maximum at 3 to 5.
  std::vector<float> boxes(size_t(n) * 6);
  for (int t = 0; t < n; t++) {
    float *b = &boxes[size_t(t) * 6];
    for (int a = 0; a < 3; a++) {
      b[a] = b[a + 3] = l.vertices[l.triangles[t].corners[0]].position[a];
      for (int k = 1; k < 3; k++) {
        float p = l.vertices[l.triangles[t].corners[k]].position[a];
        b[a] = fminf(b[a], p);
        b[a + 3] = fmaxf(b[a + 3], p);
      }
    }
  }
  // Every pair i < j of shadow casters is tried, which costs quadratic time in the triangle count.
  for (int i = 0; i < n; i++) {
    piecebuildtriangle &ti = l.triangles[i];
    if (!castsshadow(ti)) continue;
    const float *bi = &boxes[size_t(i) * 6];
    for (int j = i + 1; j < n; j++) {
      // The scan for i stops once all three of its edges are linked.
      if (ti.neighbours[0] >= 0 && ti.neighbours[1] >= 0 && ti.neighbours[2] >= 0) break;
      piecebuildtriangle &tj = l.triangles[j];
      if (!castsshadow(tj)) continue;
      const float *bj = &boxes[size_t(j) * 6];
      bool apart = false;
      // Boxes more than 0.0001 apart on any axis cannot share an edge.
      for (int a = 0; a < 3 && !apart; a++) apart = bj[a] > bi[a + 3] + 0.0001f || bi[a] > bj[a + 3] + 0.0001f;
      if (apart) continue;
      for (int e = 0; e < 3; e++)
        for (int f = 0; f < 3; f++) {
          // An edge links only once, so the first match in index order wins.
          if (ti.neighbours[e] != -1 || tj.neighbours[f] != -1) continue;
          // Edge e of i runs from corner e to corner e + 1. It matches edge f of j when that edge
          // runs between the same vertices the other way.
          if (!samepiecevertex(ti.corners[e], tj.corners[(f + 1) % 3])) continue;
          if (!samepiecevertex(ti.corners[(e + 1) % 3], tj.corners[f])) continue;
          ti.neighbours[e] = j;
          memcpy(ti.neighbournormals[e], tj.normal, sizeof tj.normal);
          tj.neighbours[f] = i;
          memcpy(tj.neighbournormals[f], ti.normal, sizeof ti.normal);
        }
    }
  }
}

// The frame names (and zeroes) its blocks once; each call adds its time.
static void starttimer(int slot, const char *) { readtimestamp(&profiletimers[slot].start); }

// Reports a band that does not fit and marks it empty until its cells change.
static int abandonband(int c, int b, const char *what) {
  // After -2, buildinterior returns -1 for the band without building it, until the entry is set to
  // -1 again.
  const chunk &ch = chunks[c];
  renderlog("interior of chunk %d (%d, %d, %d) band %d: %s; left empty", c, ch.x, ch.y, ch.z, b, what);
  chunks[c].band[b] = -2;
  // Every caller started the build timer, so it is stopped here.
  stoptimer(buildinteriortimer);
  return -1;
}

// The scratch record of the band being built: its placed models and part lists before a
// slot is taken.
static interiormodel scratchband;

// Returns the band's slot, or -1 when the band is empty, cannot be built, or was abandoned.
int buildinterior(int c, int b) {
  if (c < 0 || c >= maxchunks || b < 0 || b >= numbands) return -1;
  chunk &ch = chunks[c];
  if (!ch.used || !ch.layers) return -1;
  const int entry = ch.band[b];
  // A band that is already built is returned from the cache.
  if (entry >= 0 && entry < maxinteriormodels) return entry;
  // -2, or any other entry that is not a slot, is returned as -1 without a rebuild.
  if (entry != -1) return -1;

  starttimer(buildinteriortimer, "buildinterior");
  const world &w = worlds[ch.world];
  bandcontext ctx;
  ctx.layers = ch.layers;
  ctx.s = w.cellsize;
  // The corner is the chunk coordinate times 8 cells times the cell size, plus the world origin.
  // For example, x = 2 with cell size 0.5 and origin 0 gives 8.
  ctx.corner[0] = float(ch.x) * 8 * ctx.s + w.origin[0];
  ctx.corner[1] = float(ch.y) * 8 * ctx.s + w.origin[1];
  ctx.corner[2] = float(ch.z) * 8 * ctx.s + w.origin[2];
  structurebuildlists &l = structurelists;
  // The build lists are shared, so each build clears them first.
  l.vertexcount = l.quadcount = l.trianglecount = 0;
  l.overflow = 0;

  starttimer(setupinteriortimer, "setupinterior");
  // Only cells whose kind is objectorigincell add a piece. The loops stop as soon as the lists
  // overflow.
  for (int y = 2 * b; y < 2 * b + 2 && !l.overflow; y++)
    for (int z = 0; z < 8 && !l.overflow; z++)
      for (int x = 0; x < 8 && !l.overflow; x++) {
        const int n = cellindex(x, y, z);
        if (cellkind(ch.layers->objectlayer[n]) == int(objectorigincell))
          addinteriorpiece(ctx, x, y, z, n, structurefacesdrawn(c, x, y, z));
      }
  scratchband.placedmodelcount = scratchband.partlistcount = 0;
  // Models are gathered even after an overflow, but the overflow is reported first.
  const bool modelsfit = addbandmodels(ctx, b, scratchband);
  stoptimer(setupinteriortimer);
  if (l.overflow) return abandonband(c, b, "more vertices, quads or triangles than the build lists hold");
  if (!modelsfit) return abandonband(c, b, "more placed models or part lists than a slot holds");
  // Part lists on their own do not keep a band: with no quads, triangles or placed models it is
  // marked empty.
  if (l.quadcount == 0 && l.trianglecount == 0 && scratchband.placedmodelcount == 0) {
    ch.band[b] = -2;
    stoptimer(buildinteriortimer);
    return -1;
  }

  starttimer(optimizeinteriortimer, "optimizeinterior");
  mergeinteriorquads();
  // Every triangle starts unlinked, with zeroed neighbour normals, before the quad halves are
  // appended and linked.
  for (int t = 0; t < l.trianglecount; t++) {
    for (int e = 0; e < 3; e++) l.triangles[t].neighbours[e] = -1;
    memset(l.triangles[t].neighbournormals, 0, sizeof l.triangles[t].neighbournormals);
  }
  interiorquadstotriangles();
  stoptimer(optimizeinteriortimer);
  // Overflow from the split abandons the band before any slot is taken.
  if (l.overflow) return abandonband(c, b, "more triangles than the build lists hold");
  removeunusedbuildvertices();

  // Take the slot: its band of old (if any) is built again when next seen.
  const int slot = interiormodelloc;
  interiormodel &m = interiormodels[slot];
  // The previous owner loses its entry only if that entry still names this slot.
  if (m.owner >= 0 && m.owner < maxchunks && m.band >= 0 && m.band < numbands && chunks[m.owner].band[m.band] == slot)
    chunks[m.owner].band[m.band] = -1;
  freeslot(slot);
  m.owner = c;
  m.band = b;
  ch.band[b] = slot;
  // For example, with 1024 slots, slot 1023 is followed by slot 0.
  interiormodelloc = (slot + 1) & (maxinteriormodels - 1);
  m.placedmodelcount = scratchband.placedmodelcount;
  memcpy(m.placedmodels, scratchband.placedmodels, sizeof(interiorplacedmodel) * size_t(m.placedmodelcount));
  m.partlistcount = scratchband.partlistcount;
  memcpy(m.partlists, scratchband.partlists, sizeof(interiorpartlist) * size_t(m.partlistcount));

  starttimer(shadowinteriortimer, "shadowinterior");
  // Edges are linked only after the slot is taken, so a failure with fins costs just the shadow,
  // not the slot.
  linkinterioredges();
  clearfinscratch();
  for (int t = 0; t < l.trianglecount; t++) {
    const piecebuildtriangle &tr = l.triangles[t];
    // Non-casters and triangles whose normal has y of 1 or more make no fins.
    if (!castsshadow(tr) || tr.normal[1] >= 1) continue;
    if (!appendtrianglefins(l.vertices[tr.corners[0]].position, l.vertices[tr.corners[1]].position,
                            l.vertices[tr.corners[2]].position, tr.normal, tr.neighbournormals, -16)) {
      renderlog("interior slot %d: its shadow fins do not fit; it casts no shadow", slot);
      // One failed append drops every fin of the slot.
      finscratch.count = 0;
      break;
    }
  }
  m.fincount = int32_t(finscratch.count);
  if (m.fincount > 0 &&
      !vboalloc(interiorfinpool(slot), slot, finscratch.fins, int(finscratch.count * int64_t(sizeof(shadowfin)))))
    renderlog("interior slot %d: the fin pool refused %d fin vertices; it casts no shadow", slot, m.fincount);
  stoptimer(shadowinteriortimer);

  // Shadow-only triangles made their fins; they are not drawn.
  for (int t = 0; t < l.trianglecount;) {
    // Triangles with bit 8 of extra only make shadows. Each one is replaced by the last triangle,
    // and t stays put so the moved triangle is tested too. This changes the list order that the
    // material sort keeps.
    if (l.triangles[t].extra & 8)
      l.triangles[t] = l.triangles[--l.trianglecount];
    else
      t++;
  }

  starttimer(allocinteriortimer, "allocinterior");
  m.vertexcount = l.vertexcount;
  // At least one element is allocated, so a null pointer can only mean that memory ran out, even
  // when the counts are zero.
  m.vertices = static_cast<interiorvertex *>(calloc(size_t(l.vertexcount > 0 ? l.vertexcount : 1), sizeof(interiorvertex)));
  const size_t triangles = size_t(l.trianglecount > 0 ? l.trianglecount : 1);
  m.triangles = static_cast<int32_t *>(malloc(triangles * 3 * sizeof(int32_t)));
  m.trianglematerials = static_cast<int32_t *>(malloc(triangles * sizeof(int32_t)));
  // The slot's arrays are freed and the band is marked -2.
  if (!m.vertices || !m.triangles || !m.trianglematerials) {
    stoptimer(allocinteriortimer);
    freeslot(slot);
    return abandonband(c, b, "no memory for its mesh");
  }
  for (int i = 0; i < l.vertexcount; i++) {
    const piecebuildvertex &bv = l.vertices[i];
    interiorvertex &v = m.vertices[i];
    memcpy(v.position, bv.position, sizeof v.position);
    memcpy(v.normal, bv.normal, sizeof v.normal);
    memcpy(v.tangent, bv.tangent, sizeof v.tangent);
    v.u = bv.texcoord[0];
    v.v = bv.texcoord[1];
    memcpy(v.colour, bv.colour, sizeof v.colour);
  }
  // A refused upload is only logged.
  if (m.vertexcount > 0 && !vboalloc(0, slot, m.vertices, int(int64_t(m.vertexcount) * int64_t(sizeof(interiorvertex)))))
    renderlog("interior slot %d: vertex pool 0 refused %d vertices; it is not drawn", slot, m.vertexcount);
  stoptimer(allocinteriortimer);

  // Triangles sorted by material into contiguous groups, list order kept within each.
  starttimer(interiorsorttimer, "interiorsort");
  // Materials outside the table are grouped under material 0.
  auto materialof = [&](int t) {
    int material = l.triangles[t].material;
    return material >= 0 && material < maxmaterials ? material : 0;
  };
  // A counting sort. The first pass counts triangles per material, the loop below turns the counts
  // into start offsets, and the last pass places the triangles. For example, counts 0:2 and 3:5
  // give groups (0, first 0, 2) and (3, first 2, 5).
  int next[maxmaterials] = {};
  for (int t = 0; t < l.trianglecount; t++) next[materialof(t)]++;
  m.groupcount = 0;
  for (int material = 0, first = 0; material < maxmaterials; material++) {
    const int count = next[material];
    next[material] = first;
    if (count == 0) continue;
    interiorgroup &g = m.groups[m.groupcount++];
    g.material = uint8_t(material);
    g.first = first;
    g.trianglecount = count;
    first += count;
  }
  for (int t = 0; t < l.trianglecount; t++) {
    const int material = materialof(t), at = next[material]++;
    // Triangles land in ascending material order, keeping list order within each material.
    memcpy(m.triangles + at * 3, l.triangles[t].corners, sizeof(int32_t) * 3);
    m.trianglematerials[at] = material;
  }
  m.trianglecount = l.trianglecount;
  stoptimer(interiorsorttimer);

  interiorstats.built++;
  interiorstats.vertices += m.vertexcount;
  // A minimum of 0 means none is set yet. Empty meshes never set it.
  if (m.vertexcount > 0 && (interiorstats.minvertices == 0 || m.vertexcount < interiorstats.minvertices))
    interiorstats.minvertices = m.vertexcount;
  if (m.vertexcount > interiorstats.maxvertices) interiorstats.maxvertices = m.vertexcount;
  debugvalue("interiormodels", interiorstats.built);
  debugvalue("interiormodelloc", interiormodelloc);
  // built was just incremented, so the division never divides by zero.
  debugvalue("interioravg", int(interiorstats.vertices / interiorstats.built));
  debugvalue("interiormin", interiorstats.minvertices);
  debugvalue("interiormax", interiorstats.maxvertices);
  stoptimer(buildinteriortimer);
  return slot;
}

}  // namespace qv

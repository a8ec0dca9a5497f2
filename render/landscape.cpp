// The terrain: 32 x 32 tiles of 65 x 65 heights, each drawn as four wedges whose level of
// detail follows the distance and whose edges meet finer neighbours without cracks; the
// normal map of the heights, the colour and the detail maps.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "frame/camera.h"
#include "device/assetnumbers.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"
#include "frame/logs.h"
#include "render/frame.h"
#include "render/models.h"
#include "render/programs.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/skylight.h"
#include "world/world.h"

namespace qv {

// One tile per entry, indexed t = z * landscapetiles + x as buildlandscapepatch sets it; each
// keeps its own vertex grid, index lists and buried-square masks.
landscapetile landscapetilelist[landscapetiles * landscapetiles];
// Index lists by level L (0 to 6, vertex step 2^L), edge level E (0 to L, step 2^E along the
// tile's border) and side s (-z, +x, +z, -x); each holds count triangles of three grid indices row
// * 65 + column.
landscapewedge landscapewedges[7][7][4];

// ---------------------------------------------------------------------------
// Index lists.

// One ring of the base wedge (the +z side) between row a (half width a - 32, inner step
// ci) and row b (half width b - 32, outer step co), appended to out.
static void addring(std::vector<int32_t> &out, int a, int b, int ci, int co) {
  // Row a spans columns 32 - h to 32 + h, so the wedge widens from the centre vertex (row 32, h =
  // 0) to the whole border row 64, columns 0 to 64.
  const int h = a - 32, H = b - 32;
  std::vector<int> inner, outer;
  for (int k = 32 - h; k <= 32 + h; k += ci) inner.push_back(k);
  // When the step does not divide the width, the row's last column is added so the ring still
  // reaches the wedge's slanted sides; e.g. h = 3, ci = 4 gives columns 29, 33, 35.
  if (inner.empty() || inner.back() != 32 + h) inner.push_back(32 + h);
  for (int k = 32 - H; k <= 32 + H; k += co) outer.push_back(k);
  if (outer.back() != 32 + H) outer.push_back(32 + H);
  // Each point's place across its row as a fraction from 0 to 1; a lone centre point sits at 0.5.
  auto tin = [&](size_t i) { return h > 0 ? float(inner[i] - (32 - h)) / float(2 * h) : 0.5f; };
  auto tout = [&](size_t j) { return float(outer[j] - (32 - H)) / float(2 * H); };
  size_t i = 0, j = 0;
  auto emit = [&](int r0, int k0, int r1, int k1, int r2, int k2) {
    // Clockwise seen from above: ((p2 - p0) x (p1 - p0)).y > 0 with x the column, z the row.
    const int cross = (k1 - k0) * (r2 - r0) - (k2 - k0) * (r1 - r0);
    // A triangle whose corners lie on one line has no area and is dropped.
    if (cross == 0) return;
    if (cross < 0) {
      std::swap(r1, r2);
      std::swap(k1, k2);
    }
    out.push_back(r0 * 65 + k0);
    out.push_back(r1 * 65 + k1);
    out.push_back(r2 * 65 + k2);
  };
  // Zips the two rows together: each step emits one triangle and moves along the row whose next
  // point lies earlier across the wedge, the outer row on a tie, until both rows reach their ends.
  while (i + 1 < inner.size() || j + 1 < outer.size()) {
    const bool advanceouter = j + 1 < outer.size() && (i + 1 >= inner.size() || tout(j + 1) <= tin(i + 1));
    if (advanceouter) {
      emit(a, inner[i], b, outer[j], b, outer[j + 1]);
      j++;
    } else {
      emit(a, inner[i], b, outer[j], a, inner[i + 1]);
      i++;
    }
  }
}

// Builds every wedge list from one base wedge on the +z side, then turns it to the other three
// sides; each call frees and replaces the previous lists.
void buildlandscapeindices() {
  for (int L = 0; L < 7; L++) {
    for (int E = 0; E <= L; E++) {
      const int c = 1 << L, e = 1 << E;
      std::vector<int32_t> base;
      int a = 32;
      // Rings of step c run outwards from the centre, and the last ring, ending on border row 64,
      // uses the edge step instead. E.g. L = 2 gives rings 32-36 up to 56-60 at step 4, then 60-64
      // with step 2^E on row 64; L = 6, E = 6 gives a single triangle from the centre to columns 0
      // and 64.
      while (a + c < 64) {
        addring(base, a, a + c, c, c);
        a += c;
      }
      addring(base, a, 64, c, e);
      for (int s = 0; s < 4; s++) {
        landscapewedge &w = landscapewedges[L][E][s];
        free(w.indices);
        w.count = int(base.size() / 3);
        w.indices = static_cast<int32_t *>(malloc(base.size() * sizeof(int32_t)));
        // On a failed allocation the wedge keeps count 0 and draws nothing.
        if (!w.indices) {
          w.count = 0;
          continue;
        }
        for (size_t v = 0; v < base.size(); v++) {
          const int r = base[v] / 65, k = base[v] % 65;
          int row = r, col = k;
          // Each side is the base turned about the centre vertex (32, 32): a half turn for -z, a
          // quarter turn either way for +x and -x, while +z is the base itself. Turns, not
          // mirrors, so the winding is kept.
          if (s == 0) {
            row = 64 - r;
            col = 64 - k;
          } else if (s == 1) {
            row = 64 - k;
            col = r;
          } else if (s == 3) {
            row = k;
            col = 64 - r;
          }
          w.indices[v] = row * 65 + col;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Tiles.

void buildlandscapepatch(int t) {
  // Fills tile t's 65 x 65 vertices from the landscape heights; vertices lie 8 units apart, so a
  // tile spans 512 units and shares its border row and column with its neighbours.
  if (t < 0 || t >= landscapetiles * landscapetiles) return;
  landscapetile &tile = landscapetilelist[t];
  tile.x = t % landscapetiles;
  tile.z = t / landscapetiles;
  // The vertex buffer is kept across calls and allocated only the first time.
  if (!tile.vertices)
    tile.vertices = static_cast<float *>(malloc(sizeof(float) * 3 * landscapetilevertices * landscapetilevertices));
  if (!tile.vertices) return;
  // New heights: the drawn list and the buried squares are made again when next drawn.
  tile.drawn = -1;
  tile.buriedsetup = -1;
  // low and high bound the tile's heights for the wedge test in landscapewedgesinview.
  tile.low = 1e30f;
  tile.high = -1e30f;
  for (int i = 0; i <= 64; i++) {
    for (int j = 0; j <= 64; j++) {
      float *v = tile.vertices + (i * 65 + j) * 3;
      // Clamped so the last tile's outer row and column repeat the grid's final heights instead of
      // reading past them.
      const int row = std::min(tile.z * 64 + i, landscapesize - 1);
      const int col = std::min(tile.x * 64 + j, landscapesize - 1);
      v[0] = float(tile.x * 512) + landscape.origin[0] + 8 * float(j);
      v[2] = float(tile.z * 512) + landscape.origin[2] + 8 * float(i);
      v[1] = landscape.heights[row * landscapesize + col];
      tile.low = std::min(tile.low, v[1]);
      tile.high = std::max(tile.high, v[1]);
    }
  }
}

// Normal map texels, 2048 x 2048 RGBA, allocated on first use and kept.
static uint8_t *normalpixels;

uint8_t *landscapenormalpixels() {
  if (!normalpixels) normalpixels = static_cast<uint8_t *>(malloc(size_t(2048) * 2048 * 4));
  return normalpixels;
}

// Height at row q, column r, each clamped into the grid, so a sample one past an edge repeats the
// edge.
static float heightat(int q, int r) {
  q = q < 0 ? 0 : q > landscapesize - 1 ? landscapesize - 1 : q;
  r = r < 0 ? 0 : r > landscapesize - 1 ? landscapesize - 1 : r;
  return landscape.heights[q * landscapesize + r];
}

void buildlandscapenormalmap() {
  uint8_t *pixels = landscapenormalpixels();
  if (!pixels) return;
  for (int q = 0; q < 2048; q++) {
    for (int r = 0; r < 2048; r++) {
      float n[3] = {0, 1, 0};
      // Central differences of the neighbouring heights; in the first column (r = 0) and the first
      // row (q = 0) that slope stays zero.
      if (r > 0) n[0] = (heightat(q, r - 1) - heightat(q, r + 1)) * 0.5f;
      if (q > 0) n[2] = (heightat(q + 1, r) - heightat(q - 1, r)) * 0.5f;
      normalize(n, n);
      // Row q goes to image row 2047 - q, so the image runs upside down relative to the height
      // rows.
      uint8_t *p = pixels + (size_t(2047 - q) * 2048 + size_t(r)) * 4;
      // Maps each component from -1..1 to 1..255, with 0 at 128; the z component is stored
      // negated.
      p[0] = uint8_t(int(n[0] * 127 + 128));
      p[1] = uint8_t(int(n[1] * 127 + 128));
      p[2] = uint8_t(int(128 - n[2] * 127));
      p[3] = 255;
    }
  }
  // The texels stay in memory even with no GL context or no valid slot; only the upload is
  // skipped.
  if (!hasglcontext || landscapenormaltexture <= 0 || landscapenormaltexture >= maxtextures) return;
  if (!setworkimage(2048, 2048, 0, 0, 0, 0)) return;
  memcpy(workimage.pixels, pixels, size_t(2048) * 2048 * 4);
  storeworkimage(landscapenormaltexture, 1, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
  freetexturepixels(landscapenormaltexture);
}

// Rebuilds every tile's vertices and the normal map from the current heights.
void alloclandscape() {
  for (int t = 0; t < landscapetiles * landscapetiles; t++) buildlandscapepatch(t);
  buildlandscapenormalmap();
}

// Fills a 1024 x 1024 image for the slot: the colour texture when slot is landscapecolourtexture,
// otherwise the detail texture, and stores it with the slot's wrap and filter settings.
void buildlandscapetextures(int slot, int mipmaps, int wraps, int wrapt, int magfilter, int minfilter) {
  if (slot < 0 || slot >= maxtextures) return;
  if (!setworkimage(1024, 1024, 0, 0, 0, 255)) return;
  const bool colour = slot == landscapecolourtexture;
  for (int y = 0; y < 1024; y++) {
    for (int x = 0; x < 1024; x++) {
      if (colour) {
        // Two noise octaves, at 16 and 64 texels, plus one, clamped to 0..1 and used to blend two
        // tones: v = 0 gives (171, 136, 104) and v = 1 gives (202, 165, 113).
        float v = valuenoise2dcos(float(x) / 16, float(y) / 16, 1023) + 1 +
                  valuenoise2dcos(float(x) / 64, float(y) / 64, 1023);
        v = v < 0 ? 0 : v > 1 ? 1 : v;
        setworkpixel(x, y, int(202 * v + 171 * (1 - v)), int(165 * v + 136 * (1 - v)), int(113 * v + 104 * (1 - v)),
                     255);
      } else {
        const int g = int(noise2(x, y) * 16 + 192);
        const float n = valuenoise2dcos(float(x), float(y), 1023);
        // Alpha is zero up to noise 0.25 and grows by 128 per unit above it; e.g. n = 0.5 gives
        // 32.
        const int alpha = n > 0.25f ? int((n - 0.25f) * 128) : 0;
        setworkpixel(x, y, g, g, g, alpha);
      }
    }
  }
  storeworkimage(slot, mipmaps, glwrapmode(wraps), glwrapmode(wrapt), glfiltermode(magfilter), glfiltermode(minfilter));
}

// ---------------------------------------------------------------------------
// Terrain buried in the city's ground, and the tiles' own index lists.

// The structure cells seen from outside through an opening: a cell through whose faces a
// front doorway, a garage door or a window opening without glass opens, the cells of its
// row that join it, face to face, through the building (the floor behind the opening, its
// rooms), and the cells right under those (no face divides a room from the cell it stands
// on). What lies inside them is seen, not enclosed. Found once for each city set-up.
static struct {
  // Compared with worldsetups so the set is found once per city set-up.
  int setup = -1;
  std::unordered_set<uint64_t> cells;
} openedcells;

static uint64_t cellkey(int x, int y, int z) {
  // Each coordinate keeps its low 20 bits, packed x, y, z from the top down; -1 becomes 0xFFFFF.
  return (uint64_t(uint32_t(x) & 0xFFFFFu) << 40) | (uint64_t(uint32_t(y) & 0xFFFFFu) << 20) | (uint32_t(z) & 0xFFFFFu);
}

static void findopenedcells() {
  if (openedcells.setup == worldsetups) return;
  openedcells.setup = worldsetups;
  openedcells.cells.clear();
  std::vector<int> row, opened;  // x, y, z of each cell: those to spread from, those found
  auto open = [&](int x, int y, int z) {
    // Only structure cells are taken, and the set's insert refuses a cell already found, so each
    // cell enters the work list once and the spread ends.
    if (cellkind(getcell(0, x, y, z)) != int(structurecell) || !openedcells.cells.insert(cellkey(x, y, z)).second) return;
    row.insert(row.end(), {x, y, z});
    opened.insert(opened.end(), {x, y, z});
  };
  for (const chunk &ch : chunks) {
    if (!ch.used || ch.world != 0) continue;
    for (int i = 0; i < 512; i++) {
      // Chunk cell i: x from bits 0-2, y from bits 3-5, z from bits 6-8, 8 x 8 x 8 cells per
      // chunk.
      const int x = ch.x * 8 + (i & 7), y = ch.y * 8 + ((i >> 3) & 7), z = ch.z * 8 + (i >> 6);
      if (openingfaces(0, x, y, z)) open(x, y, z);
    }
  }
  // row is used as a stack; the spread goes only along x and z, so it stays on the floor of the
  // cell it started from.
  while (!row.empty()) {
    const int x = row[row.size() - 3], y = row[row.size() - 2], z = row.back();
    row.resize(row.size() - 3);
    open(x + 1, y, z);
    open(x - 1, y, z);
    open(x, y, z + 1);
    open(x, y, z - 1);
  }
  // Then the cell just below each opened cell is added, without spreading further from it.
  for (size_t k = 0; k < opened.size(); k += 3)
    if (cellkind(getcell(0, opened[k], opened[k + 1] - 1, opened[k + 2])) == int(structurecell))
      openedcells.cells.insert(cellkey(opened[k], opened[k + 1] - 1, opened[k + 2]));
}

// A cell that encloses what lies inside it: a structure cell, not seen through an opening,
// whose every face is either shared with another structure cell or drawn, opaque.
static bool closedcell(int x, int y, int z) {
  // Face bit f of a cell's value matches steps[f]: 0 below (-y), 1 +z, 2 -x, 3 -z, 4 +x, 5 above
  // (+y).
  static const int steps[6][3] = {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
  const int value = getcell(0, x, y, z);
  if (cellkind(value) != int(structurecell)) return false;
  if (openedcells.cells.count(cellkey(x, y, z))) return false;
  for (int f = 0; f < 6; f++) {
    // A face against another structure cell needs no drawn face to close it.
    if (cellkind(getcell(0, x + steps[f][0], y + steps[f][1], z + steps[f][2])) == int(structurecell)) continue;
    if (!(value & (1 << f))) return false;  // no face: open
    const int word = getfacematerial(0, x, y, z, f);
    if (word < 0) return false;
    // With bit 0x8000 set the face takes the facade material, otherwise its low byte names the
    // material; a window material leaves the cell open.
    const int m = word & 0x8000 ? facadematerial : word & 0xFF;
    if (m < 0 || m >= maxmaterials || materials[m].window) return false;
  }
  return true;
}

// The x-z extent of world 0's chunks in use, for the city set-up it was found for.
static struct {
  int setup = -1;
  float lo[2], hi[2];
} cityextent;

static void findcityextent() {
  if (cityextent.setup == worldsetups) return;
  cityextent.setup = worldsetups;
  // With no chunk in use, lo stays above hi and every tile then falls outside the extent.
  cityextent.lo[0] = cityextent.lo[1] = 1e30f;
  cityextent.hi[0] = cityextent.hi[1] = -1e30f;
  const world &w = worlds[0];
  // A chunk is 8 cells on a side.
  const float side = 8 * w.cellsize;
  for (const chunk &ch : chunks) {
    if (!ch.used || ch.world != 0) continue;
    const float x = w.origin[0] + float(ch.x) * side, z = w.origin[2] + float(ch.z) * side;
    cityextent.lo[0] = std::min(cityextent.lo[0], x);
    cityextent.lo[1] = std::min(cityextent.lo[1], z);
    cityextent.hi[0] = std::max(cityextent.hi[0], x + side);
    cityextent.hi[1] = std::max(cityextent.hi[1], z + side);
  }
}

// For each of tile t's 64 x 64 squares, a mask whose bit y says cell row y is closed over the
// square's whole footprint; tiles outside the city keep no masks, so none of their triangles is
// left out.
void findburiedlandscape(int t) {
  if (t < 0 || t >= landscapetiles * landscapetiles) return;
  landscapetile &tile = landscapetilelist[t];
  // The set-up is recorded before any early return, so a tile with no city or no overlap is not
  // checked again until the set-up changes.
  tile.buriedsetup = worldsetups;
  free(tile.buried);
  tile.buried = nullptr;
  if (!tile.vertices || !worlds[0].active || worlds[0].cellsize <= 0) return;
  findcityextent();
  const float x0 = float(t % landscapetiles * 512) + landscape.origin[0];
  const float z0 = float(t / landscapetiles * 512) + landscape.origin[2];
  if (x0 >= cityextent.hi[0] || x0 + 512 <= cityextent.lo[0] || z0 >= cityextent.hi[1] || z0 + 512 <= cityextent.lo[1])
    return;
  // calloc leaves untested rows zero, that is, not closed.
  tile.buried = static_cast<uint64_t *>(calloc(64 * 64, sizeof(uint64_t)));
  if (!tile.buried) return;
  findopenedcells();
  const world &w = worlds[0];
  const float cs = w.cellsize;
  for (int i = 0; i < 64; i++) {
    for (int j = 0; j < 64; j++) {
      // The square's heights, and the cell rows around them.
      float low = 1e30f, high = -1e30f;
      for (int k = 0; k < 4; k++) {
        const float h = tile.vertices[((i + (k >> 1)) * 65 + j + (k & 1)) * 3 + 1];
        low = std::min(low, h);
        high = std::max(high, h);
      }
      // One extra cell row below the lowest and above the highest corner height.
      const int ylo = int(std::floor((low - w.origin[1]) / cs)) - 1, yhi = int(std::floor((high - w.origin[1]) / cs)) + 1;
      const float sx = x0 + 8 * float(j) - w.origin[0], sz = z0 + 8 * float(i) - w.origin[2];
      // The cells covering the square's 8-unit footprint; e.g. cellsize 4 and sx = 10 give xa = 2
      // and xb = ceil(4.5) - 1 = 4, cells 2 to 4 covering 8 to 20.
      const int xa = int(std::floor(sx / cs)), xb = int(std::ceil((sx + 8) / cs)) - 1;
      const int za = int(std::floor(sz / cs)), zb = int(std::ceil((sz + 8) / cs)) - 1;
      uint64_t mask = 0;
      // Rows are limited to 0..63 so they fit the 64-bit mask.
      for (int y = std::max(ylo, 0); y <= std::min(yhi, 63); y++) {
        // A row counts as closed only if every cell of the footprint is closed; the loops stop at
        // the first open one.
        bool closed = true;
        for (int z = za; z <= zb && closed; z++)
          for (int x = xa; x <= xb && closed; x++) closed = closedcell(x, y, z);
        if (closed) mask |= uint64_t(1) << y;
      }
      tile.buried[i * 64 + j] = mask;
    }
  }
}

// Whether the city's cells enclose the triangle: every square under it closed over the
// rows of its heights.
static bool buriedtriangle(const landscapetile &tile, const int32_t *corners) {
  // A triangle is buried only if every square of its bounding box has each row from its lowest to
  // its highest height closed; a tile without masks buries nothing.
  if (!tile.buried) return false;
  const world &w = worlds[0];
  int r0 = 64, r1 = 0, c0 = 64, c1 = 0;
  float low = 1e30f, high = -1e30f;
  for (int k = 0; k < 3; k++) {
    const int row = corners[k] / 65, column = corners[k] % 65;
    r0 = std::min(r0, row);
    r1 = std::max(r1, row);
    c0 = std::min(c0, column);
    c1 = std::max(c1, column);
    const float h = tile.vertices[corners[k] * 3 + 1];
    low = std::min(low, h);
    high = std::max(high, h);
  }
  // Heights are widened by 0.01 so a height lying on a row boundary also takes the neighbouring
  // row.
  const int ylo = int(std::floor((low - 0.01f - w.origin[1]) / w.cellsize));
  const int yhi = int(std::floor((high + 0.01f - w.origin[1]) / w.cellsize));
  // A triangle reaching outside rows 0..63 is always drawn.
  if (ylo < 0 || yhi > 63 || r1 <= r0 || c1 <= c0) return false;
  // AND of the squares' masks: a bit stays set only where that row is closed in every square.
  uint64_t mask = ~uint64_t(0);
  for (int i = r0; i < r1; i++)
    for (int j = c0; j < c1; j++) mask &= tile.buried[i * 64 + j];
  for (int y = ylo; y <= yhi; y++)
    if (!(mask >> y & 1)) return false;
  return true;
}

// Packs the level, the four edge levels at 3 bits each and the leave-buried flag into one key;
// e.g. level 2, edges {2, 1, 2, 2} and flag 1 give 18597. Keys stay distinct only while each edge
// is 0..7.
int landscapelistkey(int level, const int *edges, int leaveburied) {
  int key = level;
  for (int s = 0; s < 4; s++) key = key * 8 + edges[s];
  return key * 2 + (leaveburied ? 1 : 0);
}

// Copies tile t's four wedges, in side order, into tile.list, skipping buried triangles when
// leaveburied is set; wedgefirst and wedgecount record each wedge's range in indices, three per
// triangle.
void buildlandscapelist(int t, int leaveburied) {
  if (t < 0 || t >= landscapetiles * landscapetiles) return;
  landscapetile &tile = landscapetilelist[t];
  tile.listcount = 0;
  if (tile.level < 0 || tile.level > 6 || !tile.vertices) return;
  int total = 0;
  for (int s = 0; s < 4; s++) {
    // An edge level below zero or coarser than the tile's own falls back to the tile's level.
    const int e = tile.edges[s] < 0 || tile.edges[s] > tile.level ? tile.level : tile.edges[s];
    total += landscapewedges[tile.level][e][s].count;
  }
  // Sized for every triangle before any is skipped, with room for at least one so realloc never
  // gets zero.
  int32_t *list = static_cast<int32_t *>(realloc(tile.list, size_t(total > 0 ? total : 1) * 3 * sizeof(int32_t)));
  // On failure the old list stays and listcount is 0, so the tile draws nothing.
  if (!list) return;
  tile.list = list;
  for (int s = 0; s < 4; s++) {
    const int e = tile.edges[s] < 0 || tile.edges[s] > tile.level ? tile.level : tile.edges[s];
    const landscapewedge &wedge = landscapewedges[tile.level][e][s];
    tile.wedgefirst[s] = tile.listcount;
    for (int k = 0; k < wedge.count; k++) {
      const int32_t *corners = wedge.indices + k * 3;
      if (leaveburied && buriedtriangle(tile, corners)) continue;
      memcpy(list + tile.listcount, corners, 3 * sizeof(int32_t));
      tile.listcount += 3;
    }
    tile.wedgecount[s] = tile.listcount - tile.wedgefirst[s];
  }
}

// Gathers tile t's wedges in view into at most four runs of first index and count, joining wedges
// that follow each other in the list; firsts and counts must hold four entries.
int landscapewedgesinview(int t, int *firsts, int *counts) {
  const landscapetile &tile = landscapetilelist[t];
  const float x0 = float(t % landscapetiles * 512) + landscape.origin[0];
  const float z0 = float(t / landscapetiles * 512) + landscape.origin[2];
  // The quarter each wedge covers, from the tile's centre to its side -z, +x, +z, -x.
  static const float quarters[4][4] = {{0, 0, 512, 256}, {256, 0, 512, 512}, {0, 256, 512, 512}, {0, 0, 256, 512}};
  int runs = 0;
  for (int s = 0; s < 4; s++) {
    if (tile.wedgecount[s] <= 0) continue;
    // Each box is the 512 x 256 half of the tile on the wedge's side, from the tile's lowest to
    // its highest height.
    const float lo[3] = {x0 + quarters[s][0], tile.low, z0 + quarters[s][1]};
    const float hi[3] = {x0 + quarters[s][2], tile.high, z0 + quarters[s][3]};
    // frameplain skips the frustum test and keeps every wedge.
    if (!frameplain && !sweptboxinfrustum(lo, hi, nullptr)) continue;
    // E.g. sides 0, 1 and 3 in view give two runs, 0 with 1, then 3; side 3 never joins side 0.
    if (runs > 0 && firsts[runs - 1] + counts[runs - 1] == tile.wedgefirst[s]) {
      counts[runs - 1] += tile.wedgecount[s];
    } else {
      firsts[runs] = tile.wedgefirst[s];
      counts[runs] = tile.wedgecount[s];
      runs++;
    }
  }
  return runs;
}

// ---------------------------------------------------------------------------
// Level of detail.

int landscapelevel(float d) {
  // Level from the x-z distance to the tile's centre, one step per 512 units; e.g. d = 1200 gives
  // 2, a vertex step of 4. 4 is the coarsest level chosen here.
  if (d < 512) return 0;
  if (d < 1024) return 1;
  if (d < 1536) return 2;
  if (d < 2048) return 3;
  return 4;
}

void selectlandscapelod() {
  for (int t = 0; t < landscapetiles * landscapetiles; t++) {
    landscapetile &tile = landscapetilelist[t];
    const int tx = t % landscapetiles, tz = t / landscapetiles;
    // Each tile is tested as a box from height 0 to 2048, not its own height range.
    const float lo[3] = {float(tx * 512) + landscape.origin[0], 0, float(tz * 512) + landscape.origin[2]};
    const float hi[3] = {lo[0] + 512, 2048, lo[2] + 512};
    if (!boxinview(lo, hi)) {
      tile.level = landscapeculled;
      continue;
    }
    const float dx = lo[0] + 256 - camera.position[0], dz = lo[2] + 256 - camera.position[2];
    tile.level = landscapelevel(sqrtf(dx * dx + dz * dz));
  }
  landscapeedgelevels();
}

// Sets each visible tile's four edge levels to the finer of its own level and that side's
// neighbour's; both tiles on a shared edge then use the same step, so their border vertices match.
// A culled neighbour or the map's edge leaves the tile's own level.
void landscapeedgelevels() {
  static const int offsets[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};  // -z, +x, +z, -x
  for (int t = 0; t < landscapetiles * landscapetiles; t++) {
    landscapetile &tile = landscapetilelist[t];
    // Culled tiles keep their old edges.
    if (tile.level == landscapeculled) continue;
    const int tx = t % landscapetiles, tz = t / landscapetiles;
    for (int s = 0; s < 4; s++) {
      tile.edges[s] = tile.level;
      const int nx = tx + offsets[s][0], nz = tz + offsets[s][1];
      if (nx < 0 || nz < 0 || nx >= landscapetiles || nz >= landscapetiles) continue;
      const int other = landscapetilelist[nz * landscapetiles + nx].level;
      if (other != landscapeculled && other < tile.edges[s]) tile.edges[s] = other;
    }
  }
}

// Nonzero, with buffer objects available, draws all tiles together in one streamed call.
int landscapebatched = 1;

// Copies only the vertices tile.list uses into a compact array in first-use order and renumbers
// the list index for index; e.g. a list 130, 65, 131, 65 gives packed vertices 130, 65, 131 and
// packedlist 0, 1, 2, 1.
void packlandscapelist(landscapetile &tile) {
  constexpr int gridvertices = landscapetilevertices * landscapetilevertices;
  // Scratch shared by every call, so calls must not overlap.
  static int32_t renumbered[gridvertices];
  static float packed[gridvertices * 3];
  const int count = std::max(tile.listcount, 0);
  free(tile.packedlist);
  free(tile.packed);
  tile.packed = nullptr;
  tile.packedcount = 0;
  tile.packedlist = static_cast<int32_t *>(malloc(sizeof(int32_t) * size_t(std::max(count, 1))));
  // On a failed allocation listcount becomes 0 and the tile is skipped when drawn.
  if (!tile.packedlist) {
    tile.listcount = 0;
    return;
  }
  std::fill(renumbered, renumbered + gridvertices, -1);
  int used = 0;
  for (int i = 0; i < count; i++) {
    // An index outside the grid is read as vertex 0.
    const int32_t v = tile.list[i] >= 0 && tile.list[i] < gridvertices ? tile.list[i] : 0;
    if (renumbered[v] < 0) {
      memcpy(packed + used * 3, tile.vertices + v * 3, sizeof(float) * 3);
      renumbered[v] = used++;
    }
    tile.packedlist[i] = renumbered[v];
  }
  tile.packed = static_cast<float *>(malloc(sizeof(float) * 3 * size_t(std::max(used, 1))));
  if (!tile.packed) {
    tile.listcount = 0;
    return;
  }
  memcpy(tile.packed, packed, sizeof(float) * 3 * size_t(used));
  tile.packedcount = used;
}

// Mode 1 draws positions only, with no program, lights or textures; landscapelaidmode selects
// program_landscapelaid and any other mode program_landscape.
void renderlandscape(int mode) {
  if (!hasglcontext) return;
  readtimestamp(&profiletimers[renderlandscapetimer].start);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1, 1);
  if (mode != 1) {
    const int program = mode == landscapelaidmode ? program_landscapelaid : program_landscape;
    useprogram(program);
    int at = programuniform(program, "lightdirection");
    if (at >= 0) glUniform3fvARB(at, 1, sunvector);
    at = programuniform(program, "lightambient");
    if (at >= 0) glUniform3fvARB(at, 1, lightambient);
    at = programuniform(program, "lightdiffuse");
    if (at >= 0) glUniform3fvARB(at, 1, lightdiffuse);
    // Units 0, 1 and 2 get the normal, detail and colour maps; counting down leaves unit 0 active,
    // and an invalid slot binds texture 0.
    const int slots[3] = {landscapenormaltexture, landscapedetailtexture, landscapecolourtexture};
    for (int u = 2; u >= 0; u--) {
      glActiveTexture(GLenum(GL_TEXTURE0 + u));
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, slots[u] > 0 && slots[u] < maxtextures ? textures[slots[u]].glname : 0);
    }
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  // Terrain buried in the city's ground is left out, unless the camera is inside a
  // structure cell itself (the free camera can go there).
  const world &city = worlds[0];
  int leaveburied = !frameplain && city.active && city.cellsize > 0;
  if (leaveburied) {
    // A camera outside the city's cells (or one whose place is not a number: a client's
    // camera stands where its host put its body) stands in no structure cell; its cell is
    // taken only inside them.
    int cell[3], inside = 1;
    for (int a = 0; a < 3; a++) {
      const float at = std::floor((camera.position[a] - city.origin[a]) / city.cellsize);
      inside = inside && at >= 0 && at < 64.0f * float(city.size[a]);
      cell[a] = inside ? int(at) : 0;
    }
    // Buried terrain is drawn whenever the camera stands inside a structure cell.
    leaveburied = !inside || cellkind(getcell(0, cell[0], cell[1], cell[2])) != int(structurecell);
  }
  int drawn = 0, triangles = 0;
  const bool streaming = hasvbo && landscapebatched;
  static std::vector<float> streamvertices;
  static std::vector<uint32_t> streamindices;
  streamvertices.clear();
  streamindices.clear();
  if (hasvbo) {
    // With no buffer bound, the vertex pointer and index arguments below are addresses in client
    // memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  for (int t = 0; t < landscapetiles * landscapetiles; t++) {
    landscapetile &tile = landscapetilelist[t];
    if (tile.level == landscapeculled || tile.level < 0 || tile.level > 6 || !tile.vertices) continue;
    // One list a tile, made again when its level, its edges or the city change.
    if (leaveburied && tile.buriedsetup != worldsetups) {
      findburiedlandscape(t);
      // New masks mean the list must be rebuilt even if the key is unchanged.
      tile.drawn = -1;
    }
    // A different key means the level, the edges or the leave-buried flag changed since the list
    // was built.
    const int key = landscapelistkey(tile.level, tile.edges, leaveburied);
    if (tile.drawn != key) {
      buildlandscapelist(t, leaveburied);
      tile.drawn = key;
      // The packed copy follows every rebuild so streaming never reads a stale list.
      packlandscapelist(tile);
    }
    // Counts every tile with a list, including those empty or out of view.
    drawn++;
    if (tile.listcount <= 0) continue;
    // The wedges in view.
    int firsts[4];
    GLsizei counts[4];
    const int runs = landscapewedgesinview(t, firsts, counts);
    for (int r = 0; r < runs; r++) triangles += counts[r] / 3;
    if (runs <= 0) continue;
    if (streaming) {
      // This tile's packed vertices go after those already streamed, so its indices are shifted by
      // the vertex count so far.
      const uint32_t base = uint32_t(streamvertices.size() / 3);
      streamvertices.insert(streamvertices.end(), tile.packed, tile.packed + tile.packedcount * 3);
      for (int r = 0; r < runs; r++)
        for (int i = firsts[r]; i < firsts[r] + counts[r]; i++) streamindices.push_back(base + uint32_t(tile.packedlist[i]));
      continue;
    }
    // Without streaming the full 65 x 65 grid is drawn with tile.list's own indices, not the
    // packed ones.
    glVertexPointer(3, GL_FLOAT, 12, tile.vertices);
    const void *starts[4];
    for (int r = 0; r < runs; r++) starts[r] = tile.list + firsts[r];
    if (runs == 1)
      glDrawElements(GL_TRIANGLES, counts[0], GL_UNSIGNED_INT, starts[0]);
    else
      glMultiDrawElements(GL_TRIANGLES, counts, GL_UNSIGNED_INT, starts, runs);
  }
  // With buffers the whole terrain is one draw: a driver's cost per draw outweighs that of
  // a far tile's few triangles.
  if (streaming && !streamindices.empty()) {
    // Made on first use and refilled every frame.
    static GLuint vertexbuffer = 0, indexbuffer = 0;
    if (!vertexbuffer) glGenBuffers(1, &vertexbuffer);
    if (!indexbuffer) glGenBuffers(1, &indexbuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexbuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(streamvertices.size() * sizeof(float)), streamvertices.data(),
                 GL_STREAM_DRAW);
    // Offset 0 in the bound vertex buffer.
    glVertexPointer(3, GL_FLOAT, 12, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexbuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(streamindices.size() * sizeof(uint32_t)), streamindices.data(),
                 GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, GLsizei(streamindices.size()), GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  // Records the triangles in view and the tiles processed this frame.
  framecount.landscapetriangles = triangles;
  framecount.landscapetiles = drawn;
  if (hasvbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDisableClientState(GL_VERTEX_ARRAY);
  if (mode != 1) {
    // Turns texturing off on units 2 to 0, leaving unit 0 active.
    for (int u = 2; u >= 0; u--) {
      glActiveTexture(GLenum(GL_TEXTURE0 + u));
      glDisable(GL_TEXTURE_2D);
    }
    useprogram(-1);
  }
  glDisable(GL_POLYGON_OFFSET_FILL);
  // Closes the timer started at the top.
  stopstage(renderlandscapetimer);
}

}  // namespace qv

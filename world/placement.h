// Building placement: stamping the placement grid into a world, the generated interior
// cells and their model cache, the building texture sets, colour palettes and facade
// texture pairs, and what a building means to the game (bases, sites, factory points).
#pragma once
#include <cstdint>

namespace qv {

// What a placed building becomes, chosen by its name.
enum buildingkind : int {
  buildingbase1 = 0,  // 0..4: corporation bases
  buildingbase5 = 4,
  buildingplain = 9,
  buildingoffice = 10,
  buildingdealership = 11,
  buildingbank = 12,
  buildingconveniencestore = 13,
  buildinggunshop = 14,
  buildinghospital = 15,
  buildingburgertown = 16,
  buildingfactory = 20,
};
int buildingkindbyname(const char *name);

// ---- Texture sets, window styles and palettes ----

constexpr int numtexsetentries = 8;
struct texsetentry {
  int kind;  // 0 glazed window, 1 open grey opening
  float x, width, y, height;  // the window rectangle in fractions of a cell face
  int mask;     // frame parts the interior wall builds: 1 left, 2 right, 4 below, 8 above
  int pattern;  // 8 set + entry
};
struct buildingtexset {
  char name[64];
  texsetentry entries[numtexsetentries];
};
constexpr int numtexsets = 4;
extern buildingtexset buildingtexsets[numtexsets];

// The flat copy of every entry's first six fields, pattern 8 t + e; the facade atlas
// reads it.
struct windowstyle {
  int kind;
  float x, width, y, height;
  int mask;
};
static_assert(sizeof(windowstyle) == 24, "window styles are 24 bytes");
constexpr int numwindowstyles = 32;
extern windowstyle windowstyles[numwindowstyles];

constexpr int numcolourpalettes = 64;
constexpr int palettecolours = 64;
extern float colourpalettes[numcolourpalettes][palettecolours][3];

// Fills the texture sets, the window styles and the palettes; run once at start.
void initbuildingtexsets();

// The facade texture pairs: a face word on a window wall carries the pair number.
constexpr int maxtexturepairs = 64;
struct texturepair {
  int material;
  int pattern;
};
extern texturepair texturepairs[maxtexturepairs];
extern int numoftexturepairs;
void cleartexturepairs();
// findtextureset (world/buildings.h) numbers the pairs: 0..63, the last one reused once
// the table holds 63.

// ---- Generated interiors ----

// Interior key: edge kinds of the -z, +x, +z and -x sides in nibbles 0..3 (11 a corner
// post), bit 16 the floor, bit 17 the ceiling, bits 18..21 the texture set.
constexpr int interiorkeybits = 22;
constexpr int numinteriorkeys = 1 << interiorkeybits;
constexpr int interiorfloorbit = 1 << 16;
constexpr int interiorceilingbit = 1 << 17;
// Key -> block model, -1 not built yet. Lives for the whole run.
extern int32_t interiorcache[numinteriorkeys];
// The model the building editor previews into; never handed out to a key.
constexpr int scratchblockmodel = 65535;

// The block model of an interior key: with preview 0 the cached model (built on first
// use; 0 when no model number is left); with preview 1 the geometry goes into the
// scratch model and 65535 is returned.
int buildcellmodel(int preview, int key);
// The interior key of placement-grid cell (column, floor, row), corner posts included.
int interiorkey(int column, int floor, int row);

// ---- Placement ----

// Stamps the placement grid (floors 0..floors - 1, rows 0..sizez - 1, columns
// 0..sizex - 1) with its corner at cell (x, y, z) of world w and records what the building
// of that kind means to the game.
void placebuilding(int w, int x, int y, int z, int sizex, int sizez, int floors, int kind);
// Empties what placements fill: sites, vehicle spawn slots, door cells, factory points.
void resetplacementrecords();

}  // namespace qv

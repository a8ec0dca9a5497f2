// World and city: the cell-grid worlds and everything stamped into them.
#pragma once
#include <cstdint>

#include "world/blocks.h"
#include "world/city.h"

namespace qv {

// ---- Worlds, regions and chunks ----

// A world is a sparse grid of cubic cells: regions of 64 x 64 x 64 cells hold chunks of
// 8 x 8 x 8 cells, and only the regions and chunks that hold something exist. World 0 is
// the city; worlds 1 to 3 stay inactive but every routine accepts them.
constexpr int maxworlds = 4;
constexpr int maxregions = 512;  // per world
constexpr int maxchunks = 8192;  // shared by all worlds
constexpr int chunkcells = 512;  // 8 x 8 x 8
constexpr int numbands = 4;      // two cell rows each
constexpr int maxchunkbatches = 256;

struct region {
  int32_t used;
  int32_t chunks[512];  // ((y >> 3) & 7) * 64 + ((z >> 3) & 7) * 8 + ((x >> 3) & 7); -1 none
};

struct world {
  int32_t active;
  float origin[3];
  float axes[9];        // three rows, identity at initialisation
  int32_t size[3];      // in regions
  float cellsize;
  float invcellsize;
  int32_t *regiontable; // (ry * sizez + rz) * sizex + rx: a region number, -1 none
  float boxmin[3], boxmax[3];
  region regions[maxregions];
};
extern world worlds[maxworlds];

// The cell layers of a chunk. They take most of a chunk's memory, so each chunk record gets
// its block on first use and keeps it when the record is given back and taken again (the
// decor, face materials, object materials and part lists keep what an earlier user left).
struct chunklayers {
  int32_t structurelayer[chunkcells];
  uint16_t facematerials[chunkcells * 8];  // word i of cell n at n * 8 + i
  int32_t decorlayer[chunkcells];
  int32_t objectlayer[chunkcells];
  uint8_t objectmaterials[chunkcells * 8];
  int32_t modellayer[chunkcells];
  int32_t partlistlayer[chunkcells];
};

// The renderer fills these (chunk structure mesh and its vertex-slot batches).
struct sectorvertex;
struct sectortriangle;
struct chunkmesh {
  int32_t vertexcount;
  sectorvertex *vertices;
  int32_t trianglecount;
  sectortriangle *triangles;
};
struct chunkbatch {
  uint8_t material;
  uint8_t triangles;
  uint8_t spare[2];
  int32_t slot;  // first vertex index of its slot
};

// What the renderer reads of a chunk: meshstale asks it to rebuild the structure mesh
// and batches (it clears the flag), and a band's entry names the interior slot built for
// it. When a band's cells change the world sets the entry to -1 (build it again); the
// renderer then gives back every slot whose owner's entry no longer names it.
constexpr int maxinteriorslots = 1024;
struct chunk {
  int32_t used;
  chunklayers *layers;  // null until the record is first taken
  int32_t band[numbands];  // interior slot 0..1023, -1 build it, -2 built and empty
  int32_t world;
  int32_t x, y, z;      // in chunks
  int32_t rebuild;
  int32_t queued;       // on the rebuild list
  int32_t meshstale;    // the structure changed since the renderer built its mesh
  // Render data, kept up by the renderer.
  chunkmesh mesh;
  int32_t batchcount;
  chunkbatch batches[maxchunkbatches];
  int32_t shadowdirty;
  int32_t bandshadow[numbands];
  int32_t visible;
  int32_t bandvisible[numbands];
};
extern chunk chunks[maxchunks];

// Cell index inside a chunk and the chunk's band of a cell row.
inline int cellindex(int x, int y, int z) {
  return (y & 7) * 64 + (z & 7) * 8 + (x & 7);
}
inline int cellband(int y) {
  return (y & 7) >> 1;
}

// Counts the world set-ups: each one drops every built interior, and the renderer,
// seeing the count change, empties its whole interior cache.
extern int worldsetups;

void initworld(int w, const float *origin, int regionsx, int regionsy, int regionsz, float cellsize);
int findfreeregion(int w);
int allocregion(int w, int rx, int ry, int rz);
int findfreechunk();
int allocchunk(int w, int region, int cx, int cy, int cz);
// The chunk that holds the cell, or -1 (never creates anything).
int findcellchunk(int w, int x, int y, int z);
int getcell(int w, int x, int y, int z);
int getfacematerial(int w, int x, int y, int z, int i);
void setchunkdirty(int w, int x, int y, int z);
void setchunkshadowdirty(int w, int x, int y, int z);
void markchunkvisible(int w, int x, int y, int z);
// Marks the chunk's mesh stale and every band to be built again; clears the rebuild flag.
void rebuildchunk(int c);
// (Raise a chunk's rebuild flag only through setchunkdirty or the cell writers, which put
// the chunk on the rebuild list.)
// The flagged chunks, so a frame does not look at all 8192 records: takedirtychunks moves
// up to max of them, in ascending order, into out and returns how many; rebuilddirtychunks
// runs rebuildchunk on every chunk flagged when it starts (the game loop's step and the end
// of the city build).
int takedirtychunks(int *out, int max);
void rebuilddirtychunks();

// ---- Cell values and cell edits ----

// Top three bits of a cell value.
constexpr uint32_t cellkindmask = 0xE0000000u;
constexpr uint32_t structurecell = 0x40000000u;
constexpr uint32_t objectorigincell = 0x80000000u;
constexpr uint32_t objectpartcell = 0xC0000000u;
inline int cellkind(int value) {
  return int(uint32_t(value) & cellkindmask);
}
// The block-model number a piece's origin cell holds (its broken-pane bits left out); -1
// for any other value.
inline int cellpiece(int value) {
  return cellkind(value) == int(objectorigincell) ? int(uint32_t(value) & 0xFFFFu) : -1;
}
// Face bits of a structure cell.
enum : int {
  cellfaceminusy = 1, cellfaceplusz = 2, cellfaceminusx = 4,
  cellfaceminusz = 8, cellfaceplusx = 16, cellfaceplusy = 32,
  cellallfaces = 63,
};

void setcell(int w, int x, int y, int z, int value, const uint16_t *materials);
void setstructurecell(int w, int x, int y, int z, int value);
void setcelldecor(int w, int x, int y, int z, int value);
void clearcell(int w, int x, int y, int z);
void setobjectcell(int w, int x, int y, int z, int value);
void setmodelcell(int w, int x, int y, int z, int value);
void placecellobject(int w, int x, int y, int z, int value, const uint16_t *materials);
int breakpiecequad(int w, int x, int y, int z, int value, int group, const float *position,
                   const float *direction);
void setdoorcells(int corporation, int open);
int getobjectcell(int w, int x, int y, int z);
int resolveobjectcell(int w, int x, int y, int z);
// The structure faces (cellface bits) of a cell through which the piece it holds (its
// origin or a part of it) opens: a front doorway's, a garage door's, or a window opening's
// without glass, such as the parking set's. They are not drawn, so the opening is seen as
// one from both sides, and the cell does not close what lies inside it.
int openingfaces(int w, int x, int y, int z);
int getobjectmaterial(int w, int x, int y, int z, int i);
// The decor and model words of a cell; 0 where there is no cell.
int getcelldecor(int w, int x, int y, int z);
int getmodelcell(int w, int x, int y, int z);

// The two door cells of each corporation's headquarters in world 0. The corporations own
// them: the city build writes them when it lays out the headquarters.
constexpr int maxcorporationdoors = 8;
struct doorcell {
  int x, y, z, turn;
};
extern doorcell corporationdoors[maxcorporationdoors][2];
// The model word of a shut door cell: the closed garage door turned as the cell is.
inline int closeddoorword(const doorcell &d) { return d.turn * 1024 + 9; }

// ---- Landscape heights ----

constexpr int landscapesize = 2049;  // samples per side, 8 units apart
struct landscapemap {
  float origin[3];
  float heights[landscapesize * landscapesize];  // row i (z), column j (x): i * 2049 + j
};
extern landscapemap landscape;

void generatelandscape();
void setlandscapeheight(const float *position, float height);
// The hills factor of sample (row, column): 0 near the city, at most 9 far out.
double landscapehillfactor(int row, int column);

}  // namespace qv

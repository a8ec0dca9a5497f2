// The building template, the building file ("data/building/<name>.qvb") and its writer,
// the prepared template the city builder turns and stamps, and the edge test used while
// stamping. The city build reads it; the building editor calls it to load and save.
#pragma once
#include <cstdint>

namespace qv {

constexpr int buildinggridsize = 64;       // cells per side of a template's grid
constexpr int maxbuildingsize = 63;     // columns and rows: the far edges live in row/column 63
constexpr int maxbuildingfloors = 64;
constexpr int maxbuildingmaterials = 256;
constexpr int maxbuildingpieces = 1024;  // piece numbers are 10 bits
constexpr int numbuildingareas = 16;
constexpr int numbuildingtexsets = 4;
constexpr int buildingnamesize = 64;
constexpr int buildingfileversion = 10;
constexpr int oldestbuildingfileversion = 6;

// Cell values.
constexpr uint32_t buildingstructure = 0x40000000u;
constexpr uint32_t buildingpiece = 0x80000000u;  // | turn << 24 | piece (bits 0-9) when edited
constexpr uint32_t buildinginterior = 0xffffu;   // interior value: a generated interior cell

// The wall on a cell edge.
enum edgekind : int {
  edgenone = 0,
  edgewindow0 = 1,  // 1..7 "Window0" to "Window6", 8 one more window kind
  edgewindow6 = 7,
  edgewindow7 = 8,
  edgewall = 9,
  edgedoor = 10,
  edgepost = 11,  // a corner post (interior keys only)
  edgeoutdoor = 12,
};

struct buildingcell {
  uint32_t value;     // 0, buildingstructure or a piece
  uint32_t interior;  // 0, buildinginterior or a piece
  int32_t edgex;      // wall on the -z side (runs along x)
  int32_t edgez;      // wall on the -x side (runs along z)
  int32_t texset;     // 0..3
  int32_t floorflag;  // bit 0 floor slab, bit 1 ceiling slab
  uint16_t materials[16];  // 0-7 the structure's faces (-y, +z, -x, -z, +x, +y, 2 spare), 8-15 the piece's
  int32_t reserved;        // carried through the file, nothing reads it
  uint32_t decor;          // palette bits 0-5, colour nibbles of side slots 1-4 at bits 6, 10, 14, 18
  int32_t spawnmarker;     // file offset 64: 0 none, m > 0 a spawn point of kind m - 1; turns 1->2->3->4->1
  int32_t itemmarker;      // file offset 68: nonzero the site's item point; kept by a turn
};

struct buildingarea {
  int32_t x, floor, z;      // start cell
  int32_t dx, dfloor, dz;   // extent, end minus start
};

// A building of sizex columns, sizez rows and floors floors; row sizez and column sizex
// hold only the edges of the far sides. used* is a box (from cell 0) outside which every
// cell is zero: clearing and copying stop there. Code that writes cells directly raises
// it with growbuildingextent.
struct buildingtemplate {
  int32_t sizex, sizez, floors;
  int32_t usedfloors, usedrows, usedcolumns;
  buildingarea areas[numbuildingareas];
  buildingcell cells[maxbuildingfloors][buildinggridsize][buildinggridsize];  // [floor][row z][column x]
};

// The edited template (what the file holds and loadbuilding fills; sizes 24, 24, 4 at
// start) and the prepared one (materials and pieces as program numbers; turned in place).
extern buildingtemplate editedbuilding;
extern buildingtemplate preparedbuilding;

// Beside the edited template: its label and its name lists.
extern char buildinglabel[buildingnamesize];
extern int nummaterialnames;
extern char materialnames[maxbuildingmaterials][buildingnamesize];
extern int numpiecenames;
extern char piecenames[maxbuildingpieces][buildingnamesize];

// The building editor's material map: material name index -> material number.
extern int buildingmaterialmap[maxbuildingmaterials];

// The program's material names that building material names are matched against: count
// names stride bytes apart, starting at first. The asset load points this at its material
// table; with none set every material maps to 0.
void setmaterialnametable(const char *first, int stride, int count);

// The fields that go unchanged from an edited cell to its prepared cell and on to its
// placement cell: edges, texture set, floor flag, decor and markers.
template <class fromcell, class tocell>
inline void copycellmarks(const fromcell &s, tocell *d) {
  d->edgex = s.edgex;
  d->edgez = s.edgez;
  d->texset = s.texset;
  d->floorflag = s.floorflag;
  d->decor = s.decor;
  d->spawnmarker = s.spawnmarker;
  d->itemmarker = s.itemmarker;
}

// The part of a template's building that the grid holds: its floors (at most 64) and its
// last row and column, the far edges' (at most 63).
void buildinggridreach(const buildingtemplate &t, int *floors, int *lastrow, int *lastcolumn);

// Makes the used box of a template cover cell (floor, row, column).
void growbuildingextent(buildingtemplate *t, int floor, int row, int column);
// Zeroes every cell of the used box and empties it.
void clearbuildingcells(buildingtemplate *t);

// Bytes of one cell record in a file of that version (0 for a version not read).
int buildingcellbytes(int version);
// The size of a version-10 file with m materials, p pieces and the given sizes.
long buildingfilebytes(int materials, int pieces, int sizex, int sizez, int floors);

// Writes the edited template to "data/building/<name>.qvb" (version 10, atomically):
// 1 when the file is in place, 0 when the name is unsafe or the write failed.
int savebuilding(const char *name);
// The same to a path of the caller's choosing.
int writebuildingfile(const char *path);
// Prepared template <- edited template with names turned into material and model numbers.
void remapbuildinglists();
// One quarter turn of the prepared template about up.
void turnbuilding();
// Refills buildingmaterialmap from the material name list.
void mapbuildingmaterials();
// 1 when the placement cell's edge on its -z side (which 0) or -x side (which 1) is a
// window (1..8), or a wall (9) when includewall is nonzero; 0 otherwise or outside the grid.
int iswallcell(int column, int floor, int row, int which, int includewall);

}  // namespace qv

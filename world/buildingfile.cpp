// The building templates, the building file writer, the renumbering into program numbers,
// the quarter turn and the edge test of the placement grid.
#include "world/buildingfile.h"

#include <cstdio>
#include <cstring>

#include "frame/files.h"
#include "world/blocks.h"
#include "world/buildings.h"

namespace qv {

// The building the editor changes and the file writer saves; remapbuildinglists copies it into
// preparedbuilding, and only the prepared copy is renumbered and turned.
buildingtemplate editedbuilding;
buildingtemplate preparedbuilding;
// Before any file is read the edited building is 24 x 24 cells on 4 floors.
static const int editedsizesset = (editedbuilding.sizex = 24, editedbuilding.sizez = 24,
                                   editedbuilding.floors = 4, 1);
// Holds the prepared cells and areas while turnbuilding rebuilds preparedbuilding from them.
static buildingtemplate scratchbuilding;  // only inside turnbuilding

char buildinglabel[buildingnamesize];
int nummaterialnames = 0;
char materialnames[maxbuildingmaterials][buildingnamesize];
int numpiecenames = 0;
char piecenames[maxbuildingpieces][buildingnamesize];
int buildingmaterialmap[maxbuildingmaterials];

// A strided table of material names read by fillmaterialmap: name j starts at first + j * stride.
static const char *materialnamefirst = nullptr;
static int materialnamestride = 0;
static int materialnamecount = 0;

void setmaterialnametable(const char *first, int stride, int count) {
  materialnamefirst = first;
  materialnamestride = stride;
  // A null table or a non-positive stride or count leaves the count at 0, so fillmaterialmap
  // matches nothing and every material maps to 0.
  materialnamecount = first && stride > 0 && count > 0 ? count : 0;
}

// Clamps the template's sizes. The last row and column equal sizez and sizex themselves, because
// the grid holds one extra row and column for the far edges; callers loop with <=.
void buildinggridreach(const buildingtemplate &t, int *floors, int *lastrow, int *lastcolumn) {
  *floors = t.floors < maxbuildingfloors ? t.floors : maxbuildingfloors;
  *lastrow = t.sizez < maxbuildingsize ? t.sizez : maxbuildingsize;
  *lastcolumn = t.sizex < maxbuildingsize ? t.sizex : maxbuildingsize;
}

// Raises the used extent to cover the given indices, so clearbuildingcells later clears only that
// range.
void growbuildingextent(buildingtemplate *t, int floor, int row, int column) {
  if (floor + 1 > t->usedfloors) t->usedfloors = floor + 1;
  if (row + 1 > t->usedrows) t->usedrows = row + 1;
  if (column + 1 > t->usedcolumns) t->usedcolumns = column + 1;
}

// Zeroes only the rows and columns inside the used extent, clamped to the grid, then marks nothing
// as used.
void clearbuildingcells(buildingtemplate *t) {
  int floors = t->usedfloors < maxbuildingfloors ? t->usedfloors : maxbuildingfloors;
  int rows = t->usedrows < buildinggridsize ? t->usedrows : buildinggridsize;
  int columns = t->usedcolumns < buildinggridsize ? t->usedcolumns : buildinggridsize;
  if (columns > 0)
    for (int f = 0; f < floors; f++)
      for (int r = 0; r < rows; r++) memset(t->cells[f][r], 0, sizeof(buildingcell) * size_t(columns));
  t->usedfloors = t->usedrows = t->usedcolumns = 0;
}

int buildingcellbytes(int version) {
  switch (version) {
    case 6: return 60;
    case 7: case 8: case 9: return 64;
    case 10: return 72;
    default: return 0;
  }
}

// Cells are counted as (sizez + 1) x (sizex + 1) per floor, matching the writer's inclusive loops.
// Example: 2 materials, 3 pieces, 24 x 24 on 4 floors gives 472 + 128 + 192 + 72 * 4 * 25 * 25 =
// 180792.
long buildingfilebytes(int materials, int pieces, int sizex, int sizez, int floors) {
  return 472L + 64L * materials + 64L * pieces +
         72L * floors * long(sizez + 1) * long(sizex + 1);
}

// ---------------------------------------------------------------------------
// Writing

static int writecell(FILE *f, const buildingcell &c) {
  // Every write is attempted and the results are ANDed. The cell takes 72 bytes: six int32,
  // sixteen int16 materials, four int32, the size version 10 gives.
  int ok = 1;
  ok &= writeint32(f, int(c.value));
  ok &= writeint32(f, int(c.interior));
  ok &= writeint32(f, c.texset);
  ok &= writeint32(f, c.edgex);
  ok &= writeint32(f, c.edgez);
  ok &= writeint32(f, c.floorflag);
  for (int i = 0; i < 16; i++) ok &= writeint16(f, short(c.materials[i]));
  ok &= writeint32(f, c.reserved);
  ok &= writeint32(f, int(c.decor));
  ok &= writeint32(f, c.spawnmarker);
  ok &= writeint32(f, c.itemmarker);
  return ok;
}

// Always writes editedbuilding, and may first enlarge its sizes and floor count in memory.
int writebuildingfile(const char *path) {
  buildingtemplate &t = editedbuilding;
  // Grow the sizes over every used cell; they never shrink. Row and column 63 can only
  // be the far edges, so the sizes stop there.
  for (int f = 0; f < maxbuildingfloors; f++)
    for (int r = 0; r < buildinggridsize; r++)
      for (int c = 0; c < buildinggridsize; c++) {
        const buildingcell &cell = t.cells[f][r][c];
        if (!cell.value && !cell.interior) continue;
        if (t.floors < f + 1) t.floors = f + 1;
        if (t.sizez < r + 1) t.sizez = r + 1;
        if (t.sizex < c + 1) t.sizex = c + 1;
      }
  if (t.sizex > maxbuildingsize) t.sizex = maxbuildingsize;
  if (t.sizez > maxbuildingsize) t.sizez = maxbuildingsize;
  if (t.floors > maxbuildingfloors) t.floors = maxbuildingfloors;
  // After the clamps, negative sizes or floors from a bad template refuse the write before any
  // file is opened.
  if (t.sizex < 0 || t.sizez < 0 || t.floors < 0) return 0;
  int materials = nummaterialnames, pieces = numpiecenames;
  if (materials < 0 || materials > maxbuildingmaterials || pieces < 0 || pieces > maxbuildingpieces)
    return 0;

  // On any failed write the atomic file is cancelled rather than ended, and 0 is returned.
  atomicfile file;
  FILE *f = beginatomicwrite(&file, path, 0644);
  if (!f) return 0;
  int ok = 1;
  ok &= writeint32(f, buildingfileversion);
  ok &= writebytes(f, buildinglabel, buildingnamesize);
  ok &= writeint32(f, t.sizex);
  ok &= writeint32(f, t.sizez);
  ok &= writeint32(f, t.floors);
  ok &= writeint32(f, materials);
  for (int i = 0; i < materials && ok; i++) ok &= writebytes(f, materialnames[i], buildingnamesize);
  ok &= writeint32(f, pieces);
  for (int i = 0; i < pieces && ok; i++) ok &= writebytes(f, piecenames[i], buildingnamesize);
  // Rows 0..sizez and columns 0..sizex inclusive, so each floor carries its far edge row and
  // column.
  for (int fl = 0; fl < t.floors && ok; fl++)
    for (int r = 0; r <= t.sizez && ok; r++)
      for (int c = 0; c <= t.sizex && ok; c++) ok &= writecell(f, t.cells[fl][r][c]);
  // Every area slot is written, whether used or not.
  for (int a = 0; a < numbuildingareas && ok; a++) {
    const buildingarea &area = t.areas[a];
    ok &= writeint32(f, area.x);
    ok &= writeint32(f, area.floor);
    ok &= writeint32(f, area.z);
    ok &= writeint32(f, area.dx);
    ok &= writeint32(f, area.dfloor);
    ok &= writeint32(f, area.dz);
  }
  if (!ok) {
    cancelatomicwrite(&file);
    return 0;
  }
  return endatomicwrite(&file);
}

int savebuilding(const char *name) {
  // The name is checked before it is placed in the path; 128 bytes bounds the formatted path.
  if (!issafename(name, buildingnamesize)) return 0;
  char path[128];
  snprintf(path, sizeof path, "data/building/%s.qvb", name);
  return writebuildingfile(path);
}

// ---------------------------------------------------------------------------
// Renumbering

static int pieceidmap[maxbuildingpieces];

// Compares at most buildingnamesize bytes, so names filling the whole field without a terminator
// still compare.
static int namesequal(const char *a, const char *b) { return strncmp(a, b, buildingnamesize) == 0; }

// Material name list index -> material number; the last equal name wins, none gives 0.
static void fillmaterialmap(int *map) {
  for (int i = 0; i < maxbuildingmaterials; i++) map[i] = 0;
  int count = nummaterialnames < maxbuildingmaterials ? nummaterialnames : maxbuildingmaterials;
  for (int i = 0; i < count; i++)
    for (int j = 0; j < materialnamecount; j++)
      if (namesequal(materialnames[i], materialnamefirst + size_t(j) * size_t(materialnamestride)))
        map[i] = j;
}

void mapbuildingmaterials() { fillmaterialmap(buildingmaterialmap); }

// A piece whose name matches no block model leaves its cell empty: piece 0 is a real
// model (an edge tile) and must not stand in for unknown names.
static uint32_t remapvalue(uint32_t v) {
  // Only values whose top three bits equal buildingpiece are renumbered; others pass unchanged.
  if ((v & 0xe0000000u) != buildingpiece) return v;
  // File piece index is in the low 10 bits, turn in bits 24-25. Example: piece 5 mapped to model
  // 120 with turn 2 gives buildingpiece | 122, one of the four consecutive turn records.
  int piece = int(v & 0x3ffu);
  int turn = int((v >> 24) & 3u);
  if (pieceidmap[piece] < 0) return 0;
  return buildingpiece | uint32_t(pieceidmap[piece] + turn);
}

void remapbuildinglists() {
  int materialmap[maxbuildingmaterials];
  fillmaterialmap(materialmap);
  // -1 marks a name with no model, which remapvalue turns into an empty cell.
  for (int i = 0; i < maxbuildingpieces; i++) pieceidmap[i] = -1;
  int pieces = numpiecenames < maxbuildingpieces ? numpiecenames : maxbuildingpieces;
  // Only records with a name can match, and a later model id with the same name overrides an
  // earlier one.
  if (pieces > 0)
    for (int j = 0; j < maxblockmodels; j++) {
      if (!blockmodels[j].name[0]) continue;
      for (int i = 0; i < pieces; i++)
        if (namesequal(piecenames[i], blockmodels[j].name)) pieceidmap[i] = j;
    }

  const buildingtemplate &e = editedbuilding;
  buildingtemplate &p = preparedbuilding;
  p.sizex = e.sizex;
  p.sizez = e.sizez;
  p.floors = e.floors;
  int floors, rows, columns;
  buildinggridreach(e, &floors, &rows, &columns);
  // Grows the prepared extent to the inclusive last row and column, so clearing it later also
  // reaches the edge row and column.
  if (floors > 0 && rows >= 0 && columns >= 0) growbuildingextent(&p, floors - 1, rows, columns);
  for (int f = 0; f < floors; f++)
    for (int r = 0; r <= rows; r++)
      for (int c = 0; c <= columns; c++) {
        const buildingcell &s = e.cells[f][r][c];
        buildingcell &d = p.cells[f][r][c];
        d.value = remapvalue(s.value);
        d.interior = remapvalue(s.interior);
        copycellmarks(s, &d);
        // Slots 0-7 keep their high byte and map the low byte; 0x0203 with map[3] = 7 becomes
        // 0x0207. Slots 8-15 keep only the mapped number.
        for (int i = 0; i < 8; i++)
          d.materials[i] = uint16_t((s.materials[i] & 0xff00u) | uint16_t(materialmap[s.materials[i] & 0xff]));
        for (int i = 8; i < 16; i++) d.materials[i] = uint16_t(materialmap[s.materials[i] & 0xff]);
      }
  memcpy(p.areas, e.areas, sizeof p.areas);
}

// ---------------------------------------------------------------------------
// The quarter turn

// A piece value after one quarter turn and the column it lands in (-1: it falls before
// the grid's start and is dropped).
static uint32_t turnpiece(uint32_t v, int basecolumn, int *column) {
  int id = int(v & 0xffffu);
  // A piece's depth in cells, at least 1, decides how far its anchor shifts after the turn.
  int depth = blockmodels[id].sizez > 0 ? blockmodels[id].sizez : 1;
  // Catalogue pieces step to the next turn within their group of four: 122 becomes 123, and 123
  // wraps to 120. Ids outside the catalogue range keep their id.
  if (id >= tilemodelids.firstpieceid && id < tilemodelids.endpieceid) id = (id & ~3) | ((id + 1) & 3);
  *column = basecolumn + 1 - depth;
  return buildingpiece | uint32_t(id);
}

static void turnvalue(uint32_t v, buildingcell *row, int column, int interior) {
  int target = column;
  if ((v & 0xe0000000u) == buildingpiece) v = turnpiece(v, column, &target);
  if (target < 0) return;
  uint32_t &slot = interior ? row[target].interior : row[target].value;
  // Only an empty slot is filled, so the first value to land in a cell keeps it.
  if (slot == 0) slot = v;
}

void turnbuilding() {
  buildingtemplate &p = preparedbuilding;
  buildingtemplate &s = scratchbuilding;
  const int Z = p.sizez, X = p.sizex, F = p.floors;
  // Sizes out of range leave the building unturned.
  if (Z < 0 || X < 0 || F < 0 || Z > maxbuildingsize || X > maxbuildingsize || F > maxbuildingfloors)
    return;
  for (int f = 0; f < F; f++)
    for (int j = 0; j <= Z; j++) memcpy(s.cells[f][j], p.cells[f][j], sizeof(buildingcell) * size_t(X + 1));
  memcpy(s.areas, p.areas, sizeof s.areas);
  clearbuildingcells(&p);
  // Rows and columns swap roles after the turn, so the extent grows to X rows and Z columns.
  if (F > 0) growbuildingextent(&p, F - 1, X, Z);

  // Side materials 1-4 and 9-12 move one side on; the remaining slots stay in place.
  static const int sidemove[16] = {0, 2, 3, 4, 1, 5, 6, 7, 8, 10, 11, 12, 9, 13, 14, 15};
  for (int f = 0; f < F; f++) {
    // Cell (j, k) moves to row k, column Z - 1 - j; with Z = 24, row 0 column 5 lands in row 5
    // column 23.
    for (int j = 0; j < Z; j++)
      for (int k = 0; k <= X; k++) {
        const buildingcell &a = s.cells[f][j][k];
        buildingcell *row = p.cells[f][k];
        int column = Z - 1 - j;
        turnvalue(a.value, row, column, 0);
        turnvalue(a.interior, row, column, 1);
        buildingcell &d = row[column];
        for (int i = 0; i < 16; i++) d.materials[sidemove[i]] = a.materials[i];
        d.edgex = a.edgez;
        d.texset = a.texset;
        d.floorflag = a.floorflag;
        d.decor = a.decor;
        d.itemmarker = a.itemmarker;
        // Markers 1..4 face a side and turn with it; a nonsense value from a file wraps.
        d.spawnmarker = a.spawnmarker == 0 ? 0 : a.spawnmarker == 4 ? 1 : int(uint32_t(a.spawnmarker) + 1u);
      }
    // Edge lines run over the inclusive grid, so they move separately: edgex of (j, k) becomes
    // edgez of row k, column Z - j.
    for (int j = 0; j <= Z; j++)
      for (int k = 0; k <= X; k++) p.cells[f][k][Z - j].edgez = s.cells[f][j][k].edgex;
  }
  for (int i = 0; i < numbuildingareas; i++) {
    const buildingarea &a = s.areas[i];
    buildingarea &d = p.areas[i];
    // Areas come from files as they are: wrap rather than overflow on nonsense.
    d.x = int(uint32_t(Z) - (uint32_t(a.z) + uint32_t(a.dz)));
    d.z = a.x;
    d.dx = a.dz;
    d.dz = a.dx;
    d.floor = a.floor;
    d.dfloor = a.dfloor;
  }
  // The turned building's sizes are the old ones swapped.
  p.sizex = Z;
  p.sizez = X;
}

// ---------------------------------------------------------------------------

int iswallcell(int column, int floor, int row, int which, int includewall) {
  // Reads the placement grid of runtimebuilding. Positions outside the grid answer 0.
  if (column < 0 || column >= buildinggridsize || row < 0 || row >= buildinggridsize || floor < 0 ||
      floor >= maxbuildingfloors)
    return 0;
  const placementcell &c = runtimebuilding.cells[floor][row][column];
  int kind = which == 0 ? c.edgex : c.edgez;
  // Window edges count whichever includewall is; a plain wall counts only when includewall is
  // nonzero.
  if (kind >= edgewindow0 && kind <= edgewindow7) return 1;
  return kind == edgewall && includewall ? 1 : 0;
}

}  // namespace qv

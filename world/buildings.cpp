// The building file reader and the placement grid with its facades.
#include "world/buildings.h"

#include <cstdio>
#include <cstring>

#include "frame/files.h"
#include "world/blocks.h"
#include "world/placement.h"

namespace qv {

// The placement grid that setupbuildinggrid rebuilds from preparedbuilding. Each rebuild clears
// only its old used box before copying.
placementgrid runtimebuilding;

// Linear search of the pair table. For example, with count 5, slots 0..4 are searched and a new
// pair lands in slot 5, making the count 6. Once the count reaches maxtexturepairs - 1, that last
// slot is rewritten for every new pair.
int findtextureset(int material, int pattern) {
  int count = numoftexturepairs;
  // A negative count is treated as an empty table.
  if (count < 0) count = 0;
  int limit = count < maxtexturepairs - 1 ? count : maxtexturepairs - 1;
  for (int i = 0; i < limit; i++)
    if (texturepairs[i].material == material && texturepairs[i].pattern == pattern) return i;
  texturepairs[limit].material = material;
  texturepairs[limit].pattern = pattern;
  numoftexturepairs = limit + 1;
  return limit;
}

// ---------------------------------------------------------------------------
// Reading

// What a file brings besides its cells, held until the whole file has been read.
static char readlabel[buildingnamesize];
static char readmaterials[maxbuildingmaterials][buildingnamesize];
static char readpieces[maxbuildingpieces][buildingnamesize];
// Areas are staged here too, so a refused file leaves the previous areas untouched.
static buildingarea readareas[numbuildingareas];

// Empties only the cells and restores the 24 x 24 x 4 sizes. The label, name lists and areas are
// left as they are.
static void resetloadedgrid() {
  clearbuildingcells(&editedbuilding);
  editedbuilding.sizex = 24;
  editedbuilding.sizez = 24;
  editedbuilding.floors = 4;
}

// Logs once, empties the grid and returns 0, so each check can simply return refuse(...).
static int refuse(const char *label, const char *why) {
  fprintf(stderr, "building file %s refused: %s\n", label, why);
  resetloadedgrid();
  return 0;
}

// One cell record; 0 when it was cut short.
static int readcell(FILE *f, int version, buildingcell *c) {
  // The ok &= chain keeps reading after a short read, and any failed field makes the record count
  // as cut short. Record lengths are 60 bytes in version 6, 64 in versions 7 to 9, and 72 in
  // version 10.
  int v = 0, ok = 1;
  ok &= readint32(f, &v);
  c->value = uint32_t(v);
  ok &= readint32(f, &v);
  c->interior = uint32_t(v);
  c->texset = 0;
  if (version >= 7) ok &= readint32(f, &c->texset);
  ok &= readint32(f, &c->edgex);
  ok &= readint32(f, &c->edgez);
  ok &= readint32(f, &c->floorflag);
  for (int i = 0; i < 16; i++) {
    short m = 0;
    ok &= readint16(f, &m);
    c->materials[i] = uint16_t(m);
  }
  ok &= readint32(f, &c->reserved);
  ok &= readint32(f, &v);
  // The word is read in every version to keep the record length, but older files than version 8
  // drop its value.
  c->decor = version >= 8 ? uint32_t(v) : 0u;
  c->spawnmarker = 0;
  c->itemmarker = 0;
  if (version >= 10) {
    ok &= readint32(f, &c->spawnmarker);
    ok &= readint32(f, &c->itemmarker);
  }
  return ok;
}

static int validedge(int kind) { return kind >= edgenone && kind <= edgeoutdoor; }

// An area's start and its far corner (start plus extent) lie on the grid's cell lines:
// 0..64 across and along, 0..64 up.
static int validarea(const buildingarea &a) {
  auto within = [](int32_t start, int32_t extent, int64_t size) {
    const int64_t end = int64_t(start) + int64_t(extent);
    return start >= 0 && start <= size && end >= 0 && end <= size;
  };
  return within(a.x, a.dx, buildinggridsize) && within(a.z, a.dz, buildinggridsize) &&
         within(a.floor, a.dfloor, maxbuildingfloors);
}

int readbuildingstream(FILE *f, int headeronly, const char *label) {
  resetloadedgrid();
  int version = 0;
  if (!readint32(f, &version)) return refuse(label, "no version");
  // An unsupported version returns 0 without a log line; the grid was already reset on entry.
  if (version < oldestbuildingfileversion || version > buildingfileversion) return 0;
  int sizex = 0, sizez = 0, floors = 0;
  if (!readbytes(f, readlabel, buildingnamesize) || !readint32(f, &sizex) || !readint32(f, &sizez) ||
      !readint32(f, &floors))
    return refuse(label, "header cut short");
  // The cap is 63 because row sizez and column sizex, which hold the far edges, must still be
  // inside the 64-cell grid.
  if (sizex < 1 || sizex > maxbuildingsize || sizez < 1 || sizez > maxbuildingsize || floors < 1 ||
      floors > maxbuildingfloors)
    return refuse(label, "size outside the grid");
  if (headeronly) {
    memcpy(buildinglabel, readlabel, buildingnamesize);
    editedbuilding.sizex = sizex;
    editedbuilding.sizez = sizez;
    editedbuilding.floors = floors;
    return 1;
  }

  int materials = 0, pieces = 0;
  if (!readint32(f, &materials)) return refuse(label, "no material count");
  // Counts are bounded before the loops, so the names always fit the staging arrays.
  if (materials < 0 || materials > maxbuildingmaterials) return refuse(label, "too many materials");
  for (int i = 0; i < materials; i++)
    if (!readbytes(f, readmaterials[i], buildingnamesize)) return refuse(label, "material names cut short");
  if (!readint32(f, &pieces)) return refuse(label, "no piece count");
  if (pieces < 0 || pieces > maxbuildingpieces) return refuse(label, "too many pieces");
  for (int i = 0; i < pieces; i++)
    if (!readbytes(f, readpieces[i], buildingnamesize)) return refuse(label, "piece names cut short");

  // The used box is raised before cells are written directly, so a refusal's reset clears every
  // cell that was written. For sizes 24, 24, 4 the box spans 4 floors x 25 rows x 25 columns,
  // which is 2500 records.
  growbuildingextent(&editedbuilding, floors - 1, sizez, sizex);
  for (int fl = 0; fl < floors; fl++)
    for (int r = 0; r <= sizez; r++)
      for (int c = 0; c <= sizex; c++) {
        buildingcell &cell = editedbuilding.cells[fl][r][c];
        if (!readcell(f, version, &cell)) return refuse(label, "cells cut short");
        if (cell.texset < 0 || cell.texset >= numbuildingtexsets) return refuse(label, "unknown texture set");
        if (!validedge(cell.edgex) || !validedge(cell.edgez)) return refuse(label, "unknown edge kind");
      }
  // Files before version 9 carry no areas, and editedbuilding.areas keeps its current contents.
  int hasareas = version >= 9;
  if (hasareas)
    for (int a = 0; a < numbuildingareas; a++) {
      buildingarea &area = readareas[a];
      if (!readint32(f, &area.x) || !readint32(f, &area.floor) || !readint32(f, &area.z) ||
          !readint32(f, &area.dx) || !readint32(f, &area.dfloor) || !readint32(f, &area.dz))
        return refuse(label, "areas cut short");
      if (!validarea(area)) return refuse(label, "area outside the grid");
    }

  // The whole file is good: it replaces the lists, the label and (when it has them) the areas.
  memcpy(buildinglabel, readlabel, buildingnamesize);
  editedbuilding.sizex = sizex;
  editedbuilding.sizez = sizez;
  editedbuilding.floors = floors;
  nummaterialnames = materials;
  // Only the first count names are copied; later entries keep older contents.
  memcpy(materialnames, readmaterials, size_t(materials) * buildingnamesize);
  numpiecenames = pieces;
  memcpy(piecenames, readpieces, size_t(pieces) * buildingnamesize);
  if (hasareas) memcpy(editedbuilding.areas, readareas, sizeof readareas);
  return 1;
}

int loadbuilding(const char *name, int headeronly) {
  resetloadedgrid();
  // An unsafe name returns before the placement grid is touched.
  if (!issafename(name, buildingnamesize)) {
    fprintf(stderr, "building name refused\n");
    return 0;
  }
  char path[128];
  snprintf(path, sizeof path, "data/building/%s.qvb", name);
  FILE *f = fopen(path, "rb");
  if (!f) {
    // The grid is rebuilt from preparedbuilding, which this load does not change.
    setupbuildinggrid();
    return 0;
  }
  int read = readbuildingstream(f, headeronly, path);
  fclose(f);
  // Refused and header-only reads skip both the grid setup and the far-edge clearing.
  if (!read || headeronly) return read;
  setupbuildinggrid();
  // The far row and column carry edges only.
  buildingtemplate &t = editedbuilding;
  for (int fl = 0; fl < t.floors; fl++) {
    // Only value and interior are cleared, so the edges stored in the far row and column survive.
    // With sizex 24, column 24 is cleared this way.
    for (int c = 0; c <= t.sizex; c++) t.cells[fl][t.sizez][c].value = t.cells[fl][t.sizez][c].interior = 0;
    for (int r = 0; r <= t.sizez; r++) t.cells[fl][r][t.sizex].value = t.cells[fl][r][t.sizex].interior = 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// The placement grid

static void clearplacementcells(placementgrid *g) {
  for (int f = 0; f < g->usedfloors; f++)
    for (int r = 0; r < g->usedrows; r++) memset(g->cells[f][r], 0, sizeof(placementcell) * size_t(g->usedcolumns));
  g->usedfloors = g->usedrows = g->usedcolumns = 0;
}

// Structure cells whose window walls get facade words: empty inside, a generated
// interior or the garage door.
static int takesfacade(const buildingcell &c) {
  if (c.value != buildingstructure) return 0;
  if (c.interior == 0 || c.interior == buildinginterior) return 1;
  // The top three bits must be exactly bit 31, and the model index then comes from the low 16
  // bits.
  if ((c.interior & 0xe0000000u) != buildingpiece) return 0;
  return blockmodels[c.interior & 0xffffu].facadeflag == 1;
}

void setupbuildinggrid() {
  const buildingtemplate &t = preparedbuilding;
  placementgrid &g = runtimebuilding;
  clearplacementcells(&g);
  g.sizex = t.sizex;
  g.sizez = t.sizez;
  g.floors = t.floors;
  int floors, rows, columns;
  buildinggridreach(t, &floors, &rows, &columns);
  // When nothing is reachable, the sizes are still set but the used box stays empty.
  if (floors <= 0 || rows < 0 || columns < 0) return;
  g.usedfloors = floors;
  // The used box counts are one past the last row and column indices.
  g.usedrows = rows + 1;
  g.usedcolumns = columns + 1;

  for (int f = 0; f < floors; f++)
    for (int r = 0; r <= rows; r++)
      for (int c = 0; c <= columns; c++) {
        const buildingcell &s = t.cells[f][r][c];
        placementcell &d = g.cells[f][r][c];
        d.value = s.value;
        d.interior = s.interior;
        for (int i = 0; i < 8; i++) {
          d.facematerials[i] = s.materials[i];
          d.piecematerials[i] = s.materials[8 + i];
        }
        copycellmarks(s, &d);
        // The top floor always gets a ceiling; a lower cell gets one when the cell above is empty
        // or carries a floor or ceiling flag.
        if (f == t.floors - 1) {
          d.ceiling = 1;
        } else {
          const buildingcell &above = t.cells[f + 1][r][c];
          d.ceiling = above.value == 0 || above.floorflag != 0;
        }
      }

  // This runs as a second pass because facade words overwrite the face materials the first pass
  // copied.
  for (int f = 0; f < floors; f++)
    for (int r = 0; r <= rows; r++)
      for (int c = 0; c <= columns; c++) {
        const buildingcell &s = t.cells[f][r][c];
        if (!takesfacade(s)) continue;
        // Sides are numbered like face slots 1..4 (+z, -x, -z, +x). The +z and +x walls are read
        // from the next row's edgex and the next column's edgez, and a side past the grid counts
        // as none.
        int sides[5];
        sides[1] = r + 1 < buildinggridsize ? t.cells[f][r + 1][c].edgex : 0;
        sides[2] = s.edgez;
        sides[3] = s.edgex;
        sides[4] = c + 1 < buildinggridsize ? t.cells[f][r][c + 1].edgez : 0;
        placementcell &d = g.cells[f][r][c];
        for (int l = 1; l <= 4; l++) {
          int kind = sides[l];
          int pattern;
          // For example, texture set 2 with edge kind 3 gives pattern numtexsetentries * 2 + 2.
          if (kind >= edgewindow0 && kind <= edgewindow7 && s.texset >= 0 && s.texset < numbuildingtexsets)
            pattern = numtexsetentries * s.texset + kind - 1;
          else if (kind == edgeoutdoor)
            pattern = 0;
          else
            continue;
          int m = d.facematerials[l] & 0xff;
          // The word is 0x8000 | pair << 8 | material, so pair 5 with material 12 gives 0x850C. In
          // cells.cpp, setcell leaves face bit 6 + i clear for words with bit 15 set.
          d.facematerials[l] = uint16_t(0x8000 + 256 * findtextureset(m, pattern) + m);
        }
      }
}

}  // namespace qv

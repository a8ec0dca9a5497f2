// The building editor's edit operations on the edited template.
#include "editor/buildingedits.h"

#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/camera.h"
#include "device/input.h"
#include "frame/files.h"
#include "frame/inputstate.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "render/chunks.h"
#include "world/blocks.h"
#include "world/buildings.h"
#include "world/placement.h"
#include "world/world.h"

namespace qv {

// The one editor state that the frame loop, the views and every operation in this file read and
// change.
buildingeditorstate buildingedit;

// Where the editor game stamps the building.
constexpr int stampx = 36, stampy = 6, stampz = 36;

static int clampint(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
static int shiftheld() { return keystate[key_leftshift] || keystate[key_rightshift]; }
static int held(int scancode) { return keystate[scancode]; }

// Cells of the grid: any (column, floor, row) outside it is left alone.
static int ingrid(int column, int floor, int row) {
  // Floors run to maxbuildingfloors, while columns and rows share buildinggridsize; the building's
  // own sizex and sizez are not checked, so a cell past the building but inside the grid passes.
  return column >= 0 && column < buildinggridsize && row >= 0 && row < buildinggridsize && floor >= 0 &&
         floor < maxbuildingfloors;
}
// Indexed floor, row, column with no bounds check, so callers test ingrid first or loop only
// within the grid.
static buildingcell &cellat(int column, int floor, int row) {
  return editedbuilding.cells[floor][row][column];
}
// Grows the edited building's used extent to take in this cell; edits call it after changing a
// cell.
static void touch(int column, int floor, int row) { growbuildingextent(&editedbuilding, floor, row, column); }

// Sets the view box, the camera and the brush to their starting values, and resets the building to
// 24 x 24 with 32 floors; the cells themselves are kept.
void initbuildingeditorview() {
  buildingeditorstate &e = buildingedit;
  // The view's box on screen: left 32, top 32, 768 wide and 576 tall, so it ends at x 800 and the
  // pickers, from x 812 on, lie to its right.
  e.view[0] = 32;
  e.view[1] = 32;
  e.view[2] = 768;
  e.view[3] = 576;
  // The camera centre in cells: column 12, floor 0, row 9.
  e.centre[0] = 12;
  e.centre[1] = 0;
  e.centre[2] = 9;
  // The identity turned by pi/2 about x: the view looks straight down (along -y, the
  // third row +y), x to the right and z down the screen as the cursor's row grows with
  // the mouse's y.
  const float down[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  memcpy(e.rows, down, sizeof e.rows);
  // Zoom is the number of cells from the centre to the view's side edge: at 12 the 768-pixel view
  // spans 24 columns of 32 pixels, and 18 rows over its 576 pixels.
  e.zoom = 12;
  // 576 / 768.
  e.aspect = 0.75f;
  e.edgebrush = edgewall;
  for (int &c : e.decorcolours) c = 0;
  e.palette = 0;
  e.floorflag = 1;
  e.blockmode = blocksolid;
  e.exteriorpiece = e.interiorpiece = 0;
  // Brush slots 6 and 7 are left as they are: placing writes 0 to slot 6 and never touches slot 7.
  for (int s = 0; s < 16; s++)
    if (s != 6 && s != 7) e.brush[s] = 0;
  // The building starts 24 by 24 cells with 32 floors, whatever the loaded building had.
  editedbuilding.sizex = 24;
  editedbuilding.sizez = 24;
  editedbuilding.floors = 32;
}

// ---------------------------------------------------------------------------
// Cells

void buildingbrush(uint32_t *value, uint32_t *interior) {
  // Builds the cell's value and interior words for the block mode: a piece index in the low 10
  // bits, the quarter turn in bits 24 and 25 and the buildingpiece tag; solid mode writes the
  // plain structure and interior values. Example: exterior mode, turn 3, piece 5 gives
  // buildingpiece + 0x03000000 + 5 and interior 0.
  const buildingeditorstate &e = buildingedit;
  uint32_t turn = uint32_t(e.turn & 3) << 24;
  switch (e.blockmode) {
    case blockinteriorspec:
      *value = buildingstructure;
      *interior = buildingpiece + turn + uint32_t(e.interiorpiece & 0x3ff);
      break;
    case blockexteriorspec:
      *value = buildingpiece + turn + uint32_t(e.exteriorpiece & 0x3ff);
      *interior = 0;
      break;
    default:
      *value = buildingstructure;
      *interior = buildinginterior;
  }
}

// Packs the decor word: palette in bits 0 to 5 and the four colours in 4-bit fields at bits 6, 10,
// 14 and 18. Palette 2 with colours 1, 0, 3, 15 gives 2 + 64 + 49152 + 3932160 = 3981378;
// pickbuildingcell unpacks the same fields.
uint32_t buildingbrushdecor() {
  const buildingeditorstate &e = buildingedit;
  return uint32_t(e.palette & 63) + uint32_t(e.decorcolours[0] & 15) * 64 + uint32_t(e.decorcolours[1] & 15) * 1024 +
         uint32_t(e.decorcolours[2] & 15) * 16384 + uint32_t(e.decorcolours[3] & 15) * 262144;
}

// A neighbour outside the grid counts as empty, so boundaries at the grid's border count as
// outside.
static int occupied(int column, int floor, int row) {
  return ingrid(column, floor, row) && cellat(column, floor, row).value != 0;
}

// A boundary edge that may be rewritten by placing: none or a window kind.
static int softedge(int kind) { return kind <= edgewindow7; }

// One boundary of a placed cell: outside it becomes "Window0", towards an occupied
// neighbour it opens (in that order, so an occupied neighbour wins).
static void placeedge(int32_t *edge, int outside, int inner) {
  // An edge kind above edgewindow7 keeps what was painted; only none and window kinds are
  // rewritten.
  if (outside && softedge(*edge)) *edge = edgewindow0;
  if (inner && softedge(*edge)) *edge = edgenone;
}

// Writes value, interior, the brush's materials, texture set, floor flag and decor into the cell,
// then settles the edges on its four boundaries so they are closed toward empty cells and open
// toward filled ones. A position outside the grid does nothing.
void placebuildingcell(int column, int floor, int row, uint32_t value, uint32_t interior) {
  if (!ingrid(column, floor, row)) return;
  const buildingeditorstate &e = buildingedit;
  const int sx = editedbuilding.sizex, sz = editedbuilding.sizez;
  buildingcell &c = cellat(column, floor, row);
  c.value = value;
  c.interior = interior;
  for (int s = 0; s < 16; s++) {
    if (s == 7) continue;
    // Slot 6 is cleared and slot 7 keeps the cell's old value.
    c.materials[s] = s == 6 ? 0 : uint16_t(e.brush[s]);
  }
  c.texset = e.texset;
  touch(column, floor, row);

  // The cell's own -z and -x edges, then the next row's and the next column's.
  placeedge(&c.edgex, row == 0 || !occupied(column, floor, row - 1), row > 0 && occupied(column, floor, row - 1));
  // edgex is the boundary to the previous row and edgez the boundary to the previous column; row 0
  // and column 0 always count as outside.
  placeedge(&c.edgez, column == 0 || !occupied(column - 1, floor, row),
            column > 0 && occupied(column - 1, floor, row));
  // The next row's edgex is this cell's +z side. It counts as outside from row sz - 2 on or when
  // that row is empty, and opens only toward a filled row inside the building: with sz 24, a cell
  // on row 23 gets Window0 there even when row 24 is filled.
  if (row + 1 < buildinggridsize) {
    placeedge(&cellat(column, floor, row + 1).edgex, row >= sz - 2 || !occupied(column, floor, row + 1),
              row < sz - 1 && occupied(column, floor, row + 1));
    // The neighbour's edge changed, so its cell joins the extent too.
    touch(column, floor, row + 1);
  }
  if (column + 1 < buildinggridsize) {
    placeedge(&cellat(column + 1, floor, row).edgez, column >= sx - 2 || !occupied(column + 1, floor, row),
              column < sx - 1 && occupied(column + 1, floor, row));
    touch(column + 1, floor, row);
  }
  c.floorflag = e.floorflag;
  c.decor = buildingbrushdecor();
}

// Empties the cell and rewrites its four boundary edges from scratch: Window0 where the neighbour
// across is still filled, none elsewhere, so painted walls and doors on those boundaries are
// replaced. Materials, decor and spots stay in the cell.
void erasebuildingcell(int column, int floor, int row) {
  if (!ingrid(column, floor, row)) return;
  // The neighbours inside the building: its own last row and column, not a fixed one.
  const int lastrow = editedbuilding.sizez - 1, lastcolumn = editedbuilding.sizex - 1;
  buildingcell &c = cellat(column, floor, row);
  c.value = 0;
  c.interior = 0;
  // Row 0 has no neighbour behind it: occupied already answers 0 for row -1 through ingrid.
  c.edgex = occupied(column, floor, row - 1) && row > 0 ? edgewindow0 : edgenone;
  c.edgez = occupied(column - 1, floor, row) && column > 0 ? edgewindow0 : edgenone;
  // The +z and +x boundaries get no window when this cell is on the building's last row or column,
  // so the building's outer side is left open by an erase.
  if (row + 1 < buildinggridsize)
    cellat(column, floor, row + 1).edgex = row < lastrow && occupied(column, floor, row + 1) ? edgewindow0 : edgenone;
  if (column + 1 < buildinggridsize)
    cellat(column + 1, floor, row).edgez =
        column < lastcolumn && occupied(column + 1, floor, row) ? edgewindow0 : edgenone;
}

// The world position of a cell, 4 units per cell, offset 144 across and 24 up: column 2, floor 1,
// row 3 gives (152, 28, 156).
void buildingcellposition(int column, int floor, int row, float *position) {
  position[0] = float(column * 4 + 144);
  position[1] = float(floor * 4 + 24);
  position[2] = float(row * 4 + 144);
}

// ---------------------------------------------------------------------------
// Sizes and floors

void setbuildingsize(int sizex, int sizez) {
  // Sizes are clamped to 1..maxbuildingsize, so 0 or a negative size becomes 1; cells beyond the
  // new size are kept.
  editedbuilding.sizex = clampint(sizex, 1, maxbuildingsize);
  editedbuilding.sizez = clampint(sizez, 1, maxbuildingsize);
}

// Clamped to 1..maxbuildingfloors; the cells of dropped floors are kept.
void setbuildingfloors(int floors) { editedbuilding.floors = clampint(floors, 1, maxbuildingfloors); }

// Copies only the used rows and columns from one floor onto another, overwriting that part of the
// target with edges, spots and decor; the same floor or a floor out of range does nothing. The
// touch grows the extent to the target floor's far corner so the copy counts as used.
void copybuildingfloor(int from, int to) {
  if (from < 0 || from >= maxbuildingfloors || to < 0 || to >= maxbuildingfloors || from == to) return;
  int floors, lastrow, lastcolumn;
  buildinggridreach(editedbuilding, &floors, &lastrow, &lastcolumn);
  for (int r = 0; r <= lastrow; r++)
    memcpy(editedbuilding.cells[to][r], editedbuilding.cells[from][r], sizeof(buildingcell) * size_t(lastcolumn + 1));
  touch(lastcolumn, to, lastrow);
}

// Moves the edited floor down or up one; with copy, the floor just left is copied onto the new
// one. From floor 0 down it goes to -1, skips the copy and is clamped back to 0; from 62 up it
// reaches 63, but floor 63 never receives a copy.
void changebuildingfloor(int up, int copy) {
  buildingeditorstate &e = buildingedit;
  int left = e.floor;
  if (!up) {
    e.floor--;
    if (e.floor >= 0 && copy) copybuildingfloor(left, e.floor);
  } else if (e.floor < 63) {
    e.floor++;
    if (e.floor < 63 && copy) copybuildingfloor(left, e.floor);
  }
  e.floor = clampint(e.floor, 0, 63);
}

// ---------------------------------------------------------------------------
// Selection, picking and spots

void editbuildingselection(int what) {
  // Applies one action to every cell of the selected rectangle on the edited floor: 'E' places the
  // brush, 'T' rewrites materials with slots 6 and 7 zeroed, 'U' rewrites decor and 'D' erases;
  // any other letter does nothing. The brush words are built once for the whole rectangle.
  buildingeditorstate &e = buildingedit;
  if (!e.selecting) return;
  // Corners may come in either order; they are clamped to the grid, not to the building's size.
  int c0 = clampint(std::min(e.selection[0], e.selection[2]), 0, buildinggridsize - 1);
  int c1 = clampint(std::max(e.selection[0], e.selection[2]), 0, buildinggridsize - 1);
  int r0 = clampint(std::min(e.selection[1], e.selection[3]), 0, buildinggridsize - 1);
  int r1 = clampint(std::max(e.selection[1], e.selection[3]), 0, buildinggridsize - 1);
  uint32_t value, interior;
  buildingbrush(&value, &interior);
  for (int r = r0; r <= r1; r++)
    for (int c = c0; c <= c1; c++) {
      buildingcell &cell = cellat(c, e.floor, r);
      switch (what) {
        case 'E': placebuildingcell(c, e.floor, r, value, interior); break;
        case 'T':
          for (int s = 0; s < 16; s++) cell.materials[s] = s == 6 || s == 7 ? 0 : uint16_t(e.brush[s]);
          touch(c, e.floor, r);
          break;
        case 'U':
          cell.decor = buildingbrushdecor();
          touch(c, e.floor, r);
          break;
        case 'D': erasebuildingcell(c, e.floor, r); break;
      }
    }
}

// Copies a filled cell's look back into the brush: piece indices where the top three bits tag a
// piece, the texture set, every material but slots 6 and 7, and the palette and colours unpacked
// as buildingbrushdecor packs them. An empty cell does nothing, and the turn and block mode are
// not taken.
void pickbuildingcell(int column, int floor, int row) {
  if (!ingrid(column, floor, row)) return;
  buildingeditorstate &e = buildingedit;
  const buildingcell &c = cellat(column, floor, row);
  if (!c.value && !c.interior) return;
  if ((c.value & 0xe0000000u) == buildingpiece) e.exteriorpiece = int(c.value & 0x3ffu);
  if ((c.interior & 0xe0000000u) == buildingpiece) e.interiorpiece = int(c.interior & 0x3ffu);
  e.texset = c.texset;
  for (int s = 0; s < 16; s++)
    if (s != 6 && s != 7) e.brush[s] = c.materials[s];
  e.palette = int(c.decor & 63u);
  for (int i = 0; i < 4; i++) e.decorcolours[i] = int((c.decor >> (6 + 4 * i)) & 15u);
}

// The item spot is the file's field at offset 64 (spawnmarker here), which a quarter turn
// advances; the arrival spot is the one at offset 68 (itemmarker), which a turn keeps.
static int32_t &spotfield(buildingcell &c, int spawn) { return spawn ? c.itemmarker : c.spawnmarker; }

// Steps a spot through 1, 2, 3, 4 and back to 1; any value outside 1..4, 0 (no spot) included,
// becomes 1, so the first click sets 1.
void advancebuildingspot(int column, int floor, int row, int spawn) {
  if (!ingrid(column, floor, row)) return;
  int32_t &v = spotfield(cellat(column, floor, row), spawn);
  v++;
  if (v > 4 || v < 1) v = 1;
  touch(column, floor, row);
}

// Sets 0, no spot; without a touch the extent does not grow.
void clearbuildingspot(int column, int floor, int row, int spawn) {
  if (!ingrid(column, floor, row)) return;
  spotfield(cellat(column, floor, row), spawn) = 0;
}

// ---------------------------------------------------------------------------
// Pickers and the cursor

void buildbuildingpickers() {
  // Rebuilds the pickers every frame, only in the block state: thirteen 64-pixel material tiles
  // bound to brush slots, plus one 160-pixel piece tile in the two piece modes. Tile order
  // matters: wheelpickers treats tiles 1 to 4 and 7 to 10 as the four sides of a layer.
  buildingeditorstate &e = buildingedit;
  e.numpickers = 0;
  if (e.state != editblock) return;
  static const struct {
    float x, y;
    int slot;
  } tiles[13] = {{880, 80, 0},  {880, 148, 1}, {812, 80, 2},  {880, 12, 3},  {948, 80, 4},
                 {948, 12, 5},  {880, 500, 8}, {880, 568, 11}, {812, 500, 12}, {948, 500, 10},
                 {880, 432, 9}, {948, 432, 13}, {812, 432, 14}};
  for (const auto &t : tiles) {
    pickertile &p = e.pickers[e.numpickers++];
    p = pickertile{0, t.x, t.y, 64, 64, &e.brush[t.slot], 0, nummaterialnames, 0};
  }
  if (e.blockmode == blockinteriorspec || e.blockmode == blockexteriorspec) {
    pickertile &p = e.pickers[e.numpickers++];
    int *target = e.blockmode == blockinteriorspec ? &e.interiorpiece : &e.exteriorpiece;
    p = pickertile{2, 824, 232, 160, 160, target, 0, numpiecenames, 0};
  }
}

// Half-open box: the right and bottom edges are outside.
static int mouseover(float x, float y, float w, float h) {
  return mouse.x >= x && mouse.x < x + w && mouse.y >= y && mouse.y < y + h;
}

static int mouseinview() {
  const int *v = buildingedit.view;
  return mouseover(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}

// Turns the value under the mouse by the wheel and wraps around the list: with min 0 and max 5,
// one step up from 4 gives 0 and one step down from 0 gives 4. Any overshoot also lands on the far
// end. The wheel is consumed by a tile under the mouse even when its list is empty.
static void wheelpickers() {
  buildingeditorstate &e = buildingedit;
  for (int i = 0; i < e.numpickers; i++) {
    pickertile &p = e.pickers[i];
    if (!p.target || !mouseover(p.x, p.y, p.w, p.h)) continue;
    int before = *p.target;
    int v = before + mouse.wheelup - mouse.wheeldown;
    mouse.wheelup = mouse.wheeldown = 0;
    if (p.max <= p.min) continue;  // an empty list: nothing to pick
    if (v < p.min) v = p.max - 1;
    if (v >= p.max) v = p.min;
    *p.target = v;
    if (v == before || !shiftheld() || p.kind != 0) continue;
    // The four sides of a layer move together with Shift.
    int first = i >= 1 && i <= 4 ? 1 : i >= 7 && i <= 10 ? 7 : -1;
    if (first < 0) continue;
    for (int k = first; k < first + 4 && k < e.numpickers; k++)
      if (e.pickers[k].target) *e.pickers[k].target = v;
  }
}

// Distance to the nearest whole number: 0.3 gives 0.3, 0.8 gives 0.2.
static float folded(float fraction) {
  fraction = std::fabs(fraction);
  return fraction >= 0.5f ? 1 - fraction : fraction;
}

// Maps the mouse to a cell, or to an edge in the edge state, and handles what hovering does: J
// resizes the building to reach the cursor, a left drag in the area state spans area 0, and the
// wheel zooms. Both axes divide by the half width, so cells stay square. With the starting view, a
// mouse at (608, 320) gives cx = 192 * 12 / 384 + 12 = 18 and cz = 9.
void updatebuildingcursor() {
  buildingeditorstate &e = buildingedit;
  wheelpickers();
  if (mouseinview()) {
    float halfw = float(e.view[2]) / 2, halfh = float(e.view[3]) / 2;
    float cx = (float(mouse.x) - (float(e.view[0]) + halfw)) * e.zoom / halfw + e.centre[0];
    float cz = (float(mouse.y) - (float(e.view[1]) + halfh)) * e.zoom / halfw + e.centre[2];
    // int() truncates toward zero, so cx from -1 to 1 both give column 0; the clamps below then
    // keep the cursor inside the building.
    int column = int(cx), row = int(cz);
    float columnfraction = folded(cx - float(column)), rowfraction = folded(cz - float(row));
    e.columnfraction = columnfraction;
    e.rowfraction = rowfraction;
    if (!textfocus && held(SDL_SCANCODE_J)) setbuildingsize(column + 1, row + 1);
    const int sx = editedbuilding.sizex, sz = editedbuilding.sizez;
    // Edges run to sx and sz, one past the last cell, so the far boundaries can be reached. The
    // orientation is chosen only while no button is held, so a drag keeps it: 1 (the edgez
    // boundary) when nearer a column line. Then the cursor steps to the nearer line: cx 5.7 with
    // orientation 1 gives column 6.
    if (e.state == editedge) {
      column = clampint(column, 0, sx);
      row = clampint(row, 0, sz);
      if (!mouse.left && !mouse.right) e.edgeorientation = columnfraction <= rowfraction ? 1 : 0;
      if (e.edgeorientation == 0 && std::fabs(cz - float(int(cz))) >= 0.5f) row++;
      if (e.edgeorientation == 1 && std::fabs(cx - float(int(cx))) >= 0.5f) column++;
      column = clampint(column, 0, sx);
      row = clampint(row, 0, sz);
    } else {
      column = clampint(column, 0, sx - 1);
      row = clampint(row, 0, sz - 1);
    }
    e.column = column;
    e.row = row;
    // The press frame anchors area 0 at the cursor and the floor; each later frame of the drag
    // sets the spans, which may be negative.
    if (e.state == editarea && mouse.left) {
      buildingarea &a = editedbuilding.areas[0];
      if (!oldmouse.left) {
        a.x = column;
        a.floor = e.floor;
        a.z = row;
      }
      a.dx = column - a.x;
      a.dfloor = e.floor - a.floor;
      a.dz = row - a.z;
    }
    // Wheel up zooms in to fewer cells, wheel down out; the zoom stays within 2..256.
    e.zoom -= float(mouse.wheelup);
    e.zoom += float(mouse.wheeldown);
    if (e.zoom < 2) e.zoom = 2;
    if (e.zoom > 256) e.zoom = 256;
  }
  // The wheel is consumed every frame, outside the view too.
  mouse.wheelup = mouse.wheeldown = 0;
}

// ---------------------------------------------------------------------------
// Keys, mouse and panning of one frame

void buildingeditorkeys() {
  // The frame's keyboard commands, none while a text field has focus. Pressed keys act once, while
  // H and 1 to 3 act every frame held. F1 to F4 pick states 0 to 3.
  buildingeditorstate &e = buildingedit;
  if (textfocus) return;
  const int states[4] = {SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4};
  for (int s = 0; s < 4; s++)
    if (keypressed(states[s])) e.state = s;
  if (keypressed(SDL_SCANCODE_Y)) e.floorflag = !e.floorflag;
  if (keypressed(SDL_SCANCODE_Q)) e.turn = (e.turn + 1) & 3;
  if (keypressed(SDL_SCANCODE_MINUS)) e.texset = clampint(e.texset - 1, 0, numbuildingtexsets - 1);
  if (keypressed(SDL_SCANCODE_EQUALS)) e.texset = clampint(e.texset + 1, 0, numbuildingtexsets - 1);
  // [ and ] move all four decor colours together, each stopping at 0 or 15 on its own.
  for (int &c : e.decorcolours) {
    if (keypressed(SDL_SCANCODE_LEFTBRACKET) && c > 0) c--;
    if (keypressed(SDL_SCANCODE_RIGHTBRACKET) && c < 15) c++;
  }
  // Sets the floor count to reach the edited floor.
  if (held(SDL_SCANCODE_H)) setbuildingfloors(e.floor + 1);
  if (e.state == editblock) {
    // Block modes are picked only in the block state; in the edge state the same keys are the edge
    // buttons' keys.
    if (held(SDL_SCANCODE_1)) e.blockmode = blocksolid;
    if (held(SDL_SCANCODE_2)) e.blockmode = blockinteriorspec;
    if (held(SDL_SCANCODE_3)) e.blockmode = blockexteriorspec;
  }
  // F goes down and R up; with Shift the floor left is copied onto the new one.
  if (keypressed(SDL_SCANCODE_F)) changebuildingfloor(0, shiftheld());
  if (keypressed(SDL_SCANCODE_R)) changebuildingfloor(1, shiftheld());
  e.floor = clampint(e.floor, 0, 63);
  // Selection keys act only while a selection exists.
  if (e.selecting) {
    if (keypressed(SDL_SCANCODE_E)) editbuildingselection('E');
    if (keypressed(SDL_SCANCODE_T)) editbuildingselection('T');
    if (keypressed(SDL_SCANCODE_U)) editbuildingselection('U');
    if (keypressed(SDL_SCANCODE_DELETE)) editbuildingselection('D');
  }
}

// Applies the mouse to the cell or edge under the cursor by state: the object state sets or clears
// spots, the edge state paints or clears one edge, and the block state places, erases, picks,
// selects or moves the camera. Nothing happens with the mouse outside the view.
void buildingeditormouse() {
  buildingeditorstate &e = buildingedit;
  if (!mouseinview()) return;
  const int sx = editedbuilding.sizex, sz = editedbuilding.sizez;
  const int c = e.column, f = e.floor, r = e.row;
  const int inside = c >= 0 && c < sx && r >= 0 && r < sz;
  const int leftpress = mouse.left && !oldmouse.left;
  if (e.state == editobject && inside) {
    // Holding 1 switches to the other of the two spot fields, as spotfield chooses.
    int spawn = held(SDL_SCANCODE_1);
    if (mouse.right) clearbuildingspot(c, f, r, spawn);
    else if (leftpress) advancebuildingspot(c, f, r, spawn);
  } else if (e.state == editedge && c >= 0 && c <= sx && r >= 0 && r <= sz && ingrid(c, f, r)) {
    // The edge state allows c == sx and r == sz, the far boundaries, as long as they stay within
    // the grid; the right button clears and the left paints on every frame it is held.
    int32_t &edge = e.edgeorientation == 1 ? cellat(c, f, r).edgez : cellat(c, f, r).edgex;
    if (mouse.right) edge = edgenone;
    else if (mouse.left) edge = e.edgebrush;
    touch(c, f, r);
  } else if (e.state == editblock && inside) {
    if (!textfocus && held(SDL_SCANCODE_G)) pickbuildingcell(c, f, r);
    // The right button acts every frame it is held, but not while selecting: in the interior piece
    // mode it resets the interior word to the plain interior, otherwise it erases the cell.
    if (mouse.right && !e.selecting) {
      if (e.blockmode == blockinteriorspec) {
        cellat(c, f, r).interior = buildinginterior;
        touch(c, f, r);
      } else {
        erasebuildingcell(c, f, r);
      }
    }
    // Releasing the right button ends the selection.
    if (!mouse.right && oldmouse.right) e.selecting = 0;
    if (mouse.left) {
      // C with the left button sets the first fly camera 2 units above the cell, only when the
      // local player is in range and human.
      int local = localplayer >= 0 && localplayer < maxplayers ? localplayer : -1;
      if (held(SDL_SCANCODE_C) && local >= 0 && players[local].human >= 0) {
        buildingcellposition(c, f, r, flycameras[0].position);
        flycameras[0].position[1] += 2;
      } else if (shiftheld()) {
        // A Shift drag anchors the first corner on the press frame, and the far corner follows the
        // cursor.
        if (leftpress) {
          e.selection[0] = c;
          e.selection[1] = r;
        }
        e.selecting = 1;
        e.selection[2] = c;
        e.selection[3] = r;
      } else {
        // A plain left button places every frame it is held, so a drag paints a trail of cells.
        uint32_t value, interior;
        buildingbrush(&value, &interior);
        placebuildingcell(c, f, r, value, interior);
      }
    }
  }
}

// Pans the centre in 16-tick steps, at most four a frame. The first two steps advance the clock by
// 16 and later ones set it to now, so a stall is not made up: 100 ticks behind gives steps at 16
// and 32, then the clock jumps to now and the loop stops after three pans of 0.1333 cells each,
// four times that with Shift.
void buildingeditorpan(uint32_t now) {
  buildingeditorstate &e = buildingedit;
  // The signed test keeps a clock set ahead of now, whose unsigned difference is huge, from
  // panning.
  for (int step = 0; step < 4 && uint32_t(now - e.stepclock) >= 16 && int32_t(now - e.stepclock) >= 0; step++) {
    if (step < 2) e.stepclock += 16;
    else e.stepclock = now;
    // With text focus the steps still use up time, but nothing pans.
    if (textfocus) continue;
    float d = 0.13333334f * (shiftheld() ? 4 : 1);
    if (held(SDL_SCANCODE_A)) e.centre[0] -= d;
    if (held(SDL_SCANCODE_D)) e.centre[0] += d;
    if (held(SDL_SCANCODE_W)) e.centre[2] -= d;
    if (held(SDL_SCANCODE_S)) e.centre[2] += d;
  }
}

// ---------------------------------------------------------------------------
// Name lists

void mapbuildingpieces() {
  // For each piece name, the index of the block model with the same name, compared over
  // buildingnamesize characters; 0 where none matches, and the last match wins when several models
  // share a name.
  int *map = buildingedit.piecemap;
  for (int i = 0; i < maxbuildingpieces; i++) map[i] = 0;
  int count = clampint(numpiecenames, 0, maxbuildingpieces);
  if (!count) return;
  for (int j = 0; j < maxblockmodels; j++) {
    if (!blockmodels[j].name[0]) continue;
    for (int i = 0; i < count; i++)
      if (strncmp(piecenames[i], blockmodels[j].name, buildingnamesize) == 0) map[i] = j;
  }
}

// Runs f on every material slot of the building's cells and of the brush.
template <class slotedit>
static void editmaterialslots(slotedit f) {
  // Walks the used part of every floor, then the brush slots through a 16-bit copy, so a brush
  // value is cut to 16 bits.
  int floors, lastrow, lastcolumn;
  buildinggridreach(editedbuilding, &floors, &lastrow, &lastcolumn);
  for (int fl = 0; fl < floors; fl++)
    for (int r = 0; r <= lastrow; r++)
      for (int c = 0; c <= lastcolumn; c++)
        for (uint16_t &slot : editedbuilding.cells[fl][r][c].materials) f(slot);
  for (int &b : buildingedit.brush) {
    uint16_t slot = uint16_t(b);
    f(slot);
    b = slot;
  }
}

// Zero-fills the whole field, so the name is cut to buildingnamesize - 1 characters and always
// terminated.
static void storename(char *to, const char *name) {
  memset(to, 0, buildingnamesize);
  strncpy(to, name, buildingnamesize - 1);
}

// Inserts a name at index, where index == count appends, and shifts every slot whose low byte is
// index or later up one, keeping the high byte: with index 2, slot 0x0203 becomes 0x0204. Returns
// 0 with nothing changed for a null name, a bad index or a full list.
int insertbuildingmaterial(const char *name, int index) {
  int count = nummaterialnames;
  if (!name || index < 0 || index > count || count >= maxbuildingmaterials) return 0;
  editmaterialslots([index](uint16_t &slot) {
    int low = slot & 0xff;
    if (low >= index) slot = uint16_t((slot & 0xff00) | ((low + 1) & 0xff));
  });
  // Moves the names from index on up one place to make room.
  memmove(materialnames[index + 1], materialnames[index], size_t(count - index) * buildingnamesize);
  storename(materialnames[index], name);
  nummaterialnames = count + 1;
  mapbuildingmaterials();
  return 1;
}

// Removes a name: a slot naming it becomes 0, high byte included, and later ones drop one. With
// index 2, low byte 2 gives 0, 5 gives 4 and 1 stays.
int deletebuildingmaterial(int index) {
  int count = nummaterialnames;
  if (count <= 0 || index < 0 || index >= count || count > maxbuildingmaterials) return 0;
  editmaterialslots([index](uint16_t &slot) {
    int low = slot & 0xff;
    if (low == index) slot = 0;
    else if (low > index) slot = uint16_t((slot & 0xff00) | (low - 1));
  });
  memmove(materialnames[index], materialnames[index + 1], size_t(count - index - 1) * buildingnamesize);
  // The last name's old place is cleared.
  memset(materialnames[count - 1], 0, buildingnamesize);
  nummaterialnames = count - 1;
  mapbuildingmaterials();
  return 1;
}

// Only the name changes; slots keep their index.
int replacebuildingmaterial(const char *name, int index) {
  if (!name || index < 0 || index >= nummaterialnames || index >= maxbuildingmaterials) return 0;
  storename(materialnames[index], name);
  mapbuildingmaterials();
  return 1;
}

// Appending shifts no index, so no slot needs rewriting; the model map is rebuilt for the new
// name.
int appendbuildingpiece(const char *name) {
  if (!name || numpiecenames < 0 || numpiecenames >= maxbuildingpieces) return 0;
  storename(piecenames[numpiecenames], name);
  numpiecenames++;
  mapbuildingpieces();
  return 1;
}

// ---------------------------------------------------------------------------
// Opening and leaving

void newbuildingtemplate() {
  // Resets to an empty 24 x 24 building with 4 floors named newbuilding, no pieces and the one
  // material "concrete", then sets up the grid.
  snprintf(buildingedit.filename, sizeof buildingedit.filename, "%s", "newbuilding");
  // Every cell, not only the used box: nothing of an earlier building may stay behind.
  memset(editedbuilding.cells, 0, sizeof editedbuilding.cells);
  editedbuilding.usedfloors = editedbuilding.usedrows = editedbuilding.usedcolumns = 0;
  memset(editedbuilding.areas, 0, sizeof editedbuilding.areas);
  editedbuilding.sizex = 24;
  editedbuilding.sizez = 24;
  editedbuilding.floors = 4;
  numpiecenames = 0;
  memset(materialnames, 0, sizeof materialnames);
  storename(materialnames[0], "concrete");
  nummaterialnames = 1;
  setupbuildinggrid();
}

// Rejects a null name, an unsafe one or one without room for its terminator: a name of
// buildingfilenamesize characters fails. Returns 1 once the name is taken and the load has been
// asked for.
int pickbuildingfile(const char *name) {
  if (!name || strnlen(name, buildingfilenamesize) >= size_t(buildingfilenamesize) ||
      !issafename(name, buildingfilenamesize))
    return 0;
  snprintf(buildingedit.filename, sizeof buildingedit.filename, "%s", name);
  loadbuilding(name, 0);
  return 1;
}

// Clears the message first, so a success leaves it empty; on failure the message tells why and the
// editor loop stays open.
int savebuildingedit() {
  const char *name = buildingedit.filename;
  buildingedit.message[0] = 0;
  if (!issafename(name, buildingfilenamesize)) {
    snprintf(buildingedit.message, sizeof buildingedit.message, "%s",
             "Not saved: the name must not be empty or hold \"/\", \"\\\" or \"..\"");
    return 0;
  }
  if (!savebuilding(name)) {
    snprintf(buildingedit.message, sizeof buildingedit.message, "Not saved: data/building/%s.qvb could not be written",
             name);
    return 0;
  }
  return 1;
}

// Clears the stamp box of world 0, buildinggridsize cells each way from (36, 6, 36), rebuilds the
// lists and the grid, and places the prepared building there again.
void restampbuilding() {
  for (int x = stampx; x < stampx + buildinggridsize; x++)
    for (int y = stampy; y < stampy + buildinggridsize; y++)
      for (int z = stampz; z < stampz + buildinggridsize; z++) clearcell(0, x, y, z);
  remapbuildinglists();
  setupbuildinggrid();
  placebuilding(0, stampx, stampy, stampz, preparedbuilding.sizex, preparedbuilding.sizez, preparedbuilding.floors,
                0);
  // Every built interior is stale: the bands are built again when next seen.
  for (int i = 0; i < maxinteriormodels; i++)
    if (interiormodels[i].owner >= 0) freechunkinterior(interiormodels[i].owner, interiormodels[i].band);
  interiormodelloc = 0;
}

}  // namespace qv

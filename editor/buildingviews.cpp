// The building editor's view of one floor and its list pages.
#include "editor/buildingviews.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#include "editor/buildingedits.h"
#include "device/device.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "world/blocks.h"
#include "world/buildingfile.h"
#include "world/placement.h"

namespace qv {

// Optional per-pass hooks, called with the pass number; a null hook is skipped. listpage calls
// buildinglisthook and the building menu calls buildingmenuhook.
void (*buildingeditorhook)(int pass) = nullptr;
void (*buildinglisthook)(int pass) = nullptr;
void (*buildingmenuhook)(int pass) = nullptr;

// A material number out of range falls back to material 0; a texture slot out of range leaves
// whatever texture was bound before.
static void bindmaterial(int m) {
  if (m < 0 || m >= maxmaterials) m = 0;
  int slot = materials[m].texture;
  if (slot >= 0 && slot < maxtextures) glBindTexture(GL_TEXTURE_2D, textures[slot].glname);
}

// Material name index -> material, through the editor's map.
static int mapped(int index) { return buildingmaterialmap[index & 0xff]; }

static int modelinrange(int model) { return model >= 0 && model < maxblockmodels; }

// Only ids in firstpieceid..endpieceid-1 take the brush turn as an offset.
static int rotatable(int id) { return id >= tilemodelids.firstpieceid && id < tilemodelids.endpieceid; }

// A negative slot draws the quad untextured; a slot at or above maxtextures keeps texturing on
// with the previous binding. The quad lies at height 0 from (x, z) to (x + width, z + depth), with
// v = 1 on the z edge.
void drawfloorquad(int slot, float x, float z, float width, float depth, float r, float g, float b, float a) {
  if (slot < 0) {
    glDisable(GL_TEXTURE_2D);
  } else {
    glEnable(GL_TEXTURE_2D);
    if (slot < maxtextures) glBindTexture(GL_TEXTURE_2D, textures[slot].glname);
  }
  glColor4f(r, g, b, a);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex3f(x, 0, z);
  glTexCoord2f(1, 1);
  glVertex3f(x + width, 0, z);
  glTexCoord2f(1, 0);
  glVertex3f(x + width, 0, z + depth);
  glTexCoord2f(0, 0);
  glVertex3f(x, 0, z + depth);
  glEnd();
}

// One quad leaned by its height so the top view shows depth.
static void leanedquad(const float *const positions[4], const float *const uvs[4], float x0, float z0, float r,
                       float g, float b, float a) {
  glBegin(GL_QUADS);
  for (int v = 0; v < 4; v++) {
    const float *p = positions[v];
    // Height 0 keeps full colour and height 1 halves it, so upper parts read darker.
    float shade = 0.5f + 0.5f * (1 - p[1]);
    glColor4f(r * shade, g * shade, b * shade, a);
    glTexCoord2f(uvs[v][0], uvs[v][1]);
    // Each vertex moves a quarter of its height toward +x and -z: a vertex at height 1 shifts by
    // 0.25 in each.
    glVertex3f(x0 + p[0] + p[1] / 4, p[1], z0 + p[2] - p[1] / 4);
  }
  glEnd();
}

// The quads of a block model (below 65535) or of the build lists (65535), each with the
// material its slot picks from the given slots.
static void drawmodelquads(int model, int interior, const uint16_t *slots, float x0, float z0, float r, float g,
                           float b, float a) {
  // The scratch model is drawn from piecebuildlists rather than blockmodels, with culling off so
  // both faces of each quad show.
  if (model == scratchblockmodel) {
    const buildlists &l = piecebuildlists;
    glDisable(GL_CULL_FACE);
    for (int q = 0; q < l.quadcount && q < maxbuildquads; q++) {
      int s = l.flags[q] & materialslotmask;
      // Slot 6 always takes the window material and slot 7 takes cell slot 1; any other slot s
      // reads slot (8 + s) & 15, so s = 2 reads slot 10.
      int m = s == 6 ? windowmaterial : s == 7 ? mapped(slots[1]) : mapped(slots[(8 + s) & 15]);
      bindmaterial(m);
      const float *p[4], *t[4];
      int bad = 0;
      for (int v = 0; v < 4; v++) {
        int i = l.quads[q][v];
        // One vertex index outside the lists drops the whole quad instead of drawing it with a bad
        // pointer.
        if (i < 0 || i >= l.vertexcount || i >= maxbuildvertices) bad = 1;
        else p[v] = l.positions[i], t[v] = l.texcoords[i];
      }
      if (!bad) leanedquad(p, t, x0, z0, r, g, b, a);
    }
    glEnable(GL_CULL_FACE);
    return;
  }
  if (!modelinrange(model)) return;
  const blockmodel &bm = blockmodels[model];
  if (!bm.quads || !bm.positions || !bm.texcoords) return;
  for (int q = 0; q < bm.quadcount; q++) {
    int s = bm.quadmaterials ? bm.quadmaterials[q] & materialslotmask : 0;
    // Slots above 7 are clamped to 7; an interior draw then reads slots 8..15 and an exterior draw
    // reads 0..7, so slot 3 reads 11 or 3.
    if (s > 7) s = 7;
    bindmaterial(mapped(slots[interior ? 8 + s : s]));
    const float *p[4], *t[4];
    int bad = 0;
    for (int v = 0; v < 4; v++) {
      int i = bm.quads[q * 4 + v];
      if (i < 0 || i >= bm.vertexcount) bad = 1;
      else p[v] = bm.positions + i * 3, t[v] = bm.texcoords + i * 2;
    }
    if (!bad) leanedquad(p, t, x0, z0, r, g, b, a);
  }
}

// Cells outside the grid or floor range draw nothing; a cell inside draws with its own material
// slots.
void drawtilepreview(int model, int interior, int column, int floor, int row, float r, float g, float b, float a) {
  if (column < 0 || column >= buildinggridsize || row < 0 || row >= buildinggridsize || floor < 0 ||
      floor >= maxbuildingfloors)
    return;
  const buildingcell &c = editedbuilding.cells[floor][row][column];
  drawmodelquads(model, interior, c.materials, float(column), float(row), r, g, b, a);
}

// Draws a 17 by 17 line grid spanning 16 units around (x0, z0). Front faces are filled and back
// faces outlined, using the brush materials; models at or above scratchblockmodel show only the
// grid.
void drawmodelpreview(int model, int interior, float x0, float z0, float r, float g, float b, float a) {
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_LINES);
  for (int p = -8; p <= 8; p++) {
    glVertex3f(x0 - 8, 0, z0 + float(p));
    glVertex3f(x0 + 8, 0, z0 + float(p));
    glVertex3f(x0 + float(p), 0, z0 - 8);
    glVertex3f(x0 + float(p), 0, z0 + 8);
  }
  glEnd();
  glEnable(GL_TEXTURE_2D);
  glPolygonMode(GL_FRONT, GL_FILL);
  glPolygonMode(GL_BACK, GL_LINE);
  if (model < scratchblockmodel) {
    uint16_t slots[16];
    for (int s = 0; s < 16; s++) slots[s] = uint16_t(buildingedit.brush[s]);
    drawmodelquads(model, interior, slots, x0, z0, r, g, b, a);
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_CULL_FACE);
}

// The low 10 bits choose the piece and bits 24..25 add a turn to its mapped model: piece 3 mapped
// to 100 with turn 2 gives model 102.
static int piecemodel(uint32_t v) {
  int piece = int(v & 0x3ffu);
  return (int((v >> 24) & 3u) + buildingedit.piecemap[piece]) & 0xffff;
}

void drawbuildingcell(int column, int floor, int row) {
  if (column < 0 || column >= buildinggridsize || row < 0 || row >= buildinggridsize || floor < 0 ||
      floor >= maxbuildingfloors)
    return;
  const buildingcell &c = editedbuilding.cells[floor][row][column];
  // A built interior cell takes its model from a key. Bits 0..3 hold its own edgex, bits 4..7 the
  // next column's edgez and bits 8..11 the next row's edgex. Bits 12..15 hold its own edgez, bits
  // 16..17 floorflag and bits 18..19 texset; past the grid's end a neighbour's edge counts as 0.
  if (c.interior == buildinginterior) {
    int nextcolumnz = column + 1 < buildinggridsize ? editedbuilding.cells[floor][row][column + 1].edgez : 0;
    int nextrowx = row + 1 < buildinggridsize ? editedbuilding.cells[floor][row + 1][column].edgex : 0;
    int key = (c.floorflag & 3) << 16 | (c.edgex & 15) | (nextcolumnz & 15) << 4 | (nextrowx & 15) << 8 |
              (c.edgez & 15) << 12 | (c.texset & 3) << 18;
    int model = buildcellmodel(1, key);
    drawtilepreview(model, 1, column, floor, row, 1, 1, 1, 1);
  } else if (c.interior) {
    // Any other interior value is drawn only when its top three bits mark a piece.
    if ((c.interior & 0xe0000000u) == buildingpiece)
      drawtilepreview(piecemodel(c.interior), 1, column, floor, row, 1, 1, 1, 1);
  } else if (c.value) {
    // An exterior value is either a piece or, otherwise, a block model id in its low 16 bits,
    // drawn with the exterior slots 0..7.
    int model = (c.value & 0xe0000000u) == buildingpiece ? piecemodel(c.value) : int(c.value & 0xffffu);
    drawtilepreview(model, 0, column, floor, row, 1, 1, 1, 1);
  }
}

void drawbuildinggrid() {
  const buildingeditorstate &e = buildingedit;
  const buildingtemplate &t = editedbuilding;
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBegin(GL_LINES);
  // Every fourth line is brighter, marking 4-cell steps over the 64 by 64 grid.
  for (int i = 0; i < 64; i++) {
    float c = i % 4 == 0 ? 0.75f : 0.5f;
    glColor4f(c, c, c, 0.5f);
    glVertex3f(float(i), 0, 0);
    glVertex3f(float(i), 0, 64);
    glVertex3f(0, 0, float(i));
    glVertex3f(64, 0, float(i));
  }
  glColor4f(1, 0, 0, 0.75f);
  // Red lines just past sizex and sizez mark the far edges of the template.
  glVertex3f(float(t.sizex) + 0.125f, 0, 0);
  glVertex3f(float(t.sizex) + 0.125f, 0, float(t.sizez) + 0.125f);
  glVertex3f(0, 0, float(t.sizez) + 0.125f);
  glVertex3f(float(t.sizex) + 0.125f, 0, float(t.sizez) + 0.125f);
  glEnd();

  glEnable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  for (int row = 0; row < 64; row++)
    for (int column = 63; column >= 0; column--) drawbuildingcell(column, e.floor, row);

  // The marks come after the cells and neither test nor write depth, so they always lie over the
  // cells.
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glDisable(GL_CULL_FACE);  // flat marks, shown from either side of the floor
  // Marks are 1/16 short of a cell so that marks on neighbouring cells stay apart.
  const float cell = 0.9375f;
  if (e.state == editedge) {
    // The edge mark is a strip 1/8 wide centred on the cursor's line: a column line (along z) when
    // edgeorientation is 1, a row line otherwise.
    if (e.edgeorientation == 1)
      drawfloorquad(-1, float(e.column) - 0.0625f, float(e.row), 0.125f, 1, 1, 1, 1, 0.5f);
    else
      drawfloorquad(-1, float(e.column), float(e.row) - 0.0625f, 1, 0.125f, 1, 1, 1, 0.5f);
  } else if (e.state == editblock && e.selecting) {
    // The two corners are put in order, so a drag in any direction marks the same inclusive
    // rectangle.
    int c0 = std::min(e.selection[0], e.selection[2]), c1 = std::max(e.selection[0], e.selection[2]);
    int r0 = std::min(e.selection[1], e.selection[3]), r1 = std::max(e.selection[1], e.selection[3]);
    for (int r = r0; r <= r1; r++)
      for (int c = c0; c <= c1; c++) drawfloorquad(-1, float(c), float(r), cell, cell, 1, 1, 1, 0.25f);
  } else if (e.state == editarea) {
    // Each area's cells, within the grid whatever its numbers.
    auto span = [](int32_t start, int32_t extent, int *from, int *to) {
      const int64_t end = std::min<int64_t>(int64_t(start) + int64_t(extent), buildinggridsize);
      *from = int(std::max<int64_t>(start, 0));
      *to = int(std::max<int64_t>(end, *from));
    };
    for (const buildingarea &a : t.areas) {
      int x0, x1, z0, z1;
      span(a.x, a.dx, &x0, &x1);
      span(a.z, a.dz, &z0, &z1);
      for (int x = x0; x < x1; x++)
        for (int z = z0; z < z1; z++) drawfloorquad(-1, float(x), float(z), cell, cell, 1, 1, 0, 0.25f);
    }
  } else if (e.state == editobject) {
    for (int r = 0; r < 64; r++)
      for (int c = 0; c < 64; c++) {
        const buildingcell &bc = t.cells[e.floor][r][c];
        float x = float(c), z = float(r);
        // Spawn markers 1..4 draw a half-cell strip: 1 the low-z half, 2 the high-x half, 3 the
        // high-z half, 4 the low-x half.
        switch (bc.spawnmarker) {
          case 1: drawfloorquad(-1, x, z, 1, 0.5f, 1, 1, 1, 0.25f); break;
          case 2: drawfloorquad(-1, x + 0.5f, z, 0.5f, 1, 1, 1, 1, 0.25f); break;
          case 3: drawfloorquad(-1, x, z + 0.5f, 1, 0.5f, 1, 1, 1, 0.25f); break;
          case 4: drawfloorquad(-1, x, z, 0.5f, 1, 1, 1, 1, 0.25f); break;
          default: break;
        }
        // Any spawn marker also tints the whole cell yellow; an item marker adds a magenta square
        // in the cell's middle.
        if (bc.spawnmarker) drawfloorquad(-1, x, z, cell, cell, 1, 1, 0, 0.25f);
        if (bc.itemmarker) drawfloorquad(-1, x + 0.25f, z + 0.25f, 0.5f, 0.5f, 1, 0, 1, 0.5f);
      }
  }
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
}

static const char *const statenames[4] = {"Block", "Edge", "Area", "Object"};

void drawbuildingeditorframe() {
  buildingeditorstate &e = buildingedit;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);

  // The vertical extent is the zoom scaled by the aspect.
  setortho(e.view[0], e.view[1], e.view[2], e.view[3], e.zoom, e.zoom * e.aspect, 256);
  setcamera(e.centre, e.rows);
  glEnable(GL_SCISSOR_TEST);
  glClearColor(0.125f, 0.125f, 0.125f, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  drawbuildinggrid();

  // The picked piece beside the view.
  for (int i = 0; i < e.numpickers; i++) {
    const pickertile &p = e.pickers[i];
    // Only piece pickers get a 3D preview, each drawn in its own rectangle with its own
    // projection.
    if (p.kind != 2 || !p.target) continue;
    int piece = *p.target & 0x3ff;
    int model = e.piecemap[piece];
    if (rotatable(model)) model += e.turn;
    float h = 0.5f;
    // h is half the model's larger footprint side, at least 0.5: a 3 by 2 model gives h = 1.5, an
    // extent of 1.875, and a draw from -1.5 that centres the longer side.
    if (modelinrange(model)) h = std::max(0.5f, float(std::max(blockmodels[model].sizex, blockmodels[model].sizez)) / 2);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    setortho(int(p.x), int(p.y), int(p.w), int(p.h), 1.25f * h, 1.25f * h, 1024);
    setcamera(nullptr, e.rows);
    glClearColor(0.125f, 0.125f, 0.125f, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The preview uses the interior slots unless the block mode is exterior spec.
    drawmodelpreview(model, e.blockmode != blockexteriorspec, -h, -h, 1, 1, 1, 1);
  }
  glDisable(GL_SCISSOR_TEST);

  begin2d();
  // In a spec block mode its label replaces the state name and is printed lower, at y 24.
  if (e.state == editblock && e.blockmode != blocksolid)
    printtext(e.blockmode == blockinteriorspec ? "Interior Spec" : "Exterior Spec", 512, 24, 20, text_centre, 1, 1,
              1, 1);
  else
    printtext(statenames[e.state & 3], 512, 4, 20, text_centre, 1, 1, 1, 1);
  printtext("Y:/i", 4, 320, 20, 0, 1, 1, 1, 1, {e.floor});
  printtext("H:/i", 4, 340, 20, 0, 1, 1, 1, 1, {editedbuilding.floors});
  printtext(buildingtexsets[e.texset & 3].name, 4, 360, 20, text_raw, 1, 1, 1, 1);
  printtext(e.floorflag ? "floor" : "no floor", 4, 400, 20, 0, 1, 1, 1, 1);

  glDisable(GL_BLEND);
  for (int i = 0; i < e.numpickers; i++) {
    const pickertile &p = e.pickers[i];
    if (!p.target) continue;
    if (p.kind == 2) {
      int model = e.piecemap[*p.target & 0x3ff];
      if (modelinrange(model))
        printtext(blockmodels[model].name, p.x + p.w / 2, p.y, 16, text_centre | text_bottom | text_raw, 1, 1, 1, 1);
    } else if (p.kind == 0) {
      float r = 1, g = 1, b = 1;
      // Material pickers 1..4 are tinted with decor colours 0..3 from the current palette; all
      // other material pickers are drawn untinted.
      if (i >= 1 && i <= 4) {
        const float *c = colourpalettes[e.palette & 63][e.decorcolours[i - 1] & 15];
        r = c[0], g = c[1], b = c[2];
      }
      int m = mapped(*p.target);
      drawimage(materials[m].texture, p.x, p.y, p.w, p.h, 0, r, g, b, 1);
    }
  }
  glEnable(GL_BLEND);
  if (e.message[0]) printtext(e.message, 512, 612, 16, text_centre | text_raw, 1, 0.25f, 0.25f, 1);
  drawbuttons();
  drawcursor(float(mouse.x), float(mouse.y), 16, 1, 1, 1, 1);
}

// ---------------------------------------------------------------------------
// List pages

struct libraryentry {
  // A block model id on the piece page, a material number on the material page.
  int number;
  char name[buildingnamesize];
};
// Sized for whichever page can list more entries.
static libraryentry library[maxblockfiles > maxmaterials ? maxblockfiles : maxmaterials];

static void tileat(int i, float top, float *x, float *y) {
  // Tiles are 64 square and 72 apart: tile 15 sits at x 88, one row (72) below top.
  const int perrow = 14;  // the next x would reach 1024 - 64 after 14 tiles
  *x = 16 + 72 * float(i % perrow);
  *y = top + 72 * float(i / perrow);
}

// The 8-pixel gaps between tiles hit nothing; the first tile under the mouse is returned, or -1.
static int tileunder(int count, float top) {
  for (int i = 0; i < count; i++) {
    float x, y;
    tileat(i, top, &x, &y);
    if (mouse.x >= x && mouse.x < x + 64 && mouse.y >= y && mouse.y < y + 64) return i;
  }
  return -1;
}

static void drawtile(int i, float top, int selected, int materialnumber, const char *name) {
  float x, y;
  tileat(i, top, &x, &y);
  // A selected tile gets a 72-square backing that shows 4 pixels beyond each side.
  if (selected) drawimage(-1, x - 4, y - 4, 72, 72, 0, 1, 1, 1, 1);
  if (materialnumber >= 0) drawimage(materials[materialnumber].texture, x, y, 64, 64, 0, 1, 1, 1, 1);
  else drawimage(-1, x, y, 64, 64, 0, 0.5f, 0.5f, 0.5f, 1);
  printtext(name, x + 32, y - 2, 12, text_centre | text_bottom | text_raw, 1, 1, 1, 1);
}

static void listpage(int pieces) {
  int count = 0;
  if (pieces) {
    // The piece page lists the first model id of each block file, stopping at the first id out of
    // range and after maxbuildingpieces entries.
    for (int i = 0; i < tilemodelids.blockfilecount && i < maxblockfiles && count < maxbuildingpieces; i++) {
      int id = tilemodelids.blockfileids[i][0];
      if (id < 0 || id >= maxblockmodels) break;
      library[count].number = id;
      memcpy(library[count].name, blockmodels[id].name, buildingnamesize);
      library[count].name[buildingnamesize - 1] = 0;
      count++;
    }
  } else {
    for (int m = 0; m < nummaterials && m < maxmaterials; m++) {
      // Unnamed materials are skipped, so an entry's position can differ from its material number,
      // which is kept in number.
      if (!materials[m].name[0]) continue;
      library[count].number = m;
      memcpy(library[count].name, materials[m].name, buildingnamesize);
      library[count].name[buildingnamesize - 1] = 0;
      count++;
    }
  }
  int ownselected = -1, libraryselected = -1;
  clearbuttonclicks();
  for (int pass = 0; !quit; pass++) {
    numbuttons = 0;
    int exitbutton = addbutton("Exit", 0, 0, 128, 20, 12, 0, 1, 1, 1, 1);
    buttonoption(option_key, key_escape);
    // Remove needs a selected own material, Insert a selected library entry, Replace both; when a
    // button is not offered, an empty button takes its place.
    int removebutton = -1, insertbutton = -1, replacebutton = -1;
    if (!pieces && ownselected >= 0) removebutton = addbutton("Remove", 1024, 0, 128, 20, 12, text_right, 1, 1, 1, 1);
    else addemptybutton();
    if (libraryselected >= 0) insertbutton = addbutton("Insert", 800, 0, 128, 20, 12, text_right, 1, 1, 1, 1);
    else addemptybutton();
    if (!pieces && ownselected >= 0 && libraryselected >= 0)
      replacebutton = addbutton("Replace", 576, 0, 128, 20, 12, text_right, 1, 1, 1, 1);
    else addemptybutton();
    pollevents();
    updatekeyboard();
    updatemouse();
    updatebuttons();

    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    begin2d();
    int owncount = pieces ? numpiecenames : nummaterialnames;
    // The own list's count is clamped to 0 up to the list's limit before its tiles are drawn.
    owncount = std::max(0, std::min(owncount, pieces ? maxbuildingpieces : maxbuildingmaterials));
    for (int i = 0; i < owncount; i++)
      drawtile(i, 64, i == ownselected, pieces ? -1 : mapped(i), pieces ? piecenames[i] : materialnames[i]);
    for (int i = 0; i < count; i++) drawtile(i, 320, i == libraryselected, pieces ? -1 : library[i].number, library[i].name);
    drawbuttons();
    drawcursor(float(mouse.x), float(mouse.y), 16, 1, 1, 1, 1);
    swapwindow();

    if (exitbutton >= 0 && button[exitbutton].clicked) break;
    int acted = 0;
    // Actions run after the frame is drawn; each one clears both selections and the clicks, so the
    // same click cannot also select a tile.
    if (removebutton >= 0 && button[removebutton].clicked) acted = 1, deletebuildingmaterial(ownselected);
    if (insertbutton >= 0 && button[insertbutton].clicked) {
      acted = 1;
      if (pieces) appendbuildingpiece(library[libraryselected].name);
      else insertbuildingmaterial(library[libraryselected].name, ownselected >= 0 ? ownselected : nummaterialnames);
    }
    if (replacebutton >= 0 && button[replacebutton].clicked)
      acted = 1, replacebuildingmaterial(library[libraryselected].name, ownselected);
    if (acted) {
      ownselected = libraryselected = -1;
      clearbuttonclicks();
    } else if (mouse.left && !oldmouse.left) {
      int i = tileunder(owncount, 64);
      if (i >= 0) ownselected = i;
      i = tileunder(count, 320);
      if (i >= 0) libraryselected = i;
    }
    if (mouse.right && !oldmouse.right) ownselected = libraryselected = -1;
    if (buildinglisthook) buildinglisthook(pass);
  }
  clearbuttonclicks();
}

// The material map is rebuilt before the page so the own tiles show the current list's textures,
// and again afterwards to take in the page's edits.
void editmateriallist() {
  mapbuildingmaterials();
  listpage(0);
  mapbuildingmaterials();
}

void editpiecelist() {
  listpage(1);
  // The piece map is rebuilt after the page so appended pieces get model ids.
  mapbuildingpieces();
}

}  // namespace qv

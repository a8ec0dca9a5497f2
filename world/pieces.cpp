// The block-piece catalogue: the fixed piece numbers, the block-file pieces, the named
// pieces made by code and the tile models of the city and the buildings.
#include <cstring>

#include "frame/frame.h"
#include "world/blocks.h"
#include "world/world.h"

namespace qv {

// Filled by numberpieces at the start of each setuptilemodels. The build steps below then store
// geometry into the ids it hands out.
tilemodelidtable tilemodelids;

// Kept in the same order as the enum below, because buildnamedpiece indexes both with one number.
// The stored names are what findblockpiece matches.
const char *const namedpiecenames[numnamedpieces] = {
    "ceilingedge",     "ceilingedgerightwall", "railing", "railingleftwall", "railingrightwall",
    "stairsbalcony",   "stairs",               "stairsfloor", "stairsceiling"};
// The order decides which pieces loadblockpieces builds before and after the three-wall shell:
// ceilingedge through stairsbalcony first, stairs through stairsceiling after.
enum {
  piececeilingedge,
  piececeilingedgerightwall,
  piecerailing,
  piecerailingleftwall,
  piecerailingrightwall,
  piecestairsbalcony,
  piecestairs,
  piecestairsfloor,
  piecestairsceiling,
};

// Block files found by the listing, in listing order, extensions cut.
static char blockfilenames[maxblockfiles][listnamesize];

// ---------------------------------------------------------------------------
// Numbering

static int counter;

// Hands out consecutive ids. numberpieces resets counter to 0, so the layout is the same on every
// run with the same block files.
static int take() { return counter++; }
static void takegroup(int *ids, int count) {
  for (int i = 0; i < count; i++) ids[i] = take();
}

// Gives out the ids after the last numbered group one at a time. It returns -1 once nextmodelid
// reaches maxblockmodels (or is negative), so callers must check for -1.
int takemodelid() {
  if (tilemodelids.nextmodelid < 0 || tilemodelids.nextmodelid >= maxblockmodels) return -1;
  return tilemodelids.nextmodelid++;
}

// Names that fail issafename are skipped without leaving a gap, so blockfilecount can be lower
// than the listing count. It is also capped at maxblockfiles.
static void listblockfiles() {
  tilemodelids.blockfilecount = 0;
  int n = listdirectory("data/block/*.qvl", 0, 0);
  stripextensions(0);
  for (int i = 0; i < n && i < maxblockfiles; i++) {
    const char *name = namelists[0].names[i];
    if (!issafename(name, listnamesize)) continue;
    memcpy(blockfilenames[tilemodelids.blockfilecount], name, listnamesize);
    tilemodelids.blockfilecount++;
  }
}

// Lays the ids out in a fixed order: edge tiles, curb ramp, three-wall shell, reserved, ramps and
// slabs, then the four-turn building pieces, block files, full slopes, and last the free ids. A
// block file's place in the listing therefore fixes its ids.
static void numberpieces() {
  tilemodelidtable &t = tilemodelids;
  counter = 0;
  takegroup(t.edgetiles, 16);
  takegroup(t.curbramp, 4);
  takegroup(t.threewallshell, 4);
  takegroup(t.reserved, numreservedids);
  takegroup(&t.quarterramps[0][0], 16);
  takegroup(&t.sixthramps[0][0], 24);
  takegroup(&t.slopedslabs[0][0], 24);
  // Rounds up to a multiple of four, for example 131 to 132. Every group from here to endpieceid
  // is a multiple of four long, so each four-turn set starts on a multiple of four. The skipped
  // ids are cleared by clearreserved.
  counter = (counter + 3) & ~3;
  t.firstpieceid = counter;
  takegroup(&t.doorwaypieces[0][0], 8);
  takegroup(&t.namedpieces[0][0], numnamedpieces * 4);
  takegroup(&t.helixramp[0][0], 8);
  takegroup(t.floorplate, 4);
  takegroup(&t.lowwallplates[0][0], 8);
  takegroup(t.kerbwall, 4);
  takegroup(t.kerbpost, 4);
  // The listing must come before the block-file ids are taken, because only listed files get ids.
  listblockfiles();
  for (int i = 0; i < maxblockfiles; i++) {
    if (i < t.blockfilecount)
      takegroup(t.blockfileids[i], 4);
    else
      for (int k = 0; k < 4; k++) t.blockfileids[i][k] = -1;
  }
  // Building pieces end here. The full slopes and the ids from takemodelid come after.
  t.endpieceid = counter;
  takegroup(t.fullslopes, 4);
  t.nextmodelid = counter;
  // Stays -1 unless buildfilepiece meets a file named garagedoor, and isgaragedoor treats -1 as
  // "none".
  for (int k = 0; k < 4; k++) t.garagedoorids[k] = -1;
}

// ---------------------------------------------------------------------------
// Storing

// Record id gets the name and size, then the four turns are stored at id .. id + 3.
static void storeturns(int id, const char *name, int sx, int sy, int sz, int facadeflag) {
  // Clears all four records first. The facade flag goes on every turn, but the name and size only
  // on the first.
  for (int k = 0; k < 4; k++) {
    blockmodel &m = blockmodels[id + k];
    m.name[0] = 0;
    m.quadgroups = 0;
    m.closedsides = 0;
    m.facadeflag = facadeflag;
    m.opensides = 0;
  }
  if (name) snprintf(blockmodels[id].name, sizeof blockmodels[id].name, "%s", name);
  blockmodels[id].sizex = sx;
  blockmodels[id].sizey = sy;
  blockmodels[id].sizez = sz;
  // Each pass stores the current build lists into id, then calls rotateblockmodel on the next
  // record with the just-stored record's size. Three passes plus the final store fill id to id +
  // 3.
  for (int k = 0; k < 3; k++) {
    storeblockmodel(id);
    const int size[3] = {blockmodels[id].sizex, blockmodels[id].sizey, blockmodels[id].sizez};
    rotateblockmodel(id + 1, size);
    id++;
  }
  storeblockmodel(id);
}

// One record built for a single direction.
static void storesingle(int id, int sx, int sy, int sz) {
  blockmodel &m = blockmodels[id];
  m.name[0] = 0;
  m.quadgroups = 0;
  m.closedsides = 0;
  m.facadeflag = 0;
  m.opensides = 0;
  m.sizex = sx;
  m.sizey = sy;
  m.sizez = sz;
  storeblockmodel(id);
}

static void quad(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
                 float z2, float x3, float y3, float z3, int flags) {
  const float corners[4][3] = {{x0, y0, z0}, {x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}};
  // Passes turn 0 and no texture coordinates. The corner order sets the quad's winding.
  addpiecequad(0, corners, nullptr, flags);
}

static void box(float x0, float y0, float z0, float sx, float sy, float sz, const int *slots) {
  addboxfaces(0, x0, y0, z0, sx, sy, sz, 63, slots);
}

// ---------------------------------------------------------------------------
// Block-file pieces

static void buildfilepiece(int index) {
  const char *name = blockfilenames[index];
  int id = tilemodelids.blockfileids[index][0];
  // The piece's behaviour is chosen by name: these three names get special handling below.
  int garagedoor = strcmp(name, "garagedoor") == 0;
  int parkingramp = strcmp(name, "parkingramp") == 0;
  int stairwell = strcmp(name, "astairwell") == 0 || strcmp(name, "astairwellfloor") == 0;
  // Empties the shared build lists, so nothing from the previous piece leaks into this one.
  resetbuildlists();
  buildlists &b = piecebuildlists;
  int sx = 1, sy = 1, sz = 1;
  if (loadblock(name)) {
    sx = blockfile.sizex;
    sy = blockfile.sizey;
    sz = blockfile.sizez;
    for (int i = 0; i < blockfile.boxcount; i++) {
      const blockbox &bx = blockfile.boxes[i];
      for (int f = 0; f < 6; f++) {
        if (!(bx.facemask & (1 << f))) continue;
        // On overflow this only leaves the face loop of the current box. Later boxes hit the same
        // check, and the whole piece is then refused below.
        if (b.vertexcount + 4 > maxbuildvertices || b.quadcount + 1 > maxbuildquads) {
          b.overflow = 1;
          break;
        }
        const int *fc = boxfacecorners[f];
        float n[3], edge[3], tangent[3];
        // The normal comes from the face's first three corners and the tangent from its first
        // edge. Texture coordinates are left at 0.
        trianglenormal(n, bx.corners[fc[0]], bx.corners[fc[1]], bx.corners[fc[2]]);
        vectorsub(edge, bx.corners[fc[1]], bx.corners[fc[0]]);
        normalize(tangent, edge);
        int base = b.vertexcount;
        for (int k = 0; k < 4; k++) {
          for (int e = 0; e < 3; e++) {
            b.positions[base + k][e] = bx.corners[fc[k]][e];
            b.normals[base + k][e] = n[e];
            b.tangents[base + k][e] = tangent[e];
          }
          b.texcoords[base + k][0] = 0;
          b.texcoords[base + k][1] = 0;
          b.quads[b.quadcount][k] = base + k;
        }
        b.vertexcount += 4;
        // The quad takes the box's first face slot plus the face code derived from its normal.
        b.flags[b.quadcount] = bx.faceslots[0] | facecodefromnormal(n);
        // Parking-ramp quads are stored without quadflagfilebox. Every other file's box quads
        // carry it.
        b.quadflags[b.quadcount] = parkingramp ? 0 : quadflagfilebox;
        b.quadcount++;
      }
    }
    for (int i = 0; i < blockfile.patchcount; i++) {
      const blockpatch &p = blockfile.patches[i];
      for (int k = 0; k < 16; k++) {
        for (int e = 0; e < 3; e++) b.patchpoints[k][e] = p.points[k][e];
        b.patchuvs[k][0] = p.points[k][3];
        b.patchuvs[k][1] = p.points[k][4];
      }
      // Fixed UVs replace the file's values at the four patch corners (indices 0, 3, 15, 12). The
      // inner control points keep theirs.
      b.patchuvs[0][0] = 0, b.patchuvs[0][1] = 0.4f;
      b.patchuvs[3][0] = 1, b.patchuvs[3][1] = 0.4f;
      b.patchuvs[15][0] = 1, b.patchuvs[15][1] = 0;
      b.patchuvs[12][0] = 0, b.patchuvs[12][1] = 0;
      int flags = p.flags;
      // Auto-faced patches take their face code from the normal through corners 0, 3 and 15.
      if (p.autoface) {
        float n[3];
        trianglenormal(n, b.patchpoints[0], b.patchpoints[3], b.patchpoints[15]);
        flags |= facecodefromnormal(n);
      }
      tessellatepatch(b.patchpoints, b.patchuvs, p.usegments, p.uorder, p.vsegments, p.vorder, flags);
    }
    // Adds an outer face on each flagged side of the piece, one per cell on that side. For
    // example, a 2×1×3 floor side adds 6 faces.
    float cell[3];
    if (blockfile.floorside)
      for (int z = 0; z < sz; z++)
        for (int x = 0; x < sx; x++) {
          cell[0] = float(x), cell[1] = 0, cell[2] = float(z);
          outerface(0, cell);
        }
    // Stairwell files get ceiling faces even without the ceiling flag. The first quad of each of
    // those faces is marked no-collide.
    if (blockfile.ceilingside || stairwell)
      for (int z = 0; z < sz; z++)
        for (int x = 0; x < sx; x++) {
          cell[0] = float(x), cell[1] = float(sy - 1), cell[2] = float(z);
          int before = b.quadcount;
          outerface(5, cell);
          if (stairwell && b.quadcount > before) b.quadflags[before] = quadflagnocollide;
        }
    if (blockfile.pluszside)
      for (int y = 0; y < sy; y++)
        for (int x = 0; x < sx; x++) {
          cell[0] = float(x), cell[1] = float(y), cell[2] = float(sz - 1);
          outerface(3, cell);
        }
    if (blockfile.minusxside)
      for (int y = 0; y < sy; y++)
        for (int z = 0; z < sz; z++) {
          cell[0] = 0, cell[1] = float(y), cell[2] = float(z);
          outerface(4, cell);
        }
    if (blockfile.minuszside)
      for (int y = 0; y < sy; y++)
        for (int x = 0; x < sx; x++) {
          cell[0] = float(x), cell[1] = float(y), cell[2] = 0;
          outerface(1, cell);
        }
    if (blockfile.plusxside)
      for (int y = 0; y < sy; y++)
        for (int z = 0; z < sz; z++) {
          cell[0] = float(sx - 1), cell[1] = float(y), cell[2] = float(z);
          outerface(2, cell);
        }
    // A refused file is emptied and shrunk to one cell, so it still fills its four ids.
    if (b.overflow) {
      fprintf(stderr, "block file %s refused: too much geometry for the build lists\n", name);
      resetbuildlists();
      sx = sy = sz = 1;
    }
  } else {
    // A missing or refused file gives an empty one-cell piece, never another file's shape.
    sx = sy = sz = 1;
  }
  // The ids are recorded before storing, so isgaragedoor covers all four turns, id to id + 3.
  if (garagedoor)
    for (int k = 0; k < 4; k++) tilemodelids.garagedoorids[k] = id + k;
  storeturns(id, name, sx, sy, sz, garagedoor);
  // The garage door's +z side is its opening; each quarter turn takes it to the next of
  // +z, -x, -z, +x.
  if (garagedoor)
    for (int k = 0; k < 4; k++) blockmodels[id + k].opensides = cellfaceplusz << k;
}

// ---------------------------------------------------------------------------
// Named pieces made by code

static const int plainslots[6] = {0, 1, 2, 3, 4, 5};

static void stairsides() {
  // These are two side walls at x = 0.0625 and x = 0.9375, each spanning y 0 to 1 and z 0 to 2.
  quad(0.0625f, 1, 2, 0.0625f, 1, 0, 0.0625f, 0, 0, 0.0625f, 0, 2, 0x20004);
  quad(0.9375f, 1, 0, 0.9375f, 1, 2, 0.9375f, 0, 2, 0.9375f, 0, 0, 0x10002);
}

static void stairsolids() {
  // Steps rise 0.0625 every 0.125 along +z on the x = 0 to 0.5 half, reaching a landing at y 0.5.
  // The other half then climbs back toward z = 0.
  for (int k = 0; k <= 6; k++) addblockbox(0, 0.0625f * (k + 1), 0.125f * k, 0.5f, 0.0625f, 0.125f, 0);
  addblockbox(0, 0.5f, 0.875f, 0.5f, 0.0625f, 1, 0);
  addblockbox(0.5f, 0.5f, 1, 0.5f, 0.0625f, 1, 0);
  for (int k = 1; k <= 7; k++)
    addblockbox(0.5f, 0.5f + 0.0625f * k, 1 - 0.125f * k, 0.5f, 0.0625f, 0.125f, 0);
  addblockbox(0.5f, 0, 0, 0.5f, 0.0625f, 0.125f, 0);
}

static void buildnamedpiece(int which) {
  resetbuildlists();
  int sx = 1, sy = 1, sz = 1;
  // Pieces are one cell unless a case below changes the size. The stair pieces are two cells deep,
  // and the balcony is also two tall.
  switch (which) {
    case piececeilingedge:
    case piececeilingedgerightwall:
      box(0, 0.875f, 0.9375f, 1, 0.125f, 0.0625f, plainslots);
      floorquad(0.0625f, 0);
      if (which == piececeilingedgerightwall) wallquad(1, 0.0625f);
      break;
    case piecerailing:
    case piecerailingleftwall:
    case piecerailingrightwall:
      box(0, 0, 0.9375f, 1, 0.25f, 0.0625f, plainslots);
      if (which == piecerailingleftwall) wallquad(3, 0.0625f);
      if (which == piecerailingrightwall) wallquad(1, 0.0625f);
      ceilingquad(0.875f, 5);
      break;
    case piecestairsbalcony: {
      sy = 2, sz = 2;
      // Every face of the balcony's steps uses slot 6.
      static const int stepslots[6] = {6, 6, 6, 6, 6, 6};
      for (int k = 0; k <= 6; k++) box(0, 0.0625f * (k + 1), 0.125f * k, 0.5f, 0.0625f, 0.125f, stepslots);
      box(0, 0.5f, 0.875f, 0.5f, 0.0625f, 0.75f, stepslots);
      box(0.5f, 0.5f, 1, 0.5f, 0.0625f, 0.625f, stepslots);
      for (int k = 1; k <= 8; k++)
        box(0.5f, 0.5f + 0.0625f * k, 1 - 0.125f * k, 0.5f, 0.0625f, 0.125f, stepslots);
      quad(0.9375f, 2, 0, 0.9375f, 2, 2, 0.9375f, 0, 2, 0.9375f, 0, 0, 0x10002);
      quad(0, 0.0625f, 0, 1, 0.0625f, 0, 1, 0.0625f, 2, 0, 0.0625f, 2, 0x40000);
      quad(0, 1.875f, 2, 1, 1.875f, 2, 1, 1.875f, 0, 0, 1.875f, 0, 0x30005);
      box(0, 0.875f, 0, 1, 0.125f, 0.0625f, plainslots);
      static const int topslots[6] = {1, 1, 2, 3, 4, 5};
      box(0, 1, 0, 0.5f, 0.25f, 0.0625f, topslots);
      break;
    }
    case piecestairs:
    case piecestairsfloor:
      sz = 2;
      stairsolids();
      stairsides();
      if (which == piecestairs) quad(0, 0.0625f, 0, 1, 0.0625f, 0, 1, 0, 0, 0, 0, 0, 0x50003);
      quad(0, 1, 0, 1, 1, 0, 1, 0.875f, 0, 0, 0.875f, 0, 0x50003);
      if (which == piecestairsfloor) quad(0, 0.0625f, 0, 1, 0.0625f, 0, 1, 0.0625f, 2, 0, 0.0625f, 2, 0x40000);
      quad(1, 1, 1.5f, 0, 1, 1.5f, 0, 0, 1.5f, 1, 0, 1.5f, 0x60001);
      break;
    case piecestairsceiling:
      sz = 2;
      addblockbox(0.5f, 0, 0, 0.5f, 0.0625f, 0.125f, 0);
      addblockbox(0, 0, 0, 0.5f, 1, 0.0625f, 2);
      stairsides();
      quad(0, 0.875f, 2, 1, 0.875f, 2, 1, 0.875f, 0, 0, 0.875f, 0, 0x30001);
      quad(1, 1, 1.5f, 0, 1, 1.5f, 0, 0, 1.5f, 1, 0, 1.5f, 0x60001);
      break;
  }
  // The piece is stored under its group's first id with its name, which lets findblockpiece find
  // it.
  storeturns(tilemodelids.namedpieces[which][0], namedpiecenames[which], sx, sy, sz, 0);
}

static void buildthreewallshell() {
  resetbuildlists();
  // Three wall quads at x = 0.9375, z = 0.9375 and x = 0.0625 leave the −z side open.
  quad(0.9375f, 1, 0, 0.9375f, 1, 1, 0.9375f, 0, 1, 0.9375f, 0, 0, 0x10002);
  quad(1, 1, 0.9375f, 0, 1, 0.9375f, 0, 0, 0.9375f, 1, 0, 0.9375f, 0x50002);
  quad(0.0625f, 1, 1, 0.0625f, 1, 0, 0.0625f, 0, 0, 0.0625f, 0, 1, 0x20002);
  storeturns(tilemodelids.threewallshell[0], nullptr, 1, 1, 1, 0);
}

void loadblockpieces() {
  // All ids were fixed by numberpieces, so this build order does not change any numbering.
  for (int i = 0; i < tilemodelids.blockfilecount; i++) buildfilepiece(i);
  for (int w = piececeilingedge; w <= piecestairsbalcony; w++) buildnamedpiece(w);
  buildthreewallshell();
  for (int w = piecestairs; w <= piecestairsceiling; w++) buildnamedpiece(w);
}

// ---------------------------------------------------------------------------
// Tile models

static const float uvtop[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
static const float uvbottom[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

static void uvquad(int turns, float x0, float y0, float z0, float x1, float y1, float z1, float x2,
                   float y2, float z2, float x3, float y3, float z3, const float uvs[4][2], int flags) {
  const float corners[4][3] = {{x0, y0, z0}, {x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}};
  addpiecequad(turns, corners, uvs, flags);
}

// Directions 1 to 3 are direction 0 (rising toward +x) turned about the cell's middle.
static void buildslopedslabs() {
  static const float uvside[4][2] = {{0, 1.0f / 6}, {1, 1.0f / 6}, {1, 0}, {0, 0}};
  // There are four directions × six heights, and each height starts 1/6 higher. For q = 5 the top
  // runs from 0.0625 + 5/6 ≈ 0.896 to ≈ 1.0625, which pokes above the cell; that is why that
  // record is two cells tall.
  for (int d = 0; d < 4; d++)
    for (int q = 0; q < 6; q++) {
      resetbuildlists();
      float a = 0.0625f + q / 6.0f, b = a + 1.0f / 6, lo = q / 6.0f, hi = (q + 1) / 6.0f;
      // Beside the sloped top, the two side quads at z = 0 and z = 1 run down to lo and hi, so
      // each side covers one sixth of the height.
      uvquad(d, 0, a, 0, 1, b, 0, 1, b, 1, 0, a, 1, uvtop, 0);
      uvquad(d, 1, b, 0, 0, a, 0, 0, lo, 0, 1, hi, 0, uvside, 0);
      uvquad(d, 0, a, 1, 1, b, 1, 1, hi, 1, 0, lo, 1, uvside, 0);
      storesingle(tilemodelids.slopedslabs[d][q], 1, q == 5 ? 2 : 1, 1);
    }
}

// The ids are read flat as [direction][level]. Level q spans q/levels to (q + 1)/levels; for
// example, sixth ramp q = 2 runs from 1/3 to 1/2.
static void buildramps(int *ids, int levels, const float uvs[4][2]) {
  for (int d = 0; d < 4; d++)
    for (int q = 0; q < levels; q++) {
      resetbuildlists();
      float lo = float(q) / levels, hi = float(q + 1) / levels;
      uvquad(d, 0, lo, 0, 1, hi, 0, 1, hi, 1, 0, lo, 1, uvs, 0);
      storesingle(ids[d * levels + q], 1, 1, 1);
    }
}

static void buildcurbramp() {
  resetbuildlists();
  static const float rows[4][2][3] = {{{0, 0, 0}, {1, 0, 0}},
                                      {{0, 0, 0.25f}, {1, 0, 0.25f}},
                                      {{0, 0.0625f, 0.75f}, {1, 0.0625f, 0.75f}},
                                      {{0, 0.0625f, 1}, {1, 0.0625f, 1}}};
  float points[16][3];
  // Fills each 4×4 control row by linear steps of k/3 between its two end points. The curb rises
  // 0.0625 between z = 0.25 and z = 0.75.
  for (int j = 0; j < 4; j++)
    for (int k = 0; k < 4; k++)
      for (int e = 0; e < 3; e++)
        points[j * 4 + k][e] = rows[j][0][e] + (rows[j][1][e] - rows[j][0][e]) * (k / 3.0f);
  tessellatepatchxz(points, 1, 1, 8, 3, faceminusy);
  storeturns(tilemodelids.curbramp[0], nullptr, 1, 1, 1, 0);
}

static void buildedgetiles() {
  static const float uvside[4][2] = {{0, 0.0625f}, {1, 0.0625f}, {1, 0}, {0, 0}};
  const float h = 0.0625f;
  // m is a side mask. Bit 1 adds the z = 0 skirt, 2 the x = 1 skirt, 4 the z = 1 skirt and 8 the x
  // = 0 skirt. For example, m = 5 gives the two z sides.
  for (int m = 0; m < 16; m++) {
    resetbuildlists();
    uvquad(0, 0, h, 0, 1, h, 0, 1, h, 1, 0, h, 1, uvtop, 5);
    if (m & 1) uvquad(0, 1, h, 0, 0, h, 0, 0, 0, 0, 1, 0, 0, uvside, 0);
    if (m & 8) uvquad(0, 0, h, 0, 0, h, 1, 0, 0, 1, 0, 0, 0, uvside, 0);
    if (m & 4) uvquad(0, 0, h, 1, 1, h, 1, 1, 0, 1, 0, 0, 1, uvside, 0);
    if (m & 2) uvquad(0, 1, h, 1, 1, h, 0, 1, 0, 0, 1, 0, 1, uvside, 0);
    storesingle(tilemodelids.edgetiles[m], 1, 1, 1);
  }
}

static void builddoorwaypieces() {
  // Both variants share a floor, a ceiling and the lintel strip between y 0.875 and 1. k = 0 adds
  // the jamb at x 0.9375 to 1 and k = 1 the one at x 0 to 0.0625; addwallstub gets 1 or 0 to
  // match.
  for (int k = 0; k < 2; k++) {
    resetbuildlists();
    floorquad(0.0625f, 0);
    ceilingquad(0.875f, 1);
    quad(1, 1, 0, 0, 1, 0, 0, 0.875f, 0, 1, 0.875f, 0, 0x6000b);
    if (k == 0)
      quad(1, 1, 0, 0.9375f, 1, 0, 0.9375f, 0, 0, 1, 0, 0, 0x6000b);
    else
      quad(0.0625f, 1, 0, 0, 1, 0, 0, 0, 0, 0.0625f, 0, 0, 0x6000b);
    addwallstub(k == 0 ? 1 : 0, 0.0625f, 0.0625f);
    storeturns(tilemodelids.doorwaypieces[k][0], nullptr, 1, 1, 1, 0);
  }
}

static void buildfullslopes() {
  // Each direction is one quad across the whole cell. Direction 0 falls from y 1 at z = 0 to y 0
  // at z = 1, 1 rises toward +x, 2 rises toward +z and 3 falls toward +x.
  static const float corners[4][4][3] = {
      {{0, 1, 0}, {1, 1, 0}, {1, 0, 1}, {0, 0, 1}},
      {{0, 0, 0}, {1, 1, 0}, {1, 1, 1}, {0, 0, 1}},
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 1}},
      {{0, 1, 0}, {1, 0, 0}, {1, 0, 1}, {0, 1, 1}},
  };
  for (int d = 0; d < 4; d++) {
    resetbuildlists();
    addpiecequad(0, corners[d], uvtop, 0);
    storesingle(tilemodelids.fullslopes[d], 1, 1, 1);
  }
}

// A surface of the spiral ramp: four control rows given by their first and last columns.
static void helixsurface(const float rows[4][2][3], int code) {
  // Interpolates the same way as the curb ramp: column k sits k/3 of the way from a row's first
  // point to its last.
  float points[16][3];
  for (int j = 0; j < 4; j++)
    for (int k = 0; k < 4; k++)
      for (int e = 0; e < 3; e++)
        points[j * 4 + k][e] = rows[j][0][e] + (rows[j][1][e] - rows[j][0][e]) * (k / 3.0f);
  tessellatepatchxz(points, 1, 1, 8, 3, code);
}

static void buildhelixramps() {
  // The first half of the spiral: four patches of a 4×2×4 piece, each paired by index with a face
  // code in firstcodes.
  static const float first[4][4][2][3] = {
      {{{0, 0.0625f, 1.9375f}, {0, 0.0625f, 0.0625f}},
       {{1, 0.0625f, 1.9375f}, {2, 0.0625f, 0.0625f}},
       {{2, 0.3125f, 3}, {4, 0.3125f, 2}},
       {{2, 0.5625f, 4}, {4, 0.5625f, 4}}},
      {{{0, 0.75f, 0.0625f}, {0, 0.75f, 1.9375f}},
       {{2, 0.75f, 0.0625f}, {1, 0.75f, 1.9375f}},
       {{4, 1, 2}, {2, 1, 3}},
       {{4, 1.25f, 4}, {2, 1.25f, 4}}},
      {{{0, 0, 0.0625f}, {0, 2, 0.0625f}},
       {{2, 0, 0.0625f}, {2, 2, 0.0625f}},
       {{4, 0, 2}, {4, 2, 2}},
       {{4, 0, 4}, {4, 2, 4}}},
      {{{0, 2, 1.9375f}, {0, 0, 1.9375f}},
       {{1, 2, 1.9375f}, {1, 0, 1.9375f}},
       {{2, 2, 3}, {2, 0, 3}},
       {{2, 2, 4}, {2, 0, 4}}},
  };
  static const int firstcodes[4] = {faceminusy, faceplusy, faceminusz, faceminusz};
  // The second half uses five patches. Its surfaces carry on from the first half's heights, and it
  // is stored as its own four-turn group.
  static const float second[5][4][2][3] = {
      {{{2, 0.5625f, 0}, {4, 0.5625f, 0}},
       {{2, 0.8125f, 1}, {4, 0.8125f, 2}},
       {{1, 1.0625f, 2.0625f}, {2, 1.0625f, 3.9375f}},
       {{0, 1.0625f, 2.0625f}, {0, 1.0625f, 3.9375f}}},
      {{{2, -0.4375f, 0}, {4, -0.4375f, 0}},
       {{2, -0.1875f, 1}, {4, -0.1875f, 2}},
       {{1, 0.0625f, 2.0625f}, {2, 0.0625f, 3.9375f}},
       {{0, 0.0625f, 2.0625f}, {0, 0.0625f, 3.9375f}}},
      {{{4, 1.25f, 0}, {2, 1.25f, 0}},
       {{4, 1.5f, 2}, {2, 1.5f, 1}},
       {{2, 1.75f, 3.9375f}, {1, 1.75f, 2.0625f}},
       {{0, 1.75f, 3.9375f}, {0, 1.75f, 2.0625f}}},
      {{{4, 0, 0}, {4, 2, 0}},
       {{4, 0, 2}, {4, 2, 2}},
       {{2, 0, 3.9375f}, {2, 2, 3.9375f}},
       {{0, 0, 3.9375f}, {0, 2, 3.9375f}}},
      {{{2, 2, 0}, {2, 0, 0}},
       {{2, 2, 1}, {2, 0, 1}},
       {{1, 2, 2.0625f}, {1, 0, 2.0625f}},
       {{0, 2, 2.0625f}, {0, 0, 2.0625f}}},
  };
  static const int secondcodes[5] = {faceminusy, faceminusy, faceplusy, faceminusz, faceminusz};
  resetbuildlists();
  for (int s = 0; s < 4; s++) helixsurface(first[s], firstcodes[s]);
  storeturns(tilemodelids.helixramp[0][0], nullptr, 4, 2, 4, 0);
  resetbuildlists();
  for (int s = 0; s < 5; s++) helixsurface(second[s], secondcodes[s]);
  storeturns(tilemodelids.helixramp[1][0], nullptr, 4, 2, 4, 0);
}

static void floorplatequad() {
  uvquad(0, 0, 0.0625f, 0, 1, 0.0625f, 0, 1, 0.0625f, 1, 0, 0.0625f, 1, uvtop, 0);
}

static const int allones[6] = {1, 1, 1, 1, 1, 1};
// A wall strip one cell wide, 0.3125 tall and 0.0625 thick along z = 0.
static void lowwall() { addboxfaces(0, 0, 0, 0, 1, 0.3125f, 0.0625f, 42, allones); }

static void buildplates() {
  resetbuildlists();
  floorplatequad();
  // The plain floor plate is a quad at y = 0.0625 with four turns.
  storeturns(tilemodelids.floorplate[0], nullptr, 1, 1, 1, 0);
  for (int k = 0; k < 2; k++) {
    resetbuildlists();
    floorplatequad();
    lowwall();
    storeturns(tilemodelids.lowwallplates[k][0], nullptr, 1, 1, 1, 0);
  }
  resetbuildlists();
  addboxfaces(0, 0, 0, 0, 1, 0.0625f, 1, 34, allones);
  lowwall();
  storeturns(tilemodelids.kerbwall[0], nullptr, 1, 1, 1, 0);
  resetbuildlists();
  // The kerb post adds a 0.0625-wide upright at the cell's corner to the same thin slab the kerb
  // wall sits on.
  addboxfaces(0, 0, 0, 0, 1, 0.0625f, 1, 50, allones);
  addboxfaces(0, 0, 0, 0, 0.0625f, 0.3125f, 0.0625f, 50, allones);
  storeturns(tilemodelids.kerbpost[0], nullptr, 1, 1, 1, 0);
}

// The records that are numbered but hold no geometry.
static void clearreserved() {
  // Besides the reserved ids, this clears the gap left by the rounding in numberpieces. For
  // example, if the last sloped slab is 130 and firstpieceid is 132, id 131 is cleared.
  for (int i = 0; i < numreservedids; i++) clearblockmodel(tilemodelids.reserved[i]);
  for (int id = tilemodelids.slopedslabs[3][5] + 1; id < tilemodelids.firstpieceid; id++) clearblockmodel(id);
}

// The lift call tile, the piece of a lift shaft's cell on every floor: a call plate at
// hand height at one end of each of the cell's four sides, so that a landing on any side
// has one beside the shaft's opening. It is one record (a building's quarter turn leaves
// the numbers below the building pieces as they are), the same shape under every turn.
static void buildliftcalltile() {
  resetbuildlists();
  // The same plate box goes in once for each side value 0 to 3.
  for (int side = 0; side < 4; side++) addboxfaces(side, 0.75f, 0.375f, 0, 0.1875f, 0.125f, 0.0625f, 63, allones);
  storesingle(lifttileid, 1, 1, 1);
  // The name is set after storesingle, because storesingle blanks it.
  snprintf(blockmodels[lifttileid].name, sizeof blockmodels[lifttileid].name, "%s", liftcallname);
}

void setuptilemodels() {
  // numberpieces must run first, since every later step stores into ids it hands out, and
  // clearreserved reads firstpieceid.
  numberpieces();
  clearreserved();
  loadblockpieces();
  buildslopedslabs();
  buildramps(&tilemodelids.sixthramps[0][0], 6, uvbottom);
  buildramps(&tilemodelids.quarterramps[0][0], 4, uvtop);
  buildcurbramp();
  buildedgetiles();
  builddoorwaypieces();
  buildfullslopes();
  buildhelixramps();
  buildplates();
  buildliftcalltile();
}

// ---------------------------------------------------------------------------
// Look-ups

int findblockpiece(const char *name) {
  // A null or empty name finds nothing.
  if (!name || !name[0]) return -1;
  int found = -1;
  int end = tilemodelids.nextmodelid;
  // Only ids below nextmodelid are searched, with out-of-range values clamped to maxblockmodels.
  // The loop does not stop at the first hit, so the highest id carrying the name is returned.
  if (end < 0 || end > maxblockmodels) end = maxblockmodels;
  for (int id = 0; id < end; id++)
    if (strncmp(blockmodels[id].name, name, sizeof blockmodels[id].name) == 0) found = id;
  return found;
}

int isgaragedoor(int id) {
  int first = tilemodelids.garagedoorids[0];
  // This is false for every id while no garage door file was built, because the first id is then
  // -1. Otherwise it covers the four ids from the first turn to the fourth.
  return first >= 0 && id >= first && id <= tilemodelids.garagedoorids[3];
}

}  // namespace qv

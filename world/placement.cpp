// Building placement: stamping the placement grid into a world, the generated interior
// cells and their model cache, the texture sets and palettes, and the bases, sites and
// factory points the buildings make.
#include "world/placement.h"

#include <cmath>
#include <cstring>

#include "frame/largeblocks.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "world/cityrecords.h"
#include "world/buildings.h"
#include "world/props.h"
#include "world/world.h"

namespace qv {

buildingtexset buildingtexsets[numtexsets];
windowstyle windowstyles[numwindowstyles];
float colourpalettes[numcolourpalettes][palettecolours][3];
texturepair texturepairs[maxtexturepairs];
int numoftexturepairs = 0;
int32_t interiorcache[numinteriorkeys];

// The cache (16 MB) starts empty, no key with a model yet, when the first interior cell
// model is asked for: a program that never builds one never touches it.
static void readyinteriorcache() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  advisehugepages(interiorcache, sizeof interiorcache);
  for (int32_t &m : interiorcache) m = -1;
}

int buildingkindbyname(const char *name) {
  static const struct {
    const char *name;
    int kind;
  } kinds[] = {
      {"base1", 0},           {"base2", 1},
      {"base3", 2},           {"base4", 3},
      {"base5", 4},           {"aoffice1", buildingoffice},
      {"dealership2", buildingdealership}, {"abank", buildingbank},
      {"conveniencestore1", buildingconveniencestore}, {"gunshop", buildinggunshop},
      {"hospital0", buildinghospital},     {"burgertown", buildingburgertown},
      {"factory", buildingfactory},
  };
  if (!name) return buildingplain;
  for (const auto &k : kinds)
    if (strcmp(name, k.name) == 0) return k.kind;
  return buildingplain;
}

// ---------------------------------------------------------------------------
// Texture sets, window styles and palettes

static const char *const texsetnames[numtexsets] = {"test", "test2", "glassonly", "parking"};
// Each set's entries {kind, x, width, y, height, mask}; the entries not listed are all 0.
static const windowstyle texsetrows[numtexsets][numtexsetentries] = {
    {{0, 0.125f, 0.75f, 0.125f, 0.5f, 15},
     {0, 0.125f, 0.75f, 0.125f, 0.875f, 7},
     {0, 0.125f, 0.75f, 0, 0.625f, 11},
     {0, 0.375f, 0.25f, 0.125f, 0.5f, 15},
     {0, 0.25f, 0.5f, 0.25f, 0.375f, 15},
     {0, 0.46875f, 0.0625f, 0.1875f, 0.375f, 15}},
    {{0, 0.125f, 0.75f, 0.125f, 0.5f, 15},
     {0, 0.125f, 0.875f, 0.125f, 0.625f, 13},
     {0, 0, 0.875f, 0.125f, 0.625f, 14},
     {0, 0, 1, 0.125f, 0.625f, 12}},
    {{0, 0, 1, 0, 1, 0}, {0, 0.125f, 0.875f, 0, 1, 1}, {0, 0, 0.875f, 0, 1, 2}, {0, 0.125f, 0.75f, 0, 1, 3}},
    {{1, 0, 1, 0.1875f, 0.3125f, 12},
     {1, 0.125f, 0.875f, 0.1875f, 0.3125f, 13},
     {1, 0, 0.75f, 0.1875f, 0.3125f, 14},
     {1, 0.125f, 0.875f, 0, 0.875f, 1},
     {1, 0, 0.875f, 0, 0.875f, 2}},
};

void initbuildingtexsets() {
  for (int t = 0; t < numtexsets; t++) {
    buildingtexset &s = buildingtexsets[t];
    memset(&s, 0, sizeof s);
    snprintf(s.name, sizeof s.name, "%s", texsetnames[t]);
    for (int e = 0; e < numtexsetentries; e++) {
      const windowstyle &r = texsetrows[t][e];
      s.entries[e] = {r.kind, r.x, r.width, r.y, r.height, r.mask, 8 * t + e};
      windowstyles[8 * t + e] = r;
    }
  }
  memset(colourpalettes, 0, sizeof colourpalettes);
  for (int p = 0; p < numcolourpalettes; p++)
    for (int k = 0; k < 3; k++) colourpalettes[p][0][k] = 1;
  static const float first[9][3] = {
      {1, 1, 1},
      {179.0f / 255, 102.0f / 255, 41.0f / 255},
      {0.125f, 0.125f, 0.125f},
      {0, 0, 0},
      {0.75f, 0.5625f, 0.1875f},
      {0.1875f, 0.375f, 0.5625f},
      {0.25f, 0.25f, 0.25f},
      {0.5625f, 0.1875f, 0.1875f},
      {0.875f, 0.875f, 0.875f},
  };
  memcpy(colourpalettes[0], first, sizeof first);
}

void cleartexturepairs() {
  numoftexturepairs = 0;
  memset(texturepairs, 0, sizeof texturepairs);
}

// ---------------------------------------------------------------------------
// Generated interiors

int buildcellmodel(int preview, int key) {
  key &= numinteriorkeys - 1;
  readyinteriorcache();
  int id;
  if (!preview) {
    if (interiorcache[key] >= 0) return interiorcache[key];
    // The editor's scratch model is the last number: it is never handed to a key.
    if (tilemodelids.nextmodelid >= scratchblockmodel) return 0;
    id = takemodelid();
    if (id < 0 || id >= scratchblockmodel) return 0;
    interiorcache[key] = id;
  } else {
    id = scratchblockmodel;
  }
  blockmodel &m = blockmodels[id];
  m.name[0] = 0;
  m.quadgroups = 0;
  m.closedsides = 0;
  m.facadeflag = 0;
  m.opensides = 0;
  resetbuildlists();

  int floorflag = (key >> 16) & 1, ceiling = (key >> 17) & 1;
  int texset = key >> 18;
  if (texset >= numtexsets) texset = 0;
  const buildingtexset &set = buildingtexsets[texset];
  int sides[4];
  for (int i = 0; i < 4; i++) sides[i] = (key >> (4 * i)) & 15;

  for (int i = 0; i < 4; i++) {
    int w = sides[i];
    if (w < 1 || w > 8) continue;
    const texsetentry &e = set.entries[w - 1];
    if (e.kind == 0) addwindowpane(i, e.x, e.width, e.y, e.height, id, 6);
  }
  if (floorflag) {
    floorquad(0.0625f, 0);
    m.closedsides |= 1;
  }
  if (ceiling) {
    ceilingquad(0.875f, 5);
    m.closedsides |= 32;
  }
  // The sides through which the cell opens, with nothing in the way: an outer doorway and a
  // window opening without glass. Sides 0 to 3 are the cell's -z, +x, +z and -x sides.
  static const int facebits[4] = {cellfaceminusz, cellfaceplusx, cellfaceplusz, cellfaceminusx};
  for (int i = 0; i < 4; i++) {
    int w = sides[i];
    if (w >= 1 && w <= 8) {
      const texsetentry &e = set.entries[w - 1];
      windowframe f = {e.x, e.width, e.y, e.height, e.mask};
      addwindowjambs(i, &f);
      addwindowsillandhead(i, &f, floorflag, ceiling);
      if (e.kind != 0 && e.width > 0 && e.height > 0) m.opensides |= facebits[i];
    } else if (w == edgewall) {
      wallquad(i, 0.0625f);
      m.closedsides |= 1 << (i + 1);
    } else if (w == edgedoor) {
      addinnerdoorway(i, 0.3125f, 0.625f);
    } else if (w == edgepost) {
      addwallstub(i, 0.0625f, 0.0625f);
    } else if (w == edgeoutdoor) {
      addouterdoorway(i, 0.625f);
      m.opensides |= facebits[i];
    }
  }
  m.sizex = m.sizey = m.sizez = 1;
  if (!preview) {
    storeblockmodel(id);
    return id;
  }
  // The preview is drawn straight from the build lists: project the coordinates that
  // storing would have, and drop the codes.
  projectquadcoordinates();
  buildlists &b = piecebuildlists;
  for (int q = 0; q < b.quadcount; q++) b.flags[q] &= ~facecodemask;
  return scratchblockmodel;
}

// The placement cell at (column, floor, row), or null outside the grid.
static const placementcell *gridcell(int column, int floor, int row) {
  if (column < 0 || column >= buildinggridsize || row < 0 || row >= buildinggridsize || floor < 0 ||
      floor >= maxbuildingfloors)
    return nullptr;
  return &runtimebuilding.cells[floor][row][column];
}
static int edgealongx(int column, int floor, int row) {
  const placementcell *c = gridcell(column, floor, row);
  return c ? c->edgex & 15 : 0;
}
static int edgealongz(int column, int floor, int row) {
  const placementcell *c = gridcell(column, floor, row);
  return c ? c->edgez & 15 : 0;
}

int interiorkey(int c, int f, int r) {
  const placementcell *cell = gridcell(c, f, r);
  if (!cell) return 0;
  int sides[4] = {edgealongx(c, f, r), edgealongz(c + 1, f, r), edgealongx(c, f, r + 1),
                  edgealongz(c, f, r)};
  int key[4] = {sides[0], sides[1], sides[2], sides[3]};
  // A corner between two open sides gets a post when a wall or window carries on past it.
  struct corner {
    int sidea, sideb;         // both must be open
    int dc1, dr1, which1;     // the first continuing edge
    int dc2, dr2, which2;     // the second
    int nibble;
  };
  static const corner corners[4] = {
      {3, 0, -1, 0, 0, 0, -1, 1, 0},
      {1, 0, 1, 0, 0, 1, -1, 1, 1},
      {1, 2, 1, 1, 0, 1, 1, 1, 2},
      {3, 2, -1, 1, 0, 0, 1, 1, 3},
  };
  for (const corner &k : corners) {
    if (sides[k.sidea] != 0 || sides[k.sideb] != 0) continue;
    if (iswallcell(c + k.dc1, f, r + k.dr1, k.which1, 1) || iswallcell(c + k.dc2, f, r + k.dr2, k.which2, 1))
      key[k.nibble] = edgepost;
  }
  int value = key[0] | key[1] << 4 | key[2] << 8 | key[3] << 12;
  value |= (cell->floorflag & 1) << 16;
  if ((cell->floorflag & 2) || cell->ceiling) value |= interiorceilingbit;
  value |= (cell->texset & 15) << 18;
  return value;
}

// ---------------------------------------------------------------------------
// Placement

void resetplacementrecords() {
  numofsites = 0;
  for (corporation &c : corporations) c.numofvehicleslots = 0;
  memset(corporationdoors, 0, sizeof corporationdoors);
  factorypoints.count = 0;
}

static void setvector(float *v, float x, float y, float z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

// The headquarters (or counter) box from area 0 of the template.
static void areabox(float *lo, float *hi, int x, int y, int z) {
  const buildingarea &a = preparedbuilding.areas[0];
  setvector(lo, 4.0f * (x + a.x), 4.0f * y, 4.0f * (z + a.z));
  setvector(hi, 4.0f * (x + a.x + a.dx), 4.0f * (y + 1), 4.0f * (z + a.z + a.dz));
}

// The first intersection nearest to the cell column (x, z) among those closer than 1024
// cells; intersection 0 when none is that close, -1 when there are no intersections.
static int nearestintersection(int x, int z) {
  int best = numofintersections > 0 ? 0 : -1;
  float bestdistance = 1024;
  for (int i = 0; i < numofintersections && i < maxintersections; i++) {
    float dx = float(double(intersections[i].x) - x), dz = float(double(intersections[i].z) - z);
    float d = std::sqrt(dx * dx + dz * dz);
    if (d < bestdistance) {
      bestdistance = d;
      best = i;
    }
  }
  return best;
}

static void placevehicleslots(int corp) {
  const corporation &c = corporations[corp];
  float p[3];
  for (int k = 0; k < 3; k++) p[k] = (c.hqboxmin[k] + c.hqboxmax[k]) * 0.5f;
  float m[9];
  identitymatrix(m);
  float up[3] = {m[3], m[4], m[5]};
  rotatematrixaroundaxis(m, up, float(c.baseangle - 1.570796326795));
  vectormultiplyadd(p, p, m + 6, -44);
  memcpy(up, m + 3, sizeof up);
  rotatematrixaroundaxis(m, up, float(pi));
  vectormultiplyadd(p, p, m, -16);
  for (int i = 0; i < 8; i++) {
    addvehicleslot(corp, p, m);
    vectormultiplyadd(p, p, m, 4);
  }
}

void placebuilding(int w, int x, int y, int z, int sizex, int sizez, int floors, int kind) {
  if (w < 0 || w >= maxworlds) return;
  // Far beyond any world: no cell could land, and the cell arithmetic would overflow.
  const int far = 1 << 20;
  if (x < -far || x > far || y < -far || y > far || z < -far || z > far) return;
  // The grid holds 63 columns and rows (the 64th carries the far edges) and 64 floors.
  if (sizex < 0) sizex = 0;
  if (sizex > maxbuildingsize) sizex = maxbuildingsize;
  if (sizez < 0) sizez = 0;
  if (sizez > maxbuildingsize) sizez = maxbuildingsize;
  if (floors < 0) floors = 0;
  if (floors > maxbuildingfloors) floors = maxbuildingfloors;
  const int corp = kind >= 0 && kind <= 4 ? kind : -1;
  static const uint16_t concrete[8] = {3, 3, 3, 3, 3, 3, 3, 3};

  for (int f = 0; f < floors; f++)
    for (int r = 0; r < sizez; r++)
      for (int c = 0; c < sizex; c++)
        if (runtimebuilding.cells[f][r][c].value) clearcell(w, x + c, y + f, z + r);

  for (int r = 0; r < sizez; r++)
    for (int c = 0; c < sizex; c++) setcell(w, x + c, y - 1, z + r, int(structurecell), concrete);

  for (int f = 0; f < floors; f++)
    for (int r = 0; r < sizez; r++)
      for (int c = 0; c < sizex; c++) {
        const placementcell &g = runtimebuilding.cells[f][r][c];
        if (!g.value) continue;
        setcell(w, x + c, y + f, z + r, int(g.value), g.facematerials);
        setcelldecor(w, x + c, y + f, z + r, int(g.decor));
      }

  for (int f = 0; f < floors; f++)
    for (int r = 0; r < sizez; r++)
      for (int c = 0; c < sizex; c++) {
        const placementcell &g = runtimebuilding.cells[f][r][c];
        if (!g.interior) continue;
        int wx = x + c, wy = y + f, wz = z + r;
        if (g.interior == buildinginterior) {
          int model = buildcellmodel(0, interiorkey(c, f, r));
          if (getobjectcell(w, wx, wy, wz) == 0)
            placecellobject(w, wx, wy, wz, int(uint32_t(model) | objectorigincell), g.piecematerials);
        } else {
          placecellobject(w, wx, wy, wz, int(g.interior | objectorigincell), g.piecematerials);
        }
        int piece = int(g.interior & 0xffff);
        if (corp >= 0 && isgaragedoor(piece)) {
          int turn = ((piece - tilemodelids.garagedoorids[0]) + 2) & 3;
          doorcell *d = corporationdoors[corp];
          d[0] = {wx, wy, wz, turn};
          d[1] = d[0];
          if (turn == 0 || turn == 2)
            d[1].x++;
          else
            d[1].z++;
        }
        if (g.itemmarker) setmodelcell(w, wx, wy, wz, 1025);
      }

  // The site this building would make; it is kept only for the site kinds.
  static site made;
  memset(&made, 0, sizeof made);
  made.propfields.prop = -1;
  int itemcell[3] = {x, y, z};
  // A lift: the call tile on the ground floor marks its shaft.
  int liftcell[3] = {0, 0, 0}, haslift = 0;
  for (int r = 0; r < sizez && floors > 0; r++)
    for (int c = 0; c < sizex; c++)
      if (!haslift && runtimebuilding.cells[0][r][c].interior && int(runtimebuilding.cells[0][r][c].interior & 0xffff) == lifttileid) {
        liftcell[0] = x + c;
        liftcell[1] = y;
        liftcell[2] = z + r;
        haslift = 1;
      }
  for (int f = 0; f < floors; f++)
    for (int r = 0; r < sizez; r++)
      for (int c = 0; c < sizex; c++) {
        const placementcell &g = runtimebuilding.cells[f][r][c];
        if (g.itemmarker) {
          setvector(made.itempoint, 4.0f * (x + c) + 2, 4.0f * (y + f) + 2.25f, 4.0f * (z + r) + 2);
          itemcell[0] = x + c;
          itemcell[1] = y + f;
          itemcell[2] = z + r;
        }
        if (g.spawnmarker > 0 && made.spawncount < maxsitespawnpoints) {
          sitespawnpoint &s = made.spawnpoints[made.spawncount++];
          setvector(s.position, 4.0f * (x + c) + 2, 4.0f * (y + f) + 1.25f, 4.0f * (z + r) + 2);
          s.kind = g.spawnmarker - 1;
        }
      }

  if (corp >= 0) {
    corporation &cp = corporations[corp];
    setvector(cp.baseboxmin, 4.0f * x, 4.0f * y, 4.0f * z);
    setvector(cp.baseboxmax, 4.0f * (x + sizex), 4.0f * (y + 1), 4.0f * (z + sizez));
    areabox(cp.hqboxmin, cp.hqboxmax, x, y, z);
    placevehicleslots(corp);
  }

  int near = nearestintersection(x, z);
  made.roads[0] = near >= 0 ? intersections[near].exits[0] : -1;
  made.roads[1] = near >= 0 ? intersections[near].exits[1] : -1;

  setvector(made.corner, 4.0f * x, 4.0f * y, 4.0f * z);
  float *lo = made.propfields.boxmin, *hi = made.propfields.boxmax;
  setvector(lo, 4.0f * x, 4.0f * y, 4.0f * z);
  setvector(hi, 4.0f * (x + sizex), 4.0f * (y + 1), 4.0f * (z + sizez));
  switch (kind) {
    case buildingoffice:
      made.kind = siteoffice;
      break;
    case buildingdealership:
      made.kind = sitedealership;
      setvector(made.carpoint, 4.0f * (x + sizex + 2), 4.0f * y + 2, 4.0f * (z + sizez - 6));
      break;
    case buildingbank:
      made.kind = sitebank;
      areabox(lo, hi, x, y, z);
      break;
    case buildingconveniencestore: {
      made.kind = siteconveniencestore;
      if (isserver) {
        const siteoffer offers[4] = {{0, 100, 0}, {1, 5000, 0}, {2, 1000, 0}, {3, billboard.price, 0}};
        memcpy(made.offers, offers, sizeof offers);
        made.offercount = 4;
      }
      break;
    }
    case buildinggunshop:
      made.kind = sitegunshop;
      break;
    case buildinghospital:
      made.kind = sitehospital;
      areabox(lo, hi, x, y, z);
      break;
    case buildingburgertown:
      made.kind = siteburgershop;
      made.offers[0] = {0, 20, 0};
      made.offercount = 1;
      break;
    case buildingfactory:
      if (factorypoints.count >= 0 && factorypoints.count < maxfactorypoints)
        setvector(factorypoints.positions[factorypoints.count++], 4.0f * x + 4.0f * sizex * 0.5f,
                  4.0f * y + 4.0f * floors, 4.0f * z + 4.0f * sizez * 0.5f);
      return;
    default:
      return;
  }
  int n = createsite();
  if (n < 0) return;
  sites[n] = made;
  float boxmin[3], boxmax[3];
  memcpy(boxmin, lo, sizeof boxmin);
  memcpy(boxmax, hi, sizeof boxmax);
  // The site's prop is its lift car, in the shaft's ground-floor cell, called from any of
  // its floors; without a lift it is placed at the item cell and never called.
  if (haslift) {
    boxmax[1] = 4.0f * float(y + floors);
    memcpy(itemcell, liftcell, sizeof itemcell);
  }
  initsiteprop(&sites[n].propfields, boxmin, boxmax, itemcell[0], itemcell[1], itemcell[2], floors);
}

}  // namespace qv

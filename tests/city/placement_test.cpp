// Building placement: texture sets and palettes, interior keys and their shared model
// cache, bases with doors and vehicle slots, sites and factory points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "world/buildingfile.h"
#include "frame/mathlib.h"
#include "frame/frame.h"
#include "world/cityrecords.h"
#include "tests/support/testsupport.h"
#include "world/buildings.h"
#include "world/city.h"
#include "world/placement.h"
#include "world/world.h"

using namespace qv;

namespace {

// A fresh piece catalogue and city world, an empty placement grid and empty records.
class placementfixture : public ::testing::Test {
 protected:
  qvtest::scratchfolder scratch;
  void SetUp() override {
    setuptilemodels();
    for (int32_t &m : interiorcache) m = -1;
    initbuildingtexsets();
    cleartexturepairs();
    const float origin[3] = {0, 0, 0};
    initworld(0, origin, 64, 8, 64, 4.0f);
    memset(&runtimebuilding, 0, sizeof runtimebuilding);
    memset(&preparedbuilding.areas, 0, sizeof preparedbuilding.areas);
    numofintersections = 0;
    numofroads = 0;
    resetplacementrecords();
    isserver = 1;
  }
  static placementcell &cell(int c, int f, int r) { return runtimebuilding.cells[f][r][c]; }
  // A solid box of sizex x sizez x floors cells, interiors everywhere.
  static void solidbox(int sizex, int sizez, int floors) {
    for (int f = 0; f < floors; f++)
      for (int r = 0; r < sizez; r++)
        for (int c = 0; c < sizex; c++) {
          placementcell &g = cell(c, f, r);
          g.value = buildingstructure;
          for (uint16_t &m : g.facematerials) m = 3;
        }
  }
};

TEST_F(placementfixture, texturesetsandpalettes) {
  EXPECT_STREQ(buildingtexsets[0].name, "test");
  EXPECT_STREQ(buildingtexsets[3].name, "parking");
  const texsetentry &e = buildingtexsets[1].entries[1];
  EXPECT_EQ(e.pattern, 9);
  EXPECT_EQ(e.width, 0.875f);
  EXPECT_EQ(e.mask, 13);
  EXPECT_EQ(buildingtexsets[3].entries[0].kind, 1);
  // The flat table repeats every entry at 8 set + entry.
  for (int t = 0; t < numtexsets; t++)
    for (int k = 0; k < numtexsetentries; k++) {
      const texsetentry &s = buildingtexsets[t].entries[k];
      const windowstyle &w = windowstyles[8 * t + k];
      EXPECT_EQ(w.kind, s.kind);
      EXPECT_EQ(w.x, s.x);
      EXPECT_EQ(w.height, s.height);
      EXPECT_EQ(w.mask, s.mask);
    }
  for (int p = 0; p < numcolourpalettes; p++) EXPECT_EQ(colourpalettes[p][0][1], 1.0f);
  EXPECT_FLOAT_EQ(colourpalettes[0][1][0], 179.0f / 255);
  EXPECT_EQ(colourpalettes[0][8][2], 0.875f);
  EXPECT_EQ(colourpalettes[0][3][0], 0.0f);
  EXPECT_EQ(colourpalettes[1][1][0], 0.0f);
}

TEST_F(placementfixture, texturepairtablereusesitslastentry) {
  for (int i = 0; i < 70; i++) {
    int expected = i < 63 ? i : 63;
    EXPECT_EQ(findtextureset(100 + i, i & 7), expected) << "pair " << i;
  }
  EXPECT_EQ(findtextureset(105, 5), 5);
  EXPECT_EQ(texturepairs[63].material, 169);
}

TEST_F(placementfixture, walledinteriorcellkeyandclosedsides) {
  solidbox(1, 1, 1);
  placementcell &g = cell(0, 0, 0);
  g.interior = buildinginterior;
  g.edgex = edgewall;
  g.edgez = edgewall;
  cell(1, 0, 0).edgez = edgewall;
  cell(0, 0, 1).edgex = edgewall;
  g.floorflag = 1;
  g.ceiling = 1;  // nothing above
  g.texset = 2;
  int key = interiorkey(0, 0, 0);
  EXPECT_EQ(key, 0x39999 | 2 << 18);
  int model = buildcellmodel(0, key);
  ASSERT_GT(model, 0);
  EXPECT_EQ(blockmodels[model].closedsides, 63);
  EXPECT_EQ(blockmodels[model].quadgroups, 0);
  EXPECT_GT(blockmodels[model].quadcount, 0);
  EXPECT_EQ(blockmodels[model].sizex, 1);
}

TEST_F(placementfixture, cornerpostwhereawallcarriesonpastanopencorner) {
  solidbox(3, 3, 1);
  // Cell (1, 1) is open on its -z and -x sides; the cell before it in x has a wall on
  // its -z side, which continues past the corner.
  cell(0, 0, 1).edgex = edgewall;
  EXPECT_EQ(interiorkey(1, 0, 1) & 0xf, edgepost);
  EXPECT_EQ((interiorkey(1, 0, 1) >> 12) & 0xf, 0);
  // A door does not make a post; nor does anything when a side is not open.
  cell(0, 0, 1).edgex = edgedoor;
  EXPECT_EQ(interiorkey(1, 0, 1) & 0xf, 0);
  cell(0, 0, 1).edgex = edgewall;
  cell(1, 0, 1).edgez = edgedoor;
  EXPECT_EQ(interiorkey(1, 0, 1) & 0xf, 0);
  // The (+x, +z) corner tests the -z and -x edges of the cell diagonally beyond it.
  cell(1, 0, 1).edgez = 0;
  cell(2, 0, 2).edgez = 2;
  EXPECT_EQ((interiorkey(1, 0, 1) >> 8) & 0xf, edgepost);
  // A neighbour outside the grid counts as open.
  EXPECT_EQ(interiorkey(0, 0, 0) & 0xf00f, 0);
}

// Run in a fresh process: the 16 MB cache is still untouched after start-up and is
// filled (every key without a model) when the first cell model is asked for.
void checkinteriorcachefilledonfirstuse() {
  bool untouched = interiorcache[0] == 0 && interiorcache[numinteriorkeys - 1] == 0;
  setuptilemodels();
  initbuildingtexsets();
  int m = buildcellmodel(0, 0x10009);
  bool filled = interiorcache[0] == -1 && interiorcache[numinteriorkeys - 1] == -1 && interiorcache[0x10009] == m;
  exit(untouched && filled && m > 0 ? 0 : 1);
}

TEST(interiorcache, filledwhenfirstneededandnotatstartup) {
  // "threadsafe" starts the test program again for the check: a process in which only
  // the static initialisation has run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(checkinteriorcachefilledonfirstuse(), ::testing::ExitedWithCode(0), "");
}

TEST_F(placementfixture, samekeysshareonemodelandpreviewstaysout) {
  int a = buildcellmodel(0, 0x10009);
  int b = buildcellmodel(0, 0x10009);
  int c = buildcellmodel(0, 0x10090);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(interiorcache[0x10009], a);
  // Only the low 22 bits count.
  EXPECT_EQ(buildcellmodel(0, 0x10009 | 1 << 22), a);
  int next = tilemodelids.nextmodelid;
  EXPECT_EQ(buildcellmodel(1, 0x20001), scratchblockmodel);
  EXPECT_EQ(interiorcache[0x20001], -1);
  EXPECT_EQ(tilemodelids.nextmodelid, next);
  // The preview's quads carry no face codes.
  for (int q = 0; q < piecebuildlists.quadcount; q++) EXPECT_EQ(piecebuildlists.flags[q] & facecodemask, 0);
}

TEST_F(placementfixture, glazedwindowsideaddspanegroups) {
  // Window kind 1 of set 0 is glazed; set 3 holds open openings only.
  int glazed = buildcellmodel(0, 1);
  EXPECT_EQ(blockmodels[glazed].quadgroups, 2);
  int open = buildcellmodel(0, 1 | 3 << 18);
  EXPECT_EQ(blockmodels[open].quadgroups, 0);
  int both = buildcellmodel(0, 1 | 2 << 4 | 3 << 8);
  EXPECT_EQ(blockmodels[both].quadgroups, 6);
}

// The faces of its cell through which an interior cell opens, and which the city's mesh
// leaves out: those of an outer doorway and of a window opening without glass (the
// "parking" set's, raised or from the floor), on whichever side; not a glazed window's,
// a wall's, an inner doorway's or a corner post's, nor an empty entry's.
TEST_F(placementfixture, acellopensthroughitsouterdoorwaysandunglazedopenings) {
  const int parking = 3 << 18;
  const struct {
    const char *what;
    int key, open;
  } cases[] = {
      {"outer doorway, -z", edgeoutdoor, cellfaceminusz},
      {"outer doorway, +x", edgeoutdoor << 4, cellfaceplusx},
      {"opening from the floor, -z", 5 | parking, cellfaceminusz},
      {"opening from the floor, +x", 5 << 4 | parking, cellfaceplusx},
      {"opening from the floor, +z", 5 << 8 | parking, cellfaceplusz},
      {"opening from the floor, -x", 5 << 12 | parking, cellfaceminusx},
      {"raised opening, -x", 1 << 12 | parking, cellfaceminusx},
      {"glazed window, -x", 1 << 12, 0},
      {"glazed window of the glass set, +z", 1 << 8 | 2 << 18, 0},
      {"empty entry of the parking set, -z", 6 | parking, 0},
      {"wall, inner doorway and post", edgewall | edgedoor << 4 | edgepost << 8, 0},
      {"wall, outer doorway, opening", edgewall | edgeoutdoor << 4 | 5 << 12 | parking, cellfaceplusx | cellfaceminusx},
  };
  for (const auto &c : cases) {
    const int model = buildcellmodel(0, c.key);
    ASSERT_GT(model, 0) << c.what;
    EXPECT_EQ(blockmodels[model].opensides, c.open) << c.what;
  }
}

TEST_F(placementfixture, modelnumbersstopbeforetheeditorsscratchmodel) {
  tilemodelids.nextmodelid = scratchblockmodel - 1;
  EXPECT_EQ(buildcellmodel(0, 0x111), scratchblockmodel - 1);
  EXPECT_EQ(buildcellmodel(0, 0x222), 0);
  EXPECT_EQ(buildcellmodel(0, 0x333), 0);
  EXPECT_EQ(interiorcache[0x222], -1);
  EXPECT_EQ(tilemodelids.nextmodelid, scratchblockmodel);
  EXPECT_EQ(buildcellmodel(0, 0x111), scratchblockmodel - 1);
}

TEST_F(placementfixture, stampsfoundationcellsinteriorsandmarkers) {
  solidbox(2, 2, 2);
  cell(0, 0, 0).interior = buildinginterior;
  cell(0, 0, 0).floorflag = 1;
  cell(1, 1, 1).decor = 0x1234;
  cell(1, 0, 0).itemmarker = 1;
  cell(1, 0, 0).interior = buildinginterior;
  cell(0, 1, 1).spawnmarker = 3;
  placebuilding(0, 100, 6, 200, 2, 2, 2, buildingoffice);
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 2; c++) EXPECT_EQ(cellkind(getcell(0, 100 + c, 5, 200 + r)), int(structurecell));
  EXPECT_EQ(cellkind(getcell(0, 101, 7, 201)), int(structurecell));
  EXPECT_EQ(getcelldecor(0, 101, 7, 201), 0x1234);
  int object = getobjectcell(0, 100, 6, 200);
  EXPECT_EQ(uint32_t(object) & 0xffff0000u, objectorigincell);
  EXPECT_EQ(object & 0xffff, interiorcache[interiorkey(0, 0, 0)]);
  EXPECT_EQ(getmodelcell(0, 101, 6, 200), 1025);

  ASSERT_EQ(numofsites, 1);
  const site &l = sites[0];
  EXPECT_EQ(l.kind, siteoffice);
  EXPECT_EQ(l.itempoint[0], 4.0f * 101 + 2);
  EXPECT_EQ(l.itempoint[1], 4.0f * 6 + 2.25f);
  ASSERT_EQ(l.spawncount, 1);
  EXPECT_EQ(l.spawnpoints[0].kind, 2);
  EXPECT_EQ(l.spawnpoints[0].position[1], 4.0f * 7 + 1.25f);
  EXPECT_EQ(l.propfields.boxmin[0], 400.0f);
  EXPECT_EQ(l.propfields.boxmax[1], 28.0f);
  EXPECT_EQ(l.propfields.boxmax[2], 808.0f);
  EXPECT_EQ(l.propfields.prop, -1);
  EXPECT_EQ(l.propfields.levels, 2);
  EXPECT_EQ(l.propfields.propcell[0], 101);
}

TEST_F(placementfixture, spawnpointsofonesitestopatsixtyfour) {
  solidbox(10, 10, 1);
  for (int r = 0; r < 10; r++)
    for (int c = 0; c < 10; c++) cell(c, 0, r).spawnmarker = 1;
  placebuilding(0, 100, 6, 100, 10, 10, 1, buildinggunshop);
  ASSERT_EQ(numofsites, 1);
  EXPECT_EQ(sites[0].spawncount, maxsitespawnpoints);
}

TEST_F(placementfixture, siteswithoutstreetsgetnoroads) {
  solidbox(2, 2, 1);
  placebuilding(0, 100, 6, 100, 2, 2, 1, buildingoffice);
  ASSERT_EQ(numofsites, 1);
  EXPECT_EQ(sites[0].roads[0], -1);
  EXPECT_EQ(sites[0].roads[1], -1);
  // With streets the nearest intersection's exits 0 and 1 are taken.
  addintersection(300, 5, 300);
  addintersection(110, 5, 90);
  addintersection(120, 5, 90);
  addroad(1, 2, 3, 3, "A");
  placebuilding(0, 100, 6, 100, 2, 2, 1, buildingoffice);
  ASSERT_EQ(numofsites, 2);
  EXPECT_EQ(sites[1].roads[0], 0);
  EXPECT_EQ(sites[1].roads[1], -1);
}

TEST_F(placementfixture, sitefarfromeverystreettakesthefirstintersection) {
  solidbox(2, 2, 1);
  // Both intersections lie more than 1024 cells away: the site falls back on intersection
  // 0, not on the nearer of the two and not on none.
  addintersection(1500, 5, 1500);
  addintersection(1600, 5, 1500);
  addintersection(1500, 5, 1600);
  addintersection(1300, 5, 1300);
  addroad(0, 1, 3, 3, "A");
  addroad(0, 2, 3, 3, "B");
  placebuilding(0, 100, 6, 100, 2, 2, 1, buildingoffice);
  ASSERT_EQ(numofsites, 1);
  EXPECT_EQ(sites[0].roads[0], 0);
  EXPECT_EQ(sites[0].roads[1], 1);
}

TEST_F(placementfixture, sitetablestopsatitslimit) {
  solidbox(1, 1, 1);
  for (int i = 0; i < maxsites + 20; i++) placebuilding(0, 100, 6, 100, 1, 1, 1, buildingburgertown);
  EXPECT_EQ(numofsites, maxsites);
  EXPECT_EQ(sites[maxsites - 1].kind, siteburgershop);
  EXPECT_EQ(createsite(), -1);
}

TEST_F(placementfixture, sitekindsboxesandoffers) {
  solidbox(6, 8, 3);
  preparedbuilding.areas[0] = {1, 0, 2, 3, 1, 4};
  struct {
    int buildingkind;
    int sitekind;
    bool areabox;
    int offers;
  } cases[] = {
      {buildingoffice, siteoffice, false, 0},          {buildingdealership, sitedealership, false, 0},
      {buildingbank, sitebank, true, 0},               {buildingconveniencestore, siteconveniencestore, false, 4},
      {buildinggunshop, sitegunshop, false, 0},        {buildinghospital, sitehospital, true, 0},
      {buildingburgertown, siteburgershop, false, 1},
  };
  billboard.price = 777;
  for (const auto &k : cases) {
    int before = numofsites;
    placebuilding(0, 50, 6, 60, 6, 8, 3, k.buildingkind);
    ASSERT_EQ(numofsites, before + 1) << k.buildingkind;
    const site &l = sites[before];
    EXPECT_EQ(l.kind, k.sitekind);
    EXPECT_EQ(l.offercount, k.offers);
    EXPECT_EQ(l.corner[0], 200.0f);
    float x0 = k.areabox ? 4.0f * 51 : 200.0f, z1 = k.areabox ? 4.0f * 66 : 4.0f * 68;
    EXPECT_EQ(l.propfields.boxmin[0], x0) << k.buildingkind;
    EXPECT_EQ(l.propfields.boxmax[2], z1) << k.buildingkind;
    EXPECT_EQ(l.propfields.boxmax[1], 28.0f);
  }
  const site &store = sites[3];
  EXPECT_EQ(store.offers[0].price, 100);
  EXPECT_EQ(store.offers[1].price, 5000);
  EXPECT_EQ(store.offers[2].type, 2);
  EXPECT_EQ(store.offers[3].price, 777);
  EXPECT_EQ(sites[6].offers[0].price, 20);
  EXPECT_EQ(sites[1].carpoint[0], 4.0f * 58);
  EXPECT_EQ(sites[1].carpoint[1], 26.0f);
  EXPECT_EQ(sites[1].carpoint[2], 4.0f * 62);
  // A plain building and a base make no site.
  placebuilding(0, 50, 6, 60, 6, 8, 3, buildingplain);
  placebuilding(0, 50, 6, 60, 6, 8, 3, 2);
  EXPECT_EQ(numofsites, 7);
}

TEST_F(placementfixture, conveniencestoreonaclienthasnooffers) {
  isserver = 0;
  solidbox(2, 2, 1);
  placebuilding(0, 100, 6, 100, 2, 2, 1, buildingconveniencestore);
  ASSERT_EQ(numofsites, 1);
  EXPECT_EQ(sites[0].offercount, 0);
}

TEST_F(placementfixture, factorypointsstopattwo) {
  solidbox(4, 6, 3);
  for (int i = 0; i < 3; i++) placebuilding(0, 10 * i + 100, 6, 100, 4, 6, 3, buildingfactory);
  ASSERT_EQ(factorypoints.count, 2);
  EXPECT_EQ(factorypoints.positions[1][0], 4.0f * 110 + 8);
  EXPECT_EQ(factorypoints.positions[1][1], 4.0f * 6 + 12);
  EXPECT_EQ(factorypoints.positions[1][2], 4.0f * 100 + 12);
  EXPECT_EQ(numofsites, 0);
}

TEST_F(placementfixture, turnedbasegetsitsvehicleslots) {
  solidbox(10, 10, 1);
  preparedbuilding.areas[0] = {2, 0, 3, 4, 1, 2};
  corporations[1].baseangle = float(pi * 0.5);
  placebuilding(0, 100, 6, 120, 10, 10, 1, 1);
  const corporation &c = corporations[1];
  EXPECT_EQ(c.baseboxmin[0], 400.0f);
  EXPECT_EQ(c.baseboxmax[2], 520.0f);
  EXPECT_EQ(c.hqboxmin[0], 408.0f);
  EXPECT_EQ(c.hqboxmax[0], 424.0f);
  EXPECT_EQ(c.hqboxmin[2], 492.0f);
  EXPECT_EQ(c.hqboxmax[2], 500.0f);
  ASSERT_EQ(c.numofvehicleslots, 8);
  const float centre[3] = {416, 26, 496};
  for (int i = 0; i < 8; i++) {
    const vehicleslot &s = c.vehicleslots[i];
    EXPECT_NEAR(s.position[0], centre[0] + 16 - 4 * i, 1e-3f) << i;
    EXPECT_NEAR(s.position[1], centre[1], 1e-3f);
    EXPECT_NEAR(s.position[2], centre[2] - 44, 1e-3f);
    const float rows[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    for (int k = 0; k < 9; k++) EXPECT_NEAR(s.rows[k], rows[k], 1e-5f);
    EXPECT_EQ(s.used, 0);
  }
}

TEST_F(placementfixture, vehicleslotsofabasestopatsixtyfour) {
  solidbox(4, 4, 1);
  for (int i = 0; i < 9; i++) placebuilding(0, 100, 6, 100, 4, 4, 1, 0);
  EXPECT_EQ(corporations[0].numofvehicleslots, maxvehicleslots);
  EXPECT_EQ(corporations[1].numofvehicleslots, 0);
  float p[3] = {0, 0, 0}, m[9] = {0};
  EXPECT_EQ(addvehicleslot(0, p, m), -1);
  EXPECT_EQ(addvehicleslot(8, p, m), -1);
  EXPECT_EQ(addvehicleslot(-1, p, m), -1);
}

TEST_F(placementfixture, garagedoorofabasebecomesitsdoorcells) {
  for (int k = 0; k < 4; k++) tilemodelids.garagedoorids[k] = 400 + k;
  solidbox(4, 4, 1);
  struct {
    int piece;
    int turn;
    int dx, dz;
  } cases[] = {{400, 2, 1, 0}, {401, 3, 0, 1}, {402, 0, 1, 0}, {403, 1, 0, 1}};
  for (const auto &k : cases) {
    cell(2, 0, 1).interior = buildingpiece | uint32_t(k.piece);
    placebuilding(0, 100, 6, 100, 4, 4, 1, 3);
    const doorcell *d = corporationdoors[3];
    EXPECT_EQ(d[0].x, 102);
    EXPECT_EQ(d[0].y, 6);
    EXPECT_EQ(d[0].z, 101);
    EXPECT_EQ(d[0].turn, k.turn) << k.piece;
    EXPECT_EQ(d[1].x, 102 + k.dx);
    EXPECT_EQ(d[1].z, 101 + k.dz);
    EXPECT_EQ(d[1].turn, k.turn);
  }
  // Not a base: the doors stay.
  cell(2, 0, 1).interior = buildingpiece | 400u;
  memset(corporationdoors, 0, sizeof corporationdoors);
  placebuilding(0, 100, 6, 100, 4, 4, 1, buildingoffice);
  for (int c = 0; c < maxcorporationdoors; c++) EXPECT_EQ(corporationdoors[c][0].x, 0);
}

TEST_F(placementfixture, buildingkindsbyname) {
  struct {
    const char *name;
    int kind;
  } cases[] = {{"base1", 0}, {"base5", 4}, {"aoffice1", 10}, {"dealership2", 11}, {"abank", 12},
               {"conveniencestore1", 13}, {"gunshop", 14}, {"hospital0", 15}, {"burgertown", 16},
               {"factory", 20}, {"base6", 9}, {"", 9}, {"Factory", 9}};
  for (const auto &k : cases) EXPECT_EQ(buildingkindbyname(k.name), k.kind) << k.name;
}

}  // namespace

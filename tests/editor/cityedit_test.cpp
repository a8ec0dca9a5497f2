// The city editor's edit operations, run without its window: streets drawn and named,
// nodes deleted, sidewalk tiles and selections, building placements and their previews,
// the zoom, the game modes it opens in and a failed save.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>

#include "editor/cityedit.h"
#include "editor/editors.h"
#include "device/input.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "program/hooks.h"
#include "render/shadowfins.h"
#include "tests/support/testsupport.h"
#include "world/city.h"
#include "world/citydesc.h"
#include "world/worldhooks.h"

using namespace qv;

namespace {

class cityedittest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearcity();
    initcityeditorview();
    numofbuildingtypes = 0;
  }
  void TearDown() override {
    clearcity();
    numofbuildingtypes = 0;
  }
  // A left click in the street state at (x, z), as the editor's input makes it.
  static void click(float x, float z, int dot = 0) {
    streethover(x, z);
    streetleftpress(x, z, dot);
  }
  static int node(int x, int z) {
    for (int i = 0; i < numofstreetnodes; i++)
      if (streetnodes[i].x == x && streetnodes[i].z == z) return i;
    return -1;
  }
  static int streetbetween(int a, int b) {
    for (int s = 0; s < numofstreets; s++)
      if ((streets[s].a == a && streets[s].b == b) || (streets[s].a == b && streets[s].b == a)) return s;
    return -1;
  }
  static void settype(int t, const char *name, int sx, int sz) {
    snprintf(buildingtypes[t].name, sizeof buildingtypes[t].name, "%s", name);
    buildingtypes[t].sizex = sx;
    buildingtypes[t].sizez = sz;
    buildingtypes[t].floors = 4;
    if (numofbuildingtypes <= t) numofbuildingtypes = t + 1;
  }
};

TEST_F(cityedittest, StraightContinuationTakesTheNameAndARightAngleKeepsStreet) {
  click(10.5f, 20.5f, 1);  // "." held: the first node
  click(30.5f, 20.5f);
  int first = streetbetween(node(10, 20), node(30, 20));
  ASSERT_GE(first, 0);
  EXPECT_STREQ("Street", streets[first].name);
  snprintf(streets[first].name, streetnamesize, "%s", "Harbour Road");

  click(50.5f, 20.5f);  // straight on along x
  int straight = streetbetween(node(30, 20), node(50, 20));
  ASSERT_GE(straight, 0);
  EXPECT_STREQ("Harbour Road", streets[straight].name);

  click(50.5f, 40.5f);  // a right angle
  int corner = streetbetween(node(50, 20), node(50, 40));
  ASSERT_GE(corner, 0);
  EXPECT_STREQ("Street", streets[corner].name);

  // Drawn backwards onto the start of a named street: the street ending where the new one
  // starts is the one continued.
  cityedit.firstnode = -1;
  click(0.5f, 20.5f, 1);
  click(10.5f, 20.5f);
  int before = streetbetween(node(0, 20), node(10, 20));
  ASSERT_GE(before, 0);
  EXPECT_STREQ("Harbour Road", streets[before].name);
}

TEST_F(cityedittest, DiagonalTargetAddsTheNodeButNoStreet) {
  click(10.5f, 10.5f, 1);
  click(20.5f, 25.5f);
  EXPECT_EQ(2, numofstreetnodes);
  EXPECT_EQ(0, numofstreets);
  EXPECT_EQ(node(20, 25), cityedit.firstnode);
}

TEST_F(cityedittest, EmptyClickAddsNothingAndSelectsTheStreetByItsMidpoint) {
  int a = addstreetnode(10, 0, 10), b = addstreetnode(20, 0, 10);
  ASSERT_EQ(0, addstreet(a, b));
  click(16.5f, 11.5f);  // midpoint (15, 10) within 2
  EXPECT_EQ(2, numofstreetnodes);
  EXPECT_EQ(-1, cityedit.firstnode);
  EXPECT_EQ(0, cityedit.selectedstreet);
  click(40.5f, 40.5f);
  EXPECT_EQ(2, numofstreetnodes);
  EXPECT_EQ(-1, cityedit.selectedstreet);
}

TEST_F(cityedittest, DeletingANodeRemovesItsStreetsAndRenumbersTheLastNode) {
  int a = addstreetnode(0, 0, 0), b = addstreetnode(10, 0, 0), c = addstreetnode(10, 0, 10),
      d = addstreetnode(20, 0, 10);
  addstreet(a, b);
  addstreet(b, c);
  addstreet(c, d);
  deletestreetnode(b);
  ASSERT_EQ(3, numofstreetnodes);
  EXPECT_EQ(20, streetnodes[b].x);  // the last node took the freed place
  ASSERT_EQ(1, numofstreets);
  EXPECT_EQ(c, streets[0].a);
  EXPECT_EQ(b, streets[0].b);  // renumbered from d
  deletestreetnode(-1);
  deletestreetnode(3);
  EXPECT_EQ(3, numofstreetnodes);

  // A right press on a hovered node deletes it; elsewhere it removes the street there.
  streethover(20.4f, 10.4f);
  streetrightpress(20.4f, 10.4f);
  EXPECT_EQ(2, numofstreetnodes);
  EXPECT_EQ(0, numofstreets);
  EXPECT_EQ(-1, cityedit.hovernode);
}

TEST_F(cityedittest, FullNodeTableRefusesTheNodeAndSaysSo) {
  for (int i = 0; i < maxstreetnodes; i++) ASSERT_EQ(i, addstreetnode(i % 512, 0, i / 512 * 100));
  click(5.5f, 300.5f, 1);
  EXPECT_EQ(maxstreetnodes, numofstreetnodes);
  EXPECT_EQ(-1, cityedit.firstnode);
  EXPECT_STRNE("", cityedit.message);
}

TEST_F(cityedittest, FullStreetTableAddsNoStreet) {
  for (int i = 0; i < maxstreets; i++) ASSERT_EQ(i, addstreet(addstreetnode(i, 0, 0), addstreetnode(i + 1, 0, 0)));
  click(600.5f, 0.5f, 1);
  click(600.5f, 9.5f);
  EXPECT_EQ(maxstreets, numofstreets);
  EXPECT_STRNE("", cityedit.message);
}

TEST_F(cityedittest, SidewalkTiles) {
  struct { int piece, shape, surface, tile; } cases[] = {
      {0, 0, 0, 0x10}, {1, 0, 0, 0x20}, {4, 0, 1, 0x51}, {7, 0, 2, 0x62},
      {2, 3, 0, 0xa0}, {0, 8, 1, 0xf1}, {0, 1, 2, 0x82},
  };
  for (const auto &c : cases) EXPECT_EQ(c.tile, sidewalktile(c.piece, c.shape, c.surface)) << c.piece << " " << c.shape;
  EXPECT_EQ(2, sidewalksurface(1, 1));
  EXPECT_EQ(1, sidewalksurface(0, 1));
  EXPECT_EQ(0, sidewalksurface(0, 0));
}

TEST_F(cityedittest, SelectionFillPaintsUpToTheLargerCorner) {
  cityedit.selectionactive = 1;
  cityedit.selection[0][0] = 12;
  cityedit.selection[0][1] = 13;
  cityedit.selection[1][0] = 10;
  cityedit.selection[1][1] = 10;
  paintselection(1);
  for (int z = 8; z < 16; z++)
    for (int x = 8; x < 16; x++) {
      bool inside = x >= 10 && x <= 11 && z >= 10 && z <= 12;
      EXPECT_EQ(inside ? 0x11 : 0, citymap[z * citymapsize + x]) << x << "," << z;
    }
  cityedit.shape = 5;
  paintselection(0);
  EXPECT_EQ(0xc0, citymap[10 * citymapsize + 10]);
  clearselectiontiles();
  EXPECT_EQ(0, citymap[12 * citymapsize + 11]);
  cityedit.selectionactive = 0;
  citymap[10 * citymapsize + 10] = 0x10;
  paintselection(0);
  EXPECT_EQ(0x10, citymap[10 * citymapsize + 10]);
}

TEST_F(cityedittest, PreviewNeedsTypesAndASpareRecord) {
  EXPECT_EQ(0, setbuildingpreview(5, 5));  // no building types
  EXPECT_EQ(0, placepreviewbuilding());
  EXPECT_EQ(0, numofcitybuildings);

  settype(0, "shop", 8, 12);
  settype(1, "empty", 0, 0);
  cityedit.buildingturns = 1;
  ASSERT_EQ(1, setbuildingpreview(5.7f, 9.2f));
  const citybuilding &p = citybuildings[0];
  EXPECT_STREQ("shop", p.name);
  EXPECT_EQ(5, p.x);
  EXPECT_EQ(6, p.level);
  EXPECT_EQ(9, p.z);
  EXPECT_EQ(1, p.turns);
  EXPECT_EQ(0, numofcitybuildings);
  ASSERT_EQ(1, placepreviewbuilding());
  EXPECT_EQ(1, numofcitybuildings);

  cityedit.buildingtype = 1;  // a type without a footprint is not placed
  ASSERT_EQ(1, setbuildingpreview(30, 30));
  EXPECT_EQ(0, placepreviewbuilding());
  EXPECT_EQ(1, numofcitybuildings);

  numofcitybuildings = maxcitybuildings;  // no spare record: no preview, nothing written
  cityedit.buildingtype = 0;
  EXPECT_EQ(0, setbuildingpreview(30, 30));
  EXPECT_EQ(0, placepreviewbuilding());
  EXPECT_EQ(maxcitybuildings, numofcitybuildings);
  numofcitybuildings = 1;

  stepbuildingtype(5);
  EXPECT_EQ(1, cityedit.buildingtype);
  stepbuildingtype(-5);
  EXPECT_EQ(0, cityedit.buildingtype);
  cityedit.buildingturns = 3;
  stepbuildingturn(1);
  EXPECT_EQ(0, cityedit.buildingturns);
  stepbuildingturn(-1);
  EXPECT_EQ(3, cityedit.buildingturns);
}

// A building placed with the cursor past the city world's edge (the view reaches beyond
// it) is kept wholly inside the world, turned or not, as a street node is: the city build
// cut such a building at the edge or left it out, after the editor had saved it.
TEST_F(cityedittest, PlacementsPastTheWorldsEdgeAreKeptInsideIt) {
  settype(0, "shop", 8, 12);
  const float far = float(citycellsacross);
  const struct {
    const char *name;
    float x, z;
    int turns;
  } cases[] = {
      {"before both edges", -50, -3, 0},
      {"past the far x edge", far + 100, 40, 0},
      {"past the far z edge, turned", 40, far - 4, 1},
      {"on the far corner", far - 1, far - 1, 3},
      {"not a number", std::nanf(""), std::nanf(""), 2},
      {"well inside", 100.5f, 200.5f, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    cityedit.buildingturns = c.turns;
    ASSERT_EQ(1, setbuildingpreview(c.x, c.z));
    ASSERT_EQ(1, placepreviewbuilding());
    const citybuilding &b = citybuildings[numofcitybuildings - 1];
    int sx = 0, sz = 0;
    placementsize(b, &sx, &sz);
    EXPECT_EQ(sx, c.turns & 1 ? 12 : 8);
    EXPECT_GE(b.x, 0);
    EXPECT_GE(b.z, 0);
    EXPECT_LE(b.x + sx, citycellsacross);
    EXPECT_LE(b.z + sz, citycellsacross);
    if (c.x >= 0 && c.x + float(sx) <= far) {
      EXPECT_EQ(b.x, int(c.x)) << "moved though it fitted";
    }
    if (c.z >= 0 && c.z + float(sz) <= far) {
      EXPECT_EQ(b.z, int(c.z)) << "moved though it fitted";
    }
  }
}

TEST_F(cityedittest, RightPressRemovesOverlappingFootprintsButNotTheMovedLast) {
  settype(0, "tower", 10, 4);
  addcitybuilding("tower", 0, 6, 0, 0);   // 0..10 x 0..4
  addcitybuilding("tower", 2, 6, 0, 1);   // turned: 2..6 x 0..10
  addcitybuilding("tower", 50, 6, 50, 0);
  for (int b = 0; b < numofcitybuildings; b++) citybuildings[b].type = 0;
  EXPECT_EQ(2, removebuildingsat(4, 3));
  ASSERT_EQ(1, numofcitybuildings);
  EXPECT_EQ(50, citybuildings[0].x);

  // The second overlapping one is the last: it moves into the freed place untested.
  addcitybuilding("tower", 0, 6, 0, 0);
  citybuildings[1].type = 0;
  citybuildings[0] = citybuildings[1];
  citybuildings[0].x = 1;
  EXPECT_EQ(1, removebuildingsat(4, 3));
  ASSERT_EQ(1, numofcitybuildings);
  EXPECT_EQ(0, citybuildings[0].x);
  EXPECT_EQ(1, removebuildingsat(10, 4));  // both ends included
}

TEST_F(cityedittest, TypesMatchPlacementsByName) {
  settype(0, "a", 4, 4);
  settype(1, "b", 4, 4);
  settype(2, "a", 6, 6);
  addcitybuilding("a", 0, 6, 0, 0);
  addcitybuilding("b", 0, 6, 0, 0);
  addcitybuilding("zz", 0, 6, 0, 0);
  citybuildings[2].type = 7;
  matchbuildingtypes();
  EXPECT_EQ(2, citybuildings[0].type);  // the last match wins
  EXPECT_EQ(1, citybuildings[1].type);
  EXPECT_EQ(7, citybuildings[2].type);  // no match keeps its own
}

TEST_F(cityedittest, ZoomStaysIn2To256AndTheCursorFollowsIt) {
  zoomcityview(100, 0);
  EXPECT_EQ(2, cityedit.zoom);
  zoomcityview(0, 1000);
  EXPECT_EQ(256, cityedit.zoom);
  zoomcityview(3, 1);
  EXPECT_EQ(254, cityedit.zoom);
  cityedit.zoom = 64;
  float x, z;
  cityviewcursor(416, 320, &x, &z);  // the view's centre
  EXPECT_FLOAT_EQ(0, x);
  EXPECT_FLOAT_EQ(0, z);
  cityviewcursor(416 + 384, 320 + 6, &x, &z);
  EXPECT_FLOAT_EQ(64, x);
  EXPECT_FLOAT_EQ(1, z);
  EXPECT_TRUE(mouseincityview(32, 32));
  EXPECT_FALSE(mouseincityview(800, 300));
  EXPECT_FALSE(mouseincityview(100, 608));
}

TEST_F(cityedittest, OpensOnlyInPracticeGames) {
  struct { int mode, allowed; } cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {4, 0}};
  for (const auto &c : cases) EXPECT_EQ(c.allowed, cityeditorallowed(c.mode)) << c.mode;
  // The editor itself returns at once outside a practice game, with nothing written.
  qvtest::scratchfolder folder;
  int saved = gamemode;
  gamemode = 3;
  cityeditor();
  gamemode = saved;
  EXPECT_EQ("", qvtest::readfile("data/city.qvc"));
}

TEST_F(cityedittest, FailedSaveSaysSoAndAGoodOneClearsTheLine) {
  qvtest::scratchfolder folder;  // no data folder: the file cannot be written
  addstreetnode(1, 0, 1);
  EXPECT_EQ(0, savecityedits());
  EXPECT_EQ(1, cityedit.savefailed);
  EXPECT_NE(nullptr, strstr(cityedit.message, "city.qvc"));
  ASSERT_EQ(0, mkdir("data", 0700));
  EXPECT_EQ(1, savecityedits());
  EXPECT_EQ(0, cityedit.savefailed);
  EXPECT_STREQ("", cityedit.message);
  clearcity();
  ASSERT_EQ(1, loadcity());
  EXPECT_EQ(1, numofstreetnodes);
}

TEST_F(cityedittest, EveryCityBuildClearsTheShadowFinFlag) {
  worldhookrecord saved = worldhooks;
  registerprogramhooks();
  ASSERT_NE(nullptr, worldhooks.clearvertexslots);
  sectorshadowbuilt = 1;
  worldhooks.clearvertexslots();  // what buildcity calls first
  EXPECT_EQ(0, sectorshadowbuilt);
  worldhooks = saved;
}

}  // namespace

namespace {

// The per-frame input with keys and mouse as the window would give them.
class cityinputtest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearcity();
    initcityeditorview();
    numofbuildingtypes = 0;
    memset(keystate, 0, sizeof keystate);
    memset(oldkeystate, 0, sizeof oldkeystate);
    mouse = mousestate{};
    oldmouse = mousestate{};
    textfocus = 0;
  }
  void TearDown() override {
    memset(keystate, 0, sizeof keystate);
    memset(oldkeystate, 0, sizeof oldkeystate);
    mouse = mousestate{};
    oldmouse = mousestate{};
    clearcity();
    numofbuildingtypes = 0;
  }
  // One frame with the mouse over tile (x, z) (zoom 64, centre 160: 6 units a tile).
  static void frame(int x, int z, int left, int right) {
    oldmouse = mouse;
    mouse.x = 416 + (x - 160) * 6 + 3;
    mouse.y = 320 + (z - 160) * 6 + 3;
    mouse.left = left;
    mouse.right = right;
    cityeditorinput();
    memcpy(oldkeystate, keystate, sizeof keystate);  // keys changed after this are pressed next frame
  }
  static int tile(int x, int z) { return citymap[z * citymapsize + x]; }
};

TEST_F(cityinputtest, SidewalkPaintingSelectionAndFill) {
  keystate[SDL_SCANCODE_F2] = 1;
  frame(150, 150, 0, 0);
  ASSERT_EQ(citystatesidewalk, cityedit.state);
  keystate[SDL_SCANCODE_F2] = 0;

  keystate[SDL_SCANCODE_3] = 1;
  keystate[SDL_SCANCODE_6] = 1;
  frame(150, 150, 1, 0);  // key 3: the piece toward high z, on surface 1
  EXPECT_EQ(0x41, tile(150, 150));
  keystate[SDL_SCANCODE_3] = keystate[SDL_SCANCODE_6] = 0;
  frame(151, 150, 1, 0);  // held: plain sidewalk
  EXPECT_EQ(0x10, tile(151, 150));
  frame(151, 150, 0, 1);  // right held: cleared
  EXPECT_EQ(0, tile(151, 150));
  frame(151, 150, 0, 0);

  keystate[key_leftshift] = 1;  // the selection follows the mouse from the press
  frame(140, 140, 1, 0);
  frame(141, 141, 1, 0);
  frame(143, 142, 1, 0);
  keystate[key_leftshift] = 0;
  frame(143, 142, 0, 0);
  ASSERT_EQ(1, cityedit.selectionactive);
  EXPECT_EQ(0, tile(143, 142));  // no painting under a selection
  keystate[SDL_SCANCODE_E] = 1;
  keystate[SDL_SCANCODE_5] = 1;
  frame(130, 130, 0, 0);
  keystate[SDL_SCANCODE_E] = keystate[SDL_SCANCODE_5] = 0;
  for (int z = 139; z <= 143; z++)
    for (int x = 139; x <= 144; x++)
      EXPECT_EQ(x >= 140 && x <= 142 && z >= 140 && z <= 141 ? 0x12 : 0, tile(x, z)) << x << "," << z;
  citymap[130 * citymapsize + 130] = 0x77;
  frame(130, 130, 0, 1);  // right held under a selection clears nothing
  EXPECT_EQ(0x77, tile(130, 130));
  frame(130, 130, 0, 0);  // released: the selection is dropped
  EXPECT_EQ(0, cityedit.selectionactive);
}

TEST_F(cityinputtest, BuildingStatePlacesWithEAndRemovesWithTheRightButton) {
  snprintf(buildingtypes[0].name, sizeof buildingtypes[0].name, "%s", "depot");
  buildingtypes[0].sizex = 6;
  buildingtypes[0].sizez = 3;
  numofbuildingtypes = 1;
  keystate[SDL_SCANCODE_F3] = 1;
  frame(150, 150, 0, 0);
  keystate[SDL_SCANCODE_F3] = 0;
  ASSERT_EQ(citystatebuilding, cityedit.state);
  EXPECT_EQ(1, cityedit.previewshown);
  frame(150, 150, 1, 0);  // a press without E places nothing
  frame(150, 150, 0, 0);
  EXPECT_EQ(0, numofcitybuildings);
  keystate[SDL_SCANCODE_E] = 1;
  frame(150, 150, 1, 0);
  keystate[SDL_SCANCODE_E] = 0;
  ASSERT_EQ(1, numofcitybuildings);
  EXPECT_EQ(150, citybuildings[0].x);
  EXPECT_EQ(150, citybuildings[0].z);
  frame(155, 152, 0, 0);
  frame(155, 152, 0, 1);
  EXPECT_EQ(0, numofcitybuildings);
  mouse.wheelup = 3;
  frame(150, 150, 0, 0);
  EXPECT_EQ(0, mouse.wheelup);
}

// Where a street's name goes in the view (32, 32, 768, 576): the middle of the street's
// part in the view, moved inward until the whole name (100 x 12) lies in the view.
TEST(streetlabels, NamesGoOnTheStreetsPartInTheViewAndStayWhole) {
  const int view[4] = {32, 32, 768, 576};
  struct labelcase {
    const char *name;
    float a[2], b[2];
    int shown;
    float x, y;
  } cases[] = {
      {"inside: its middle", {100, 200}, {300, 200}, 1, 200, 200},
      {"past the right edge: on its part, moved in", {750, 300}, {900, 300}, 1, 750, 300},
      {"past the left edge", {0, 300}, {60, 300}, 1, 82, 300},
      {"down past the bottom: moved up", {400, 600}, {400, 700}, 1, 400, 602},
      {"wholly outside", {820, 100}, {900, 100}, 0, 0, 0},
      {"crossing the view from outside both ends", {0, 100}, {1000, 100}, 1, 416, 100},
  };
  for (const labelcase &c : cases) {
    float at[2] = {0, 0};
    EXPECT_EQ(streetlabelplace(c.a, c.b, 100, 12, view, at), c.shown) << c.name;
    if (!c.shown) continue;
    EXPECT_NEAR(at[0], c.x, 1e-3f) << c.name;
    EXPECT_NEAR(at[1], c.y, 1e-3f) << c.name;
  }
  // A name wider than the view is centred on it.
  float at[2];
  const float a[2] = {100, 100}, b[2] = {120, 100};
  ASSERT_EQ(streetlabelplace(a, b, 1000, 12, view, at), 1);
  EXPECT_NEAR(at[0], 416, 1e-3f);
}

}  // namespace

// The building editor's edit operations without its screen: cells and their walls, the
// pickers and the cursor, spots, floors and sizes, the selection, the material and piece
// lists, the menu's file names and saving.
#include <gtest/gtest.h>
#include <SDL2/SDL_scancode.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "editor/buildingedits.h"
#include "editor/buildingviews.h"
#include "device/input.h"
#include "frame/inputstate.h"
#include "tests/support/testsupport.h"
#include "world/buildingfile.h"
#include "world/buildings.h"

using namespace qv;

namespace {

// Fixture for the building editor tests. The editor's building, edit state, name counts and input
// arrays are shared globals, so each test starts by setting them back to known values.
class buildingedits : public ::testing::Test {
 protected:
  // Each test starts with an empty 24 by 24 building of 4 floors, in block state on floor 0, with
  // no turn, no names and no key or button down. Without this, cells or held keys left by one test
  // would change the results of the next.
  void SetUp() override {
    memset(editedbuilding.cells, 0, sizeof editedbuilding.cells);
    editedbuilding.usedfloors = editedbuilding.usedrows = editedbuilding.usedcolumns = 0;
    memset(editedbuilding.areas, 0, sizeof editedbuilding.areas);
    // The view reset gives the default centre and zoom that mouseatcell's arithmetic assumes.
    initbuildingeditorview();
    buildingedit.state = editblock;
    buildingedit.floor = 0;
    buildingedit.selecting = 0;
    buildingedit.turn = 0;
    buildingedit.texset = 0;
    editedbuilding.sizex = 24;
    editedbuilding.sizez = 24;
    editedbuilding.floors = 4;
    nummaterialnames = 0;
    numpiecenames = 0;
    memset(keystate, 0, sizeof keystate);
    memset(oldkeystate, 0, sizeof oldkeystate);
    mouse = mousestate{};
    oldmouse = mousestate{};
    textfocus = 0;
  }
  // The cells array is indexed floor, row, column. This helper takes column, row, floor, while
  // placebuildingcell and erasebuildingcell take column, floor, row.
  static buildingcell &cell(int column, int row, int floor = 0) {
    return editedbuilding.cells[floor][row][column];
  }
  // Places an ordinary structure cell with its interior, the same way the block brush in
  // blocksolid mode does.
  static void solid(int column, int row, int floor = 0) {
    placebuildingcell(column, floor, row, buildingstructure, buildinginterior);
  }
  // The mouse over the middle of a cell of the view (default view: centre (12, 0, 9), zoom 12).
  static void mouseatcell(int column, int row) {
    // 416 and 320 are the pixel centre of the view. The scale is 384 divided by the zoom, which
    // gives 32 at zoom 12 and 3 at zoom 128 further down. Example: column 3 gives 416 + int((3.5 -
    // 12) * 32) = 416 - 272 = 144.
    mouse.x = 416 + int((float(column) + 0.5f - 12) * 32);
    mouse.y = 320 + int((float(row) + 0.5f - 9) * 32);
  }
  // Clearing the old state makes the key read as newly pressed on this call. Edge-triggered keys
  // act only on that change, so a key that stays down is not pressed again.
  static void press(int scancode) {
    oldkeystate[scancode] = 0;
    keystate[scancode] = 1;
  }
};

// A cell's edgex lies on the row line on its low-row side, and its edgez on the column line on its
// low-column side. A cell's far walls are therefore stored in its neighbours, here cell (0, 1) and
// cell (1, 0).
TEST_F(buildingedits, SolidCellGetsOuterWallsAndANeighbourOpensTheSharedOne) {
  solid(0, 0);
  EXPECT_EQ(cell(0, 0).edgex, edgewindow0);
  EXPECT_EQ(cell(0, 0).edgez, edgewindow0);
  EXPECT_EQ(cell(0, 1).edgex, edgewindow0);  // the next row's edge faces the empty row
  EXPECT_EQ(cell(1, 0).edgez, edgewindow0);
  EXPECT_EQ(cell(0, 0).value, buildingstructure);
  EXPECT_EQ(cell(0, 0).interior, buildinginterior);
  EXPECT_EQ(cell(0, 0).floorflag, 1);

  // Once both cells are solid, the line between them becomes edgez of column 1 and opens. The new
  // outer wall becomes edgez of column 2.
  solid(1, 0);
  EXPECT_EQ(cell(1, 0).edgez, edgenone) << "the edge between the two cells";
  EXPECT_EQ(cell(2, 0).edgez, edgewindow0);
  EXPECT_EQ(cell(1, 0).edgex, edgewindow0);
  EXPECT_EQ(cell(0, 0).edgez, edgewindow0);
}

// Placement turns only empty edges into windows. A door or wall already there is kept, while
// erasing a cell with no solid neighbours clears all four of its edges.
TEST_F(buildingedits, DoorSurvivesPlacementAndEraseClearsIt) {
  cell(5, 0).edgex = edgedoor;
  cell(5, 1).edgex = edgewall;
  solid(5, 0);
  EXPECT_EQ(cell(5, 0).edgex, edgedoor);
  EXPECT_EQ(cell(5, 1).edgex, edgewall) << "a wall is not a window: placing keeps it";
  erasebuildingcell(5, 0, 0);
  EXPECT_EQ(cell(5, 0).value, 0u);
  EXPECT_EQ(cell(5, 0).edgex, edgenone);
  EXPECT_EQ(cell(5, 1).edgex, edgenone);
}

// Erasing a cell puts a window back on each edge that faces a solid neighbour. This includes the
// neighbours on the high side, whose shared edges are stored in those neighbours' own cells.
TEST_F(buildingedits, EraseRestoresWallsTowardsOccupiedNeighboursInsideTheBuilding) {
  editedbuilding.sizex = 40;
  editedbuilding.sizez = 40;
  // Makes a cross: row 31 from column 30 to 33, plus cells above and below column 32. The erased
  // centre cell (32, 31) therefore has a solid neighbour on every side.
  for (int c = 30; c <= 33; c++) solid(c, 31);
  solid(32, 32);
  solid(32, 30);
  erasebuildingcell(32, 0, 31);
  EXPECT_EQ(cell(32, 31).edgez, edgewindow0);  // column 31 occupied
  EXPECT_EQ(cell(33, 31).edgez, edgewindow0) << "column 33 lies past 31 but inside the building";
  EXPECT_EQ(cell(32, 31).edgex, edgewindow0);
  EXPECT_EQ(cell(32, 32).edgex, edgewindow0) << "row 32 lies past 31 but inside the building";

  // Past the building's own last column nothing is restored.
  editedbuilding.sizex = 24;
  editedbuilding.sizez = 24;
  // Column 23 is the last column of a 24-wide building. Its neighbour in column 24 is outside the
  // building, so erasing column 23 leaves edgez of column 24 empty.
  solid(23, 5);
  cell(24, 5).value = buildingstructure;  // a stray cell outside the building
  erasebuildingcell(23, 0, 5);
  EXPECT_EQ(cell(24, 5).edgez, edgenone);
}

// A spec brush packs the flag 0x80000000, the turn shifted left by 24 and the piece number; turn 3
// with piece 5 gives 0x83000005. The interior mode keeps the structure value and puts the spec in
// the interior. The exterior mode puts the spec in the value and sets the interior to 0.
TEST_F(buildingedits, BrushValueFollowsTheBlockMode) {
  buildingedit.turn = 3;
  buildingedit.interiorpiece = 5;
  buildingedit.exteriorpiece = 7;
  struct row {
    int mode;
    uint32_t value, interior;
  } table[] = {{blocksolid, buildingstructure, buildinginterior},
               {blockinteriorspec, buildingstructure, 0x80000000u | 3u << 24 | 5u},
               {blockexteriorspec, 0x80000000u | 3u << 24 | 7u, 0}};
  for (const row &r : table) {
    buildingedit.blockmode = r.mode;
    uint32_t v, i;
    buildingbrush(&v, &i);
    EXPECT_EQ(v, r.value) << r.mode;
    EXPECT_EQ(i, r.interior) << r.mode;
  }
}

TEST_F(buildingedits, PickerWheelAtZeroWrapsWithoutZooming) {
  nummaterialnames = 3;
  buildbuildingpickers();
  ASSERT_EQ(buildingedit.numpickers, 13);
  buildingedit.brush[0] = 0;
  mouse.x = 900;  // picker 0 at (880, 80)
  mouse.y = 100;
  mouse.wheeldown = 1;
  updatebuildingcursor();
  // With 3 materials, wheeling down from 0 wraps to 2. The picker uses up the wheel: the count is
  // set to 0 and the zoom stays at 12.
  EXPECT_EQ(buildingedit.brush[0], 2);
  EXPECT_FLOAT_EQ(buildingedit.zoom, 12);
  EXPECT_EQ(mouse.wheeldown, 0);

  mouse.wheelup = 1;
  updatebuildingcursor();
  EXPECT_EQ(buildingedit.brush[0], 0) << "past the last material back to the first";

  // With Shift one side picker moves the four sides of its layer.
  keystate[key_leftshift] = 1;
  mouse.x = 820;  // picker 2 at (812, 80): exterior slot 2
  mouse.wheelup = 1;
  updatebuildingcursor();
  // A single wheel step with Shift moves side slots 1 to 4 together from 0 to 1. Slots 0 and 5,
  // just outside that layer, stay at 0.
  for (int slot : {1, 2, 3, 4}) EXPECT_EQ(buildingedit.brush[slot], 1) << slot;
  EXPECT_EQ(buildingedit.brush[0], 0);
  EXPECT_EQ(buildingedit.brush[5], 0);

  // Over the view the wheel zooms, kept in 2..256.
  keystate[key_leftshift] = 0;
  mouseatcell(3, 3);
  // Twenty steps would go past the lower bound, so the zoom stops at 2. The cursor cell is still
  // the one mouseatcell aimed at.
  mouse.wheelup = 20;
  updatebuildingcursor();
  EXPECT_FLOAT_EQ(buildingedit.zoom, 2);
  EXPECT_EQ(buildingedit.column, 3);
  EXPECT_EQ(buildingedit.row, 3);
}

// Each new left press at the cursor's cell moves the spawn marker through 1 to 4 and back to 1.
// The five presses show the wrap.
TEST_F(buildingedits, SpotClicksCycleAndRightButtonClears) {
  buildingedit.state = editobject;
  mouseatcell(4, 6);
  updatebuildingcursor();
  int seen[5];
  for (int &s : seen) {
    oldmouse.left = 0;
    mouse.left = 1;
    buildingeditormouse();
    s = cell(4, 6).spawnmarker;
  }
  const int expected[5] = {1, 2, 3, 4, 1};
  for (int i = 0; i < 5; i++) EXPECT_EQ(seen[i], expected[i]) << i;

  // Held, the button does not count again; with 1 held the arrival spot is edited.
  oldmouse.left = 1;
  buildingeditormouse();
  EXPECT_EQ(cell(4, 6).spawnmarker, 1);
  // With key 1 held, clicks edit itemmarker instead. The right button, with 1 still held, clears
  // only that marker, so the spawn marker stays 1.
  keystate[SDL_SCANCODE_1] = 1;
  oldmouse.left = 0;
  buildingeditormouse();
  EXPECT_EQ(cell(4, 6).itemmarker, 1);
  mouse.left = 0;
  mouse.right = 1;
  buildingeditormouse();
  EXPECT_EQ(cell(4, 6).itemmarker, 0);
  EXPECT_EQ(cell(4, 6).spawnmarker, 1);
}

// J sets the size to the cursor cell plus one on each axis, kept within 1 to 63. Column 5, row 7
// gives 6 by 8, column 100 gives 63, and column -40 gives 1.
TEST_F(buildingedits, SizeKeysAndFloorsStayWithinTheGrid) {
  struct row {
    int column, row, sizex, sizez;
  } table[] = {{5, 7, 6, 8}, {100, 70, 63, 63}, {62, 0, 63, 1}, {-40, -3, 1, 1}};
  buildingedit.zoom = 128;  // 3 units a cell: the whole grid and beyond in view
  buildingedit.centre[0] = 50;
  buildingedit.centre[2] = 40;
  keystate[SDL_SCANCODE_J] = 1;
  for (const row &r : table) {
    // Example: column 5 gives 416 + int((5.5 - 50) * 3) = 416 - 133 = 283.
    mouse.x = 416 + int((float(r.column) + 0.5f - 50) * 3);
    mouse.y = 320 + int((float(r.row) + 0.5f - 40) * 3);
    updatebuildingcursor();
    EXPECT_EQ(editedbuilding.sizex, r.sizex) << r.column;
    EXPECT_EQ(editedbuilding.sizez, r.sizez) << r.row;
  }
  keystate[SDL_SCANCODE_J] = 0;

  // H on the top floor gives the grid's whole 64 floors.
  keystate[SDL_SCANCODE_H] = 1;
  // H sets the floor count to the current floor plus one. It can lower the count as well: floor 9
  // gives 10 after 64.
  buildingedit.floor = 63;
  buildingeditorkeys();
  EXPECT_EQ(editedbuilding.floors, 64);
  buildingedit.floor = 9;
  buildingeditorkeys();
  EXPECT_EQ(editedbuilding.floors, 10);
}

// Shift stays held for the whole test. R from floor 62 moves up to 63, the top floor, but the
// solid cell is not copied onto it.
TEST_F(buildingedits, FloorKeysCopyTheFloorJustLeftButNeverOntoTheTop) {
  solid(3, 3, 62);
  buildingedit.floor = 62;
  keystate[key_leftshift] = 1;
  press(SDL_SCANCODE_R);
  buildingeditorkeys();
  EXPECT_EQ(buildingedit.floor, 63);
  EXPECT_EQ(cell(3, 3, 63).value, 0u);
  buildingeditorkeys();  // held: no second press
  EXPECT_EQ(buildingedit.floor, 63);
  // A new press of R on floor 63 does not go past the top floor.
  press(SDL_SCANCODE_R);
  buildingeditorkeys();
  EXPECT_EQ(buildingedit.floor, 63);

  // F from floor 1 moves down to floor 0 and copies the floor it left. Both the cell value and the
  // door edge arrive on floor 0.
  solid(7, 2, 1);
  cell(7, 3, 1).edgex = edgedoor;
  buildingedit.floor = 1;
  keystate[SDL_SCANCODE_R] = 0;
  press(SDL_SCANCODE_F);
  buildingeditorkeys();
  EXPECT_EQ(buildingedit.floor, 0);
  EXPECT_EQ(cell(7, 2, 0).value, buildingstructure);
  EXPECT_EQ(cell(7, 3, 0).edgex, edgedoor);
  press(SDL_SCANCODE_F);
  buildingeditorkeys();
  EXPECT_EQ(buildingedit.floor, 0) << "kept at the ground floor";
}

// selection[0] and selection[2] are columns (12 and 10), and selection[1] and selection[3] are
// rows (13 and 10). Both corners count, so 3 columns by 4 rows gives 12 cells.
TEST_F(buildingedits, SelectionFillPaintsBothCornersAndEverythingBetween) {
  buildingedit.selecting = 1;
  buildingedit.selection[0] = 12;
  buildingedit.selection[1] = 13;
  buildingedit.selection[2] = 10;
  buildingedit.selection[3] = 10;
  press(SDL_SCANCODE_E);
  buildingeditorkeys();
  int painted = 0;
  for (int r = 0; r < 24; r++)
    for (int c = 0; c < 24; c++)
      if (cell(c, r).value) {
        painted++;
        EXPECT_TRUE(c >= 10 && c <= 12 && r >= 10 && r <= 13) << c << "," << r;
      }
  // Cells inside the filled block share their edges, so those edges stay empty. Only the block's
  // outline gets windows.
  EXPECT_EQ(painted, 12);
  EXPECT_EQ(cell(11, 11).edgex, edgenone);
  EXPECT_EQ(cell(11, 10).edgex, edgewindow0);

  // T gives the brush materials (slots 6 and 7 cleared), U the decor, Delete erases.
  buildingedit.brush[3] = 2;
  cell(10, 10).materials[7] = 9;
  buildingedit.palette = 5;
  buildingedit.decorcolours[2] = 3;
  keystate[SDL_SCANCODE_E] = 0;
  press(SDL_SCANCODE_T);
  press(SDL_SCANCODE_U);
  buildingeditorkeys();
  EXPECT_EQ(cell(10, 10).materials[3], 2);
  EXPECT_EQ(cell(10, 10).materials[7], 0);
  // The palette sits in the low 6 bits, and decor colour k starts at bit 6 + 4k. Colour 2 at bit
  // 14 gives 3 * 16384 = 49152, plus palette 5.
  EXPECT_EQ(cell(12, 13).decor, 5u + 3u * 16384u);
  press(SDL_SCANCODE_DELETE);
  buildingeditorkeys();
  for (int r = 10; r <= 13; r++)
    for (int c = 10; c <= 12; c++) EXPECT_EQ(cell(c, r).value, 0u);
}

TEST_F(buildingedits, EdgeStateSnapsToTheNearestLineAndPaintsTheBrush) {
  buildingedit.state = editedge;
  buildingedit.edgebrush = edgedoor;
  // Just right of the line between columns 4 and 5, in the middle of row 2.
  mouse.x = 416 + int((5.1f - 12) * 32);
  mouse.y = 320 + int((2.5f - 9) * 32);
  updatebuildingcursor();
  EXPECT_EQ(buildingedit.edgeorientation, 1);
  EXPECT_EQ(buildingedit.column, 5);
  EXPECT_EQ(buildingedit.row, 2);
  mouse.left = 1;
  buildingeditormouse();
  EXPECT_EQ(cell(5, 2).edgez, edgedoor);
  // Just above the line between rows 6 and 7.
  mouse.left = 0;
  mouse.x = 416 + int((3.5f - 12) * 32);
  mouse.y = 320 + int((6.9f - 9) * 32);
  updatebuildingcursor();
  EXPECT_EQ(buildingedit.edgeorientation, 0);
  EXPECT_EQ(buildingedit.row, 7);
  mouse.right = 1;
  cell(3, 7).edgex = edgewall;
  buildingeditormouse();
  EXPECT_EQ(cell(3, 7).edgex, edgenone);
}

// Cell material slots hold indices into materialnames, so removing or inserting a name shifts the
// indices after it. Every cell has to be renumbered to keep pointing at the same name.
TEST_F(buildingedits, MaterialListEditsRenumberTheCells) {
  const char *names[4] = {"concrete", "brick", "marble", "carpet"};
  for (int i = 0; i < 4; i++) snprintf(materialnames[i], buildingnamesize, "%s", names[i]);
  nummaterialnames = 4;
  cell(0, 0).materials[0] = 1;
  cell(0, 0).materials[1] = 0x0102;  // high byte kept
  cell(0, 0).materials[9] = 3;
  cell(24, 24).materials[2] = 3;  // the far-edge row and column belong to the building

  // Removing index 2 (marble) lowers the indices above it: 3 (carpet) becomes 2, and 1 stays 1.
  ASSERT_EQ(deletebuildingmaterial(2), 1);
  EXPECT_EQ(cell(0, 0).materials[0], 1);
  EXPECT_EQ(cell(0, 0).materials[1], 0);
  EXPECT_EQ(cell(0, 0).materials[9], 2);
  EXPECT_EQ(cell(24, 24).materials[2], 2);
  EXPECT_EQ(nummaterialnames, 3);
  EXPECT_STREQ(materialnames[2], "carpet");

  // Inserting at 0 raises every index by one, so 1 becomes 2 and 2 becomes 3. Slot 3, never set,
  // was index 0.
  ASSERT_EQ(insertbuildingmaterial("glass", 0), 1);
  EXPECT_EQ(cell(0, 0).materials[0], 2);
  EXPECT_EQ(cell(0, 0).materials[9], 3);
  EXPECT_EQ(cell(0, 0).materials[3], 1) << "slot 0 pointed at concrete, now at index 1";
  EXPECT_STREQ(materialnames[0], "glass");
  EXPECT_STREQ(materialnames[1], "concrete");
  EXPECT_EQ(nummaterialnames, 4);

  // With 4 names, index 4 and index -1 are out of range, as is insert position 5. Each call
  // returns 0.
  EXPECT_EQ(deletebuildingmaterial(4), 0);
  EXPECT_EQ(deletebuildingmaterial(-1), 0);
  EXPECT_EQ(insertbuildingmaterial("x", 5), 0);
  EXPECT_EQ(replacebuildingmaterial("brick", 3), 1);
  EXPECT_STREQ(materialnames[3], "brick");
}

// A full material list refuses an insert at either end. The piece list accepts its last free slot
// and then refuses. Deleting from an empty list also returns 0.
TEST_F(buildingedits, FullListsRefuseInserts) {
  nummaterialnames = maxbuildingmaterials;
  EXPECT_EQ(insertbuildingmaterial("one more", 0), 0);
  EXPECT_EQ(insertbuildingmaterial("one more", maxbuildingmaterials), 0);
  EXPECT_EQ(nummaterialnames, maxbuildingmaterials);
  numpiecenames = maxbuildingpieces - 1;
  EXPECT_EQ(appendbuildingpiece("last"), 1);
  EXPECT_STREQ(piecenames[maxbuildingpieces - 1], "last");
  EXPECT_EQ(appendbuildingpiece("past the end"), 0);
  EXPECT_EQ(numpiecenames, maxbuildingpieces);
  nummaterialnames = 0;
  EXPECT_EQ(deletebuildingmaterial(0), 0);
  numpiecenames = 0;
}

// The value packs the flag, turn 2 and piece 17, so picking sets exteriorpiece to 17. The decor
// breaks down into palette 9, colour 0 = 4 and colour 3 = 15, using the bit layout above.
TEST_F(buildingedits, PickingACellTakesItsPieceMaterialsAndDecorIntoTheBrush) {
  buildingcell &c = cell(2, 2);
  c.value = 0x80000000u | 2u << 24 | 17u;
  c.texset = 3;
  c.materials[4] = 6;
  c.materials[12] = 2;
  c.decor = 9u | 4u << 6 | 15u << 18;
  buildingedit.turn = 1;
  pickbuildingcell(2, 0, 2);
  EXPECT_EQ(buildingedit.exteriorpiece, 17);
  EXPECT_EQ(buildingedit.texset, 3);
  EXPECT_EQ(buildingedit.brush[4], 6);
  EXPECT_EQ(buildingedit.brush[12], 2);
  EXPECT_EQ(buildingedit.palette, 9);
  EXPECT_EQ(buildingedit.decorcolours[0], 4);
  EXPECT_EQ(buildingedit.decorcolours[3], 15);
  EXPECT_EQ(buildingedit.turn, 1) << "the quarter turn is not picked";
}

// A name of 63 characters is accepted and one of 64 is not. A slash, a backslash, "..", or an
// empty name is refused, and each refusal leaves the previously picked name in place.
TEST_F(buildingedits, MenuNamesAreBoundedAndSafe) {
  qvtest::scratchfolder folder;
  ASSERT_FALSE(folder.path().empty());
  std::string longest(63, 'b');
  EXPECT_EQ(pickbuildingfile(longest.c_str()), 1);
  EXPECT_EQ(std::string(buildingedit.filename), longest) << "a listed name is taken whole";
  for (const char *bad : {"a/b", "a\\b", "..", "up..", ""}) {
    EXPECT_EQ(pickbuildingfile(bad), 0) << bad;
    EXPECT_EQ(std::string(buildingedit.filename), longest);
  }
  std::string toolong(64, 'c');
  EXPECT_EQ(pickbuildingfile(toolong.c_str()), 0);
}

// Entries run down in columns of 23, with y = 64 + 24 * (index mod 23) and x = 4 + 224 * (index /
// 23). Index 29 gives mod 6, so y = 64 + 144 = 208, and column 1, so x = 228.
TEST(buildingmenu, ListedFilesFillColumnsOfTwentyThree) {
  struct row {
    int index;
    float x, y;
  } table[] = {{0, 4, 64}, {22, 4, 592}, {23, 228, 64}, {29, 228, 208}, {46, 452, 64}};
  for (const row &r : table) {
    float x, y;
    buildingfileplace(r.index, &x, &y);
    EXPECT_FLOAT_EQ(x, r.x) << r.index;
    EXPECT_FLOAT_EQ(y, r.y) << r.index;
  }
}

// The template clears every floor's cells and the piece names. It leaves a single material and the
// file name newbuilding.
TEST_F(buildingedits, NewBuildingSavesAndReadsBackOrReportsAFailedSave) {
  qvtest::scratchfolder folder;
  ASSERT_FALSE(folder.path().empty());
  cell(3, 3, 2).value = buildingstructure;
  numpiecenames = 5;
  newbuildingtemplate();
  EXPECT_STREQ(buildingedit.filename, "newbuilding");
  EXPECT_EQ(cell(3, 3, 2).value, 0u);
  EXPECT_EQ(numpiecenames, 0);
  ASSERT_EQ(nummaterialnames, 1);
  EXPECT_STREQ(materialnames[0], "concrete");
  EXPECT_EQ(editedbuilding.floors, 4);

  // No "data/building" folder: the save fails and says so.
  solid(1, 1);
  // Saving writes to data/building/<name>.qvb relative to the working directory. When that fails,
  // the function returns 0 and the message names the path.
  EXPECT_EQ(savebuildingedit(), 0);
  EXPECT_NE(std::string(buildingedit.message).find("data/building/newbuilding.qvb"), std::string::npos);

  // A name that climbs out of the folder is refused, with a message.
  snprintf(buildingedit.filename, sizeof buildingedit.filename, "%s", "../outside");
  EXPECT_EQ(savebuildingedit(), 0);
  EXPECT_NE(buildingedit.message[0], 0);

  mkdir("data", 0700);
  mkdir("data/building", 0700);
  snprintf(buildingedit.filename, sizeof buildingedit.filename, "%s", "newbuilding");
  ASSERT_EQ(savebuildingedit(), 1);
  EXPECT_EQ(buildingedit.message[0], 0);
  // The whole cell is copied and then blanked before loading. The byte comparison shows that the
  // value, edges, materials and markers all make the round trip through the file.
  buildingcell saved = cell(1, 1);
  cell(1, 1).value = 0;
  ASSERT_EQ(loadbuilding("newbuilding", 0), 1);
  EXPECT_EQ(memcmp(&cell(1, 1), &saved, sizeof saved), 0);
  EXPECT_EQ(editedbuilding.sizex, 24);
  EXPECT_EQ(editedbuilding.floors, 4);
}

}  // namespace

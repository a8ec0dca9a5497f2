// The building editor end to end in a generated start folder, through the main menu:
// "Editor", "New Building", F1 in the editor game, a painted cell, Escape (the file is
// saved and the building stamped again), leaving the game and the menus; the material
// list page; and the view drawing each edit under the pointer. Input reaches the window
// through the X server as a user's would.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/buildingedits.h"
#include "editor/buildingviews.h"
#include "editor/editors.h"
#include "device/device.h"
#include "device/sound.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "program/gameloop.h"
#include "program/hooks.h"
#include "program/mainmenu.h"
#include "tests/program/menudriver.h"
#include "tests/support/glsupport.h"
#include "tests/support/screenlayout.h"
#include "tests/support/testsupport.h"
#include "world/buildingfile.h"
#include "world/buildings.h"
#include "world/world.h"

using namespace qv;

namespace {

qvtest::xpointer *pointer;  // the fixture's
int windowx, windowy;
const int paintcolumn = 5, paintrow = 7;

struct runrecord {
  int menupasses = 0;
  int menuvisits = 0;  // building menu frames with pass 0
  int gameframes = 0;
  int editorpasses = 0;
  int editorleft = 0;  // the game frame that ran the editor has ended
  int cellbefore = -1, cellafter = -1;
  int painteddrawn = 0, emptydrawn = 0;
  std::string savedmessage;
} run;

// Window pixels of the middle of a cell in the editor's default view.
void cellpixel(int column, int row, int *x, int *y) {
  const buildingeditorstate &e = buildingedit;
  float vx = 416 + (float(column) + 0.5f - e.centre[0]) * 384 / e.zoom;
  float vy = 320 + (float(row) + 0.5f - e.centre[2]) * 384 / e.zoom;
  *x = int(vx * float(videowidth) / 1024);
  *y = int(vy * float(videoheight) / 640);
}

int worldcell() { return getcell(0, 36 + paintcolumn, 6, 36 + paintrow); }

void menuhook(int pass) {
  run.menupasses++;
  if (run.editorleft) {
    quit = 1;  // back in the main menu after the editor game: done
    return;
  }
  if (pass == 1) button[menueditor].clicked = 1;
  if (pass > 400) quit = 1;
}

void listhook(int pass) {
  // "New Building" first; "Exit" once the editor game has been left.
  if (run.editorleft) {
    run.menuvisits++;
    button[0].clicked = 1;
  } else if (pass == 1) {
    run.menuvisits++;
    button[1].clicked = 1;
  }
  if (pass > 3000) quit = 1;
}

void gamehook(int) {
  run.gameframes++;
  if (run.gameframes == 2) run.cellbefore = worldcell();
  if (run.gameframes == 3) pointer->key("F1", 1);
  if (run.editorpasses > 0 && !run.editorleft) {
    run.editorleft = 1;
    run.cellafter = worldcell();
    gamestate = 2;
  }
  if (run.gameframes > 600) gamestate = 2;  // F1 never arrived
}

// The editor's frames: the pointer onto the cell, a press held until the editor has seen
// it, then Escape once the release has arrived.
int heldpasses, escapeat;
void editorhook(int pass) {
  run.editorpasses++;
  int x, y;
  cellpixel(paintcolumn, paintrow, &x, &y);
  if (pass == 0) {
    heldpasses = 0;
    escapeat = -1;
    pointer->key("F1", 0);
    pointer->moveto(windowx + x, windowy + y);
    // Nothing drawn in the cell yet: the view's grey.
    drawbuildingeditorframe();
    qvtest::rgba p = qvtest::readpixel(x, y);
    run.emptydrawn = p.r == p.g && p.g == p.b && p.r > 20 && p.r < 44;
  }
  if (pass == 2) pointer->press();
  if (mouse.left && ++heldpasses == 2) pointer->release();
  if (escapeat < 0 && heldpasses >= 2 && !mouse.left) {
    drawbuildingeditorframe();
    qvtest::rgba p = qvtest::readpixel(x, y);
    run.painteddrawn = !(p.r == p.g && p.g == p.b && p.r > 20 && p.r < 44);
    pointer->key("Escape", 1);
    escapeat = pass;
  }
  if (escapeat >= 0 && pass == escapeat + 2) pointer->key("Escape", 0);
  if (pass > 400) quit = 1;  // the press or Escape never arrived
}

// The window pixel (y from the top) that the middle of a cell's floor projects to through
// the editor's view (the view rectangle's centre at window (416, 320) of 1024 x 640).
void projectedcell(int column, int row, int *x, int *y) {
  const buildingeditorstate &e = buildingedit;
  const float d[3] = {float(column) + 0.47f - e.centre[0], -e.centre[1], float(row) + 0.47f - e.centre[2]};
  const float across = d[0] * e.rows[0] + d[1] * e.rows[1] + d[2] * e.rows[2];
  const float up = d[0] * e.rows[3] + d[1] * e.rows[4] + d[2] * e.rows[5];
  *x = int((416 + across * 384 / e.zoom) * float(videowidth) / 1024);
  *y = int((320 - up * 384 / e.zoom) * float(videoheight) / 640);
}

// The Area state tints each area's cells, within the grid whatever the area's numbers (an
// extent reaching far past the grid stops at its edge; one starting far before it covers
// nothing it does not reach).
TEST(buildingview, AreaOverlayTintsItsCellsWithinTheGrid) {
  initbuildingeditorview();
  memset(editedbuilding.areas, 0, sizeof editedbuilding.areas);
  editedbuilding.areas[0] = {20, 0, 15, 2147483647, 1, 2147483647};
  editedbuilding.areas[1] = {-5, 0, 4, 16, 1, 2};
  editedbuilding.areas[2] = {-2147483647 - 1, 0, 0, 2147483647, 1, 2147483647};
  buildingedit.state = editarea;
  numbuttons = 0;
  drawbuildingeditorframe();
  struct testcase {
    int column, row;
    bool tinted;
  } cases[] = {{21, 16, true}, {23, 17, true}, {19, 16, false}, {21, 14, false}, {0, 4, true},
               {10, 5, true},  {11, 5, false}, {10, 6, false}, {2, 2, false}};
  for (const testcase &c : cases) {
    int x, y;
    projectedcell(c.column, c.row, &x, &y);
    const qvtest::rgba p = qvtest::readpixel(x, y);
    EXPECT_EQ(p.r > p.b + 30, c.tinted) << c.column << ", " << c.row << ": " << int(p.r) << " " << int(p.b);
  }
  memset(editedbuilding.areas, 0, sizeof editedbuilding.areas);
  buildingedit.state = editblock;
}

class buildingeditorscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(qvtest::writestartfolder(folder.path()), 1);
    gentexturenames();
    loadfontsandcursor();
    initkeynames();
    registerprogramhooks();
    openaudio();
    quit = 0;
    gamestate = 0;
  }
  void TearDown() override {
    mainmenuhook = nullptr;
    gameframehook = nullptr;
    buildingeditorhook = nullptr;
    buildingmenuhook = nullptr;
    if (xp.ready()) {
      xp.key("F1", 0);
      xp.key("Escape", 0);
      xp.release();
    }
    pointer = nullptr;
    quit = 0;
    gamestate = 0;
    closeaudio();
  }
  qvtest::scratchfolder folder;
  qvtest::xpointer xp;
};

TEST_F(buildingeditorscreen, NewBuildingPaintedSavedAndStamped) {
  if (!qvtest::debugon()) GTEST_SKIP() << "the editors exist only with the debug switch";
  if (!xp.ready()) GTEST_SKIP() << "no XTest on this X server";
  pointer = &xp;
  SDL_GetWindowPosition(static_cast<SDL_Window *>(sdlwindow()), &windowx, &windowy);
  run = runrecord{};
  mainmenuhook = menuhook;
  buildingmenuhook = listhook;
  gameframehook = gamehook;
  buildingeditorhook = editorhook;
  mainmenu();

  ASSERT_GE(run.menuvisits, 2) << "the building menu was not shown again after the game";
  ASSERT_GT(run.gameframes, 2) << "New Building did not start the editor game";
  ASSERT_GT(run.editorpasses, 0) << "F1 did not open the editor";
  ASSERT_EQ(run.editorleft, 1);
  EXPECT_LT(run.editorpasses, 400) << "Escape did not leave the editor";
  EXPECT_EQ(gamemode, 1);
  EXPECT_TRUE(run.emptydrawn);
  EXPECT_TRUE(run.painteddrawn) << "the painted cell was not drawn";

  // The painted cell is in the template, in the world and in the file.
  const buildingcell &c = editedbuilding.cells[0][paintrow][paintcolumn];
  EXPECT_EQ(c.value, buildingstructure);
  EXPECT_EQ(c.interior, buildinginterior);
  EXPECT_EQ(run.cellbefore, 0);
  EXPECT_NE(run.cellafter, 0) << "the edited building was not stamped into the world";

  auto edited = std::make_unique<buildingtemplate>(editedbuilding);
  char names[2][buildingnamesize];
  memcpy(names[0], materialnames[0], buildingnamesize);
  int materials = nummaterialnames, pieces = numpiecenames;
  ASSERT_EQ(loadbuilding("newbuilding", 0), 1) << "data/building/newbuilding.qvb was not written";
  EXPECT_EQ(editedbuilding.sizex, edited->sizex);
  EXPECT_EQ(editedbuilding.sizez, edited->sizez);
  EXPECT_EQ(editedbuilding.floors, edited->floors);
  EXPECT_EQ(nummaterialnames, materials);
  EXPECT_EQ(numpiecenames, pieces);
  memcpy(names[1], materialnames[0], buildingnamesize);
  EXPECT_EQ(memcmp(names[0], names[1], buildingnamesize), 0);
  int differing = 0;
  for (int f = 0; f < edited->floors; f++)
    for (int r = 0; r <= edited->sizez; r++)
      for (int col = 0; col <= edited->sizex; col++)
        differing += memcmp(&editedbuilding.cells[f][r][col], &edited->cells[f][r][col], sizeof(buildingcell)) != 0;
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(memcmp(editedbuilding.areas, edited->areas, sizeof edited->areas), 0);
}

// A save that fails keeps the editor open with its line; Exit again leaves unsaved.
int exitclicks, passesafterfailure;
std::string shownmessage;
void failingsavehook(int pass) {
  if (exitclicks == 1) {
    passesafterfailure++;
    shownmessage = buildingedit.message;
  }
  if (pass == 1 || pass == 4) {
    button[0].clicked = 1;  // "Exit"
    exitclicks++;
  }
  if (pass > 50) quit = 1;
}

TEST_F(buildingeditorscreen, FailedSaveStaysOpenUntilExitAgain) {
  if (!qvtest::debugon()) GTEST_SKIP() << "the editors exist only with the debug switch";
  qvtest::emptyworlds();
  newbuildingtemplate();
  placebuildingcell(2, 0, 2, buildingstructure, buildinginterior);
  snprintf(buildingedit.filename, sizeof buildingedit.filename, "%s", "../outside");
  exitclicks = passesafterfailure = 0;
  buildingeditorhook = failingsavehook;
  buildingeditor();
  EXPECT_EQ(quit, 0);
  EXPECT_EQ(exitclicks, 2);
  EXPECT_EQ(passesafterfailure, 3) << "the editor did not stay open after the failed save";
  EXPECT_NE(shownmessage.find("Not saved"), std::string::npos) << shownmessage;
  // Left unsaved, the building is still stamped for the author to walk through.
  EXPECT_NE(getcell(0, 38, 6, 38), 0);

  // With a writable name the first Exit leaves.
  snprintf(buildingedit.filename, sizeof buildingedit.filename, "%s", "newbuilding");
  exitclicks = 0;
  buildingeditor();
  EXPECT_EQ(exitclicks, 1);
  EXPECT_EQ(buildingedit.message[0], 0);
  EXPECT_EQ(loadbuilding("newbuilding", 0), 1);
  EXPECT_EQ(editedbuilding.cells[0][2][2].value, buildingstructure);
}

// Clicks through the X server, one after another, each held until the page has seen it;
// then Escape.
struct clickat {
  int x, y;
};
std::vector<clickat> clicks;
size_t clicknext;
int clickphase, escapepass;
void clickerhook(int pass) {
  if (clicknext < clicks.size()) {
    const clickat &c = clicks[clicknext];
    int x = c.x * videowidth / 1024, y = c.y * videoheight / 640;
    if (clickphase == 0) {
      pointer->moveto(windowx + x, windowy + y);
      clickphase = 1;
    } else if (clickphase == 1 && mouse.x == c.x && mouse.y == c.y) {
      pointer->press();
      clickphase = 2;
    } else if (clickphase == 2 && mouse.left) {
      pointer->release();
      clickphase = 3;
    } else if (clickphase == 3 && !mouse.left) {
      clicknext++;
      clickphase = 0;
    }
  } else if (escapepass < 0) {
    pointer->key("Escape", 1);
    escapepass = pass;
  } else if (pass == escapepass + 2) {
    pointer->key("Escape", 0);
  }
  if (pass > 2000) quit = 1;
}

TEST_F(buildingeditorscreen, MaterialListPageInsertsReplacesAndRemoves) {
  if (!xp.ready()) GTEST_SKIP() << "no XTest on this X server";
  pointer = &xp;
  SDL_GetWindowPosition(static_cast<SDL_Window *>(sdlwindow()), &windowx, &windowy);
  const char *library[3] = {"asphalt", "brick", "glass"};
  int kept = nummaterials;
  nummaterials = 3;
  for (int m = 0; m < 3; m++) {
    snprintf(materials[m].name, sizeof materials[m].name, "%s", library[m]);
    materials[m].texture = m;
  }
  newbuildingtemplate();
  editedbuilding.cells[0][1][1].materials[3] = 0;  // concrete
  editedbuilding.cells[0][1][1].value = buildingstructure;
  growbuildingextent(&editedbuilding, 0, 1, 1);

  // Library tiles from (16, 320), the building's from (16, 64), 72 apart; the buttons
  // are right-aligned at x 800 ("Insert"), 576 ("Replace") and 1024 ("Remove").
  clicks = {{120, 352}, {48, 96}, {736, 10},     // brick before concrete
            {192, 352}, {120, 96}, {512, 10},    // glass over concrete
            {48, 96}, {960, 10}};                // brick removed
  clicknext = 0;
  clickphase = 0;
  escapepass = -1;
  buildinglisthook = clickerhook;
  editmateriallist();
  buildinglisthook = nullptr;
  nummaterials = kept;
  EXPECT_EQ(quit, 0) << "the clicks or Escape never arrived";
  EXPECT_EQ(clicknext, clicks.size());
  ASSERT_EQ(nummaterialnames, 1);
  EXPECT_STREQ(materialnames[0], "glass");
  EXPECT_EQ(editedbuilding.cells[0][1][1].materials[3], 0) << "concrete moved to 1, then back to 0";
}

// A button held while the editor opens paints nothing until it has been let go once.
int heldpaint, releasedat, pressedagain, paintedafter;
void holdoffhook(int pass) {
  const uint32_t v = editedbuilding.cells[0][paintrow][paintcolumn].value;
  if (pass < 3 && v) heldpaint = 1;
  if (pass == 3) pointer->release();
  if (releasedat < 0 && pass > 3 && !mouse.left) {
    releasedat = pass;
    pointer->press();
  }
  if (releasedat >= 0 && mouse.left) pressedagain = 1;
  if (pressedagain && v) {
    paintedafter = 1;
    pointer->release();
    button[0].clicked = 1;  // "Exit"
  }
  if (pass > 300) {
    pointer->release();
    button[0].clicked = 1;
  }
}

int pressseen;
void takepresshook(int pass) {
  int x, y;
  cellpixel(paintcolumn, paintrow, &x, &y);
  if (pass == 0) pointer->moveto(windowx + x, windowy + y);
  if (pass == 2) pointer->press();
  if (mouse.left) pressseen = 1;
  if (mouse.left || pass > 300) button[0].clicked = 1;  // "Exit"
}

TEST_F(buildingeditorscreen, ButtonHeldOnEntryPaintsNothingUntilReleased) {
  if (!qvtest::debugon()) GTEST_SKIP() << "the editors exist only with the debug switch";
  if (!xp.ready()) GTEST_SKIP() << "no XTest on this X server";
  pointer = &xp;
  SDL_GetWindowPosition(static_cast<SDL_Window *>(sdlwindow()), &windowx, &windowy);
  qvtest::emptyworlds();
  initbuildingeditorview();
  newbuildingtemplate();
  // A first visit in the Area state (which paints no cell) only takes the press; the
  // button stays down through the second visit's opening.
  buildingedit.state = editarea;
  pressseen = 0;
  buildingeditorhook = takepresshook;
  buildingeditor();
  ASSERT_EQ(pressseen, 1) << "the press did not arrive";
  ASSERT_EQ(editedbuilding.cells[0][paintrow][paintcolumn].value, 0u);
  buildingedit.state = editblock;
  heldpaint = pressedagain = paintedafter = 0;
  releasedat = -1;
  buildingeditorhook = holdoffhook;
  buildingeditor();
  EXPECT_EQ(heldpaint, 0) << "the button held on entry painted";
  EXPECT_GE(releasedat, 0);
  EXPECT_EQ(paintedafter, 1) << "a new press after the release did not paint";
}

// ---------------------------------------------------------------------------
// The view and the cursor agree: in each of the editor's states (Block, Edge, Area,
// Object) and in the default view and a panned, zoomed one, what a click through the X
// server edits is drawn under the pointer, and nothing at the cell mirrored across the
// view's middle. The editor's frame, drawn again after each click, is read back just
// above (and left of) the press, where the cursor's arrow leaves the view bare. The
// pictures are kept as editorpick-<state>-<view>.png in the test's working folder.

// The virtual-screen point of a cell's corner plus (u, v) of a cell, by the editor's view:
// its rectangle's middle looks at the camera centre, zoom cells to half its width.
void viewpoint(float column, float row, int *x, int *y) {
  const buildingeditorstate &e = buildingedit;
  const float halfw = float(e.view[2]) / 2, halfh = float(e.view[3]) / 2;
  *x = int(std::lround(float(e.view[0]) + halfw + (column - e.centre[0]) * halfw / e.zoom));
  *y = int(std::lround(float(e.view[1]) + halfh + (row - e.centre[2]) * halfw / e.zoom));
}

struct step {
  int state;
  float column, row;     // where the press lands, in cells (fractions place it in the cell)
  float tocolumn, torow;  // where the button is let go (the Area state drags)
};

struct pickrun {
  std::vector<step> steps;
  size_t next = 0;
  int phase = 0, passes = 0;
  std::vector<qvtest::rgba> under, mirrored;  // read back after each step
  std::string view;
};
pickrun pick;

// The test's working folder (the current one when the program starts), where the
// pictures go.
std::string workingfolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : ".";
}
const std::string workdir = workingfolder();

void movepointer(int x, int y) {
  pointer->moveto(windowx + x * videowidth / 1024, windowy + y * videoheight / 640);
}

// The colour the frame shows at a virtual point.
qvtest::rgba frameat(int x, int y) { return qvtest::readpixel(x * videowidth / 1024, y * videoheight / 640); }

const char *const statenames[4] = {"block", "edge", "area", "object"};

void pickhook(int pass) {
  pick.passes++;
  if (pick.next >= pick.steps.size()) {
    button[0].clicked = 1;  // "Exit"
    return;
  }
  const step &s = pick.steps[pick.next];
  int x, y, tx, ty;
  viewpoint(s.column, s.row, &x, &y);
  viewpoint(s.tocolumn, s.torow, &tx, &ty);
  switch (pick.phase) {
    case 0:
      buildingedit.state = s.state;
      movepointer(x, y);
      pick.phase = 1;
      break;
    case 1:
      if (mouse.x == x && mouse.y == y) {
        pointer->press();
        pick.phase = 2;
      }
      break;
    case 2:
      if (mouse.left) {
        movepointer(tx, ty);
        pick.phase = 3;
      }
      break;
    case 3:
      if (mouse.x == tx && mouse.y == ty) {
        pointer->release();
        pick.phase = 4;
      }
      break;
    case 4:
      if (!mouse.left) {
        // Read back beside the press, up (and left), where the cursor's arrow does not
        // reach, and at the point mirrored across the view's middle row.
        drawbuildingeditorframe();
        glFinish();
        // The press's point: an edge lies along its cell line, the rest fill its cell.
        const int mx = s.state == editedge ? x : x - 6, my = y - 6;
        int cx, cy;
        viewpoint(buildingedit.centre[0], buildingedit.centre[2], &cx, &cy);
        pick.under.push_back(frameat(mx, my));
        pick.mirrored.push_back(frameat(mx, 2 * cy - my));
        qvtest::savewindowpicture(workdir + "/editorpick-" + std::string(statenames[s.state & 3]) + "-" + pick.view +
                                  ".png");
        pick.next++;
        pick.phase = 0;
      }
      break;
  }
  if (pick.passes > 3000) quit = 1;  // the pointer never arrived
}

// The view's background grey and the grid's lines are plain greys a little above it.
bool bare(const qvtest::rgba &p) { return p.r == p.g && p.g == p.b && p.r < 48; }

TEST_F(buildingeditorscreen, WhatAClickEditsIsDrawnUnderThePointerInEveryStateAndView) {
  if (!qvtest::debugon()) GTEST_SKIP() << "the editors exist only with the debug switch";
  if (!xp.ready()) GTEST_SKIP() << "no XTest on this X server";
  pointer = &xp;
  SDL_GetWindowPosition(static_cast<SDL_Window *>(sdlwindow()), &windowx, &windowy);
  const struct {
    const char *name;
    float centrex, centrez, zoom;
  } views[] = {{"default", 12, 9, 12}, {"panned", 8, 5, 6}};
  for (const auto &v : views) {
    SCOPED_TRACE(v.name);
    qvtest::emptyworlds();
    initbuildingeditorview();
    newbuildingtemplate();
    buildingedit.centre[0] = v.centrex;
    buildingedit.centre[2] = v.centrez;
    buildingedit.zoom = v.zoom;
    // Cells well off the view's middle row, so that a mirrored picture shows elsewhere.
    const float c = v.centrex - 4, r = v.centrez - 3;
    pick = pickrun{};
    pick.view = v.name;
    pick.steps = {
        {editblock, c + 0.5f, r + 0.5f, c + 0.5f, r + 0.5f},
        {editobject, c + 2.5f, r + 0.5f, c + 2.5f, r + 0.5f},
        {editarea, c + 0.5f, r + 2.5f, c + 2.5f, r + 3.5f},  // area 0: two cells of row r + 2
        {editedge, c + 5.0f, r + 0.5f, c + 5.0f, r + 0.5f},
    };
    buildingeditorhook = pickhook;
    buildingeditor();
    buildingeditorhook = nullptr;
    ASSERT_EQ(quit, 0) << "the pointer's moves or clicks never arrived";
    ASSERT_EQ(pick.under.size(), pick.steps.size());
    const int f = buildingedit.floor, ci = int(c), ri = int(r);
    EXPECT_NE(editedbuilding.cells[f][ri][ci].value, 0u) << "the cell under the pointer was painted";
    EXPECT_EQ(editedbuilding.cells[f][ri][ci + 2].spawnmarker, 1) << "its item spot";
    for (size_t k = 0; k < pick.steps.size(); k++) {
      SCOPED_TRACE(statenames[pick.steps[k].state & 3]);
      const qvtest::rgba u = pick.under[k], m = pick.mirrored[k];
      EXPECT_FALSE(bare(u)) << "nothing drawn under the pointer: " << int(u.r) << "," << int(u.g) << "," << int(u.b);
      EXPECT_TRUE(bare(m)) << "drawn at the mirrored place: " << int(m.r) << "," << int(m.g) << "," << int(m.b);
    }
  }
}

// ---------------------------------------------------------------------------
// Escape, tapped as a user taps it, leaves the editor (its building saved) and then, in
// the editor's game, leaves the game for the building list: no Escape menu comes between.

struct escaperun {
  int frames = 0, editorpasses = 0, leftat = -1, tappedat = -1, menushown = 0, gameended = 0;
};
escaperun escapes;

void escapegamehook(int) {
  escapes.frames++;
  if (escapes.frames == 3) pointer->key("F1", 1);
  if (escapes.editorpasses > 0 && escapes.leftat < 0) escapes.leftat = escapes.frames;
  if (gamestate == 1) escapes.menushown = 1;
  if (escapes.leftat >= 0 && escapes.tappedat < 0 && escapes.frames >= escapes.leftat + 2) {
    pointer->key("Escape", 1);
    pointer->key("Escape", 0);
    escapes.tappedat = escapes.frames;
  }
  if (gamestate == 2) escapes.gameended = escapes.frames;
  run.editorleft = gamestate == 2;  // the building list's "Exit", then the main menu's quit
  if (escapes.frames > 300) gamestate = 2;  // a key that never arrived
}

void escapeeditorhook(int pass) {
  escapes.editorpasses++;
  if (pass == 0) pointer->key("F1", 0);
  if (pass == 3) {
    pointer->key("Escape", 1);
    pointer->key("Escape", 0);
  }
  if (pass > 400) quit = 1;
}

TEST_F(buildingeditorscreen, EscapeLeavesTheEditorThenItsGameForTheBuildingList) {
  if (!qvtest::debugon()) GTEST_SKIP() << "the editors exist only with the debug switch";
  if (!xp.ready()) GTEST_SKIP() << "no XTest on this X server";
  pointer = &xp;
  SDL_GetWindowPosition(static_cast<SDL_Window *>(sdlwindow()), &windowx, &windowy);
  xp.moveto(windowx + 100, windowy + 100);  // the keyboard's focus on the window
  escapes = escaperun{};
  run = runrecord{};
  mainmenuhook = menuhook;
  buildingmenuhook = listhook;
  gameframehook = escapegamehook;
  buildingeditorhook = escapeeditorhook;
  mainmenu();
  ASSERT_GT(escapes.editorpasses, 0) << "F1 did not open the editor";
  EXPECT_LT(escapes.editorpasses, 10) << "Escape did not leave the editor";
  ASSERT_GE(escapes.tappedat, 0) << "the editor's game did not go on after the editor";
  EXPECT_EQ(escapes.menushown, 0) << "Escape opened the Escape menu";
  EXPECT_GE(escapes.gameended, escapes.tappedat);
  EXPECT_LE(escapes.gameended, escapes.tappedat + 5) << "Escape did not leave the game";
  EXPECT_GE(run.menuvisits, 2) << "the building list was not shown again";
  EXPECT_EQ(access("data/building/newbuilding.qvb", F_OK), 0) << "leaving the editor saved the building";
}

}  // namespace

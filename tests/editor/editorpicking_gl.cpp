// The building editor's view and its cursor agree: in each of its states (Block, Edge,
// Area, Object) and in the default view and a panned, zoomed one, what a click through the
// X server edits is drawn under the pointer, and nothing at the cell mirrored across the
// view's middle. The editor's frame, drawn again after each click, is read back just
// above and left of the pointer, where the cursor's arrow leaves the view bare. The
// pictures are kept as editorpick-<state>-<view>.png in the test's working folder.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/sound.h"
#include "editor/buildingedits.h"
#include "editor/buildingviews.h"
#include "editor/editors.h"
#include "frame/debugrecords.h"
#include "frame/state.h"
#include "program/hooks.h"
#include "program/mainmenu.h"
#include "tests/program/menudriver.h"
#include "tests/support/glsupport.h"
#include "tests/support/screenlayout.h"
#include "tests/support/testsupport.h"
#include "world/buildingfile.h"

using namespace qv;

namespace {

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
pickrun run;
std::string workdir;  // the test's working folder, where the pictures go
qvtest::xpointer *pointer;
int windowx, windowy;

void movepointer(int x, int y) {
  pointer->moveto(windowx + x * videowidth / 1024, windowy + y * videoheight / 640);
}

// The colour the frame shows at a virtual point.
qvtest::rgba frameat(int x, int y) { return qvtest::readpixel(x * videowidth / 1024, y * videoheight / 640); }

const char *const statenames[4] = {"block", "edge", "area", "object"};

void pickhook(int pass) {
  run.passes++;
  if (run.next >= run.steps.size()) {
    button[0].clicked = 1;  // "Exit"
    return;
  }
  const step &s = run.steps[run.next];
  int x, y, tx, ty;
  viewpoint(s.column, s.row, &x, &y);
  viewpoint(s.tocolumn, s.torow, &tx, &ty);
  switch (run.phase) {
    case 0:
      buildingedit.state = s.state;
      movepointer(x, y);
      run.phase = 1;
      break;
    case 1:
      if (mouse.x == x && mouse.y == y) {
        pointer->press();
        run.phase = 2;
      }
      break;
    case 2:
      if (mouse.left) {
        movepointer(tx, ty);
        run.phase = 3;
      }
      break;
    case 3:
      if (mouse.x == tx && mouse.y == ty) {
        pointer->release();
        run.phase = 4;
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
        run.under.push_back(frameat(mx, my));
        run.mirrored.push_back(frameat(mx, 2 * cy - my));
        qvtest::savewindowpicture(workdir + "/editorpick-" + std::string(statenames[s.state & 3]) + "-" + run.view +
                                  ".png");
        run.next++;
        run.phase = 0;
      }
      break;
  }
  if (run.passes > 3000) quit = 1;  // the pointer never arrived
}

std::string currentfolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

class editorpicking : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(qvtest::writestartfolder(folder.path()), 1);
    gentexturenames();
    loadfontsandcursor();
    initkeynames();
    registerprogramhooks();
    quit = 0;
  }
  void TearDown() override {
    buildingeditorhook = nullptr;
    if (xp.ready()) xp.release();
    pointer = nullptr;
    quit = 0;
  }
  std::string started = workdir = currentfolder();  // before the scratch folder is entered
  qvtest::scratchfolder folder;
  qvtest::xpointer xp;
};

// The view's background grey and the grid's lines are plain greys a little above it.
bool bare(const qvtest::rgba &p) { return p.r == p.g && p.g == p.b && p.r < 48; }

TEST_F(editorpicking, WhatAClickEditsIsDrawnUnderThePointerInEveryStateAndView) {
  if (!debugswitch) GTEST_SKIP() << "the editors exist only with the debug switch";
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
    run = pickrun{};
    run.view = v.name;
    run.steps = {
        {editblock, c + 0.5f, r + 0.5f, c + 0.5f, r + 0.5f},
        {editobject, c + 2.5f, r + 0.5f, c + 2.5f, r + 0.5f},
        {editarea, c + 0.5f, r + 2.5f, c + 2.5f, r + 3.5f},  // area 0: two cells of row r + 2
        {editedge, c + 5.0f, r + 0.5f, c + 5.0f, r + 0.5f},
    };
    buildingeditorhook = pickhook;
    buildingeditor();
    buildingeditorhook = nullptr;
    ASSERT_EQ(quit, 0) << "the pointer's moves or clicks never arrived";
    ASSERT_EQ(run.under.size(), run.steps.size());
    const int f = buildingedit.floor, ci = int(c), ri = int(r);
    EXPECT_NE(editedbuilding.cells[f][ri][ci].value, 0u) << "the cell under the pointer was painted";
    EXPECT_EQ(editedbuilding.cells[f][ri][ci + 2].spawnmarker, 1) << "its item spot";
    for (size_t k = 0; k < run.steps.size(); k++) {
      SCOPED_TRACE(statenames[run.steps[k].state & 3]);
      const qvtest::rgba u = run.under[k], m = run.mirrored[k];
      EXPECT_FALSE(bare(u)) << "nothing drawn under the pointer: " << int(u.r) << "," << int(u.g) << "," << int(u.b);
      EXPECT_TRUE(bare(m)) << "drawn at the mirrored place: " << int(m.r) << "," << int(m.g) << "," << int(m.b);
    }
  }
}

}  // namespace

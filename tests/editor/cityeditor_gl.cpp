// The city editor run in the real window on the generated start folder: streets drawn with
// scripted mouse clicks, the editor left through "Exit", and the city file and the rebuilt
// city checked; a failed save keeps the editor open until "Exit" is clicked again.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor/cityedit.h"
#include "editor/editors.h"
#include "device/buttons.h"
#include "device/text.h"
#include "device/window.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "render/shadowfins.h"
#include "tests/render/scenestart.h"
#include "tests/editor/screenscript.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "world/city.h"
#include "world/citydesc.h"

using namespace qv;

namespace {


// The mouse over view cell (x, z) with the default zoom (64: 6 screen units a cell).
void mouseat(int x, int z) {
  mouse.x = 416 + int((float(x) - cityedit.centre[0]) * 6);
  mouse.y = 320 + int((float(z) - cityedit.centre[2]) * 6);
}

// Escape pressed in this pass (the screen's buttons update after the script).
void pressescape() {
  keystate[key_escape] = 1;
  oldkeystate[key_escape] = 0;
}
// A left press on the "Exit" button at the top left.
void pressexit() {
  mouse.x = 64;
  mouse.y = 10;
  mouse.left = 1;
  oldmouse.left = 0;
}

// A copy of the description for comparing it with what the file reads back.
struct citycopy {
  std::vector<streetnode> nodes;
  std::vector<std::string> streetbytes;
  std::vector<std::string> buildings;
  std::string map;
  static citycopy take() {
    citycopy c;
    c.nodes.assign(streetnodes, streetnodes + numofstreetnodes);
    for (int s = 0; s < numofstreets; s++)
      c.streetbytes.push_back(std::string(reinterpret_cast<const char *>(&streets[s]), sizeof(street)));
    for (int b = 0; b < numofcitybuildings; b++) {
      const citybuilding &p = citybuildings[b];
      char line[160];
      snprintf(line, sizeof line, "%s %d %d %d %d", p.name, p.x, p.level, p.z, p.turns);
      c.buildings.push_back(line);
    }
    c.map.assign(reinterpret_cast<const char *>(citymap), sizeof citymap);
    return c;
  }
  bool samenodes(const citycopy &o) const {
    if (nodes.size() != o.nodes.size()) return false;
    for (size_t i = 0; i < nodes.size(); i++)
      if (nodes[i].x != o.nodes[i].x || nodes[i].h != o.nodes[i].h || nodes[i].z != o.nodes[i].z) return false;
    return true;
  }
};

// The saved city file read back as the next start reads it: the same description as the
// one the editor left, and the city the editor built again has an intersection at each node.
void expectsavedandbuilt() {
  citycopy edited = citycopy::take();
  clearcity();
  ASSERT_EQ(1, loadcity());
  citycopy read = citycopy::take();
  EXPECT_TRUE(edited.samenodes(read));
  EXPECT_EQ(edited.streetbytes, read.streetbytes);
  EXPECT_EQ(edited.buildings, read.buildings);
  EXPECT_TRUE(edited.map == read.map);
  EXPECT_FALSE(read.buildings.empty());
  ASSERT_EQ(numofstreetnodes, numofintersections);
  for (int n = 0; n < numofstreetnodes; n++) {
    EXPECT_EQ(streetnodes[n].x, intersections[n].x) << n;
    EXPECT_EQ(streetnodes[n].z, intersections[n].z) << n;
  }
  EXPECT_EQ(numofstreets, numofroads);
}

class cityeditorwindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("", qvtest::startscenerenderer(folder.path()));
    initcityeditorview();
    gamemode = 0;
    isserver = 1;
    quit = 0;
    qvtest::screenpasses = 0;
    editorscreenhook = qvtest::runscreenscript;
    // An empty stretch of the map to draw in: no node within 30 cells.
    for (int c = 100; c < 500; c += 20)
      if (findnodenear(float(c), 0, float(c), 30) == -1) {
        cityedit.centre[0] = float(c);
        cityedit.centre[2] = float(c);
        break;
      }
  }
  void TearDown() override {
    editorscreenhook = nullptr;
    qvtest::screenscript = nullptr;
    quit = 0;
    gamemode = 0;
  }
  qvtest::scratchfolder folder;
};

TEST_F(cityeditorwindow, StreetsDrawnAndLeftAreInTheFileAndTheRebuiltCity) {
  int cx = int(cityedit.centre[0]), cz = int(cityedit.centre[2]);
  ASSERT_EQ(-1, findnodenear(float(cx), 0, float(cz), 30));
  int nodesbefore = numofstreetnodes, streetsbefore = numofstreets;
  // Press, release: a node with "." held, then two more along x and one at a right angle.
  const int points[4][2] = {{cx - 10, cz}, {cx, cz}, {cx + 10, cz}, {cx + 10, cz + 12}};
  qvtest::screenscript = [&](int pass) {
    oldmouse.left = mouse.left;
    keystate[SDL_SCANCODE_PERIOD] = pass == 0;
    int step = pass / 2;
    if (step < 4) {
      mouseat(points[step][0], points[step][1]);
      mouse.left = pass % 2 == 0;
      oldmouse.left = 0;
      if (pass % 2) oldmouse.left = 1;
    } else {
      mouse.left = 0;
      mouseat(cx - 20, cz - 20);
      pressescape();
    }
  };
  sectorshadowbuilt = 1;
  cityeditor();
  EXPECT_EQ(0, quit);
  EXPECT_EQ(9, qvtest::screenpasses);  // eight clicks' passes and the one that left
  ASSERT_EQ(nodesbefore + 4, numofstreetnodes);
  ASSERT_EQ(streetsbefore + 3, numofstreets);
  EXPECT_STREQ("Street", streets[streetsbefore + 1].name);
  EXPECT_EQ(1, sectorshadowbuilt);  // built again for the new city

  // The file reads back equal; the rebuilt city's intersections are the nodes.
  expectsavedandbuilt();
  EXPECT_EQ(3, int(std::count_if(intersections, intersections + numofintersections, [&](const intersection &i) {
              return i.z == cz && (i.x == cx - 10 || i.x == cx || i.x == cx + 10);
            })));
}

// The editor opens on its default view and is zoomed out as far as the wheel goes: the view
// then reaches past the city world's edge. A street drawn round the view's four corners,
// with every node at the farthest place the editor lets a user put one, is saved on
// leaving and read back whole at the next start: the same nodes, streets and buildings;
// the city built again on leaving has an intersection at each node.
TEST_F(cityeditorwindow, StreetsAtTheViewsFarthestCornersLoadWhole) {
  initcityeditorview();
  const int nodesbefore = numofstreetnodes, streetsbefore = numofstreets;
  int corners[5][2] = {};
  qvtest::screenscript = [&](int pass) {
    const int *v = cityedit.view;
    const int left = v[0], right = v[0] + v[2] - 1, top = v[1], bottom = v[1] + v[3] - 1;
    const int points[5][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
    mouse.wheelup = mouse.wheeldown = 0;
    oldmouse.left = mouse.left;
    keystate[SDL_SCANCODE_PERIOD] = pass == 1;
    if (pass == 0) {  // zoomed out as far as it goes, no click
      mouse.x = (left + right) / 2;
      mouse.y = (top + bottom) / 2;
      mouse.wheeldown = 1000;
      mouse.left = 0;
      return;
    }
    int step = (pass - 1) / 2;
    if (step < 5) {
      mouse.x = points[step][0];
      mouse.y = points[step][1];
      float x, z;
      cityviewcursor(mouse.x, mouse.y, &x, &z);
      corners[step][0] = int(x + cityedit.centre[0]);
      corners[step][1] = int(z + cityedit.centre[2]);
      mouse.left = (pass - 1) % 2 == 0;
      oldmouse.left = (pass - 1) % 2 == 1;
    } else {
      mouse.left = 0;
      pressescape();
    }
  };
  cityeditor();
  EXPECT_EQ(0, quit);
  EXPECT_EQ(12, qvtest::screenpasses);  // the zoom, ten clicks' passes and the one that left
  EXPECT_EQ(256, cityedit.zoom);
  // The view's top left corner lies outside the world: the editor put that node on its edge.
  EXPECT_LT(corners[0][0], 0);
  EXPECT_LT(corners[0][1], 0);
  ASSERT_EQ(nodesbefore + 4, numofstreetnodes);
  ASSERT_EQ(streetsbefore + 4, numofstreets);
  EXPECT_EQ(0, streetnodes[nodesbefore].x);
  EXPECT_EQ(0, streetnodes[nodesbefore].z);
  EXPECT_EQ(corners[2][0], streetnodes[nodesbefore + 2].x);
  EXPECT_EQ(corners[2][1], streetnodes[nodesbefore + 2].z);

  // The next start reads the saved file whole.
  expectsavedandbuilt();
}

TEST_F(cityeditorwindow, FailedSaveStaysUntilExitIsClickedAgain) {
  ASSERT_EQ(0, rename("data", "data.kept"));
  std::string message;
  qvtest::screenscript = [&](int pass) {
    mouseat(int(cityedit.centre[0]), int(cityedit.centre[2]));
    mouse.left = 0;
    oldmouse.left = 0;
    if (pass == 0) pressescape();  // refused: the file cannot be written
    if (pass == 3) pressexit();    // leaves without it
    if (pass == 2) message = cityedit.message;
  };
  cityeditor();
  EXPECT_EQ(0, quit);
  EXPECT_EQ(4, qvtest::screenpasses);  // the first Exit did not leave
  EXPECT_NE(std::string::npos, message.find("city.qvc"));
  EXPECT_EQ(1, cityedit.savefailed);
  ASSERT_EQ(0, rename("data.kept", "data"));
}

// The view draws the map where the cursor reads it: x to the right, z down the screen.
TEST_F(cityeditorwindow, NodesAndTilesAreDrawnUnderTheCursorThatReadsThem) {
  int cx = int(cityedit.centre[0]), cz = int(cityedit.centre[2]);
  cityedit.zoom = 16;  // 24 screen units a cell
  int node = addstreetnode(cx + 6, 0, cz - 4);
  ASSERT_GE(node, 0);
  citymap[(cz + 5) * citymapsize + (cx - 7)] = 0x01;  // dark grey, no piece mark
  cityedit.hovernode = -1;
  cityedit.firstnode = -1;
  mouse.x = 900;
  mouse.y = 600;
  drawcityeditor();
  auto pixelat = [](float vx, float vy) {
    return qvtest::readpixel(int(vx * float(videowidth) / 1024), int(vy * float(videoheight) / 640));
  };
  // The node: a green point centred on its cell corner.
  float sx = 416 + 6 * 24, sy = 320 - 4 * 24;
  float x, z;
  cityviewcursor(int(sx), int(sy), &x, &z);
  EXPECT_EQ(node, findnodenear(x + cityedit.centre[0], 0, z + cityedit.centre[2], 0.5f));
  qvtest::rgba p = pixelat(sx, sy);
  EXPECT_LT(p.r, 40);
  EXPECT_GT(p.g, 150);
  // The tile: its cell's middle dark grey, the cell beside it black.
  float tx = 416 - 7 * 24 + 12, ty = 320 + 5 * 24 + 12;
  cityviewcursor(int(tx), int(ty), &x, &z);
  EXPECT_EQ(cx - 7, int(x + cityedit.centre[0]));
  EXPECT_EQ(cz + 5, int(z + cityedit.centre[2]));
  p = pixelat(tx, ty);
  EXPECT_NEAR(64, p.r, 12);
  EXPECT_NEAR(64, p.g, 12);
  p = pixelat(tx + 24, ty);
  EXPECT_LT(p.r, 40);
  citymap[(cz + 5) * citymapsize + (cx - 7)] = 0;
}

// A picture's path in the test program's own folder (the test runs in a scratch folder).
std::string besideprogram(const char *name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  self[n] = 0;
  std::string path(self);
  return path.substr(0, path.rfind('/') + 1) + name;
}

// A street's name stays whole in the view: one whose middle lies beyond the view's right
// edge is written on its part in the view, moved inward until it fits. The picture is
// kept as "cityeditor-names.png".
TEST_F(cityeditorwindow, StreetNamesAtTheViewsEdgeAreWrittenWhole) {
  int cx = int(cityedit.centre[0]), cz = int(cityedit.centre[2]);
  // The view reaches 64 cells right of the centre (zoom 64, 6 screen units a cell).
  int a = addstreetnode(cx + 56, 0, cz + 12), b = addstreetnode(cx + 84, 0, cz + 12);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  int s = addstreet(a, b);
  ASSERT_GE(s, 0);
  snprintf(streets[s].name, sizeof streets[s].name, "%s", "Westmoreland Boulevard");
  qvtest::loadgamefonts();
  cityedit.hovernode = cityedit.firstnode = -1;
  mouse.x = 1000;
  mouse.y = 620;
  drawcityeditor();
  glFinish();
  const std::vector<unsigned char> pixels = qvtest::readwindow();
  EXPECT_EQ(qvtest::savewindowpng(pixels, besideprogram("cityeditor-names.png").c_str()), 1);
  // The white letters on the street's row, in screen units.
  const float sx = float(videowidth) / 1024, sy = float(videoheight) / 640;
  const float rowy = 320 + 12 * 6;
  int left = 1 << 30, right = -1;
  for (int y = int((rowy - 8) * sy); y < int((rowy + 8) * sy); y++)
    for (int x = 0; x < videowidth; x++) {
      const unsigned char *p = &pixels[size_t(((videoheight - 1 - y) * videowidth + x) * 4)];
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  const float viewright = float(cityedit.view[0] + cityedit.view[2]);
  const float width = textwidth(streets[s].name, 12);
  ASSERT_GE(right, 0) << "the name is written";
  EXPECT_LE(float(right) / sx, viewright) << "inside the view";
  EXPECT_GT(float(right - left + 1) / sx, width * 0.85f) << "whole, not cut at the edge";
  removestreet(s);
}

TEST_F(cityeditorwindow, OpensInPracticeOnly) {
  gamemode = 3;
  qvtest::screenscript = [](int) { pressescape(); };
  cityeditor();
  EXPECT_EQ(0, qvtest::screenpasses);
}

}  // namespace

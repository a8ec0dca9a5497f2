// The player HUD drawn in a real window for a scripted human: the crosshair around the
// centre, the health at the lower left, the held items over the middle, the car's dials,
// and the city map with its marker. The picture is saved as "playerhud.png" in the test's
// working folder.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "frame/config.h"
#include "frame/state.h"
#include "device/draw2d.h"
#include "device/text.h"
#include "device/window.h"
#include "frame/inputstate.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "hud/hud.h"
#include "hud/playerhud.h"
#include "physics/bodies.h"
#include "tests/support/glsupport.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

// What a box of the virtual screen holds: the brightest channels, the darkest red, and how
// many pixels differ from the grey ground.
struct boxscan {
  int r = 0, g = 0, b = 0, darkest = 255, lit = 0, red = 0;
};
boxscan scan(const std::vector<unsigned char> &pixels, float x0, float y0, float x1, float y1) {
  boxscan out;
  const float sx = float(videowidth) / 1024, sy = float(videoheight) / 640;
  for (int y = int(y0 * sy); y < int(y1 * sy); y++)
    for (int x = int(x0 * sx); x < int(x1 * sx); x++) {
      const unsigned char *p = &pixels[size_t(((videoheight - 1 - y) * videowidth + x) * 4)];
      out.r = std::max(out.r, int(p[0]));
      out.g = std::max(out.g, int(p[1]));
      out.b = std::max(out.b, int(p[2]));
      out.darkest = std::min(out.darkest, int(p[0]));
      if (p[0] > 150 && p[1] < 80 && p[2] < 80) out.red++;
      if (std::abs(p[0] - 128) + std::abs(p[1] - 128) + std::abs(p[2] - 128) > 30) out.lit++;
    }
  return out;
}

class playerhudwindow : public ::testing::Test {
 protected:
  void SetUp() override {
    static int loaded = 0;
    if (!loaded) {
      qvtest::loadgamefonts();
      initbullettypes();
      inititemtypes();
      loaded = 1;
    }
    setvirtualscreen(1024, 640);
    clear();
    roundstate = 2;
    camera.zoom = 1;
    player &pl = players[0];
    pl.active = 1;
    pl.human = 3;
    pl.health = 87;
    pl.handslots[0] = {1, {itemm16 | 0x100}};
    pl.handslots[1] = {1, {itemm16magazine | (30 << 8)}};
    pl.handslots[2] = {1, {itemak47}};
    humans[3].active = 1;
    humans[3].object = -1;
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    begin2d();
  }
  void TearDown() override { clear(); }
  static void clear() {
    for (player &p : players) p = {};
    for (human &h : humans) h = {};
    for (object &o : objects) o = {};
    memset(keystate, 0, sizeof keystate);
    roundstate = 0;
    infopage = 0;
  }
};

TEST_F(playerhudwindow, CrosshairHealthAndItemsWhereTheHudPutsThem) {
  humans[3].bleeding = 1;
  objects[5].active = 1;
  objects[5].velocity[0] = 0.5f;
  humans[3].object = 5;
  players[0].controlkind = 2;
  drawplayerhud(0);
  glFinish();
  const std::vector<unsigned char> pixels = qvtest::readwindow();
  EXPECT_EQ(qvtest::savewindowpng(pixels, "playerhud.png"), 1);

  // The crosshair: four half-white strokes from 8 to 16 units off the centre, the centre
  // itself left clear.
  for (float off : {-12.0f, 12.0f}) {
    boxscan vertical = scan(pixels, 510, 320 + off - 2, 514, 320 + off + 2);
    boxscan horizontal = scan(pixels, 512 + off - 2, 318, 512 + off + 2, 322);
    EXPECT_GT(vertical.lit, 0) << off;
    EXPECT_GT(horizontal.lit, 0) << off;
    EXPECT_GT(vertical.r, 170);
  }
  EXPECT_EQ(scan(pixels, 508, 316, 516, 324).lit, 0) << "the centre is clear";

  // The health, bottom-aligned at (4, 636), red while bleeding.
  boxscan health = scan(pixels, 4, 614, 40, 636);
  EXPECT_GT(health.lit, 10);
  EXPECT_GT(health.red, 10) << "red while bleeding";
  // "Run" at x 64 in white.
  boxscan gait = scan(pixels, 64, 614, 110, 636);
  EXPECT_GT(gait.lit, 10);
  EXPECT_GT(gait.g, 200);
  EXPECT_EQ(gait.red, 0);

  // The right hand's gun name above y 588 centred on 584 in white, the left hand's
  // magazine centred on 456 in grey.
  boxscan right = scan(pixels, 550, 570, 620, 588);
  boxscan left = scan(pixels, 400, 572, 512, 588);
  EXPECT_GT(right.lit, 10);
  EXPECT_GT(left.lit, 10);
  EXPECT_GT(right.r, 230);
  EXPECT_LT(left.r, 200);
  // The belt: slot 1's number at (212, 596) and its AK-47 below it.
  EXPECT_GT(scan(pixels, 212, 596, 222, 610).lit, 0);
  EXPECT_GT(scan(pixels, 200, 598, 250, 612).lit, 0);
  // The speedometer at (548, 544): a darkened disc with a light needle.
  boxscan dial = scan(pixels, 520, 516, 576, 572);
  EXPECT_LT(dial.darkest, 100);
  EXPECT_GT(dial.r, 150);
  // Nothing above the HUD's rows, away from the crosshair.
  EXPECT_EQ(scan(pixels, 100, 100, 400, 300).lit, 0);
}

TEST_F(playerhudwindow, CityMapMarkerAtTheHuman) {
  infopage = 1;
  // At the map point (160, 128), which the view centres on: the middle of the map's
  // 512 x 512 square.
  humans[3].position[0] = 128 + 4 * 160;
  humans[3].position[2] = 128 + 4 * 128;
  players[0].handslots[0] = {};
  drawplayerhud(0);
  glFinish();
  const std::vector<unsigned char> pixels = qvtest::readwindow();
  EXPECT_EQ(qvtest::savewindowpng(pixels, "playerhud-map.png"), 1);
  boxscan marker = scan(pixels, 250, 250, 262, 262);
  EXPECT_GT(marker.lit, 20);
  EXPECT_GT(marker.r, 200);
  EXPECT_GT(scan(pixels, 420, 2, 600, 20).lit, 10) << "Press C to toggle info";
  // The map stays in its square: the right half of the screen above the HUD is bare.
  EXPECT_EQ(scan(pixels, 700, 100, 1000, 400).lit, 0);
}

// Wherever the player stands (north of the city, at each edge and corner of the map, on
// the place of the hints' column, in the closer view of H), while the map shows the hints
// at the left ("Press Tab for Menu" and the help lines) keep off it and off the info
// page: the screen drawn with them is the one drawn without them, so the map, its street
// names and the player's own dot read whole. With the map closed they are back at the
// left, below the money. Each picture with the hints is kept as
// "playerhud-hints-<n>.png".
TEST_F(playerhudwindow, HintsKeepOffTheMapWhereverThePlayerStands) {
  const int savedhelp = help;
  localplayer = 0;
  const struct {
    const char *where;
    float mapx, mapy;
    int closer;
  } cases[] = {
      {"north of North Street", 160, -5, 0},
      {"far north of the city", 160, -60, 0},
      {"north-west corner", -20, -20, 0},
      {"north-east corner", 340, -20, 0},
      {"west edge", -20, 128, 0},
      {"east edge", 340, 128, 0},
      {"south edge", 160, 270, 0},
      {"south-east corner", 340, 270, 0},
      {"north of North Street, closer view", 160, -5, 1},
      {"on the hints, closer view", 10, 24, 1},
      {"on the help line's place", 20, 35, 0},
      {"the middle", 160, 128, 0},
  };
  // The pixels the hints change (their virtual-screen rows), drawn over the HUD and map.
  auto hintpixels = [&](const std::string &name) {
    std::vector<std::vector<unsigned char>> pictures;
    for (int withhints : {0, 1}) {
      help = withhints;
      players[0].menuid = withhints;
      glClearColor(0.5f, 0.5f, 0.5f, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      begin2d();
      drawplayerhud(0);
      drawhelphints();
      glFinish();
      pictures.push_back(qvtest::readwindow());
    }
    EXPECT_EQ(qvtest::savewindowpng(pictures[1], name.c_str()), 1);
    std::vector<int> rows;
    const float sy = float(videoheight) / 640;
    for (int y = 0; y < videoheight; y++)
      for (int x = 0; x < videowidth; x++) {
        const size_t at = size_t(((videoheight - 1 - y) * videowidth + x) * 4);
        if (memcmp(&pictures[0][at], &pictures[1][at], 3) != 0) rows.push_back(int(float(y) / sy));
      }
    return rows;
  };
  for (int n = 0; n < int(std::size(cases)); n++) {
    const auto &c = cases[n];
    SCOPED_TRACE(c.where);
    humans[3].position[0] = 128 + 4 * c.mapx;
    humans[3].position[2] = 128 + 4 * c.mapy;
    keystate[SDL_SCANCODE_H] = uint8_t(c.closer);
    infopage = 1;
    EXPECT_EQ(hintpixels("playerhud-hints-" + std::to_string(n) + ".png").size(), 0u) << "hint pixels with the map";
    help = 1;
    players[0].menuid = 1;
    helpline lines[maxhelplines];
    EXPECT_EQ(layouthelphints(lines, maxhelplines), 0);
    playerhudlayout layout;
    layoutplayerhud(0, layout);
    for (int e = 0; e < layout.count; e++) EXPECT_STRNE(layout.entries[e].text, "Press Tab for Menu");
  }
  // The map closed: the hints at the left, below the money.
  infopage = 0;
  keystate[SDL_SCANCODE_H] = 0;
  const std::vector<int> rows = hintpixels("playerhud-hints-nomap.png");
  EXPECT_GT(rows.size(), 500u) << "the hints without the map";
  if (!rows.empty()) {
    EXPECT_GE(*std::min_element(rows.begin(), rows.end()), 24) << "a hint over the money";
  }
  keystate[SDL_SCANCODE_H] = 0;
  localplayer = -1;
  help = savedhelp;
}

}  // namespace

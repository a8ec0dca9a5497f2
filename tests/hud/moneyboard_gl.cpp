// The money board in a real window: the panel, the columns' headers and the rows sorted
// by worth, each in its team's colour and dimmed until its player is ready.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "device/draw2d.h"
#include "device/text.h"
#include "device/window.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "hud/moneyboard.h"
#include "tests/support/glsupport.h"

using namespace qv;

namespace {

// Window pixels of a virtual-screen box: the brightest red, green and blue
// found and how many pixels are written on.
struct brightest {
  int r = 0, g = 0, b = 0, lit = 0;
};
brightest scan(float x0, float y0, float x1, float y1, int ground = 64) {
  std::vector<unsigned char> pixels = qvtest::readwindow();
  brightest out;
  float sx = float(videowidth) / 1024, sy = float(videoheight) / 640;
  for (int y = int(y0 * sy); y < int(y1 * sy); y++)
    for (int x = int(x0 * sx); x < int(x1 * sx); x++) {
      const unsigned char *p = &pixels[size_t(((videoheight - 1 - y) * videowidth + x) * 4)];
      out.r = std::max(out.r, int(p[0]));
      out.g = std::max(out.g, int(p[1]));
      out.b = std::max(out.b, int(p[2]));
      // Anything drawn differs from the ground: the panel's darkened grey, or the bare
      // grey above the panel.
      if (std::abs(p[0] - ground) + std::abs(p[1] - ground) + std::abs(p[2] - ground) > 40) out.lit++;
    }
  return out;
}

class moneyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    static int loaded = 0;
    if (!loaded) qvtest::loadgamefonts();
    loaded = 1;
    setvirtualscreen(1024, 640);
    for (player &p : players) p = {};
    for (stock &s : stocks) s = {};
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    begin2d();
  }
  void TearDown() override {
    for (player &p : players) p = {};
    for (stock &s : stocks) s = {};
    roundstate = 0;
  }
  void add(int p, int team, int money, int ready) {
    players[p].active = 1;
    players[p].team = team;
    players[p].money = money;
    players[p].ready = ready;
    snprintf(players[p].name, sizeof players[p].name, "Agent %d", p);
  }
};

}  // namespace

TEST_F(moneyboard, DrawsThePanelColumnsAndSortedRows) {
  roundstate = 2;
  stocks[0].shownprice = 12;
  add(3, 0, 5000, 1);
  add(4, 0, 90000, 0);
  add(5, 7, 100, 1);
  drawmoneyboard();
  // The panel darkens the grey background by half where nothing is written.
  qvtest::rgba panel = qvtest::readpixel(videowidth / 2, videoheight * 600 / 640);
  EXPECT_NEAR(panel.r, 64, 4);
  qvtest::rgba outside = qvtest::readpixel(videowidth / 2, videoheight * 620 / 640);
  EXPECT_NEAR(outside.r, 128, 4);
  // The richer player first: row 0 at y 128 dim (not ready), row 1 at y 152 bright.
  brightest row0 = scan(4, 128, 120, 150), row1 = scan(4, 152, 120, 174);
  ASSERT_GT(row0.lit + row1.lit, 0);
  EXPECT_GT(row1.r, row0.r + 40) << "the ready player's row is brighter";
  EXPECT_GT(row1.r, row1.b + 60) << "in Goldmen's gold";
  EXPECT_EQ(players[4].boardworth, 90000);
  EXPECT_EQ(players[3].boardworth, 5000);
  // The civilians' column lists player 5 in white; the empty columns list nothing.
  brightest civilian = scan(760, 128, 1000, 150);
  EXPECT_GT(civilian.lit, 0);
  EXPECT_NEAR(civilian.r, civilian.b, 30);
  EXPECT_EQ(scan(256, 128, 500, 150).lit, 0);
  // Headers: the team names at y 104.
  EXPECT_GT(scan(8, 104, 240, 126, 128).lit, 0);
  EXPECT_EQ(scan(760, 104, 1000, 126, 128).lit, 0) << "the civilians' header is empty";
}

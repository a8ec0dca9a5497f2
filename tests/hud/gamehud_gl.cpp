// A gun shop's menu and the game HUD drawn in a real window: the menu's entries in their
// boxes down the left edge (the one the player cannot afford dimmed), the cash at the top
// left, the clock right-aligned at the top right, the info page's grey square. The
// picture is saved as gamehud.png in the test's working folder.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/gentextures.h"
#include "device/text.h"
#include "device/window.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "hud/hud.h"
#include "hud/playermenu.h"
#include "net/chatlines.h"
#include "tests/support/glsupport.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

constexpr int me = 1;

// The brightest channel value and the count of written (non-black) pixels in a box of
// the virtual screen.
struct region {
  int brightest = 0, lit = 0;
};
region scan(const std::vector<unsigned char> &pixels, float x0, float y0, float x1, float y1) {
  region out;
  float sx = float(videowidth) / 1024, sy = float(videoheight) / 640;
  for (int y = int(y0 * sy); y < int(y1 * sy); y++)
    for (int x = int(x0 * sx); x < int(x1 * sx); x++) {
      const unsigned char *p = &pixels[size_t(((videoheight - 1 - y) * videowidth + x) * 4)];
      int m = std::max({int(p[0]), int(p[1]), int(p[2])});
      out.brightest = std::max(out.brightest, m);
      if (m > 24) out.lit++;
    }
  return out;
}

class gamehudgl : public ::testing::Test {
 protected:
  void SetUp() override {
    static int loaded = 0;
    if (!loaded) {
      qvtest::loadgamefonts();
      makecornertexture();
      inititemtypes();
    }
    loaded = 1;
    setvirtualscreen(1024, 640);
    for (player &p : players) p = {};
    for (stock &s : stocks) s = {};
    clearchatlines();
    players[me].active = 1;
    players[me].team = 0;
    players[me].human = -1;
    players[me].money = 1234567;
    players[me].menuid = 10;
    localplayer = me;
    numofsites = 1;
    sites[0] = {};
    sites[0].kind = sitegunshop;
    sites[0].offercount = 2;
    sites[0].offers[0] = {itemak47, 2500, 0};
    sites[0].offers[1] = {itemm16, 5000000, 0};
    players[me].menusite = 0;
    numbuttons = 0;
  }
  void TearDown() override {
    for (player &p : players) p = {};
    localplayer = -1;
    gamemode = 0;
    roundstate = 0;
    numofsites = 0;
    sites[0] = {};
    numbuttons = 0;
    infopage = 0;
    worldclock = 0;
  }
  // One frame's 2D layer as the game loop draws it: the HUD, then the tick's buttons.
  std::vector<unsigned char> frame() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    begin2d();
    numbuttons = 0;
    playermenu(me);
    drawgamehud();
    drawbuttons();
    glFinish();
    return qvtest::readwindow();
  }
};

}  // namespace

TEST_F(gamehudgl, ShopMenuCashAndClockWhereTheyBelong) {
  gamemode = 3;
  roundstate = 2;
  roundtimer = 3600 * 4 + 600;
  std::vector<unsigned char> pixels = frame();
  EXPECT_EQ(qvtest::savewindowpng(pixels, "gamehud.png"), 1);

  // The menu: two entries at x 4..256 from y 128, a row left empty, then "Done" at 224.
  region first = scan(pixels, 4, 128, 256, 160), second = scan(pixels, 4, 160, 256, 192);
  region gap = scan(pixels, 4, 194, 256, 222), done = scan(pixels, 4, 224, 256, 256);
  EXPECT_GT(first.lit, 200);
  EXPECT_GT(second.lit, 200);
  EXPECT_GT(done.lit, 200);
  EXPECT_EQ(gap.lit, 0) << "the empty row before Done";
  // The labels centred in the boxes: the entry beyond the money is dimmed.
  EXPECT_GT(scan(pixels, 100, 136, 160, 154).brightest, scan(pixels, 100, 168, 160, 186).brightest + 40);
  EXPECT_EQ(scan(pixels, 262, 120, 500, 260).lit, 0) << "nothing right of the menu's column";
  // The price label in the entry's top-left corner: "$2500" at (6, 130), text size 14.
  EXPECT_GT(scan(pixels, 6, 130, 60, 144).brightest, 200);

  // Cash at (4, 4), text size 24, white; the share value ($0) at (192, 4).
  region cash = scan(pixels, 4, 4, 150, 28);
  EXPECT_GT(cash.lit, 100);
  EXPECT_GT(cash.brightest, 240);
  EXPECT_GT(scan(pixels, 192, 4, 230, 28).lit, 20);
  EXPECT_EQ(scan(pixels, 150, 4, 190, 28).lit, 0);
  EXPECT_EQ(scan(pixels, 0, 40, 1024, 120).lit, 0) << "nothing between the top line and the menu";

  // The round clock "4:10", right-aligned on x 1020 at y 4.
  region clock = scan(pixels, 940, 4, 1020, 28);
  EXPECT_GT(clock.lit, 50);
  EXPECT_EQ(scan(pixels, 1021, 0, 1024, 40).lit, 0) << "right-aligned: nothing past x 1020";
  EXPECT_EQ(scan(pixels, 600, 4, 900, 28).lit, 0) << "a short clock text";

  // The world game's clock "12:07" is wider than the round clock's "4:10".
  gamemode = 4;
  worldclock = 2592000 + 3600 * 7;
  std::vector<unsigned char> world = frame();
  region worldtime = scan(world, 900, 4, 1020, 28);
  EXPECT_GT(worldtime.lit, clock.lit);
  EXPECT_EQ(scan(world, 1021, 0, 1024, 40).lit, 0);
}

TEST_F(gamehudgl, InfoPageSquareAndPrices) {
  gamemode = 3;
  roundstate = 2;
  infopage = 1;
  stocks[0].shownprice = 42;
  players[me].menuid = 0;
  std::vector<unsigned char> pixels = frame();
  EXPECT_EQ(qvtest::savewindowpng(pixels, "gamehud-info.png"), 1);
  // The light-grey square over (512, 32)..(1024, 544); dark text on it in its top rows.
  float sx = float(videowidth) / 1024, sy = float(videoheight) / 640;
  auto at = [&](float x, float y) {
    return pixels[size_t(((videoheight - 1 - int(y * sy)) * videowidth + int(x * sx)) * 4)];
  };
  EXPECT_NEAR(at(1000, 500), 191, 3);
  EXPECT_NEAR(at(600, 530), 191, 3);
  EXPECT_EQ(at(500, 300), 0) << "left of the square";
  EXPECT_EQ(at(700, 560), 0) << "below the square";
  int dark = 0;
  for (float x = 520; x < 690; x += 0.5f)
    for (float y = 32; y < 48; y += 0.5f) dark += at(x, y) < 100;
  EXPECT_GT(dark, 20) << "the first corporation's price line in black";
}

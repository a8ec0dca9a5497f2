// The info page at 1024 x 640 as the game starts and draws it: the program's renderer and
// its own fonts from the generated start folder, a round game's page with a mission, drawn
// by the game HUD. The dot-matrix font (font 1) is printed there at a quarter of its glyph
// size, where a mark one dot wide fell between the screen's samples of the glyph: every
// mark of an "i", a full stop and a colon must come out in ink where the font's metrics
// put it. The picture is kept in the test's build folder as infopage.png.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/draw2d.h"
#include "device/text.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "hud/gamehud.h"
#include "hud/hud.h"
#include "program/mainmenu.h"
#include "tests/support/screenlayout.h"
#include "gameplay/gameplay.h"
#include "physics/bodies.h"
#include "world/itemtypes.h"
#include "hud/playerhud.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

// A texel box of the font picture, GL rows (bottom-up), inclusive.
struct box {
  int x0, y0, x1, y1;
};

// The marks of one glyph: its ink (alpha 200 and up) inside the texture rectangle its quad
// samples, grouped so that dots a gap of one or two texels apart make one mark.
std::vector<box> glyphmarks(const std::vector<unsigned char> &texels, int tw, int u0, int v0, int u1, int v1) {
  const int w = u1 - u0, h = v1 - v0;
  std::vector<int> label(size_t(w) * size_t(h), -1);
  std::vector<box> marks;
  auto ink = [&](int x, int y) { return texels[(size_t(v0 + y) * size_t(tw) + size_t(u0 + x)) * 4 + 3] >= 200; };
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      if (!ink(x, y) || label[size_t(y) * w + x] >= 0) continue;
      box b{x, y, x, y};
      std::vector<int> open{y * w + x};
      label[size_t(y) * w + x] = int(marks.size());
      while (!open.empty()) {
        const int at = open.back();
        open.pop_back();
        const int cx = at % w, cy = at / w;
        b.x0 = std::min(b.x0, cx), b.x1 = std::max(b.x1, cx), b.y0 = std::min(b.y0, cy), b.y1 = std::max(b.y1, cy);
        for (int dy = -3; dy <= 3; dy++)
          for (int dx = -3; dx <= 3; dx++) {
            const int nx = cx + dx, ny = cy + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || !ink(nx, ny) || label[size_t(ny) * w + nx] >= 0) continue;
            label[size_t(ny) * w + nx] = int(marks.size());
            open.push_back(ny * w + nx);
          }
      }
      marks.push_back({u0 + b.x0, v0 + b.y0, u0 + b.x1, v0 + b.y1});
    }
  return marks;
}

TEST(infopage, EveryDotOfTheDotMatrixTextIsInkWhereTheFontPutsIt) {
  char build[4096];
  ASSERT_NE(getcwd(build, sizeof build), nullptr);
  qvtest::scratchfolder folder;
  ASSERT_EQ("", qvtest::startscenerenderer(folder.path()));
  loadfontsandcursor();
  ASSERT_EQ(videowidth, 1024);
  ASSERT_EQ(videoheight, 640);

  // A round game's page: the prices, the team, and a hunter's mission (its lines end in
  // full stops, and most of them hold an "i").
  for (player &p : players) p = {};
  localplayer = 0;
  players[0].active = 1;
  players[0].team = 0;
  players[0].human = -1;
  gamemode = 3;
  roundstate = 2;
  infopage = 1;
  for (int c = 0; c < numofstocks; c++) stocks[c].shownprice = 40 + c;
  mission &m = corporations[0].missions[0];
  m = {};
  m.active = 1;
  m.kind = 4;
  m.firstcorporation = 2;
  m.disktype = 0;
  m.value = 5000;
  m.deadline = 2592000;

  setvirtualscreen(1024, 640);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  begin2d();
  drawgamehud();
  glFinish();
  const std::vector<unsigned char> pixels = qvtest::readwindow();
  EXPECT_EQ(qvtest::savewindowpng(pixels, (std::string(build) + "/infopage.png").c_str()), 1);
  auto grey = [&](int x, int y) { return int(pixels[(size_t(videoheight - 1 - y) * size_t(videowidth) + size_t(x)) * 4]); };
  const int paper = grey(1000, 530);
  ASSERT_NEAR(paper, 191, 3) << "the page's light grey";

  // The texts as the HUD printed them, and the font's picture.
  static gamehudpage page;
  buildgamehud(page);
  int tw = 0, th = 0;
  const std::vector<unsigned char> texels = qvtest::readtexture(fonttexture + dotmatrixfont, 0, &tw, &th);
  ASSERT_EQ(tw, 1024);
  const fontrecord &f = fonts[dotmatrixfont];
  int checked = 0;
  for (int i = 0; i < page.count; i++) {
    const hudtext &t = page.texts[i];
    if (t.font != dotmatrixfont) continue;
    float pen = t.x;
    for (const char *c = t.text; *c; c++) {
      const int n = static_cast<unsigned char>(*c);
      const float width = f.advance[n] * t.size;
      if (*c == 'i' || *c == '.' || *c == ':') {
        // The quad's texture rectangle, top (v) at the text's y.
        const float u0 = f.corners[n][0][0] * float(tw), u1 = f.corners[n][1][0] * float(tw);
        const float top = f.corners[n][0][1] * float(th), bottom = f.corners[n][3][1] * float(th);
        const std::vector<box> marks = glyphmarks(texels, tw, int(u0), int(bottom), int(u1) + 1, int(top) + 1);
        EXPECT_EQ(marks.size(), *c == '.' ? 1u : 2u) << "'" << *c << "' in the font picture";
        for (const box &b : marks) {
          // The mark's place on the screen, and the darkest pixel there.
          const float x0 = pen + (float(b.x0) - u0) / (u1 - u0) * width;
          const float x1 = pen + (float(b.x1 + 1) - u0) / (u1 - u0) * width;
          const float y0 = t.y + (top - float(b.y1 + 1)) / (top - bottom) * t.size;
          const float y1 = t.y + (top - float(b.y0)) / (top - bottom) * t.size;
          int darkest = 255;
          for (int y = int(y0); y <= int(y1) && y < videoheight; y++)
            for (int x = int(x0); x <= int(x1) && x < videowidth; x++) darkest = std::min(darkest, grey(x, y));
          EXPECT_LT(darkest, paper / 2) << "a mark of '" << *c << "' in \"" << t.text << "\" at x " << pen
                                        << ": its pixels (" << int(x0) << ", " << int(y0) << ") to (" << int(x1)
                                        << ", " << int(y1) << ") are not ink";
          checked++;
        }
      }
      pen += width;
    }
  }
  EXPECT_GT(checked, 40);
  infopage = 0;
  gamemode = 0;
  roundstate = 0;
  localplayer = -1;
  m = {};
}

// The info page as the frame draws it in a round game, with help on: the player in a
// shop (its menu id set, the menu shut) holding an open briefcase and a gun, so that the
// left column would hold "Press Tab for Menu", "Press F1 to toggle help" and three hints.
// No hint is written over the map's square (0, 0)-(512, 512) or the page: the texts of
// the frame's 2D layer lie outside the square but for the map's own and the money, and
// the frame drawn with the hints is, over the map, the frame drawn without them. With the
// page shut the same hints are written at the left. The picture is kept in the test's
// build folder as infopage-help.png.
TEST(infopage, HelpHintsLeaveTheMapWhole) {
  char build[4096];
  ASSERT_NE(getcwd(build, sizeof build), nullptr);
  qvtest::scratchfolder folder;
  ASSERT_EQ("", qvtest::startscenerenderer(folder.path()));
  loadfontsandcursor();
  initbullettypes();
  inititemtypes();
  for (player &p : players) p = {};
  for (human &h : humans) h = {};
  localplayer = 0;
  player &pl = players[0];
  pl.active = 1;
  pl.team = 0;
  pl.human = 3;
  pl.health = 100;
  pl.menuid = menusiteid;
  pl.handslots[0] = {1, {itemopenbriefcase}};
  pl.handslots[1] = {1, {itemak47}};
  humans[3].active = 1;
  humans[3].health = 100;
  humans[3].object = -1;
  humans[3].position[0] = 128 + 4 * 20;  // by the city's north-west corner, where the
  humans[3].position[2] = 128 + 4 * 35;  // hints' column stands on the map
  gamemode = 3;
  roundstate = 2;
  menuopen = 0;
  hudeffects = {};
  const int savedhelp = help;
  setvirtualscreen(1024, 640);

  // The frame's 2D layer: the player HUD (with the map), the game HUD, the help lines.
  auto drawlayer = [&](int page, int withhelp) {
    infopage = page;
    help = withhelp;
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    begin2d();
    qvtest::recordtexts();
    drawplayerhud(0);
    drawgamehud();
    if (help) drawhelphints();
    qvtest::stoprecordingtexts();
    glFinish();
    return qvtest::readwindow();
  };
  // The hints: "Press Tab for Menu" and the help lines these hands give.
  helpline lines[maxhelplines];
  const int count = helphintlines(lines, maxhelplines);
  ASSERT_EQ(count, 4) << "Press F1 to toggle help and three hints";
  auto hinttext = [&](const char *text) {
    int hint = strcmp(text, "Press Tab for Menu") == 0;
    for (int i = 0; i < count; i++) hint |= strcmp(text, lines[i].text) == 0;
    return hint;
  };
  const std::vector<unsigned char> plain = drawlayer(1, 0);
  const std::vector<unsigned char> helped = drawlayer(1, 1);
  EXPECT_EQ(qvtest::savewindowpng(helped, (std::string(build) + "/infopage-help.png").c_str()), 1);
  std::vector<std::string> over;
  for (int t = 0; t < std::min(textboxes.count, maxtextboxes); t++) {
    const textbox &r = textboxes.boxes[t];
    if (hinttext(r.text) && r.x0 < 512 && r.y0 < 512) over.push_back(r.text);
  }
  EXPECT_TRUE(over.empty()) << over.size() << " hints over the map:" << qvtest::joinlines(over);
  int changed = 0;
  for (int y = 0; y < 512 * videoheight / 640; y++)
    for (int x = 0; x < 512 * videowidth / 1024; x++) {
      const size_t at = (size_t(videoheight - 1 - y) * size_t(videowidth) + size_t(x)) * 4;
      changed += memcmp(&plain[at], &helped[at], 3) != 0;
    }
  EXPECT_EQ(changed, 0) << "pixels of the map changed by the hints";

  // The page shut: the five lines at the left.
  drawlayer(0, 1);
  int hints = 0;
  for (int t = 0; t < std::min(textboxes.count, maxtextboxes); t++)
    hints += hinttext(textboxes.boxes[t].text) && textboxes.boxes[t].x0 < 32;
  EXPECT_EQ(hints, count + 1) << "Press Tab for Menu and the help lines";

  help = savedhelp;
  infopage = 0;
  gamemode = 0;
  roundstate = 0;
  localplayer = -1;
  for (player &p : players) p = {};
  for (human &h : humans) h = {};
}

}  // namespace

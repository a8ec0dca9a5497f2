// The rented billboard seen from the street. The program starts as its start-up starts it
// (the fonts and the corner mask before the asset load, the hooks it registers) and runs
// a practice game on the demo city; its player stands in the convenience store, whose
// menu the game opens, and rents the billboard through that menu's choice with a text of
// the field's full 15 characters. The store's blank front wall beside its door, which
// faces the street, then shows that text once across the wall, whole, in the frame the
// game draws from across the street. The picture is kept in the test's build folder as
// billboard-after.png.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device/textures.h"
#include "frame/camera.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "gameplay/sites.h"
#include "hud/hud.h"
#include "physics/queries.h"
#include "humans/humans.h"
#include "program/gameloop.h"
#include "program/mainmenu.h"
#include "render/frame.h"
#include "render/targets.h"
#include "tests/render/glrenderer.h"
#include "tests/render/scenestart.h"
#include "tests/render/streetview.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"
#include "vehicles/vehicles.h"
#include "world/citydesc.h"
#include "world/cityrecords.h"
#include "world/world.h"

using namespace qv;
using namespace qvtest;

namespace {

// One frame of the game on the test's clock (the frame runs its ticks).
void frame() {
  fakeclock::sleepms(17);
  gameframe();
}

// Where a world point lands in the picture (x from the left, y from the bottom), through
// the camera the frame was drawn with.
void project(const float *point, int w, int h, float *px, float *py) {
  float d[3];
  vectorsub(d, point, camera.position);
  const float along = -dotproduct(d, camera.rows + 6);
  const float aspect = videowidth > 0 ? float(videoheight) / float(videowidth) : 0.625f;
  *px = (dotproduct(d, camera.rows) / along / camera.fov + 1) * 0.5f * float(w);
  *py = (dotproduct(d, camera.rows + 3) / along / (camera.fov * aspect) + 1) * 0.5f * float(h);
}

float luminance(const std::vector<unsigned char> &p, int w, int x, int y) {
  const unsigned char *t = &p[(size_t(y) * size_t(w) + size_t(x)) * 4];
  return 0.299f * t[0] + 0.587f * t[1] + 0.114f * t[2];
}

TEST(billboard, TheRentedTextShowsWholeOnceAcrossTheStoreFrontSeenFromTheStreet) {
  char build[4096];
  ASSERT_NE(getcwd(build, sizeof build), nullptr);
  fakeclock clock;
  fakeclock::setms(1000000);
  scratchfolder folder;
  ASSERT_EQ("", startscenerenderer(folder.path()));
  // What the start-up does before the main menu's asset load: the fonts, whose font 2
  // writes the billboard's text, and the corner mask.
  loadfontsandcursor();
  makecornertexture();
  ASSERT_TRUE(startpracticegame());
  ASSERT_GE(billboardmaterial, 0);

  int store = -1, site = -1;
  for (int b = 0; b < numofcitybuildings; b++)
    if (strcmp(citybuildings[b].name, "conveniencestore1") == 0) store = b;
  for (int s = 0; s < numofsites; s++)
    if (sites[s].kind == siteconveniencestore) site = s;
  ASSERT_GE(store, 0);
  ASSERT_GE(site, 0);
  ASSERT_EQ(citybuildings[store].turns, 0);
  // The board: the store's row-0 wall in columns 1 to 4, facing the street north of it.
  const float cs = 4, x0 = cs * float(citybuildings[store].x + 1), x1 = cs * float(citybuildings[store].x + 5);
  const float wallz = cs * float(citybuildings[store].z), floory = cs * 6;

  // The player's body in the store: the game opens the store's menu.
  const int buyer = localplayer;
  ASSERT_GE(buyer, 0);
  ASSERT_GE(players[buyer].human, 0);
  players[buyer].money = 1000000;
  deletehuman(players[buyer].human);
  const float instore[3] = {sites[site].itempoint[0], floory + 1.25f, sites[site].itempoint[2] - 2};
  float facing[9];
  identitymatrix(facing);
  players[buyer].human = createhuman(instore, facing, buyer);
  ASSERT_GE(players[buyer].human, 0);
  for (int n = 0; n < 60 && players[buyer].menuid != 10; n++) frame();
  ASSERT_EQ(players[buyer].menuid, 10);
  ASSERT_EQ(players[buyer].menusite, site);

  // The view from the far side of the street.
  const int body = players[buyer].human;
  for (int h = 0; h < maxhumans; h++)
    if (h != body) humans[h].active = 0;
  for (object &ob : objects) ob.active = 0;
  const float eye[3] = {(x0 + x1) / 2, floory + 3, wallz - 22};
  const float target[3] = {(x0 + x1) / 2, floory + 2, wallz};
  lookfrom(eye, target);

  // The rent: the text field's 15 characters and the menu's "Billboard" choice, which the
  // in-game step sends as the player's request and the host's game rules carry out.
  const char *text = "QUORVANE RULES!";
  ASSERT_EQ(strlen(text), 15u);
  snprintf(players[buyer].billboardtext, sizeof players[buyer].billboardtext, "%s", text);
  pendingchoice(buyer) = 4;
  for (int n = 0; n < 60 && strcmp(billboard.text, text) != 0; n++) frame();
  ASSERT_STREQ(billboard.text, text);
  EXPECT_EQ(billboard.price, 20000);
  EXPECT_EQ(players[buyer].money, 1000000 - 10000);

  // The pictures: the free camera once the body is gone.
  int w = 0, h = 0;
  players[buyer].human = -1;
  humans[body].active = 0;
  std::vector<unsigned char> after = drawstreetframes(&w, &h);
  ASSERT_TRUE(usesfreecamera());
  ASSERT_GT(w, 0);
  keepstreetpicture(std::string(build) + "/billboard-after.png", after, w, h);

  // The board's rectangle in the picture, a pixel inside its edges: the street sees the
  // wall from -z, so its east end (x1) is on the left.
  float left, right, bottom, top;
  const float lefttop[3] = {x1, floory + cs, wallz}, rightbottom[3] = {x0, floory, wallz};
  project(lefttop, w, h, &left, &top);
  project(rightbottom, w, h, &right, &bottom);
  ASSERT_LT(left + 40, right);
  ASSERT_LT(bottom + 10, top);
  const int l = int(std::ceil(left)) + 1, r = int(std::floor(right)) - 1;
  const int b = int(std::ceil(bottom)) + 1, t = int(std::floor(top)) - 1;
  ASSERT_GE(l, 0);
  ASSERT_LT(r, w);
  ASSERT_GE(b, 0);
  ASSERT_LT(t, h);

  // Ink: a pixel much darker than the board's own paper (the median of its pixels).
  std::vector<float> board;
  for (int y = b; y <= t; y++)
    for (int x = l; x <= r; x++) board.push_back(luminance(after, w, x, y));
  std::nth_element(board.begin(), board.begin() + long(board.size() / 2), board.end());
  const float paper = board[board.size() / 2];
  int ink = 0, inkleft = w, inkright = -1, inkbottom = h, inktop = -1;
  for (int y = b; y <= t; y++)
    for (int x = l; x <= r; x++) {
      if (luminance(after, w, x, y) >= paper * 0.5f) continue;
      ink++;
      inkleft = std::min(inkleft, x);
      inkright = std::max(inkright, x);
      inkbottom = std::min(inkbottom, y);
      inktop = std::max(inktop, y);
    }
  const float width = float(r - l);
  ASSERT_GT(ink, 150) << "no text on the board";
  // One text across the board, all of it: nothing at the board's ends (a text cut by the
  // picture's edge, or the picture repeated cell by cell, reaches them), most of the
  // board's width between its first and last letter, and centred on the wall.
  EXPECT_GT(float(inkleft - l), 0.06f * width);
  EXPECT_GT(float(r - inkright), 0.06f * width);
  EXPECT_GT(float(inkright - inkleft), 0.6f * width);
  EXPECT_LT(std::fabs(float(inkleft + inkright) / 2 - float(l + r) / 2), 0.05f * width);
  // At a reader's height: above the wall's lowest fifth.
  EXPECT_GT(float(inkbottom - b), 0.2f * float(t - b));

  // The wall's faces carry the billboard material on the street side, and the street
  // sees them: the ray from the eye to each cell's middle meets that face first.
  for (int c = 1; c < 5; c++) {
    SCOPED_TRACE(c);
    const int cx = citybuildings[store].x + c, cz = citybuildings[store].z;
    EXPECT_EQ(getfacematerial(0, cx, 6, cz, 3) & 0xff, billboardmaterial);
    const float middle[3] = {cs * (float(cx) + 0.5f), floory + cs / 2, wallz};
    float to[3], dir[3];
    vectorsub(dir, middle, camera.position);
    vectormultiplyadd(to, camera.position, dir, 1.01f);
    ASSERT_TRUE(raycastworld(camera.position, to, 0));
    EXPECT_NEAR(hitrecord.point[2], wallz, 0.05f);
    EXPECT_NEAR(hitrecord.normal[2], -1, 0.01f);
  }
}

}  // namespace

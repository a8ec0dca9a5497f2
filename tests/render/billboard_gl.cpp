// The rented billboard's wall seen from the street: in a practice game on the demo city a
// player rents the billboard at the convenience store through its menu, and the store's
// blank front wall beside its door, which faces the street, carries the billboard
// material in the frame the game draws. The pictures before and after the rent are kept
// in the test's build folder as billboard-before.png and billboard-after.png.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "frame/mathlib.h"
#include "gameplay/players.h"
#include "gameplay/sites.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "program/gameloop.h"
#include "render/frame.h"
#include "render/targets.h"
#include "tests/render/glrenderer.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"
#include "vehicles/vehicles.h"
#include "world/citydesc.h"
#include "world/cityrecords.h"
#include "world/world.h"
#include "device/textures.h"
#include "frame/state.h"
#include "physics/queries.h"

using namespace qv;
using namespace qvtest;

namespace {

// A few frames through the free camera, on the test's clock (each frame runs its tick),
// and the picture they leave, bottom row first.
std::vector<unsigned char> drawframes(int *w, int *h) {
  for (int frame = 0; frame < 12; frame++) {
    fakeclock::sleepms(17);
    gameframe();
  }
  return readtexture(rendertextureslot(target_scene), 0, w, h);
}

void keep(const std::string &path, const std::vector<unsigned char> &texels, int w, int h) {
  EXPECT_EQ(1, keeptexels(path, texels, w, h)) << path;
}

TEST(billboard, TheRentedTextShowsOnTheStoreFrontSeenFromTheStreet) {
  char build[4096];
  ASSERT_NE(getcwd(build, sizeof build), nullptr);
  fakeclock clock;
  fakeclock::setms(1000000);
  scratchfolder folder;
  ASSERT_EQ("", startscenerenderer(folder.path()));
  ASSERT_TRUE(startpracticegame());

  // The store and its billboard: the blank wall west of its door on row 0, facing the
  // street north of it.
  int store = -1, site = -1;
  for (int b = 0; b < numofcitybuildings; b++)
    if (strcmp(citybuildings[b].name, "conveniencestore1") == 0) store = b;
  for (int s = 0; s < numofsites; s++)
    if (sites[s].kind == siteconveniencestore) site = s;
  ASSERT_GE(store, 0);
  ASSERT_GE(site, 0);
  ASSERT_EQ(citybuildings[store].turns, 0);
  const float cs = 4, x0 = cs * float(citybuildings[store].x + 1), x1 = cs * float(citybuildings[store].x + 5);
  const float wallz = cs * float(citybuildings[store].z), floory = cs * 6;

  // The buyer: the practice game's player at the store's counter menu with the money.
  const int buyer = 0;
  ASSERT_GE(players[buyer].human, 0);
  const int body = players[buyer].human;
  players[buyer].money = 1000000;
  players[buyer].menusite = site;
  players[buyer].menuid = 10;

  // The view from the far side of the street, the bodies and vehicles of the practice
  // game taken away so that the free camera shows it.
  for (int h = 0; h < maxhumans; h++)
    if (h != body) humans[h].active = 0;
  for (object &ob : objects) ob.active = 0;
  const float eye[3] = {(x0 + x1) / 2, floory + 3, wallz - 22};
  const float target[3] = {(x0 + x1) / 2, floory + 2, wallz};
  float look[3];
  vectorsub(look, target, eye);
  normalize(look, look);
  flycameras[0] = flycamerarecord{{eye[0], eye[1], eye[2]}, atan2f(look[0], -look[2]), -asinf(look[1]), 0, 0};
  for (player &pl : players) pl.human = -1;

  int w = 0, h = 0;
  std::vector<unsigned char> before = drawframes(&w, &h);
  ASSERT_TRUE(usesfreecamera());
  ASSERT_GT(w, 0);
  keep(std::string(build) + "/billboard-before.png", before, w, h);

  // The rent, through the store's menu: the text goes out as the billboard message, the
  // next tick applies it and the texture is drawn again.
  players[buyer].human = body;
  shopchoice(buyer, 10, 4, "QUORVANE WINS");
  EXPECT_STREQ(billboard.text, "QUORVANE WINS");
  players[buyer].human = -1;
  humans[body].active = 0;
  std::vector<unsigned char> after = drawframes(&w, &h);
  keep(std::string(build) + "/billboard-after.png", after, w, h);

  // The wall's four cells carry the billboard material on their street side, and the
  // street sees them: the ray from the eye through each cell's middle, within the view,
  // meets that face first.
  ASSERT_GE(billboardmaterial, 0);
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
    // In front of the eye, within the view.
    const float along = -dotproduct(dir, camera.rows + 6);
    ASSERT_GT(along, 0);
    EXPECT_LT(std::fabs(dotproduct(dir, camera.rows)) / along, camera.fov);
  }
}

}  // namespace

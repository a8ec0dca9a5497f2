// The demo city of a practice game, with people and parked cars at its crossings, drawn
// twice from each view: in the frame's plain order (every shadow volume in full, no cull
// of the renderer's own) and the way the game draws it (volumes, fins and terrain wedges
// culled by the frustum, shortened volumes, the sky's near samples, the laid terrain).
// From the street, a roof, the helicopter's height and the terrain beyond the city's edge,
// at noon and with a low sun, in a 4:3, a 16:10 and a tall 3:4 window, the two agree: the
// light buffer's shadows but for a few lone pixels at the rims of volumes, and the
// pictures within a few pixels; a lost shadow parts them on a patch. Both pictures of each case are kept in the test's build
// folder as plainframe-<view>-<sun>-<window>-{plain,game}.png.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/window.h"
#include "frame/camera.h"
#include "frame/mathlib.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "program/gameloop.h"
#include "render/frame.h"
#include "render/scene.h"
#include "render/targets.h"
#include "tests/render/glrenderer.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/citydesc.h"

using namespace qv;
using namespace qvtest;

namespace {

void keep(const std::string &path, const std::vector<unsigned char> &texels, int w, int h) {
  EXPECT_EQ(1, keeptexels(path, texels, w, h)) << path;
}

// Pixels whose colour differs by more than `tolerance` in red, green or blue.
int differing(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b, int tolerance) {
  int count = 0;
  for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
    for (int c = 0; c < 3; c++)
      if (abs(int(a[i + size_t(c)]) - int(b[i + size_t(c)])) > tolerance) {
        count++;
        break;
      }
  return count;
}

// The light buffers' red channels compared: how many pixels differ in shadow, and how many
// of those have a differing neighbour. The two ways may part on a lone pixel at a
// volume's rim (a volume drawn longer or shorter rasterises its side along the same line
// from other end points); a lost shadow parts on a patch.
struct shadowdifference {
  int pixels = 0, joined = 0;
};
shadowdifference compareshadows(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b, int w,
                                int h) {
  auto differs = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
    return (a[i] >= 128) != (b[i] >= 128);
  };
  shadowdifference d;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      if (!differs(x, y)) continue;
      d.pixels++;
      if (differs(x - 1, y) || differs(x + 1, y) || differs(x, y - 1) || differs(x, y + 1)) d.joined++;
    }
  return d;
}
constexpr int loneshadowpixels = 8;

struct drawn {
  std::vector<unsigned char> picture, light;
};

// One frame the way frameplain says, the picture and the light buffer it leaves.
drawn drawframe(int plain) {
  frameplain = plain;
  renderscene();
  frameplain = 0;
  return {readtexture(rendertextureslot(target_scene), 0), readtexture(rendertextureslot(target_lightbuffer), 0)};
}

// The most pixels of a picture that may differ by more than picturetolerance in a channel:
// the sky's near samples and the lone rim pixels of the shadows move a few.
constexpr int picturetolerance = 16;
constexpr int pictureslack = 4;

TEST(plainframe, TheGamesCullsKeepThePlainFramesShadowsAndPicture) {
  char build[4096];
  ASSERT_NE(getcwd(build, sizeof build), nullptr);
  scratchfolder folder;
  ASSERT_FALSE(folder.path().empty());
  ASSERT_EQ("", startscenerenderer(folder.path()));
  ASSERT_TRUE(startpracticegame());
  ASSERT_GT(numofintersections, 1);
  ASSERT_GT(numofcitybuildings, 0);

  // People and parked cars at the crossings, as far apart as the city is wide: near and far
  // casters from every view.
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < numofintersections; i += 2) {
    const intersection &at = intersections[i];
    const float pelvis[3] = {at.position[0] + 3, at.position[1] + 1, at.position[2] + 3};
    createhuman(pelvis, identity, -1);
    const float parked[3] = {at.position[0] - 6, at.position[1] + 1, at.position[2] + 2};
    createobject(i % 4, parked, nullptr, identity, i % 8);
  }
  // The frames are drawn without ticks; the free camera is set directly.
  for (player &pl : players) pl.human = -1;
  frameviewer = {-1, 0, 0};

  // The city's middle and its extent along x and z.
  float middle[3] = {0, intersections[0].position[1], 0}, lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  for (int i = 0; i < numofintersections; i++) {
    const float *p = intersections[i].position;
    middle[0] += p[0] / float(numofintersections);
    middle[2] += p[2] / float(numofintersections);
    lo[0] = std::min(lo[0], p[0]), lo[1] = std::min(lo[1], p[2]);
    hi[0] = std::max(hi[0], p[0]), hi[1] = std::max(hi[1], p[2]);
  }
  int nearest = 0;
  for (int i = 1; i < numofintersections; i++)
    if (distance(intersections[i].position, middle) < distance(intersections[nearest].position, middle)) nearest = i;
  const float *crossing = intersections[nearest].position;
  // Down the street from the crossing nearest the middle, along the city's longer side.
  const bool alongx = hi[0] - lo[0] >= hi[1] - lo[1];
  const float street[3] = {crossing[0], crossing[1] + 1.7f, crossing[2]};
  const float streetend[3] = {alongx ? hi[0] : crossing[0], crossing[1] + 1.7f, alongx ? crossing[2] : hi[1]};
  const float roof[3] = {lo[0] + 20, crossing[1] + 60, lo[1] + 20};
  const float roofsees[3] = {middle[0], crossing[1], middle[2]};
  const float helicopter[3] = {lo[0] - 40, crossing[1] + 250, middle[2]};
  const float helicoptersees[3] = {middle[0], crossing[1], middle[2]};
  // On the terrain beyond the city's edge, looking back across the edge.
  const float terrain[3] = {hi[0] + 120, crossing[1] + 30, middle[2] + 40};
  const float terrainsees[3] = {hi[0] - 40, crossing[1], middle[2]};
  const struct {
    const char *name;
    const float *eye, *target;
  } views[] = {{"street", street, streetend},
               {"roof", roof, roofsees},
               {"helicopter", helicopter, helicoptersees},
               {"terrain", terrain, terrainsees}};
  // Sun zenith angles: high at noon, and a height of 0.1 over the horizon.
  const struct {
    const char *name;
    float zenith, azimuth;
  } suns[] = {{"noon", 0.35f, 0.6f}, {"low", acosf(0.1f), 2.2f}};
  const struct {
    const char *name;
    int width, height;
  } windows[] = {{"4x3", 256, 192}, {"16x10", 256, 160}, {"3x4", 192, 256}};

  // Every interior in sight is built at once, so both ways of a case see the same ones.
  const int budget = interiorbudget;
  interiorbudget = -1;
  // The frames go to the render targets only: they are made in each window's size, the
  // window itself is left as it is.
  const int windowwidth = videowidth, windowheight = videoheight;
  for (const auto &win : windows) {
    videowidth = win.width;
    videoheight = win.height;
    setuprendertargets();
    ASSERT_TRUE(rendertargetready);
    for (const auto &sun : suns) {
      sunangles[0] = sun.zenith;
      sunangles[1] = sun.azimuth;
      for (const auto &view : views) {
        const std::string name = std::string(view.name) + "-" + sun.name + "-" + win.name;
        SCOPED_TRACE(name);
        lookat(view.eye, view.target);
        drawframe(0);
        const drawn plain = drawframe(1);
        const drawn game = drawframe(0);
        int w = 0, h = 0;
        readtexture(rendertextureslot(target_scene), 0, &w, &h);
        ASSERT_EQ(win.width, w);
        ASSERT_EQ(win.height, h);
        keep(std::string(build) + "/plainframe-" + name + "-plain.png", plain.picture, w, h);
        keep(std::string(build) + "/plainframe-" + name + "-game.png", game.picture, w, h);
        // Red: 1 where no volume covers the pixel. Where they differ, both light buffers
        // are kept too.
        const shadowdifference shadows = compareshadows(plain.light, game.light, w, h);
        EXPECT_EQ(0, shadows.joined) << "a patch of shadow differs";
        EXPECT_LE(shadows.pixels, loneshadowpixels) << "shadowed pixels differ";
        if (shadows.pixels > 0) {
          keep(std::string(build) + "/plainframe-" + name + "-plainlight.png", plain.light, w, h);
          keep(std::string(build) + "/plainframe-" + name + "-gamelight.png", game.light, w, h);
        }
        EXPECT_LE(differing(plain.picture, game.picture, picturetolerance), pictureslack);
      }
    }
  }
  interiorbudget = budget;
  videowidth = windowwidth;
  videoheight = windowheight;
  setuprendertargets();
  endgame();
}

}  // namespace

// The demo city's closed walls seen through the game's frame: from the street at a slant
// (three views of every side of every building, the eye at a walker's height) and from
// above (one of every side), no pixel's view distance lies past the first closed face its
// ray crosses. Where a wall's strips met with one's edge running past the other's corner
// (a T-junction: strips merged to end in other places on the two sides of a window's sill
// line, or two chunks' meshes merged each its own way where they meet), the rasteriser
// left single pixels between them and what lies behind showed through: 130 pixels in 74 of
// these 285 views, the most at a floor's foot and a window style's sill and head lines. A
// view with such pixels is kept in the test's build folder as
// closedwalls_<building>_<side>_<view>.png, the pixels marked in magenta.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "frame/mathlib.h"
#include "program/gameloop.h"
#include "device/textures.h"
#include "render/targets.h"
#include "tests/render/closedfaces.h"
#include "tests/render/streetview.h"
#include "world/buildingfile.h"
#include "world/buildings.h"
#include "world/citydesc.h"
#include "world/world.h"

using namespace qv;
using namespace qvtest;

namespace {

// The view distances of the frame just drawn (bottom row first), read into buffers kept
// from view to view.
const std::vector<float> &viewdistances(int *w, int *h) {
  static std::vector<unsigned char> texels;
  static std::vector<float> distances;
  GLint width = 0, height = 0;
  glBindTexture(GL_TEXTURE_2D, textures[rendertextureslot(target_viewdistance)].glname);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  texels.resize(size_t(width) * size_t(height) * 4);
  distances.resize(size_t(width) * size_t(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (!texels.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  const unsigned char *t = texels.data();
  float *d = distances.data();
  for (size_t i = 0, n = distances.size(); i < n; i++, t += 4) d[i] = float(t[0]) * 256 + float(t[1]) + float(t[2]) / 256;
  *w = width, *h = height;
  return distances;
}

// A side of a building's box: its wall's plane across axis `normal` (0 x, 2 z) at `plane`,
// facing `out` (1 or -1), running along the other axis from lo to hi, from the ground up
// to `top`.
struct buildingside {
  std::string name;
  int normal, out;
  float plane, lo, hi, ground, top;
  // The world point `along` the wall, at a height, `off` out from it.
  void point(float along, float height, float off, float *p) const {
    p[normal] = plane + float(out) * off;
    p[2 - normal] = along;
    p[1] = height;
  }
};

// The four sides of a building of the demo city: its box of cells as the city build placed
// it, its sizes turned with it.
std::vector<buildingside> sidesof(const citybuilding &cb) {
  std::vector<buildingside> sides;
  if (loadbuilding(cb.name, 1) != 1) return sides;
  const float cs = worlds[0].cellsize;
  int sx = editedbuilding.sizex, sz = editedbuilding.sizez;
  if (cb.turns & 1) std::swap(sx, sz);
  const float x0 = cs * float(cb.x), x1 = cs * float(cb.x + sx), z0 = cs * float(cb.z), z1 = cs * float(cb.z + sz);
  const float ground = cs * float(cb.level), top = cs * float(cb.level + editedbuilding.floors);
  sides.push_back({"-x", 0, -1, x0, z0, z1, ground, top});
  sides.push_back({"+x", 0, 1, x1, z0, z1, ground, top});
  sides.push_back({"-z", 2, -1, z0, x0, x1, ground, top});
  sides.push_back({"+z", 2, 1, z1, x0, x1, ground, top});
  return sides;
}

// Whether a point lies in no cell the eye could not stand in (a structure or piece cell).
bool openair(const float *p) {
  const float cs = worlds[0].cellsize;
  return getcell(0, int(std::floor(p[0] / cs)), int(std::floor(p[1] / cs)), int(std::floor(p[2] / cs))) == 0;
}

// The pixels of the frame just drawn whose view distance lies past the first closed face
// their ray crosses: each with its place (x from the left, y from the bottom), the
// distance at which the ray crosses the face, where, and the distance the frame drew. Only
// the rays of pixels that lie deeper than the nearest of their neighbours are followed: a
// pixel that does not lies in one surface with them, and were it past a wall, so would be
// that surface up to its edge, where a pixel lies deeper than a neighbour.
struct throughpixel {
  int x, y;
  float wall, seen;
  float point[3];
};
std::vector<throughpixel> pixelsthroughwalls(const closedfaces &closed, const std::vector<float> &seenat, int w,
                                             int h) {
  std::vector<throughpixel> found;
  const float aspect = float(h) / float(w);
  // The nearest view distance of each pixel's block of 3 x 3: along the rows, then up.
  // Plain loops over raw rows: the scan covers every pixel of 285 frames, and under the
  // sanitizers the test ran about 13% longer with these scans (and the read of the view
  // distances above) written as std::min of neighbours found by index.
  static std::vector<float> across, nearest;
  across.resize(seenat.size());
  nearest.resize(seenat.size());
  for (int y = 0; y < h; y++) {
    const float *row = seenat.data() + size_t(y) * size_t(w);
    float *out = across.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; x++) {
      float m = row[x];
      if (x > 0 && row[x - 1] < m) m = row[x - 1];
      if (x + 1 < w && row[x + 1] < m) m = row[x + 1];
      out[x] = m;
    }
  }
  for (int y = 0; y < h; y++) {
    const float *row = across.data() + size_t(y) * size_t(w);
    const float *below = y > 0 ? row - w : row, *above = y + 1 < h ? row + w : row;
    float *out = nearest.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; x++) {
      float m = row[x];
      if (below[x] < m) m = below[x];
      if (above[x] < m) m = above[x];
      out[x] = m;
    }
  }
  const float *seens = seenat.data(), *nearests = nearest.data();
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      const float seen = seens[i];
      if (seen <= nearests[i] + 0.05f + seen * 0.004f) continue;
      const float nx = (float(x) + 0.5f) / float(w) * 2 - 1, ny = (float(y) + 0.5f) / float(h) * 2 - 1;
      float dir[3];
      for (int a = 0; a < 3; a++)
        dir[a] = camera.rows[a] * nx * camera.fov + camera.rows[3 + a] * ny * camera.fov * aspect - camera.rows[6 + a];
      normalize(dir, dir);
      // Past the face by more than the view distance's steps and the difference of where
      // the processor and the rasteriser put the pixel's point.
      const float slack = 0.05f;
      const float wall = closed.firstcrossing(camera.position, dir, std::fmin(seen, 2000.0f) - slack, 0.02f);
      if (wall >= 0 && seen > wall + slack + wall * 0.002f) {
        throughpixel p = {x, y, wall, seen, {}};
        vectormultiplyadd(p.point, camera.position, dir, wall);
        found.push_back(p);
      }
    }
  return found;
}

TEST(closedwalls, NoPixelOfAnyBuildingsSidesSeesPastAClosedWall) {
  // Nothing the walls are built or their depth drawn by reads the debug switch.
  if (qvtest::debugon()) GTEST_SKIP() << "built and drawn alike with the debug switch on";

  streetpractice street;
  ASSERT_EQ("", street.start());
  emptystreets();
  const closedfaces closed;

  // Three street views of each side, the eye at a walker's height: 10 out from the wall at
  // a slant of 45 degrees to its middle from either end, and 6 out before its middle
  // looking up it; and one from above, 20 over the roof and 20 out.
  struct view {
    const char *name;
    float along, height, off;  // the eye, from the wall's middle and ground
    float lookheight;          // the point looked at, on the wall over its middle
    bool above;
  };
  const view views[] = {{"left", -10, 1.7f, 10, 6, false},
                        {"right", 10, 1.7f, 10, 6, false},
                        {"up", 0, 1.7f, 6, 14, false},
                        {"above", 0, 20, 20, 0, true}};
  int viewsseen = 0, through = 0, viewsthrough = 0, listed = 0;
  std::string where;
  for (int b = 0; b < numofcitybuildings; b++) {
    const citybuilding &cb = citybuildings[b];
    const std::vector<buildingside> sides = sidesof(cb);
    ASSERT_EQ(sides.size(), 4u) << cb.name;
    for (const buildingside &side : sides)
      for (const view &v : views) {
        const float middle = (side.lo + side.hi) / 2;
        float eye[3], target[3];
        side.point(middle + v.along, v.above ? side.top + v.height : side.ground + v.height, v.off, eye);
        side.point(middle, v.above ? (side.ground + side.top) / 2 : side.ground + v.lookheight, 0, target);
        // A side that faces another building close by: the eye comes nearer the wall.
        for (float off = v.off; !openair(eye) && off > 1; off -= 1) {
          side.point(middle + v.along * off / v.off, eye[1], off, eye);
        }
        if (!openair(eye)) continue;
        lookfrom(eye, target);
        fakeclock::sleepms(17);
        gameframe();
        int w = 0, h = 0;
        const std::vector<float> &distances = viewdistances(&w, &h);
        ASSERT_GT(w, 0);
        viewsseen++;
        const std::vector<throughpixel> found = pixelsthroughwalls(closed, distances, w, h);
        if (found.empty()) continue;
        through += int(found.size());
        viewsthrough++;
        const std::string name = std::string(cb.name) + "_" + side.name + "_" + v.name;
        for (const throughpixel &p : found) {
          if (listed++ >= 24) break;
          char line[200];
          snprintf(line, sizeof line,
                   "\n  %s, pixel (%d, %d) from the bottom: the wall at (%.2f, %.2f, %.2f) crossed %.2f away, "
                   "the pixel shows something %.2f away",
                   name.c_str(), p.x, p.y, double(p.point[0]), double(p.point[1]), double(p.point[2]),
                   double(p.wall), double(p.seen));
          where += line;
        }
        std::vector<unsigned char> picture = readtexture(rendertextureslot(target_scene), 0, &w, &h);
        for (const throughpixel &p : found) {
          unsigned char *t = &picture[(size_t(p.y) * size_t(w) + size_t(p.x)) * 4];
          t[0] = 255, t[1] = 0, t[2] = 255;
        }
        keepstreetpicture(street.build + "/closedwalls_" + name + ".png", picture, w, h);
      }
  }
  EXPECT_EQ(0, through) << "pixels see past a closed wall in " << viewsthrough << " of " << viewsseen
                        << " views, the first:" << where;
  EXPECT_GE(viewsseen, numofcitybuildings * 4 * 3);
}

}  // namespace

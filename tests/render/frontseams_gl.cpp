// The fronts of the demo city's buildings seen through the game's frame from the street and
// along their walls: moving the eye by 0.003 across and 0.002 up changes few pixels where
// the ground floor meets the first, and few anywhere on the office's glass front. Where a
// floor's bands lay over the glass, the face's glass picture and the bands were drawn in
// one plane, the face laid back by a few steps of the depth buffer: from a little way off
// the two took turns along the office's seam (1,009 pixels of it changed from the street,
// 1,408 at a grazing angle, 1,219 and 1,588 of the whole front), while redrawn from the
// same place the picture stayed the same. The office's pictures are kept in the test's
// build folder as frontseam_office_<view>.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "frame/mathlib.h"
#include "program/gameloop.h"
#include "render/targets.h"
#include "tests/render/streetview.h"
#include "world/blocks.h"
#include "world/citydesc.h"
#include "world/world.h"

using namespace qv;
using namespace qvtest;

namespace {

// A building's front: the wall its street door is in.
struct streetfront {
  std::string name;
  int level, floors;  // the ground floor's level, the floors above the door
  int out[2];         // outward, along x and z
  float plane;        // the wall's coordinate along its outward axis
  float lo, hi;       // its extent along the wall
  float door;         // the door's middle along the wall
};

// The front of a building of the demo city: its ground floor's cells joined to its corner
// cell, the door among them that opens onto the street (not a garage door).
bool streetfrontof(const citybuilding &cb, streetfront *f) {
  const float cs = worlds[0].cellsize;
  const int y = cb.level, span = 64;
  std::vector<char> seen(size_t(span) * span, 0);
  std::vector<int> stack{0};
  seen[0] = 1;
  int lo[2] = {span, span}, hi[2] = {-1, -1}, door[2] = {0, 0}, side = 0;
  while (!stack.empty()) {
    const int i = stack.back(), dx = i % span, dz = i / span;
    stack.pop_back();
    const int x = cb.x + dx, z = cb.z + dz;
    if (cellkind(getcell(0, x, y, z)) != int(structurecell)) continue;
    lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x), lo[1] = std::min(lo[1], z), hi[1] = std::max(hi[1], z);
    const int piece = cellpiece(resolveobjectcell(0, x, y, z));
    if (!side && piece >= 0 && !isgaragedoor(piece) && blockmodels[piece].opensides) {
      side = blockmodels[piece].opensides;
      door[0] = x, door[1] = z;
    }
    const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto &s : steps) {
      const int nx = dx + s[0], nz = dz + s[1];
      if (nx < 0 || nz < 0 || nx >= span || nz >= span || seen[size_t(nz * span + nx)]) continue;
      seen[size_t(nz * span + nx)] = 1;
      stack.push_back(nz * span + nx);
    }
  }
  if (!side) return false;
  f->name = cb.name;
  f->level = y;
  f->floors = 0;
  while (cellkind(getcell(0, door[0], y + f->floors, door[1])) == int(structurecell)) f->floors++;
  f->out[0] = side == cellfaceplusx ? 1 : side == cellfaceminusx ? -1 : 0;
  f->out[1] = side == cellfaceplusz ? 1 : side == cellfaceminusz ? -1 : 0;
  const int across = f->out[1] ? 0 : 1, normal = 1 - across;
  f->plane = cs * float(door[normal] + (f->out[normal] > 0));
  f->lo = cs * float(lo[across]);
  f->hi = cs * float(hi[across] + 1);
  f->door = cs * (float(door[across]) + 0.5f);
  return f->out[0] || f->out[1];
}

// The world point `along` the wall, at a height, `out` from it.
void streetfrontpoint(const streetfront &f, float along, float height, float out, float *p) {
  const int normal = f.out[1] ? 2 : 0;
  p[2 - normal] = along;
  p[normal] = f.plane + float(f.out[normal / 2]) * out;
  p[1] = height;
}

// The pixels of a picture (bottom row first) whose view ray, through the frame's camera,
// meets the front between two heights.
std::vector<char> streetfrontpixels(const streetfront &f, float low, float high, int w, int h) {
  std::vector<char> in(size_t(w) * size_t(h), 0);
  const int normal = f.out[1] ? 2 : 0, along = 2 - normal;
  const float aspect = float(h) / float(w);
  for (int py = 0; py < h; py++)
    for (int px = 0; px < w; px++) {
      const float across = (2 * (float(px) + 0.5f) / float(w) - 1) * camera.fov;
      const float up = (2 * (float(py) + 0.5f) / float(h) - 1) * camera.fov * aspect;
      float d[3];
      for (int k = 0; k < 3; k++) d[k] = across * camera.rows[k] + up * camera.rows[3 + k] - camera.rows[6 + k];
      if (std::fabs(d[normal]) < 1e-6f) continue;
      const float t = (f.plane - camera.position[normal]) / d[normal];
      if (t <= 0) continue;
      const float y = camera.position[1] + t * d[1], a = camera.position[along] + t * d[along];
      in[size_t(py) * size_t(w) + size_t(px)] = y >= low && y <= high && a >= f.lo && a <= f.hi;
    }
  return in;
}

// Pixels (of those marked) where a channel differs by more than 32: what a viewer sees
// change, past the shimmer of a texture's own detail under a move of a fraction of a pixel.
int seamchangedpixels(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b,
                      const std::vector<char> &in) {
  int n = 0;
  for (size_t i = 0; i < in.size() && 4 * i + 2 < a.size() && 4 * i + 2 < b.size(); i++) {
    if (!in[i]) continue;
    int most = 0;
    for (size_t k = 0; k < 3; k++) most = std::max(most, std::abs(int(a[4 * i + k]) - int(b[4 * i + k])));
    n += most > 32;
  }
  return n;
}

int markedpixels(const std::vector<char> &in) { return int(std::count(in.begin(), in.end(), 1)); }

TEST(frontseams, EveryFrontsSeamAndTheOfficesGlassFrontHoldStillAsTheEyeMoves) {
  // Nothing the fronts are built or drawn by reads the debug switch.
  if (qvtest::debugon()) GTEST_SKIP() << "built and drawn alike with the debug switch on";

  streetpractice street;
  ASSERT_EQ("", street.start());
  emptystreets();

  // From the street and along the wall at a grazing angle: the eye at a walker's height,
  // along the wall from the door and out from it, looking at the seam above the door.
  const struct {
    const char *name, *seen;
    float along, out;
  } views[] = {{"street", "from the street", 25, 8}, {"grazing", "at a grazing angle", 30, 6}};
  // Each building's door wall, and the office's glass front: its street side (the +z
  // side of its last row of cells, 16 wide, four floors from level 6, the door in column
  // 7), where the floors' bands lie over the glass.
  std::vector<streetfront> fronts;
  for (int b = 0; b < numofcitybuildings; b++) {
    streetfront f;
    ASSERT_TRUE(streetfrontof(citybuildings[b], &f)) << citybuildings[b].name << " has no front door";
    if (f.floors >= 2) fronts.push_back(f);
    const citybuilding &cb = citybuildings[b];
    if (strcmp(cb.name, "aoffice1") != 0) continue;
    ASSERT_EQ(2, cb.turns) << "the office faces the street south of it";
    const float cs = worlds[0].cellsize;
    f.name = "aoffice1 glass";
    f.level = 6, f.floors = 4;
    f.out[0] = 0, f.out[1] = 1;
    f.plane = cs * float(cb.z + 16);
    f.lo = cs * float(cb.x), f.hi = cs * float(cb.x + 16), f.door = cs * (float(cb.x) + 7.5f);
    ASSERT_NE(getfacematerial(0, cb.x, f.level, cb.z + 15, 1) & 0x8000, 0) << "the office's front holds glass";
    fronts.push_back(f);
  }
  bool office = false;
  for (const streetfront &f : fronts) {
    const bool isoffice = f.name == "aoffice1 glass";
    office |= isoffice;
    const float cs = worlds[0].cellsize, ground = cs * float(f.level), seam = ground + cs;
    for (const auto &v : views) {
      SCOPED_TRACE(f.name + " seen " + v.seen);
      float eye[3], target[3];
      streetfrontpoint(f, f.door + v.along, ground + 1.7f, v.out, eye);
      streetfrontpoint(f, f.door, seam, 0, target);
      // Frames until one is the same as the one before (the interiors in view are built a
      // few a frame): redrawn from the same place, the picture holds still.
      int w = 0, h = 0;
      auto frame = [&]() {
        fakeclock::sleepms(17);
        gameframe();
        return readtexture(rendertextureslot(target_scene), 0, &w, &h);
      };
      lookfrom(eye, target);
      std::vector<unsigned char> picture = frame(), before;
      ASSERT_GT(w, 0);
      // The seam: the ground floor's top band (from 7/8 of its height) and the first
      // floor's foot band (to 1/16 of its), and a little more; the whole front.
      const std::vector<char> seamin = streetfrontpixels(f, seam - 0.75f, seam + 0.5f, w, h);
      const std::vector<char> frontin = streetfrontpixels(f, ground, ground + cs * float(f.floors), w, h);
      // Pixels of the front that differ at all (far off, the practice game's traffic may
      // move; the front itself holds still).
      auto frontdiffers = [&](const std::vector<unsigned char> &x, const std::vector<unsigned char> &y) {
        int n = 0;
        for (size_t i = 0; i < frontin.size() && 4 * i + 3 <= x.size() && 4 * i + 3 <= y.size(); i++)
          n += frontin[i] && memcmp(&x[4 * i], &y[4 * i], 3) != 0;
        return n;
      };
      int drawn = 1;
      do {
        before.swap(picture);
        picture = frame();
      } while (++drawn < 16 && frontdiffers(picture, before) != 0);
      EXPECT_EQ(0, frontdiffers(picture, before))
          << "pixels of the front still changed after " << drawn << " frames from the same place";
      EXPECT_GT(markedpixels(seamin), 1500) << "too little of the seam in the picture";

      float eye2[3], target2[3];
      for (int k = 0; k < 3; k++) {
        eye2[k] = eye[k] + 0.003f * camera.rows[k];
        target2[k] = target[k] + 0.003f * camera.rows[k];
      }
      eye2[1] += 0.002f;
      target2[1] += 0.002f;
      lookfrom(eye2, target2);
      frame();
      const std::vector<unsigned char> moved = frame();
      const int seamchanged = seamchangedpixels(picture, moved, seamin);
      EXPECT_LT(seamchanged, 1000) << "where the ground floor meets the first";
      if (isoffice) {
        EXPECT_LT(seamchangedpixels(picture, moved, frontin), 1000) << "on the office's front";
        keepstreetpicture(street.build + "/frontseam_office_" + v.name + ".png", picture, w, h);
      }
    }
  }
  EXPECT_TRUE(office);
  EXPECT_GE(fronts.size(), 11u);
}

}  // namespace

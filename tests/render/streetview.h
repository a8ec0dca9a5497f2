// A practice game's city seen through the free camera, for the picture tests: the camera
// put at an eye looking at a point, a few frames drawn on the test's clock (each frame runs
// its tick), the picture they leave read back (bottom row first) and kept as a PNG (top row
// first). Needs the renderer started as the program starts it (scenestart.h).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "frame/mathlib.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "program/gameloop.h"
#include "render/targets.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"
#include "vehicles/vehicles.h"
#include "world/buildingfile.h"
#include "world/placement.h"
#include "world/world.h"

namespace qvtest {

// The folder the process works in.
inline std::string workingfolder() {
  char here[4096];
  return getcwd(here, sizeof here) ? std::string(here) : std::string();
}

// The start of a street picture test: the test's clock, the renderer as the program starts
// it in a generated start folder (the current folder from then on), and a practice game on
// the demo city. `build` is the folder the test started in, where its pictures are kept:
// taken before the scratch folder is made, which enters it.
struct streetpractice {
  std::string build = workingfolder();
  fakeclock clock;
  scratchfolder folder;
  // "" when the game runs, else what failed.
  std::string start() {
    if (build.empty()) return "the build folder is not known";
    fakeclock::setms(1000000);
    std::string failed = startscenerenderer(folder.path());
    if (!failed.empty()) return failed;
    return startpracticegame() ? "" : "the practice game built no city";
  }
};

// The practice game's bodies and vehicles taken away, and no player's body, so that the
// free camera shows the city as it stands.
inline void emptystreets() {
  for (int h = 0; h < qv::maxhumans; h++) qv::humans[h].active = 0;
  for (qv::object &ob : qv::objects) ob.active = 0;
  for (qv::player &pl : qv::players) pl.human = -1;
}

inline void lookfrom(const float *eye, const float *target) {
  float look[3];
  qv::vectorsub(look, target, eye);
  qv::normalize(look, look);
  qv::flycameras[0] =
      qv::flycamerarecord{{eye[0], eye[1], eye[2]}, atan2f(look[0], -look[2]), -asinf(look[1]), 0, 0};
}

inline std::vector<unsigned char> drawstreetframes(int *w, int *h) {
  for (int frame = 0; frame < 12; frame++) {
    fakeclock::sleepms(17);
    qv::gameframe();
  }
  return readtexture(qv::rendertextureslot(qv::target_scene), 0, w, h);
}

inline void keepstreetpicture(const std::string &path, const std::vector<unsigned char> &texels, int w, int h) {
  EXPECT_EQ(1, keeptexels(path, texels, w, h)) << path;
}

// A colour of a picture; how far it is from another, the largest difference of a channel.
struct colour {
  int c[3];
  int differs(const colour &o) const {
    return std::max({std::abs(c[0] - o.c[0]), std::abs(c[1] - o.c[1]), std::abs(c[2] - o.c[2])});
  }
};

// The picture's colour at a world point, through the frame's camera; false when the point
// is not in the picture.
inline bool colourat(const std::vector<unsigned char> &texels, int w, int h, const float *point, colour *out) {
  float d[3];
  qv::vectorsub(d, point, qv::camera.position);
  const float across = qv::dotproduct(d, qv::camera.rows), up = qv::dotproduct(d, qv::camera.rows + 3);
  const float ahead = -qv::dotproduct(d, qv::camera.rows + 6);
  if (ahead <= 0) return false;
  const float aspect = float(h) / float(w);
  const int x = int(std::floor(float(w) / 2 * (1 + across / (ahead * qv::camera.fov))));
  const int y = int(std::floor(float(h) / 2 * (1 + up / (ahead * qv::camera.fov * aspect))));
  if (x < 0 || y < 0 || x >= w || y >= h) return false;
  const unsigned char *p = &texels[(size_t(y) * size_t(w) + size_t(x)) * 4];
  *out = colour{{p[0], p[1], p[2]}};
  return true;
}

// A cell of the city that holds a piece, walled on every side, floor and ceiling too, its
// walls of another material than the cell's own, so that what is seen of it changes;
// putback() gives the cell the piece it held before.
struct walledcell {
  int x = 0, y = 0, z = 0;
  int value = 0;  // the object cell it held
  uint16_t materials[8] = {};
  void putback() const {
    qv::placecellobject(0, x, y, z, value, materials);
    qv::setchunkdirty(0, x, y, z);
  }
};
inline walledcell wallcell(int x, int y, int z) {
  walledcell held;
  held.x = x, held.y = y, held.z = z;
  held.value = qv::getobjectcell(0, x, y, z);
  uint16_t materials[8];
  for (int i = 0; i < 8; i++) materials[i] = held.materials[i] = uint16_t(qv::getobjectmaterial(0, x, y, z, i));
  for (int i = 1; i <= 4; i++) materials[i] = uint16_t(materials[i] == 5 ? 1 : 5);
  const int walled = qv::edgewall | qv::edgewall << 4 | qv::edgewall << 8 | qv::edgewall << 12 | 1 << 16 | 1 << 17;
  const int model = qv::buildcellmodel(0, walled);
  EXPECT_GT(model, 0);
  qv::placecellobject(0, x, y, z, int(uint32_t(model) | qv::objectorigincell), materials);
  qv::setchunkdirty(0, x, y, z);
  return held;
}

}  // namespace qvtest

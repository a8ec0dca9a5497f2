// A practice game's city seen through the free camera, for the picture tests: the camera
// put at an eye looking at a point, a few frames drawn on the test's clock (each frame runs
// its tick), the picture they leave read back (bottom row first) and kept as a PNG (top row
// first). Needs the renderer started as the program starts it (scenestart.h).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "frame/mathlib.h"
#include "program/gameloop.h"
#include "render/targets.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"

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

}  // namespace qvtest

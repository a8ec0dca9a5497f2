// A human drawn close up for real under Xvfb through the frame's passes: the face's
// silhouette lies where its control points project (the crown on top, the chin at the
// bottom, the side points at the ends of the eye line) and its eyes lie between the front
// point and the halfway points beside and below it. The picture is kept as
// "humancloseup.png" in the folder the test starts in (the build's tests folder under
// ctest).
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/assetnumbers.h"
#include "frame/camera.h"
#include "frame/mathlib.h"
#include "humans/humans.h"
#include "physics/bodies.h"
#include "program/assets.h"
#include "render/frame.h"
#include "render/humanmodels.h"
#include "render/models.h"
#include "render/scene.h"
#include "render/skylight.h"
#include "render/targets.h"
#include "tests/render/glrenderer.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"

using namespace qv;
using namespace qvtest;

namespace {

// The control points by their place in the set-up's order.
enum : int {
  crownpoint = 1,
  leftpoint = 3,
  frontpoint = 4,
  rightpoint = 5,
  chinpoint = 28,              // bottom + front
  halfwayleftfront = 16,       // halfway between the left and the front point
  halfwayrightfront = 24,      // halfway between the front and the right point
  halfwaybelowfront = 22,      // halfway between the bottom and the front point
};

std::string startfolder() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) ? std::string(path) : std::string(".");
}

class humanclose : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(hasvbo);
    picturefolder = startfolder();
    startmodelrenderer();
    assignresourceids();
    buildbodymodel(humanmodels);
    buildheadmodel(headmodel);
    setupfacemodel(facemodel);
    ASSERT_TRUE(rendertargetready);
  }
  static std::string picturefolder;
};
std::string humanclose::picturefolder;

// The window texel a world point projects to (row 0 at the bottom).
void projectbone(const float *p, int width, int height, float *x, float *y) {
  float d[3];
  vectorsub(d, p, camera.position);
  const float cx = dotproduct(d, camera.rows), cy = dotproduct(d, camera.rows + 3), cz = -dotproduct(d, camera.rows + 6);
  const float aspect = float(height) / float(width);
  *x = (cx / cz / camera.fov + 1) / 2 * float(width) - 0.5f;
  *y = (cy / cz / (camera.fov * aspect) + 1) / 2 * float(height) - 0.5f;
}

TEST_F(humanclose, FaceSilhouetteAndEyesFollowTheControlPoints) {
  for (human &h : humans) h.active = 0;
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, standing[3] = {0, 1, 0};
  const int h = createhuman(standing, identity, -1);
  ASSERT_GE(h, 0);
  humans[h].appearance[0] = 1;  // skin
  humans[h].appearance[1] = 4;  // black hair
  humans[h].corporation = 2;    // a grey suit with a grey tie
  humans[h].appearance[2] = 0;  // eyes
  cachedappearances[h] = -2;
  buildhumantexture(h);
  frameviewer = {-1, 0, 0};

  // The face's frame: the head bone's axes at the head point, as the render list places it.
  const humanbone &head = humans[h].bones[headbone];
  float at[3];
  vectormultiplyadd(at, head.position, head.rows + 3, 0.0625f);
  auto world = [&](int point, float *out) {
    const float *p = facecontrolpoints[point];
    for (int a = 0; a < 3; a++)
      out[a] = at[a] + head.rows[a] * p[0] + head.rows[3 + a] * p[1] + head.rows[6 + a] * p[2];
  };
  // Seen from 1.5 in front of the face (its -z side; the human stands upright), a narrow
  // view filling the window.
  float eye[3], target[3];
  vectormultiplyadd(target, at, head.rows + 3, -0.02f);
  vectormultiplyadd(eye, target, head.rows + 6, -1.5f);
  lookat(eye, target);
  camera.fov = 0.25f;
  sunangles[0] = 0.6f;
  sunangles[1] = 3.0f;
  renderscene();

  int w = 0, hgt = 0;
  std::vector<unsigned char> colour = readtexture(rendertextureslot(target_scene), 0, &w, &hgt);
  std::vector<unsigned char> depth = readtexture(rendertextureslot(target_viewdistance), 0);
  ASSERT_GT(w, 0);
  ASSERT_EQ(colour.size(), depth.size());
  std::vector<unsigned char> picture(size_t(w) * size_t(hgt) * 4);
  for (int y = 0; y < hgt; y++)
    memcpy(&picture[size_t(hgt - 1 - y) * size_t(w) * 4], &colour[size_t(y) * size_t(w) * 4], size_t(w) * 4);
  for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
  const std::string path = picturefolder + "/humancloseup.png";
  EXPECT_EQ(1, writepng(path.c_str(), w, hgt, picture.data())) << path;

  auto texel = [&](std::vector<unsigned char> &v, int x, int y) {
    x = x < 0 ? 0 : x >= w ? w - 1 : x;
    y = y < 0 ? 0 : y >= hgt ? hgt - 1 : y;
    return &v[(size_t(y) * size_t(w) + size_t(x)) * 4];
  };
  // Skin: a drawn pixel whose red stands well above its blue (eye white, iris, pupil, the
  // black hair, the grey suit and the sky do not).
  auto skin = [&](int x, int y) {
    const unsigned char *t = texel(colour, x, y);
    const unsigned char *d = texel(depth, x, y);
    return d[0] < 255 && t[0] > t[2] + 20 && t[0] >= t[1];
  };

  struct silhouettecase {
    const char *name;
    int point;
    int dx, dy;  // from the projected point one step outward (window pixels, y up)
  } cases[] = {
      {"crown", crownpoint, 0, 1},
      {"chin", chinpoint, 0, -1},
      {"left end of the eye line", leftpoint, 1, 0},  // the face's left is the picture's right
      {"right end of the eye line", rightpoint, -1, 0},
  };
  for (const silhouettecase &c : cases) {
    SCOPED_TRACE(c.name);
    float p[3], x, y;
    world(c.point, p);
    projectbone(p, w, hgt, &x, &y);
    ASSERT_TRUE(x > 8 && x < w - 8 && y > 8 && y < hgt - 8) << x << ", " << y;
    const int px = int(lrintf(x)), py = int(lrintf(y));
    // Three pixels inward the face is drawn, three outward it is not.
    EXPECT_TRUE(skin(px - 3 * c.dx, py - 3 * c.dy));
    EXPECT_FALSE(skin(px + 3 * c.dx, py + 3 * c.dy));
  }

  // The eyes: what is drawn on the face but not in skin, one group either side of the
  // front point.
  float front[3], fx, fy, leftend[3], lx, ly, rightend[3], rx, ry, chin[3], cx, cy;
  world(frontpoint, front);
  projectbone(front, w, hgt, &fx, &fy);
  world(leftpoint, leftend);
  projectbone(leftend, w, hgt, &lx, &ly);
  world(rightpoint, rightend);
  projectbone(rightend, w, hgt, &rx, &ry);
  world(chinpoint, chin);
  projectbone(chin, w, hgt, &cx, &cy);
  double sum[2][2] = {{0, 0}, {0, 0}};
  int count[2] = {0, 0};
  for (int y = int(cy); y < int(fy) + 40; y++) {
    // Within the face's outline on this row.
    int first = -1, last = -1;
    for (int x = int(fminf(lx, rx)); x <= int(fmaxf(lx, rx)); x++)
      if (skin(x, y)) {
        if (first < 0) first = x;
        last = x;
      }
    for (int x = first + 1; x < last; x++) {
      if (skin(x, y)) continue;
      const int side = float(x) > fx ? 0 : 1;  // 0 the face's left eye (the picture's right)
      sum[side][0] += x;
      sum[side][1] += y;
      count[side]++;
    }
  }
  const int beside[2] = {halfwayleftfront, halfwayrightfront};
  for (int side = 0; side < 2; side++) {
    SCOPED_TRACE(side == 0 ? "left eye" : "right eye");
    ASSERT_GT(count[side], 40);
    const float ex = float(sum[side][0] / count[side]), ey = float(sum[side][1] / count[side]);
    float halfway[3], hx, hy, below[3], bx, by;
    world(beside[side], halfway);
    projectbone(halfway, w, hgt, &hx, &hy);
    world(halfwaybelowfront, below);
    projectbone(below, w, hgt, &bx, &by);
    // Across: between the front point and the halfway point beside it.
    EXPECT_GT((ex - fx) * (hx - fx), 0) << ex << " front " << fx << " halfway " << hx;
    EXPECT_LT(fabsf(ex - fx), fabsf(hx - fx)) << ex << " front " << fx << " halfway " << hx;
    // Down: between the eye line and the halfway point below the front point.
    EXPECT_LT(ey, fy);
    EXPECT_GT(ey, by);
  }
  EXPECT_NEAR(float(count[0]), float(count[1]), 0.1f * float(count[0])) << "the eyes are mirror images";
  humans[h].active = 0;
}

}  // namespace

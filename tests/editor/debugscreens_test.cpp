// The debug screens' logic without their window: the account list's pages and the model
// test's picking and dragging of build vertices.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/accountlist.h"
#include "editor/modeltest.h"
#include "render/models.h"

using namespace qv;

namespace {

TEST(accountlist, PagesOf32) {
  struct { int page, count, first, rows, up, down; } cases[] = {
      {0, 0, 0, 0, 0, 0},   {0, 5, 0, 5, 0, 0},    {0, 32, 0, 32, 0, 0}, {0, 33, 0, 32, 0, 1},
      {1, 33, 32, 1, 1, 0}, {1, 65, 32, 32, 1, 1}, {2, 65, 64, 1, 1, 0}, {3, 65, 96, 0, 1, 0},
  };
  for (const auto &c : cases) {
    accountlistpage p = accountpage(c.page, c.count);
    EXPECT_EQ(c.first, p.first) << c.page << "/" << c.count;
    EXPECT_EQ(c.rows, p.rows) << c.page << "/" << c.count;
    EXPECT_EQ(c.up, p.pageup) << c.page << "/" << c.count;
    EXPECT_EQ(c.down, p.pagedown) << c.page << "/" << c.count;
  }
}

class modeltesttest : public ::testing::Test {
 protected:
  void SetUp() override {
    modeltest = modeltestrecord{};
    resetmodelbuild();
  }
  void TearDown() override { resetmodelbuild(); }
};

TEST_F(modeltesttest, CameraLooksAtTheFaceFromHalfAUnit) {
  modeltestcamera(0);
  EXPECT_NEAR(-0.5f, modeltest.position[2], 1e-5f);
  EXPECT_NEAR(-1, modeltest.rotation[0], 1e-5f);
  modeltestcamera(1);  // the side view
  EXPECT_NEAR(0.5f, std::fabs(modeltest.position[0]), 1e-5f);
  EXPECT_NEAR(0, modeltest.position[2], 1e-5f);
  float u, v;
  modeltestscreen(768, 64, &u, &v);
  EXPECT_FLOAT_EQ(0.5f, u);
  EXPECT_FLOAT_EQ(0.5f, v);
}

TEST_F(modeltesttest, PressPicksTheHitVerticesAndHoldingDragsThem) {
  modeltestcamera(0);
  addmodelvertex(0, 0, 0);
  addmodelvertex(0.3f, 0, 0);
  modeltestdrag(0, 0, 1, 1);
  EXPECT_EQ(1, modeltest.selected[0]);
  EXPECT_EQ(0, modeltest.selected[1]);
  modeltestdrag(0.1f, 0.2f, 0, 1);  // dragged: half the mouse motion along the rows
  EXPECT_NEAR(-0.05f, modelbuildlists.vertices[0].position[0], 1e-5f);
  EXPECT_NEAR(0.1f, modelbuildlists.vertices[0].position[1], 1e-5f);
  EXPECT_FLOAT_EQ(0.3f, modelbuildlists.vertices[1].position[0]);

  // A press that hits nothing clears the selection; dragging then moves nothing.
  modeltestdrag(0.9f, -0.5f, 1, 1);
  EXPECT_EQ(0, modeltest.selected[0]);
  modeltestdrag(0.5f, 0.5f, 0, 1);
  EXPECT_NEAR(-0.05f, modelbuildlists.vertices[0].position[0], 1e-5f);
  EXPECT_NEAR(0.1f, modelbuildlists.vertices[0].position[1], 1e-5f);
}

TEST_F(modeltesttest, TheSideViewPicksAlongTheTurnedCamera) {
  // At the origin's depth the ray lies 0.5 u along the camera's first row.
  for (int side = 0; side < 2; side++) {
    modeltestcamera(side);
    resetmodelbuild();
    const float *r = modeltest.rotation;
    addmodelvertex(0.1f * r[0], 0.1f * r[1], 0.1f * r[2]);
    modeltestcamera(1 - side);  // the other view misses it
    modeltestdrag(0.2f, 0, 1, 0);
    EXPECT_EQ(0, modeltest.selected[0]) << side;
    modeltestcamera(side);
    modeltestdrag(0.2f, 0, 1, 0);
    EXPECT_EQ(1, modeltest.selected[0]) << side;
  }
}

}  // namespace

namespace {

TEST_F(modeltesttest, FinishedListsGetTheirCornersBackAndFinishAgain) {
  int a = addmodelvertex(0, 0, 0), b = addmodelvertex(1, 0, 0), c = addmodelvertex(0, 1, 0),
      d = addmodelvertex(1, 1, 0);
  addmodeltriangle(b, a, c, tagflat);
  addmodeltriangle(b, c, d, tagflat);
  finishmodel(1, 1);
  EXPECT_EQ(5, modelbuildlists.triangles[1].corners[2]);  // numbered after the copies
  modeltestrecovercorners();
  const int expected[2][3] = {{b, a, c}, {b, c, d}};
  for (int t = 0; t < 2; t++)
    for (int k = 0; k < 3; k++) EXPECT_EQ(expected[t][k], modelbuildlists.triangles[t].corners[k]);
  modeltestrebuild(1);
  EXPECT_EQ(2, modelbuildlists.trianglecount);
  EXPECT_EQ(d, modelbuildlists.triangles[1].corners[2]);
}

}  // namespace

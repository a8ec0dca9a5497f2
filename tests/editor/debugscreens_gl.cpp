// The model test and account list screens run in the real window: the account list pages
// through 33 accounts, the model test picks and drags face vertices; each leaves by its
// button.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "editor/editors.h"
#include "editor/modeltest.h"
#include "frame/device/assetnumbers.h"
#include "frame/device/buttons.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "net/accounts.h"
#include "render/models.h"
#include "tests/render/scenestart.h"
#include "tests/editor/screenscript.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {


int findbutton(const char *label) {
  for (int i = 0; i < numbuttons; i++)
    if (strcmp(button[i].label, label) == 0 && !button[i].hidden) return i;
  return -1;
}

class debugscreenwindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("", qvtest::startscenerenderer(folder.path()));
    quit = 0;
    qvtest::screenpasses = 0;
    editorscreenhook = qvtest::runscreenscript;
  }
  void TearDown() override {
    editorscreenhook = nullptr;
    qvtest::screenscript = nullptr;
    quit = 0;
  }
  qvtest::scratchfolder folder;
};

TEST_F(debugscreenwindow, AccountListPagesTo33AndBackLeaves) {
  int saved = numofaccounts;
  numofaccounts = 33;
  for (int a = 0; a < 33; a++) {
    snprintf(accounts[a].name, sizeof accounts[a].name, "agent%d", a);
    accounts[a].money = 1000 + a;
  }
  int downat0 = -1, downat1 = -1, upat1 = -1, upat0 = -1;
  qvtest::screenscript = [&](int pass) {
    if (pass == 0) {
      downat0 = findbutton("Page Down");
      upat0 = findbutton("Page Up");
      if (downat0 >= 0) button[downat0].clicked = 1;
    }
    if (pass == 1) {
      downat1 = findbutton("Page Down");
      upat1 = findbutton("Page Up");
      button[findbutton("Back")].clicked = 1;
    }
  };
  accountlistmenu();
  numofaccounts = saved;
  EXPECT_EQ(0, quit);
  EXPECT_EQ(2, qvtest::screenpasses);
  EXPECT_EQ(2, downat0);  // after "Back" and the empty place of "Page Up"
  EXPECT_EQ(-1, upat0);
  EXPECT_EQ(-1, downat1);
  EXPECT_EQ(1, upat1);
}

TEST_F(debugscreenwindow, ModelTestPicksAndDragsFaceVertices) {
  float before[3] = {0, 0, 0};
  int picked = -1;
  qvtest::screenscript = [&](int pass) {
    mouse.x = 512;
    mouse.y = 320;
    if (pass == 0) {
      // Aim at the first build vertex seen from the front camera.
      modeltestcamera(0);
      const float *p = modelbuildlists.vertices[0].position;
      memcpy(before, p, sizeof before);
      // The ray qvtest::screenpasses 0.5 u along the first row at the origin's depth; the vertex lies
      // at depth 0.5 - p.z' in front of the camera.
      const float *r = modeltest.rotation;
      float depth = 0.5f + (p[0] * r[6] + p[1] * r[7] + p[2] * r[8]);
      float u = (p[0] * r[0] + p[1] * r[1] + p[2] * r[2]) / (depth * 1.0f);
      float v = (p[0] * r[3] + p[1] * r[4] + p[2] * r[5]) / (depth * 1.0f);
      mouse.x = int(512 + u * 512 + 0.5f);
      mouse.y = int(320 - v * 512 + 0.5f);
      mouse.left = 1;
      oldmouse.left = 0;
    } else if (pass == 1) {
      picked = modeltest.selected[0];
      mouse.x = 512 + 100;
      mouse.y = oldmouse.y;
      mouse.left = 1;
      oldmouse.left = 1;
    } else {
      mouse.left = 0;
      button[findbutton("Exit")].clicked = 1;
    }
  };
  modeltestmenu();
  EXPECT_EQ(0, quit);
  EXPECT_EQ(3, qvtest::screenpasses);
  EXPECT_EQ(1, picked);
  EXPECT_GT(modelbuildlists.vertexcount, 0);
  EXPECT_GT(modelbuildlists.trianglecount, 0);  // the lists survive the rebuild
  float moved = 0;
  for (int i = 0; i < 3; i++) moved += std::fabs(modelbuildlists.vertices[0].position[i] - before[i]);
  EXPECT_GT(moved, 0.01f);
}

}  // namespace

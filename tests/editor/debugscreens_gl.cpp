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
#include "device/assetnumbers.h"
#include "device/buttons.h"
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

void presskey(int scancode) {
  keystate[scancode] = 1;
  oldkeystate[scancode] = 0;
}

TEST_F(debugscreenwindow, AccountListPagesOncePerKeyAndEscapeLeaves) {
  int saved = numofaccounts;
  numofaccounts = 65;  // pages of 32, 32 and 1
  for (int a = 0; a < 65; a++) {
    snprintf(accounts[a].name, sizeof accounts[a].name, "agent%d", a);
    accounts[a].money = 1000 + a;
  }
  int up[3], down[3];
  qvtest::screenscript = [&](int pass) {
    if (pass < 3) {
      up[pass] = findbutton("Page Up");
      down[pass] = findbutton("Page Down");
    }
    if (pass == 0) presskey(key_pagedown);
    if (pass == 3) presskey(key_escape);
  };
  accountlistmenu();
  numofaccounts = saved;
  EXPECT_EQ(0, quit);
  EXPECT_EQ(4, qvtest::screenpasses);
  EXPECT_EQ(-1, up[0]);  // page 0: an empty button keeps "Page Down" at 2
  EXPECT_EQ(2, down[0]);
  for (int pass = 1; pass < 3; pass++) {  // page 1 and no further
    EXPECT_EQ(1, up[pass]) << pass;
    EXPECT_EQ(2, down[pass]) << pass;
  }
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
      presskey(key_escape);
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

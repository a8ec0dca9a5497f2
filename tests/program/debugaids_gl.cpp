// The debug aids: the recording limits with the debug switch on, and nothing at all with
// it off.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "program/debugaids.h"
#include "device/device.h"
#include "device/pools.h"
#include "program/gameloop.h"
#include "program/mainmenu.h"
#include "frame/logs.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"
#include "tests/support/glsupport.h"
#include "program/tick.h"

using namespace qv;

TEST(debugaids, RecordingKeepsItsLimits) {
  numofdebuglines = 0;
  numofdebugpoints = 0;
  numwatches = 0;
  const float point[3] = {1, 2, 3};
  for (int i = 0; i < 1400; i++) debugbox(point, 0.5f);
  for (int i = 0; i < 9000; i++) emptystub(point, 0.25f, 0xff8000);
  char name[32];
  for (int i = 0; i < 130; i++) {
    snprintf(name, sizeof name, "watch%d", i);
    debugfloat(name, float(i));
  }
  debugfloat("watch7", 70.5f);
  if (!qvtest::debugon()) {
    EXPECT_EQ(numofdebuglines, 0);
    EXPECT_EQ(numofdebugpoints, 0);
    EXPECT_EQ(numwatches, 0);
    return;
  }
  // 1365 crosses of three lines; the 1366th would pass 4095.
  EXPECT_EQ(numofdebuglines, 4095);
  EXPECT_FLOAT_EQ(debuglines[0].from[0], 0.5f);
  EXPECT_FLOAT_EQ(debuglines[0].to[0], 1.5f);
  EXPECT_FLOAT_EQ(debuglines[1].from[1], 1.5f);
  EXPECT_FLOAT_EQ(debuglines[2].to[2], 3.5f);
  EXPECT_EQ(numofdebugpoints, 8191);
  EXPECT_FLOAT_EQ(debugpoints[0].r, 1);
  EXPECT_FLOAT_EQ(debugpoints[0].g, 128.0f / 255);
  EXPECT_FLOAT_EQ(debugpoints[0].b, 0);
  EXPECT_EQ(numwatches, 128);
  EXPECT_STREQ(watches[7].name, "watch7");
  EXPECT_EQ(watches[7].kind, 1);
  EXPECT_FLOAT_EQ(watches[7].fvalue, 70.5f);
}

TEST(debugaids, HotKeysActOnlyWithTheSwitch) {
  memset(keystate, 0, sizeof keystate);
  memset(oldkeystate, 0, sizeof oldkeystate);
  debugpage = 0;
  cheat = 0;
  localplayer = 0;
  textfocus = 0;
  keystate[SDL_SCANCODE_F11] = 1;
  keystate[SDL_SCANCODE_F10] = 1;
  keystate[SDL_SCANCODE_6] = 1;
  debugkeys();
  EXPECT_EQ(debugpage, qvtest::debugon() ? 1 : 0);
  EXPECT_EQ(cheat, qvtest::debugon() ? 1 : 0);
  EXPECT_EQ(localplayer, qvtest::debugon() ? -1 : 0);
  // Held, not pressed again: no further page.
  memcpy(oldkeystate, keystate, sizeof keystate);
  debugkeys();
  EXPECT_EQ(debugpage, qvtest::debugon() ? 1 : 0);
  // Page 5 wraps back to no overlay.
  debugpage = 5;
  memset(oldkeystate, 0, sizeof oldkeystate);
  debugkeys();
  EXPECT_EQ(debugpage, qvtest::debugon() ? 0 : 5);
  localplayer = 0;
  memset(keystate, 0, sizeof keystate);
}

TEST(debugaids, OverlayDrawsOnlyWithTheSwitchAndAPage) {
  qvtest::scratchfolder folder;
  ASSERT_EQ(writepictures(folder.path().c_str()), 1);
  gentexturenames();
  loadfontsandcursor();
  debugpage = 1;
  debugfloat("mspf", 1.5f);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  begin2d();
  drawdebugoverlay();
  std::vector<unsigned char> pixels = qvtest::readwindow();
  int ink = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) ink += pixels[i] > 64;
  if (qvtest::debugon())
    EXPECT_GT(ink, 100);
  else
    EXPECT_EQ(ink, 0);
  debugpage = 0;
}

// The overlay alone on a black window, read back.
static std::vector<unsigned char> overlaypixels() {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  begin2d();
  drawdebugoverlay();
  return qvtest::readwindow();
}

// The header shows the mean frame and tick durations to two decimals.
TEST(debugaids, OverlayShowsMeanDurationsToTwoDecimals) {
  if (!qvtest::debugon()) GTEST_SKIP() << "the overlay exists only with the debug switch";
  qvtest::scratchfolder folder;
  ASSERT_EQ(writepictures(folder.path().c_str()), 1);
  gentexturenames();
  loadfontsandcursor();
  debugpage = 4;
  auto overlaywith = [](float framems, float tickms) {
    framemeanms = framems;
    tickstate.meantickms = tickms;
    return overlaypixels();
  };
  struct testcase {
    float framea, ticka, frameb, tickb;
    bool same;
  } cases[] = {
      {1.501f, 2.001f, 1.504f, 2.004f, true},   // beyond the second decimal
      {1.50f, 2.00f, 1.52f, 2.00f, false},      // frame mean differs
      {1.50f, 2.00f, 1.50f, 2.07f, false},      // tick mean differs
  };
  for (const testcase &c : cases) {
    std::vector<unsigned char> a = overlaywith(c.framea, c.ticka);
    std::vector<unsigned char> b = overlaywith(c.frameb, c.tickb);
    EXPECT_EQ(a == b, c.same) << c.framea << " / " << c.ticka << " against " << c.frameb << " / "
                              << c.tickb;
  }
  debugpage = 0;
  framemeanms = 0;
  tickstate.meantickms = 0;
}

// The profiling pages show each timer's sum in milliseconds to three decimals, so the
// solver's stages, far under a millisecond each, show as the numbers they are.
TEST(debugaids, ProfilingPageShowsFractionsOfAMillisecond) {
  if (!qvtest::debugon()) GTEST_SKIP() << "the overlay exists only with the debug switch";
  qvtest::scratchfolder folder;
  ASSERT_EQ(writepictures(folder.path().c_str()), 1);
  gentexturenames();
  loadfontsandcursor();
  inittimer();
  nametimer(bondpartparttimer, "bondpartpart");
  debugpage = 3;
  auto overlaywith = [](uint64_t nanoseconds) {
    profiletimers[bondpartparttimer].sum = nanoseconds;
    return overlaypixels();
  };
  struct testcase {
    uint64_t a, b;
    bool same;
  } cases[] = {
      {0, 0, true},
      {0, 300000, false},        // 0.000 against 0.300: both under a millisecond
      {120000, 180000, false},   // 0.120 against 0.180
      {250000, 250400, true},    // beyond the third decimal
  };
  for (const testcase &c : cases) {
    EXPECT_EQ(overlaywith(c.a) == overlaywith(c.b), c.same) << c.a << " against " << c.b;
  }
  profiletimers[bondpartparttimer].sum = 0;
  debugpage = 0;
}

// Comma held shows the vertex pools' view over the frame, with the overlay's pages off:
// bars for the ranges of pools 1 to 4 beside each pool's red free-block marker. Not while
// a text field has the focus, and never with the switch off. The picture with the ranges
// is kept in the test's folder (build/<build>/tests, or the debug-switch build's tests
// folder) as vbopools.png.
TEST(debugaids, CommaShowsTheVertexPools) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const std::string kept(here);
  initvertexpools();
  debugpage = 0;
  textfocus = 0;
  memset(keystate, 0, sizeof keystate);
  auto lit = [](int comma, int focus) {
    keystate[SDL_SCANCODE_COMMA] = uint8_t(comma);
    textfocus = focus;
    std::vector<unsigned char> pixels = overlaypixels();
    int count = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) count += pixels[i] + pixels[i + 1] + pixels[i + 2] > 0;
    return std::make_pair(count, pixels);
  };
  const int markers = lit(1, 0).first;
  // Twenty ranges of 200000 bytes in each of pools 1 to 4: two to a block, each bar
  // about 195 units tall.
  for (int pool = 1; pool < numvertexpools; pool++)
    for (int owner = 0; owner < 20; owner++) ASSERT_EQ(vboalloc(pool, owner, nullptr, 200000), 1);
  auto shown = lit(1, 0);
  const int focused = lit(1, 1).first, released = lit(0, 0).first;
  if (qvtest::debugon()) {
    ASSERT_EQ(1, qvtest::savewindowpng(shown.second, (kept + "/vbopools.png").c_str()));
    EXPECT_GT(markers, 0) << "the empty pools show their markers";
    EXPECT_GT(shown.first, markers * 3) << "the ranges are drawn as bars";
  } else {
    EXPECT_EQ(markers, 0);
    EXPECT_EQ(shown.first, 0);
  }
  EXPECT_EQ(focused, 0) << "typing in a text field";
  EXPECT_EQ(released, 0) << "Comma not held";
  memset(keystate, 0, sizeof keystate);
  textfocus = 0;
  initvertexpools();
}

// The main menu in a generated start folder: what it draws, the practice game behind
// "Practice", the web-link buttons and the opener they start.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/device.h"
#include "program/gameloop.h"
#include "program/mainmenu.h"
#include "device/sound.h"
#include "gameplay/players.h"
#include "hud/hud.h"
#include "net/screens.h"
#include "tests/program/menudriver.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "program/tick.h"
#include "program/hooks.h"

using namespace qv;

namespace {

struct box {
  const char *label;
  int x, y, width, height;
};
// The labelled menu buttons in virtual units (the test window is 1024 x 640, so pixels).
const box textbuttons[] = {{"Exit", 416, 480, 192, 32},   {"Options", 416, 448, 192, 32},
                           {"Voice Options", 416, 416, 192, 32}, {"Join", 416, 384, 192, 32},
                           {"Start", 416, 352, 192, 32},  {"Practice", 416, 320, 192, 32}};
const box editorbox = {"Editor", 416, 288, 192, 32};
const box linkboxes[] = {{"Twitter", 924, 540, 96, 96}, {"Marrowlake", 4, 540, 192, 96}};

bool inside(const box &b, int x, int y) {
  return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

const unsigned char *pixelat(const std::vector<unsigned char> &window, int x, int y) {
  return &window[(size_t(videoheight - 1 - y) * size_t(videowidth) + size_t(x)) * 4];
}

bool samepixel(const unsigned char *a, const unsigned char *b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

bool isbackground(const unsigned char *p) {
  return std::abs(p[0] - 42) <= 1 && std::abs(p[1] - 68) <= 1 && std::abs(p[2] - 90) <= 1;
}

class mainmenutest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(qvtest::writestartfolder(folder.path()), 1);
    static int named = 0;
    if (!named) gentexturenames();
    named = 1;
    loadfontsandcursor();
    makecornertexture();
    initkeynames();
    registerprogramhooks();  // as the start-up does
    openaudio();  // the null driver under the test command; the menu runs without it too
    quit = 0;
    gamestate = 0;
    mainmenuhook = nullptr;
    gameframehook = nullptr;
  }
  void TearDown() override {
    mainmenuhook = nullptr;
    gameframehook = nullptr;
    openurllauncher = launchxdgopen;
    closeaudio();
  }
  qvtest::scratchfolder folder;
};

// Filled by the hooks (the hooks are plain function pointers).
std::vector<unsigned char> menuframe, referenceframe;
int windowx, windowy;
qvtest::xpointer *pointer;
std::vector<int> framesticks;
std::vector<std::string> openedurls;
int clickx, clicky;

void drawreferencewithoutlabels() {
  glClearColor(42 / 255.0f, 68 / 255.0f, 90 / 255.0f, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  begin2d();
  printtext("Quorvane", 512, 160, 20, text_centre, 1, 1, 1, 1);
  printtext("ALPHA 25", 512, 184, 12, text_centre, 1, 1, 1, 1);
  if (qvtest::debugon()) {
    printtext("DEBUG", 512, 200, 12, text_centre, 1, 1, 1, 1);
    printtext("STEAM 0 0", 512, 216, 12, text_centre, 1, 1, 1, 1);
  }
  // The same list with every label emptied: the glow and hover state stays in the records.
  for (int i = 0; i < numbuttons; i++) {
    button[i].label[0] = 0;
    button[i].numlabels = 0;
  }
  drawbuttons();
  drawcursor(float(mouse.x), float(mouse.y), 24, 1, 1, 1, 1);
}

void capturehook(int pass) {
  if (pass != 2) return;
  menuframe = qvtest::readwindow();
  drawreferencewithoutlabels();
  referenceframe = qvtest::readwindow();
  quit = 1;
}

// Moves the pointer onto (clickx, clicky) of the window, presses, and lets go once the
// game (or whatever the click opened) has run.
// The X server delivers the injected events when it gets to them: the button goes up
// only after the menu has seen it held, so a busy machine cannot fold the press and the
// release into one poll.
int clickreleased = 0;
void clickhook(int pass) {
  if (pass == 0) {
    clickreleased = 0;
    pointer->moveto(windowx + clickx, windowy + clicky);
  }
  if (pass == 1) pointer->press();
  if (pass > 1 && !clickreleased && mouse.left) {
    pointer->release();
    clickreleased = 1;
  }
  if (pass > 2000) quit = 1;  // the click never arrived
}

// Presses and lets go at once, before the menu polls again: a click shorter than a frame.
void quickclickhook(int pass) {
  if (pass == 0) pointer->moveto(windowx + clickx, windowy + clicky);
  if (pass == 1) {
    pointer->press();
    pointer->release();
  }
  if (pass > 200) quit = 1;  // the click was lost
}

void practiceframehook(int ticks) {
  framesticks.push_back(ticks);
  if (framesticks.size() == 1) pointer->release();
  if (framesticks.size() == 12) {
    SDL_Event event = {};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
  }
}

int recordurl(const char *url) {
  openedurls.push_back(url);
  return 1;
}

}  // namespace

TEST_F(mainmenutest, MenuShowsTitleVersionAndButtonLabels) {
  voicemin = 50000;
  mainmenuhook = capturehook;
  mainmenu();
  EXPECT_EQ(voicemin, 32768) << "the first pass clamps voicemin= to 0..32768";
  ASSERT_FALSE(menuframe.empty());
  ASSERT_EQ(menuframe.size(), referenceframe.size());

  EXPECT_TRUE(isbackground(pixelat(menuframe, 300, 20)));
  EXPECT_TRUE(isbackground(pixelat(menuframe, 700, 620)));

  // The title and the version line are exactly "Quorvane" and "ALPHA 25".
  int titleink = 0, titlediff = 0;
  for (int y = 140; y < 200; y++)
    for (int x = 300; x < 724; x++) {
      const unsigned char *p = pixelat(menuframe, x, y);
      titleink += !isbackground(p);
      titlediff += !samepixel(p, pixelat(referenceframe, x, y));
    }
  EXPECT_GT(titleink, 100);
  EXPECT_EQ(titlediff, 0);

  // Every text button carries its label's ink, and labels are the only difference.
  std::vector<int> labelink(std::size(textbuttons), 0);
  int stray = 0;
  for (int y = 0; y < videoheight; y++)
    for (int x = 0; x < videowidth; x++) {
      if (samepixel(pixelat(menuframe, x, y), pixelat(referenceframe, x, y))) continue;
      bool found = false;
      for (size_t b = 0; b < std::size(textbuttons); b++)
        if (inside(textbuttons[b], x, y)) {
          labelink[b]++;
          found = true;
        }
      for (const box &l : linkboxes) found = found || inside(l, x, y);
      if (qvtest::debugon()) found = found || inside(editorbox, x, y);
      stray += !found;
    }
  for (size_t b = 0; b < std::size(textbuttons); b++)
    EXPECT_GT(labelink[b], 30) << "no readable label on " << textbuttons[b].label;
  EXPECT_EQ(stray, 0);

  // The editor button exists only with the debug switch.
  int editorink = 0;
  for (int y = editorbox.y; y < editorbox.y + editorbox.height; y++)
    for (int x = editorbox.x; x < editorbox.x + editorbox.width; x++)
      editorink += !isbackground(pixelat(menuframe, x, y));
  if (qvtest::debugon())
    EXPECT_GT(editorink, 100);
  else
    EXPECT_EQ(editorink, 0);
}

TEST_F(mainmenutest, PracticeRunsTheGameLoopUntilAQuitEvent) {
  qvtest::xpointer xp;
  if (!xp.ready()) GTEST_SKIP() << "no XTest on this X server";
  pointer = &xp;
  SDL_GetWindowPosition(static_cast<SDL_Window *>(sdlwindow()), &windowx, &windowy);
  clickx = 512;
  clicky = 336;
  snprintf(playername, sizeof playername, "%s", "Practice/Player");
  framesticks.clear();
  mainmenuhook = clickhook;
  gameframehook = practiceframehook;
  mainmenu();

  ASSERT_GE(framesticks.size(), 12u) << "the click on Practice did not start a game";
  for (size_t f = 0; f < framesticks.size(); f++) {
    EXPECT_GE(framesticks[f], 1) << "frame " << f;
    EXPECT_LE(framesticks[f], 5) << "frame " << f;
  }
  EXPECT_EQ(quit, 1);
  EXPECT_EQ(gamemode, 0);
  EXPECT_EQ(isserver, 1);
  EXPECT_EQ(runningroundlength, 25200);
  EXPECT_EQ(runningmaxplayers, 1);
  EXPECT_EQ(openport, 0);
  EXPECT_EQ(announceserver, 0);
  EXPECT_EQ(insession, 0);
  EXPECT_EQ(mousecaptured, 0);
  EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
  ASSERT_EQ(localplayer, 0);
  EXPECT_STREQ(players[0].name, "Practice Player");

  // The per-tick trace only in the debug switch's build (or where the player made it).
  std::ifstream log(folder.path() + "/debuglog.txt", std::ios::binary);
  std::stringstream text;
  text << log.rdbuf();
  if (qvtest::debugon())
    EXPECT_EQ(text.str().substr(0, 5), "log\r\n");
  else
    EXPECT_TRUE(text.str().empty()) << "a release game made debuglog.txt";
}

TEST_F(mainmenutest, PressAndReleaseWithinOneFrameIsAClick) {
  qvtest::xpointer xp;
  if (!xp.ready()) GTEST_SKIP() << "no XTest on this X server";
  pointer = &xp;
  SDL_GetWindowPosition(static_cast<SDL_Window *>(sdlwindow()), &windowx, &windowy);
  const box &b = linkboxes[1];
  clickx = b.x + b.width / 2;
  clicky = b.y + b.height / 2;
  openedurls.clear();
  openurllauncher = recordurl;
  mainmenuhook = quickclickhook;
  mainmenu();
  ASSERT_EQ(openedurls.size(), 1u) << "the quick click was lost";
  EXPECT_EQ(openedurls[0], makerpageurl);
  EXPECT_EQ(quit, 0);
}

class linkbuttontest : public mainmenutest, public ::testing::WithParamInterface<int> {};

TEST_P(linkbuttontest, OpensItsPageThenEndsTheMenu) {
  qvtest::xpointer xp;
  if (!xp.ready()) GTEST_SKIP() << "no XTest on this X server";
  pointer = &xp;
  SDL_GetWindowPosition(static_cast<SDL_Window *>(sdlwindow()), &windowx, &windowy);
  const box &b = linkboxes[GetParam()];
  clickx = b.x + b.width / 2;
  clicky = b.y + b.height / 2;
  openedurls.clear();
  openurllauncher = recordurl;
  mainmenuhook = clickhook;
  mainmenu();
  xp.release();
  ASSERT_EQ(openedurls.size(), 1u);
  EXPECT_EQ(openedurls[0], GetParam() == 0 ? socialpageurl : makerpageurl);
  EXPECT_EQ(quit, 0) << "the link itself ends the menu";
}

INSTANTIATE_TEST_SUITE_P(twolinks, linkbuttontest, ::testing::Values(0, 1));

TEST(openurl, StartsTheOpenerWithTheUrlAsItsOnlyArgument) {
  qvtest::scratchfolder folder;
  ASSERT_FALSE(folder.path().empty());
  std::string bin = folder.path() + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  std::string script = bin + "/xdg-open";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nout=\"" << folder.path() << "/opened\"\n"
        << "printf '%s\\n' \"$#\" > \"$out.tmp\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
        << "mv \"$out.tmp\" \"$out\"\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  const char *oldpath = getenv("PATH");
  std::string savedpath = oldpath ? oldpath : "";
  setenv("PATH", (bin + ":" + savedpath).c_str(), 1);

  const std::string url = "https://example.com/a b?x=1&y=$(touch hacked);`touch hacked2`";
  openurllauncher = launchxdgopen;
  openurl(url.c_str());
  setenv("PATH", savedpath.c_str(), 1);

  std::string opened;
  for (int wait = 0; wait < 500 && opened.empty(); wait++) {
    std::ifstream in(folder.path() + "/opened");
    std::stringstream s;
    s << in.rdbuf();
    opened = s.str();
    if (opened.empty()) usleep(10000);
  }
  EXPECT_EQ(opened, "1\n" + url + "\n");
  EXPECT_NE(access((folder.path() + "/hacked").c_str(), F_OK), 0);
  EXPECT_NE(access((folder.path() + "/hacked2").c_str(), F_OK), 0);
}

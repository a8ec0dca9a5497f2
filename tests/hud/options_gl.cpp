// The options dialogs and the "OpenGL 2.0 required" screen, run in the real window. Each
// test gives the dialog a script: the pass hook sets the mouse and the held keys after
// the dialog read the devices, so the buttons see them as real input.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/config.h"
#include "device/buttons.h"
#include "device/draw2d.h"
#include "program/gameloop.h"
#include "device/gentextures.h"
#include "device/input.h"
#include "program/mainmenu.h"
#include "device/text.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"
#include "hud/optionsmenu.h"
#include "tests/hud/dialogscript.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"
#include "program/tick.h"
#include "program/hooks.h"

using namespace qv;

namespace {

using namespace dialogscript;

// The labels of the shown mode buttons (those labelled "<w>x<h>"), in slot order, with
// their tops.
struct shownmode {
  // Copied into a std::string, so the list stays readable after the dialog rebuilds or clears its
  // button table.
  std::string label;
  // The button's top in the dialog's 1024 x 640 virtual units; mode rows are expected at 124 + 20
  // * slot.
  float y;
};
// Keeps only the labels that sscanf reads as exactly two integers around an 'x', in button-table
// order.
std::vector<shownmode> shownmodes() {
  std::vector<shownmode> list;
  for (int i = 0; i < numbuttons; i++) {
    int w = 0, h = 0;
    char rest = 0;
    // The %c catches any trailing text: "800x600" stops at the end of input and returns 2,
    // "800x600i" returns 3 and "Fullscreen" returns 0, so only the last two are skipped.
    if (sscanf(button[i].label, "%dx%d%c", &w, &h, &rest) == 2) list.push_back({button[i].label, button[i].y});
  }
  return list;
}
// Linear search that returns the first slot with an equal label, or -1; the page test uses it only
// to ask whether "Up" or "Down" is shown.
int findbutton(const char *label) {
  for (int i = 0; i < numbuttons; i++)
    if (strcmp(button[i].label, label) == 0) return i;
  return -1;
}

// No key held and no button down, as between two dialogs run by hand.
void freshinput() {
  // Both the current and the previous key and mouse states are zeroed, so the first pass of the
  // next case finds no change to read as a press or a release.
  memset(keystate, 0, sizeof keystate);
  memset(oldkeystate, 0, sizeof oldkeystate);
  mouse = mousestate{};
  oldmouse = mousestate{};
}

// Filled by recordpage, which SetUp installs as openurllauncher, so a test sees every url a dialog
// asks to open and nothing is launched.
std::vector<std::string> openedpages;
int recordpage(const char *url) {
  openedpages.push_back(url);
  return 1;
}

// SetUp puts every global the dialogs read into a known state and hooks runscript into each pass.
// TearDown returns the window to 1024 x 640 windowed and restores the display-mode table saved in
// SetUp.
class dialogtest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded at most once across tests; the dialogs need the fonts to draw their labels.
    loadfontsonce();
    quit = 0;
    insession = 0;
    numbuttons = 0;
    clearbuttonclicks();
    freshinput();
    textfocus = 0;
    fullscreen = 0;
    videocolordepth = 32;
    soundvolume = 50;
    musicvolume = 50;
    setcpuaffinity = 0;
    voicechat = 1;
    voiceholdtotalk = 1;
    // key_leftctrl is the binding that PushToTalkBinding expects to stay in place whenever nothing
    // gets bound.
    voicekey = key_leftctrl;
    voicemb = 0;
    // passesrun, passlimit and script are the dialogscript state that runscript works from; each
    // test starts them afresh.
    passesrun = 0;
    passlimit = 300;
    script = nullptr;
    openedpages.clear();
    // Each dialog pass calls runscript, which hands the pass number to the test's script after the
    // devices were read.
    dialogpasshook = runscript;
    openurllauncher = recordpage;
    // The live mode table is copied here so TearDown can undo builddisplaymodes and setmodes.
    savedmodes.assign(displaymodes, displaymodes + numdisplaymodes);
  }
  void TearDown() override {
    dialogpasshook = nullptr;
    dialogframehook = nullptr;
    openurllauncher = launchxdgopen;
    script = nullptr;
    quit = 0;
    insession = 0;
    fullscreen = 0;
    numbuttons = 0;
    clearbuttonclicks();
    memset(keystate, 0, sizeof keystate);
    memset(oldkeystate, 0, sizeof oldkeystate);
    // Later tests assert videowidth 1024 and screenwidth 1024, so a mode applied by one test must
    // not outlive it.
    resizewindow(1024, 640, 0);
    screenwidth = 1024;
    screenheight = 640;
    // The count is restored first and then the entries, giving back exactly the table SetUp
    // copied.
    numdisplaymodes = int(savedmodes.size());
    std::copy(savedmodes.begin(), savedmodes.end(), displaymodes);
  }
  // Replaces the table as given, with no live-window mode appended. The ASSERT leaves only this
  // helper on failure, not the calling test.
  void setmodes(const std::vector<displaymode> &modes) {
    ASSERT_LE(modes.size(), size_t(maxdisplaymodes));
    std::copy(modes.begin(), modes.end(), displaymodes);
    numdisplaymodes = int(modes.size());
  }
  // The display-mode table as it was before the test.
  std::vector<displaymode> savedmodes;
};

// ---------------------------------------------------------------------------
// The options dialog.

TEST_F(dialogtest, ApplyingAModeResizesTheWindow) {
  // The 320 x 240 mode is too narrow to be listed, and the live 1024 x 640 window is added last,
  // as the comment beside the call shows.
  const int widths[] = {640, 800, 320, 1280}, heights[] = {480, 600, 240, 720};
  builddisplaymodes(widths, heights, 4);  // 640x480 800x600 320x240 1280x720 1024x640
  std::vector<shownmode> listed;
  // Passes 0 and 1 press and release the second mode row, and passes 2 and 3 do the same for
  // "Apply".
  script = [&](int pass) {
    if (pass == 0) listed = shownmodes();
    // The second row's top is 124 + 20 = 144, so y 154 falls inside the "800x600" button.
    if (pass == 0) setmouse(84, 154, 1);  // "800x600"
    if (pass == 1) setmouse(84, 154, 0);
    if (pass == 2) setmouse(560, 14, 1);  // "Apply", its box ending at x 640
    if (pass == 3) setmouse(560, 14, 0);
  };
  optionsmenu();
  EXPECT_EQ(passesrun, 3) << "the dialog ends at the top of the pass after the click";

  ASSERT_EQ(listed.size(), 4u) << "a mode narrower than 640 is not listed";
  const char *labels[] = {"640x480", "800x600", "1280x720", "1024x640"};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(listed[i].label, labels[i]);
    EXPECT_FLOAT_EQ(listed[i].y, 124 + 20 * i) << "no gap where the narrow mode was";
  }

  // aspect is height over width: 600 / 800 = 0.75.
  EXPECT_EQ(videowidth, 800);
  EXPECT_EQ(videoheight, 600);
  EXPECT_EQ(screenwidth, 800);
  EXPECT_EQ(screenheight, 600);
  EXPECT_FLOAT_EQ(aspect, 0.75f);
  EXPECT_EQ(videocolordepth, 32) << "the window gives 8 red bits under Xvfb at depth 24";
  EXPECT_EQ(fullscreen, 0);
  int w = 0, h = 0;
  // Checks the real SDL window as well as the globals, so the resize is known to have reached SDL.
  SDL_GetWindowSize(static_cast<SDL_Window *>(sdlwindow()), &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(SDL_GetWindowFlags(static_cast<SDL_Window *>(sdlwindow())) & SDL_WINDOW_FULLSCREEN, 0u);

  // The next frame fills the new size: the far corner of an 800 x 600 window is drawn.
  glViewport(0, 0, videowidth, videoheight);
  // Clears to pure green at the new viewport and reads the last column and row of 800 x 600; the
  // corner's green channel shows the framebuffer covers the new size.
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  qvtest::rgba corner = qvtest::readpixel(799, 599);
  EXPECT_EQ(corner.g, 255);
}

// Passes 0 to 5 choose 800x600, toggle "Fullscreen" and drag the sound slider to its right end;
// Escape at pass 6 gives seven passes in all.
TEST_F(dialogtest, BackKeepsLiveEditsButDropsTheModeAndFullscreenChoice) {
  const int widths[] = {640, 800}, heights[] = {480, 600};
  builddisplaymodes(widths, heights, 2);
  script = [](int pass) {
    if (pass == 0) setmouse(84, 154, 1);  // "800x600"
    if (pass == 1) setmouse(84, 154, 0);
    if (pass == 2) setmouse(84, 74, 1);  // "Fullscreen"
    if (pass == 3) setmouse(84, 74, 0);
    if (pass == 4) setmouse(478, 250, 1);  // the right end of "Sound Volume"
    if (pass == 5) setmouse(478, 250, 0);
    if (pass == 6) keystate[key_escape] = 1;
  };
  optionsmenu();
  EXPECT_EQ(passesrun, 7);
  // The volume is changed as the slider moves and survives "Back", while the music volume is left
  // at its SetUp value.
  EXPECT_EQ(soundvolume, 100);
  EXPECT_EQ(musicvolume, 50);
  EXPECT_EQ(fullscreen, 0);
  EXPECT_EQ(videowidth, 1024);
  EXPECT_EQ(videoheight, 640);
  EXPECT_EQ(screenwidth, 1024);
}

// Only one 32-bit mode is listed, and the key "A" presses "Apply" with no mode selected.
TEST_F(dialogtest, ApplyWithoutAModeOnlyStoresFullscreen) {
  const int widths[] = {800}, heights[] = {600};
  builddisplaymodes(widths, heights, 1);
  videocolordepth = 16;  // no listed mode matches the live window: nothing is selected
  ASSERT_EQ(currentdisplaymode(), -1);
  script = [](int pass) {
    if (pass == 0) setmouse(84, 74, 1);  // "Fullscreen"
    if (pass == 1) setmouse(84, 74, 0);
    if (pass == 2) keystate[key_a] = 1;  // "Apply"
  };
  optionsmenu();
  EXPECT_EQ(passesrun, 3);
  // fullscreen keeps the choice, while videofullscreen and the window flag show the live window
  // was not switched.
  EXPECT_EQ(fullscreen, 1);
  EXPECT_EQ(videofullscreen, 0);
  EXPECT_EQ(videowidth, 1024);
  EXPECT_EQ(screenwidth, 1024);
  EXPECT_EQ(videocolordepth, 16);
  EXPECT_EQ(SDL_GetWindowFlags(static_cast<SDL_Window *>(sdlwindow())) & SDL_WINDOW_FULLSCREEN, 0u);
}

// Eight mode slots make a page. "twenty" splits 8, 8, 4 into three pages; "eight" fills one page
// with no "Down".
TEST_F(dialogtest, ModeListPages) {
  struct testcase {
    const char *name;
    std::vector<displaymode> modes;
    std::vector<std::vector<std::string>> pages;
  };
  std::vector<displaymode> twenty, mixed;
  for (int i = 0; i < 20; i++) twenty.push_back({640 + 16 * i, 480, 32});
  // Narrow and 16-bit modes are never listed but still take their place in a page.
  mixed = {{320, 200, 32}, {800, 600, 16}, {640, 480, 32}, {800, 600, 32},  {1024, 768, 32},
           {600, 400, 32}, {1152, 864, 32}, {1280, 720, 32}, {1280, 1024, 16}, {1600, 900, 32}};
  // Builds "<w>x<h>" labels for the modes at indices from up to, but not including, to.
  auto labels = [](const std::vector<displaymode> &modes, int from, int to) {
    std::vector<std::string> list;
    for (int i = from; i < to; i++) list.push_back(std::to_string(modes[i].width) + "x" + std::to_string(modes[i].height));
    return list;
  };
  const testcase cases[] = {
      {"twenty", twenty, {labels(twenty, 0, 8), labels(twenty, 8, 16), labels(twenty, 16, 20)}},
      {"mixed", mixed, {{"640x480", "800x600", "1024x768", "1152x864", "1280x720"}, {"1600x900"}}},
      {"eight", std::vector<displaymode>(twenty.begin(), twenty.begin() + 8), {labels(twenty, 0, 8)}},
  };
  for (const testcase &t : cases) {
    SCOPED_TRACE(t.name);
    freshinput();
    setmodes(t.modes);
    std::vector<std::vector<std::string>> seen;
    std::vector<int> ups, downs;
    const int numpages = int(t.pages.size());
    script = [&](int pass) {
      // Two passes per page: look and press "Down", then release. At the last page go
      // back up once to see "Up" work, then leave.
      int step = pass / 2, pressing = pass % 2 == 0;
      // step counts pages; the page on screen is recorded on the pressing pass, before that pass's
      // press takes effect.
      if (step < numpages) {
        if (pressing) {
          std::vector<std::string> names;
          for (const shownmode &m : shownmodes()) names.push_back(m.label);
          seen.push_back(names);
          ups.push_back(findbutton("Up") >= 0);
          downs.push_back(findbutton("Down") >= 0);
        }
        // "Down" sits at y 274 and "Up" at y 134; a single page has neither, so Escape ends it at
        // once.
        if (step < numpages - 1)
          setmouse(204, 274, pressing);  // "Down"
        else if (numpages > 1)
          setmouse(204, 134, pressing);  // "Up"
        else
          keystate[key_escape] = pressing;
      } else if (step == numpages) {
        if (pressing) {
          std::vector<std::string> names;
          for (const shownmode &m : shownmodes()) names.push_back(m.label);
          seen.push_back(names);
        }
        keystate[key_escape] = pressing;
      }
    };
    optionsmenu();
    // Each page must be seen once; the extra entry after "Up" is checked separately below.
    ASSERT_GE(seen.size(), size_t(numpages));
    for (int p = 0; p < numpages; p++) {
      SCOPED_TRACE(p);
      EXPECT_EQ(seen[p], t.pages[p]);
      // "Up" is shown only after the first page, and "Down" only before the last.
      EXPECT_EQ(ups[p], p > 0);
      EXPECT_EQ(downs[p], p < numpages - 1);
    }
    if (numpages > 1) {
      ASSERT_EQ(seen.size(), size_t(numpages + 1));
      EXPECT_EQ(seen[numpages], t.pages[numpages - 2]) << "\"Up\" goes back one page";
    }
    // Paging and leaving with Escape apply no mode.
    EXPECT_EQ(videowidth, 1024);
  }
}

using qvtest::pushkey;

// Each case clicks one field, clears it and types a value; the other two settings must keep their
// starting values.
TEST_F(dialogtest, NetworkFieldsTakeTypedValues) {
  struct testcase {
    const char *name;
    int x, y;  // a point near the right end of the field
    const char *typed;
    int port, bandwidth;
    const char *server;
  } cases[] = {
      {"port", 660, 250, "7777", 7777, 20000, "Old Name"},
      {"bandwidth", 660, 290, "123456789", 5000, 12345678, "Old Name"},  // 8 digits at most
      {"server name", 660, 330, "hq", 5000, 20000, "hq"},
  };
  for (const testcase &t : cases) {
    SCOPED_TRACE(t.name);
    freshinput();
    port = 5000;
    servermaxbytespersecond = 20000;
    snprintf(servername, servernamesize, "%s", "Old Name");
    script = [&](int pass) {
      if (pass == 0) setmouse(t.x, t.y, 1);
      if (pass == 1) {
        setmouse(t.x, t.y, 0);
        pushkey(SDL_SCANCODE_END, SDLK_END);
        // End and then twelve backspaces delete more characters than "Old Name" (8) or "20000" (5)
        // holds.
        for (int i = 0; i < 12; i++) pushkey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
        for (const char *c = t.typed; *c; c++) {
          // SDL numbers its scancodes 1 to 9 in a run with 0 after 9, so '0' needs its own case;
          // letters run in order from SDL_SCANCODE_A.
          if (*c >= '0' && *c <= '9')
            pushkey(*c == '0' ? SDL_SCANCODE_0 : SDL_Scancode(SDL_SCANCODE_1 + (*c - '1')), *c);
          else
            pushkey(SDL_Scancode(SDL_SCANCODE_A + (*c - 'a')), *c);
        }
        // Return ends typing into the field, and from then on Escape again means "Back".
        pushkey(SDL_SCANCODE_RETURN, SDLK_RETURN);
      }
      if (pass == 4) keystate[key_escape] = 1;  // the field has let go: Escape is "Back" again
    };
    optionsmenu();
    EXPECT_EQ(passesrun, 5);
    EXPECT_EQ(port, t.port);
    EXPECT_EQ(servermaxbytespersecond, t.bandwidth);
    EXPECT_STREQ(servername, t.server);
  }
}

// The test needs processor 0 and at least one other, or being pinned to processor 0 could not be
// told apart from the starting mask.
TEST_F(dialogtest, CpuAffinityIsSetOnLeavingWhenSwitchedOn) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  if (!CPU_ISSET(0, &before) || CPU_COUNT(&before) < 2) GTEST_SKIP() << "needs processor 0 and one more";
  struct testcase {
    const char *name;
    int clicktoggle;
    int setting, pinned;
  } cases[] = {{"left off", 0, 0, 0}, {"switched on in the dialog", 1, 1, 1}};
  for (const testcase &t : cases) {
    SCOPED_TRACE(t.name);
    freshinput();
    setcpuaffinity = 0;
    script = [&](int pass) {
      // Without the press at pass 0, the release at pass 1 does nothing and the toggle stays off.
      if (pass == 0 && t.clicktoggle) setmouse(400, 350, 1);  // "Set CPU affinity"
      if (pass == 1) setmouse(400, 350, 0);
      if (pass == 2) keystate[key_escape] = 1;
    };
    optionsmenu();
    cpu_set_t after;
    CPU_ZERO(&after);
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    // The mask is put back right after it is read, so no later test runs pinned to one processor.
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(setcpuaffinity, t.setting);
    // Pinned means the mask holds processor 0 alone.
    EXPECT_EQ(CPU_COUNT(&after) == 1 && CPU_ISSET(0, &after), t.pinned == 1);
  }
  setcpuaffinity = 0;
}

// ---------------------------------------------------------------------------
// Both dialogs keep a running game going, one tick per pass, and only in a game.

TEST_F(dialogtest, InSessionEveryPassRunsOneTick) {
  // The fake clock makes the dialog's time read as whatever setms gives, so the ticks can be
  // counted exactly.
  qvtest::fakeclock clock;
  struct testcase {
    const char *name;
    void (*dialog)();
    int session;
    uint32_t ticked;
  } cases[] = {
      {"options in a game", optionsmenu, 1, 5 * tickperiod},
      {"options in the menu", optionsmenu, 0, 0},
      {"voice in a game", voiceoptionsmenu, 1, 5 * tickperiod},
      {"voice in the menu", voiceoptionsmenu, 0, 0},
  };
  const int savedpaused = tickstate.paused;
  const uint32_t savedlasttick = tickstate.lasttick;
  // The paused flag and the last tick time are saved first and restored after the loop, so other
  // tests see the tick state unchanged.
  tickstate.paused = 1;  // the tick runs its pacing but leaves the world alone
  registerprogramhooks();  // the dialogs reach the tick through the hook the start-up fills
  for (const testcase &t : cases) {
    SCOPED_TRACE(t.name);
    freshinput();
    qvtest::fakeclock::setms(1000);
    tickstate.lasttick = 800;  // 200 ms behind: every call finds a tick due
    insession = t.session;
    script = [](int pass) {
      if (pass == 4) keystate[key_escape] = 1;
    };
    t.dialog();
    EXPECT_EQ(passesrun, 5);
    // Each due tick moves lasttick on by tickperiod, so five passes in a game add 5 * tickperiod,
    // and out of a game nothing moves.
    EXPECT_EQ(tickstate.lasttick - 800, t.ticked);
  }
  tickstate.paused = savedpaused;
  tickstate.lasttick = savedlasttick;
}

// The quit event is pushed from pass 1, after that pass read its input, so the next pass picks it
// up.
TEST_F(dialogtest, AQuitEventEndsEveryDialog) {
  struct testcase {
    const char *name;
    void (*dialog)();
  } cases[] = {{"options", optionsmenu}, {"voice", voiceoptionsmenu}, {"opengl", openglrequiredmenu}};
  for (const testcase &t : cases) {
    SCOPED_TRACE(t.name);
    freshinput();
    quit = 0;
    script = [](int pass) {
      if (pass == 1) {
        SDL_Event event;
        memset(&event, 0, sizeof event);
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
      }
    };
    t.dialog();
    EXPECT_EQ(quit, 1);
    EXPECT_EQ(passesrun, 3) << "the pass that polled the event finishes, then the loop stops";
    // Quitting the "OpenGL 2.0 required" screen must not open a vendor page.
    EXPECT_TRUE(openedpages.empty());
  }
  quit = 0;
}

// ---------------------------------------------------------------------------
// The voice options dialog: binding push to talk.

TEST_F(dialogtest, PushToTalkBinding) {
  // Pass 0 clicks the binding button in slot 1 and pass 1 lets go. Pass 2 moves the mouse away and
  // offers the case's key or buttons, pass 3 checks whether the button still listens, and pass 4
  // clicks "Back".
  struct testcase {
    const char *name;
    int scancode;     // key pressed while listening, 0 none
    int mousemask;    // mouse buttons held while listening
    int voicekeyafter, voicembafter;
    int stilllistening;
  } cases[] = {
      {"letter key", SDL_SCANCODE_K, 0, SDL_SCANCODE_K, 0, 0},
      {"space", SDL_SCANCODE_SPACE, 0, SDL_SCANCODE_SPACE, 0, 0},
      {"mouse button 4", 0, SDL_BUTTON_X1MASK, key_leftctrl, SDL_BUTTON_X1MASK, 0},
      {"mouse button 5", 0, SDL_BUTTON_X2MASK, key_leftctrl, SDL_BUTTON_X2MASK, 0},
      {"middle button is not taken", 0, SDL_BUTTON_MMASK, key_leftctrl, 0, 1},
      {"Escape cancels", SDL_SCANCODE_ESCAPE, 0, key_leftctrl, 0, 0},
      {"a key without a name", SDL_SCANCODE_F12, 0, key_leftctrl, 0, 1},
  };
  for (const testcase &t : cases) {
    SCOPED_TRACE(t.name);
    freshinput();
    voicekey = key_leftctrl;
    voicemb = 0;
    int listeningafterclick = -1, listeningafterinput = -1, bindlabel = -1;
    script = [&](int pass) {
      if (pass == 0) setmouse(240, 412, 1);  // the binding button
      if (pass == 1) {
        setmouse(240, 412, 0);
        // The slot-1 button's clicked flag stands for listening, and while it listens the 256 x 24
        // button has an empty label.
        listeningafterclick = button[1].clicked;
        bindlabel = button[1].width == 256 && button[1].height == 24 && button[1].label[0] == 0;
      }
      if (pass == 2) {
        setmouse(600, 600, 0);
        if (t.scancode) keystate[t.scancode] = 1;
        // The mask is set after the move so the buttons are held while the pointer is away from
        // every button.
        mouse.buttons = t.mousemask;
      }
      if (pass == 3) listeningafterinput = button[1].clicked;
      if (pass == 4) setmouse(84, 14, 1);  // "Back"
    };
    voiceoptionsmenu();
    EXPECT_EQ(passesrun, 5) << "only \"Back\" ends the dialog";
    EXPECT_EQ(bindlabel, 1);
    EXPECT_EQ(listeningafterclick, 1);
    EXPECT_EQ(listeningafterinput, t.stilllistening);
    EXPECT_EQ(voicekey, t.voicekeyafter);
    EXPECT_EQ(voicemb, t.voicembafter);
    // Every case, including the ignored and cancelled ones, leaves voicekey within the scancode
    // table.
    EXPECT_GE(voicekey, 0);
    EXPECT_LT(voicekey, numscancodes);
  }
}

// Slot 0 is "Back" on Escape, and slot 1 is the binding button only with both chat and push to
// talk on; the labels from slot 2 onward are compared.
TEST_F(dialogtest, VoiceButtonsFollowTheSettings) {
  struct testcase {
    int chat, holdtotalk;
    std::vector<std::string> labels;  // after "Back" and the slot-1 record
    int bindbutton;                   // slot 1 is the 256 x 24 binding button
  } cases[] = {
      {1, 1, {"Use push to talk", "Voice Chat"}, 1},
      {1, 0, {"Voice Minimum", "Use push to talk", "Voice Chat"}, 0},
      {0, 1, {"Voice Chat"}, 0},
      {0, 0, {"Voice Chat"}, 0},
  };
  for (const testcase &t : cases) {
    SCOPED_TRACE(testing::Message() << t.chat << t.holdtotalk);
    freshinput();
    voicechat = t.chat;
    voiceholdtotalk = t.holdtotalk;
    // 5000 lies outside the scancode range, so this also checks that drawing the dialog leaves
    // such a value alone.
    voicekey = 5000;  // a bad value from the config file is shown as no name
    std::vector<std::string> labels;
    int bind = -1, escapekey = -1;
    script = [&](int pass) {
      if (pass == 0) {
        // Everything is read on pass 0, and the same pass's Escape ends the dialog after one pass.
        for (int i = 2; i < numbuttons; i++) labels.push_back(button[i].label);
        bind = button[1].width == 256;
        escapekey = button[0].key;
        keystate[key_escape] = 1;
      }
    };
    voiceoptionsmenu();
    EXPECT_EQ(passesrun, 1);
    EXPECT_EQ(labels, t.labels);
    EXPECT_EQ(bind, t.bindbutton);
    EXPECT_EQ(escapekey, int(key_escape));
    EXPECT_EQ(voicekey, 5000) << "the dialog changes the key only when one is bound";
  }
}

TEST_F(dialogtest, VoiceMinimumSliderSetsTheThreshold) {
  voiceholdtotalk = 0;
  voicemin = 0;
  script = [](int pass) {
    // x 240 = 112 + 4 + 124, the point the test treats as the middle of the slider's track.
    if (pass == 0) setmouse(112 + 4 + 124, 412, 1);  // the middle of the slider's track
    if (pass == 1) setmouse(112 + 4 + 124, 412, 0);
    if (pass == 2) keystate[key_escape] = 1;
  };
  voiceoptionsmenu();
  EXPECT_EQ(passesrun, 3);
  EXPECT_EQ(voicemin, 16384);
}

// ---------------------------------------------------------------------------
// The "OpenGL 2.0 required" screen.

// The frame the dialog drew, read before the swap.
std::vector<unsigned char> framepixels;

// Counts the lit pixels (any channel above 128) of a window rectangle.
int litpixels(const std::vector<unsigned char> &pixels, int x0, int y0, int x1, int y1) {
  // Walks the half-open rectangle [x0, x1) x [y0, y1), given in window coordinates with y going
  // down.
  int count = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      // The read-back rows run bottom-up with 4 bytes per pixel, so window row y is buffer row
      // videoheight - 1 - y.
      const unsigned char *p = &pixels[(size_t(videoheight - 1 - y) * videowidth + x) * 4];
      if (p[0] > 128 || p[1] > 128 || p[2] > 128) count++;
    }
  return count;
}

TEST_F(dialogtest, OpenGLRequiredScreenShowsItsTextAndButtons) {
  std::vector<std::string> labels;
  std::vector<std::vector<float>> boxes;
  framepixels.clear();
  // framepixels is global because the frame hook below captures nothing; this reference reads it
  // under a local name.
  const std::vector<unsigned char> &shown = framepixels;
  script = [&](int pass) {
    if (pass == 0)
      for (int i = 0; i < numbuttons; i++) {
        labels.push_back(button[i].label);
        boxes.push_back({button[i].x, button[i].y, button[i].width, button[i].height});
      }
    if (pass == 1) keystate[key_escape] = 1;  // "Exit"
  };
  // The hook runs for each pass, and the window is read only on pass 0, the same pass whose
  // buttons were recorded.
  dialogframehook = [](int pass) {
    if (pass == 0) framepixels = qvtest::readwindow();
  };
  openglrequiredmenu();
  EXPECT_EQ(passesrun, 2);
  EXPECT_TRUE(openedpages.empty()) << "\"Exit\" opens no page";
  const std::vector<std::string> expected = {"Exit", "NVidia webpage", "ATI/AMD webpage", "Intel webpage"};
  EXPECT_EQ(labels, expected);
  const std::vector<std::vector<float>> expectedboxes = {
      {0, 0, 128, 20}, {448, 192, 128, 24}, {448, 216, 128, 24}, {448, 240, 128, 24}};
  EXPECT_EQ(boxes, expectedboxes);

  ASSERT_EQ(videowidth, 1024);  // one window pixel per virtual unit
  // One RGBA byte quad for each pixel of the 1024 x 640 window.
  ASSERT_EQ(shown.size(), size_t(1024) * 640 * 4);
  // "OpenGL 2.0 required" and the drivers line, centred on x 512.
  EXPECT_GT(litpixels(shown, 432, 128, 592, 144), 100);
  EXPECT_GT(litpixels(shown, 200, 144, 824, 160), 300);
  // The three driver strings at x 4.
  for (int y : {320, 336, 352}) EXPECT_GT(litpixels(shown, 4, y, 200, y + 16), 60) << y;
  // Nothing between the text blocks and far right.
  EXPECT_EQ(litpixels(shown, 700, 400, 1000, 600), 0);
}

TEST_F(dialogtest, VendorButtonOpensItsPageOnceAndEndsTheScreen) {
  for (int v = 0; v < numvendorpages; v++) {
    SCOPED_TRACE(v);
    freshinput();
    openedpages.clear();
    script = [v](int pass) {
      // Row v spans y 192 + 24v to 216 + 24v, so y 204 + 24v is its middle. A press alone opens
      // the page and ends the screen on pass 0.
      if (pass == 0) setmouse(512, 204 + 24 * v, 1);
      if (pass == 1) setmouse(512, 204 + 24 * v, 0);  // never reached
    };
    openglrequiredmenu();
    EXPECT_EQ(passesrun, 1);
    ASSERT_EQ(openedpages.size(), 1u);
    EXPECT_EQ(openedpages[0], vendorpages[v]);
    EXPECT_EQ(openedpages[0].rfind("https://", 0), 0u);
  }
  // Each pair of vendor pages is compared once, so no two buttons open the same url.
  for (int a = 0; a < numvendorpages; a++)
    for (int b = a + 1; b < numvendorpages; b++) EXPECT_STRNE(vendorpages[a], vendorpages[b]);
}

}  // namespace

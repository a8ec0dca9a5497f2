// Text that fits its screen: the host screen, the server browser with rows, the options
// and voice options dialogs, the info page with long corporation lines and a car
// driver's HUD with both hands full, each drawn in the real window. Where each text went
// is read back from printtext's record: no text leaves the screen, lies over another,
// reaches into a button's box it does not lie in (a label over its field), or covers a
// dial. The pictures are kept in the test's working folder as layout-*.png.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/gentextures.h"
#include "device/input.h"
#include "device/text.h"
#include "device/window.h"
#include "frame/camera.h"
#include "frame/config.h"
#include "frame/frame.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "hud/hud.h"
#include "hud/optionsmenu.h"
#include "hud/playerhud.h"
#include "net/browser.h"
#include "net/net.h"
#include "net/screens.h"
#include "physics/bodies.h"
#include "tests/hud/dialogscript.h"
#include "tests/support/glsupport.h"
#include "tests/support/screenlayout.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

// The layout of a dialog's third pass, read back as it is drawn; the dialog then ends.
std::string dialogpicture;
std::function<void()> dialogsetup;
int dialogchecked;
void recordpass(int pass) {
  if (pass == 0 && dialogsetup) dialogsetup();
  if (pass == 2) qvtest::recordtexts();
  if (pass >= 3) quit = 1;
}
void checkframe(int pass) {
  if (pass != 2) return;
  qvtest::expectlayout(dialogpicture);
  dialogchecked = 1;
}

class screenlayout : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogscript::loadfontsonce();
    qvtest::measureinkbands();
    dialogscript::resetinput();
    dialogsetup = nullptr;
    dialogpasshook = recordpass;
    dialogframehook = checkframe;
    netscreenhooks.gameloop = nullptr;
  }
  void TearDown() override {
    qvtest::stoprecordingtexts();
    dialogpasshook = nullptr;
    dialogframehook = nullptr;
    dialogsetup = nullptr;
    quit = 0;
    numbuttons = 0;
    clearbuttonclicks();
  }
  // Runs a dialog for three passes and checks the third.
  static void checkdialog(void (*dialog)(), const char *picture) {
    dialogpicture = picture;
    dialogchecked = 0;
    dialog();
    quit = 0;
    EXPECT_EQ(dialogchecked, 1) << picture << " was not drawn";
  }
};

TEST_F(screenlayout, HostScreen) {
  openport = 1;
  announceserver = 1;
  maxnumofplayers = 16;
  roundtime = 10;
  snprintf(servername, servernamesize, "%s", "A Long Server Name For 24");
  checkdialog(hostmenu, "layout-host.png");
}

TEST_F(screenlayout, ServerBrowser) {
  masteraddress.address = 0;
  dialogsetup = [] {
    numaddressrows = numlanrows = 0;  // no queries onto this machine's networks
    // Rows as the hosts' answers make them: a long name, the most players, another version.
    static const struct {
      const char *name;
      int version, players, most, ping, mode;
    } rows[] = {{"Window Host", protocolversion, 3, 12, 17, 3},
                {"The Longest Server Name There", protocolversion, 32, 32, 999, 4},
                {"Old Host", 24, 1, 8, 123, 3}};
    browser.numrows = 0;
    for (const auto &r : rows) {
      serverlistentry &e = browser.rows[browser.numrows++];
      e = {};
      snprintf(e.name, sizeof e.name, "%s", r.name);
      e.version = r.version;
      e.players = r.players;
      e.maxplayers = r.most;
      e.ping = r.ping;
      e.gamemode = r.mode;
      e.address = 0x7f000001u;
      e.port = 27584 + browser.numrows;
    }
    browser.selected = 0;  // "Join" shows
    snprintf(browser.notice, sizeof browser.notice, "%s", "Not an address: 300.1.2.3");
  };
  checkdialog(serverbrowser, "layout-browser.png");
}

TEST_F(screenlayout, OptionsDialogs) {
  checkdialog(optionsmenu, "layout-options.png");
  voicechat = 1;
  voiceholdtotalk = 0;
  checkdialog(voiceoptionsmenu, "layout-voiceoptions.png");
  voiceholdtotalk = 1;
  checkdialog(voiceoptionsmenu, "layout-voiceoptions-pushtotalk.png");
  voicechat = 0;
}

// The game screens, drawn as the frame draws its 2D layer.
class hudlayout : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogscript::loadfontsonce();
    qvtest::measureinkbands();
    static int loaded = 0;
    if (!loaded) {
      initbullettypes();
      inititemtypes();
      loaded = 1;
    }
    setvirtualscreen(1024, 640);
    clear();
  }
  void TearDown() override {
    qvtest::stoprecordingtexts();
    clear();
  }
  static void clear() {
    for (player &p : players) p = {};
    for (human &h : humans) h = {};
    for (object &o : objects) o = {};
    for (stock &s : stocks) s = {};
    memset(keystate, 0, sizeof keystate);
    roundstate = 0;
    gamemode = 0;
    infopage = 0;
    menuopen = 0;
    numbuttons = 0;
    localplayer = -1;
  }
  static void draw(const char *picture, const std::vector<qvtest::keepclear> &shapes = {}) {
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    begin2d();
    qvtest::recordtexts();
    drawplayerhud(localplayer);
    drawgamehud();
    qvtest::expectlayout(picture, shapes);
  }
};

TEST_F(hudlayout, InfoPageWithTheLargestPrices) {
  gamemode = 3;
  roundstate = 2;
  infopage = 1;
  localplayer = 0;
  player &pl = players[0];
  pl.active = 1;
  pl.team = 2;
  pl.human = -1;
  pl.money = 2000000000;
  pl.shares = 5000;
  // The widest price a line can show, in the last column, by the square's edge.
  for (int c = 0; c < numofstocks; c++) stocks[c].shownprice = c == 2 ? 2147483647 : 1234567 * (c + 1);
  draw("layout-infopage.png");
}

TEST_F(hudlayout, CarDriverWithBothHandsFull) {
  roundstate = 2;
  camera.zoom = 1;
  localplayer = 0;
  player &pl = players[0];
  pl.active = 1;
  pl.human = 3;
  pl.health = 100;
  pl.controlkind = 2;
  pl.handslots[0] = {1, {itemm16magazine | (30 << 8)}};
  pl.handslots[1] = {1, {item9mmmagazine | (12 << 8)}};
  pl.handslots[2] = {1, {itemak47}};
  humans[3].active = 1;
  humans[3].object = 5;
  humans[3].seat = 0;
  objects[5].active = 1;
  objects[5].velocity[0] = 0.5f;
  // The dials of the car's driver, where the HUD draws them.
  draw("layout-carhud.png", {qvtest::cleardisc(548, 544, 36, "the speedometer"),
                             qvtest::cleardisc(480, 544, 32, "the rev counter")});
}

}  // namespace

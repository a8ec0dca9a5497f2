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
#include "hud/playermenu.h"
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
    keptsite = sites[0];
    keptsites = numofsites;
    clear();
  }
  void TearDown() override {
    qvtest::stoprecordingtexts();
    clear();
    sites[0] = keptsite;
    numofsites = keptsites;
  }
  // The city's first site and count of sites, which a test may replace.
  site keptsite{};
  int keptsites = 0;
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
    help = 0;
    mouse = {};
    for (corporation &c : corporations) c.membercount = 0;
  }
  // The 2D layer as the frame draws it over the scene, with the tick's buttons: the player
  // HUD, the game HUD, the buttons and, while help is on, the help lines. The button list
  // is the in-game menu's: the server menu's buttons while it is open. No text may cover
  // the shapes.
  static void drawlayer(const char *picture, const std::vector<qvtest::keepclear> &shapes = {}) {
    numbuttons = 0;
    if (menuopen && localplayer >= 0) playermenu(localplayer);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    begin2d();
    qvtest::recordtexts();
    drawplayerhud(localplayer);
    drawgamehud();
    qvtest::buttonlabels labels;
    labels.first = textboxes.count;
    drawbuttons();
    labels.end = textboxes.count;
    if (help) drawhelphints();
    qvtest::expectlayout(picture, shapes, labels);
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
  drawlayer("layout-infopage.png");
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
  drawlayer("layout-carhud.png", {qvtest::cleardisc(548, 544, 36, "the speedometer"),
                                  qvtest::cleardisc(480, 544, 32, "the rev counter")});
}

}  // namespace

// The money board's corporation names, where a player meets them: choosing a team in the
// pre-round (the team buttons over the columns), after choosing (the "Observer" button),
// with H held before the first round (the columns numbered) and in the intermission (the
// prices with their change); a full board of long names and the largest worths. No name is
// under a button's box or meets another text.
TEST_F(hudlayout, MoneyBoardNamesStandClearWhereverTheBoardShows) {
  const struct {
    const char *picture;
    int roundstate, team, menuid, holdh;
  } cases[] = {{"layout-preround.png", 1, civilianteam, menuchooseteamid, 0},
               {"layout-preround-chosen.png", 1, 1, menuchooseteamid, 0},
               {"layout-firstround-h.png", 0, 2, menunone, 1},
               {"layout-intermission.png", 3, 0, menunone, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.picture);
    clear();
    gamemode = 3;
    roundstate = c.roundstate;
    localplayer = 0;
    keystate[SDL_SCANCODE_H] = uint8_t(c.holdh);
    for (int p = 0; p < 16; p++) {
      player &pl = players[p];
      pl.active = 1;
      pl.human = -1;
      pl.team = p == 0 ? c.team : p % 4 == 3 ? civilianteam : p % 4;
      pl.money = 2000000000 - p;
      pl.ready = p & 1;
      snprintf(pl.name, sizeof pl.name, "%s%d", "WWWWWWWWWWWWWW", p);
    }
    players[0].menuid = c.menuid;
    menuopen = c.menuid != menunone;
    for (int s = 0; s < numofstocks; s++) {
      stocks[s].shownprice = 499;
      stocks[s].roundstartprice = 100 + 300 * s;
    }
    drawlayer(c.picture);
  }
  keystate[SDL_SCANCODE_H] = 0;
}

// The help lines while a server menu is open, with the most lines the hands give (an open
// briefcase in the right hand, a gun in the left) and with the widest one (an empty gun,
// nothing in the left): no line meets an entry of the gun shop's menu (ten guns and
// magazines), the base's menu or the stocks menu, the longest column of the left.
TEST_F(hudlayout, HelpLinesStandClearOfTheServerMenu) {
  numofsites = 1;
  sites[0] = {};
  sites[0].kind = sitegunshop;
  stockgunshops();
  const struct {
    int menu;
    const char *name;
  } menus[] = {{menusiteid, "gunshop"}, {menubuyid, "base"}, {menustocksid, "stocks"}};
  const struct {
    int right, left;
    const char *name;
  } hands[] = {{itemopenbriefcase, itemak47, "briefcase"}, {itemak47, -1, "emptygun"}};
  for (const auto &m : menus)
    for (const auto &h : hands) {
      const std::string picture = std::string("layout-help-") + m.name + "-" + h.name + ".png";
      SCOPED_TRACE(picture);
      clear();
      gamemode = 3;
      roundstate = 2;
      localplayer = 0;
      help = 1;
      player &pl = players[0];
      pl.active = 1;
      pl.team = 0;
      pl.money = 50000;
      pl.human = 3;
      pl.health = 100;
      pl.menuid = m.menu;
      pl.menusite = 0;
      humans[3].active = 1;
      humans[3].health = 100;
      pl.handslots[0] = {1, {h.right}};
      pl.handslots[1] = {h.left < 0 ? 0 : 1, {h.left}};
      menuopen = 1;
      helpline lines[maxhelplines];
      ASSERT_GE(layouthelphints(lines, maxhelplines), h.left < 0 ? 2 : 4) << "the hints of these hands";
      drawlayer(picture.c_str());
    }
}

// A practice game on the demo city in a real window, played from scripted keys through the
// real tick and drawn as the game loop draws a frame (the scene, then the player HUD, the
// game HUD and the tick's buttons). At each stage a picture is saved in the test's working
// folder and the boxes where the HUD puts the crosshair, the money, the health, the shop
// menu's entries and the Escape menu's column are checked.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "frame/camera.h"
#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/gentextures.h"
#include "device/window.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "gameplay/sites.h"
#include "hud/controls.h"
#include "hud/hud.h"
#include "hud/playerhud.h"
#include "humans/humans.h"
#include "program/gameloop.h"
#include "program/tick.h"
#include "render/frame.h"
#include "render/scene.h"
#include "tests/hud/scriptedinput.h"
#include "tests/hud/scriptedpractice.h"
#include "tests/hud/windowkeys.h"
#include "tests/program/menudriver.h"
#include "tests/render/scenestart.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

// What a box of the 1024 x 640 virtual screen holds: the brightest channel, and how many
// pixels are near white (text and buttons over the scene).
struct hudboxscan {
  int brightest = 0, white = 0;
};

std::string currentfolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

class practicegame : public ::testing::Test {
 protected:
  // The test's working folder, where the pictures go; the scratch folder made next becomes
  // the current one for the generated start files.
  std::string workdir = currentfolder();
  qvtest::scratchfolder folder;
  qvtest::fakeclock clock;
  qvtest::scriptedpractice game;
  std::vector<unsigned char> pixels;

  void SetUp() override {
    ASSERT_EQ("", qvtest::startscenerenderer(folder.path()));
    qvtest::loadgamefonts();
    ASSERT_EQ(0, chdir(folder.path().c_str()));
    ASSERT_TRUE(game.start());
    setvirtualscreen(1024, 640);
  }
  void TearDown() override { game.stop(); }

  static void hold(std::initializer_list<int> keys) { qvtest::holdkeys(keys); }
  static void run(int ticks) { qvtest::runticks(ticks); }
  // A key pressed for one tick and let go for the next.
  static void press(int key) {
    hold({key});
    run(1);
    hold({});
    run(1);
  }
  static player &me() { return players[localplayer]; }
  static human &body() { return humans[me().human]; }

  // One frame as the game loop draws it: the camera, the scene, its picture into the
  // window, then the HUD layers and the buttons of the last tick.
  void frame(const char *name) {
    choosecamera();
    camera.fov = camera.zoom > 0 ? camera.zoom : 1;
    frameviewer.localhuman = me().human;
    frameviewer.deathcamtimer = deathcamtimer;
    frameviewer.hidehud = 0;
    renderscene();
    begin2d();
    if (rendertargetswitch && rendertargetready && hasfbo) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glBlitFramebuffer(0, 0, videowidth, videoheight, 0, 0, videowidth, videoheight, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    drawplayerhud(localplayer);
    drawgamehud();
    if (gamestate > 0) drawimage(-1, 0, 0, 1024, 640, 0, 0, 0, 0, 0.5f);
    drawbuttons();
    glFinish();
    pixels = qvtest::readwindow();
    std::vector<unsigned char> picture(pixels.size());
    const size_t row = size_t(videowidth) * 4;
    for (int y = 0; y < videoheight; y++)
      memcpy(&picture[size_t(videoheight - 1 - y) * row], &pixels[size_t(y) * row], row);
    for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
    const std::string path = workdir + "/" + name;
    EXPECT_EQ(1, writepng(path.c_str(), videowidth, videoheight, picture.data())) << path;
  }
  hudboxscan scan(float x0, float y0, float x1, float y1) const {
    hudboxscan out;
    const float sx = float(videowidth) / 1024, sy = float(videoheight) / 640;
    for (int y = int(y0 * sy); y < int(y1 * sy); y++)
      for (int x = int(x0 * sx); x < int(x1 * sx); x++) {
        const unsigned char *p = &pixels[size_t(((videoheight - 1 - y) * videowidth + x) * 4)];
        const int lo = std::min({int(p[0]), int(p[1]), int(p[2])});
        out.brightest = std::max(out.brightest, std::max({int(p[0]), int(p[1]), int(p[2])}));
        if (lo > 200) out.white++;
      }
    return out;
  }
  // The chat lines the player's requests have said since the ring's write position was
  // `firstrequest` (the host takes them at a typist's pace), each said, not yelled or
  // whispered.
  static std::vector<std::string> chatsaid(int firstrequest) {
    std::vector<std::string> said;
    for (int r = firstrequest; r != me().requests.write; r = (r + 1) % numofrequests) {
      const playerrequest &q = me().requests.entries[r];
      if (q.kind != requestchat) continue;
      said.push_back(q.text);
      EXPECT_EQ(q.value2, 1) << "said";
    }
    return said;
  }
  // No key typed into a line acted as a control: the chat volume is still "say", no menu
  // opened, the body got into nothing and its belt and hands are as they were.
  static void expectnocontrolacted(const human &before) {
    EXPECT_EQ(chatmode, 1) << "a U, T or Y typed changed the volume";
    EXPECT_EQ(menuopen, 0) << "a key typed opened a menu";
    EXPECT_EQ(gamestate, 0) << "a key typed opened the Escape menu";
    EXPECT_EQ(body().object, before.object) << "an E typed got in";
    for (int l = 0; l < numofslotlists; l++) {
      EXPECT_EQ(body().slotlists[l].count, before.slotlists[l].count) << "a 1 typed moved an item, list " << l;
      for (int k = 0; k < before.slotlists[l].count && k < maxslotitems; k++)
        EXPECT_EQ(body().slotlists[l].items[k], before.slotlists[l].items[k]) << "list " << l;
    }
  }
  // The money at (4, 4) and the health at (4, 636), both white text of size 24.
  void expectmoneyandhealth() {
    EXPECT_GT(scan(4, 4, 150, 28).white, 20) << "the money at the top left";
    EXPECT_GT(scan(4, 614, 44, 636).white, 5) << "the health at the bottom left";
  }
};

// The game before this one ended with its player dead: the new game's first frame, drawn
// before its first tick, shows neither that death's fade nor its damage flash.
class practicegameafteradeath : public practicegame {
 protected:
  void SetUp() override {
    hudeffects.deathfade = 1;
    hudeffects.damageflash = 0.5f;
    hudeffects.lasthealth = -100;
    hudeffects.hidehud = 1;
    practicegame::SetUp();
  }
  void TearDown() override {
    hudeffects.hidehud = 0;
    practicegame::TearDown();
  }
};

TEST_F(practicegameafteradeath, StartsWithoutTheLastGamesFade) {
  EXPECT_EQ(hudeffects.deathfade, 0.0f);
  EXPECT_EQ(hudeffects.damageflash, 0.0f);
  EXPECT_EQ(hudeffects.lasthealth, 0);
  EXPECT_EQ(hudeffects.hidehud, 1) << "a hidden HUD stays hidden";
}

// Moves a human's whole body by an offset, as if it had walked there.
void shifthuman(human &h, const float *by) {
  for (humanbone &b : h.bones)
    for (int k = 0; k < 3; k++) b.position[k] += by[k], b.previousposition[k] += by[k];
  for (int k = 0; k < 3; k++) h.position[k] += by[k];
}

TEST_F(practicegame, ShopCarAndEscapeMenuShowTheHudWhereItBelongs) {
  ASSERT_GE(localplayer, 0);
  ASSERT_GE(me().human, 0);
  run(60);  // the body settles

  // Walk: W moves the body, the frame shows the money and the health.
  const float start[3] = {body().position[0], body().position[1], body().position[2]};
  hold({key_w});
  run(90);
  hold({});
  run(20);
  EXPECT_GT(std::hypot(body().position[0] - start[0], body().position[2] - start[2]), 2.0f);
  frame("practice-walk.png");
  expectmoneyandhealth();

  // To the gun shop: the body is put inside the shop's box (the walk there is long).
  int shop = -1;
  for (int s = 0; s < numofsites; s++)
    if (sites[s].kind == sitegunshop && sites[s].offercount > 0) shop = s;
  ASSERT_GE(shop, 0) << "the demo city has a gun shop";
  const site &gunshop = sites[shop];
  const float *lo = gunshop.propfields.boxmin, *hi = gunshop.propfields.boxmax;
  const float target[3] = {(lo[0] + hi[0]) / 2, lo[1] + 1.0f, (lo[2] + hi[2]) / 2};
  float by[3] = {target[0] - body().position[0], target[1] - body().position[1], target[2] - body().position[2]};
  shifthuman(body(), by);
  run(30);
  ASSERT_TRUE(insitebox(shop, body().position, 0)) << "the body stands in the shop";
  EXPECT_EQ(me().menuid, 10);
  EXPECT_EQ(me().menusite, shop);
  press(key_tab);
  ASSERT_EQ(menuopen, 1) << "Tab opens the shop menu";
  run(1);
  frame("practice-shop.png");
  expectmoneyandhealth();
  // The entries down the left edge, 252 x 32 from (4, 128), "Done" after an empty row.
  for (int n = 0; n < gunshop.offercount; n++)
    EXPECT_GT(scan(4, 128 + 32.0f * n, 256, 160 + 32.0f * n).brightest, 150) << "entry " << n;
  const float done = 128 + 32.0f * (gunshop.offercount + 1);
  EXPECT_GT(scan(4, done, 256, done + 32).brightest, 150) << "Done";
  EXPECT_GT(scan(4, 4, 150, 28).white, 0);
  EXPECT_GT(scan(4, 24, 300, 48).white, 40) << "Press Tab for Menu";

  // Buy the first offer: key 1 in the menu.
  const int money = me().money;
  const int bought = gunshop.offers[0].type;
  press(scan_1);
  run(4);
  EXPECT_EQ(me().money, money - gunshop.offers[0].price) << "the price is paid";
  // Out of the menu; 1 puts the gun in hand onto belt slot 1, 1 again takes the bought
  // gun from there.
  press(key_tab);
  EXPECT_EQ(menuopen, 0);
  press(scan_1);
  run(4);
  press(scan_1);
  run(10);
  const slotlist &hand = body().slotlists[0];
  ASSERT_EQ(hand.count, 1) << "the bought gun in hand";
  EXPECT_EQ(items[hand.items[0]].type, bought);
  frame("practice-bought.png");
  expectmoneyandhealth();
  // The crosshair: four strokes 8 to 16 units off (512, 320); the centre clear.
  for (float off : {-12.0f, 12.0f}) {
    EXPECT_GT(scan(511, 320 + off - 2, 513, 320 + off + 2).brightest, 100) << off;
    EXPECT_GT(scan(512 + off - 2, 319, 512 + off + 2, 321).brightest, 100) << off;
  }
  // The gun's name over the right hand at (584, 588).
  EXPECT_GT(scan(540, 568, 630, 588).white, 10);

  // Into the Beamer: the body is put beside its driver's door and E gets in.
  int car = -1;
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active && objects[o].kind == objectcar) car = o;
  ASSERT_GE(car, 0);
  object &beamer = objects[car];
  ASSERT_GT(beamer.numofseats, 0);
  const int h = me().human;
  beamer.seats[0].human = h;
  humans[h].object = car;
  humans[h].seat = 0;
  beamer.driver = 0;
  run(4);
  EXPECT_EQ(me().controlkind, controlcar);
  const float parked[3] = {beamer.position[0], beamer.position[1], beamer.position[2]};
  hold({key_w});
  run(200);
  hold({key_s});
  run(60);
  EXPECT_GT(std::hypot(beamer.position[0] - parked[0], beamer.position[2] - parked[2]), 3.0f) << "W drives";
  frame("practice-car.png");
  expectmoneyandhealth();
  // The speedometer's dial at (548, 544).
  EXPECT_GT(scan(520, 516, 576, 572).brightest, 100) << "the speedometer";

  // Out again: E held.
  hold({scan_e});
  run(120);
  hold({});
  run(20);
  EXPECT_LT(body().object, 0);
  EXPECT_EQ(me().controlkind, controlfoot);
  frame("practice-out.png");
  expectmoneyandhealth();

  // Escape opens the in-game menu: the column centred on x 512 from y 200.
  press(key_escape);
  ASSERT_EQ(gamestate, 1);
  run(1);
  frame("practice-menu.png");
  for (int row = 0; row < 4; row++)
    EXPECT_GT(scan(416, 200 + 32.0f * row, 608, 232 + 32.0f * row).brightest, 150) << "row " << row;
  EXPECT_EQ(scan(300, 200, 400, 330).white, 0) << "nothing left of the column";
  EXPECT_GT(scan(460, 206, 564, 226).white, 10) << "Return to Game";
  // Escape again: back to the game.
  press(key_escape);
  EXPECT_EQ(gamestate, 0);
  EXPECT_EQ(menuopen, 0);
}

// Keys tapped through the X server between two ticks, pressed and let go before the next
// tick reads the keyboard, as a quick tap lands at a low frame rate: C shows the info
// page's city map and C again hides it; in the gun shop Tab opens the shop's menu and Tab
// again closes it.
TEST_F(practicegame, KeysTappedBetweenTwoTicksOpenTheMapAndTheShopMenu) {
  static qvtest::xpointer keyboard;
  if (!keyboard.ready()) GTEST_SKIP() << "no XTest on this X server";
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(static_cast<SDL_Window *>(sdlwindow()), &wx, &wy);
  keyboard.moveto(wx + 100, wy + 100);  // over the window, which then has the keyboard focus
  for (int wait = 0; wait < 200 && SDL_GetKeyboardFocus() != sdlwindow(); wait++) {
    SDL_PumpEvents();
    usleep(5000);
  }
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  ingamereaders = windowreaders();  // the window's own keyboard and mouse
  run(30);
  int shop = -1;
  for (int s = 0; s < numofsites; s++)
    if (sites[s].kind == sitegunshop) shop = s;
  ASSERT_GE(shop, 0);
  const float *lo = sites[shop].propfields.boxmin, *hi = sites[shop].propfields.boxmax;
  const float target[3] = {(lo[0] + hi[0]) / 2, lo[1] + 1.0f, (lo[2] + hi[2]) / 2};
  const float by[3] = {target[0] - body().position[0], target[1] - body().position[1], target[2] - body().position[2]};
  shifthuman(body(), by);
  run(30);
  ASSERT_EQ(me().menuid, 10) << "the body stands in the gun shop";
  ASSERT_EQ(infopage, 0);
  ASSERT_EQ(menuopen, 0);

  // The tick after the one that read the keys acts on them.
  auto tap = [&](const char *key) {
    keyboard.key(key, 1);
    keyboard.key(key, 0);
    run(2);
  };
  tap("c");
  EXPECT_EQ(infopage, 1) << "a tap of C shows the info page";
  frame("practice-tap-map.png");
  EXPECT_GT(scan(420, 2, 600, 20).white, 10) << "Press C to toggle info, over the map";
  tap("c");
  EXPECT_EQ(infopage, 0) << "a second tap hides it";
  tap("Tab");
  EXPECT_EQ(menuopen, 1) << "a tap of Tab opens the shop's menu";
  run(1);
  frame("practice-tap-menu.png");
  EXPECT_GT(scan(4, 128, 256, 160).brightest, 150) << "the menu's first entry";
  tap("Tab");
  EXPECT_EQ(menuopen, 0) << "a second tap closes it";
  if (hasglcontext) SDL_SetRelativeMouseMode(SDL_FALSE);
}

// A whole chat line typed within one slow frame, as at 4 frames a second: Return, the
// letters and the closing Return all reach the X server before the next tick reads the
// keyboard. The letters go into the chat line and none of them acts as a control: C opens
// no info page, Tab no menu, 1 to 5 take nothing off the belt, E, R and F neither get in
// nor combine nor swap, and Y and U (typed after Return, so text) leave the chat volume.
TEST_F(practicegame, ALineTypedWithinOneSlowFrameIsChatNotControls) {
  static qvtest::xpointer keyboard;
  if (!keyboard.ready()) GTEST_SKIP() << "no XTest on this X server";
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(static_cast<SDL_Window *>(sdlwindow()), &wx, &wy);
  keyboard.moveto(wx + 100, wy + 100);
  for (int wait = 0; wait < 200 && SDL_GetKeyboardFocus() != sdlwindow(); wait++) {
    SDL_PumpEvents();
    usleep(5000);
  }
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  ingamereaders = windowreaders();
  run(30);
  int belt = 0;
  for (int l = 2; l <= 6; l++) belt += body().slotlists[l].count;
  ASSERT_GT(belt, 0) << "the practice body starts with items on its belt";
  human before = body();
  ASSERT_EQ(infopage, 0);
  ASSERT_EQ(menuopen, 0);
  ASSERT_EQ(chatmode, 1);

  auto tap = [&](const char *key) {
    keyboard.key(key, 1);
    keyboard.key(key, 0);
  };
  const char *line = "you fetch 12345 cars";
  tap("Return");
  for (const char *c = line; *c; c++) {
    const char name[2] = {*c, 0};
    tap(*c == ' ' ? "space" : name);
  }
  tap("Tab");
  tap("Return");
  run(20);

  bool said = false;
  for (const chatline &l : chatlines)
    if (l.timetolive > 0 && strstr(l.text, line)) said = true;
  EXPECT_TRUE(said) << "the typed line is in the chat";
  EXPECT_EQ(chatopen, 0) << "the closing Return sent it";
  EXPECT_EQ(infopage, 0) << "the C typed opened the info page";
  EXPECT_EQ(menuopen, 0) << "the Tab typed opened a menu";
  EXPECT_EQ(chatmode, 1) << "the Y and U typed changed the volume";
  EXPECT_EQ(body().object, before.object) << "the E typed got in";
  for (int l = 0; l < numofslotlists; l++) {
    SCOPED_TRACE(l);
    EXPECT_EQ(body().slotlists[l].count, before.slotlists[l].count) << "an item moved";
    for (int k = 0; k < before.slotlists[l].count && k < maxslotitems; k++)
      EXPECT_EQ(body().slotlists[l].items[k], before.slotlists[l].items[k]) << "an item moved";
  }
  if (hasglcontext) SDL_SetRelativeMouseMode(SDL_FALSE);
}

// Chat lines typed at 3 frames a second on the game's own frame: the test's clock moves a
// third of a second a frame, so a frame runs one tick, or five where each tick's read
// takes 40 ms (a slow host), and the keys of a frame reach its ticks in turn. Return opens
// the line, the text holds "c", "u", "t", "y", "e" and "1", Return sends it and Return
// opens the next at once; the keys go down and up within one frame (quick taps, several
// keys a frame, overlapping as in fast typing) and across frames (each key held longer
// than a frame). Every line opens, holds every letter and is said as typed, and no key of
// it acts as a control: the chat volume stays "say", the info page and the menus shut,
// the belt and the hands as they were, the body out of any vehicle.
TEST_F(practicegame, ChatLinesOpenAndHoldEveryLetterAtThreeFramesASecond) {
  const char *typed = "\nhi cu\n\ncup tye 1\n\nuc\n";
  const std::vector<std::string> lines = {"hi cu", "cup tye 1", "uc"};
  const struct {
    const char *how;
    int pollms, every, hold;
  } cases[] = {
      {"quick taps, one tick a frame", 0, 60, 40},
      {"overlapping taps, one tick a frame", 0, 70, 150},
      {"keys held across frames, one tick a frame", 0, 450, 400},
      {"quick taps, five ticks a frame", 40, 60, 40},
      {"keys held across frames, five ticks a frame", 40, 450, 400},
  };
  const ingamereaderrecord scripted = ingamereaders;
  run(30);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.how);
    // Each case from the same place: the chat shut and said, no menu, nothing typed.
    ingamereaders = scripted;
    hold({});
    run(4);
    chatmode = 1;
    infopage = 0;
    menuopen = 0;
    const int firstrequest = me().requests.write;
    const human before = body();
    qvtest::timedkeys = {};
    qvtest::timedkeys.pollms = c.pollms;
    ingamereaders = {qvtest::timedpoll, qvtest::timedread, qvtest::scriptmouse, qvtest::scriptmouserelative, nullptr};
    const uint64_t start = qvtest::fakeclock::now / 1000000u + 100;
    const uint64_t end = qvtest::typetimed(typed, start, c.every, c.hold);
    int frames = 0, mostticks = 0;
    while (qvtest::fakeclock::now / 1000000u < end + 1000) {
      qvtest::fakeclock::advancems(333);
      gameframe();
      mostticks = std::max(mostticks, lastframeticks);
      frames++;
    }
    EXPECT_EQ(mostticks, c.pollms ? 5 : 1) << "ticks in a frame";

    EXPECT_EQ(chatsaid(firstrequest), lines) << "the lines said, over " << frames << " frames";
    EXPECT_EQ(chatopen, 0) << "the last Return sent its line";
    EXPECT_EQ(infopage, 0) << "a C typed opened the info page";
    expectnocontrolacted(before);
  }
  ingamereaders = scripted;
}

// Keys as the window system delivers them (tests/hud/windowkeys.h): presses, the repeats of
// the key held last once it is held past the repeat delay, releases, Shift around the
// capitals, text events, all through the window's event queue and the game's own poll.
// A Return held 1.5 s opens one line and keeps it open for the letters typed after it; a
// line sent with Return held 1.5 s goes once and opens no new line; a line dropped with
// Escape held 1.5 s is dropped and opens no Escape menu. The letters typed ("C", "u", "e",
// "1", "2" and Shift among them) go into the lines and none acts as a control; a C pressed
// once the line is shut (half a second after the last key) shows the info page. Each at
// 10 frames a second (five ticks a frame), at 3 with a tick a frame or five (each tick's
// read taking 40 ms, as on a slow host) and at one frame every 2.5 s, so the repeats reach
// the game spread over many reads or all in one with their press and release.
TEST_F(practicegame, AHeldReturnOpensOrSendsOneLineAndItsRepeatsReachNoControl) {
  using qvtest::holdkey;
  using qvtest::typeassystem;
  struct keyscript {
    const char *how;
    std::vector<std::string> said;
    uint64_t (*keys)(uint64_t start);  // returns the time the last key is let go
  };
  const keyscript scripts[] = {
      {"Return held 1.5 s, then a line typed and sent with a tap",
       {"Cue 12"},
       [](uint64_t s) {
         holdkey(key_return, s, 1500);
         return typeassystem("Cue 12\n", s + 1700, 90, 50);
       }},
      {"a line opened with a tap and sent with Return held 1.5 s",
       {"Hi Cue 12"},
       [](uint64_t s) { return holdkey(key_return, typeassystem("\nHi Cue 12", s, 90, 50) + 100, 1500); }},
      {"both Returns held 1.5 s, then the next line with taps",
       {"You", "uc"},
       [](uint64_t s) {
         holdkey(key_return, s, 1500);
         const uint64_t sent = holdkey(key_return, typeassystem("You", s + 1700, 90, 50) + 100, 1500);
         return typeassystem("\nuc\n", sent + 200, 90, 50);
       }},
      {"a line dropped with Escape held 1.5 s",
       {},
       [](uint64_t s) { return holdkey(key_escape, typeassystem("\nCue", s, 90, 50) + 100, 1500); }},
  };
  const struct {
    const char *how;
    int framems, pollms, ticks;
  } rates[] = {
      {"10 frames a second, five ticks a frame", 100, 0, 5},
      {"3 frames a second, a tick a frame", 333, 0, 1},
      {"3 frames a second, five ticks a frame", 333, 40, 5},
      {"a frame every 2.5 s", 2500, 0, 1},
  };
  const ingamereaderrecord scripted = ingamereaders;
  run(30);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (const auto &rate : rates) {
    for (const keyscript &k : scripts) {
      SCOPED_TRACE(std::string(rate.how) + ": " + k.how);
      // From the same place: the line shut, nothing held, no menu, no info page.
      ingamereaders = scripted;
      hold({});
      run(4);
      startingamemenu();
      chatmode = 1;
      infopage = 0;
      menuopen = 0;
      gamestate = 0;
      const int firstrequest = me().requests.write;
      const human before = body();
      qvtest::systemkeys = {};
      qvtest::systemkeys.pollms = rate.pollms;
      ingamereaders = {qvtest::systempoll, qvtest::systemread, qvtest::scriptmouse, qvtest::scriptmouserelative,
                       nullptr};
      const uint64_t start = qvtest::fakeclock::now / 1000000u + 100;
      const uint64_t end = k.keys(start);
      // The line is shut by now: C is a control again.
      holdkey(scan_c, end + 500, 60);
      // The frames' ticks as the game loop runs them (the drawing, which reads no key, left
      // out), until a frame after the one that read the last key.
      int frames = 0, mostticks = 0;
      for (bool read = false; !read; frames++) {
        read = qvtest::systemkeys.delivered >= end + 560;  // by a frame before this one
        qvtest::fakeclock::advancems(uint64_t(rate.framems));
        mostticks = std::max(mostticks, runframeticks());
      }
      EXPECT_EQ(mostticks, rate.ticks) << "ticks in a frame";
      EXPECT_GT(qvtest::systemkeys.repeats, 20) << "the held key repeated";

      EXPECT_EQ(chatsaid(firstrequest), k.said) << "the lines said, over " << frames << " frames";
      EXPECT_EQ(chatopen, 0) << "a line is open";
      EXPECT_EQ(infopage, 1) << "the C pressed after the line: a C typed in it showed the info page, or this "
                                "one went into a line";
      expectnocontrolacted(before);
    }
  }
  ingamereaders = scripted;
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

}  // namespace

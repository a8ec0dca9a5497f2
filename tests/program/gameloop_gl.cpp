// One practice game through the game loop: its start, the frames with their ticks, the
// camera choice, and the teardown; and the player records the start creates.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/textures.h"
#include "frame/config.h"
#include "frame/voicerecords.h"
#include "program/gameloop.h"
#include "program/mainmenu.h"
#include "device/sound.h"
#include "gameplay/players.h"
#include "hud/hud.h"
#include "hud/playerhud.h"
#include "humans/humans.h"
#include "net/screens.h"
#include "render/frame.h"
#include "render/scene.h"
#include "render/programs.h"
#include "device/shaders.h"
#include "tests/program/menudriver.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/cityrecords.h"
#include "world/world.h"
#include "net/net.h"
#include "program/tick.h"
#include "program/hooks.h"

using namespace qv;

// ---------------------------------------------------------------------------
// Camera choice.

class cameratest : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(humans, 0, sizeof humans);
    for (player &p : players) p = player{};
    players[0].active = 1;
    players[0].human = 4;
    humans[4].active = 1;
    humans[4].object = -1;
    humans[4].health = 100;
    humanbone &head = humans[4].bones[headbone];
    head.position[0] = 10, head.position[1] = 20, head.position[2] = 30;
    identitymatrix(head.rows);
    head.velocity[0] = 0.5f;
    humanbone &pelvis = humans[4].bones[0];
    pelvis.position[0] = 100, pelvis.position[1] = 6, pelvis.position[2] = 200;
    localplayer = 0;
    deathcamtimer = deathcamframes;
    spectatedhuman = -1;
    gamemode = 0;
    players[0].zoom = 0.25f;
    flycameras[1] = flycamerarecord{};
    flycameras[1].zoom = 3;
  }
};

TEST_F(cameratest, LivingHumanSeesFromItsHead) {
  choosecamera();
  EXPECT_FLOAT_EQ(camera.position[0], 10);
  EXPECT_FLOAT_EQ(camera.position[1], 20 + cameraheadoffset);
  EXPECT_FLOAT_EQ(camera.position[2], 30);
  EXPECT_FLOAT_EQ(camera.zoom, 0.75f);
  EXPECT_FLOAT_EQ(camera.velocity[0], 0.5f);
  EXPECT_EQ(deathcamtimer, deathcamframes);
}

TEST_F(cameratest, ViewIsPulledTowardsWhereTheHumanLooks) {
  // Upright head: full weight, three quarters of the yaw gap. Upside down: no pull.
  struct testcase {
    float upy;
    float expected;
  } cases[] = {{1.0f, 0.75f * 0.2f}, {-1.0f, 0.0f}};
  for (const testcase &c : cases) {
    humanbone &head = humans[4].bones[headbone];
    identitymatrix(head.rows);
    if (c.upy < 0) {  // turned half about the view axis
      head.rows[0] = -1;
      head.rows[4] = -1;
    }
    humans[4].yaw = 0.2f;
    choosecamera();
    const float *t = camera.rows + 6;
    float yaw = atan2f(-t[0], t[2]);
    EXPECT_NEAR(std::fabs(yaw), c.expected, 1e-5f) << "up y " << c.upy;
  }
}

TEST_F(cameratest, DeadHumanKeepsTheHeadViewThenTheSpectatorTakesOver) {
  gamemode = 3;
  humans[4].health = -10;
  for (int frame = 0; frame < deathcamframes; frame++) {
    choosecamera();
    ASSERT_FLOAT_EQ(camera.position[1], 20 + cameraheadoffset) << "frame " << frame;
  }
  EXPECT_EQ(deathcamtimer, 0);
  EXPECT_EQ(spectatedhuman, 4);
  choosecamera();
  // Behind the body by the spectator camera's distance, along the third row.
  EXPECT_FLOAT_EQ(camera.position[0], 100);
  EXPECT_FLOAT_EQ(camera.position[1], 6);
  EXPECT_FLOAT_EQ(camera.position[2], 203);
  EXPECT_FLOAT_EQ(camera.zoom, 1);
  // A body that is gone is no longer followed.
  humans[4].active = 0;
  choosecamera();
  EXPECT_EQ(spectatedhuman, -1);
}

TEST_F(cameratest, FreeCameraWithoutALocalPlayer) {
  localplayer = -1;
  deathcamtimer = 0;
  flycameras[0] = flycamerarecord{{512, 64, 512}, 0, 0, 0.5f, 0.5f};
  choosecamera();
  EXPECT_FLOAT_EQ(camera.position[0], 512);
  EXPECT_FLOAT_EQ(camera.position[1], 64);
  EXPECT_FLOAT_EQ(camera.position[2], 512);
  EXPECT_FLOAT_EQ(camera.rows[0], 1);
  EXPECT_FLOAT_EQ(camera.rows[4], 1);
  EXPECT_FLOAT_EQ(camera.rows[8], 1);
  EXPECT_FLOAT_EQ(camera.zoom, 1);
  flycameras[0].yaw = 0.5f;
  choosecamera();
  EXPECT_NEAR(std::fabs(atan2f(-camera.rows[6], camera.rows[8])), 0.5f, 1e-5f);
}

TEST_F(cameratest, PlayerWithoutAHumanSeesThroughTheFreeCameraOutsideARoundGame) {
  players[0].human = -1;
  deathcamtimer = deathcamframes;
  flycameras[0] = flycamerarecord{{600, 40, 300}, 0, 0, 0, 0};
  gamemode = 0;
  ASSERT_EQ(1, usesfreecamera());
  choosecamera();
  EXPECT_FLOAT_EQ(camera.position[0], 600);
  EXPECT_FLOAT_EQ(camera.position[1], 40);
  EXPECT_FLOAT_EQ(camera.position[2], 300);
  // A round game has its spectator camera instead.
  gamemode = 3;
  EXPECT_EQ(0, usesfreecamera());
  // With a living human the head camera wins.
  gamemode = 0;
  players[0].human = 4;
  EXPECT_EQ(0, usesfreecamera());
  choosecamera();
  EXPECT_FLOAT_EQ(camera.position[0], 10);
}

// ---------------------------------------------------------------------------
// The spectator's lines.

namespace {

// The brightest pixel of a box of the virtual screen in the window's picture.
qvtest::rgba brightest(const std::vector<unsigned char> &pixels, float x0, float y0, float x1, float y1) {
  qvtest::rgba best{0, 0, 0, 0};
  float sx = float(videowidth) / 1024, sy = float(videoheight) / 640;
  for (int y = int(y0 * sy); y < int(y1 * sy); y++)
    for (int x = int(x0 * sx); x < int(x1 * sx); x++) {
      const unsigned char *p = &pixels[size_t(((videoheight - 1 - y) * videowidth + x) * 4)];
      if (p[0] + p[1] + p[2] > best.r + best.g + best.b) best = {p[0], p[1], p[2], p[3]};
    }
  return best;
}

}  // namespace

// A dead player in a running round follows another player: its name is written in that
// player's team colour (team 2's without a team).
TEST(gameloop, SpectatorSeesTheFollowedPlayersNameInItsTeamColour) {
  qvtest::loadgamefonts();
  for (player &p : players) p = player{};
  memset(humans, 0, sizeof humans);
  localplayer = 0;
  players[0].active = 1;
  players[0].human = -1;
  players[2].active = 1;
  snprintf(players[2].name, sizeof players[2].name, "%s", "WWWWWW");
  humans[9].active = 1;
  humans[9].player = 2;
  spectatedhuman = 9;
  deathcamtimer = 0;
  gamemode = 3;
  roundstate = 2;
  for (int team : {0, 1, 3, -1}) {
    players[2].team = team;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    begin2d();
    drawspectatortext();
    glFinish();
    std::vector<unsigned char> pixels = qvtest::readwindow();
    qvtest::rgba ink = brightest(pixels, 412, 531, 612, 546);
    const float *want = teamcolour[team < 0 ? 2 : team];
    EXPECT_NEAR(ink.r, want[0] * 255, 12) << "team " << team;
    EXPECT_NEAR(ink.g, want[1] * 255, 12) << "team " << team;
    EXPECT_NEAR(ink.b, want[2] * 255, 12) << "team " << team;
    EXPECT_GT(brightest(pixels, 412, 549, 612, 562).r, 240) << "the key lines stay white";
  }
  for (player &p : players) p = player{};
  memset(humans, 0, sizeof humans);
  spectatedhuman = -1;
  gamemode = 0;
  roundstate = 0;
}

// ---------------------------------------------------------------------------
// Frame durations.

TEST(gameloop, FrameRingKeepsMeanAndMaximumAndF3ClearsOnlyTheMaximum) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(1000);
  for (int &t : frametimes) t = 0;
  frametimeposition = 0;
  memset(keystate, 0, sizeof keystate);
  // 32 frames of 4 ms and one of 36 ms: the 36 replaces the oldest 4.
  for (int i = 0; i < frametimesize; i++) {
    uint32_t start = getticks();
    qvtest::fakeclock::advancems(4);
    noteframetime(start);
  }
  EXPECT_EQ(framemaxms, 4);
  EXPECT_FLOAT_EQ(framemeanms, 4);
  uint32_t start = getticks();
  qvtest::fakeclock::advancems(36);
  noteframetime(start);
  EXPECT_EQ(framemaxms, 36);
  EXPECT_FLOAT_EQ(framemeanms, 5);

  keystate[SDL_SCANCODE_F3] = 1;
  start = getticks();
  qvtest::fakeclock::advancems(4);
  noteframetime(start);
  EXPECT_EQ(framemaxms, 0);
  EXPECT_FLOAT_EQ(framemeanms, 5) << "F3 clears the maximum, not the durations";
  keystate[SDL_SCANCODE_F3] = 0;
  start = getticks();
  qvtest::fakeclock::advancems(4);
  noteframetime(start);
  EXPECT_EQ(framemaxms, 36) << "the 36 ms frame is still in the ring";
  EXPECT_FLOAT_EQ(framemeanms, 5);
}

// ---------------------------------------------------------------------------
// A whole practice game.

namespace {
std::vector<int> ticksperframe;
int framesbeforeleaving = 10;
int insessionseen, capturedseen, dirtyafterfirstframe = -1;

void leaveafterframes(int ticks) {
  ticksperframe.push_back(ticks);
  insessionseen &= insession;
  capturedseen &= mousecaptured;
  if (ticksperframe.size() == 1) {
    int dirty[4];
    dirtyafterfirstframe = takedirtychunks(dirty, 4);
  }
  if (int(ticksperframe.size()) == framesbeforeleaving) gamestate = 2;
}
}  // namespace

TEST(gameloop, PracticeGameRunsFramesThenTearsDown) {
  qvtest::scratchfolder folder;
  ASSERT_FALSE(folder.path().empty());
  ASSERT_EQ(writepictures(folder.path().c_str()), 1);
  gentexturenames();
  loadfontsandcursor();
  newspaperlines.uptodate = 1;
  registerprogramhooks();  // as the start-up does
  int audio = openaudio();
  if (audio) createaudiosources();

  // A chunk waiting for its rebuild before the game starts.
  float origin[3] = {0, 0, 0};
  initworld(0, origin, 2, 1, 2, 4.0f);
  setstructurecell(0, 10, 6, 10, int(structurecell | cellallfaces));
  int c = findcellchunk(0, 10, 6, 10);
  ASSERT_GE(c, 0);
  ASSERT_EQ(chunks[c].rebuild, 1);

  addchatline(0, "an old line", -1, 1);
  objects[5].active = 1;
  if (audio) {
    int16_t samples[800] = {};
    ASSERT_EQ(setsoundsamples(3, samples, 800, 8000, 1), 1);
    camera.position[0] = camera.position[1] = camera.position[2] = 0;
    ASSERT_GE(playsound(3, camera.position, nullptr, 1, 1), 0);
    ASSERT_GT(activesources, 0);
  }

  // The billboard drawn on a material of its own.
  const int savedbillboard = billboardmaterial;
  billboardmaterial = 43;

  snprintf(playername, sizeof playername, "%s", " Tester/One ");
  gamemode = 0;
  isserver = 1;
  quit = 0;
  gamestate = 0;
  ticksperframe.clear();
  insessionseen = capturedseen = 1;
  gameframehook = leaveafterframes;
  int tickcountbefore = tickcount;
  gameloop();
  gameframehook = nullptr;

  ASSERT_EQ(int(ticksperframe.size()), framesbeforeleaving);
  int ticks = 0;
  for (int t : ticksperframe) {
    EXPECT_GE(t, 1);
    EXPECT_LE(t, 5);
    ticks += t;
  }
  EXPECT_EQ(tickcount - tickcountbefore, ticks);
  EXPECT_EQ(insessionseen, 1);
  EXPECT_EQ(capturedseen, 1);
  EXPECT_EQ(dirtyafterfirstframe, 0);
  EXPECT_EQ(chunks[c].rebuild, 0);

  // The start: the local player, the chat ring, the clothing cache, the trace file.
  ASSERT_EQ(localplayer, 0);
  EXPECT_STREQ(players[0].name, "Tester One");
  EXPECT_EQ(chatlinenext, 0);
  EXPECT_EQ(chatlines[0].timetolive, 0);
  EXPECT_EQ(cachedappearances[0], -2);
  EXPECT_EQ(cachedappearances[numpersontextures - 1], -2);
  // The round start put the free camera over the new city: 16 above the first road's
  // start, or at (160, 32, 128) in a city without roads.
  const float overcity[3] = {numofroads > 0 ? intersections[roads[0].from].position[0] : 160,
                             numofroads > 0 ? intersections[roads[0].from].position[1] + 16 : 32,
                             numofroads > 0 ? intersections[roads[0].from].position[2] : 128};
  for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(flycameras[0].position[k], overcity[k]) << k;
  // Every frame that redraws the newspaper keeps the billboard's text ("Buy Stuff" in the
  // first round): black ink on the white board.
  std::vector<unsigned char> board = qvtest::readtexture(43, 0);
  int ink = 0;
  for (size_t i = 0; i + 3 < board.size(); i += 4) ink += board[i] < 64 && board[i + 3] > 128;
  EXPECT_GT(ink, 1000) << "the billboard shows " << billboard.text;
  billboardmaterial = savedbillboard;
  // The per-tick trace: begun by the debug switch's build; a release build writes none
  // unless the player made the file.
  std::ifstream log(folder.path() + "/debuglog.txt", std::ios::binary);
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_EQ(access((folder.path() + "/debuglog.txt").c_str(), F_OK) == 0, qvtest::debugon() != 0);
  if (qvtest::debugon()) {
    EXPECT_EQ(text.str().substr(0, 5), "log\r\n");
    EXPECT_NE(text.str().find("simstart"), std::string::npos) << "the ticks' trace";
  }

  // The teardown.
  EXPECT_EQ(insession, 0);
  EXPECT_EQ(mousecaptured, 0);
  EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
  EXPECT_EQ(objects[5].active, 0);
  if (audio) {
    EXPECT_EQ(activesources, 0);
    for (int ch = 0; ch < numvoicechannels; ch++) EXPECT_EQ(voicechannels[ch].active, 0);
    closeaudio();
  }
}

// A practice game about to run as the main menu starts one, with the program's hooks.
static void readypracticegame() {
  newspaperlines.uptodate = 1;
  registerprogramhooks();  // as the start-up does
  gamemode = 0;
  isserver = 1;
  quit = 0;
  gamestate = 0;
  ticksperframe.clear();
}

TEST(gameloop, QuitEndsTheGameAfterTheFrame) {
  readypracticegame();
  framesbeforeleaving = 1000;
  gameframehook = [](int ticks) {
    ticksperframe.push_back(ticks);
    if (ticksperframe.size() == 3) {
      SDL_Event event = {};
      event.type = SDL_QUIT;
      SDL_PushEvent(&event);
    }
  };
  gameloop();
  gameframehook = nullptr;
  // The in-game interface polls once per tick, so the quit lands within the next frame.
  EXPECT_EQ(quit, 1);
  EXPECT_GE(ticksperframe.size(), 3u);
  EXPECT_LE(ticksperframe.size(), 4u);
  EXPECT_EQ(insession, 0);
  // Taken, whether the tick's poll or the scene's check between passes found it: a quit
  // left in the queue would end whatever reads the events next.
  SDL_PumpEvents();
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 0);
  quit = 0;
}

// A player's voice marks its human with the microphone icon: the scene draws it, and the
// HUD stage draws it once more; F4's hidden HUD leaves out both.
TEST(gameloop, VoiceIconsInTheSceneAndAgainInTheHud) {
  readypracticegame();
  voicechat = 1;
  hudeffects.hidehud = 0;
  static std::vector<int> icons;
  static int speaker;
  icons.clear();
  speaker = -1;
  gameframehook = [](int ticks) {
    ticksperframe.push_back(ticks);
    const size_t frame = ticksperframe.size();
    if (frame == 1) {
      // A second player, whose human stands 8 units before the free camera the first one
      // sees through, says something.
      const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      float there[3];
      vectormultiplyadd(there, camera.position, camera.rows + 6, -8);
      speaker = createplayer();
      ASSERT_GE(speaker, 0);
      players[speaker].human = createhuman(there, identity, speaker);
      voicerecord &v = voicerecords[speaker];
      v.silent = 0;
      v.lastmode = 1;
      for (auto &samples : v.pcm)
        for (int16_t &sample : samples) sample = 512;
    }
    if (frame >= 3) icons.push_back(framecount.voiceicons);
    if (frame == 5) hudeffects.hidehud = 1;
    if (frame == 7) gamestate = 2;
  };
  gameloop();
  gameframehook = nullptr;
  hudeffects.hidehud = 0;
  if (speaker >= 0) clearvoicerecord(speaker);
  // Frames 3 to 5 with the HUD, 6 and 7 without.
  ASSERT_EQ(icons.size(), 5u);
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(icons[i], 2) << "frame " << i + 3;
  for (size_t i = 3; i < 5; i++) EXPECT_EQ(icons[i], 0) << "frame " << i + 3;
  gamestate = 0;
}

// Escape in a game opens the in-game menu, with the cursor free; its "Press E to exit"
// (key E) leaves the game for the main menu.
TEST(gameloop, EscapeMenuThenELeavesTheGame) {
  static qvtest::xpointer keyboard;
  if (!keyboard.ready()) GTEST_SKIP() << "the display has no XTest extension";
  keyboard.moveto(100, 100);  // over the window, which then has the keyboard focus
  readypracticegame();
  static int menuframe;
  menuframe = 0;
  gameframehook = [](int ticks) {
    ticksperframe.push_back(ticks);
    if (ticksperframe.size() == 3) keyboard.key("Escape", 1);
    if (ticksperframe.size() == 4) keyboard.key("Escape", 0);
    if (gamestate == 1 && !menuframe) {
      menuframe = int(ticksperframe.size());
      keyboard.key("e", 1);
    }
    if (menuframe && int(ticksperframe.size()) == menuframe + 1) keyboard.key("e", 0);
    if (ticksperframe.size() == 60) quit = 1;  // a stop for a key that never arrives
  };
  gameloop();
  gameframehook = nullptr;
  keyboard.key("Escape", 0);
  keyboard.key("e", 0);
  EXPECT_EQ(quit, 0) << "the game ran on after Escape and E";
  EXPECT_GT(menuframe, 0) << "Escape opened no menu";
  EXPECT_EQ(gamestate, 2);
  EXPECT_LE(ticksperframe.size(), 10u);
  EXPECT_EQ(insession, 0);
  EXPECT_EQ(menuopen, 1) << "the menu kept the cursor until the end";
  quit = 0;
  gamestate = 0;
  menuopen = 0;
}

TEST(gameloop, SynchronisingScreenWaitsOnlyWhileTheLinkLives) {
  isserver = 0;
  quit = 0;
  packetreceived = 0;
  eventsannounced = 65536;
  eventsreceived = 0;
  // A lost link ends the wait instead of leaving the client stuck on the screen.
  gamestate = 3;
  synchronisescreen();
  EXPECT_EQ(gamestate, 3);
  // A quit event ends it too, even before the host announced anything.
  gamestate = 0;
  SDL_Event event = {};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
  synchronisescreen();
  EXPECT_EQ(quit, 1);
  quit = 0;
  // With the state packet in and every announced event received there is nothing to wait for.
  packetreceived = 1;
  eventsannounced = 10;
  eventsreceived = 10;
  synchronisescreen();
  EXPECT_EQ(quit, 0);
  isserver = 1;
  eventsannounced = 65536;
  eventsreceived = 0;
  packetreceived = 0;
}

TEST(gameloop, ResumeVideoRestoresCaptureAndRebuildsPrograms) {
  // Some displays (a desktop session without pointer warping or grabs) refuse relative
  // mouse mode; Xvfb gives it.
  if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) GTEST_SKIP() << "this display refuses relative mouse mode";
  SDL_SetRelativeMouseMode(SDL_FALSE);
  qvtest::scratchfolder folder;
  ASSERT_FALSE(folder.path().empty());
  struct testcase {
    int captured;
    SDL_bool relative;
  } cases[] = {{1, SDL_TRUE}, {0, SDL_FALSE}};
  createprograms();
  for (const testcase &c : cases) {
    SDL_SetRelativeMouseMode(SDL_FALSE);
    for (int p = 0; p < numrenderprograms; p++) programs[p].built = 0;
    mousecaptured = c.captured;
    resumevideo();
    EXPECT_EQ(SDL_GetRelativeMouseMode(), c.relative) << "captured " << c.captured;
    EXPECT_EQ(renderprogramsready(), 1) << "the programs were not rebuilt";
  }
  SDL_SetRelativeMouseMode(SDL_FALSE);
  mousecaptured = 0;
}

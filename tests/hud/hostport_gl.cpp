// The host screen in the real window when the game's UDP port cannot be opened: with the
// configured port held by another socket, "Start" hosts no game; the screen says in red
// under its fields which port and why, the log has the same line, and nothing of a hosted
// game is left behind (no socket, this process not made the host), so Escape leaves for
// the main menu as it came. Once the port is free, "Start" on the same screen hosts on it
// and the game answers a browser's info query there. With "Host" off no port is opened,
// and a held one is no matter.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/buttons.h"
#include "device/input.h"
#include "device/text.h"
#include "device/window.h"
#include "frame/config.h"
#include "frame/state.h"
#include "hud/optionsmenu.h"
#include "net/bitstream.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "tests/hud/dialogscript.h"
#include "tests/net/rawudp.h"
#include "tests/support/glsupport.h"
#include "tests/support/screenlayout.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace hostporttest {

using namespace dialogscript;

constexpr uint32_t loopback = 0x7f000001u;

// What the hosted game found when the host screen started it (the game loop the test
// stands in): the game socket, whether this process hosts, and whether a browser's info
// query to the configured port was answered by the host's own handler.
struct hostedgamerecord {
  int games = 0, slotopen = 0, boundport = 0, server = 0, answered = 0;
};
hostedgamerecord hosted;

void playhostedgame() {
  hostedgamerecord &h = hosted;
  h.games++;
  h.slotopen = socketslots[0].open;
  h.boundport = socketport(0);
  h.server = isserver;
  if (!h.slotopen) return;
  int browser = nettest::udpsocketat(loopback);
  ASSERT_GE(browser, 0);
  const uint32_t clock = 0x5a17c0de;
  packetbegin(infoquerypacket);
  writebits(protocolversion, 8);
  writebytes(&clock, 4, 1);
  nettest::sendfrom(browser, loopback, port);
  // The host reads its socket once a tick; two seconds of them at most.
  for (int t = 0; t < 2000 && !h.answered; t++) {
    currentsocketslot = 0;
    while (receivepacket() > 0) handlehostdatagram();
    const std::vector<unsigned char> reply = nettest::receivefrom(browser, 1);
    h.answered = reply.size() >= 10 && reply[4] == inforeplypacket && reply[5] == protocolversion &&
                 memcmp(&reply[6], &clock, 4) == 0;
  }
  close(browser);
}

// Pixels of a window rectangle (virtual-screen units) that are red: red lit, green and
// blue dark.
int redpixels(const std::vector<unsigned char> &pixels, const textbox &box) {
  const float sx = float(videowidth) / 1024, sy = float(videoheight) / 640;
  int red = 0;
  for (int y = int(box.y0 * sy); y < int(box.y1 * sy) && y < videoheight; y++)
    for (int x = int(box.x0 * sx); x < int(box.x1 * sx) && x < videowidth; x++) {
      const unsigned char *p = &pixels[(size_t(videoheight - 1 - y) * videowidth + x) * 4];
      red += p[0] > 128 && p[1] < 100 && p[2] < 100;
    }
  return red;
}

// One frame of the host screen as shown: its texts and their boxes, and its pixels.
struct shownframe {
  std::vector<textbox> texts;
  std::vector<unsigned char> pixels;
  // The texts that begin so.
  std::vector<std::string> starting(const char *start) const {
    std::vector<std::string> found;
    for (const textbox &t : texts)
      if (strncmp(t.text, start, strlen(start)) == 0) found.push_back(t.text);
    return found;
  }
  const textbox *find(const std::string &text) const {
    for (const textbox &t : texts)
      if (text == t.text) return &t;
    return nullptr;
  }
};

// The frames of the passes the test asked for, recorded by the dialog's frame hook.
std::vector<int> recordpasses;
std::vector<shownframe> frames;
void recordframe(int pass) {
  if (std::find(recordpasses.begin(), recordpasses.end(), pass) == recordpasses.end()) return;
  qvtest::stoprecordingtexts();
  shownframe f;
  for (int i = 0; i < textboxes.count && i < maxtextboxes; i++) f.texts.push_back(textboxes.boxes[i]);
  f.pixels = qvtest::readwindow();
  frames.push_back(f);
}

// The dialog's pass hook: the test's script, run after the devices were read, with the
// pointer kept clear of the screen's texts and buttons unless the script moves it, and
// the texts of the passes to record noted from here to the frame hook.
void runsteps(int pass) {
  setmouse(900, 300, 0);
  runscript(pass);
  if (std::find(recordpasses.begin(), recordpasses.end(), pass) != recordpasses.end()) qvtest::recordtexts();
}

size_t occurrences(const std::string &text, const std::string &line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
  return n;
}

class hostportscreen : public ::testing::Test {
 protected:
  qvtest::scratchfolder folder;  // the account file the hosted game writes
  int savedport = 0, savedserver = 0, holder = -1;
  void SetUp() override {
    loadfontsonce();
    resetinput();
    passesrun = 0;
    passlimit = 300;
    script = nullptr;
    dialogpasshook = runsteps;
    dialogframehook = recordframe;
    netscreenhooks.gameloop = playhostedgame;
    hosted = {};
    frames.clear();
    recordpasses.clear();
    savedport = port;
    savedserver = isserver;
    masteraddress = {0, 0};  // no heartbeat: the game's traffic is the test's alone
    announceserver = 0;
    isserver = 0;  // as the server browser leaves it
    snprintf(servername, servernamesize, "%s", "Port Test");
  }
  void TearDown() override {
    if (holder >= 0) close(holder);
    for (int s = 0; s < numsocketslots; s++) closegamesocket(s);
    currentsocketslot = 0;
    dialogpasshook = nullptr;
    dialogframehook = nullptr;
    netscreenhooks.gameloop = nullptr;
    script = nullptr;
    port = savedport;
    isserver = savedserver;
    qvtest::stoprecordingtexts();
    resetinput();
  }
  // A socket of another program's on a port the system chose (any address, as a program
  // listening there binds), and the game's port set to it.
  void holdport() {
    holder = nettest::udpsocketat(0);
    ASSERT_GE(holder, 0);
    port = nettest::localport(holder);
    ASSERT_GT(port, 0);
  }
  // Runs the host screen as the main menu's "Start" opens it, its log captured.
  std::string runhostscreen() {
    openport = 1;
    ::testing::internal::CaptureStderr();
    hostmenu();
    return ::testing::internal::GetCapturedStderr();
  }
};

constexpr int startx = 1000, starty = 630;  // on "Start"

TEST_F(hostportscreen, AHeldPortIsNamedOnTheScreenAndInTheLogAndHostsNothingUntilItIsFree) {
  ASSERT_NO_FATAL_FAILURE(holdport());
  const int held = port;
  const std::string said = "Could not open UDP port " + std::to_string(held) + ": it is in use";

  // "Start" twice, then Escape: no game, the line stays under the fields, and the screen
  // leaves nothing of a host behind.
  int escapedat = -1;
  script = [&](int pass) {
    if (pass == 1 || pass == 5) setmouse(startx, starty, 1);
    if (pass == 2 || pass == 6) setmouse(startx, starty, 0);
    if (pass == 10) {
      keystate[key_escape] = 1;
      escapedat = pass;
    }
  };
  recordpasses = {0, 3, 8};
  std::string log = runhostscreen();
  keystate[key_escape] = 0;
  EXPECT_EQ(hosted.games, 0) << "a game was hosted on a port it could not open";
  EXPECT_EQ(escapedat, 10) << "the screen did not stay after the refused start";
  EXPECT_EQ(passesrun, 11);
  EXPECT_EQ(occurrences(log, said + "\n"), 2u) << "the log, once for each \"Start\": " << log;
  EXPECT_EQ(socketslots[0].open, 0);
  EXPECT_EQ(socketslots[0].handle, -1) << "a socket was left open";
  EXPECT_EQ(isserver, 0) << "this process was made the host";
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[0].starting("Could not").empty()) << "a line before the first \"Start\"";
  for (int f : {1, 2}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(frames[f].starting("Could not"), std::vector<std::string>{said});
    const textbox *line = frames[f].find(said);
    ASSERT_NE(line, nullptr);
    EXPECT_GT(line->y0, 440) << "under the fields";
    EXPECT_LT(line->y1, 600) << "above the buttons";
    EXPECT_GT(redpixels(frames[f].pixels, *line), 40) << "the line in red";
  }

  // The screen opened again: no line until "Start" finds the port still held; then the
  // port is freed and the next "Start" hosts on it.
  resetinput();
  passesrun = 0;
  frames.clear();
  script = [&](int pass) {
    if (pass == 1 || pass == 5) setmouse(startx, starty, 1);
    if (pass == 2) setmouse(startx, starty, 0);
    if (pass == 4) {
      close(holder);
      holder = -1;
    }
  };
  recordpasses = {0, 3};
  log = runhostscreen();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0].starting("Could not").empty()) << "the last screen's line came back";
  EXPECT_EQ(frames[1].starting("Could not"), std::vector<std::string>{said});
  EXPECT_EQ(passesrun, 6) << "\"Start\" on the freed port did not end the screen";
  EXPECT_EQ(occurrences(log, "Could not open"), 1u) << log;
  EXPECT_EQ(hosted.games, 1);
  EXPECT_EQ(hosted.slotopen, 1) << "the hosted game had no socket";
  EXPECT_EQ(hosted.boundport, held);
  EXPECT_EQ(hosted.server, 1);
  EXPECT_EQ(hosted.answered, 1) << "the hosted game did not answer on its port";
  EXPECT_EQ(socketslots[0].open, 0) << "the socket outlived the game";

  // With "Host" off (its toggle clicked) no port is opened: a held one is no matter.
  ASSERT_NO_FATAL_FAILURE(holdport());
  resetinput();
  passesrun = 0;
  frames.clear();
  hosted = {};
  script = [&](int pass) {
    if (pass == 1) setmouse(60, 336, 1);  // "Host"
    if (pass == 2) setmouse(60, 336, 0);
    if (pass == 3) setmouse(startx, starty, 1);
  };
  recordpasses = {2};
  log = runhostscreen();
  EXPECT_EQ(openport, 0);
  EXPECT_EQ(passesrun, 4);
  EXPECT_EQ(hosted.games, 1);
  EXPECT_EQ(hosted.slotopen, 0) << "a socket with \"Host\" off";
  EXPECT_EQ(hosted.server, 1);
  EXPECT_EQ(log.find("Could not open"), std::string::npos) << log;
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].starting("Could not").empty());
}

}  // namespace hostporttest

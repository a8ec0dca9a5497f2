// The host screen and the server browser in the real window. The host screen's typed
// round length and maximum players are held in range; the browser, given a typed address,
// lists a host process (forked after set-up, answering through the host's own handler)
// with its name, ping and players in their columns, and a host of another protocol
// version with its version in red, not selectable. Escape leaves each screen. With the
// qvmaster program and a host process announcing itself, the browser lists the host from
// the master's list and "Join" reaches the game through the connecting screen; with a
// hosting round game in a process of its own, the joined game runs in the real game loop
// until its HUD is drawn, and Escape then E leave it; its player, typing "/admin" with the
// host's password through the window's events, is made an administrator and the chat
// line stays shut.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/config.h"
#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/gentextures.h"
#include "device/input.h"
#include "device/text.h"
#include "device/window.h"
#include "frame/files.h"
#include "frame/frame.h"
#include "frame/services.h"
#include "frame/state.h"
#include "hud/controls.h"
#include "hud/hud.h"
#include "hud/optionsmenu.h"
#include "net/bitstream.h"
#include "net/browser.h"
#include "net/connections.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "net/accounts.h"
#include "net/applyevents.h"
#include "net/chatcommands.h"
#include "net/chatlines.h"
#include "gameplay/requests.h"
#include "net/hostlocal.h"
#include "net/masterserver.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "physics/sprites.h"
#include "program/gameloop.h"
#include "tests/hud/dialogscript.h"
#include "tests/hud/scriptedinput.h"
#include "tests/hud/windowkeys.h"
#include "tests/net/masterudp.h"
#include "tests/net/rawudp.h"
#include "tests/render/scenestart.h"
#include "tests/support/childprocess.h"
#include "tests/support/fakemaster.h"
#include "tests/support/glsupport.h"
#include "tests/support/hostedround.h"
#include "tests/support/joiningclient.h"
#include "tests/support/qvmasterchild.h"
#include "tests/support/testsupport.h"
#include "world/worldhooks.h"

using namespace qv;

namespace netscreenstest {

using namespace dialogscript;

void typetext(const char *text) {
  for (const char *c = text; *c; c++) {
    if (*c == '.')
      qvtest::pushkey(SDL_SCANCODE_PERIOD, SDLK_PERIOD);
    else
      qvtest::pushkey(*c == '0' ? SDL_SCANCODE_0 : SDL_Scancode(SDL_SCANCODE_1 + (*c - '1')), *c);
  }
}

// Clears a focused field and types into it, then Enter.
void retype(const char *text) {
  qvtest::pushkey(SDL_SCANCODE_END, SDLK_END);
  for (int i = 0; i < 30; i++) qvtest::pushkey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  typetext(text);
  qvtest::pushkey(SDL_SCANCODE_RETURN, SDLK_RETURN);
}

// Lit pixels (any colour channel above 128) of a window rectangle, those drawn at all
// (above 40: the disabled look halves the colour), and those that are red (red lit, green
// and blue dark).
struct pixelcount {
  int lit = 0, drawn = 0, red = 0;
};
std::vector<unsigned char> framepixels;
pixelcount countpixels(int x0, int y0, int x1, int y1) {
  pixelcount n;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      const unsigned char *p = &framepixels[(size_t(videoheight - 1 - y) * videowidth + x) * 4];
      if (p[0] > 128 || p[1] > 128 || p[2] > 128) n.lit++;
      if (p[0] > 40 || p[1] > 40 || p[2] > 40) n.drawn++;
      if (p[0] > 128 && p[1] < 64 && p[2] < 64) n.red++;
    }
  return n;
}

class netscreentest : public ::testing::Test {
 protected:
  void SetUp() override {
    loadfontsonce();
    passlimit = 3000;  // the browser waits for the host process
    resetinput();
    passesrun = 0;
    script = nullptr;
    dialogpasshook = runscript;
    netscreenhooks.gameloop = nullptr;
  }
  void TearDown() override {
    dialogpasshook = nullptr;
    dialogframehook = nullptr;
    script = nullptr;
    quit = 0;
    numbuttons = 0;
    clearbuttonclicks();
    memset(keystate, 0, sizeof keystate);
    memset(oldkeystate, 0, sizeof oldkeystate);
  }
};

int gamesrun = 0;
void countgame() { gamesrun++; }

TEST_F(netscreentest, HostScreenHoldsTypedValuesInRangeAndStartsTheGame) {
  roundtime = 10;
  maxnumofplayers = 16;
  openport = 0;  // no socket for this game
  announceserver = 0;
  snprintf(servername, servernamesize, "%s", "Screen Test");
  gamesrun = 0;
  netscreenhooks.gameloop = countgame;
  std::vector<int> broadcastshown;
  script = [&](int pass) {
    if (pass == 0) setmouse(120, 175, 1);  // "Round Length"
    if (pass == 1) {
      setmouse(120, 175, 0);
      retype("45");
    }
    if (pass == 3) setmouse(120, 139, 1);  // "Max Players"
    if (pass == 4) {
      setmouse(120, 139, 0);
      retype("1");
    }
    if (pass == 7) {
      int shown = 0;
      for (int i = 0; i < numbuttons; i++) shown |= strcmp(button[i].label, "Broadcast") == 0;
      broadcastshown.push_back(shown);
      setmouse(1000, 630, 1);  // "Start"
    }
  };
  qvtest::scratchfolder scratch;  // the accounts file the hosted game writes
  hostmenu();
  EXPECT_EQ(passesrun, 8);
  EXPECT_EQ(roundtime, 30);
  EXPECT_EQ(maxnumofplayers, 2);
  EXPECT_EQ(gamesrun, 1);
  EXPECT_EQ(isserver, 1);
  EXPECT_EQ(runningroundlength, 30 * 3600);
  EXPECT_EQ(runningmaxplayers, 2);
  EXPECT_STREQ(runningservername, "Screen Test");
  EXPECT_EQ(broadcastshown, std::vector<int>{0}) << "\"Broadcast\" shows only with \"Host\" on";

  // Escape leaves without a game.
  setmouse(0, 0, 0);
  script = [&](int pass) {
    if (pass == 1) keystate[key_escape] = 1;
  };
  hostmenu();
  EXPECT_EQ(gamesrun, 1);
}

// "Start" with an account file the game cannot read, or in a start folder where it cannot
// be written: no game is hosted, the screen stays and says why in red under its fields,
// the file is left as it is, and Escape leaves. Once the file can be used, "Start" hosts
// and the line is gone.
TEST_F(netscreentest, HostScreenRefusesToHostWithAnAccountFileItCannotUseAndSaysWhy) {
  openport = 0;
  announceserver = 0;
  gamesrun = 0;
  netscreenhooks.gameloop = countgame;
  qvtest::scratchfolder scratch;
  // An account file the host understands (an empty one), so that only reading or writing
  // it stands in the way.
  numofaccounts = 0;
  saveaccounts();
  const std::string bytes = qvtest::readfile("server.qvk");
  ASSERT_EQ(bytes.size(), 12u);
  static const std::string *folder;
  folder = &scratch.path();
  const struct {
    const char *what, *said;
    int (*take)();
    int (*giveback)();
  } cases[] = {
      {"unreadable", "server.qvk cannot be read", [] { return chmod("server.qvk", 0); },
       [] { return chmod("server.qvk", 0600); }},
      {"a read-only start folder", "server.qvk cannot be written", [] { return chmod(folder->c_str(), 0555); },
       [] { return chmod(folder->c_str(), 0700); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::writefile("server.qvk", bytes);
    ASSERT_EQ(c.take(), 0);
    static int escapedat;
    escapedat = -1;
    resetinput();
    passesrun = 0;
    script = [&](int pass) {
      if (pass == 1) setmouse(1000, 630, 1);  // "Start"
      if (pass == 2) setmouse(1000, 630, 0);
      if (pass == 8) {
        keystate[key_escape] = 1;
        escapedat = pass;
      }
    };
    static std::string shown;
    shown.clear();
    dialogframehook = [](int pass) {
      if (pass != 6) return;
      framepixels = qvtest::readwindow();
      for (int i = 0; i < numfilenotices(); i++) shown += filenotice(i);
    };
    {
      qvtest::noreadoverride unusable;  // neither reading nor writing overrides the modes
      ASSERT_TRUE(unusable.ready());
      framepixels.clear();
      hostmenu();
    }
    dialogframehook = nullptr;
    keystate[key_escape] = 0;
    EXPECT_EQ(gamesrun, 0) << "a game was hosted";
    EXPECT_EQ(escapedat, 8) << "the screen did not stay after the refused start";
    EXPECT_EQ(passesrun, 9);
    EXPECT_NE(shown.find(c.said), std::string::npos) << "the screen's lines: " << shown;
    ASSERT_FALSE(framepixels.empty());
    EXPECT_GT(countpixels(100, 466, 924, 490).red, 40) << "the red line under the fields";
    ASSERT_EQ(c.giveback(), 0);
    EXPECT_EQ(qvtest::readfile("server.qvk"), bytes);
    EXPECT_EQ(removestaletemporaries("server.qvk"), 0) << "a temporary file was left";
  }

  // Usable again (no file at all): "Start" hosts, and the line is gone.
  unlink("server.qvk");
  resetinput();
  script = [&](int pass) {
    if (pass == 1) setmouse(1000, 630, 1);
  };
  hostmenu();
  EXPECT_EQ(gamesrun, 1);
  EXPECT_EQ(numfilenotices(), 0);
}

// A host process: answers info queries on its game socket with the host's handler, and
// on a second socket as a host of protocol version 24 would.
[[noreturn]] void runhosts() {
  isserver = 1;
  gamemode = 3;
  resethost();
  humancount = 3;
  runningmaxplayers = 12;
  snprintf(runningservername, sizeof runningservername, "%s", "Window Host");
  for (int t = 0; t < 20000; t++) {
    if (t % 16 == 0) tickcount++;
    currentsocketslot = 1;
    while (receivepacket() > 0) handlehostdatagram();
    currentsocketslot = 2;
    while (receivepacket() > 0) {
      int type = 0, version = 0;
      uint32_t clock = 0;
      if (!readbits(&type, 8) || type != infoquerypacket || !readbits(&version, 8) || !readbytes(&clock, 4, 1))
        continue;
      uint32_t to = senderaddress;
      int toport = senderport;
      packetbegin(inforeplypacket);
      writebits(24, 8);
      writebytes(&clock, 4, 1);
      writebits(3, 4);
      writebits(1, 8);
      writebits(8, 8);
      char name[32] = "Old Host";
      writebytes(name, 1, 32);
      sendpacket(to, toport);
    }
    usleep(500);
  }
  _exit(0);
}

TEST_F(netscreentest, BrowserListsHostsInTheirColumnsAndOldVersionsInRed) {
  ASSERT_EQ(videowidth, 1024);
  port = 0;
  ASSERT_EQ(openserversocket(1), 1);
  ASSERT_EQ(openserversocket(2), 1);
  int hostsocket = socketport(1), oldsocket = socketport(2);
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) runhosts();
  closegamesocket(1);
  closegamesocket(2);

  port = hostsocket;  // the typed address's port
  masteraddress.address = 0;
  framepixels.clear();
  int captured = -1, noticeshown = 0, selectedafterold = 99, selectedaftergood = -1, joinshown = 0;
  int oldrow = -1, goodrow = -1;
  script = [&](int pass) {
    if (pass == 0) {
      // No broadcast onto this machine's networks: only the rows the test gives.
      numaddressrows = numlanrows = 0;
      setmouse(100, 520, 1);  // "Direct IP"
    }
    if (pass == 1) {
      setmouse(100, 520, 0);
      retype("300.1.2.3");
    }
    if (pass == 3) noticeshown = browser.notice[0] != 0;
    if (pass == 4) setmouse(100, 520, 1);
    if (pass == 5) {
      setmouse(100, 520, 0);
      retype("127.0.0.1");
      addresslist[numaddressrows++] = {0x7f000001u, oldsocket};
    }
    if (captured < 0 && browser.numrows == 2 && !framepixels.empty()) {
      captured = pass;
      for (int r = 0; r < 2; r++) (browser.rows[r].version == protocolversion ? goodrow : oldrow) = r;
    }
    if (captured >= 0 && pass == captured + 1) setmouse(500, 64 + 32 * oldrow, 1);
    if (captured >= 0 && pass == captured + 2) {
      setmouse(500, 64 + 32 * oldrow, 0);
      selectedafterold = browser.selected;
    }
    if (captured >= 0 && pass == captured + 3) setmouse(500, 64 + 32 * goodrow, 1);
    if (captured >= 0 && pass == captured + 4) {
      setmouse(500, 64 + 32 * goodrow, 0);
      selectedaftergood = browser.selected;
      for (int i = 0; i < numbuttons; i++) joinshown |= strcmp(button[i].label, "Join") == 0;
    }
    if (captured >= 0 && pass == captured + 5) keystate[key_escape] = 1;
  };
  dialogframehook = [](int) {
    // Once the rows have their buttons (they are added before the replies are read).
    if (browser.numrows == 2 && numbuttons >= 8 && framepixels.empty()) framepixels = qvtest::readwindow();
  };
  serverbrowser();
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  EXPECT_EQ(noticeshown, 1) << "a bad typed address gets a line on screen";
  ASSERT_GE(captured, 0) << "the hosts were not listed";
  EXPECT_EQ(numaddressrows, 2) << "only the good typed address joined the list";
  EXPECT_STREQ(browser.rows[goodrow].name, "Window Host");
  EXPECT_EQ(browser.rows[goodrow].players, 3);
  EXPECT_EQ(browser.rows[goodrow].maxplayers, 12);
  EXPECT_EQ(selectedafterold, -1) << "a host of another version cannot be chosen";
  EXPECT_EQ(selectedaftergood, goodrow);
  EXPECT_EQ(joinshown, 1);

  // Each row's texts sit in its 32-unit band below the panel's top at 48.
  for (int r : {goodrow, oldrow}) {
    SCOPED_TRACE(r == goodrow ? "current host" : "old host");
    int top = 48 + 32 * r, bottom = top + 32;
    EXPECT_GT(countpixels(24, top, 300, bottom).drawn, 60) << "name";
    EXPECT_GT(countpixels(480, top, 550, bottom).lit, 10) << "ping";
    EXPECT_GT(countpixels(560, top, 660, bottom).lit, 30) << "players";
  }
  EXPECT_GT(countpixels(672, 48 + 32 * goodrow, 770, 80 + 32 * goodrow).lit, 40) << "game type";
  EXPECT_EQ(countpixels(672, 48 + 32 * oldrow, 770, 80 + 32 * oldrow).lit, 0) << "no game type for another version";
  pixelcount goodversion = countpixels(784, 48 + 32 * goodrow, 980, 80 + 32 * goodrow);
  pixelcount oldversion = countpixels(784, 48 + 32 * oldrow, 980, 80 + 32 * oldrow);
  EXPECT_GT(countpixels(24, 48 + 32 * goodrow, 300, 80 + 32 * goodrow).lit, 60) << "a joinable row is lit";
  EXPECT_EQ(countpixels(24, 48 + 32 * oldrow, 300, 80 + 32 * oldrow).lit, 0) << "another version looks disabled";
  EXPECT_GT(goodversion.lit, 40);
  EXPECT_EQ(goodversion.red, 0) << "the current version is white";
  EXPECT_GT(oldversion.red, 40) << "another version is red";
  // The column titles above the panel.
  EXPECT_GT(countpixels(24, 24, 200, 46).lit, 60);
  EXPECT_GT(countpixels(480, 24, 540, 46).lit, 20);
}

// A host process that announces itself to the master and runs the host's network steps
// each tick (no world: the client never gets past the settings here). Given a pipe, it
// starts (and sends its first heartbeat, on its first tick) once a byte comes.
[[noreturn]] void runannouncedhost(int masterport, int go = -1) {
  char byte;
  if (go >= 0 && read(go, &byte, 1) != 1) _exit(1);
  isserver = 1;
  gamemode = 3;
  roundnumber = 1;
  resethost();
  openport = 1;
  announceserver = 1;
  masteraddress.address = 0x7f000001u;
  masteraddress.port = masterport;
  runningmaxplayers = 6;
  snprintf(runningservername, sizeof runningservername, "%s", "Announced Host");
  currentsocketslot = 1;
  for (int t = 0; t < 20000; t++) {
    tickcount = t;
    serverbandwidthtick();
    serverreceive();
    packetbuild();
    usleep(1000);
  }
  _exit(0);
}

struct reachedgame {
  int count, clientround, mode, isserver;
  uint32_t address;
  int port;
};
reachedgame reached;
void recordgame() {
  reached.count++;
  reached.clientround = ClientRound;
  reached.mode = gamemode;
  reached.isserver = isserver;
  reached.address = hostaddress;
  reached.port = qv::hostport;
}

// The server browser on the master's list only: once the named host is listed its row is
// clicked and "Join" pressed. Returns the pass it was listed at (-1 when never) and its
// row; the window with the listed row drawn is in framepixels. `eachpass`, when given,
// runs first in every pass of the browser and the connecting screen.
int browseandjoin(const char *hostname, int *row, std::function<void(int)> eachpass = nullptr) {
  int listedat = -1;
  static int listedrow;
  listedrow = -1;
  framepixels.clear();
  script = [&](int pass) {
    if (eachpass) eachpass(pass);
    if (pass == 0) numaddressrows = numlanrows = 0;
    if (listedat < 0)
      for (int r = 0; r < browser.numrows && r < serverrowsperpage; r++)
        if (strcmp(browser.rows[r].name, hostname) == 0) {
          listedat = pass;
          listedrow = r;
          setmouse(500, 64 + 32 * r, 1);
        }
    if (listedat >= 0 && pass == listedat + 1) setmouse(500, 64, 0);
    if (listedat >= 0 && pass == listedat + 2) keystate[SDL_SCANCODE_J] = 1;  // "Join"
    if (listedat >= 0 && pass == listedat + 3) keystate[SDL_SCANCODE_J] = 0;
  };
  dialogframehook = [](int) {
    if (listedrow >= 0 && framepixels.empty()) framepixels = qvtest::readwindow();
  };
  serverbrowser();
  script = nullptr;
  dialogframehook = nullptr;
  *row = listedrow;
  return listedat;
}

// A row the master listed for a host with no players yet: its ping and its players (none
// of `maxplayers`) drawn in their columns.
void expectlistedrow(int row, int maxplayers) {
  EXPECT_EQ(browser.rows[row].players, 0);
  EXPECT_EQ(browser.rows[row].maxplayers, maxplayers);
  EXPECT_GE(browser.rows[row].ping, 0);
  EXPECT_LT(browser.rows[row].ping, 5000);
  int top = 48 + 32 * row, bottom = top + 32;
  EXPECT_GT(countpixels(480, top, 550, bottom).lit, 10) << "ping";
  EXPECT_GT(countpixels(560, top, 660, bottom).lit, 30) << "players";
}

// Whether the master lists the port, asked from a socket of the test's own (on an
// address of its own: the browser's share of list replies stays whole) that proves itself
// with the master's challenge.
bool masterlistsport(int masterport, int hostport_) {
  const int asker = nettest::udpsocketat(0x7f000009u);
  std::vector<nettest::listedhost> hosts;
  bool listed = false;
  if (nettest::listedhosts(asker, masterport, &hosts, 500))
    for (const nettest::listedhost &h : hosts) listed = listed || h.port == hostport_;
  close(asker);
  return listed;
}

// The announced host in a process of its own (runannouncedhost with the pipe, -1 none);
// its port in *hostsocket, its process id returned.
pid_t forkannouncedhost(int masterport, int *hostsocket, int go) {
  port = 0;
  if (openserversocket(1) != 1) return -1;
  *hostsocket = socketport(1);
  fflush(nullptr);
  pid_t host = fork();
  if (host == 0) runannouncedhost(masterport, go);
  closegamesocket(1);
  return host;
}

TEST_F(netscreentest, BrowserJoinsAHostTheMasterListed) {
  qvtest::qvmasterchild master(qvtest::masterprogram());
  int udpport = master.udpport();
  ASSERT_GT(udpport, 0) << "qvmaster did not start";

  int hostsocket = 0;
  pid_t host = forkannouncedhost(udpport, &hostsocket, -1);
  ASSERT_GT(host, 0);
  // The browser takes the first list the master sends: the host is listed first.
  bool listed = false;
  for (int i = 0; i < 100 && !listed; i++) {
    listed = masterlistsport(udpport, hostsocket);
    if (!listed) usleep(50000);
  }
  if (!listed) {
    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);
    FAIL() << "the host's heartbeats did not list it";
  }

  masteraddress.address = 0x7f000001u;
  masteraddress.port = udpport;
  snprintf(playername, sizeof playername, "%s", "Window Player");
  reached = {};
  netscreenhooks.gameloop = recordgame;
  int listedrow = -1;
  const int listedat = browseandjoin("Announced Host", &listedrow);
  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);
  master.stop();

  ASSERT_GE(listedat, 0) << "the master's list did not bring the host";
  ASSERT_FALSE(framepixels.empty());
  // The listed row shows its ping and its players (none of 6) like any other row.
  expectlistedrow(listedrow, 6);
  EXPECT_EQ(reached.count, 1) << "the game did not start";
  EXPECT_EQ(reached.isserver, 0);
  EXPECT_EQ(reached.mode, 3) << "the host's game mode from its settings";
  EXPECT_EQ(reached.clientround, 1) << "the host's round from its settings";
  EXPECT_EQ(reached.address, 0x7f000001u);
  EXPECT_EQ(reached.port, hostsocket);
}

// "Refresh" (a click, or F5) asks the master for its list at once, a second after the
// last request at the earliest; without it the browser asks again 5 seconds after the
// last. The master is a socket of the test that answers each request with an empty list;
// the browser's clock stands still but for the steps the test makes.
// A socket of the test on 127.0.0.1 made the master server.
int testmaster() {
  const int s = nettest::udpsocketat(0x7f000001u);
  masteraddress = {0x7f000001u, s >= 0 ? nettest::localport(s) : 0};
  return s;
}

TEST_F(netscreentest, RefreshAsksTheMasterForItsListAtOnce) {
  qvtest::fakeclock clock;
  static int master;
  master = testmaster();
  ASSERT_GE(master, 0);
  static std::vector<int> requestsat;  // the pass of each list request
  requestsat.clear();
  script = [](int pass) {
    if (pass == 0) numaddressrows = numlanrows = 0;
    int fromport = 0;
    for (std::vector<unsigned char> d = nettest::receivefrom(master, 0, &fromport); !d.empty();
         d = nettest::receivefrom(master, 0, &fromport)) {
      if (d.size() < nettest::requestbodyat || d[4] != serverlistpacket) continue;
      requestsat.push_back(pass);
      nettest::beginanswer(serverlistpacket, nettest::nonceof(d));
      const int none = 0;
      writebytes(&none, 4, 1);  // no host for the next to go on from
      writebits(0, 16);
      writebytes(&none, 4, 1);
      nettest::sendfrom(master, 0x7f000001u, fromport);
    }
    usleep(2000);  // the answer's way back
    if (pass == 10) qvtest::fakeclock::advancems(2 * listretryms);
    if (pass == 20) keystate[SDL_SCANCODE_F5] = 1;
    if (pass == 21) keystate[SDL_SCANCODE_F5] = 0;
    if (pass == 40) setmouse(900, 588, 1);  // "Refresh", within a second of the last request
    if (pass == 41) setmouse(900, 588, 0);
    if (pass == 60) qvtest::fakeclock::advancems(listretryms);
    if (pass == 80) qvtest::fakeclock::advancems(listrefreshms);
    if (pass == 100) keystate[key_escape] = 1;
  };
  serverbrowser();
  close(master);
  masteraddress = {0, 0};
  // At once when it opens, at F5 (2 seconds on), a second after the last for the click
  // (made at once after F5), and 5 seconds after the last (each seen by the master's
  // socket a pass or two later).
  ASSERT_EQ(requestsat.size(), 4u) << "list requests at passes " << ::testing::PrintToString(requestsat);
  EXPECT_LE(requestsat[0], 2);
  EXPECT_GE(requestsat[1], 21);
  EXPECT_LE(requestsat[1], 23);
  EXPECT_GE(requestsat[2], 60);
  EXPECT_LE(requestsat[2], 62);
  EXPECT_GE(requestsat[3], 80);
  EXPECT_LE(requestsat[3], 82);
}

// The browser opened before the host's first heartbeat: the master's first list has no
// host. The host then starts and the master lists it; on the program's clock the browser
// asks again within 5 seconds, lists the host and "Join" reaches the game through the
// connecting screen. (The browser's clock stands still while the test waits for the
// master to list the host, so no request of the browser's is missed or saved.)
TEST_F(netscreentest, ABrowserOpenedBeforeTheHostIsListedFindsItAndJoinsOnceItIs) {
  qvtest::qvmasterchild master(qvtest::masterprogram());
  int udpport = master.udpport();
  ASSERT_GT(udpport, 0) << "qvmaster did not start";
  static int hostsocket;
  int go[2];
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  pid_t host = forkannouncedhost(udpport, &hostsocket, go[0]);
  ASSERT_GT(host, 0);
  close(go[0]);

  qvtest::fakeclock clock;  // the browser's and the connecting screen's (the host keeps its own)
  masteraddress.address = 0x7f000001u;
  masteraddress.port = udpport;
  snprintf(playername, sizeof playername, "%s", "Early Player");
  reached = {};
  netscreenhooks.gameloop = recordgame;
  // 0: until the master's first list; 1: the host starts, the clock stands until the master
  // lists it; 2: on.
  static int phase, firstlistrows, listedbyhost, gostatus;
  static uint32_t listedat, foundat;
  foundat = 0;
  phase = 0;
  firstlistrows = -1;
  listedbyhost = 0;
  gostatus = 0;
  static int gowrite;
  gowrite = go[1];
  static int masterudp;
  masterudp = udpport;
  int listedrow = -1;
  const int listedpass = browseandjoin("Announced Host", &listedrow, [](int pass) {
    if (phase == 0) {
      qvtest::fakeclock::advancems(11);
      if (masterlistarrived) {
        firstlistrows = numofmasterrows;
        gostatus = int(write(gowrite, "g", 1));
        phase = 1;
      }
    } else if (phase == 1) {
      listedbyhost = masterlistsport(masterudp, hostsocket);
      if (listedbyhost || pass > 300) {
        phase = 2;
        listedat = getticks();
      } else {
        usleep(20000);
      }
    } else {
      for (int r = 0; r < browser.numrows && !foundat; r++)
        if (strcmp(browser.rows[r].name, "Announced Host") == 0) foundat = getticks();
      // The browser's clock stands while its list request, or its query of the listed
      // host, waits for the answer: on a slow machine an answer takes more frames, not
      // more of the program's time. Otherwise a frame on a slow machine moves it 200 ms.
      // An answer that has not come in 10 s of real time (many times what it takes) holds
      // it no longer.
      static double heldsince;
      const int waiting = !foundat && (browser.listwaiting || queriedrowof(0x7f000001u, hostsocket) >= 0);
      if (!waiting) heldsince = 0;
      if (waiting && heldsince == 0) heldsince = qvtest::realseconds();
      if (waiting && qvtest::realseconds() - heldsince < 10)
        usleep(2000);
      else
        qvtest::fakeclock::advancems(200);
    }
  });
  const uint32_t foundafter = foundat - listedat;
  close(go[1]);
  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);
  master.stop();

  EXPECT_EQ(firstlistrows, 0) << "the master listed the host before it started";
  EXPECT_EQ(gostatus, 1);
  ASSERT_TRUE(listedbyhost) << "the host's heartbeats did not list it";
  ASSERT_GE(listedpass, 0) << "the browser did not ask the master again";
  EXPECT_LE(foundafter, listrefreshms + 1000) << "ms on the browser's clock after the master listed the host";
  expectlistedrow(listedrow, 6);
  EXPECT_EQ(reached.count, 1) << "the game did not start";
  EXPECT_EQ(reached.isserver, 0);
  EXPECT_EQ(reached.clientround, 1) << "the host's round from its settings";
  EXPECT_EQ(reached.address, 0x7f000001u);
  EXPECT_EQ(reached.port, hostsocket);
}

// A master (a socket of this process) that answers every login request with "not
// listed": on the program's clock the connecting screen asks again every 4 seconds,
// saying so in white, and after 20 seconds says in red that the master does not list the
// host and asks no more.
TEST_F(netscreentest, ConnectingScreenSaysWhenTheMasterDoesNotListTheHost) {
  qvtest::fakeclock clock;
  static int master;
  master = testmaster();
  ASSERT_GE(master, 0);
  port = 0;
  ASSERT_EQ(openclientsocket(0), 1);
  currentsocketslot = 0;
  resetbrowser();  // no rows or master list from earlier tests
  hostaddress = 0x7f000001u;
  qv::hostport = masteraddress.port ^ 1;  // nobody
  static std::vector<uint32_t> asked;  // ms on the clock after the first request
  static uint32_t begun;
  static int waitingpass, givenuppass;
  static std::vector<unsigned char> waitingpixels;
  asked.clear();
  begun = getticks();
  waitingpass = givenuppass = -1;
  waitingpixels.clear();
  framepixels.clear();
  script = [](int pass) {
    qvtest::fakeclock::advancems(200);  // a frame on a slow machine; the screen's step is every 200 ms
    unsigned char bytes[256];
    sockaddr_in from = {};
    socklen_t fromsize = sizeof from;
    for (;;) {
      ssize_t n = recvfrom(master, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromsize);
      if (n <= 0) break;
      if (n < ssize_t(nettest::requestbodyat + 6) || bytes[4] != loginrequestpacket) continue;
      asked.push_back(getticks() - begun);
      nettest::beginanswer(loginrequestpacket, nettest::nonceof(bytes, size_t(n)));
      int zero = 0;
      writebytes(&zero, 4, 1);
      writebytes(&zero, 4, 1);
      writebytes(&bytes[nettest::requestbodyat], 1, 6);  // the host the request named, after its nonce
      sendto(master, sendbuffer.bytes, size_t(sentbytes()), 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
    }
    if (waitingpass < 0 && joining.unlisted && !joining.notlisted) waitingpass = pass;
    if (givenuppass < 0 && joining.notlisted) givenuppass = pass;
    // Ten seconds after giving up.
    if (givenuppass >= 0 && pass > givenuppass + 50) keystate[key_escape] = 1;
  };
  dialogframehook = [](int pass) {
    if (waitingpass >= 0 && pass == waitingpass + 3) waitingpixels = qvtest::readwindow();
    if (givenuppass >= 0 && pass == givenuppass + 3) framepixels = qvtest::readwindow();
  };
  connectmenu();
  close(master);
  closegamesocket(0);
  masteraddress = {0, 0};

  ASSERT_FALSE(asked.empty()) << "no login request reached the master";
  ASSERT_GE(givenuppass, 0) << "the screen did not give up";
  // At once, then every 4 seconds from the first answer (to the screen's 200 ms step).
  ASSERT_EQ(asked.size(), 6u);
  for (size_t i = 1; i < asked.size(); i++) {
    EXPECT_GE(asked[i] - asked[i - 1], notlistedretryms) << i;
    EXPECT_LE(asked[i] - asked[i - 1], notlistedretryms + 300) << i;
  }
  ASSERT_FALSE(waitingpixels.empty());
  ASSERT_FALSE(framepixels.empty());
  std::swap(framepixels, waitingpixels);
  const pixelcount waiting = countpixels(300, 40, 724, 64);
  std::swap(framepixels, waitingpixels);
  EXPECT_GT(waiting.lit, 40) << "the white line under \"Connecting...\" while it asks again";
  EXPECT_EQ(waiting.red, 0);
  EXPECT_GT(countpixels(300, 40, 724, 64).red, 40) << "the red line under \"Connecting...\"";
}

// A hosting round game on the city the test loaded, in a process of its own: once its
// first heartbeat is some ticks on the way to the master it writes its round number and
// its game port to `ready`, then plays until it is killed (two minutes at most).
struct hostedroundready {
  int round, port;
};
[[noreturn]] void runhostedround(int ready) {
  // The window's hooks draw and play with the test process's GL context and audio device:
  // the host runs headless, as a dedicated host does.
  worldhooks = {};
  roundhooks = {};
  effecthooks = {};
  spritehooks = {};
  soundservice = {};
  qvtest::fakeclock clock;
  if (!qvtest::starthostedround("Window Game Host")) _exit(1);
  const int first = tickcount;
  int told = 0;
  // It plays until the test ends it (the test's scope kills it): the bound only keeps a
  // host whose test died from running on, at several times what the test takes on a
  // loaded machine.
  for (double begun = qvtest::realseconds(); qvtest::realseconds() - begun < 540;) {
    qvtest::pacedhosttick();
    // The first heartbeat goes on the first tick.
    if (!told && tickcount - first >= 10) {
      const hostedroundready said = {roundnumber, socketport(0)};
      told = write(ready, &said, sizeof said) == sizeof said;
    }
  }
  _exit(0);
}

// The dialog screens' fixture with the renderer started on the demo city (the game's own
// hooks registered, the real game loop among them) and the game's input read from a
// script.
class netscreengame : public netscreentest {
 protected:
  qvtest::scratchfolder folder;
  ingamereaderrecord savedreaders{};
  void SetUp() override {
    netscreentest::SetUp();
    ASSERT_EQ("", qvtest::startscenerenderer(folder.path()));
    qvtest::loadgamefonts();
    setvirtualscreen(1024, 640);
    savedreaders = ingamereaders;
    ingamereaders = {qvtest::scriptpoll, qvtest::scriptkeyboard, qvtest::scriptmouse,
                     qvtest::scriptmouserelative, nullptr};
    qvtest::script = {};
  }
  void TearDown() override {
    ingamereaders = savedreaders;
    gameframehook = nullptr;
    netscreenhooks.gameloop = nullptr;
    masteraddress = {0, 0};
    localplayer = -1;
    gamestate = 0;
    menuopen = 0;
    netscreentest::TearDown();
  }
};

// What the joined game showed, as the frame hook saw it.
struct joinedgame {
  int frames = 0, namedframes = 0, player = -1, round = -1, roundstate = -1, forced = 0;
  double begun = 0;
  std::vector<unsigned char> pixels;
};
joinedgame joined;

// Each frame of the joined game: once a world update has named the player, some frames
// later the frame just shown is read back (Mesa's swap leaves it in the back buffer); then
// Escape, and E in the menu it opens. A game not left that way within three minutes is ended.
void watchjoinedgame(int) {
  joinedgame &j = joined;
  if (j.frames++ == 0) j.begun = qvtest::realseconds();
  if (!j.namedframes && packetreceived && localplayer >= 0 && localplayer < maxplayers &&
      strcmp(players[localplayer].name, "Window Player") == 0)
    j.namedframes = 1;
  else if (j.namedframes)
    j.namedframes++;
  memset(qvtest::script.keys, 0, sizeof qvtest::script.keys);
  qvtest::script.x = 512;  // the menu's cursor away from the HUD's texts
  qvtest::script.y = 400;
  if (j.namedframes == 40) {
    j.pixels = qvtest::readwindow();
    j.player = localplayer;
    j.round = ClientRound;
    j.roundstate = roundstate;
  }
  if (j.namedframes >= 41 && j.namedframes < 44) qvtest::script.keys[key_escape] = 1;
  if (j.namedframes >= 46) qvtest::script.keys[scan_e] = 1;
  if (qvtest::realseconds() - j.begun > 180 && gamestate < 2) {
    j.forced = 1;
    gamestate = 2;
  }
}

TEST_F(netscreengame, BrowserJoinsAHostedRoundAndItsGameRunsUntilLeft) {
  ASSERT_EQ(videowidth, 1024);
  qvtest::qvmasterchild master(qvtest::masterprogram());
  int udpport = master.udpport();
  ASSERT_GT(udpport, 0) << "qvmaster did not start";
  masteraddress = {0x7f000001u, udpport};

  qvtest::childprocess host;
  ASSERT_NO_FATAL_FAILURE(host.start([](int, int ready) { runhostedround(ready); }));
  hostedroundready started = {-1, 0};
  ASSERT_TRUE(host.receive(&started, sizeof started, 90000)) << "the host did not start";
  const int hostround = started.round;

  snprintf(playername, sizeof playername, "%s", "Window Player");
  netscreenhooks.gameloop = gameloop;  // as the program registers it
  gameframehook = watchjoinedgame;
  joined = {};
  int listedrow = -1;
  const int listedat = browseandjoin("Window Game Host", &listedrow);
  gameframehook = nullptr;
  const int hostalive = waitpid(host.pid, nullptr, WNOHANG) == 0;

  ASSERT_GE(listedat, 0) << "the master's list did not bring the host";
  ASSERT_FALSE(framepixels.empty());
  expectlistedrow(listedrow, 8);
  EXPECT_GT(countpixels(24, 48 + 32 * listedrow, 300, 80 + 32 * listedrow).lit, 60) << "name";

  ASSERT_GT(joined.frames, 0) << "the game loop did not run";
  EXPECT_EQ(joined.forced, 0) << "the game was not named to the player and left within a minute";
  ASSERT_GE(joined.namedframes, 40);
  EXPECT_GE(joined.player, 0);
  EXPECT_LT(joined.player, maxplayers);
  EXPECT_EQ(joined.round, hostround) << "the host's round";
  EXPECT_NE(joined.roundstate, 0) << "a round is on";
  EXPECT_EQ(isserver, 0);
  // The game as shown: the money at the HUD's top left.
  framepixels = joined.pixels;
  ASSERT_FALSE(framepixels.empty());
  EXPECT_GT(countpixels(4, 4, 150, 28).lit, 20) << "the money at the top left";
  EXPECT_GT(countpixels(900, 4, 1020, 28).lit, 20) << "the round's clock at the top right";
  EXPECT_GT(countpixels(760, 128, 1010, 150).drawn, 40) << "the player in the players' list";
  // Escape then E left the game: the loop and the screens after the join returned.
  EXPECT_EQ(gamestate, 2);
  EXPECT_EQ(insession, 0);
  EXPECT_TRUE(hostalive) << "the host process ended early";
}

// ---------------------------------------------------------------------------
// "/admin" typed into the chat line of a joined game.

// How many of the chat ring's lines are the host's word to administrators that the line
// made the player one ("Window Player admin").
int adminreplies() {
  int n = 0;
  for (const chatline &l : chatlines)
    if (l.kind == adminmessage && strcmp(l.text, "Window Player admin") == 0) n++;
  return n;
}

// A client of a hosting round game in a process of its own, joined through the qvmaster
// program, types "/admin" with the host's password as the game makes one (capitals,
// small letters and digits), with keys as the window system delivers them, ten times at
// 4 frames a second on the game's clock (a tick a frame, or five): Return tapped or held
// 1.5 s to open the line and to send it, the password's capitals typed with Shift, keys
// typed apart, overlapping, or slowly. Each time the host takes the line once and answers
// the administrator; the chat line stays shut from the send on (no frame after it shows
// it open); no key of the line acts as a control (the info page, the chat volume, a menu
// choice), and a C pressed half a second after the send shows the info page.
TEST_F(netscreengame, AdminLoginTypedInAJoinedGameLeavesTheChatLineShut) {
  constexpr double patience = 90;  // real seconds, many times what a join or an answer takes
  std::string password;
  auto mixed = [](const std::string &p) {
    return std::any_of(p.begin(), p.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
           std::any_of(p.begin(), p.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  };
  for (int made = 0; made < 100 && !mixed(password); made++) {
    configdefaults();
    password = serverpassword;
  }
  ASSERT_TRUE(mixed(password)) << password;

  qvtest::qvmasterchild master(qvtest::masterprogram());
  ASSERT_GT(master.udpport(), 0) << "qvmaster did not start";
  masteraddress = {0x7f000001u, master.udpport()};
  qvtest::childprocess host;  // knows the password: forked after it was made
  ASSERT_NO_FATAL_FAILURE(host.start([](int, int ready) { runhostedround(ready); }));
  hostedroundready started = {-1, 0};
  ASSERT_TRUE(host.receive(&started, sizeof started, 90000)) << "the host did not start";

  qvtest::fakeclock clock;
  snprintf(playername, sizeof playername, "%s", "Window Player");
  closegamesocket(0);
  currentsocketslot = 0;
  ASSERT_EQ(openclientsocket(0), 1);
  ASSERT_EQ(qvtest::connectthroughmaster(0x7f000001u, started.port, patience), 1) << "no join";
  gamemode = clientgamemode;
  localplayer = 0;  // as the connecting screen starts a client
  startingamemenu();
  clearchatlines();
  auto playing = [] {
    return ClientRound != -1 && roundnumber == ClientRound && !synchronising() && localplayer >= 0 &&
           localplayer < maxplayers && players[localplayer].active;
  };
  for (double begun = qvtest::realseconds(); !playing() && qvtest::realseconds() - begun < patience;)
    qvtest::pacedhosttick();
  ASSERT_TRUE(playing()) << "the joined game never played";

  // A frame at 4 frames a second: the clock moves on by the frame's drawing, then its
  // ticks run; the host's ticks get real time meanwhile.
  auto frame = [] {
    qvtest::fakeclock::advancems(250);
    runframeticks();
    usleep(20000);
  };
  const ingamereaderrecord scripted = ingamereaders;
  const struct {
    const char *how;
    int pollms, every, hold, openheld, sendheld;
  } styles[] = {
      {"taps, a tick a frame", 0, 90, 50, 0, 0},
      {"Return held 1.5 s to open, five ticks a frame", 40, 90, 50, 1500, 0},
      {"Return held 1.5 s to send, a tick a frame", 0, 90, 50, 0, 1500},
      {"keys overlapping, both Returns held 1.5 s, five ticks a frame", 40, 70, 120, 1500, 1500},
      {"slow typing, Return held 0.9 s to open, a tick a frame", 0, 200, 150, 900, 0},
  };
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (int time = 0; time < 10; time++) {
    const auto &st = styles[time % 5];
    SCOPED_TRACE(std::to_string(time + 1) + ": " + st.how);
    ingamereaders = scripted;
    qvtest::script = {};
    for (int f = 0; f < 2; f++) frame();
    ASSERT_EQ(chatopen, 0);
    infopage = 0;
    const int volume = chatmode;
    const int replies = adminreplies();
    const requestring &ring = players[localplayer].requests;
    const int firstrequest = ring.write;

    qvtest::systemkeys = {};
    qvtest::systemkeys.pollms = st.pollms;
    ingamereaders = {qvtest::systempoll, qvtest::systemread, qvtest::scriptmouse, qvtest::scriptmouserelative,
                     nullptr};
    const uint64_t start = qvtest::fakeclock::now / 1000000u + 100;
    uint64_t from = start + uint64_t(st.every);
    if (st.openheld)
      from = qvtest::holdkey(key_return, start, uint64_t(st.openheld)) + 200;
    else
      qvtest::typeassystem("\n", start, st.every, st.hold);
    const uint64_t typed = qvtest::typeassystem("/admin " + password, from, st.every, st.hold);
    const uint64_t sent = st.sendheld ? qvtest::holdkey(key_return, typed + 100, uint64_t(st.sendheld))
                                      : qvtest::typeassystem("\n", typed + 100, st.every, st.hold);
    const uint64_t pressc = sent + 500;
    qvtest::holdkey(scan_c, pressc, 60);
    int openafter = 0, controlbefore = 0;
    while (qvtest::fakeclock::now / 1000000u < pressc + 1000) {
      frame();
      const uint64_t read = qvtest::systemkeys.delivered;
      if (read >= sent + 1 && chatopen) openafter++;
      if (read < pressc && (infopage || chatmode != volume)) controlbefore++;
    }
    // The host's answer and the administrator's flag it sets: the checkpoint this time's
    // verdict waits for (many times what it takes).
    for (double begun = qvtest::realseconds();
         (adminreplies() == replies || !players[localplayer].admin) && gamestate == 0 &&
         qvtest::realseconds() - begun < 20;)
      frame();
    ASSERT_NE(gamestate, 3) << "the link was lost, reason " << linklostreason;

    std::vector<std::string> said;
    int others = 0;
    for (int r = firstrequest; r != ring.write; r = (r + 1) % numofrequests) {
      if (ring.entries[r].kind == requestchat)
        said.push_back(ring.entries[r].text);
      else
        others++;
    }
    EXPECT_EQ(said, std::vector<std::string>{"/admin " + password}) << "the lines sent";
    EXPECT_EQ(others, 0) << "a key of the line made a menu choice";
    EXPECT_EQ(adminreplies(), replies + 1) << "the host's answer to the administrator";
    EXPECT_EQ(players[localplayer].admin, 1);
    EXPECT_EQ(openafter, 0) << "frames with the chat line open after the send";
    EXPECT_EQ(chatopen, 0);
    EXPECT_EQ(controlbefore, 0) << "frames where a key of the line had shown the info page or changed the volume";
    EXPECT_EQ(infopage, 1) << "the C after the send did not show the info page";
    EXPECT_EQ(chatmode, volume);
    EXPECT_EQ(gamestate, 0);
    if (st.openheld || st.sendheld) {
      EXPECT_GT(qvtest::systemkeys.repeats, 5) << "the held Return repeated";
    }
  }
  ingamereaders = scripted;
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  configdefaults();
  closegamesocket(0);
}

}  // namespace netscreenstest

namespace netscreenstest {

// ---------------------------------------------------------------------------
// Joining a host in a process of its own through a master that is a socket of this
// process (qvtest::fakemaster).

qvtest::fakemaster fakemaster;
void answerlogins() { fakemaster.answer(); }

// How the host process treats the joined player once it has been in for half a second.
enum hostending : int { hostquits, hostkicks, hostfallssilent, hostfullforawhile };

// A hosting process (no world: its client never gets past the settings) that takes its
// logins from the master socket of the test, with its own player "Hoster" who knows the
// password. Full for a while: two places, the second taken by "Filler" until the test says
// so (a byte on `freeplace`: once the connecting screen has shown the refusal, however
// long the machine took to get there).
[[noreturn]] void runjoinedhost(int ending, int masterport, int freeplace) {
  qvtest::startlonehost(masterport);
  resetchatcommands();
  registerchatcommands();
  runningmaxplayers = ending == hostfullforawhile ? 2 : 8;
  snprintf(serverpassword, sizeof serverpassword, "%s", "s3cret");
  for (player &p : players) p = {};
  numofaccounts = 0;
  int own = createplayer();
  snprintf(players[own].name, sizeof players[own].name, "%s", "Hoster");
  int filler = -1;
  if (ending == hostfullforawhile) filler = createplayer();
  currentsocketslot = 1;
  int connected = 0;
  for (int t = 0; t < 20000; t++) {
    tickcount = t;
    serverbandwidthtick();
    serverreceive();
    packetbuild();
    pollfd freed = {freeplace, POLLIN, 0};
    char byte;
    if (filler >= 0 && poll(&freed, 1, 0) == 1 && read(freeplace, &byte, 1) == 1) {
      removeplayer(filler);
      filler = -1;
    }
    if (numofconnections > 0 && ++connected == 30) {
      if (ending == hostquits) {
        endhosting();
        _exit(0);
      }
      if (ending == hostfallssilent) _exit(0);
      if (ending == hostkicks) {
        queuechatrequest(own, "/admin s3cret", 1);
        processplayerrequests(own);
        queuechatrequest(own, "/kick Window Player", 1);
        processplayerrequests(own);
      }
    }
    usleep(16000);
  }
  _exit(0);
}

// The joined game as the tick runs its network side: the client update, then the host's
// packets, until the link is lost (or a minute passes).
int gameloops = 0;
void playthenetworksteps() {
  gameloops++;
  for (double begun = qvtest::realseconds(); gamestate < 2 && qvtest::realseconds() - begun < 60;) {
    sendtoserver();
    recvserverpackets();
    usleep(1000);
  }
}

class joinedhosttest : public netscreentest {
 protected:
  int hostport_ = 0;
  std::optional<qvtest::childprocess> host;  // the host process: reset() ends it
  void SetUp() override {
    netscreentest::SetUp();
    fakemaster = {};
    fakemaster.open();
    ASSERT_GE(fakemaster.socket, 0);
    ASSERT_NE(hostannouncementkey(), nullptr);  // made before the host process is forked
    snprintf(playername, sizeof playername, "%s", "Window Player");
    gameloops = 0;
    framepixels.clear();
  }
  void TearDown() override {
    host.reset();
    fakemaster.close();
    closegamesocket(0);
    masteraddress = {0, 0};
    gamestate = 0;
    localplayer = -1;
    netscreentest::TearDown();
  }
  // The host: run(go, done) in a process of its own (qvtest::childprocess) on a game socket
  // of slot 1 at a port the system chooses; the client's socket then in slot 0, aimed at it.
  template <typename Run>
  void starthost(Run run) {
    port = 0;
    ASSERT_EQ(openserversocket(1), 1);
    hostport_ = socketport(1);
    host.emplace();
    ASSERT_NO_FATAL_FAILURE(host->start(run));
    closegamesocket(1);
    aimclient();
  }
  // The client's game socket in slot 0, aimed at the host's port on loopback.
  void aimclient() {
    ASSERT_EQ(openclientsocket(0), 1);
    currentsocketslot = 0;
    hostaddress = 0x7f000001u;
    qv::hostport = hostport_;
  }
};

// A full host answers the join: the connecting screen says so in red under
// "Connecting...", goes on joining, and once "Filler" leaves the host the game starts
// from the same screen. The screen is kept as connecting-hostfull.png.
TEST_F(joinedhosttest, TheConnectingScreenSaysTheHostIsFullAndJoinsWhenAPlaceFrees) {
  ASSERT_NO_FATAL_FAILURE(
      starthost([](int freeplace, int) { runjoinedhost(hostfullforawhile, masteraddress.port, freeplace); }));
  static qvtest::childprocess *fullhost;
  static int fullpass;
  static double begun;
  fullhost = &*host;
  fullpass = -1;
  begun = qvtest::realseconds();
  script = [](int pass) {
    answerlogins();
    if (fullpass < 0 && joinrefusalshown() == refusedfull) fullpass = pass;
    // The host frees its place only after the refusal was shown: without one, leave.
    if (fullpass < 0 && qvtest::realseconds() - begun > 300) keystate[key_escape] = 1;
  };
  dialogframehook = [](int pass) {
    if (fullpass >= 0 && pass >= fullpass + 2 && framepixels.empty()) {
      framepixels = qvtest::readwindow();
      const char byte = 1;
      if (!fullhost->tell(&byte, 1)) perror("the full host's pipe");
    }
  };
  reached = {};
  netscreenhooks.gameloop = recordgame;
  connectmenu();

  ASSERT_GE(fullpass, 0) << "the host's refusal never reached the screen";
  ASSERT_FALSE(framepixels.empty());
  EXPECT_EQ(qvtest::savewindowpng(framepixels, "connecting-hostfull.png"), 1);
  EXPECT_GT(countpixels(300, 40, 724, 64).red, 40) << "the red line under \"Connecting...\"";
  EXPECT_GT(countpixels(400, 8, 624, 40).lit, 40) << "\"Connecting...\"";
  EXPECT_EQ(reached.count, 1) << "the game started from the same screen once a place was free";
  EXPECT_EQ(reached.isserver, 0);
}

// The joined game ends with its link lost: the screen says "Connection lost" and why, in
// red below it, until Escape. Each picture is kept as linklost-<case>.png.
TEST_F(joinedhosttest, ALostLinkIsExplained) {
  struct {
    const char *name;
    int ending, reason;
    const char *picture;
  } cases[] = {
      {"the host quit", hostquits, leavehostquit, "linklost-hostquit.png"},
      {"an administrator kicked the player", hostkicks, leaveremoved, "linklost-kicked.png"},
      {"the host fell silent", hostfallssilent, leavehostsilent, "linklost-timedout.png"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int ending = c.ending;
    ASSERT_NO_FATAL_FAILURE(
        starthost([ending](int freeplace, int) { runjoinedhost(ending, masteraddress.port, freeplace); }));
    static int lostpass;
    lostpass = -1;
    framepixels.clear();
    gameloops = 0;
    script = [](int pass) {
      answerlogins();
      if (gamestate == 3 && lostpass < 0) lostpass = pass;
      if (lostpass >= 0 && pass >= lostpass + 4) keystate[key_escape] = 1;
    };
    dialogframehook = [](int pass) {
      if (lostpass >= 0 && pass >= lostpass + 2 && framepixels.empty()) framepixels = qvtest::readwindow();
    };
    netscreenhooks.gameloop = playthenetworksteps;
    connectmenu();
    keystate[key_escape] = 0;
    host.reset();
    closegamesocket(0);

    EXPECT_EQ(gameloops, 1) << "the game did not start";
    EXPECT_EQ(linklostreason, c.reason);
    ASSERT_GE(lostpass, 0) << "no screen after the lost link";
    ASSERT_FALSE(framepixels.empty());
    EXPECT_EQ(qvtest::savewindowpng(framepixels, c.picture), 1);
    EXPECT_GT(countpixels(380, 8, 644, 40).lit, 40) << "\"Connection lost\"";
    EXPECT_GT(countpixels(200, 40, 824, 72).red, 40) << "the reason in red: " << linklosttext(c.reason);
    gamestate = 0;
  }
}

// ---------------------------------------------------------------------------
// Every refusal a join meets, each from a host in a process of its own that ticks in step
// with the connecting screen (three ticks of 16 ms for each 50 ms pass of the screen, on
// both processes' fake clocks): the screen shows the reason within 5 seconds of its start,
// each in a red line of its own (a new player whose address made its share of new
// accounts, alone on a host of 16 places, is not told the host is full).

enum refusingkind : int {
  refusefull, refuseaccounts, refuseaddress, refusebanned, refusekicked, refusenologin, refusesilent
};
constexpr int refusedidentity = 640;  // the identity the master gives the banned or kicked player

// New players from the joiner's address (127.0.0.1) join the host (its socket in slot 1)
// and leave again, until the host refuses one: the address has made its share of new
// accounts of late.
void spendnewaccounts() {
  const int s = nettest::udpsocketat(0x7f000001u);
  for (int k = 0; k < 16; k++) {
    pendinglogin &l = pendinglogins[numofpendinglogins++];
    l = {};
    l.identity = 800 + k;
    l.jointoken = 1;
    l.address = 0x7f000001u;
    snprintf(l.name, sizeof l.name, "Earlier %d", k);
    packetbegin(qv::joinpacket);
    writebits(uint32_t(protocolversion), 8);
    writebytes(&l.identity, 4, 1);
    writebytes(&l.jointoken, 4, 1);
    writebytes(l.name, 1, 32);
    nettest::sendfrom(s, 0x7f000001u, socketport(1));
    serverreceive();
    tickcount++;
    while (!nettest::receivefrom(s, 0).empty()) {
    }
    if (findconnection(0x7f000001u, nettest::localport(s)) < 0) break;
    packetbegin(leavepackettype);
    nettest::sendfrom(s, 0x7f000001u, socketport(1));
    serverreceive();
    serverreceive();
    tickcount++;
  }
  close(s);
}

// The refusing host: set up to refuse the join as `kind` says, then three ticks for each
// byte on `step`, a byte back on `done` after them; it ends when `step` closes.
[[noreturn]] void runrefusinghost(int kind, int masterport, int step, int done) {
  qvtest::fakeclock clock;
  tickcount = 0;
  qvtest::startlonehost(masterport);
  runningmaxplayers = kind == refusefull ? 2 : kind == refuseaccounts ? 16 : 8;
  for (player &p : players) p = {};
  numofaccounts = 0;
  createplayer();  // the host's own
  if (kind == refusefull) createplayer();  // and one more: full
  if (kind == refuseaddress)  // four players already from the joiner's address
    for (int k = 0; k < maxconnectionsperaddress; k++) {
      account &a = accounts[numofaccounts];
      a = {};
      a.identity = 900 + k;
      const int p = createplayer();
      players[p].account = numofaccounts++;
      connections[addconnection(0x7f000001u, 1000 + k)].player = p;
    }
  currentsocketslot = 1;
  if (kind == refuseaccounts) spendnewaccounts();  // alone on the host, the address's new accounts spent
  if (kind == refusebanned || kind == refusekicked) {
    account &a = accounts[numofaccounts++];
    a = {};
    a.identity = refusedidentity;
    snprintf(a.name, sizeof a.name, "%s", "Window Player");
    if (kind == refusebanned) a.ban = 600;
    if (kind == refusekicked) addkickedplayer(0, refusedidentity);
  }
  for (;;) {
    pollfd p = {step, POLLIN, 0};
    char byte = 0;
    if (poll(&p, 1, 120000) != 1 || read(step, &byte, 1) != 1) _exit(0);
    for (int t = 0; t < 3; t++) {
      qvtest::fakeclock::advancems(16);
      if (kind != refusesilent) {
        serverbandwidthtick();
        serverreceive();
        packetbuild();
      }
      tickcount++;
    }
    if (write(done, &byte, 1) != 1) _exit(0);
  }
}

// A host of another protocol version, played by a socket of the test: every join is
// answered with the refusal of its version (24).
void answerasanotherversion(int host) {
  unsigned char bytes[512];
  for (;;) {
    sockaddr_in from = {};
    socklen_t fromsize = sizeof from;
    ssize_t n = recvfrom(host, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromsize);
    if (n <= 0) return;
    if (n < 5 + 1 + 8 || memcmp(bytes, "7DFP", 4) != 0 || bytes[4] != qv::joinpacket) continue;
    packetbegin(joinrefusedpacket);
    writebits(uint32_t(refusedversion), 8);
    writebytes(&bytes[6], 1, 8);  // the join's identity and token
    writebits(24, 8);
    sendto(host, sendbuffer.bytes, size_t(sentbytes()), 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
  }
}

struct refusalrun {
  int kind = -1;  // a refusingkind, or -1 for the host of another version
  int hostsocket = -1;
  qvtest::childprocess *host = nullptr;  // the refusing host
  int expected = 0;  // the refusal shown, 0 for "No answer from the host"
  uint32_t begun = 0;
  int shownpass = -1;
  uint32_t shownms = 0;
};
refusalrun refusing;

int refusalshown() {
  return refusing.expected ? joinrefusalshown() == refusing.expected : hostunanswered();
}

TEST_F(joinedhosttest, EveryRefusalEndsTheConnectingScreenWithItsReasonWithin5Seconds) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(3000000);
  const struct {
    const char *name;
    int kind, expected, forgood;
    const char *picture;
  } cases[] = {
      {"the host is full", refusefull, refusedfull, 0, "connecting-full.png"},
      {"new accounts from the address", refuseaccounts, refusedaccounts, 0, "connecting-accounts.png"},
      {"too many players from the address", refuseaddress, refusedaddress, 0, "connecting-address.png"},
      {"banned", refusebanned, refusedbanned, 1, "connecting-banned.png"},
      {"kicked", refusekicked, refusedkicked, 1, "connecting-kicked.png"},
      {"the master announced no login to the host", refusenologin, refusednologin, 1, "connecting-nologin.png"},
      {"another protocol version", -1, refusedversion, 1, "connecting-version.png"},
      {"a host that does not answer", refusesilent, 0, 0, "connecting-noanswer.png"},
  };
  std::vector<unsigned char> connecting;  // the heading "Connecting..." as the first case drew it
  std::vector<std::pair<const char *, std::vector<unsigned char>>> lines;  // each case's red line, as drawn
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    refusing = {};
    refusing.kind = c.kind;
    refusing.expected = c.expected;
    fakemaster.announces = c.kind != refusenologin;
    fakemaster.identity = c.kind == refusebanned || c.kind == refusekicked ? refusedidentity : 0;
    if (c.kind >= 0) {
      const int kind = c.kind;
      ASSERT_NO_FATAL_FAILURE(
          starthost([kind](int step, int done) { runrefusinghost(kind, masteraddress.port, step, done); }));
      refusing.host = &*host;
    } else {
      refusing.hostsocket = nettest::udpsocketat(0x7f000001u);
      hostport_ = nettest::localport(refusing.hostsocket);
      ASSERT_NO_FATAL_FAILURE(aimclient());
    }
    framepixels.clear();
    script = [](int pass) {
      answerlogins();
      if (refusing.kind < 0) {
        answerasanotherversion(refusing.hostsocket);
      } else {
        char byte = 1;
        if (!refusing.host->tell(&byte, 1) || !refusing.host->receive(&byte, 1, 60000))
          keystate[key_escape] = 1;  // the host process is gone
      }
      qvtest::fakeclock::advancems(50);
      if (refusing.shownpass < 0 && refusalshown()) {
        refusing.shownpass = pass;
        refusing.shownms = getticks() - refusing.begun;
      }
      if ((refusing.shownpass >= 0 && pass >= refusing.shownpass + 4) || pass > 400) keystate[key_escape] = 1;
    };
    dialogframehook = [](int pass) {
      if (refusing.shownpass >= 0 && pass >= refusing.shownpass + 2 && framepixels.empty())
        framepixels = qvtest::readwindow();
    };
    refusing.begun = getticks();
    connectmenu();
    keystate[key_escape] = 0;
    host.reset();
    if (refusing.hostsocket >= 0) close(refusing.hostsocket);
    closegamesocket(0);

    printf("%s: shown %u ms after the screen began\n", c.name, refusing.shownms);
    ASSERT_GE(refusing.shownpass, 0) << "the reason never reached the screen";
    EXPECT_LE(refusing.shownms, 5000u);
    EXPECT_EQ(refusedforgood(joining.refused), c.forgood) << "whether the join stopped";
    ASSERT_FALSE(framepixels.empty());
    EXPECT_EQ(qvtest::savewindowpng(framepixels, c.picture), 1);
    EXPECT_GT(countpixels(300, 40, 724, 64).red, 40) << "the red line under the heading";
    // Each refusal has a line of its own.
    std::vector<unsigned char> line;
    for (int y = 40; y < 64; y++)
      for (int x = 100; x < 924; x++) line.push_back(countpixels(x, y, x + 1, y + 1).red > 0);
    for (const auto &other : lines) EXPECT_NE(line, other.second) << "the line of \"" << other.first << "\"";
    lines.emplace_back(c.name, line);
    // The heading: "Connecting..." while the join goes on, another once it has stopped.
    std::vector<unsigned char> heading;
    for (int y = 8; y < 40; y++)
      for (int x = 380; x < 644; x++) heading.push_back(countpixels(x, y, x + 1, y + 1).lit > 0);
    EXPECT_GT(std::count(heading.begin(), heading.end(), 1), 40) << "no heading";
    if (connecting.empty()) connecting = heading;
    int differing = 0;
    for (size_t i = 0; i < heading.size(); i++) differing += heading[i] != connecting[i];
    if (c.forgood)
      EXPECT_GT(differing, 100) << "the heading still says \"Connecting...\"";
    else
      EXPECT_EQ(differing, 0) << "the heading is not \"Connecting...\"";
  }
}

}  // namespace netscreenstest


// Finding and joining a game end to end, headless: the qvmaster program, a hosting round
// game (this process, announcing itself with heartbeats) and a client process (forked
// after set-up) that runs the server browser's and the connecting screen's steps: it gets
// the master's list, lists the host with its name and players, asks the master for a login
// pair, joins and receives world updates naming its player.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "frame/config.h"
#include "frame/eventwriters.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "net/accounts.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "program/tick.h"
#include "tests/support/qvmasterchild.h"
#include "tests/support/democitygame.h"
#include "tests/support/hostedround.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

constexpr uint32_t loopback = 0x7F000001u;

// How the client process ends.
enum clientresult : int {
  joinedandplaying = 0,
  hostnotlisted = 2,
  nosettings = 3,
  noworldupdate = 4,
};

using qvtest::nexttick;
using qvtest::realseconds;
constexpr double patience = 90;

// The browser's and the connecting screen's steps, as their screens run them each frame.
[[noreturn]] void runclient() {
  closegamesocket(0);  // the host's socket stays the host's
  currentsocketslot = 0;
  openclientsocket(0);
  snprintf(playername, sizeof playername, "%s", "Finder");
  int row = -1;
  const double start = realseconds();
  double refreshed = -10;
  while (row < 0 && realseconds() - start < patience) {
    // The master may answer the first list before the host's first heartbeat reached it:
    // as a player would, refresh the list now and then until the host shows.
    if (realseconds() - refreshed > 2) {
      refreshed = realseconds();
      resetbrowser();
      numaddressrows = numlanrows = 0;  // the master's list only, no broadcast
    }
    qvtest::fakeclock::advancems(16);
    browsertick();
    browserreceive();
    for (int r = 0; r < browser.numrows; r++)
      if (rowjoinable(r) && strcmp(browser.rows[r].name, "Found Host") == 0 && browser.rows[r].maxplayers == 8)
        row = r;
    usleep(1000);
  }
  if (row < 0) _exit(hostnotlisted);

  roundnumber = -1;
  beginconnect(browser.rows[row].address, browser.rows[row].port);
  int answered = 0;
  uint32_t lastjoin = 0;
  for (double begun = realseconds(); !answered && realseconds() - begun < patience;) {
    qvtest::fakeclock::advancems(16);
    if (getticks() - lastjoin >= 200) {
      lastjoin = getticks();
      connectstep();
    }
    answered = connectreceive();
    usleep(1000);
  }
  if (!answered) _exit(nosettings);

  gamemode = clientgamemode;
  localplayer = 0;
  int named = 0;
  for (double begun = realseconds(); named < 60 && realseconds() - begun < patience;) {
    nexttick();
    if (packetreceived && localplayer >= 0 && strcmp(players[localplayer].name, "Finder") == 0) named++;
    packetreceived = 0;
    gamestate = 0;
    usleep(500);
  }
  _exit(named >= 60 ? joinedandplaying : noworldupdate);
}

class findgame : public qvtest::democitygame<> {};

TEST_F(findgame, AClientFindsTheHostThroughTheMasterAndJoins) {
  // The master server.
  qvtest::qvmasterchild master(QVMASTER_PROGRAM);
  int udpport = master.udpport();
  ASSERT_GT(udpport, 0) << "qvmaster did not start";
  masteraddress.address = loopback;
  masteraddress.port = udpport;

  // The host, as the host screen's "Start" sets it up.
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Found Host"), 1);

  fflush(nullptr);
  pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) runclient();

  int status = -1, ended = 0, joined = 0;
  for (double begun = realseconds(); !ended && realseconds() - begun < 4 * patience;) {
    qvtest::pacedhosttick();
    if (numofconnections == 1) joined = 1;
    if (waitpid(client, &status, WNOHANG) == client) ended = 1;
  }
  if (!ended) {
    kill(client, SIGKILL);
    waitpid(client, &status, 0);
  }
  master.stop();
  closegamesocket(0);

  ASSERT_TRUE(ended) << "the client did not finish";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), joinedandplaying)
      << "2: host not listed, 3: no settings, 4: no world update naming the player";
  EXPECT_TRUE(joined);
  ASSERT_EQ(numofaccounts, 1) << "the join made the client's account";
  EXPECT_STREQ(accounts[0].name, "Finder");
}

}  // namespace

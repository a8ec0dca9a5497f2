// A kick holds against the player and its address until "/clearkick", end to end over
// loopback: the qvmaster program, a hosting round game (this process, with the hooks the
// start-up registers and an administrator typing the commands) and a client process
// (forked after set-up) that finds the host in the server browser's rows and runs the
// connecting screen's steps on them. The kicked client is told why; going back to the
// browser and joining again, from the kicked address itself (the host's own machine, as
// the README sets a game up) and from another loopback address (as a host reached at
// another of its addresses sees it), lists the host and ends on the connecting screen's
// line saying why the join is refused; after "/clearkick" the same player joins again
// from the address that was kicked. Host and client meet at checkpoints: one byte through
// a pipe each way.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "frame/config.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "hud/hud.h"
#include "net/accounts.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "program/hooks.h"
#include "program/tick.h"
#include "tests/support/democitygame.h"
#include "tests/support/hostedround.h"
#include "tests/support/joiningclient.h"
#include "tests/support/qvmasterchild.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

constexpr uint32_t loopback = 0x7F000001u;
constexpr double patience = 90;
using qvtest::realseconds;

// How the client process ends.
enum clientresult : int {
  refusedthenjoined = 0,
  firstjoinfailed = 2,
  notremoved = 3,
  wrongremovaltext = 4,
  rejoinnotrefused = 5,
  wrongrefusaltext = 6,
  lastjoinfailed = 7,
  nocheckpoint = 8,
  nohostrow = 9,     // the browser listed no row of the host
  notlisted = 10,    // the connecting screen said the master does not list the host
};

// The client's game socket, bound to a loopback address of its own (0: any).
void clientsocket(uint32_t local) {
  closegamesocket(0);
  currentsocketslot = 0;
  openclientsocket(0);
  if (local == 0) return;
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(local);
  bind(socketslots[0].handle, reinterpret_cast<sockaddr *>(&at), sizeof at);
}

// "Join" in the main menu: the browser's row of the host, then the connecting screen on
// it; 1 joined, 0 refused for good, else how it failed. The browser's rows are the
// master's list and, with `lanrows`, the broadcast rows of the machine's networks: on a
// machine with a network address the host answers there too, and its row may name that
// address, which the master does not list it at.
int browseandjoin(bool lanrows) {
  const int row = qvtest::browsedrow("Kick Host", patience, lanrows);
  if (row < 0) return -nohostrow;
  const int joined = qvtest::joinrow(row, patience);
  if (joined < 0) return -rejoinnotrefused;
  return joining.notlisted ? -notlisted : joined;
}

// Joining again while the kick holds: the connecting screen stops on the kick's refusal
// and says so. refusedthenjoined when it does, else how it failed.
int rejoinrefused() {
  gamestate = 0;
  const int joined = browseandjoin(true);
  if (joined < 0) return -joined;
  if (joined != 0 || joinrefusalshown() != refusedkicked) return rejoinnotrefused;
  const char *shown = joinrefusaltext(joinrefusalshown());
  if (!shown || strcmp(shown, "An administrator removed you from the game") != 0) return wrongrefusaltext;
  return refusedthenjoined;
}

int waitbyte(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1;
}
void sendbyte(int fd) {
  char c = 1;
  if (write(fd, &c, 1) != 1) _exit(nocheckpoint);
}

[[noreturn]] void runclient(int hostport, int toclient, int tohost) {
  snprintf(playername, sizeof playername, "%s", "Kicked");
  port = hostport;  // the player's setting names the host's port, as both games' defaults do
  clientsocket(0);
  // The first join on the master's row: the host at 127.0.0.1, the address its joins and
  // so the kick come from.
  if (browseandjoin(false) != 1) _exit(firstjoinfailed);
  gamemode = clientgamemode;
  localplayer = 0;
  // Playing until the host's leave arrives, the ticks kept to real time as the host's are:
  // 1200 ticks of silence, after which the client gives the link up itself, are then 20 s
  // or more, as in a game, whatever stalls a busy machine puts on the host process.
  for (double begun = realseconds(); gamestate != 3 && realseconds() - begun < patience;) qvtest::pacedhosttick();
  if (gamestate != 3 || linklostreason != leaveremoved) _exit(notremoved);
  if (strcmp(linklosttext(linklostreason), "An administrator removed you from the game") != 0)
    _exit(wrongremovaltext);

  // Back and Join, from the address that was kicked, then from another of the machine's.
  int result = rejoinrefused();
  if (result != refusedthenjoined) _exit(result);
  clientsocket(0x7F000002u);
  result = rejoinrefused();
  if (result != refusedthenjoined) _exit(result);

  // The host clears the kicks; the same player joins again from the address it was kicked
  // at, on the master's row as the first time. A broadcast row naming this machine's own
  // network address (listed first when its answer comes before the master's list) is not
  // one the master lists the host at, so no join is made on it, kicked or not (a LAN game
  // needs the master to know the host at the address its row names).
  sendbyte(tohost);
  if (!waitbyte(toclient)) _exit(nocheckpoint);
  gamestate = 0;
  clientsocket(0);
  _exit(browseandjoin(false) == 1 ? refusedthenjoined : lastjoinfailed);
}

class kickhold : public qvtest::democitygame<> {
 protected:
  char savedpassword[serverpasswordsize] = {};
  void SetUp() override {
    memcpy(savedpassword, serverpassword, sizeof savedpassword);
    snprintf(serverpassword, sizeof serverpassword, "%s", "s3cret");
    registerprogramhooks();
  }
  void TearDown() override {
    memcpy(serverpassword, savedpassword, sizeof savedpassword);
    closegamesocket(0);
  }
};

TEST_F(kickhold, AKickHoldsAgainstThePlayerFromAnyAddressUntilClearkick) {
  qvtest::qvmasterchild master(qvtest::masterprogram());
  ASSERT_GT(master.udpport(), 0) << "qvmaster did not start";
  masteraddress.address = loopback;
  masteraddress.port = master.udpport();
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Kick Host"), 1);
  const int hostport = socketport(0);

  int toclient[2], tohost[2];
  ASSERT_EQ(pipe(toclient), 0);
  ASSERT_EQ(pipe(tohost), 0);
  fflush(nullptr);
  pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    close(toclient[1]);
    close(tohost[0]);
    runclient(hostport, toclient[0], tohost[1]);
  }
  close(toclient[0]);
  close(tohost[1]);
  fcntl(tohost[0], F_SETFL, O_NONBLOCK);

  // The host's administrator.
  int admin = createplayer();
  ASSERT_GE(admin, 0);
  snprintf(players[admin].name, sizeof players[admin].name, "%s", "Hoster");
  queuechatrequest(admin, "/admin s3cret", 1);

  int status = -1, ended = 0, kicked = 0, dropped = 0, joins = 0, cleared = 0, wasconnected = 0;
  int refusedwhilekicked = 1;
  uint32_t kickedaddress = 0;
  for (double begun = realseconds(); !ended && realseconds() - begun < 4 * patience;) {
    qvtest::pacedhosttick();
    if (numofconnections > 0 && !wasconnected) joins++;
    wasconnected = numofconnections > 0;
    if (kicked && numofconnections == 0) dropped = 1;
    if (kicked && !cleared && numofkicks == 1) kickedaddress = kicklist[0];
    if (dropped && !cleared && numofconnections > 0) refusedwhilekicked = 0;
    if (!kicked && numofconnections == 1 && connections[0].player >= 0 && players[admin].admin) {
      queuechatrequest(admin, "/kick Kicked", 1);
      kicked = 1;
    }
    char c = 0;
    if (!cleared && read(tohost[0], &c, 1) == 1) {
      queuechatrequest(admin, "/clearkick", 1);
      qvtest::pacedhosttick();
      cleared = 1;
      sendbyte(toclient[1]);
    }
    if (waitpid(client, &status, WNOHANG) == client) ended = 1;
  }
  if (!ended) {
    kill(client, SIGKILL);
    waitpid(client, &status, 0);
  }
  master.stop();
  close(toclient[1]);
  close(tohost[0]);

  ASSERT_TRUE(ended) << "the client did not finish";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), refusedthenjoined)
      << "2: first join failed, 3: not told it was removed, 4: wrong text, 5: the rejoin was not refused, "
         "6: wrong refusal text, 7: no join after /clearkick, 8: lost checkpoint, 9: no row of the host in the "
         "browser, 10: the master does not list the host";
  EXPECT_EQ(players[admin].admin, 1);
  EXPECT_TRUE(kicked);
  EXPECT_EQ(kickedaddress, loopback) << "the kick was not on the address the client browses from again";
  EXPECT_TRUE(refusedwhilekicked) << "no connection while the kick held";
  EXPECT_EQ(numofaccounts, 1) << "one player, one account, from every address";
  EXPECT_EQ(joins, 2) << "the first join and the one after /clearkick";
}

}  // namespace

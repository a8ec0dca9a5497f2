// A kick holds against the player and its address until "/clearkick", end to end over
// loopback: the qvmaster program, a hosting round game (this process, with the hooks the
// start-up registers and an administrator typing the commands) and a client process
// (forked after set-up) that runs the connecting screen's steps. The kicked client is
// told why; joining again from another loopback address (as a host reached at another of
// its addresses sees it) is refused, and the connecting screen says why; after
// "/clearkick" the same player joins again. Host and client meet at checkpoints: one
// byte through a pipe each way.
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

int connect(int hostport) { return qvtest::connectthroughmaster(loopback, hostport, patience); }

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
  clientsocket(0);
  if (connect(hostport) != 1) _exit(firstjoinfailed);
  gamemode = clientgamemode;
  localplayer = 0;
  // Playing until the host's leave arrives, the ticks kept to real time as the host's are:
  // 1200 ticks of silence, after which the client gives the link up itself, are then 20 s
  // or more, as in a game, whatever stalls a busy machine puts on the host process.
  for (double begun = realseconds(); gamestate != 3 && realseconds() - begun < patience;) qvtest::pacedhosttick();
  if (gamestate != 3 || linklostreason != leaveremoved) _exit(notremoved);
  if (strcmp(linklosttext(linklostreason), "An administrator removed you from the game") != 0)
    _exit(wrongremovaltext);

  // Back and Join, from another of the machine's addresses.
  gamestate = 0;
  clientsocket(0x7F000002u);
  if (connect(hostport) != 0 || joinrefusalshown() != refusedkicked) _exit(rejoinnotrefused);
  const char *shown = joinrefusaltext(joinrefusalshown());
  if (!shown || strcmp(shown, "An administrator removed you from the game") != 0) _exit(wrongrefusaltext);

  // The host clears the kicks; the same player joins again from a third address.
  sendbyte(tohost);
  if (!waitbyte(toclient)) _exit(nocheckpoint);
  gamestate = 0;
  clientsocket(0x7F000003u);
  _exit(connect(hostport) == 1 ? refusedthenjoined : lastjoinfailed);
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
  for (double begun = realseconds(); !ended && realseconds() - begun < 4 * patience;) {
    qvtest::pacedhosttick();
    if (numofconnections > 0 && !wasconnected) joins++;
    wasconnected = numofconnections > 0;
    if (kicked && numofconnections == 0) dropped = 1;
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
         "6: wrong refusal text, 7: no join after /clearkick, 8: lost checkpoint";
  EXPECT_EQ(players[admin].admin, 1);
  EXPECT_TRUE(kicked);
  EXPECT_TRUE(refusedwhilekicked) << "no connection while the kick held";
  EXPECT_EQ(numofaccounts, 1) << "one player, one account, from every address";
  EXPECT_EQ(joins, 2) << "the first join and the one after /clearkick";
}

}  // namespace

// A client process of the network tests (forked from a host after the set-up) starting as
// the connecting screen starts a client: its own game socket, no round, and a join of the
// host at `address` and `port` with the login pair the master would have given it. The
// test then runs the connecting screen's joinstep until the host's settings come. Or the
// whole connecting screen, the login asked of the master (connectthroughmaster), and the
// server browser's rows before it (browsedrow, joinrow).
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "frame/state.h"
#include "frame/platform.h"
#include "gameplay/rounds.h"
#include "net/browser.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "tests/support/hostedround.h"

namespace qvtest {

// With `keepround` the round this process has built stays (a player who left joins again
// as a newcomer in it).
inline void startjoiningclient(uint32_t address, int port, int identity, int token, bool keepround = false) {
  qv::closegamesocket(0);
  qv::isserver = 0;
  if (!keepround) qv::roundnumber = -1;
  qv::ClientRound = -1;
  qv::localplayer = 0;
  qv::packetreceived = 0;
  qv::resetclient();
  qv::resetevents();
  qv::openclientsocket(0);
  qv::currentsocketslot = 0;
  qv::beginjoin(address, port);
  qv::joining.haslogin = 1;
  qv::joining.identity = identity;
  qv::joining.jointoken = token;
}

// The connecting screen's steps toward the host at address and port, through the master
// (masteraddress): a login asked for, the join made, until the host's settings come (1), a
// refusal for good is shown (0) or `patience` real seconds pass (-1). While the master does
// not list the host yet (it has not had the host's first heartbeat) the player presses Join
// again. The test's fake clock must be in place.
inline int connectthroughmaster(uint32_t address, int port, double patience) {
  qv::roundnumber = -1;
  qv::beginconnect(address, port);
  uint32_t lastjoin = 0;
  for (double begun = realseconds(); realseconds() - begun < patience;) {
    fakeclock::advancems(16);
    if (qv::joining.notlisted) {
      usleep(100000);
      qv::beginconnect(address, port);
    }
    if (qv::getticks() - lastjoin >= 200) {
      lastjoin = qv::getticks();
      qv::connectstep();
    }
    if (qv::connectreceive()) return 1;
    if (qv::refusedforgood(qv::joinrefusalshown())) return 0;
    usleep(1000);
  }
  return -1;
}

// The server browser as "Join" opens it: its steps until a row of the host named `name`
// that can be joined shows (its index), or -1 after `patience` real seconds. Its rows are
// the master's list and, with `lanrows`, the broadcast rows of this machine's networks
// (on the `port` setting, as the browser makes them); the player presses "Refresh" every
// 2 seconds meanwhile (the master may have answered the first list before the host's
// first heartbeat).
inline int browsedrow(const char *name, double patience, bool lanrows = false) {
  qv::resetbrowser();
  if (!lanrows) qv::numaddressrows = qv::numlanrows = 0;
  double refreshed = realseconds();
  for (double begun = refreshed; realseconds() - begun < patience;) {
    fakeclock::advancems(16);
    if (realseconds() - refreshed > 2) {
      refreshed = realseconds();
      qv::refreshserverlist();
    }
    qv::browsertick();
    qv::browserreceive();
    for (int r = 0; r < qv::browser.numrows; r++)
      if (qv::rowjoinable(r) && strcmp(qv::browser.rows[r].name, name) == 0) return r;
    usleep(1000);
  }
  return -1;
}

// The connecting screen on the browser's row, as "Join" starts it: the host's settings
// came (1), the join stopped, refused for good or the host not listed by the master (0),
// or `patience` real seconds passed (-1).
inline int joinrow(int row, double patience) {
  qv::roundnumber = -1;
  qv::beginconnect(qv::browser.rows[row].address, qv::browser.rows[row].port);
  uint32_t lastjoin = qv::getticks() - 1000;
  for (double begun = realseconds(); realseconds() - begun < patience;) {
    fakeclock::advancems(16);
    if (qv::getticks() - lastjoin >= 200) {
      lastjoin = qv::getticks();
      qv::connectstep();
    }
    if (qv::connectreceive()) return 1;
    if (qv::joinstopped()) return 0;
    usleep(1000);
  }
  return -1;
}

}  // namespace qvtest

// A hosting round game for the tests that find and join one: set up as the host screen's
// "Start" sets it up (named, for 8 players, announced to the master at masteraddress, its
// game socket in slot 0 on a port the system chooses), then ticked on the test's clock and
// paced on the real one. The city and the hooks a hosted game needs must be ready.
#pragma once
#include <unistd.h>

#include <cstdio>

#include "frame/config.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "net/accounts.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "program/tick.h"
#include "tests/support/testsupport.h"

namespace qvtest {

// Sets the host up with a fake clock in place and starts its round; 1 when its game
// socket opened.
inline int starthostedround(const char *name) {
  fakeclock::setms(1000000);
  qv::tickstate = {};
  qv::gamemode = 3;
  for (qv::player &p : qv::players) p = {};
  qv::numofaccounts = 0;
  qv::roundtime = 12;
  qv::maxnumofplayers = 8;
  snprintf(qv::servername, sizeof qv::servername, "%s", name);
  qv::applyhostsettings();
  qv::openport = 1;
  qv::announceserver = 1;
  qv::resethost();
  qv::port = 0;
  if (qv::openserversocket(0) != 1) return 0;
  qv::currentsocketslot = 0;
  qv::isserver = 1;
  qv::newgame(qv::runningroundlength);
  qv::localplayer = -1;
  qv::startround();
  return 1;
}

// One tick of a game on the fake clock: 16 ms on, then the tick.
inline void nexttick() {
  fakeclock::sleepms(16);
  qv::simtick(0);
}

// One host tick kept to real time, as a game runs: a client slowed by a busy machine must
// not look 1200 ticks silent to a host racing through its fake clock.
inline void pacedhosttick() {
  nexttick();
  usleep(16000);
}

}  // namespace qvtest

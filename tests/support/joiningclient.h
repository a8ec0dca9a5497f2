// A client process of the network tests (forked from a host after the set-up) starting as
// the connecting screen starts a client: its own game socket, no round, and a join of the
// host at `address` and `port` with the login pair the master would have given it. The
// test then runs the connecting screen's joinstep until the host's settings come.
#pragma once
#include <cstdint>

#include "frame/state.h"
#include "gameplay/rounds.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"

namespace qvtest {

inline void startjoiningclient(uint32_t address, int port, int identity, int token) {
  qv::closegamesocket(0);
  qv::isserver = 0;
  qv::roundnumber = -1;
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

}  // namespace qvtest

// The host's side of the seat tests that watch a client get out: a hosted round on the
// demo city with a player of the host's, the "Watcher", whose key the test holds on the
// host, and the login of one client asking from this machine; once the client's player is
// in the round, a human for it and one for the Watcher.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>

#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "net/connections.h"
#include "net/events.h"
#include "tests/net/hostfixture.h"

namespace seatstest {

// The Watcher made and announced, and the client's login (identity and token, its player
// named name) pending as if the master had announced it: the Watcher's player, -1 when the
// table is full.
inline int watcherandlogin(int identity, int token, const char *name) {
  const int watcher = qv::createplayer();
  if (watcher < 0) return -1;
  snprintf(qv::players[watcher].name, sizeof qv::players[watcher].name, "Watcher");
  qv::eventplayer(watcher);
  hosttest::pending(identity, token, name, hosttest::loopback);
  return watcher;
}

// Once the client's connection plays in the round (and bodies[0] is still -1): upright
// humans made at at for the client's player and at there for the Watcher, each its
// player's, in bodies[0] and bodies[1]; 1 then, 0 while the client is not in yet, -1 when
// a human cannot be made.
inline int clientbodies(int *bodies, int watcher, const float *at, const float *there) {
  if (bodies[0] >= 0 || qv::numofconnections != 1 || qv::connections[0].round != qv::roundnumber) return 0;
  const int p = qv::connections[0].player;
  if (p < 0 || p >= qv::maxplayers) return -1;
  float rows[9];
  qv::identitymatrix(rows);
  bodies[0] = qv::createhuman(at, rows, p);
  bodies[1] = qv::createhuman(there, rows, watcher);
  if (bodies[0] < 0 || bodies[1] < 0) return -1;
  qv::players[p].human = bodies[0];
  qv::players[watcher].human = bodies[1];
  return 1;
}

}  // namespace seatstest

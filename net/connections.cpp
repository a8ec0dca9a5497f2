/*
 * Keeps the host's table of joined clients as a packed array of `numofconnections` records, each
 * tied by index to its voice listener in `listeners`, along with two kick lists. Adding a
 * connection appends a cleared record at the end. Removing one moves the last record and its
 * listener into the freed slot, so the moved connection's index changes. Both kick lists only
 * grow, skipping duplicates, until `clearkicks` empties them.
 */
#include "net/connections.h"

#include "frame/platform.h"
#include "gameplay/gameplay.h"
#include "net/screens.h"

namespace qv {

connection connections[maxconnections];
int numofconnections = 0;
adminlistrecord adminlist;
uint32_t kicklist[maxkicks];
int numofkicks = 0;
kickedplayer kickedplayers[maxkicks];
int numofkickedplayers = 0;
int humancount = 0;

int addconnection(uint32_t address, int port) {
  if (numofconnections < 0) numofconnections = 0;
  // The table stops one short of `maxconnections`, so index 255, the host's own voice listener, is
  // never handed to a client.
  if (numofconnections >= maxconnections - 1) return -1;
  int index = numofconnections++;
  connections[index] = {};
  connections[index].address = address;
  connections[index].port = port;
  // round and builtround start at -1 (nothing reported, nothing built), while buildround and
  // buildsince start the build allowance at the join, on the program's clock.
  connections[index].round = -1;
  connections[index].builtround = -1;
  connections[index].buildround = roundnumber;
  connections[index].buildsince = getticks();
  connections[index].player = -1;
  listeners[index] = {};
  listeners[index].spectatedhuman = -1;
  return index;
}

int findconnection(uint32_t address, int port) {
  for (int c = 0; c < numofconnections; c++)
    if (connections[c].address == address && connections[c].port == port) return c;
  return -1;
}

void removeconnection(int index) {
  if (index < 0 || index >= numofconnections) return;
  int last = numofconnections - 1;
  if (index != last) {
    connections[index] = connections[last];
    listeners[index] = listeners[last];
  }
  // The vacated last listener is cleared even when the removed record was itself the last. The
  // connection record left there lies beyond `numofconnections` and is overwritten by the next
  // add.
  listeners[last] = {};
  numofconnections--;
}

int iskicked(uint32_t address) {
  for (int k = 0; k < numofkicks && k < maxkicks; k++)
    if (kicklist[k] == address) return 1;
  return 0;
}

void addkick(uint32_t address) {
  if (iskicked(address) || numofkicks >= maxkicks) return;
  kicklist[numofkicks++] = address;
}

int iskickedplayer(int account, int identity) {
  for (int k = 0; k < numofkickedplayers && k < maxkicks; k++) {
    const kickedplayer &e = kickedplayers[k];
    // A negative account never matches by account, but the identity is always compared, so any
    // player with a listed identity number matches.
    if ((account >= 0 && e.account == account) || e.identity == identity) return 1;
  }
  return 0;
}

void addkickedplayer(int account, int identity) {
  if (iskickedplayer(account, identity) || numofkickedplayers >= maxkicks) return;
  kickedplayers[numofkickedplayers++] = {account, identity};
}

void clearkicks() {
  // Only the counts are reset. The old entries stay in the arrays, but every check stops at the
  // counts.
  numofkicks = 0;
  numofkickedplayers = 0;
}

}  // namespace qv

// What the host's three files share: connection upkeep (host.cpp: the datagrams it
// receives, client updates, leaves, drops, the byte budgets), joins and logins
// (hostjoins.cpp) and sending (hostsend.cpp).
#pragma once
#include <cstdint>

#include "net/connections.h"

namespace qv {

// Replies and joins per address: at most `perwindow` in `window` ticks, and replies at
// most `pertick` a tick whatever their sources.
struct ratelimitentry {
  uint32_t address;
  int start;  // tick the window began
  int count;
};
constexpr int ratelimitentries = 64;
struct ratelimitrecord {
  ratelimitentry entries[ratelimitentries];
  int tick, thistick;
};
// Joins naming an announced login and the answers to joins naming none have budgets of
// their own: strangers spend only the second.
struct hostlimits {
  ratelimitrecord queries, joins, unknownjoins;
};
extern hostlimits ratelimits;
constexpr int querywindow = 60, queriesperwindow = 4, queriespertick = 16;
constexpr int joinwindow = 60, joinsperwindow = 8, joinspertick = 8;
// 1 when `address` may have one more of what `r` counts now (and it is counted).
int allow(ratelimitrecord &r, uint32_t address, int window, int perwindow, int pertick);

// What a sender was refused, for the log.
enum refusalkind : int {
  refusedjoinflood, refusedjoinlogin, refusedjoinbanned, refusedjoinfull, refusedjoinaddress,
  refusedannouncement, refusedjoinkicked, refusedjoinsource, refusedjoinaccounts, refusedjoinversion,
  refusedjoinproof, refusedworldupdate,
};
// A line about what the current sender was refused, within the log's limits (the client
// logs what it drops of its host's datagrams here too).
void logrefusal(int kind, const char *what);

// A name in a 32-byte block, zero-padded.
void writes32(const char *text);
int readint(int *destination);
// "<name><what>" to every player.
void announce(const char *name, const char *what);
int validplayer(int p);

// Joins and logins (hostjoins.cpp).
// An info query (0), a join request (2), the master's announcement of a login (66).
void infoquery();
void join();
void loginannouncement();
// 1 when the datagram in the receive buffer (read position after the magic, left there)
// is a join naming a login the host holds: a keyed lookup, as cheap as a stranger's.
int namesknownlogin();
// Pending logins grow old and go; the counts of recent logins halve (once a tick).
void agelogins();
// The new-account counts and the recent-login counts empty, keyed anew.
void resetjoins();

// Sending (hostsend.cpp).
// The connection's events start: once, at its first client update of a round.
void startevents(connection &c, const char *name);
// The host's output in the last second of the program's clock: everything its socket (slot
// 0) sent, whoever sent it. 1 while it is below servermaxbytespersecond: another datagram
// may go (its bytes pass the setting by one datagram at most).
int hostoutputroom();
// The count starts again (a new hosted game).
void resethostoutput();

}  // namespace qv

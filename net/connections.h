// The host's record of each joined client: its address, its player, its admin flag, its
// byte budget, its acknowledged event number, its point of view and the priority
// accumulators that choose which humans, vehicles and items its world updates carry.
// Also the addresses the host ignores and the count of human players.
#pragma once
#include <cstdint>

#include "net/events.h"

namespace qv {

// Only humans and objects 0..127 and items 0..1023 are ever weighed.
constexpr int maxpriorities = 1024;

// Record 255 is the host's own voice listener.
constexpr int maxconnections = 256;
struct connection {
  uint32_t address;  // IPv4, host order
  int port;
  int round;         // the round the client last reported, -1 after the join
  int admin;         // 1 once the player logged in as an administrator
  int player;        // -1 makes the connection drop
  int debt;          // bytes sent and not yet paid off; the host sends only while <= 0
  int allowance;     // the connection's share of servermaxbytespersecond
  // When the host last sent the client its settings or a world update, in the host's count
  // of such sends (0: not yet): when the host's own second of bytes has little room left,
  // those served longest ago go first, and a new connection after all that were there.
  uint32_t served;
  int silent;        // ticks since the client's last client update, while it is in the round
  // The round the client has built (its first client update of that round started its
  // events), -1 none yet. Until it has built the host's round it builds it, which sends
  // nothing and may take a loaded machine longer than the silence a connection in the
  // round is allowed: the build has an allowance of its own on the program's clock, from
  // `buildsince` (getticks of the join, or of the first receive of a round that started
  // while the client was in the round before), which no datagram restarts, nor a round
  // start while the client had not built the round before.
  int builtround;
  int buildround;  // the round whose build `buildsince` times: while in a round, that round
  uint32_t buildsince;
  int updates;  // client updates taken this tick: a few a tick, the rest dropped
  int firstunacked;  // the first event the client has not acknowledged
  // Events acknowledged since the round start, counted without wrapping: a client more
  // than a ring behind would otherwise take overwritten slots for the events it missed.
  uint32_t ackserial;
  uint32_t sentserial;  // likewise, the events sent to the client: no acknowledgement passes it
  // The next event to send: the world updates go on from the last one sent while the
  // acknowledgements follow, and back to the first unacknowledged one when they stop.
  uint32_t sendserial;
  int ackstalled;  // ticks the acknowledgement has not moved with events sent past it
  // The world updates with events on their way (unordered, with a count): the serials each
  // carried and the tick it went. The one holding the first unacknowledged event, not
  // acknowledged within a round trip and its spread, was lost or overtaken: its events from
  // the acknowledgement on go again (resendfrom..resendto, serials) before new ones.
  struct sentupdate {
    uint32_t from, to;
    int tick;
    int fresh;  // none of its events went before
  };
  sentupdate inflight[128];
  int numinflight;
  int roundtrip8, roundtripspread8;  // smoothed round trip and its spread in eighths of a tick, 0: none yet
  uint32_t resendfrom, resendto;
  // A late joiner's start: the events from restatestart to restateend (serials) are the
  // kept latest events of the pieces of state whose events left the ring before its
  // replay begins (net/events.h), restated[k] the kept event of serial restatestart + k.
  uint32_t restatestart, restateend;
  uint16_t restated[maxstatekeys];
  int propcursor;  // the first prop of the next world update's prop list
  float eye[3];      // the eye position the client last reported
  float view[3];     // the host's point of view for the client
  int humanpriority[maxpriorities];
  int objectpriority[maxpriorities];
  int itempriority[maxpriorities];
};
extern connection connections[maxconnections];
extern int numofconnections;

// A cleared record (player -1, round -1) at the end of the table: its index, or -1 when
// the table is full.
int addconnection(uint32_t address, int port);
// The connection of an address and port, -1 none.
int findconnection(uint32_t address, int port);
// Takes the connection out of the table: the last one (with its voice listener) moves
// into its place.
void removeconnection(int index);

// The players an administrator may ban: the host rebuilds it every tick from the
// connections that have a player (in connection order) and sends it to its
// administrators; a client keeps the last one received.
constexpr int maxadminlist = 256;
struct adminlistentry {
  int account;
  char name[32];
};
struct adminlistrecord {
  int count;
  adminlistentry entries[maxadminlist];
};
extern adminlistrecord adminlist;

// Addresses whose datagrams the host ignores but for their joins, which it refuses, their
// info queries, and those of the players already playing from them ("/kick" adds,
// "/clearkick" empties).
constexpr int maxkicks = 256;
extern uint32_t kicklist[maxkicks];
extern int numofkicks;
int iskicked(uint32_t address);
void addkick(uint32_t address);
// The kicked players themselves, by account and identity number: their joins are refused
// whatever address they come from, until "/clearkick".
struct kickedplayer {
  int account;   // -1 none
  int identity;
};
extern kickedplayer kickedplayers[maxkicks];
extern int numofkickedplayers;
int iskickedplayer(int account, int identity);
void addkickedplayer(int account, int identity);
// "/clearkick": both lists emptied.
void clearkicks();

// The number of active players that are not bots: recounted every host tick, raised by
// each join.
extern int humancount;

}  // namespace qv

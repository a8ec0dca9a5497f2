// Internals shared by the host's and the client's traffic and the world-state section:
// limits, the datagram handlers the socket loops call (and the fuzz targets feed), and
// the builders of the host's packets.
#pragma once
#include <cstdint>

#include "net/connections.h"

namespace qv {

// The largest tick a world update may name. A game's tick counts from 0 at its round's
// start, one a tick (the end of an int lies 397 days of one round away), and the client
// counts on from the host's tick (an item an update places belongs to the tick after it):
// a tick below 0, or closer to the int's end than this margin, is one no host's game
// reaches, and the update naming it is malformed.
constexpr int lasthosttick = 0x7fffffff - 65536;
// A connection silent for this many ticks is dropped; so is a client that stops reading.
constexpr int silentticks = 1200;
// A client building the host's round (it has not reported that round since it joined or
// the round started) sends nothing while it builds, which takes the demo city 1 to 7
// seconds and a loaded machine more than silentticks: it has this long on the program's
// clock from its join or the round start (5 minutes), whatever it sends meanwhile and
// however slowly the host ticks; then it is dropped, and its place is free for a player
// who builds.
constexpr uint32_t buildallowancems = 300000;
// Client updates the host takes from one connection in a tick (a client sends one a tick;
// a few more come together after a stall); the rest are read and dropped. And datagrams
// the host reads in a tick at most: what comes faster waits for the next tick, so no
// flood holds the tick up.
constexpr int clientupdatespertick = 4;
constexpr int datagramspertick = 4096;
// Datagrams the host reads on past datagramspertick in a tick, handling only those of
// players (joins naming a login it holds, the master's, its clients') and dropping the
// rest: a player's join is read ahead of a flood the host does not handle whole.
constexpr int skimmedpertick = 4096;
// A client's leave packet sets its connection's silent count to this: dropped on the
// next tick, without a word back.
constexpr int leavesilence = 3000;
// Joined players from one address at most: more from it are refused.
constexpr int maxconnectionsperaddress = 4;
// Pending logins the host keeps of one identity and of one requesting address (the
// master's login budget of an address); a newer one takes the place of the oldest. A full
// table gives a newcomer the place of the oldest login of the addresses that were
// announced the most logins of late, when that is more than the newcomer's address was
// (else the newcomer's own oldest).
constexpr int pendingsperidentity = 2;
constexpr int pendingsperaddress = 8;
// More unacknowledged events than this and the world state leaves catchupeventroom bytes
// of the world update to the events.
constexpr int maxbackloggedevents = 23;
constexpr int catchupeventroom = 700;
// A world update takes further events while it is shorter than this...
constexpr int eventstoplength = 1468;
// ...and no datagram the host sends in the world update passes one unfragmented UDP
// payload on an Ethernet path.
constexpr int maxdatagram = 1472;
// Room kept after the world state for the two events that always go.
constexpr int eventreserve = 200;
constexpr int maxeventsperupdate = 63;
// A backlog of at most maxbackloggedevents goes whole in each tick's first world update.
// A larger one (a late joiner's) goes on past the events sent and not yet acknowledged,
// at most this many events ahead of the acknowledgement. An update the acknowledgement has
// not reached within a round trip (and its spread) was lost or overtaken: its events go
// again at once. When the acknowledgement has not moved for resendticks ticks the updates
// go back to the first unacknowledged event.
constexpr uint32_t sendwindow = 8192;
constexpr int resendticks = 30;
// World updates a connection gets in a tick at most: the first with the world state, the
// others (while events wait and its budget allows) with the events only.
constexpr int maxupdatespertick = 8;
// A client more events behind than this is dropped: it would take overwritten slots.
constexpr int droppedbacklog = 65536 - 2 * maxeventsperupdate;
// A client joining after more events than the ring holds starts this far behind: room for
// a few thousand events (a burst, a slow first minute) before it would be dropped.
constexpr int latejoinbacklog = 65536 - 4096;
// The round timer travels whole: 24 bits hold any round the host screen allows.
constexpr int roundtimerbits = 24;
constexpr int maxroundtimer = (1 << roundtimerbits) - 1;
constexpr int maxrequestsperupdate = 15;

// The world-state section (humans, objects, items, props) for one connection, stopped
// before the datagram passes `limit` bytes. Returns the entries written per list.
struct worldstatecounts {
  int humans, objects, items, props;
};
worldstatecounts writeworldstate(int connection, int player, int limit);
// The section with its four lists empty.
void writeemptyworldstate();
// Client: the section into the tables; with `apply` 0 (a stale update) only read past.
void readworldstate(int apply = 1);
// Between these the rows of every record are coded once and reused for every connection
// (packetbuild brackets its connections with them).
void beginrowcodes();
void endrowcodes();
// 256 at distance 0 falling to 1 at about 40 units.
int worldstatepriority(float distance);
// (nextevent - firstunacked) modulo 65536.
int eventbacklog(const connection &c);

// Host: one datagram taken by receivepacket (read position after the magic), from
// senderaddress and senderport (a kicked address's are dropped here but for its joins and
// info queries).
void handlehostdatagram();
// Host: the world update of a connection into the send buffer, with the world state or
// (a further update of the tick) with its lists empty; returns the events it carries.
int buildworldupdate(int connection, int withworldstate = 1);
// Host: the event a connection gets as serial `serial`: the ring's, or a late joiner's
// restated one; nullptr where the marker goes (a restated piece written again since).
const event *outgoingevent(const connection &c, uint32_t serial);
// Host: the events from serial `from` on that the connection has not been sent.
int unsentevents(const connection &c, uint32_t from);
// Host: the serial of the first event the connection's next world update would carry.
uint32_t nextsentevent(const connection &c);
// Host: the connection's acknowledgement moved: the world updates it covers are off the
// list of those on their way, and the latest one's time on the way is a round trip.
void noteacknowledged(connection &c);
void buildsettings();
void buildadminlist();
void rebuildadminlist();
// Host: drops the connection as a silence does: the player's name lock, removeplayer and
// the "<name> Exited" announcement.
void dropconnection(int connection);
// Host: everything of a hosted game's network side back to empty (no connections, no
// pending logins or kicks, the rate limits cleared; the next tick sends the heartbeat).
void resethost();

// Client: one datagram taken by receivepacket; anything not from the host's address and
// port is ignored.
void handleclientdatagram();
// Client: ticks since the last settings or world update.
extern int clientsilence;
// Client: the settings last received.
extern int clientgamemode, clientscenario;
// Client: everything of a client game's network side back to its start.
void resetclient();

// The voice packet of a connection into the send buffer (its voice slots refreshed).
void buildvoicepacket(int connection);

}  // namespace qv

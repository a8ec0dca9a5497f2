// The server browser's rows and its traffic, and the settings the host screen edits: what
// the "Start" and "Join" screens do apart from drawing. The browser queries the address
// list (LAN broadcast rows, typed addresses, the master server's list) in turn and keeps
// one row per host that answered.
#pragma once
#include <cstdint>

#include "net/sockets.h"

namespace qv {

// One browser row per host that answered an info query, in the order the answers came.
// A host that answers at a second address (its LAN address and the one the master lists
// it at) keeps its one row: an answer from another sender with the row's server identity
// (not 0) and port is that host's, and the sender is kept as the row's second address.
constexpr int maxserverrows = 256;
constexpr int serverrowsperpage = 16;
constexpr int directipsize = 25;  // 24 characters and a terminator
struct serverlistentry {
  int version;
  char name[32];
  uint32_t serverid;
  uint32_t address;  // IPv4, host order: where the first answer came from, joined at
  int port;
  int players, maxplayers;
  int ping;  // milliseconds
  int gamemode;
  uint32_t secondaddress;  // the same host's answer from another address (same port), 0 none
};

struct browserrecord {
  serverlistentry rows[maxserverrows];
  int numrows;
  // 1 for each address row that has been sent an info query since it entered the list.
  unsigned char queried[maxaddressrows];
  int cursor;            // the next address row to query
  uint32_t lastquery;    // getticks of the last browser tick
  int listasked;         // 1 once the master's list was asked for
  int listwaiting;       // 1 while the last list request has had no answer
  int listunanswered;    // list requests in a row that had no answer
  uint32_t lastlistrequest;  // getticks of the last list request
  uint32_t nextlistrequest;  // getticks when the next one goes
  uint32_t listinterval;     // ms from a list to the next request
  uint32_t listlaterend;     // getticks when the master's last "later" ends
  int unswept;               // info queries still to go before the next list is asked for
  int page;              // 16 rows a page
  int selected;          // -1 none
  char directip[directipsize];
  char notice[64];       // a line for the player (a refused typed address), empty none
};
extern browserrecord browser;

// Entering the browser: rows, address list and notice emptied, the LAN rows added,
// page 0, no selection. (The caller opens the socket.)
void resetbrowser();
// A typed address: strictly four dotted decimal numbers. Added with `gameport` after the
// LAN rows and the addresses typed before (numtypedrows), where the master's lists leave
// it: it is queried until the browser closes (a full address list gives up its last
// master's row for it; an address typed again is not added twice). 1 when it is in the
// list, otherwise 0 and the notice says why.
int adddirectaddress(const char *text);
// At most once per frame: the master's list asked for, and when more than 10 ms passed
// since the last tick an info query to the cursor's row (a sweep over the list is followed
// by 10 quiet ticks). The list is asked for at once; a request with no answer is asked
// again after listretryms, then twice as long each time up to listretrymostms. After a
// list the next request goes listinterval after the last (listrefreshms at first, so a
// host the master lists later shows up), and not before every address row has been sent
// its info query since that list came (a list holds about a thousand rows at most, and
// the next brings others in their place); the queries go on from the list's first row.
// The master gives an address 4 lists in 10
// seconds and answers a request beyond them "later" with the wait until its next: the
// browser asks again when that wait is over, spread by up to listspreadms, and, because
// other browsers share its address (one household behind one router), lengthens its
// interval by half (up to listintervalmostms); each list shortens it by listeasems again.
constexpr uint32_t listretryms = 1000;
constexpr uint32_t listretrymostms = 8000;
constexpr uint32_t listrefreshms = 5000;
constexpr uint32_t listintervalmostms = 12000;
constexpr uint32_t listeasems = 500;
constexpr uint32_t listspreadms = 1000;
void browsertick();
// "Refresh": the master's list asked for again at once, unless the last request went less
// than a second ago (then a second after it) or the master's "later" is not over (then
// when it is), whether or not the rows have all been queried.
void refreshserverlist();
// Every waiting datagram of the current socket, then the rows' answers.
void browserreceive();
// One datagram taken by receivepacket (read position after the magic).
void browserdatagram();
// 1 when the row may be joined: it exists and its host speaks our protocol version.
int rowjoinable(int row);
// The address row a reply from the sender answers: the row itself, or the LAN broadcast
// row of the sender's network; -1 when no queried row matches.
int queriedrowof(uint32_t address, int port);

// The host screen's rules: the round length (minutes) within 1..30 and the maximum
// players within 2..32.
void clamphostsettings();
// "Start" on the host screen: the running server name (cut to 31 characters), maximum
// players and round length in ticks from the edited settings.
void applyhostsettings();

}  // namespace qv

namespace qv {

// The connecting screen's traffic. beginconnect: this process becomes a client of the
// host (its settings and event counts reset, the round unknown) and the join through the
// master begins. connectstep, every 200 ms: asks the master for the login pair, then
// sends the join request. While the master does not list the host yet (it answered "not
// listed" and asks again, net/screens.h), each new login request is preceded by a list
// request, and the login names the host as masternameofhost finds it then: the master's
// new list and the answers of its rows on the host's port (info queries go to them) may
// show the host at another address. connectreceive drains the socket (the master's login
// reply and list, the answers of those rows, the host's refusals and packets) and
// returns 1 once the host's settings came; a leave from the host sets the game state to
// link lost (3) instead.
void beginconnect(uint32_t address, int port);
// The host the login request names for a join of address:port: itself when the master
// lists it; else the joined row's second address when the master lists that; otherwise
// the one row of the master's list with the same port, server name, protocol version,
// game type and maximum players as the joined row (both rows come from their hosts' info
// replies; a host found on the LAN is known to the master by its heartbeats' source);
// itself when there is no such row or more than one.
void masternameofhost(uint32_t address, int port, uint32_t *loginaddress, int *loginport);
void connectstep();
int connectreceive();

}  // namespace qv

// The host's network steps: the byte budgets and the master-server heartbeat, the
// datagrams it receives (info queries, joins, client updates, leaves, the master's login
// announcements), and the packets it sends every tick (settings, world updates, voice,
// the admin list).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/config.h"
#include "frame/eventwriters.h"
#include "frame/logs.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "frame/voicerecords.h"
#include "net/voicerelay.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/masterserver.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "physics/bodies.h"
#include "world/cityrecords.h"

namespace qv {

namespace {

constexpr float pi_f = 3.14159265f;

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
hostlimits limits;

// The heartbeat goes on the program's clock, whatever the tick rate.
struct heartbeatpace {
  int sent;
  uint32_t lastms;  // getticks of the last one
};
heartbeatpace heartbeats;

constexpr int querywindow = 60, queriesperwindow = 4, queriespertick = 16;
constexpr int joinwindow = 60, joinsperwindow = 8, joinspertick = 8;

int allow(ratelimitrecord &r, uint32_t address, int window, int perwindow, int pertick) {
  if (r.tick != tickcount) {
    r.tick = tickcount;
    r.thistick = 0;
  }
  if (r.thistick >= pertick) return 0;
  ratelimitentry *slot = nullptr;
  for (ratelimitentry &e : r.entries)
    if (e.count > 0 && e.address == address) slot = &e;
  if (!slot) {
    // A free entry, else the one whose window began first.
    slot = &r.entries[0];
    for (ratelimitentry &e : r.entries) {
      if (e.count == 0) {
        slot = &e;
        break;
      }
      if (e.start < slot->start) slot = &e;
    }
    *slot = {address, tickcount, 0};
  } else if (tickcount - slot->start >= window || tickcount < slot->start) {
    *slot = {address, tickcount, 0};
  }
  if (slot->count >= perwindow) return 0;
  slot->count++;
  r.thistick++;
  return 1;
}

// New accounts per address, as players arrive: a few at once, then one every
// newaccountticks ticks. Each address is counted in one counter of each row (chosen by
// multipliers made from this host's key, which no sender knows) and read as the smallest,
// so many addresses cannot free one another's counts; every counter loses one every
// newaccountticks ticks (taken when the counters are next read).
constexpr int newaccountrows = 2, newaccountbits = 16, newaccountticks = 900, newaccountburst = 4;
struct newaccountrecord {
  uint8_t counts[newaccountrows][1 << newaccountbits];
  uint32_t multipliers[newaccountrows];
  int tick;  // the tick the counters were last lowered at
};
newaccountrecord newaccounts;

uint8_t &newaccountcounter(int row, uint32_t address) {
  return newaccounts.counts[row][(address * newaccounts.multipliers[row]) >> (32 - newaccountbits)];
}

void agenewaccounts() {
  if (tickcount < newaccounts.tick) newaccounts.tick = tickcount;  // a round start counts from 0
  const int steps = (tickcount - newaccounts.tick) / newaccountticks;
  if (steps <= 0) return;
  newaccounts.tick += steps * newaccountticks;
  const int down = std::min(steps, 255);
  for (auto &row : newaccounts.counts)
    for (uint8_t &c : row) c = uint8_t(c > down ? c - down : 0);
}

// 1 when the address may make a new account now.
int maymakeaccount(uint32_t address) {
  agenewaccounts();
  int fewest = 255;
  for (int row = 0; row < newaccountrows; row++) fewest = std::min<int>(fewest, newaccountcounter(row, address));
  return fewest < newaccountburst;
}

void countnewaccount(uint32_t address) {
  for (int row = 0; row < newaccountrows; row++) {
    uint8_t &c = newaccountcounter(row, address);
    if (c < 255) c++;
  }
}

void resetnewaccounts() {
  memset(&newaccounts, 0, sizeof newaccounts);  // cleared in place: no copy on the stack
  newaccounts.tick = tickcount;
  const unsigned char *key = hostannouncementkey();
  for (int row = 0; row < newaccountrows; row++) {
    const unsigned char message[2] = {'A', uint8_t(row)};
    newaccounts.multipliers[row] =
        key ? uint32_t(announcementtag(key, message, sizeof message)) | 1u : 2246822519u + 2u * uint32_t(row);
  }
}

// Lines about what a sender was refused: one line per sender and kind a minute (the
// repeats held back are counted in its next line), and at most 10 lines a second from all
// senders together (the rest counted in one line when the next second's first is written).
enum refusalkind : int {
  refusedjoinflood, refusedjoinlogin, refusedjoinbanned, refusedjoinfull, refusedjoinaddress,
  refusedannouncement, refusedjoinkicked, refusedjoinsource, refusedjoinaccounts,
};
struct loggedrefusal {
  uint32_t address;
  int kind;
  uint32_t at;   // getticks of the sender's last line of this kind
  int heldback;  // repeats since then
  int used;
};
constexpr int maxloggedrefusals = 64;
constexpr uint32_t refusallinems = 60000;
constexpr int refusallinespersecond = 10;
struct refusallog {
  loggedrefusal entries[maxloggedrefusals];
  uint32_t second;  // getticks the current second began
  int thissecond;   // lines written in it
  int heldback;     // lines held back by the overall limit
};
refusallog refusals;

loggedrefusal *loggedentry(int kind, uint32_t now) {
  for (loggedrefusal &e : refusals.entries)
    if (e.used && e.address == senderaddress && e.kind == kind) return &e;
  loggedrefusal *spare = &refusals.entries[0];
  for (loggedrefusal &e : refusals.entries) {
    if (!e.used) return &e;
    if (now - e.at > now - spare->at) spare = &e;
  }
  return spare;
}

void logrefusal(int kind, const char *what) {
  const uint32_t now = getticks();
  loggedrefusal *e = loggedentry(kind, now);
  const int same = e->used && e->address == senderaddress && e->kind == kind;
  if (same && now - e->at < refusallinems) {
    e->heldback++;
    return;
  }
  if (now - refusals.second >= 1000) {
    if (refusals.heldback > 0)
      fprintf(stderr, "net: %d more refusals not logged (too many at once)\n", refusals.heldback);
    refusals.second = now;
    refusals.thissecond = 0;
    refusals.heldback = 0;
  }
  if (refusals.thissecond >= refusallinespersecond) {
    refusals.heldback++;
    return;
  }
  refusals.thissecond++;
  const int repeats = same ? e->heldback : 0;
  *e = {senderaddress, kind, now, 0, 1};
  char line[160];
  int n = snprintf(line, sizeof line, "net: %s from %u.%u.%u.%u:%d", what, senderaddress >> 24,
                   (senderaddress >> 16) & 255, (senderaddress >> 8) & 255, senderaddress & 255, senderport);
  if (repeats > 0 && n > 0 && n < int(sizeof line))
    snprintf(line + n, sizeof line - size_t(n), " (and %d times more since its last line)", repeats);
  fprintf(stderr, "%s\n", line);
}

void writes32(const char *text) {
  char block[32] = {};
  if (text) memcpy(block, text, strnlen(text, sizeof block - 1));
  writebytes(block, 1, 32);
}

int readint(int *destination) { return readbytes(destination, 4, 1); }

void announce(const char *name, const char *what) {
  char text[eventtextsize];
  snprintf(text, sizeof text, "%s%s", name, what);
  eventmessage(announcementmessage, text, -1, 0);
}

int validplayer(int p) { return p >= 0 && p < maxplayers && players[p].active; }

// ---- Info query (0) ----

void infoquery() {
  int version = 0, clock = 0;
  if (!readbits(&version, 8) || !readint(&clock)) return;
  if (!allow(limits.queries, senderaddress, querywindow, queriesperwindow, queriespertick)) return;
  packetbegin(inforeplypacket);
  writebits(protocolversion, 8);
  writebytes(&clock, 4, 1);
  writebits(uint32_t(gamemode) & 15, 4);
  writebits(uint32_t(humancount) & 255, 8);
  writebits(uint32_t(runningmaxplayers) & 255, 8);
  writes32(runningservername);
  if (version > 6) writebytes(&serverid, 4, 1);
  sendpacket(senderaddress, senderport);
}

// ---- Join request (2) ----

// The connected player of an account, or -1.
int connectionofaccount(int account) {
  for (int c = 0; c < numofconnections; c++) {
    int p = connections[c].player;
    if (validplayer(p) && players[p].account == account) return c;
  }
  return -1;
}

void bindhumans(int p, int account) {
  player &pl = players[p];
  for (int h = 0; h < maxhumans; h++) {
    human &hu = humans[h];
    if (!hu.active || hu.account != account) continue;
    hu.player = p;
    pl.human = h;
    pl.team = hu.suit;
    if (gamemode == 4)
      buystock(p, hu.shares);
    else
      pl.menuid = 0;
    eventhuman(h);
  }
}

// A connection receives the round's events once its client has built the round (its
// first client update of the host's round): before that it can acknowledge nothing, so a
// start taken at the join would let the ring run on for as long as the client builds.
// The events go from the round's first. When the ring no longer holds them all, the
// client starts latejoinbacklog events behind, never so far that it would be dropped as a
// whole ring behind: first the kept latest event of every piece of state set before the
// replay (the state the lost events made, in the order it was written), then the ring's
// events from there, the replay beginning as many events later as were restated.
void startevents(connection &c, const char *name) {
  uint32_t start = eventserial > uint32_t(latejoinbacklog) ? eventserial - uint32_t(latejoinbacklog) : 0;
  c.ackserial = c.sentserial = c.sendserial = start;
  c.ackstalled = 0;
  c.firstunacked = int((uint32_t(nextevent) - (eventserial - start)) & (numofevents - 1));
  c.restatestart = c.restateend = start;
  if (start == 0) return;
  static uint16_t numbers[maxstatekeys];
  static uint32_t serials[maxstatekeys];
  int n = keptstateevents(eventserial, numbers, serials, maxstatekeys);
  int restated = 0;
  while (restated < n && serials[restated] < start + uint32_t(restated)) restated++;
  memcpy(c.restated, numbers, size_t(restated) * sizeof numbers[0]);
  c.restateend = start + uint32_t(restated);
  fprintf(stderr, "net: %s starts after %u events: the %u oldest are gone from the ring; %d pieces of state restated\n",
          name, eventserial, start, restated);
}

// The last pending login of this identity and token, -1 none.
int pendingloginof(int identity, int token) {
  int found = -1;
  for (int i = 0; i < numofpendinglogins && i < maxpendinglogins; i++)
    if (pendinglogins[i].identity == identity && pendinglogins[i].jointoken == token) found = i;
  return found;
}

// The account claimaccount would take for an identity (the last match), -1 a new one.
int accountofidentity(int identity) {
  int found = -1;
  for (int a = 0; a < numofaccounts && a < maxaccounts; a++)
    if (accounts[a].identity == identity) found = a;
  return found;
}

int connectionsfrom(uint32_t address) {
  int n = 0;
  for (int c = 0; c < numofconnections; c++)
    n += connections[c].address == address && validplayer(connections[c].player);
  return n;
}

// A join the host will not take is answered, so the player's screen can say why: no
// larger than the join it answers, and at most as often as joins are looked at.
void refusejoin(int reason, int identity, int token, int kind, const char *why) {
  packetbegin(joinrefusedpacket);
  writebits(uint32_t(reason), 8);
  writebytes(&identity, 4, 1);
  writebytes(&token, 4, 1);
  sendpacket(senderaddress, senderport);
  logrefusal(kind, why);
}

// 1 when a join from `source` comes from where its login was asked (`asked`, as the
// master saw it): the same address; or, with the master and the player on this machine,
// a login asked on loopback and a join from one of this machine's network addresses (a
// host found on the network is joined there and logged in under the master's listing),
// or the other way round. Nobody elsewhere can have a login asked on this machine.
int joinedfromasker(uint32_t asked, uint32_t source) {
  if (asked == source) return 1;
  const int askedloopback = (asked >> 24) == 127, sourceloopback = (source >> 24) == 127;
  if (askedloopback == sourceloopback) return 0;
  return isinterfaceaddress(askedloopback ? source : asked);
}

void join() {
  int version = 0;
  if (!readbits(&version, 8) || version != protocolversion) return;
  // A joined client hears from the host every tick; its joins keep nothing alive (only
  // client updates do), so an address cannot hold a place by sending joins alone.
  if (findconnection(senderaddress, senderport) >= 0) return;
  int identity = 0, token = 0;
  char name[32];
  if (!readint(&identity) || !readint(&token) || !readbytes(name, 1, 32)) return;
  // A join naming no announced login is answered from a budget of its own: a flood of
  // them leaves the joins of announced logins theirs.
  int login = pendingloginof(identity, token);
  if (login < 0) {
    if (allow(limits.unknownjoins, senderaddress, joinwindow, joinsperwindow, joinspertick))
      refusejoin(refusedlogin, identity, token, refusedjoinlogin, "join refused: no such login");
    else
      logrefusal(refusedjoinflood, "join refused: too many joins");
    return;
  }
  // The login is used only from the address the master saw ask for it: a join from
  // another source may be forged, and the host would stream to an address that never
  // asked. It is not answered and the login waits for its own client.
  if (!joinedfromasker(pendinglogins[login].address, senderaddress)) {
    logrefusal(refusedjoinsource, "join refused: not from the address its login was asked from");
    return;
  }
  if (!allow(limits.joins, senderaddress, joinwindow, joinsperwindow, joinspertick)) {
    logrefusal(refusedjoinflood, "join refused: too many joins");
    return;
  }
  int known = accountofidentity(pendinglogins[login].identity);
  if (iskicked(senderaddress) || iskickedplayer(known, pendinglogins[login].identity)) {
    refusejoin(refusedkicked, identity, token, refusedjoinkicked, "join refused: kicked");
    return;
  }
  if (known >= 0 && accounts[known].ban > 0) {
    claimaccount(identity, token);  // a banned account's login is used up
    refusejoin(refusedbanned, identity, token, refusedjoinbanned, "join refused: banned");
    return;
  }
  // A player who joins again while its old connection lives takes its own place back.
  int takeover = known >= 0 && connectionofaccount(known) >= 0;
  if ((!takeover && humancount >= runningmaxplayers) || numofconnections >= maxconnections - 1) {
    refusejoin(refusedfull, identity, token, refusedjoinfull, "join refused: the game is full");
    return;
  }
  if (!takeover && connectionsfrom(senderaddress) >= maxconnectionsperaddress) {
    refusejoin(refusedaddress, identity, token, refusedjoinaddress, "join refused: too many players from one address");
    return;
  }
  // A new account: no address makes them faster than players arrive. The player waits
  // as for a free place, its login kept.
  if (known < 0 && !maymakeaccount(senderaddress)) {
    refusejoin(refusedfull, identity, token, refusedjoinaccounts,
               "join refused: too many new accounts from one address");
    return;
  }
  int account = claimaccount(identity, token);
  if (account < 0 || account >= numofaccounts || accounts[account].ban > 0) {
    refusejoin(refusedfull, identity, token, refusedjoinfull, "join refused: no room for another account");
    return;
  }
  if (known < 0) countnewaccount(senderaddress);
  int p = createplayer();
  if (p < 0) {
    refusejoin(refusedfull, identity, token, refusedjoinfull, "join refused: no free player record");
    return;
  }
  player &pl = players[p];
  pl.account = account;
  memcpy(pl.name, accounts[account].name, sizeof pl.name);
  pl.name[sizeof pl.name - 1] = 0;
  fixplayername(p);

  int owner = connectionofaccount(account);
  if (owner >= 0) {
    // A rejoin takes over the player the account already has; the old connection goes
    // on the next tick without an announcement. The fresh record is freed untouched.
    pl.account = -1;
    removeplayer(p);
    p = connections[owner].player;
    connections[owner].player = -1;
  } else {
    const struct account &a = accounts[account];
    pl.money = a.money < 0 ? 0 : a.money;
    pl.eyecolour = a.eyecolour;
    pl.skin = a.skin;
    pl.hair = a.hair;
    bindhumans(p, account);
    if (pl.money < 0) pl.money = 0;
    humancount++;
    eventplayer(p);
    eventplayerfinance(p);
    announce(pl.name, " Joined");
  }
  int c = addconnection(senderaddress, senderport);
  connections[c].player = p;
}

// ---- Client update (4) ----

struct receivedrequest {
  playerrequest entry;
};

// Float control words from a client: refused when not finite or out of their range.
constexpr float controllimits[8] = {pi_f, 1, 1, 1, pi_f, pi_f / 2, 2.7488935f, pi_f / 2};

int readrequest(playerrequest &r) {
  r = {};
  if (!readbits(&r.kind, 4)) return 0;
  switch (r.kind) {
    case 0:
      if (!readbits(&r.value1, 8) || !readint(&r.value2) || !readbytes(r.text, 1, 16)) return 0;
      r.text[16] = 0;
      return 1;
    case 1:
      if (!readbits(&r.value1, 6) || !readbytes(r.text, 1, r.value1) || !readbits(&r.value2, 4)) return 0;
      r.text[r.value1] = 0;
      return 1;
    case 2: return readbits(&r.value1, 16) && readbits(&r.value2, 16);
    case 3: return readint(&r.value1) && readint(&r.value2);
    default: return 0;  // an unknown kind: what follows cannot be read
  }
}

// Requests with serials first, first + 1, ...: only those not taken yet (serial at or
// after the ring's) are stored, at the write index on, and only while the ring has room
// before the first request the game step has not processed; the rest the client repeats.
// An old update arriving late, or one replayed, stores nothing. Returns the number stored.
int storerequests(requestring &ring, uint32_t first, const playerrequest *received, int n) {
  uint32_t skip = ring.serial - first;
  if (first > ring.serial || skip >= uint32_t(n)) return 0;  // a gap, or nothing new
  int room = (ring.read - ring.write - 1) & (numofrequests - 1);
  int stored = 0;
  for (int k = int(skip); k < n && stored < room; k++, stored++) {
    ring.entries[ring.write & (numofrequests - 1)] = received[k];
    ring.write = (ring.write + 1) & (numofrequests - 1);
    ring.serial++;
  }
  return stored;
}

// The six latest voice frames of a client update (the relay's reader takes indices modulo
// 64 and odd modes as say), then the quiet flag.
void readclientvoice(int p) {
  if (!readvoiceframes(p, clientvoiceframes)) return;
  int quiet = 1;
  if (!readbits(&quiet, 1)) return;
  if (voicerecord *record = getvoicerecord(p)) record->silent = quiet;
}

// A client's acknowledgement: taken only when it moves forward within what was sent to it.
// The world updates it covers have arrived: their time on the way is a round trip.
void acknowledge(connection &c, int acked) {
  uint32_t step = uint32_t(acked - c.firstunacked) & (numofevents - 1);
  if (uint64_t(c.ackserial) + step > c.sentserial || c.sentserial > eventserial) return;
  if (step > 0) c.ackstalled = 0;
  c.ackserial += step;
  c.firstunacked = acked & (numofevents - 1);
  if (step > 0) noteacknowledged(c);
}

void clientupdate() {
  int c = findconnection(senderaddress, senderport);
  if (c < 0) return;
  connection &k = connections[c];
  // A few updates a tick from one client; what it sends beyond them costs nothing.
  if (++k.updates > clientupdatespertick) return;
  k.silent = 0;
  int round = 0;
  if (!readint(&round)) return;
  k.round = round;
  if (round != roundnumber || !validplayer(k.player)) return;
  // The first update of the host's round ends the client's build: its events start, once
  // a round, however often it names another round and this one again.
  if (k.builtround != roundnumber) {
    k.builtround = roundnumber;
    startevents(k, players[k.player].name);
  }
  player &pl = players[k.player];
  float words[8];
  int inputword = 0;
  if (!readbytes(words, 4, 8) || !readint(&inputword)) return;
  for (int w = 0; w < 8; w++)
    if (std::isfinite(words[w]) && std::fabs(words[w]) <= controllimits[w] * 1.001f) pl.controls[w] = words[w];
  pl.inputbits = inputword;
  int kind = 0, speed = 0, acked = 0;
  if (!readbits(&kind, 8) || !readbits(&speed, 4) || !readbits(&acked, 16)) return;
  if (kind <= 3) pl.controlkind = kind;
  if (speed <= 2) pl.speedmode = speed;
  acknowledge(k, acked);
  float eye[3];
  if (!readvec3raw(eye)) return;
  if (std::isfinite(eye[0]) && std::isfinite(eye[1]) && std::isfinite(eye[2])) memcpy(k.eye, eye, sizeof eye);
  int n = 0;
  uint32_t first = 0;
  if (!readbits(&n, 4) || !readbytes(&first, 4, 1)) return;
  if (n > maxrequestsperupdate) n = maxrequestsperupdate;
  playerrequest received[maxrequestsperupdate];
  int got = 0;
  while (got < n && readrequest(received[got])) got++;
  storerequests(pl.requests, first, received, got);
  if (got < n) return;
  readclientvoice(k.player);
  int spectated = -1;
  if (readbitsigned(&spectated, 8)) listeners[c].spectatedhuman = spectated;
}

// ---- Leave (7) and pending login (66) ----

void leave() {
  int c = findconnection(senderaddress, senderport);
  if (c >= 0) connections[c].silent = leavesilence;
}

// What the client of a connection being dropped is told: why, or -1 for nothing (it
// left, or a rejoin took its player over).
int dropreason(const connection &k) {
  if (k.silent >= leavesilence || !validplayer(k.player)) return -1;
  int a = players[k.player].account;
  if (a < 0 || a >= numofaccounts || iskickedplayer(a, accounts[a].identity)) return leaveremoved;
  if (accounts[a].ban > 0) return leavebanned;
  return leavetimedout;
}

void sendleave(const connection &k, int reason) {
  packetbegin(leavepackettype);
  writebits(uint32_t(reason), 8);
  sendpacket(k.address, k.port);
}

// How many logins each asking address was announced of late: a table of three rows of
// counters, each address counted in one counter of each row (chosen by multipliers made
// from this host's key, which no sender knows) and read as the smallest, every counter
// halved every recentloginticks ticks. A flood's addresses count high, a player's low.
// An address that shares its counter in every row with another reads too high and loses
// its login to a flood of single logins: with two rows of 16,384 that befell a player
// in about one flood of 3,000 addresses in 40; three rows of 65,536 make it about one in
// 10,000.
constexpr int recentloginrows = 3, recentloginbits = 16, recentloginticks = 600;
struct recentloginrecord {
  uint16_t counts[recentloginrows][1 << recentloginbits];
  uint32_t multipliers[recentloginrows];
  int ticks;  // since the last halving
};
recentloginrecord recentlogins;
uint32_t pendingserial = 0;

uint16_t &recentcounter(int row, uint32_t address) {
  return recentlogins.counts[row][(address * recentlogins.multipliers[row]) >> (32 - recentloginbits)];
}

uint32_t recentlogincount(uint32_t address) {
  uint32_t fewest = recentcounter(0, address);
  for (int row = 1; row < recentloginrows; row++) fewest = std::min<uint32_t>(fewest, recentcounter(row, address));
  return fewest;
}

void countrecentlogin(uint32_t address) {
  for (int row = 0; row < recentloginrows; row++) {
    uint16_t &c = recentcounter(row, address);
    if (c < 0xffff) c++;
  }
}

// Every counter halved every recentloginticks ticks (once a tick).
void agerecentlogins() {
  if (++recentlogins.ticks < recentloginticks) return;
  recentlogins.ticks = 0;
  for (auto &row : recentlogins.counts)
    for (uint16_t &c : row) c = uint16_t(c >> 1);
}

// Empty counters, and multipliers (odd) from this host's key.
void resetrecentlogins() {
  memset(&recentlogins, 0, sizeof recentlogins);  // cleared in place: no copy on the stack
  const unsigned char *key = hostannouncementkey();
  for (int row = 0; row < recentloginrows; row++) {
    const unsigned char message[2] = {'R', uint8_t(row)};
    recentlogins.multipliers[row] = key ? uint32_t(announcementtag(key, message, sizeof message)) | 1u : 2654435761u;
  }
}

// Whether pending login a came before b.
bool earlier(const pendinglogin &a, const pendinglogin &b) { return int32_t(a.serial - b.serial) < 0; }

// Where a new login goes (-1: nowhere): in place of the oldest of its identity or of its
// address when they hold their share, else at the end. In a full table: in place of the
// oldest login of the addresses announced the most logins of late, when that is more
// than the newcomer's address was; else in place of its own address's oldest; else, when
// the two are as many, the oldest of those; else nowhere. One sender's logins never push
// out those of an address that asked for fewer.
int pendingslot(const pendinglogin &l) {
  int ofidentity = 0, oldestofidentity = -1, ofaddress = 0, oldestofaddress = -1;
  for (int i = 0; i < numofpendinglogins; i++) {
    const pendinglogin &p = pendinglogins[i];
    if (p.identity == l.identity) {
      ofidentity++;
      if (oldestofidentity < 0 || earlier(p, pendinglogins[oldestofidentity])) oldestofidentity = i;
    }
    if (p.address == l.address) {
      ofaddress++;
      if (oldestofaddress < 0 || earlier(p, pendinglogins[oldestofaddress])) oldestofaddress = i;
    }
  }
  if (ofidentity >= pendingsperidentity) return oldestofidentity;
  if (ofaddress >= pendingsperaddress) return oldestofaddress;
  if (numofpendinglogins < maxpendinglogins) return numofpendinglogins++;
  const uint32_t own = recentlogincount(l.address);
  uint32_t most = 0;
  int chosen = -1;
  for (int i = 0; i < numofpendinglogins; i++) {
    const uint32_t asked = recentlogincount(pendinglogins[i].address);
    if (chosen < 0 || asked > most || (asked == most && earlier(pendinglogins[i], pendinglogins[chosen]))) {
      most = asked;
      chosen = i;
    }
  }
  if (most > own) return chosen;
  if (oldestofaddress >= 0) return oldestofaddress;
  return most == own ? chosen : -1;
}

// The master's announcement of a login: taken only from the master's address and port
// and signed with this host's key (a forged one from the master's address is not).
void loginannouncement() {
  if (!frommaster()) {
    logrefusal(refusedannouncement, "login announcement not from the master server");
    return;
  }
  struct pendinglogin l = {};
  const int body = receivebuffer.position;
  uint64_t tag = 0;
  if (!readint(&l.identity) || !readbytes(l.identity64, 1, 8) || !readint(&l.jointoken) ||
      !readbytes(l.name, 1, accountnamesize) || !readbytes(&l.address, 4, 1))
    return;
  const int signedend = receivebuffer.position;
  const unsigned char *key = hostannouncementkey();
  if (!readbytes(&tag, 8, 1) || !key ||
      announcementtag(key, receivebuffer.bytes + body, size_t(signedend - body)) != tag) {
    logrefusal(refusedannouncement, "login announcement without this host's signature");
    return;
  }
  l.name[accountnamesize - 1] = 0;
  l.serial = ++pendingserial;
  countrecentlogin(l.address);
  const int slot = pendingslot(l);
  if (slot >= 0) pendinglogins[slot] = l;
}

}  // namespace

void resethost() {
  numofconnections = 0;
  numofpendinglogins = 0;
  clearkicks();
  humancount = 0;
  adminlist.count = 0;
  limits = {};
  heartbeats = {};
  resetrecentlogins();
  refusals = {};
  resetnewaccounts();
  for (int c = 0; c < maxconnections; c++) {
    listeners[c] = {};
    listeners[c].spectatedhuman = -1;
  }
}

void dropconnection(int index) {
  if (index < 0 || index >= numofconnections) return;
  int p = connections[index].player;
  if (validplayer(p)) {
    int a = players[p].account;
    if (a >= 0 && a < numofaccounts) accounts[a].namelock = 2;
    char name[playernamelength];
    memcpy(name, players[p].name, sizeof name);
    name[sizeof name - 1] = 0;
    removeplayer(p);
    announce(name, " Exited");
  }
  removeconnection(index);
}

void handlehostdatagram() {
  unsigned char type = 0;
  if (!readbytes(&type, 1, 1)) return;
  // A kicked address hears nothing but why its joins are refused; the master server is
  // heard even when a kicked player shares its address (all on one machine), and so are
  // the players who were already playing from it (one machine, or behind one router).
  if (iskicked(senderaddress) && type != joinpacket && !frommaster() &&
      findconnection(senderaddress, senderport) < 0)
    return;
  switch (type) {
    case infoquerypacket: infoquery(); break;
    case joinpacket: join(); break;
    case clientupdatepacket: clientupdate(); break;
    case leavepackettype: leave(); break;
    case pendingloginpacket: loginannouncement(); break;
    case masterchallengepacket: readmasterchallenge(); break;
    default: break;
  }
}

void serverbandwidthtick() {
  if (!openport) return;
  if (announceserver) {
    const uint32_t now = getticks();
    if (!heartbeats.sent || now - heartbeats.lastms >= heartbeatms) {
      heartbeats = {1, now};
      sendheartbeat();
    }
  }
  if (numofconnections <= 0) return;
  for (int c = 0; c < numofconnections; c++) {
    connection &k = connections[c];
    k.allowance = servermaxbytespersecond / numofconnections;
    int pay = k.allowance / 60;
    k.debt -= pay;
    if (k.debt < -pay) k.debt = -pay;
  }
}

void serverreceive() {
  for (int i = 0; i < numofpendinglogins;) {
    if (++pendinglogins[i].age >= silentticks) {
      pendinglogins[i] = pendinglogins[--numofpendinglogins];
      continue;
    }
    i++;
  }
  agerecentlogins();
  const uint32_t now = getticks();
  for (int c = 0; c < numofconnections; c++) {
    connection &k = connections[c];
    k.updates = 0;
    // A client that has not reported the host's round builds it (at the join, or at a
    // round start), and a build sends nothing: its silence counts once it has built the
    // round, and its build has an allowance of its own, timed from the join or from the
    // first receive of the new round.
    if (k.builtround == roundnumber) {
      k.silent++;
    } else if (k.buildround != roundnumber) {
      k.buildround = roundnumber;
      k.buildsince = now;
    }
    if (k.sendserial > k.ackserial) k.ackstalled++;
    // A client a whole ring behind would take overwritten slots for the events it missed.
    // One still building the round has no events yet: they start when it has built it.
    // It is told so, and dropped without another word.
    if (k.builtround == roundnumber && eventserial - k.ackserial > uint32_t(droppedbacklog) && k.silent < silentticks) {
      fprintf(stderr, "net: a client fell a whole event ring behind and is dropped\n");
      sendleave(k, leavefellbehind);
      k.silent = leavesilence;
    }
  }
  for (int c = 0; c < numofconnections;) {
    connection &k = connections[c];
    int p = k.player;
    if (!validplayer(p) || players[p].account < 0 || players[p].account >= numofaccounts ||
        accounts[players[p].account].ban > 0 ||
        iskickedplayer(players[p].account, accounts[players[p].account].identity))
      k.silent = silentticks;
    const int unbuilt = k.builtround != roundnumber && now - k.buildsince >= buildallowancems;
    if (k.silent >= silentticks || unbuilt) {
      if (!validplayer(p)) k.player = -1;
      int reason = dropreason(k);
      if (reason >= 0) sendleave(k, reason);
      dropconnection(c);
      continue;
    }
    c++;
  }
  // Counted after the drops: a place they freed takes a join this tick.
  humancount = 0;
  for (const player &p : players)
    if (p.active && !p.bot) humancount++;
  for (int n = 0; n < datagramspertick && receivepacket() > 0; n++) handlehostdatagram();
}

void endhosting() {
  for (int c = 0; c < numofconnections; c++) sendleave(connections[c], leavehostquit);
  numofconnections = 0;
}

// ---------------------------------------------------------------------------
// Sending.

void buildsettings() {
  packetbegin(settingspacket);
  writebytes(&roundnumber, 4, 1);
  writebits(uint32_t(gamemode) & 15, 4);
  writebits(0, 4);  // scenario
  writeangle(sunangles[0], 16);
  writeangle(sunangles[1], 16);
}

void rebuildadminlist() {
  adminlist.count = 0;
  for (int c = 0; c < numofconnections && adminlist.count < maxadminlist; c++) {
    int p = connections[c].player;
    if (!validplayer(p)) continue;
    adminlistentry &e = adminlist.entries[adminlist.count++];
    e.account = players[p].account;
    memset(e.name, 0, sizeof e.name);
    memcpy(e.name, players[p].name, strnlen(players[p].name, sizeof e.name - 1));
  }
}

void buildadminlist() {
  packetbegin(adminlistpacket);
  writebits(uint32_t(adminlist.count), 16);
  for (int e = 0; e < adminlist.count; e++) {
    writebytes(&adminlist.entries[e].account, 4, 1);
    writes32(adminlist.entries[e].name);
  }
}

static void writeownplayer(int p) {
  player *pl = validplayer(p) ? &players[p] : nullptr;
  int h = pl ? pl->human : -1;
  human *hu = h >= 0 && h < maxhumans ? &humans[h] : nullptr;
  if (pl && hu) {
    pl->controls[4] = hu->yaw;
    pl->controls[5] = hu->pitch;
  }
  writebits(pl ? uint32_t(p) : 255u, 8);
  writebitsigned(hu ? h : -1, 10);
  writeangle(pl ? pl->controls[4] : 0, 16);
  writeangle(pl ? pl->controls[5] : 0, 16);
  float zero[3] = {0, 0, 0};
  writevec3raw(hu ? hu->bones[headbone].velocity : zero);
  int menu = pl ? pl->menuid : 0;
  writebits(uint32_t(menu) & 255, 8);
  writebits(pl ? uint32_t(pl->menusite) & 0xFFFF : 0, 16);
  if (menu == 10) {
    int s = pl->menusite;
    const site *st = s >= 0 && s < numofsites ? &sites[s] : nullptr;
    int count = st ? st->offercount : 0;
    if (count < 0) count = 0;
    if (count > maxsiteoffers) count = maxsiteoffers;
    writebits(uint32_t(count), 8);
    for (int o = 0; o < count; o++) {
      writebits(uint32_t(st->offers[o].type) & 255, 8);
      writebits(uint32_t(st->offers[o].price) & 0xFFFFFF, 24);
      writebits(uint32_t(st->offers[o].colour) & 15, 4);
    }
  }
  int money = pl ? pl->money : 0;
  writebytes(&money, 4, 1);
  uint32_t serial = pl ? pl->requests.serial : 0;
  writebytes(&serial, 4, 1);
  int health = pl ? pl->health : 0;
  writebits(uint32_t(health < 0 ? 0 : health > 255 ? 255 : health), 8);
  writebits(0, 6);
  writebits(0, 8);
  for (int s = 0; s < numofhandslots; s++) {
    const handslot *slot = pl ? &pl->handslots[s] : nullptr;
    int count = slot ? slot->count : 0;
    if (count < 0) count = 0;
    if (count > 8) count = 8;
    writebits(uint32_t(count), 4);
    for (int e = 0; e < count; e++) writebits(uint32_t(slot->entry[e]) & 0xFFFF, 16);
  }
}

const event *outgoingevent(const connection &c, uint32_t serial) {
  if (serial >= c.restatestart && serial < c.restateend)
    return keptstateevent(c.restated[serial - c.restatestart], c.restateend);
  return &eventring[(uint32_t(c.firstunacked) + (serial - c.ackserial)) & (numofevents - 1)];
}

int unsentevents(const connection &c, uint32_t from) {
  int unsent = eventbacklog(c) - int(from - c.ackserial);
  // A lost update's events go again as far as that update went.
  if (c.resendfrom < c.resendto && from >= c.resendfrom && from < c.resendto && unsent > int(c.resendto - from))
    unsent = int(c.resendto - from);
  return unsent > 0 ? unsent : 0;
}

namespace {

// Whether the world updates may go on past events sent and not yet acknowledged: once the
// client has acknowledged an event of its start (so its ring starts where the host's
// first world update said), while the acknowledgements follow and fewer than sendwindow
// events are on their way.
bool pipelined(const connection &c) {
  return c.ackserial > c.restatestart && c.ackstalled < resendticks && c.sendserial - c.ackserial < sendwindow;
}

bool resending(const connection &c) {
  return c.resendfrom < c.resendto && c.resendfrom >= c.ackserial && c.resendto <= c.sentserial;
}

// Ticks after which a world update whose events the acknowledgement has not reached is
// taken for lost: the smoothed round trip and twice its spread, and a tick more for a
// client's tick that runs late (a needless resend costs one datagram's bytes, a late one
// holds every later event back); the stall's bound before any round trip is known.
int resendtimeout(const connection &c) {
  if (c.roundtrip8 <= 0) return resendticks;
  int ticks = (c.roundtrip8 + 2 * c.roundtripspread8 + 7) / 8 + 1;
  return ticks < resendticks ? ticks : resendticks;
}

// A world update with events on its way; `fresh` when none of them went before (only such
// an update's acknowledgement times a round trip: another's may answer an earlier copy).
void noteinflight(connection &c, uint32_t from, uint32_t to, int fresh) {
  if (from >= to) return;
  if (c.numinflight >= int(sizeof c.inflight / sizeof c.inflight[0])) {
    // Full: the oldest goes (the stall's bound still sends its events again).
    int oldest = 0;
    for (int k = 1; k < c.numinflight; k++)
      if (c.inflight[k].tick < c.inflight[oldest].tick) oldest = k;
    c.inflight[oldest] = c.inflight[--c.numinflight];
  }
  c.inflight[c.numinflight++] = {from, to, tickcount, fresh};
}

// What the acknowledgement has passed of a lost update's events needs no resending.
void trimresend(connection &c) {
  if (c.resendfrom < c.ackserial) c.resendfrom = c.ackserial;
  if (c.resendto < c.resendfrom || c.resendto > c.sentserial) c.resendto = c.resendfrom;
}

// The updates that held the first unacknowledged event and were not acknowledged in time:
// their events from the acknowledgement on go again in the next update. The later updates
// wait on the first one's gap (the client acknowledges only what it holds in order), so
// their time starts again.
void findlostupdates(connection &c) {
  trimresend(c);
  const int timeout = resendtimeout(c);
  for (int k = 0; k < c.numinflight;) {
    connection::sentupdate &u = c.inflight[k];
    if (u.to <= c.ackserial || u.to > c.sentserial) {
      u = c.inflight[--c.numinflight];
      continue;
    }
    if (u.from <= c.ackserial && tickcount - u.tick > timeout) {
      if (!resending(c)) c.resendfrom = c.resendto = c.ackserial;
      if (u.to > c.resendto) c.resendto = u.to;
      u = c.inflight[--c.numinflight];
      for (int later = 0; later < c.numinflight; later++) c.inflight[later].tick = tickcount;
      continue;
    }
    k++;
  }
}

// Whether the tick's first world update carries every unacknowledged event again: while
// they are few (the backlog that leaves the world state whole), a lost or overtaken update
// then costs nothing, the next one brings its events.
bool repeatsbacklog(const connection &c) { return eventbacklog(c) <= maxbackloggedevents; }

// The serial of the first event the connection's next world update carries (`first`: the
// tick's first, with the world state): a small backlog whole, else the events of a lost
// update, else the next not yet sent while the acknowledgements follow, else (they
// stopped) the first unacknowledged one.
uint32_t settlesendcursor(connection &c, int first) {
  if (c.sendserial < c.ackserial || c.sendserial > c.sentserial || !pipelined(c)) {
    c.sendserial = c.ackserial;
    c.ackstalled = 0;
    c.numinflight = 0;
    c.resendfrom = c.resendto = c.ackserial;
  }
  trimresend(c);
  if (first && repeatsbacklog(c)) {
    c.resendfrom = c.resendto = c.ackserial;
    return c.ackserial;
  }
  return resending(c) ? c.resendfrom : c.sendserial;
}

}  // namespace

// The updates the acknowledgement covers have arrived: the round trip of the latest fresh
// one sent.
void noteacknowledged(connection &c) {
  int latest = -1;
  for (int k = 0; k < c.numinflight;) {
    if (c.inflight[k].to > c.ackserial) {
      k++;
      continue;
    }
    if (c.inflight[k].fresh && c.inflight[k].tick > latest) latest = c.inflight[k].tick;
    c.inflight[k] = c.inflight[--c.numinflight];
  }
  if (latest < 0 || tickcount < latest) return;
  const int sample8 = (tickcount - latest) * 8;
  if (c.roundtrip8 <= 0) {
    c.roundtrip8 = sample8 > 0 ? sample8 : 1;
    c.roundtripspread8 = sample8 / 2;
    return;
  }
  const int error = sample8 - c.roundtrip8;
  c.roundtrip8 += error / 8;
  if (c.roundtrip8 <= 0) c.roundtrip8 = 1;
  c.roundtripspread8 += ((error < 0 ? -error : error) - c.roundtripspread8) / 4;
}

uint32_t nextsentevent(const connection &c) {
  if (repeatsbacklog(c)) return c.ackserial;
  if (resending(c)) return c.resendfrom;
  return c.sendserial >= c.ackserial && c.sendserial <= c.sentserial ? c.sendserial : c.ackserial;
}

int buildworldupdate(int index, int withworldstate) {
  connection &c = connections[index];
  int p = c.player;
  if (withworldstate) findlostupdates(c);
  const uint32_t from = settlesendcursor(c, withworldstate);
  const bool resent = resending(c);
  const bool repeated = withworldstate && repeatsbacklog(c);
  packetbegin(worldupdatepacket);
  writebytes(&roundnumber, 4, 1);
  writebytes(&tickcount, 4, 1);
  writebits(uint32_t(roundstate) & 15, 4);
  if (roundstate == 1)
    for (int q = 0; q < 32; q++) writebits(players[q].active && players[q].ready ? 1 : 0, 1);
  writebits(uint32_t(roundtimer < 0 ? 0 : roundtimer > maxroundtimer ? maxroundtimer : roundtimer), roundtimerbits);
  writebits(uint32_t(worldclock) & 0x3FFFFFFF, 30);
  for (int t = 0; t < 3; t++) writebits(uint32_t(corporations[t].membercount) & 63, 6);
  writeownplayer(p);

  // A client behind in the events still hears of the world every tick, in a smaller
  // section that leaves the rest of the datagram to the events.
  if (withworldstate)
    writeworldstate(index, p, maxdatagram - (eventbacklog(c) > maxbackloggedevents ? catchupeventroom : eventreserve));
  else
    writeemptyworldstate();

  writebits(uint32_t(nextevent) & 0xFFFF, 16);
  int waiting = unsentevents(c, from);
  if (waiting > maxeventsperupdate) waiting = maxeventsperupdate;
  const int first = int((uint32_t(c.firstunacked) + (from - c.ackserial)) & (numofevents - 1));
  sendmark count = marksend();
  writebits(0, 6);
  writebits(uint32_t(first), 16);
  int written = 0;
  for (; written < waiting; written++) {
    if (written >= 2 && sentbytes() >= eventstoplength) break;
    sendmark entry = marksend();
    const uint32_t serial = from + uint32_t(written);
    if (serial >= c.restatestart && serial < c.restateend) {
      const event *e = outgoingevent(c, serial);
      if (e)
        writeeventdata(*e);
      else
        writebits(skipmarker, 6);
    } else {
      writeevent((first + written) & (numofevents - 1), index);
    }
    if (written >= 2 && sentbytes() > maxdatagram) {
      rewindsend(entry);
      break;
    }
  }
  patchbits(count, uint32_t(written), 6);
  const uint32_t end = from + uint32_t(written);
  const int fresh = from >= c.sentserial;
  if (resent)
    c.resendfrom = end;
  else if (!repeated || end > c.sendserial)
    c.sendserial = end;
  if (c.sendserial > c.sentserial) c.sentserial = c.sendserial;
  noteinflight(c, from, end, fresh);
  return written;
}

void buildvoicepacket(int index) {
  updatevoicerouting(index, connections[index].player);
  packetbegin(voicepacket);
  writevoicepacket(index);
}

void packetbuild() {
  rebuildadminlist();
  beginrowcodes();
  int count = numofconnections;
  for (int index = 0; index < count && index < numofconnections; index++) {
    connection &c = connections[index];
    if (c.debt > 0) continue;
    if (c.round != roundnumber) {
      buildsettings();
      c.debt += sentbytes();
      sendpacket(c.address, c.port);
      continue;
    }
    int p = c.player;
    int h = validplayer(p) ? players[p].human : -1;
    if (h >= 0 && h < maxhumans && humans[h].health > -5)
      memcpy(c.view, humans[h].position, sizeof c.view);
    else
      memcpy(c.view, c.eye, sizeof c.view);
    buildworldupdate(index, 1);
    c.debt += sentbytes();
    sendpacket(c.address, c.port);
    buildvoicepacket(index);
    c.debt += sentbytes();
    sendpacket(c.address, c.port);
    // A client behind in the events gets more of them in further world updates of this
    // tick (without the world state), each a datagram of the usual size, while its budget
    // allows: a late joiner catches up at the rate of its budget.
    for (int extra = 1;
         extra < maxupdatespertick && c.debt <= 0 && pipelined(c) &&
         unsentevents(c, resending(c) ? c.resendfrom : c.sendserial) > 0;
         extra++) {
      buildworldupdate(index, 0);
      c.debt += sentbytes();
      sendpacket(c.address, c.port);
    }
  }
  endrowcodes();
  for (int index = 0; index < numofconnections; index++)
    if (connections[index].admin && (tickcount & 127) == (index & 127)) {
      buildadminlist();
      sendpacket(connections[index].address, connections[index].port);
    }
}

}  // namespace qv

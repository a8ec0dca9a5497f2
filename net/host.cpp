// The host's connection upkeep: the byte budgets and the master-server heartbeat, the
// datagrams it receives and hands on (info queries, joins and the master's login
// announcements go to hostjoins.cpp), client updates and leaves, and the drops of
// connections that went silent, never built the round or were kicked or banned.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/config.h"
#include "frame/eventwriters.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "frame/voicerecords.h"
#include "gameplay/players.h"
#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/hostparts.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "net/voicerelay.h"

namespace qv {

hostlimits ratelimits;

namespace {

constexpr float pi_f = 3.14159265f;

// The heartbeat goes on the program's clock, whatever the tick rate.
struct heartbeatpace {
  int sent;
  uint32_t lastms;  // getticks of the last one
};
heartbeatpace heartbeats;

}  // namespace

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

namespace {

// Lines about what a sender was refused: one line per sender and kind a minute (the
// repeats held back are counted in its next line), and at most 10 lines a second from all
// senders together (the rest counted in one line when the next second's first is written).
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

}  // namespace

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

namespace {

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
  int round = 0;
  if (!readint(&round)) return;
  // A client in the host's round names it in every update: only such an update ends its
  // silence, so updates naming another round keep no place once the round was built.
  if (round == roundnumber || k.builtround != roundnumber) k.silent = 0;
  k.round = round;
  if (round != roundnumber || !validplayer(k.player)) return;
  // The first update of the host's round ends the client's build: its events start, once
  // a round, however often it names another round and this one again.
  if (k.builtround != roundnumber) {
    k.builtround = roundnumber;
    markaccountplayed(players[k.player].account);  // it joined a round: its account is its own for good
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

}  // namespace

void resethost() {
  numofconnections = 0;
  numofpendinglogins = 0;
  clearkicks();
  humancount = 0;
  adminlist.count = 0;
  ratelimits = {};
  heartbeats = {};
  refusals = {};
  resetjoins();
  resethostoutput();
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

namespace {

// 1 when the datagram in the receive buffer (read position after the magic, left there)
// is one a player's game needs: from the master, from a joined client, or a join naming a
// login the host holds.
int playerdatagram() {
  return frommaster() || findconnection(senderaddress, senderport) >= 0 || namesknownlogin();
}

}  // namespace

void handlehostdatagram() {
  unsigned char type = 0;
  if (!readbytes(&type, 1, 1)) return;
  // A kicked address gets no connection: its joins are refused, saying why. Its info
  // queries are answered as anyone's (from the same budget of a few a second), so the
  // way to the join, the browser's row of this host at whatever address it names and the
  // login the master announces for it, ends at that refusal, not at a host that seems
  // gone or unlisted. Nothing else from it is heard but the master server's datagrams
  // (the master may share a kicked player's address: all on one machine) and those of
  // the players already playing from it (one machine, or behind one router).
  if (iskicked(senderaddress) && type != joinpacket && type != infoquerypacket && !frommaster() &&
      findconnection(senderaddress, senderport) < 0)
    return;
  switch (type) {
    case infoquerypacket: infoquery(); break;
    case joinpacket: join(); break;
    case clientupdatepacket: clientupdate(); break;
    case leavepackettype: leave(); break;
    case pendingloginpacket: loginannouncement(); break;
    case masterchallengepacket: readmasterchallenge(); break;
    case hostnotlistedpacket: readhostnotlisted(); break;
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
  agelogins();
  const uint32_t now = getticks();
  for (int c = 0; c < numofconnections; c++) {
    connection &k = connections[c];
    k.updates = 0;
    // A client that has not reported the host's round builds it (at the join, or at a
    // round start), and a build sends nothing: its silence counts once it has built the
    // round, and its build has an allowance of its own, timed from the join, or from the
    // first receive of a round that started while it was in the round before. A client
    // that was not in the round when the next one starts gets no new allowance: one that
    // never builds is dropped a bounded time after its join (or after it was last in a
    // round), however often rounds start.
    if (k.builtround == roundnumber) {
      k.silent++;
      k.buildround = roundnumber;
    } else if (k.buildround != roundnumber && k.buildround == k.builtround) {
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
  // A flood beyond what the host handles a tick would keep a player's join (and the
  // master's announcement of its login) waiting behind it, or out of a full socket: the
  // host reads on past it, taking only what a player's game needs (joins naming a login
  // it holds, the master's datagrams, its players' updates and leaves) and dropping the
  // rest unread, so those are read ahead of strangers' datagrams in the same tick.
  for (int n = 0; n < skimmedpertick && receivepacket() > 0; n++)
    if (playerdatagram()) handlehostdatagram();
}

void endhosting() {
  for (int c = 0; c < numofconnections; c++) sendleave(connections[c], leavehostquit);
  numofconnections = 0;
}

}  // namespace qv

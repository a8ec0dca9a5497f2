// The client's network steps: the client update it sends every tick (controls, the
// event acknowledgement, its unconfirmed requests and its latest voice frames), and the
// host's packets it reads: settings, world updates, relayed voice and the admin list.
#include <cstdio>
#include <cstring>

#include "frame/camera.h"
#include "frame/logs.h"
#include "frame/state.h"
#include "frame/voicerecords.h"
#include "net/voicerelay.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/hostparts.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "physics/bodies.h"
#include "world/cityrecords.h"

namespace qv {

int clientsilence = 0;
int clientgamemode = 0, clientscenario = 0;
int clientspectatedhuman = -1;

namespace {

int readint(int *destination) { return readbytes(destination, 4, 1); }

void writerequest(const playerrequest &r) {
  writebits(uint32_t(r.kind) & 15, 4);
  switch (r.kind) {
    case 0:
      writebits(uint32_t(r.value1) & 255, 8);
      writebytes(&r.value2, 4, 1);
      writebytes(r.text, 1, 16);
      break;
    case 1: {
      int length = r.value1 & 63;
      int terminated = int(strnlen(r.text, requesttextsize - 1));
      if (length > terminated) length = terminated;
      writebits(uint32_t(length), 6);
      if (length > 0) writebytes(r.text, 1, length);
      writebits(uint32_t(r.value2) & 15, 4);
      break;
    }
    case 2:
      writebits(uint32_t(r.value1) & 0xFFFF, 16);
      writebits(uint32_t(r.value2) & 0xFFFF, 16);
      break;
    default:
      writebytes(&r.value1, 4, 1);
      writebytes(&r.value2, 4, 1);
      break;
  }
}

// The latest voice frames and the quiet flag of the client update.
void writeclientvoice(int p) {
  writevoiceframes(p, clientvoiceframes);
  const voicerecord *record = getvoicerecord(p);
  writebits(record ? (record->silent ? 1 : 0) : 1, 1);
}

void settings() {
  clientsilence = 0;
  int round = 0, mode = 0, scenario = 0;
  float sun[2] = {sunangles[0], sunangles[1]};
  if (!readint(&round) || !readbits(&mode, 4) || !readbits(&scenario, 4) || !readangle(&sun[0], 16) ||
      !readangle(&sun[1], 16))
    return;
  ClientRound = round;
  clientgamemode = mode;
  clientscenario = scenario;
  // Every settings packet names the host's game: the next round start plays it. The
  // building editor's mode (another city) and numbers no game has are not taken.
  if (mode == 0 || (mode >= 2 && mode <= 4)) gamemode = mode;
  sunangles[0] = sun[0];
  sunangles[1] = sun[1];
}

player scratchplayer;

// The own player's fields of a world update; returns 0 when the datagram ran out. A stale
// update's (`apply` 0) are read into a scratch record and dropped.
int readownplayer(int apply) {
  int p = 255;
  if (!readbits(&p, 8)) return 0;
  if (apply) localplayer = p == 255 ? -1 : p;
  if (!apply) scratchplayer = {};
  player &pl = apply && p < maxplayers && p != 255 ? players[p] : scratchplayer;
  int h = -1;
  readbitsigned(&h, 10);
  pl.human = h >= 0 && h < maxhumans ? h : -1;
  readangle(&pl.controls[4], 16);
  readangle(&pl.controls[5], 16);
  float headvelocity[3] = {0, 0, 0};
  if (!readvec3raw(headvelocity)) return 0;
  if (apply && pl.human >= 0) {
    human &hu = humans[pl.human];
    hu.yaw = pl.controls[4];
    hu.pitch = pl.controls[5];
    memcpy(hu.bones[headbone].velocity, headvelocity, sizeof headvelocity);
  }
  readbits(&pl.menuid, 8);
  readbits(&pl.menusite, 16);
  if (pl.menuid == 10) {
    if (pl.menusite < 0) pl.menusite = 0;
    int count = 0;
    if (!readbits(&count, 8)) return 0;
    site *st = apply && pl.menusite < maxsites ? &sites[pl.menusite] : nullptr;
    for (int o = 0; o < count; o++) {
      siteoffer offer = {};
      if (!readbits(&offer.type, 8) || !readbits(&offer.price, 24) || !readbits(&offer.colour, 4)) return 0;
      if (st && o < maxsiteoffers) st->offers[o] = offer;
    }
    if (st) st->offercount = count < maxsiteoffers ? count : maxsiteoffers;
  }
  readint(&pl.money);
  uint32_t hostserial = 0;
  if (readbytes(&hostserial, 4, 1)) {
    // Every request before the host's serial has arrived. A serial beyond what this client
    // ever queued (a player taken over by a rejoin) starts the ring from it, so old entries
    // are not sent as new requests.
    requestring &ring = pl.requests;
    int unconfirmed = (ring.write - ring.read) & (numofrequests - 1);
    uint32_t readserial = ring.serial - uint32_t(unconfirmed);
    uint32_t confirmed = hostserial - readserial;
    if (hostserial < readserial) {
      // An older update: nothing more is confirmed.
    } else if (confirmed > uint32_t(unconfirmed)) {
      ring.serial = hostserial;
      ring.read = ring.write = int(hostserial & (numofrequests - 1));
    } else {
      ring.read = (ring.read + int(confirmed)) & (numofrequests - 1);
    }
  }
  readbits(&pl.health, 8);
  int reserved = 0;
  readbits(&reserved, 6);
  readbits(&reserved, 8);
  for (int s = 0; s < numofhandslots; s++) {
    int count = 0;
    if (!readbits(&count, 4)) return 0;
    handslot slot = {};
    for (int e = 0; e < count; e++) {
      int code = 0;
      if (!readbits(&code, 16)) return 0;
      if (e < 8) slot.entry[slot.count++] = code;
    }
    pl.handslots[s] = slot;
  }
  return !receivebuffer.failed;
}

// Every human's hand and belt lists from the items: an active item with a holder and a
// slot 0..6, at most two to a list.
void rebuildhandlists() {
  for (human &hu : humans)
    for (int s = 0; s < numofhandslots; s++) hu.slotlists[s].count = 0;
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    if (!it.active || it.holder < 0 || it.holder >= maxhumans || it.slot < 0 || it.slot >= numofhandslots) continue;
    slotlist &list = humans[it.holder].slotlists[it.slot];
    if (list.count < 2) list.items[list.count++] = i;
  }
}

// Slots holding an event that came before the ones ahead of it (a world update lost or
// overtaken on the way): nextevent passes them once the gap before them is filled. Only
// events less than half the ring ahead are kept so: the host sends no further ahead.
unsigned char heldahead[numofevents];
constexpr int maxheldahead = numofevents / 2;

// The events of a world update. The counts the synchronising screen compares are kept
// from where this client's ring started, not as ring numbers: a late joiner's ring
// starts far behind the host's, and after a wrap a ring number says nothing of order.
void readevents() {
  int announced = 0, n = 0, first = 0;
  if (!readbits(&announced, 16) || !readbits(&n, 6) || !readbits(&first, 16)) return;
  // The round's first events say where this client's ring starts: the host's first event
  // for a client that joins late is the oldest its ring still holds.
  if (!clientringstarted) {
    nextevent = appliedevent = first & (numofevents - 1);
    clientringstarted = 1;
    eventsreceived = 0;
    memset(heldahead, 0, sizeof heldahead);
  }
  // The counts only say how far this client has come toward what the host announced, so
  // both may go back alike: past 2^30 events (far more than a round brings) the count goes
  // back by 2^29 before an update's events are counted (at most the update's 63 and the
  // half ring held ahead), and no run of updates, however long, takes it to the int's end.
  if (eventsreceived >= 1 << 30) eventsreceived -= 1 << 29;
  char line[64];
  snprintf(line, sizeof line, "eventstart: %d %d %d", first, n, nextevent);
  debuglog(line);
  for (int k = 0; k < n; k++) {
    if (!readevent(first)) break;
    const int ahead = (first - nextevent) & (numofevents - 1);
    if (ahead == 0) {
      do {
        heldahead[nextevent] = 0;
        nextevent = (nextevent + 1) & (numofevents - 1);
        eventsreceived++;
      } while (heldahead[nextevent]);
    } else if (ahead < maxheldahead) {
      heldahead[first] = 1;
    }
    first = (first + 1) & (numofevents - 1);
  }
  eventsannounced = eventsreceived + ((announced - nextevent) & (numofevents - 1));
  snprintf(line, sizeof line, "eventend: %d", nextevent);
  debuglog(line);
}

void worldupdate() {
  int round = 0, hosttick = 0;
  // An update naming a tick no game reaches is malformed: nothing of it is taken, and it
  // does not count as word from the host.
  if (readint(&round) && readint(&hosttick) && (hosttick < 0 || hosttick > lasthosttick)) {
    logrefusal(refusedworldupdate, "world update dropped: it names a tick no game reaches");
    return;
  }
  clientsilence = 0;
  if (receivebuffer.failed || round != roundnumber) return;
  // A datagram older than the last one (overtaken on the way): its state is stale and is
  // read past, but its events are taken, which the client may still lack.
  const int fresh = !(hosttick < tickcount && int64_t(tickcount) - hosttick < 10000);
  if (fresh) tickcount = hosttick;
  int state = roundstate;
  if (!readbits(&state, 4)) return;
  if (fresh) roundstate = state;
  int ready = 0;
  if (state == 1)
    for (int q = 0; q < 32; q++) readbits(fresh ? &players[q].ready : &ready, 1);
  int timer = roundtimer, clock = worldclock, members = 0;
  readbits(&timer, roundtimerbits);
  readbits(&clock, 30);
  for (int t = 0; t < 3; t++) readbits(fresh ? &corporations[t].membercount : &members, 6);
  if (fresh) {
    roundtimer = timer;
    worldclock = clock;
  }
  if (!readownplayer(fresh)) return;
  readworldstate(fresh);
  if (receivebuffer.failed) return;
  readevents();
  if (!fresh) return;
  rebuildhandlists();
  packetreceived = 1;
}

// The host dropped this client and says why; the game ends with its link lost.
void hostleave() {
  int reason = leavehostquit;
  if (!readbits(&reason, 8) || reason < leavehostquit || (reason > leavetimedout && reason != leavefellbehind))
    reason = leavehostquit;
  if (gamestate >= 2) return;
  linklostreason = reason;
  gamestate = 3;
}

void adminlistpacketread() {
  int count = 0;
  if (!readbits(&count, 16)) return;
  adminlistrecord list = {};
  for (int e = 0; e < count; e++) {
    adminlistentry entry = {};
    if (!readint(&entry.account) || !readbytes(entry.name, 1, 32)) return;
    entry.name[31] = 0;
    if (list.count < maxadminlist) list.entries[list.count++] = entry;
  }
  if (localplayer >= 0 && localplayer < maxplayers) players[localplayer].admin = 1;
  adminlist = list;
}

}  // namespace

int synchronising() { return !packetreceived || eventsreceived < eventsannounced; }

void resetclient() {
  clientsilence = 0;
  clientgamemode = clientscenario = 0;
  clientspectatedhuman = -1;
  eventsreceived = 0;
  eventsannounced = 65536;
  adminlist.count = 0;
  linklostreason = leavehostquit;
}

void handleclientdatagram() {
  // Only the host speaks to a client: anything else could pose as it.
  if (senderaddress != hostaddress || senderport != hostport) return;
  unsigned char type = 0;
  if (!readbytes(&type, 1, 1)) return;
  char line[64];
  snprintf(line, sizeof line, "packet: %d %d", type, receivebuffer.length);
  debuglog(line);
  switch (type) {
    case settingspacket: settings(); break;
    case worldupdatepacket: worldupdate(); break;
    case voicepacket: readvoicepacket(); break;
    case adminlistpacket: adminlistpacketread(); break;
    case leavepackettype: hostleave(); break;
    default: break;
  }
}

void sendtoserver() {
  debuglog("sendstart");
  if (localplayer < 0 || localplayer >= maxplayers) return;
  const player &pl = players[localplayer];
  packetbegin(clientupdatepacket);
  writebytes(&roundnumber, 4, 1);
  writebytes(pl.controls, 4, 8);
  writebytes(&pl.inputbits, 4, 1);
  writebits(uint32_t(pl.controlkind) & 255, 8);
  writebits(uint32_t(pl.speedmode) & 15, 4);
  writebits(uint32_t(appliedevent) & 0xFFFF, 16);
  writevec3raw(camera.position);
  int read = pl.requests.read & (numofrequests - 1);
  int unconfirmed = (pl.requests.write - read) & (numofrequests - 1);
  int n = unconfirmed > maxrequestsperupdate ? maxrequestsperupdate : unconfirmed;
  uint32_t first = pl.requests.serial - uint32_t(unconfirmed);
  writebits(uint32_t(n), 4);
  writebytes(&first, 4, 1);
  for (int k = 0; k < n; k++) writerequest(pl.requests.entries[(read + k) & (numofrequests - 1)]);
  writeclientvoice(localplayer);
  writebitsigned(clientspectatedhuman >= 0 && clientspectatedhuman < 255 ? clientspectatedhuman : -1, 8);
  sendpacket(hostaddress, hostport);
  debuglog("sendend");
}

void recvserverpackets() {
  debuglog("recvstart");
  if (++clientsilence >= silentticks && gamestate < 2) {
    linklostreason = leavehostsilent;
    gamestate = 3;
  }
  while (receivepacket() > 0) handleclientdatagram();
  debuglog("recvend");
}

}  // namespace qv

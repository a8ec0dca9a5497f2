// The host's sending: the settings, the world updates of each connection (its events
// from where its client built the round, resent when lost, paced by its byte budget), the
// voice packets and the admin list.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/config.h"
#include "frame/platform.h"
#include "frame/state.h"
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
#include "net/sockets.h"
#include "net/voicerelay.h"

namespace qv {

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

// ---- The host's second of bytes ----

namespace {

// The bytes the host's socket sent in the last second of the program's clock, by the
// millisecond they went (a millisecond an entry: a second holds at most 1001), with their
// sum. A connection's share of the setting is its own budget (its debt, paid a tick at a
// time); this is the host's whole: it holds however fast the host ticks (a loaded host runs
// several ticks at once on the clock), whoever the bytes went to (connections that came and
// went within the second, refused joins, info replies) and whatever any one connection owed.
constexpr int hostsocketslot = 0;
constexpr uint32_t secondms = 1000;
constexpr int outputentries = 1024;
struct outputsecond {
  uint32_t ms[outputentries];
  int bytes[outputentries];
  int first, count;
  long sum;
  int64_t counted;  // the socket's bytes sent when they were last taken in
  int started;
};
outputsecond output;

// Takes in what the socket sent since the last look, and lets go what is a second old.
void followoutput() {
  const uint32_t now = getticks();
  while (output.count > 0 && now - output.ms[output.first] >= secondms) {
    output.sum -= output.bytes[output.first];
    output.first = (output.first + 1) % outputentries;
    output.count--;
  }
  const int64_t sent = nettraffic.bytessentfrom[hostsocketslot];
  if (!output.started) {
    output.started = 1;
    output.counted = sent;
  }
  const int64_t fresh = sent - output.counted;
  output.counted = sent;
  if (fresh <= 0) return;
  const int last = (output.first + output.count - 1) % outputentries;
  if (output.count > 0 && output.ms[last] == now) {
    output.bytes[last] += int(fresh);
  } else {
    if (output.count == outputentries) {  // a clock that went back: the oldest goes
      output.sum -= output.bytes[output.first];
      output.first = (output.first + 1) % outputentries;
      output.count--;
    }
    const int at = (output.first + output.count) % outputentries;
    output.ms[at] = now;
    output.bytes[at] = int(fresh);
    output.count++;
  }
  output.sum += long(fresh);
}

// The connections in the order they are served this tick: those served longest ago first,
// so that when the host's second is nearly full they take turns, and a fresh connection
// (placed after all that were there) does not take the room of those already there.
uint32_t servings = 0;  // the host's count of sends of settings or a world update
uint32_t nextserving() {
  if (++servings == 0) servings = 1;  // 0 is "not yet"
  return servings;
}
bool servedbefore(const connection &a, const connection &b) { return int32_t(a.served - b.served) < 0; }
int servingorder(int *order) {
  const int count = numofconnections;
  for (int k = 0; k < count; k++) {
    if (connections[k].served == 0) connections[k].served = nextserving();
    int at = k;
    while (at > 0 && servedbefore(connections[k], connections[order[at - 1]])) {
      order[at] = order[at - 1];
      at--;
    }
    order[at] = k;
  }
  return count;
}

// Sends the built datagram to the connection, on its budget.
void sendtoclient(connection &c) {
  c.debt += sentbytes();
  sendpacket(c.address, c.port);
}

}  // namespace

int hostoutputroom() {
  followoutput();
  return output.sum < long(servermaxbytespersecond);
}

void resethostoutput() {
  output = {};
  servings = 0;
}

void packetbuild() {
  rebuildadminlist();
  beginrowcodes();
  static int order[maxconnections];
  const int count = servingorder(order);
  for (int k = 0; k < count && hostoutputroom(); k++) {
    const int index = order[k];
    if (index >= numofconnections) continue;
    connection &c = connections[index];
    if (c.debt > 0) continue;
    c.served = nextserving();
    if (c.round != roundnumber) {
      buildsettings();
      sendtoclient(c);
      continue;
    }
    int p = c.player;
    int h = validplayer(p) ? players[p].human : -1;
    if (h >= 0 && h < maxhumans && humans[h].health > -5)
      memcpy(c.view, humans[h].position, sizeof c.view);
    else
      memcpy(c.view, c.eye, sizeof c.view);
    buildworldupdate(index, 1);
    sendtoclient(c);
    if (hostoutputroom()) {
      buildvoicepacket(index);
      sendtoclient(c);
    }
    // A client behind in the events gets more of them in further world updates of this
    // tick (without the world state), each a datagram of the usual size, while its budget
    // and the host's second allow: a late joiner catches up at the rate of its budget.
    for (int extra = 1;
         extra < maxupdatespertick && c.debt <= 0 && hostoutputroom() && pipelined(c) &&
         unsentevents(c, resending(c) ? c.resendfrom : c.sendserial) > 0;
         extra++) {
      buildworldupdate(index, 0);
      sendtoclient(c);
    }
  }
  endrowcodes();
  for (int index = 0; index < numofconnections; index++)
    if (connections[index].admin && (tickcount & 127) == (index & 127) && hostoutputroom()) {
      buildadminlist();
      sendpacket(connections[index].address, connections[index].port);
    }
}

}  // namespace qv

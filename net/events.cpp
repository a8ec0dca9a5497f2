/*
 * Writes, filters, encodes and decodes game events. On the simulating process, the writers
 * registered in `eventwriters` fill the ring slot at `nextevent` and advance it together with
 * `eventserial`. Each written event is also recorded as the latest of its piece of state, in a
 * generation-stamped hash table, so a late joiner can be sent pieces whose events have left the
 * ring. For each connection, `eventfilter` chooses between sending the event whole, as a skip
 * marker, or with the player's own typed line. `writeevent` and `readevent` then code it by one
 * per-kind field table, and the reader turns events with out-of-range indices into markers.
 * `resetevents` at a round start clears the counters, every connection's acknowledgement state and
 * the kept table.
 */
#include "net/events.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/logs.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "physics/bodies.h"
#include "world/itemtypes.h"
#include "world/world.h"

namespace qv {

event eventring[numofevents];
int nextevent = 0;
int appliedevent = 0;
// Counts the events written since `resetevents` without wrapping, so kept entries and connection
// serials compare by order, unlike ring slots.
uint32_t eventserial = 0;
// Stays 0 until the client's first world update of the round sets where its ring starts.
int clientringstarted = 0;

constexpr int numofobjecttypes = 16;
constexpr int headbone = 2;
constexpr int playernamechars = 31;
// Sounds and passing messages older than this many ticks go as skip markers.
constexpr unsigned oldeventage = 600;

// ---------------------------------------------------------------------------
// The kept latest event of each piece of state: an open-addressed table keyed by the
// piece, emptied at each round start by a new generation.

namespace {

// The piece an event sets. `kind` is not always the event's own kind: an object's removal (update
// subkind 3) takes the creation's key, so it replaces the creation.
struct statekey {
  int kind, a, b, c;
};
struct keptevent {
  // Raising `kept.generation` in `resetevents` empties the whole table at once, without touching
  // the entries.
  int generation;  // the entry is used while it equals the table's
  statekey key;
  uint32_t serial;
  event e;
};
struct keptstate {
  int generation;
  int count;
  int fullnoted;  // the round's "full" line is written
  keptevent entries[maxstatekeys];
};
keptstate kept;

// The piece of state an event sets; false for an event that sets none a client keeps.
bool statekeyof(const event &e, statekey &k) {
  switch (e.kind) {
    case createobjectevent: k = {createobjectevent, e.value1, 0, 0}; return true;
    case updateobjectevent:
      switch (e.value2) {
        case 3: k = {createobjectevent, e.value1, 0, 0}; return true;  // made and removed: one piece
        // Subkind 2 keeps one piece per object (b -1). Subkind 1 keeps one per wheel in value3 (b
        // -2). Subkinds 0, 4 and 5 share one piece per face (b -3), so the latest of them for a
        // face replaces the others.
        case 2: k = {updateobjectevent, e.value1, -1, 0}; return true;
        case 1: k = {updateobjectevent, e.value1, -2, e.value3}; return true;
        case 0:
        case 4:
        case 5: k = {updateobjectevent, e.value1, -3, e.value3}; return true;
        default: return false;
      }
    // Masking with 1023 drops the active and type bits that `writeitem` packs above the index, so
    // an item keeps one key whatever it becomes.
    case updateitemevent: k = {e.kind, e.value1 & 1023, 0, 0}; return true;
    case updateiteminfoevent: k = {e.kind, e.value1 & 1023, 0, 0}; return true;
    // Only the low 8 bits, the player number, form the key; the bot, active and team bits packed
    // above are dropped.
    case updateplayerevent: k = {e.kind, e.value1 & 255, 0, 0}; return true;
    case updateplayerfinanceevent:
    case updatehumanevent:
    case updatedoorevent: k = {e.kind, e.value1, 0, 0}; return true;
    case updatemissionevent:
      // The corporation and slot are decoded from value1 so that the kind, disktype and active
      // bits do not split a mission into several pieces.
      k = {e.kind, missioneventcorporation(e.value1), missioneventslot(e.value1), 0};
      return true;
    case updatestocksevent: k = {e.kind, 0, 0, 0}; return true;
    // value3, the new value, is left out of the key, so a later value for the same quad and group
    // replaces the earlier one.
    case updateblockquadevent: k = {e.kind, e.value1, e.value2, e.value4}; return true;
    case messageevent:
      if (e.value2 == newspapermessage) {
        k = {e.kind, newspapermessage, e.value3, e.value4};
        return true;
      }
      if (e.value2 == billboardmessage) {
        k = {e.kind, billboardmessage, 0, 0};
        return true;
      }
      // Other messages, such as speech and announcements, set no piece and are not kept.
      return false;
    default: return false;
  }
}

uint32_t statehash(const statekey &k) {
  // Mixes the four fields by xor then multiply, and folds the high bits down with `h >> 15`,
  // because the table index keeps only the low bits.
  uint32_t h = 2166136261u;
  for (int v : {k.kind, k.a, k.b, k.c}) h = (h ^ uint32_t(v)) * 16777619u;
  return h ^ (h >> 15);
}

bool samekey(const statekey &x, const statekey &y) {
  return x.kind == y.kind && x.a == y.a && x.b == y.b && x.c == y.c;
}

// Keeps the event just written (serial eventserial) as its piece's latest.
void keepstateevent(const event &e) {
  statekey k;
  if (!statekeyof(e, k)) return;
  if (kept.generation == 0) kept.generation = 1;
  // Linear probing from the hash slot; the mask requires `maxstatekeys` to be a power of two.
  uint32_t slot = statehash(k) & (maxstatekeys - 1);
  for (int probe = 0; probe < maxstatekeys; probe++, slot = (slot + 1) & (maxstatekeys - 1)) {
    keptevent &entry = kept.entries[slot];
    // Entries are never removed within a generation, so a piece's existing slot always comes
    // before any free slot on its probe chain. An entry from an older generation counts as free.
    if (entry.generation == kept.generation && !samekey(entry.key, k)) continue;
    if (entry.generation != kept.generation) {
      // A new piece: the table keeps a quarter free so that its probes stay short.
      if (kept.count >= maxstatekeys - maxstatekeys / 4) break;
      kept.count++;
      entry.generation = kept.generation;
      entry.key = k;
    }
    // `eventserial` has not yet been raised by `advanceevent`, so this is the event's own serial.
    entry.serial = eventserial;
    entry.e = e;
    return;
  }
  // The warning is printed once per generation, the first time a new piece is refused.
  if (!kept.fullnoted) {
    kept.fullnoted = 1;
    fprintf(stderr, "net: the table of the latest state events is full: a late joiner misses the newer pieces\n");
  }
}

}  // namespace

// Collects the slot numbers of live entries whose serial is below `before`, then sorts them by
// serial so the caller replays them in the order they were written. `serials` is filled in
// parallel. Once `max` is reached the scan stops in slot order, so a short `max` cuts entries by
// table position, not by age.
int keptstateevents(uint32_t before, uint16_t *numbers, uint32_t *serials, int max) {
  int n = 0;
  for (int k = 0; k < maxstatekeys && n < max; k++) {
    const keptevent &entry = kept.entries[k];
    // Generation 0 means nothing has been kept since the program started, because `keepstateevent`
    // moves to 1 on first use.
    if (entry.generation != kept.generation || kept.generation == 0 || entry.serial >= before) continue;
    numbers[n++] = uint16_t(k);
  }
  std::sort(numbers, numbers + n, [](uint16_t x, uint16_t y) { return kept.entries[x].serial < kept.entries[y].serial; });
  for (int k = 0; k < n; k++) serials[k] = kept.entries[numbers[k]].serial;
  return n;
}

// Applies the same test per number. A newer event of the same piece raises its serial to `before`
// or beyond, so the number then yields null rather than an event newer than the replay point.
const event *keptstateevent(int number, uint32_t before) {
  if (number < 0 || number >= maxstatekeys) return nullptr;
  const keptevent &entry = kept.entries[number];
  if (entry.generation != kept.generation || kept.generation == 0 || entry.serial >= before) return nullptr;
  return &entry.e;
}

void resetevents() {
  // The generation wraps back to 1, never 0, so that 0 keeps meaning "never used".
  if (++kept.generation <= 0) kept.generation = 1;
  kept.count = 0;
  kept.fullnoted = 0;
  nextevent = 0;
  appliedevent = 0;
  eventserial = 0;
  // Every record is cleared, used or not, because serials restart at 0 and old acknowledgements
  // and resends would point at the wrong events.
  for (connection &c : connections) {
    c.firstunacked = 0;
    c.ackserial = 0;
    c.sentserial = 0;
    c.sendserial = 0;
    c.ackstalled = 0;
    c.numinflight = 0;
    c.resendfrom = c.resendto = 0;
    c.restatestart = c.restateend = 0;
  }
  // The client then takes its ring start from the round's next world update.
  clientringstarted = 0;
}

// ---------------------------------------------------------------------------
// The writers. Each acts only on the simulating process: it fills slot `nextevent` and
// advances it.

static event *newevent(int kind) {
  // On a client, every writer does nothing. `writestocks` checks `isserver` itself before touching
  // the slot.
  if (!isserver) return nullptr;
  event &e = eventring[nextevent & (numofevents - 1)];
  // The cleared slot sends zeros for any field its kind does not set, and leaves the text
  // terminated.
  e = {};
  e.kind = kind;
  e.tick = tickcount;
  return &e;
}

static void advanceevent() {
  // The event is kept before the serial moves on; `keepstateevent` stamps it with the current
  // `eventserial`.
  keepstateevent(eventring[nextevent & (numofevents - 1)]);
  nextevent = (nextevent + 1) & (numofevents - 1);
  eventserial++;
}

static void copyvector(float *to, const float *from) {
  if (from) memcpy(to, from, 3 * sizeof(float));
}

// a + b * 65536 (or another power of two) in 32-bit arithmetic: high bits wrap.
static int packed(int low, int high, int shift) { return int(uint32_t(low) + (uint32_t(high) << shift)); }

static bool inrange(int index, int count) { return index >= 0 && index < count; }

static void writebullet(int bullettype, const float *position, const float *velocity, int gunitem) {
  event *e = newevent(bulletevent);
  if (!e) return;
  e->value1 = bullettype;
  e->value2 = gunitem;
  copyvector(e->position, position);
  copyvector(e->vector, velocity);
  advanceevent();
}

static void writebullethit(int reserved, int hitkind, const float *position, const float *normal) {
  event *e = newevent(bullethitevent);
  if (!e) return;
  e->value1 = reserved;
  e->value2 = hitkind;
  copyvector(e->position, position);
  copyvector(e->vector, normal);
  advanceevent();
}

// The player whose human is `speaker`, -1 none.
static int speakerplayer(int speaker) {
  // Returns -1 both for a speaker out of range and for a human without a valid player.
  if (!inrange(speaker, maxhumans)) return -1;
  int p = humans[speaker].player;
  return inrange(p, maxplayers) ? p : -1;
}

static void writemessage(int source, const char *text, int speaker, int volume) {
  event *e = newevent(messageevent);
  if (!e) return;
  // value1 is the length. The wire sends value1 & 63 characters, each in 7 bits.
  size_t length = text ? strnlen(text, eventtextsize - 1) : 0;
  if (length) memcpy(e->text, text, length);
  e->value1 = int(length);
  e->value2 = source;
  e->value3 = speaker;
  e->value4 = volume;
  // The first line a player's human says after the chat filter replaced it is the
  // replacement: that event, and no other, goes back to the player as typed.
  int p = source == humanmessage ? speakerplayer(speaker) : -1;
  // Only the first human line after `savetypedline` claims the typed text: typedlineevent -1 means
  // unclaimed. The slot number and tick stored here are what `typedlinefor` matches.
  if (p >= 0 && players[p].typedline[0] && players[p].typedlineevent == -1) {
    players[p].typedlineevent = nextevent;
    players[p].typedlinetick = e->tick;
  }
  advanceevent();
}

static void writecreateobject(int o) {
  if (!inrange(o, maxobjects)) return;
  event *e = newevent(createobjectevent);
  if (!e) return;
  e->value1 = o;
  e->value2 = objects[o].type;
  e->value3 = objects[o].colour;
  advanceevent();
}

static void writeupdateobject(int o, int subkind, int value, const float *position, const float *vector) {
  event *e = newevent(updateobjectevent);
  if (!e) return;
  e->value1 = o;
  e->value2 = subkind;
  e->value3 = value;
  copyvector(e->position, position);
  copyvector(e->vector, vector);
  advanceevent();
}

static int writeitem(int i) {
  if (!inrange(i, maxitems)) return 0;
  event *e = newevent(updateitemevent);
  if (!e) return 0;
  const item &it = items[i];
  // Packs the index in bits 0–9, active in bit 10 and the type from bit 11. For example, active
  // item 5 of type 3 gives 5 + 1024 + 6144 = 7173.
  e->value1 = int(uint32_t(i) + uint32_t(it.active) * 1024u + uint32_t(it.type) * 2048u);
  e->value2 = it.holder;
  e->value3 = it.container;
  e->value4 = it.slot;
  advanceevent();
  return 1;
}

static void writeiteminfo(int i) {
  if (!inrange(i, maxitems)) return;
  event *e = newevent(updateiteminfoevent);
  if (!e) return;
  e->value1 = i;
  e->value2 = items[i].phonestate;
  e->value3 = items[i].shownnumber;
  e->value4 = items[i].phoneline;
  advanceevent();
}

static void writeplayer(int p) {
  if (!inrange(p, maxplayers)) return;
  event *e = newevent(updateplayerevent);
  if (!e) return;
  const player &pl = players[p];
  // Packs the player in bits 0–7, bot in bit 8, active in bit 9 and team + 1 from bit 10, so team
  // -1 is stored as 0. For example, active player 3 of team 1 gives 3 + 512 + 2048 = 2563.
  e->value1 = int(uint32_t(p) + uint32_t(pl.bot) * 256u + uint32_t(pl.active) * 512u +
                  uint32_t(pl.team + 1) * 1024u);
  e->value2 = pl.human;
  e->value3 = pl.money;
  // The multipliers give eyecolour bits 0–1, skin bits 2–4, hair bits 5–6, fancysuit bit 7 and
  // sunglasses bit 8.
  e->value4 = pl.eyecolour + pl.skin * 4 + pl.hair * 32 + pl.fancysuit * 128 + pl.sunglasses * 256;
  memcpy(e->text, pl.name, playernamechars);
  e->text[playernamechars] = 0;
  advanceevent();
}

static void writeplayerfinance(int p) {
  if (!inrange(p, maxplayers)) return;
  event *e = newevent(updateplayerfinanceevent);
  if (!e) return;
  e->value1 = p;
  e->value2 = players[p].money;
  e->value3 = players[p].shares;
  advanceevent();
}

static int writesound(int sound, const float *position, float gain, float pitch) {
  event *e = newevent(soundevent);
  // Returns the slot after the sound once it is written. On a client it returns `nextevent`
  // unchanged.
  if (!e) return nextevent;
  e->value1 = sound;
  copyvector(e->position, position);
  e->gain = gain;
  e->pitch = pitch;
  advanceevent();
  return nextevent;
}

static void writedoor(int corporation, int open) {
  event *e = newevent(updatedoorevent);
  if (!e) return;
  e->value1 = corporation;
  e->value2 = open;
  advanceevent();
}

// The slot's low three bits come from bits 1–3 and its fourth bit from bit 24. For example,
// `writemission` encodes slot 9 as 1 at bits 1–3 and 1 at bit 24, which decodes back to 1 | 8 = 9.
int missioneventslot(int value1) { return ((value1 >> 1) & 7) | (((value1 >> 24) & 1) << 3); }
int missioneventcorporation(int value1) { return (value1 >> 4) & 15; }

static void writemission(int corporation, int slot) {
  if (!inrange(corporation, maxcorporations) || !inrange(slot, missionspercorporation)) return;
  event *e = newevent(updatemissionevent);
  if (!e) return;
  const mission &m = corporations[corporation].missions[slot];
  // Packs active in bit 0, the slot's low bits in bits 1–3, the corporation in bits 4–7, the kind
  // in bits 8–15, the disktype in bits 16–23 and the slot's high bit in bit 24.
  uint32_t v = uint32_t(m.active & 1) + uint32_t(slot & 7) * 2u + uint32_t(corporation) * 16u +
               (uint32_t(m.kind) & 255u) * 256u + (uint32_t(m.disktype) & 255u) * 65536u +
               uint32_t(slot >> 3) * 16777216u;
  e->value1 = int(v);
  e->value2 = int(uint32_t(m.firstcorporation) + uint32_t(m.secondcorporation) * 16u + uint32_t(m.value) * 256u);
  // The deadline divided by 60 goes in the low 16 bits and site + 1 above, so site -1 is stored as
  // 0.
  e->value3 = packed(m.deadline / 60, m.site + 1, 16);
  e->value4 = m.cash;
  advanceevent();
}

static void writestocks() {
  if (!isserver) return;
  // The shown prices are truncated to int and set before the event, so the host's shown prices
  // equal what clients receive.
  for (int s = 0; s < numofstocks; s++) stocks[s].shownprice = int(stocks[s].price);
  event *e = newevent(updatestocksevent);
  e->value1 = packed(stocks[0].shownprice, stocks[1].shownprice, 16);
  e->value2 = packed(stocks[2].shownprice, stocks[3].shownprice, 16);
  e->value3 = stocks[4].shownprice;
  advanceevent();
}

static void writecaroffer(int entry) {
  if (!inrange(entry, carlist.count) || carlist.count > maxcaroffers) return;
  event *e = newevent(carofferevent);
  if (!e) return;
  // The offer count sits below the entry number: for example, entry 2 of 5 offers gives 37.
  e->value1 = entry * 16 + carlist.count;
  e->value2 = carlist.entries[entry].objecttype;
  e->value3 = carlist.entries[entry].colour;
  e->value4 = carlist.entries[entry].price;
  advanceevent();
}

static void writeblockquad(int world, int x, int y, int z, int value, int group, const float *position,
                           const float *vector) {
  event *e = newevent(updateblockquadevent);
  if (!e) return;
  // The world goes in the low 16 bits and x above; y and z are packed the same way.
  // `eventindicesvalid` checks value1 & 65535 against `maxworlds`.
  e->value1 = packed(world, x, 16);
  e->value2 = packed(y, z, 16);
  e->value3 = value;
  e->value4 = group;
  copyvector(e->position, position);
  copyvector(e->vector, vector);
  advanceevent();
}

static void writehuman(int h) {
  if (!inrange(h, maxhumans)) return;
  event *e = newevent(updatehumanevent);
  if (!e) return;
  e->value1 = h;
  e->value2 = humans[h].active;
  e->value3 = humans[h].player;
  advanceevent();
}

void registereventwriters() {
  eventwriters.bullet = writebullet;
  eventwriters.bullethit = writebullethit;
  eventwriters.message = writemessage;
  eventwriters.createobject = writecreateobject;
  eventwriters.updateobject = writeupdateobject;
  eventwriters.item = writeitem;
  eventwriters.iteminfo = writeiteminfo;
  eventwriters.player = writeplayer;
  eventwriters.playerfinance = writeplayerfinance;
  eventwriters.sound = writesound;
  eventwriters.door = writedoor;
  eventwriters.mission = writemission;
  eventwriters.stocks = writestocks;
  eventwriters.caroffer = writecaroffer;
  eventwriters.blockquad = writeblockquad;
  eventwriters.human = writehuman;
}

void savetypedline(int player, const char *typed) {
  if (!inrange(player, maxplayers) || !typed) return;
  qv::player &p = players[player];
  // The text is cut to `typedlinesize - 1` characters. Setting typedlineevent to -1 lets the next
  // human line claim it.
  size_t length = strnlen(typed, typedlinesize - 1);
  memcpy(p.typedline, typed, length);
  p.typedline[length] = 0;
  p.typedlineevent = -1;
}

void cleartypedline(int player) {
  if (!inrange(player, maxplayers)) return;
  players[player].typedline[0] = 0;
  players[player].typedlineevent = -1;
}

// ---------------------------------------------------------------------------
// The filter.

static int typedlinefor(const event &e, int number, const connection &c) {
  // The player's current human must be the speaker, and both the slot and the tick must match; the
  // tick keeps a slot reused after the ring wraps from matching.
  if (e.value2 != humanmessage || !inrange(c.player, maxplayers)) return 0;
  if (players[c.player].human != e.value3) return 0;
  const player &p = players[c.player];
  return p.typedline[0] && p.typedlineevent == number && p.typedlinetick == e.tick;
}

// Speech reaches a listener while 32 / (d / 8), scaled by volume and by a phone, is 4 or
// more.
static bool heard(const event &e, const connection &c) {
  const float *from;
  if (e.value2 == humanmessage) {
    if (!inrange(e.value3, maxhumans)) return false;
    from = humans[e.value3].bones[headbone].position;
  } else {
    if (!inrange(e.value3, maxitems)) return false;
    from = items[e.value3].position;
  }
  // For example, at distance 64 a normal voice gives 32 / 8 = 4 and is heard. A whisper is heard
  // only up to 16 and a yell up to 128, and a phone cuts each by four. Distance 0 divides to
  // infinity, which is heard.
  float loudness = 32 / (distance(from, c.view) * 0.125f);
  if (e.value4 == 0) loudness *= 0.25f;
  if (e.value4 == 2) loudness *= 2;
  if (e.value2 == phonemessage) loudness *= 0.25f;
  return !(loudness < 4);
}

int eventfilter(int number, int connectionindex) {
  const event &e = eventring[number & (numofevents - 1)];
  if (!inrange(connectionindex, maxconnections)) return sendevent;
  const connection &c = connections[connectionindex];
  bool message = e.kind == messageevent;
  // The age test comes before the admin test, so admins also get markers for old sounds and
  // speech. Newspapers and billboards never age, since they are state.
  if (uint32_t(tickcount - e.tick) > oldeventage) {
    if (e.kind == soundevent) return sendmarker;
    if (message && e.value2 != newspapermessage && e.value2 != billboardmessage) return sendmarker;
  }
  if (!message || c.admin) return sendevent;
  if (e.value2 == adminmessage) return sendmarker;
  // Speech with no speaker (-1) reaches everyone.
  if ((e.value2 == humanmessage || e.value2 == phonemessage) && e.value3 != -1) {
    if (typedlinefor(e, number, c)) return sendtypedline;
    if (!heard(e, c)) return sendmarker;
  }
  return sendevent;
}

// ---------------------------------------------------------------------------
// The wire form: per kind, its fields in order after b6 kind and b28 tick.

enum fieldcoding : unsigned char { unsignedbits, signedbits, int32field, floatfield, vec3field };
// The wire format is the 6-bit kind and 28-bit tick, then the kind's fields in this table's order,
// then its text.
enum class fieldname : unsigned char { v1, v2, v3, v4, position, vector, gain, pitch };
struct wirefield {
  fieldname name;
  fieldcoding coding;
  unsigned char bits;
};
struct wirelayout {
  int count;
  wirefield fields[6];
  // Each character is sent in 7 bits.
  int textchars;  // -1: value1 characters follow; else that many
};

#define B(name, n) {fieldname::name, unsignedbits, n}
#define S(name, n) {fieldname::name, signedbits, n}
#define I(name) {fieldname::name, int32field, 32}
#define F(name) {fieldname::name, floatfield, 32}
#define V(name) {fieldname::name, vec3field, 96}
// One entry per event kind, indexed by kind number. Writer and reader both walk the same table, so
// changing an entry changes the protocol on both sides.
static const wirelayout wirelayouts[numofeventkinds] = {
    {4, {B(v1, 4), B(v2, 10), V(position), V(vector)}, 0},
    {4, {B(v1, 4), B(v2, 6), V(position), V(vector)}, 0},
    {4, {B(v1, 6), B(v2, 4), S(v3, 10), B(v4, 4)}, -1},
    {3, {B(v1, 10), B(v2, 8), S(v3, 4)}, 0},
    {5, {B(v1, 10), B(v2, 4), B(v3, 10), V(position), V(vector)}, 0},
    {4, {B(v1, 20), S(v2, 10), S(v3, 10), B(v4, 4)}, 0},
    {4, {B(v1, 10), B(v2, 3), B(v3, 16), B(v4, 2)}, 0},
    {4, {B(v1, 16), S(v2, 10), I(v3), B(v4, 16)}, playernamechars},
    {3, {B(v1, 8), I(v2), I(v3)}, 0},
    {4, {B(v1, 8), V(position), F(gain), F(pitch)}, 0},
    {2, {B(v1, 8), B(v2, 1)}, 0},
    {4, {I(v1), I(v2), I(v3), I(v4)}, 0},
    {4, {I(v1), I(v2), I(v3), I(v4)}, 0},
    {3, {I(v1), I(v2), I(v3)}, 0},
    {4, {B(v1, 8), B(v2, 8), B(v3, 8), B(v4, 20)}, 0},
    {3, {I(v1), I(v2), I(v3)}, 0},
    {6, {I(v1), I(v2), I(v3), S(v4, 10), V(position), V(vector)}, 0},
    {3, {B(v1, 10), B(v2, 1), S(v3, 8)}, 0},
};
#undef B
#undef S
#undef I
#undef F
#undef V

// Any name other than v1, v2 or v3 maps to value4, and in `floatfield_` any other name maps to
// pitch, so int codings must use the v names and float codings the others.
static int *intfield(event &e, fieldname name) {
  switch (name) {
    case fieldname::v1: return &e.value1;
    case fieldname::v2: return &e.value2;
    case fieldname::v3: return &e.value3;
    default: return &e.value4;
  }
}
static float *floatfield_(event &e, fieldname name) {
  switch (name) {
    case fieldname::position: return e.position;
    case fieldname::vector: return e.vector;
    case fieldname::gain: return &e.gain;
    default: return &e.pitch;
  }
}

static int textcharacters(const wirelayout &layout, const event &e) {
  return layout.textchars < 0 ? (e.value1 & 63) : layout.textchars;
}

void writeeventdata(const event &original) {
  if (!inrange(original.kind, numofeventkinds)) {
    writebits(skipmarker, 6);
    return;
  }
  // A copy, because `intfield` takes a non-const event.
  event e = original;
  const wirelayout &layout = wirelayouts[e.kind];
  writebits(uint32_t(e.kind), 6);
  // Tick bits above 28 are dropped.
  writebits(uint32_t(e.tick), 28);
  for (int f = 0; f < layout.count; f++) {
    const wirefield &field = layout.fields[f];
    switch (field.coding) {
      case unsignedbits: writebits(uint32_t(*intfield(e, field.name)), field.bits); break;
      case signedbits: writebitsigned(*intfield(e, field.name), field.bits); break;
      case int32field: writebytes(intfield(e, field.name), 4, 1); break;
      case floatfield: writebytes(floatfield_(e, field.name), 4, 1); break;
      case vec3field: writevec3raw(floatfield_(e, field.name)); break;
    }
  }
  int chars = textcharacters(layout, e);
  // Each character's high bit is dropped.
  for (int i = 0; i < chars; i++) writebits(uint32_t(e.text[i]) & 127u, 7);
}

void writeevent(int number, int connectionindex) {
  const event &e = eventring[number & (numofevents - 1)];
  switch (eventfilter(number, connectionindex)) {
    case sendmarker:
      writebits(skipmarker, 6);
      return;
    case sendtypedline: {
      event typed = e;
      const char *line = players[connections[connectionindex].player].typedline;
      size_t length = strnlen(line, eventtextsize - 1);
      // Only the text and value1 are replaced. The rest of the text is zeroed, so nothing from the
      // filtered line remains after the typed one.
      memset(typed.text, 0, sizeof typed.text);
      memcpy(typed.text, line, length);
      typed.value1 = int(length);
      writeeventdata(typed);
      return;
    }
    default:
      writeeventdata(e);
  }
}

// Returns 0 when the datagram runs out, and the caller stops there. Every slot it stores,
// including skips, returns 1.
int readevent(int number) {
  event e = {};
  int kind;
  if (!readbits(&kind, 6)) return 0;
  if (kind == skipmarker) {
    // A marker sets only the kind; the slot's other fields keep their old contents.
    eventring[number & (numofevents - 1)].kind = skipmarker;
    return 1;
  }
  if (kind > skipmarker) {
    // Field widths depend on the kind, so nothing after an unknown kind can be parsed, and the
    // whole buffer is marked failed.
    receivebuffer.failed = 1;
    devlog("event of unknown kind: the rest of the datagram is dropped");
    return 0;
  }
  e.kind = kind;
  if (!readbits(&e.tick, 28)) return 0;
  const wirelayout &layout = wirelayouts[kind];
  for (int f = 0; f < layout.count; f++) {
    const wirefield &field = layout.fields[f];
    int ok = 0;
    switch (field.coding) {
      case unsignedbits: ok = readbits(intfield(e, field.name), field.bits); break;
      case signedbits: ok = readbitsigned(intfield(e, field.name), field.bits); break;
      case int32field: ok = readbytes(intfield(e, field.name), 4, 1); break;
      case floatfield: ok = readbytes(floatfield_(e, field.name), 4, 1); break;
      case vec3field: ok = readvec3raw(floatfield_(e, field.name)); break;
    }
    if (!ok) return 0;
  }
  int chars = textcharacters(layout, e);
  for (int i = 0; i < chars; i++) {
    int c;
    if (!readbits(&c, 7)) return 0;
    e.text[i] = char(c);
  }
  e.text[chars] = 0;
  if (!eventindicesvalid(e)) {
    if (QUORVANE_DEBUG) {
      char line[80];
      snprintf(line, sizeof line, "event %d of kind %d names an index out of range: skipped", number, e.kind);
      devlog(line);
    }
    // An invalid event is stored as a skip rather than dropped, so the slot still counts as
    // received while the applying code never indexes out of range.
    e.kind = skipmarker;
  }
  eventring[number & (numofevents - 1)] = e;
  return 1;
}

static bool indexornone(int index, int count) { return index == -1 || inrange(index, count); }

// Only indices that address tables are bounded; other values pass unchecked.
bool eventindicesvalid(const event &e) {
  switch (e.kind) {
    case bulletevent: return inrange(e.value1, numofbullettypes) && inrange(e.value2, maxitems);
    case messageevent:
      switch (e.value2) {
        case announcementmessage:
        case adminmessage: return indexornone(e.value3, maxplayers);
        case humanmessage: return indexornone(e.value3, maxhumans);
        case phonemessage: return indexornone(e.value3, maxitems);
        case newspapermessage: return inrange(e.value3, 1024) && inrange(e.value4, 2);
        default: return true;
      }
    case createobjectevent: return inrange(e.value1, maxobjects) && inrange(e.value2, numofobjecttypes);
    case updateobjectevent:
      if (!inrange(e.value1, maxobjects)) return false;
      if (e.value2 == 0 || e.value2 == 4 || e.value2 == 5) return inrange(e.value3, maxobjectfaces);
      if (e.value2 == 1) return inrange(e.value3, maxobjectwheels);
      return true;
    case updateitemevent:
      // The item type is read from bits 11–16 of the value packed by `writeitem`.
      return inrange((e.value1 >> 11) & 63, numofitemtypes) && indexornone(e.value2, maxhumans) &&
             indexornone(e.value3, maxitems);
    case updateiteminfoevent: return inrange(e.value1, maxitems);
    case updateplayerevent:
      // (value1 >> 10) - 1 recovers the team stored + 1, so -1 (no team) passes.
      return inrange(e.value1 & 255, maxplayers) && indexornone((e.value1 >> 10) - 1, maxcorporations) &&
             indexornone(e.value2, maxhumans);
    case updateplayerfinanceevent: return inrange(e.value1, maxplayers);
    case updatedoorevent: return inrange(e.value1, maxcorporations);
    case updatemissionevent:
      return inrange(missioneventcorporation(e.value1), maxcorporations);
    case carofferevent: return inrange(e.value2, numofobjecttypes);
    case updateblockinteriorevent:
    // The world is in value1's low 16 bits, as `writeblockquad` packs it.
    case updateblockquadevent: return inrange(e.value1 & 65535, maxworlds);
    case updatehumanevent: return inrange(e.value1, maxhumans) && indexornone(e.value3, maxplayers);
    default: return true;
  }
}

}  // namespace qv

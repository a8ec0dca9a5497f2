// The world-state section of a world update: which humans, vehicles, loose items and
// props a client hears about this tick, chosen by per-connection priority accumulators,
// and the client's reading of it into its own tables.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "humans/humans.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "physics/bodies.h"
#include "vehicles/vehicles.h"
#include "world/props.h"

namespace qv {

namespace {

constexpr int weighedhumans = 128;
constexpr int weighedobjects = 128;
constexpr int sentprops = 128;
constexpr int trainbogiekind = 3;
constexpr int traincarriagetype = 12;
constexpr int cashtype = 16;
constexpr int ownpriority = 65536;
constexpr int nearpriority = 1024;

struct sendentry {
  int index;
  int level;
};
struct sendlists {
  int numhumans, numobjects, numitems;
  sendentry humans[8], objects[16];
  int items[6];
};

float distance(const float *a, const float *b) {
  float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

int indexscratch[maxpriorities];

// Puts the `wanted` highest accumulators first, highest first: the order the tail of a
// stable ascending sort gives (among equal values the higher index first).
int highestfirst(int *list, int count, const int *accumulators, int wanted) {
  if (wanted > count) wanted = count;
  std::partial_sort(list, list + wanted, list + count, [accumulators](int a, int b) {
    return accumulators[a] != accumulators[b] ? accumulators[a] > accumulators[b] : a > b;
  });
  return wanted;
}

void choosehumans(connection &c, const float *view, int own, sendlists &out) {
  int count = 0;
  for (int h = 0; h < weighedhumans; h++) {
    const human &hu = humans[h];
    if (!hu.active) continue;
    float d = distance(view, hu.position);
    if (hu.object != -1) d *= 2;
    c.humanpriority[h] += h == own ? ownpriority : worldstatepriority(d);
    indexscratch[count++] = h;
  }
  int listed = highestfirst(indexscratch, count, c.humanpriority, 8);
  for (int k = 0; k < listed; k++) {
    int h = indexscratch[k];
    out.humans[out.numhumans++] = {h, 0};
  }
}

void chooseobjects(connection &c, const float *view, sendlists &out) {
  int count = 0;
  for (int o = 0; o < weighedobjects; o++) {
    const object &ob = objects[o];
    if (!ob.active || ob.kind == trainbogiekind) continue;
    float d = distance(view, ob.position);
    int p = worldstatepriority(d);
    if (d < 4 || (ob.type == traincarriagetype && d < 12)) p = nearpriority;
    c.objectpriority[o] += p;
    indexscratch[count++] = o;
  }
  int listed = highestfirst(indexscratch, count, c.objectpriority, 16);
  for (int k = 0; k < listed; k++) {
    int o = indexscratch[k];
    int level = out.numobjects < 2 ? 0 : out.numobjects < 8 ? 1 : 2;
    out.objects[out.numobjects++] = {o, level};
  }
}

// The items in the own human's hands are listed first whatever the other accumulators
// hold (the items pending events bring in are raised to the own priority and grow past
// it), then the highest.
void chooseitems(connection &c, const float *view, int own, sendlists &out) {
  int count = 0, inhands = 0;
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    if (!it.active || it.container != -1) continue;
    if (it.holder != -1 && it.slot != 0 && it.slot != 1) continue;
    bool hand = own != -1 && it.holder == own;
    c.itempriority[i] += hand ? ownpriority : worldstatepriority(distance(view, it.position));
    if (hand) {
      indexscratch[count++] = indexscratch[inhands];
      indexscratch[inhands++] = i;
    } else {
      indexscratch[count++] = i;
    }
  }
  if (inhands > 6) inhands = 6;
  int listed = inhands + highestfirst(indexscratch + inhands, count - inhands, c.itempriority, 6 - inhands);
  for (int k = 0; k < listed; k++) {
    int i = indexscratch[k];
    out.items[out.numitems++] = i;
  }
}

void resetsent(connection &c, const sendlists &lists, int numhumans, int numobjects, int numitems) {
  for (int k = 0; k < numhumans; k++) c.humanpriority[lists.humans[k].index] = 0;
  for (int k = 0; k < numobjects; k++)
    if (lists.objects[k].level < 2) c.objectpriority[lists.objects[k].index] = 0;
  for (int k = 0; k < numitems; k++) c.itempriority[lists.items[k]] = 0;
}

// Health travels as health + 10 in 7 bits: what does not fit is sent as the most it holds.
int healthfield(int health) {
  int v = health + 10;
  return v < 0 ? 0 : v > 127 ? 127 : v;
}

// The rows of one record coded once per packetbuild and copied into every connection's
// world update: a record's rows do not change between the game step and the packets.
struct rowcodes {
  int generation;
  uint32_t row1, row2;
};
int codegeneration = 0;  // 0: no packetbuild running, nothing kept
int lastgeneration = 0;  // the last packetbuild's: each one codes afresh
rowcodes humancodes[maxhumans], objectcodes[2][maxobjects], itemcodes[maxitems], propcodes[maxprops];

// The n bits writeunitvector writes for the vector, taken back out of the send buffer.
uint32_t unitcode(const float *v, int n) {
  sendmark start = marksend();
  uint32_t code = 0;
  if (writeunitvector(v, n))
    for (int k = 0; k < n; k++) {
      int at = start.bit + k;
      code |= uint32_t((sendbuffer.bytes[start.length + (at >> 3)] >> (at & 7)) & 1) << k;
    }
  rewindsend(start);
  return code;
}

void writerows(const float *rows, int bits, rowcodes *cache = nullptr) {
  if (!cache || codegeneration == 0) {
    writeunitvector(rows + 3, bits);
    writeunitvector(rows + 6, bits);
    return;
  }
  if (cache->generation != codegeneration) {
    cache->row1 = unitcode(rows + 3, bits);
    cache->row2 = unitcode(rows + 6, bits);
    cache->generation = codegeneration;
  }
  writebits(cache->row1, bits);
  writebits(cache->row2, bits);
}

// The vehicle a human's entry names: one whose state the section carries (objects 0..127).
// A human in any other vehicle travels as on foot, with every bone as the host has it,
// so the client draws it where it is; the bones sent always follow the vehicle sent.
int sentvehicle(const human &hu) { return hu.object >= 0 && hu.object < weighedobjects ? hu.object : -1; }
int sentbones(const human &hu) { return sentvehicle(hu) != -1 ? righthandbone : rightfootbone; }

void writehuman(int h) {
  const human &hu = humans[h];
  writebits(uint32_t(h), 10);
  writebits(0, 1);
  writebitsigned(sentvehicle(hu), 8);
  writebits(uint32_t(hu.seat) & 15, 4);
  writebits(uint32_t(healthfield(hu.health)), 7);
  writebits(hu.bleeding ? 1 : 0, 1);
  writevec3raw(hu.bones[pelvisbone].position);
  writerows(hu.bones[pelvisbone].rows, 31, &humancodes[h]);
  // The angles of the body as it stands now: the bond solver moves the bones after the
  // human step recorded its angles, and the client must see the body the host has.
  int last = sentbones(hu);
  for (int b = 1; b <= last; b++) {
    float angles[3];
    jointangles(angles, hu.bones[b].rows, hu.bones[skeleton[b].parent].rows);
    for (int k = 0; k < 3; k++) writeangle(angles[k], 16);
  }
}

// A wheel field as sent: the wheels' own, and the helicopter's rotor angles in the roll
// angles of the wheel records it lends its rotors (the client reads every record sent).
float wheelvalue(const object &ob, int w, float objectwheel::*field) {
  int records = field == &objectwheel::angle ? anglerecords(ob) : ob.numofwheels;
  return w < records && w < maxobjectwheels ? ob.wheels[w].*field : 0.0f;
}

void writeobject(int o, int level) {
  const object &ob = objects[o];
  writebits(uint32_t(o), 10);
  writebits(uint32_t(level), 2);
  writevec3raw(ob.position);
  if (level >= 2) return;
  writerows(ob.rows, level == 0 ? 31 : 21, &objectcodes[level][o]);
  for (int w = 0; w < 4; w++) writeangle(wheelvalue(ob, w, &objectwheel::angle), 8);
  for (int w = 0; w < 2; w++) writeangle(wheelvalue(ob, w, &objectwheel::steer), 8);
  for (int w = 0; w < 4; w++) writefloatrange(wheelvalue(ob, w, &objectwheel::travel), 1, 6);
  for (int w = 0; w < 4; w++) writefloatrange(wheelvalue(ob, w, &objectwheel::skid), 1, 6);
  for (int k = 0; k < 3; k++) writefloatrange(ob.velocity[k], 1, 8);
  int rpm = ob.rpm < 0 ? 0 : ob.rpm > 8191 ? 8191 : ob.rpm;
  writebits(uint32_t(rpm), 13);
}

void writeitem(int i) {
  const item &it = items[i];
  writebits(uint32_t(i), 10);
  writevec3raw(it.position);
  writerows(it.rows, 31, &itemcodes[i]);
  int cash = it.type == cashtype;
  writebits(uint32_t(cash), 1);
  if (!cash) return;
  writebits(uint32_t(it.lastbill) & 15, 4);
  writebits(uint32_t(it.selectedbill) & 15, 4);
  writebits(it.billcodes & 0x3FFFFFFFu, 30);
}

void writeprop(int p) {
  const prop &pr = props[p];
  writebits(uint32_t(p), 10);
  writevec3raw(pr.position);
  writerows(pr.rotation, 31, &propcodes[p]);
  writebits(uint32_t(pr.levels) & 127, 7);
  writebits(uint32_t(pr.target) & 127, 7);
  writefloatrange(pr.state, 1, 6);
}

// A counted list whose entries stop before the datagram would pass `limit` bytes; the
// count is written first as a placeholder and set to the entries that went. Returns the
// count written.
template <typename Write>
int writecountedlist(int wanted, int limit, Write writeentry) {
  sendmark count = marksend();
  writebits(0, 8);
  int written = 0;
  for (; written < wanted; written++) {
    sendmark entry = marksend();
    writeentry(written);
    if (sentbytes() > limit) {
      rewindsend(entry);
      break;
    }
  }
  patchbits(count, uint32_t(written), 8);
  return written;
}

// The reads of a client into records it may not have: entries naming an index outside
// its table are read into these and dropped.
human scratchhuman;
prop scratchprop;
object scratchobject;
item scratchitem;
// 1 while a stale world update (one overtaken on the way) is read past: every entry goes
// into the scratch records.
int readingstale = 0;

// What the world state being read carried: the humans, and the objects whose rows came at
// full precision (level 0).
int humansread[256], numofhumansread = 0;
int fullrowsread[maxobjects];  // the reading's number when it carried the object's rows at level 0
int readingnumber = 0;

void readrows(float *rows, int bits) {
  float r1[3], r2[3];
  memcpy(r1, rows + 3, sizeof r1);
  memcpy(r2, rows + 6, sizeof r2);
  if (!readunitvector(r1, bits) || !readunitvector(r2, bits)) return;
  memcpy(rows + 3, r1, sizeof r1);
  memcpy(rows + 6, r2, sizeof r2);
  float x[3];
  crossproduct(x, r2, r1);  // row 1 x row 2
  normalize(rows, x);
}

// Client: the human's vehicle and seat as received, and the seat records that name it.
void takeseat(int h, int object, int seat) {
  human &hu = humans[h];
  if (hu.object >= 0 && hu.object < maxobjects && hu.seat >= 0 && hu.seat < maxobjectseats &&
      objects[hu.object].seats[hu.seat].human == h)
    objects[hu.object].seats[hu.seat].human = -1;
  hu.object = object;
  hu.seat = seat;
  if (object >= 0 && object < maxobjects && seat >= 0 && seat < objects[object].numofseats && seat < maxobjectseats)
    objects[object].seats[seat].human = h;
}

void notereceived(humannetstate *states, const float *position) {
  states[1] = states[0];
  states[0].tick = tickcount;
  memcpy(states[0].position, position, sizeof states[0].position);
}

int readhuman() {
  int h = 0, flag = 0;
  if (!readbits(&h, 10) || !readbits(&flag, 1)) return 0;
  if (flag) return 1;
  human &hu = h < maxhumans && !readingstale ? humans[h] : scratchhuman;
  int object = hu.object, seat = hu.seat;
  readbitsigned(&object, 8);
  readbits(&seat, 4);
  if (h < maxhumans && !readingstale) {
    takeseat(h, object, seat);
    if (numofhumansread < int(sizeof humansread / sizeof humansread[0])) humansread[numofhumansread++] = h;
  }
  int health = hu.health + 10;
  if (readbits(&health, 7)) hu.health = health - 10;
  readbits(&hu.bleeding, 1);
  float root[3];
  memcpy(root, hu.bones[pelvisbone].position, sizeof root);
  if (!readvec3raw(root)) return 0;
  notereceived(hu.netstate, root);
  memcpy(hu.bones[pelvisbone].position, root, sizeof root);
  readrows(hu.bones[pelvisbone].rows, 31);
  // The shape follows the vehicle field as read, whatever the client makes of it.
  int last = object != -1 ? righthandbone : rightfootbone;
  for (int b = 1; b <= last; b++)
    for (int k = 0; k < 3; k++) readangle(&hu.bones[b].jointangles[k], 16);
  return !receivebuffer.failed;
}

void readwheels(object &ob, float objectwheel::*field, int count, int kind) {
  for (int w = 0; w < count; w++) {
    float v = 0;
    if (kind == 8 ? !readangle(&v, 8) : !readfloatrange(&v, 1, 6)) return;
    // Kept even before the event that makes the object has given it its wheels.
    if (w < maxobjectwheels) ob.wheels[w].*field = v;
  }
}

int readobject() {
  int o = 0, level = 0;
  if (!readbits(&o, 10) || !readbits(&level, 2)) return 0;
  object &ob = readingstale ? scratchobject : objects[o];  // 10 bits never pass the 1024 records
  float position[3];
  memcpy(position, ob.position, sizeof position);
  if (!readvec3raw(position)) return 0;
  notereceived(ob.netstate, position);
  memcpy(ob.position, position, sizeof position);
  if (level >= 2) return 1;
  ob.fullstatetick = tickcount;
  if (level == 0 && !readingstale) fullrowsread[o] = readingnumber;
  readrows(ob.rows, level == 0 ? 31 : 21);
  readwheels(ob, &objectwheel::angle, 4, 8);
  readwheels(ob, &objectwheel::steer, 2, 8);
  readwheels(ob, &objectwheel::travel, 4, 6);
  readwheels(ob, &objectwheel::skid, 4, 6);
  for (int k = 0; k < 3; k++) readfloatrange(&ob.velocity[k], 1, 8);
  readbits(&ob.rpm, 13);
  return !receivebuffer.failed;
}

int readitem() {
  int i = 0;
  if (!readbits(&i, 10)) return 0;
  item &it = readingstale ? scratchitem : items[i];  // 10 bits never pass the 1024 records
  if (readvec3raw(it.position)) {
    it.placedtick = tickcount + 1;
    // An item an event brought onto the ground comes in now that its place is known.
    if (it.unplaced) it.active = 1;
    it.unplaced = 0;
  }
  readrows(it.rows, 31);
  int cash = 0;
  if (!readbits(&cash, 1)) return 0;
  if (cash) {
    readbits(&it.lastbill, 4);
    readbits(&it.selectedbill, 4);
    uint32_t codes = it.billcodes;
    if (readbits(&codes, 30)) it.billcodes = codes;
  }
  return !receivebuffer.failed;
}

int readprop() {
  int p = 0;
  if (!readbits(&p, 10)) return 0;
  prop &pr = p < maxprops && !readingstale ? props[p] : scratchprop;
  float position[3];
  memcpy(position, pr.position, sizeof position);
  if (!readvec3raw(position)) return 0;
  pr.active = 1;
  pr.model = 2;
  memcpy(pr.position, position, sizeof position);
  readrows(pr.rotation, 31);
  readbits(&pr.levels, 7);
  readbits(&pr.target, 7);
  readfloatrange(&pr.state, 1, 6);
  return !receivebuffer.failed;
}

template <typename Read>
int readcountedlist(Read readentry) {
  int count = 0;
  if (!readbits(&count, 8)) return 0;
  for (int k = 0; k < count; k++)
    if (!readentry()) return 0;
  return 1;
}

}  // namespace

int worldstatepriority(float d) {
  if (d >= 41.0f) return 1;  // beyond 40.2 units the formula gives less than 1
  float p = 256.0f * (1.0f - std::pow(d, 1.5f) / 256.0f);
  if (!(p >= 1.0f)) return 1;  // far away, or a distance that is not a number
  return int(p);
}

void beginrowcodes() {
  if (++lastgeneration <= 0) lastgeneration = 1;
  codegeneration = lastgeneration;
}
void endrowcodes() { codegeneration = 0; }

int eventbacklog(const connection &c) { return (nextevent - c.firstunacked) & (numofevents - 1); }

namespace {

// The events the connection's next world update carries that bring an item into the world
// (an item event with the active bit): those items go in the same update's world state, so
// a client never shows one at a place it does not know. Each update adds the own priority
// to each such item's accumulator, so while more of them wait than the update has places,
// one not sent goes before one just sent, near or far; the sum stops at boostedpriority.
constexpr int boostedpriority = 1 << 30;
void boosteventitems(connection &c) {
  const uint32_t from = nextsentevent(c);
  int waiting = unsentevents(c, from);
  if (waiting > maxeventsperupdate) waiting = maxeventsperupdate;
  for (int k = 0; k < waiting; k++) {
    const event *carried = outgoingevent(c, from + uint32_t(k));
    if (!carried) continue;
    const event &e = *carried;
    if (e.kind != updateitemevent || !((e.value1 >> 10) & 1)) continue;
    int &accumulator = c.itempriority[e.value1 & (maxitems - 1)];
    accumulator = accumulator > boostedpriority - ownpriority ? boostedpriority : accumulator + ownpriority;
  }
}

// Upper bounds, in bits, of one entry of each list: a byte-aligned block (the position)
// may cost up to 7 bits of padding before it.
constexpr int blockpadding = 7;
constexpr int positionbits = 96 + blockpadding;
constexpr int countbits = 8;

int humanbits(int h) { return 31 + positionbits + 62 + sentbones(humans[h]) * 48; }
int objectbits(int level) {
  int bits = 12 + positionbits;
  if (level < 2) bits += 2 * (level == 0 ? 31 : 21) + 6 * 8 + 8 * 6 + 3 * 8 + 13;
  return bits;
}
int itembits(int i) { return 10 + positionbits + 62 + 1 + (items[i].type == cashtype ? 38 : 0); }
constexpr int propbits = 10 + positionbits + 62 + 7 + 7 + 6;

// The four lists' shares of the section's bytes, in the order they are written. Each list
// first gets what it must carry (the own human, the items in its hands), then its share
// of the rest; a share a list does not use goes to the lists in order.
constexpr int numoflists = 4;
constexpr int listweights[numoflists] = {4, 3, 2, 1};  // humans, objects, items, props

struct listplan {
  int count;         // entries wanted, highest priority first
  int must;          // the first `must` entries always go
  int bits[128];     // each entry's upper bound
  int taken;         // entries that fit their share
};

// How many entries of each list go: a prefix of each, within `available` bits.
void sharebits(listplan *plans, int available) {
  int demand[numoflists], given[numoflists];
  int rest = available;
  for (int l = 0; l < numoflists; l++) {
    listplan &pl = plans[l];
    demand[l] = 0;
    int mustbits = 0;
    for (int k = 0; k < pl.count; k++) {
      demand[l] += pl.bits[k];
      if (k < pl.must) mustbits += pl.bits[k];
    }
    given[l] = mustbits;
    rest -= mustbits;
  }
  int weights = 0;
  for (int w : listweights) weights += w;
  if (rest > 0) {
    int pool = rest;
    for (int l = 0; l < numoflists; l++) {
      int share = int(int64_t(pool) * listweights[l] / weights);
      int want = demand[l] - given[l];
      int add = want < share ? want : share;
      given[l] += add;
      rest -= add;
    }
    for (int l = 0; l < numoflists && rest > 0; l++) {
      int want = demand[l] - given[l];
      int add = want < rest ? want : rest;
      given[l] += add;
      rest -= add;
    }
  }
  for (int l = 0; l < numoflists; l++) {
    listplan &pl = plans[l];
    int used = 0;
    pl.taken = 0;
    while (pl.taken < pl.count && (pl.taken < pl.must || used + pl.bits[pl.taken] <= given[l]))
      used += pl.bits[pl.taken++];
  }
}

// Moves the entries that must go to the front of a list, keeping the order otherwise.
template <typename entry, typename mustgo>
int mustfirst(entry *list, int count, mustgo test) {
  entry sorted[128];
  int n = 0;
  for (int k = 0; k < count; k++)
    if (test(list[k])) sorted[n++] = list[k];
  int must = n;
  for (int k = 0; k < count; k++)
    if (!test(list[k])) sorted[n++] = list[k];
  for (int k = 0; k < count; k++) list[k] = sorted[k];
  return must;
}

}  // namespace

worldstatecounts writeworldstate(int connectionindex, int playerindex, int limit) {
  worldstatecounts counts = {};
  if (connectionindex < 0 || connectionindex >= maxconnections) return counts;
  connection &c = connections[connectionindex];
  // The player's human, alive or dead, always has the first place; the view is its own
  // while it is alive, else the eye the client reported, and only a living human's hands
  // are the client's own.
  int own = -1, hands = -1;
  const float *view = c.eye;
  if (playerindex >= 0 && playerindex < maxplayers) {
    int h = players[playerindex].human;
    if (h >= 0 && h < maxhumans && humans[h].active) {
      own = h;
      if (humans[h].health >= 1) {
        hands = h;
        view = humans[h].position;
      }
    }
  }
  boosteventitems(c);
  sendlists lists = {};
  choosehumans(c, view, own, lists);
  chooseobjects(c, view, lists);
  chooseitems(c, view, hands, lists);

  int propsactive = 0, proplist[sentprops];
  int start = c.propcursor >= 0 && c.propcursor < sentprops ? c.propcursor : 0;
  for (int k = 0; k < sentprops; k++) {
    int p = (start + k) % sentprops;
    if (props[p].active) proplist[propsactive++] = p;
  }

  // Every list gets its turn under the byte limit.
  listplan plans[numoflists] = {};
  plans[0].count = lists.numhumans;
  plans[0].must = mustfirst(lists.humans, lists.numhumans, [own](const sendentry &e) { return e.index == own; });
  for (int k = 0; k < lists.numhumans; k++) plans[0].bits[k] = humanbits(lists.humans[k].index);
  plans[1].count = lists.numobjects;
  for (int k = 0; k < lists.numobjects; k++) plans[1].bits[k] = objectbits(lists.objects[k].level);
  plans[2].count = lists.numitems;
  plans[2].must = mustfirst(lists.items, lists.numitems,
                            [hands](int i) { return hands != -1 && items[i].holder == hands; });
  for (int k = 0; k < lists.numitems; k++) plans[2].bits[k] = itembits(lists.items[k]);
  plans[3].count = propsactive;
  for (int k = 0; k < propsactive; k++) plans[3].bits[k] = propbits;
  int available = (limit - sentbytes()) * 8 - numoflists * countbits - blockpadding;
  sharebits(plans, available);

  // Each section leaves room for the empty counts of the sections after it; what did not
  // go keeps its accumulator and goes first next time.
  counts.humans = writecountedlist(plans[0].taken, limit - 3, [&](int k) { writehuman(lists.humans[k].index); });
  counts.objects = writecountedlist(plans[1].taken, limit - 2,
                                    [&](int k) { writeobject(lists.objects[k].index, lists.objects[k].level); });
  counts.items = writecountedlist(plans[2].taken, limit - 1, [&](int k) { writeitem(lists.items[k]); });
  resetsent(c, lists, counts.humans, counts.objects, counts.items);
  counts.props = writecountedlist(plans[3].taken, limit, [&](int k) { writeprop(proplist[k]); });
  // Props that did not fit go first next time.
  c.propcursor = counts.props < propsactive ? proplist[counts.props] : 0;
  return counts;
}

void writeemptyworldstate() {
  for (int list = 0; list < numoflists; list++) writebits(0, countbits);
}

namespace {

// A seated human's pelvis rows are its vehicle's rows on the host: the seat step sets them
// after the vehicle has moved. A vehicle this world state carried without its rows (level
// 2, or not at all) or at the reduced precision takes them from a body that came seated in
// it, so the client turns the vehicle and the legs and seat it places as the host has them,
// not as they were when the vehicle's own rows last came.
void seatedvehiclerows() {
  for (int k = 0; k < numofhumansread; k++) {
    const human &hu = humans[humansread[k]];
    int o = hu.object;
    if (o < 0 || o >= maxobjects || fullrowsread[o] == readingnumber) continue;
    if (hu.seat < 0 || hu.seat >= objects[o].numofseats || hu.seat >= maxobjectseats) continue;
    memcpy(objects[o].rows, hu.bones[pelvisbone].rows, sizeof objects[o].rows);
    fullrowsread[o] = readingnumber;
  }
}

}  // namespace

void readworldstate(int apply) {
  if (++readingnumber <= 0) readingnumber = 1;
  numofhumansread = 0;
  readingstale = !apply;
  if (readcountedlist(readhuman) && readcountedlist(readobject) && readcountedlist(readitem))
    readcountedlist(readprop);
  readingstale = 0;
  if (!apply) return;
  seatedvehiclerows();
  extrapolatehumanbones();
}

}  // namespace qv

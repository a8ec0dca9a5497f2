// A networked round game end to end: a host and two client processes (forked after the
// set-up) on the demo city talk over loopback UDP, in lockstep tick by tick and as fast as
// the machine goes. The clients join through pending logins and follow a round of more
// than 20 minutes, whose timer starts above what a 16-bit timer carries, through its
// pre-round and its first 5 minutes with the host's traffic; at regular ticks each
// client's humans (with their hands and belts), vehicles (moving ones with their rows,
// wheels, velocity and rpm), items, props, players with their names and money, the
// corporations' missions and base doors, the own player's hand slots and the round timer
// must be the host's within the coders' quantisation. One client buys a gun and one hands
// in a mission's disk, which the game pays out. A fourth socket meanwhile sends forged
// settings, admin lists, world updates, joins and client updates: nothing changes.
//
// With the debug switch on, what differs is timers, counters and traces around the same
// steps: that build plays one whole round of 5 minutes instead, its pre-round, the round
// and its end (the test command runs both builds' tests, so between them the two show the
// long round's timer and a round's end).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "frame/config.h"
#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "physics/bodies.h"
#include "physics/queries.h"
#include "program/tick.h"
#include "tests/support/democitygame.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"
#include "world/props.h"
#include "world/cityrecords.h"
#include "world/world.h"

using namespace qv;

namespace netgametest {

constexpr uint32_t loopback = 0x7F000001u;
constexpr int sentrecords = 128;  // humans, objects and props 0..127 travel in the world state

// The check a player would make, taken at one tick on the host (the tables as the tick's
// world updates were built) and on a client (after it read that tick's world update and
// applied its events): who and what is where.
struct snapshot {
  int tick, roundnumber, roundstate, roundtimer, nextevent, localplayer;
  uint64_t cells;
  struct humanrow {
    int active, player, health, bleeding, object, seat, exittimer, received;
    float bones[numofbones][3];
    float bonerows[numofbones][9];
    int slots[numofhandslots][maxslotitems + 1];  // hands and belt: the count, then the items in order
  } humans[sentrecords];
  struct objectrow {
    int active, type, kind, numofseats, received, fullstatetick, rpm;
    float position[3], rows[9], velocity[3];
    float wheels[4][4];  // roll, steering, suspension, skid of the wheels the state carries
    objectseat seats[maxobjectseats];
  } objects[sentrecords];
  struct itemrow {
    int active, type, holder, container, slot, received, unplaced;
    float position[3], rows[9];
    unsigned billcodes;
  } items[maxitems];
  struct proprow {
    int active, levels, target;
    float position[3], rows[9], state;
  } props[sentrecords];
  struct playerrow {
    int active, money, team, human, bot;
    char name[playernamelength];
    handslot handslots[numofhandslots];
  } players[maxplayers];
  struct missionrow {
    int active, kind, disktype, value;
  } missions[numofstocks][missionspercorporation];
  int doors[maxcorporationdoors][2];  // the door cells' model values: 0 open
};

// The cells' digest, a 32-bit word at a time.
uint64_t hashcells() {
  uint64_t d = 1469598103934665603ull;
  auto mix = [&d](const int32_t *words, size_t n) {
    for (size_t k = 0; k < n; k++) d = (d ^ uint32_t(words[k])) * 1099511628211ull;
  };
  for (const chunk &c : chunks) {
    if (!c.used || !c.layers) continue;
    const int32_t place[4] = {c.world, c.x, c.y, c.z};
    mix(place, 4);
    mix(c.layers->structurelayer, chunkcells);
    mix(c.layers->objectlayer, chunkcells);
  }
  return d;
}

// On the host every record counts as received at the tick; on a client a record counts
// as received when this tick's world state carried it.
void take(snapshot &s, int tick, bool host) {
  memset(&s, 0, sizeof s);
  s.tick = tick;
  s.roundnumber = roundnumber;
  s.roundstate = roundstate;
  s.roundtimer = roundtimer;
  s.nextevent = nextevent;
  s.localplayer = localplayer;
  s.cells = hashcells();
  for (int h = 0; h < sentrecords; h++) {
    const human &hu = humans[h];
    auto &r = s.humans[h];
    r = {hu.active, hu.player, hu.health, hu.bleeding, hu.object, hu.seat, hu.exittimer,
         host || hu.netstate[0].tick == tick, {}, {}, {}};
    for (int b = 0; b < numofbones; b++) memcpy(r.bones[b], hu.bones[b].position, sizeof r.bones[b]);
    for (int b = 0; b < numofbones; b++) memcpy(r.bonerows[b], hu.bones[b].rows, sizeof r.bonerows[b]);
    // A list's order is the order its items came; compared as the set it holds.
    for (int l = 0; l < numofhandslots; l++) {
      const slotlist &list = hu.slotlists[l];
      int n = std::min(std::max(list.count, 0), maxslotitems);
      r.slots[l][0] = n;
      std::copy(list.items, list.items + n, r.slots[l] + 1);
      std::sort(r.slots[l] + 1, r.slots[l] + 1 + n);
    }
  }
  for (int o = 0; o < sentrecords; o++) {
    const object &ob = objects[o];
    auto &r = s.objects[o];
    r.active = ob.active;
    r.type = ob.type;
    r.kind = ob.kind;
    r.numofseats = ob.numofseats;
    r.received = host || ob.netstate[0].tick == tick;
    r.fullstatetick = host ? tick : ob.fullstatetick;
    r.rpm = ob.rpm;
    memcpy(r.position, ob.position, sizeof r.position);
    memcpy(r.rows, ob.rows, sizeof r.rows);
    memcpy(r.velocity, ob.velocity, sizeof r.velocity);
    for (int w = 0; w < 4; w++) {
      // The host sends 0 for a wheel a vehicle does not have; a client keeps what came.
      bool has = !host || w < ob.numofwheels;
      r.wheels[w][0] = has ? ob.wheels[w].angle : 0;
      r.wheels[w][1] = has && w < 2 ? ob.wheels[w].steer : 0;
      r.wheels[w][2] = has ? ob.wheels[w].travel : 0;
      r.wheels[w][3] = has ? ob.wheels[w].skid : 0;
    }
    memcpy(r.seats, ob.seats, sizeof r.seats);
  }
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    auto &r = s.items[i];
    r = {it.active, it.type, it.holder, it.container, it.slot, host || it.placedtick == tick + 1, it.unplaced, {}, {}, it.billcodes};
    memcpy(r.position, it.position, sizeof r.position);
    memcpy(r.rows, it.rows, sizeof r.rows);
  }
  for (int p = 0; p < sentrecords; p++) {
    const prop &pr = props[p];
    auto &r = s.props[p];
    r = {pr.active, pr.levels, pr.target, {}, {}, pr.state};
    memcpy(r.position, pr.position, sizeof r.position);
    memcpy(r.rows, pr.rotation, sizeof r.rows);
  }
  for (int p = 0; p < maxplayers; p++) {
    const player &pl = players[p];
    auto &r = s.players[p];
    r = {pl.active, pl.money, pl.team, pl.human, pl.bot, {}, {}};
    memcpy(r.name, pl.name, sizeof r.name);
    r.name[playernamelength - 1] = 0;
    memcpy(r.handslots, pl.handslots, sizeof r.handslots);
  }
  for (int c = 0; c < numofstocks; c++)
    for (int m = 0; m < missionspercorporation; m++) {
      const mission &mi = corporations[c].missions[m];
      s.missions[c][m] = {mi.active, mi.kind, mi.disktype, mi.value};
    }
  for (int c = 0; c < maxcorporationdoors; c++)
    for (int k = 0; k < 2; k++) {
      const doorcell &d = corporationdoors[c][k];
      s.doors[c][k] = getmodelcell(0, d.x, d.y, d.z);
    }
}

const float still[3] = {0, 0, 0};

float apart(const float *a, const float *b, int n = 3) {
  float sum = 0;
  for (int k = 0; k < n; k++) sum += (a[k] - b[k]) * (a[k] - b[k]);
  return std::sqrt(sum);
}

// What a client compared at one tick, and how it differed from the host.
struct comparison {
  std::string differences;
  int lines = 0;
  int humans = 0, seated = 0, objects = 0, movingobjects = 0, items = 0, helditems = 0, containeditems = 0, props = 0;
  int carried = 0, named = 0, waiting = 0, missions = 0, lifted = 0;
  bool eventsdone = false;
  void add(const char *who, int tick, const char *text) {
    if (lines++ < 40) differences += std::string(who) + " at tick " + std::to_string(tick) + ": " + text + "\n";
  }
};

// The client's tables against the host's at the same tick, within the coders'
// quantisation: raw floats exact, unit vectors within 0.0002, bones rebuilt from 16-bit
// joint angles within 0.01, the prop state within 1/32. Records the section did not carry
// this tick are compared only where the events decide them; the event-made state only once
// the client holds every event the host had written.
void compare(const snapshot &h, const snapshot &c, const char *who, comparison &out) {
  char line[240];
  const int t = h.tick;
  auto add = [&](const char *text) { out.add(who, t, text); };
  if (h.roundnumber != c.roundnumber || h.roundstate != c.roundstate || h.roundtimer != c.roundtimer) {
    snprintf(line, sizeof line, "round/state/timer %d/%d/%d vs %d/%d/%d", h.roundnumber, h.roundstate, h.roundtimer,
             c.roundnumber, c.roundstate, c.roundtimer);
    add(line);
  }
  if (h.cells != c.cells) add("cells differ");
  out.eventsdone = h.nextevent == c.nextevent;
  for (int n = 0; n < sentrecords; n++) {
    const auto &a = h.humans[n], &b = c.humans[n];
    if (out.eventsdone && (a.active != b.active || (a.active && a.player != b.player))) {
      snprintf(line, sizeof line, "human %d active/player %d/%d vs %d/%d", n, a.active, a.player, b.active, b.player);
      add(line);
    }
    if (out.eventsdone && a.active && b.active) {
      for (int l = 0; l < numofhandslots; l++)
        if (memcmp(a.slots[l], b.slots[l], sizeof a.slots[l]) != 0) {
          snprintf(line, sizeof line, "human %d list %d holds %d items (first %d) vs %d (first %d)", n, l, a.slots[l][0],
                   a.slots[l][1], b.slots[l][0], b.slots[l][1]);
          add(line);
        }
      for (int l = 0; l < numofhandslots; l++) out.carried += a.slots[l][0];
    }
    if (!a.active || !b.active || !b.received) continue;
    out.humans++;
    int seated = a.object >= 0 && a.object < sentrecords;
    if (a.health != b.health || a.bleeding != b.bleeding || (seated ? a.object != b.object || a.seat != b.seat : b.object != -1)) {
      snprintf(line, sizeof line, "human %d health/bleeding/object/seat %d/%d/%d/%d vs %d/%d/%d/%d", n, a.health, a.bleeding,
               a.object, a.seat, b.health, b.bleeding, b.object, b.seat);
      add(line);
      continue;
    }
    // A seated human's body follows its vehicle: its bones match when the vehicle's state
    // came with it. The host slides a leaving human out twice as far as a client does.
    if (seated && (!c.objects[a.object].received || a.exittimer > 0)) continue;
    out.seated += seated;
    // Each bone's rows come from 16-bit joint angles down the skeleton; its place from the
    // rigid skeleton, while the host's joints are bonds that let a bone sit a few
    // centimetres off its joint point. A seated body and its vehicle turn with the pelvis
    // rows that came with the body. (Seated legs drawn straight through the floor would be
    // half a metre out; legs turned with the vehicle's rows of a few ticks before, 1 cm.)
    const float rowlimit = 3e-3f, placelimit = seated ? 5e-3f : 0.05f;
    float worstrows = 0, worstplace = 0;
    int rowbone = 0, placebone = 0;
    for (int bone = 0; bone < numofbones; bone++) {
      float r = std::max(apart(a.bonerows[bone], b.bonerows[bone]), apart(a.bonerows[bone] + 3, b.bonerows[bone] + 3));
      r = std::max(r, apart(a.bonerows[bone] + 6, b.bonerows[bone] + 6));
      float d = apart(a.bones[bone], b.bones[bone]);
      if (r > worstrows) worstrows = r, rowbone = bone;
      if (d > worstplace) worstplace = d, placebone = bone;
    }
    if (worstrows > rowlimit || worstplace > placelimit) {
      snprintf(line, sizeof line, "human %d%s bone %d %.4f apart, bone %d's rows %.4f apart", n, seated ? " (seated)" : "",
               placebone, double(worstplace), rowbone, double(worstrows));
      add(line);
    }
  }
  for (int n = 0; n < sentrecords; n++) {
    const auto &a = h.objects[n], &b = c.objects[n];
    if (out.eventsdone && (a.active != b.active || (a.active && a.type != b.type))) {
      snprintf(line, sizeof line, "object %d active/type %d/%d vs %d/%d", n, a.active, a.type, b.active, b.type);
      add(line);
    }
    if (!a.active || !b.active || a.type != b.type) continue;
    if (a.numofseats != b.numofseats) {
      snprintf(line, sizeof line, "object %d seats %d vs %d", n, a.numofseats, b.numofseats);
      add(line);
      continue;
    }
    for (int s = 0; s < a.numofseats && s < maxobjectseats; s++) {
      const objectseat &x = a.seats[s], &y = b.seats[s];
      // A seat record is known where the humans it names were in this tick's section.
      bool known = (x.human < 0 || (x.human < sentrecords && c.humans[x.human].received)) &&
                   (y.human < 0 || (y.human < sentrecords && c.humans[y.human].received));
      if (x.x != y.x || x.y != y.y || x.z != y.z || (known && x.human != y.human)) {
        snprintf(line, sizeof line, "object %d seat %d (%g %g %g) %d vs (%g %g %g) %d", n, s, double(x.x), double(x.y),
                 double(x.z), x.human, double(y.x), double(y.y), double(y.z), y.human);
        add(line);
      }
    }
    if (!b.received || a.kind == objectbogie) continue;
    out.objects++;
    if (apart(a.position, b.position) > 0) {
      snprintf(line, sizeof line, "object %d %.5f apart", n, double(apart(a.position, b.position)));
      add(line);
    }
    // Rows, wheels, velocity and rpm come at levels 0 and 1 (rows 1 and 2 within the
    // 21-bit coder's 3e-3, the angles within a step of the 8-bit coder, suspension and skid
    // within 1/32, velocity within 1/128, rpm whole up to 8191); a vehicle sent at level 2
    // takes its rows from a body that came seated in it.
    bool full = b.fullstatetick == t, rowsfresh = full;
    for (int x = 0; x < sentrecords && !rowsfresh; x++)
      rowsfresh = h.humans[x].active && h.humans[x].object == n && c.humans[x].received && c.humans[x].object == n;
    if (rowsfresh && (apart(a.rows + 3, b.rows + 3) > 3e-3f || apart(a.rows + 6, b.rows + 6) > 3e-3f)) {
      snprintf(line, sizeof line, "object %d rows %.5f %.5f apart", n, double(apart(a.rows + 3, b.rows + 3)),
               double(apart(a.rows + 6, b.rows + 6)));
      add(line);
    }
    if (!full) continue;
    out.movingobjects += apart(a.velocity, still) > 0.01f;
    auto anglestep = [](float x, float y) { return std::fabs(std::remainder(x - y, 6.2831853f)) > 6.2831853f / 128 + 1e-3f; };
    auto clamped = [](float x, float most) { return std::max(-most, std::min(most, x)); };
    int wrong = -1;
    for (int w = 0; w < 4 && wrong < 0; w++)
      if (anglestep(a.wheels[w][0], b.wheels[w][0]) || (w < 2 && anglestep(a.wheels[w][1], b.wheels[w][1])) ||
          std::fabs(clamped(a.wheels[w][2], 31.0f / 32) - b.wheels[w][2]) > 1.0f / 32 + 1e-5f ||
          std::fabs(clamped(a.wheels[w][3], 31.0f / 32) - b.wheels[w][3]) > 1.0f / 32 + 1e-5f)
        wrong = w;
    bool velocity = false;
    for (int k = 0; k < 3; k++) velocity |= std::fabs(clamped(a.velocity[k], 127.0f / 128) - b.velocity[k]) > 1.0f / 128 + 1e-5f;
    if (wrong >= 0 || velocity || std::min(std::max(a.rpm, 0), 8191) != b.rpm) {
      snprintf(line, sizeof line, "object %d wheel %d %g/%g/%g/%g vs %g/%g/%g/%g, velocity %s, rpm %d vs %d", n, wrong,
               wrong < 0 ? 0.0 : double(a.wheels[wrong][0]), wrong < 0 ? 0.0 : double(a.wheels[wrong][1]),
               wrong < 0 ? 0.0 : double(a.wheels[wrong][2]), wrong < 0 ? 0.0 : double(a.wheels[wrong][3]),
               wrong < 0 ? 0.0 : double(b.wheels[wrong][0]), wrong < 0 ? 0.0 : double(b.wheels[wrong][1]),
               wrong < 0 ? 0.0 : double(b.wheels[wrong][2]), wrong < 0 ? 0.0 : double(b.wheels[wrong][3]),
               velocity ? "apart" : "the same", a.rpm, b.rpm);
      add(line);
    }
  }
  for (int n = 0; n < maxitems; n++) {
    const auto &a = h.items[n], &b = c.items[n];
    // An item an event brought onto the ground waits, not shown, for the world state that
    // places it.
    if (out.eventsdone && a.active && !b.active && b.unplaced && a.holder == -1 && a.container == -1) {
      out.waiting++;
      continue;
    }
    if (out.eventsdone && (a.active != b.active || (a.active && (a.type != b.type || a.holder != b.holder ||
                                                                  a.container != b.container || a.slot != b.slot)))) {
      snprintf(line, sizeof line, "item %d active/type/holder/container/slot %d/%d/%d/%d/%d vs %d/%d/%d/%d/%d", n, a.active,
               a.type, a.holder, a.container, a.slot, b.active, b.type, b.holder, b.container, b.slot);
      add(line);
      continue;
    }
    if (!a.active || !b.active || a.holder != b.holder || a.container != b.container) continue;
    if (b.received) {
      out.items++;
      out.helditems += a.holder >= 0;
      if (apart(a.position, b.position) > 0 || apart(a.rows + 3, b.rows + 3) > 2e-4f ||
          apart(a.rows + 6, b.rows + 6) > 2e-4f || (a.type == itemcash2 && a.billcodes != b.billcodes)) {
        snprintf(line, sizeof line, "item %d (held by %d) %.5f apart, rows %.5f %.5f", n, a.holder,
                 double(apart(a.position, b.position)), double(apart(a.rows + 3, b.rows + 3)),
                 double(apart(a.rows + 6, b.rows + 6)));
        add(line);
      }
    } else if (a.container >= 0) {
      // In a container: where the container is, once the container itself was placed.
      int top = a.container;
      for (int depth = 0; depth < 8 && top >= 0 && h.items[top].container >= 0; depth++) top = h.items[top].container;
      if (top < 0 || !c.items[top].received) continue;
      out.containeditems++;
      // The host places contents in the item step, before the solver moves the container
      // on: a held container's contents lag it by at most a tick's motion.
      if (apart(a.position, b.position) > 0.05f) {
        snprintf(line, sizeof line, "item %d in %d %.5f apart", n, a.container, double(apart(a.position, b.position)));
        add(line);
      }
    }
  }
  for (int n = 0; n < sentrecords; n++) {
    const auto &a = h.props[n], &b = c.props[n];
    if (a.active != b.active) {
      snprintf(line, sizeof line, "prop %d active %d vs %d", n, a.active, b.active);
      add(line);
    }
    if (!a.active || !b.active) continue;
    out.props++;
    out.lifted += a.target == 1;
    if (apart(a.position, b.position) > 0 || a.levels != b.levels || a.target != b.target ||
        std::fabs(a.state - b.state) > 1.0f / 32 || apart(a.rows + 3, b.rows + 3) > 2e-4f) {
      snprintf(line, sizeof line, "prop %d levels/target/state %d/%d/%g vs %d/%d/%g", n, a.levels, a.target, double(a.state),
               b.levels, b.target, double(b.state));
      add(line);
    }
  }
  if (!out.eventsdone) return;
  for (int n = 0; n < maxplayers; n++) {
    const auto &a = h.players[n], &b = c.players[n];
    if (a.active != b.active || (a.active && (a.money != b.money || a.team != b.team || a.human != b.human || a.bot != b.bot ||
                                              strcmp(a.name, b.name) != 0))) {
      snprintf(line, sizeof line, "player %d active/money/team/human/name %d/%d/%d/%d/%s vs %d/%d/%d/%d/%s", n, a.active, a.money,
               a.team, a.human, a.name, b.active, b.money, b.team, b.human, b.name);
      add(line);
    }
    out.named += a.active && a.name[0] != 0;
  }
  // The corporations' missions and base doors, as their events left them.
  for (int n = 0; n < numofstocks; n++)
    for (int m = 0; m < missionspercorporation; m++) {
      const auto &a = h.missions[n][m], &b = c.missions[n][m];
      if (a.active != b.active || (a.active && (a.kind != b.kind || a.disktype != b.disktype || a.value != b.value))) {
        snprintf(line, sizeof line, "corporation %d mission %d active/kind/disk/value %d/%d/%d/%d vs %d/%d/%d/%d", n, m, a.active,
                 a.kind, a.disktype, a.value, b.active, b.kind, b.disktype, b.value);
        add(line);
      }
      out.missions += a.active;
    }
  if (memcmp(h.doors, c.doors, sizeof h.doors) != 0) {
    int n = 0;
    while (n < maxcorporationdoors - 1 && memcmp(h.doors[n], c.doors[n], sizeof h.doors[n]) == 0) n++;
    snprintf(line, sizeof line, "corporation %d's doors %d/%d vs %d/%d", n, h.doors[n][0], h.doors[n][1], c.doors[n][0],
             c.doors[n][1]);
    add(line);
  }
  // The own player's hands and belt as the HUD shows them.
  int me = c.localplayer;
  if (me >= 0 && me < maxplayers && h.players[me].active)
    for (int l = 0; l < numofhandslots; l++) {
      const handslot &x = h.players[me].handslots[l], &y = c.players[me].handslots[l];
      int n = std::min(std::max(x.count, 0), 8);
      bool same = n == y.count;
      for (int e = 0; e < n && same; e++) same = (x.entry[e] & 0xFFFF) == y.entry[e];
      if (!same) {
        snprintf(line, sizeof line, "player %d's hand slot %d shows %d entries (first %d) vs %d (first %d)", me, l, n,
                 n ? x.entry[0] : -1, y.count, y.count ? y.entry[0] : -1);
        add(line);
      }
    }
}

// The files a run passes, named after the host's process, so that runs side by side in
// one folder keep apart.
std::string hostsnapfile, reportfiles[3];
void namefiles() {
  const std::string pid = std::to_string(getpid());
  hostsnapfile = "host-" + pid + ".snap";
  for (int n = 1; n <= 2; n++) reportfiles[n] = "client" + std::to_string(n) + "-" + pid + ".report";
}
const std::string &reportfile(int n) { return reportfiles[n]; }
// Removes the run's files when the test leaves, by any path.
struct runfiles {
  runfiles() { namefiles(); }
  ~runfiles() {
    remove(hostsnapfile.c_str());
    for (int n = 1; n <= 2; n++) remove(reportfile(n).c_str());
  }
};

// One tick of the frame's clock: the fake clock moves on by a tick.
void nexttick() {
  qvtest::fakeclock::sleepms(16);
  simtick(0);
}

// The lockstep between the host and its clients: after each of its ticks the host tells
// every client the tick it built (and whether its snapshot of that tick waits in
// hostsnapfile); it runs at most maxlead ticks ahead of the slowest client, and at a
// checkpoint waits until each client has run that tick and compared. The game runs as
// fast as the processes go; the loopback datagrams of a tick have arrived when its word
// does, and a client a tick or two behind reads them all in its next tick, as a client
// on a real network does.
struct tickword {
  int tick;
  int checkpoint;  // 1: compare; -1: the game is over
};
constexpr int pipewaitms = 120000;
constexpr int maxlead = 3;

bool readwhole(int fd, void *data, size_t size) {
  char *p = static_cast<char *>(data);
  while (size > 0) {
    pollfd w = {fd, POLLIN, 0};
    if (poll(&w, 1, pipewaitms) <= 0) return false;
    ssize_t got = read(fd, p, size);
    if (got <= 0) return false;
    p += got;
    size -= size_t(got);
  }
  return true;
}

// What a client reports when the game is over.
struct clientreport {
  int ticks, compared, eventsdone, humans, seated, objects, movingobjects, items, helditems, containeditems, props, lines;
  int carried, named, waiting, moneychanged, missions, doorchanges, handedin, paidout, lifted;
};

// The disk of an open mission of the player's corporation that pays, when the player holds
// one in its right hand as the client shows it; its value, else 0.
int heldmissiondisk(const player &me) {
  if (me.human < 0 || me.human >= maxhumans || me.team < 0 || me.team >= numofstocks) return 0;
  const slotlist &right = humans[me.human].slotlists[0];
  if (right.count <= 0 || right.items[0] < 0 || right.items[0] >= maxitems) return 0;
  const item &disk = items[right.items[0]];
  for (const mission &m : corporations[me.team].missions)
    if (disk.active && m.active && m.value > 0 && m.disktype == disk.type) return m.value;
  return 0;
}

// A client process: joins, picks a team and says it is ready, then follows the host tick
// by tick, comparing its tables with the host's at every checkpoint; writes its report.
[[noreturn]] void runclient(int n, int hostport_, int go, int done) {
  closegamesocket(0);
  stagetrace = nullptr;
  isserver = 0;
  roundnumber = -1;
  ClientRound = -1;
  localplayer = 0;  // as the connecting screen starts a client
  resetclient();
  resetevents();
  openclientsocket(0);
  currentsocketslot = 0;
  hostaddress = loopback;
  hostport = hostport_;
  int identity = 100 + n, token = 7000 + n;
  std::unique_ptr<snapshot> host(new snapshot), mine(new snapshot);
  comparison total;
  clientreport report = {};
  std::string lines;
  int bought = 0, firstmoney = -1, handinvalue = 0, handinmoney = 0, lastdoors[maxcorporationdoors][2] = {}, seendoors = 0;
  for (;;) {
    tickword word = {};
    if (!readwhole(go, &word, sizeof word) || word.checkpoint < 0) break;
    if (ClientRound == -1 && word.tick % 12 == 0) {
      packetbegin(joinpacket);
      writebits(protocolversion, 8);
      writebytes(&identity, 4, 1);
      writebytes(&token, 4, 1);
      char name[32] = "client";
      writebytes(name, 1, 32);
      sendpacket(hostaddress, hostport);
    }
    // In the pre-round the player picks a team (client n in corporation n - 1), then says
    // it is ready, as often as a person would click until the host shows it.
    if (ClientRound != -1 && roundnumber == ClientRound && localplayer >= 0 && roundstate == 1 &&
        players[localplayer].menuid == 2 && word.tick % 30 == 0) {
      const player &me = players[localplayer];
      if (me.team == civilianteam)
        queuemenurequest(localplayer, 2, n);
      else if (!me.ready)
        queuemenurequest(localplayer, 2, 5);
    }
    // In the running round, at its headquarters, the player buys an MP5 (300 dollars)
    // through the player menu, once: a purchase the money and the belt show.
    if (ClientRound != -1 && roundnumber == ClientRound && localplayer >= 0 && roundstate == 2 && !bought &&
        word.tick % 30 == 0) {
      const player &me = players[localplayer];
      if (me.menuid == 3) queuemenurequest(localplayer, 3, 1);
      if (me.menuid == 4) {
        queuemenurequest(localplayer, 4, 2);
        bought = 1;
      }
    }
    // With the disk of one of its corporation's paying missions in its right hand, it
    // hands the disk in at the corporation's bank through the player menu.
    if (ClientRound != -1 && roundnumber == ClientRound && localplayer >= 0 && roundstate == 2 && bought &&
        word.tick % 30 == 0) {
      const player &me = players[localplayer];
      const int value = heldmissiondisk(me);
      if (value > 0 && !handinvalue) {
        handinvalue = value;
        handinmoney = me.money;
        report.handedin = 1;
      }
      if (value > 0 && me.menuid == 4) queuemenurequest(localplayer, 4, 16);
      if (value > 0 && me.menuid == 3) queuemenurequest(localplayer, 3, 4);
      if (value > 0 && me.menuid == 12) queuemenurequest(localplayer, 12, 7);
    }
    // The first client, its right hand empty, uses it a few ticks at a time while a lift's
    // panel stands before it, until the lift goes to floor 1.
    if (n == 1 && localplayer >= 0) {
      player &me = players[localplayer];
      int lift = 0, sent = 0;
      for (int p = 0; p < sentrecords; p++)
        if (props[p].active) lift = 1, sent |= props[p].target == 1;
      const bool empty = me.human >= 0 && me.human < maxhumans && humans[me.human].slotlists[0].count == 0;
      me.inputbits = ClientRound != -1 && roundnumber == ClientRound && roundstate == 2 && lift && !sent && empty &&
                             word.tick % 60 < 6
                         ? 1
                         : 0;
    }
    nexttick();
    gamestate = 0;
    report.ticks++;
    if (word.checkpoint == 1 && tickcount == word.tick && roundnumber == ClientRound) {
      FILE *f = fopen(hostsnapfile.c_str(), "rb");
      bool got = f && fread(host.get(), sizeof *host, 1, f) == 1;
      if (f) fclose(f);
      if (got && host->tick == word.tick) {
        take(*mine, word.tick, false);
        comparison one;
        compare(*host, *mine, ("client " + std::to_string(n)).c_str(), one);
        report.compared++;
        report.eventsdone += one.eventsdone;
        report.humans += one.humans;
        report.seated += one.seated;
        report.objects += one.objects;
        report.movingobjects += one.movingobjects;
        report.carried += one.carried;
        report.named += one.named;
        report.waiting += one.waiting;
        report.missions += one.missions;
        report.lifted += one.lifted;
        report.items += one.items;
        report.helditems += one.helditems;
        report.containeditems += one.containeditems;
        report.props += one.props;
        report.lines += one.lines;
        if (one.eventsdone && localplayer >= 0 && localplayer < maxplayers && players[localplayer].active) {
          if (firstmoney < 0) firstmoney = players[localplayer].money;
          report.moneychanged += players[localplayer].money != firstmoney;
          // The mission's payout: the money the player had when it handed the disk in and
          // the mission's value.
          if (handinvalue > 0 && players[localplayer].money >= handinmoney + handinvalue) report.paidout = 1;
        }
        if (one.eventsdone) {
          report.doorchanges += seendoors && memcmp(lastdoors, mine->doors, sizeof lastdoors) != 0;
          memcpy(lastdoors, mine->doors, sizeof lastdoors);
          seendoors = 1;
        }
        if (lines.size() < 8000) lines += one.differences;
      }
    }
    char ok = 1;
    if (write(done, &ok, 1) != 1) break;
  }
  FILE *f = fopen(reportfile(n).c_str(), "wb");
  int ok = f && fwrite(&report, sizeof report, 1, f) == 1 && fwrite(lines.data(), 1, lines.size(), f) == lines.size();
  if (f) fclose(f);
  _exit(ok ? 0 : 3);
}

// The stranger's forgeries, sent from slot 1 to each client and to the host.
void forge() {
  currentsocketslot = 1;
  for (int c = 0; c < numofconnections; c++) {
    int savedround = roundnumber;
    roundnumber = 999;
    buildsettings();
    sendpacket(connections[c].address, connections[c].port);
    roundnumber = savedround;
    rebuildadminlist();
    buildadminlist();
    sendpacket(connections[c].address, connections[c].port);
    buildworldupdate(c);
    sendpacket(connections[c].address, connections[c].port);
  }
  // A join for a client's identity without its own login, and a client update.
  packetbegin(joinpacket);
  writebits(protocolversion, 8);
  int identity = 101, token = 7001;
  writebytes(&identity, 4, 1);
  writebytes(&token, 4, 1);
  char name[32] = "impostor";
  writebytes(name, 1, 32);
  sendpacket(loopback, socketport(0));
  packetbegin(clientupdatepacket);
  writebytes(&roundnumber, 4, 1);
  sendpacket(loopback, socketport(0));
  currentsocketslot = 0;
}

class netgame : public qvtest::democitygame<> {};

// The clients of a test: on leaving the test by any path (a failed assertion too) their
// pipes are closed and a client still running is killed and reaped.
struct clientprocesses {
  int go[2] = {-1, -1}, done[2] = {-1, -1};  // the host's ends
  pid_t pids[2] = {-1, -1};
  void closepipes() {
    for (int &fd : go) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    for (int &fd : done) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  // Waits until each client has run `ticks` ticks; false when one stops answering.
  long ran[2] = {0, 0};
  bool waitdone(long ticks) {
    for (int n = 0; n < 2; n++)
      while (ran[n] < ticks) {
        char buffer[64];
        pollfd w = {done[n], POLLIN, 0};
        if (poll(&w, 1, pipewaitms) <= 0) return false;
        ssize_t got = read(done[n], buffer, sizeof buffer);
        if (got <= 0) return false;
        ran[n] += got;
      }
    return true;
  }
  // The client's wait status, reaped; -1 when it cannot be waited for.
  int wait(int n) {
    int status = -1;
    if (pids[n] > 0 && waitpid(pids[n], &status, 0) != pids[n]) status = -1;
    pids[n] = -1;
    return status;
  }
  ~clientprocesses() {
    closepipes();
    for (pid_t &pid : pids) {
      if (pid <= 0) continue;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
};

// A lift car (a prop of model 2) put before the face of a standing body, turned so that the body's
// reach (2 units from the head, as the hands code casts it) meets the button of floor 1 on
// its panel while the body stands outside the car's floor. The game's hands code then sends
// the lift to that floor when the body's player uses the empty right hand. A prop of no lot
// counts four floors, as a lot of four floors gives its prop.
bool liftbefore(int p, int h) {
  prop &pr = props[p];
  if (pr.levels < 2) pr.levels = 4;
  const humanbone &head = humans[h].bones[headbone];
  float from[3], to[3], before[3], below[3];
  for (int k = 0; k < 3; k++) {
    from[k] = head.position[k];
    to[k] = head.position[k] - head.rows[6 + k] * 2;
    before[k] = head.position[k] - head.rows[6 + k];
    below[k] = head.position[k] - (k == 1 ? 3.0f : 0.0f);
  }
  static const float button[3] = {1.015625f, -0.53125f, -1.4375f};  // floor 1's on the panel
  static const float up[3] = {0, 1, 0};
  for (int k = 0; k < 16; k++) {
    identitymatrix(pr.rotation);
    rotatematrixaroundaxis(pr.rotation, up, float(k) * 3.14159265f / 8);
    float offset[3];
    rotatevector(offset, button, pr.rotation);
    for (int c = 0; c < 3; c++) pr.position[c] = before[c] - offset[c];
    if (!raycastall(from, to) || hitrecord.world != -1 || hitrecord.model != p || hitrecord.buttoncolumn < 0) continue;
    if (liftbuttonfloor(hitrecord.buttoncolumn, hitrecord.buttonrow, pr.levels) != 1) continue;
    if (raycastall(from, below) && hitrecord.world == -1 && hitrecord.model == p) continue;  // standing on its floor
    return true;
  }
  return false;
}

// The human of client n (1 or 2) on the host, found by the name its login gave its
// player; -1 before it has one.
int clienthuman(int n) {
  char name[playernamelength];
  snprintf(name, sizeof name, "Player %d", n);
  for (int c = 0; c < numofconnections; c++) {
    const int p = connections[c].player;
    if (p >= 0 && p < maxplayers && players[p].active && strcmp(players[p].name, name) == 0) return players[p].human;
  }
  return -1;
}

// The host's snapshot is taken at the first stage after packetbuild: the tables as the
// tick's world updates were built.
snapshot *hostsnapshot = nullptr;
int snapshotdue = 0, snapshottaken = -1;
void hoststage(const char *stage) {
  if (snapshotdue == 2) {
    take(*hostsnapshot, tickcount - 1, true);
    snapshottaken = tickcount - 1;
    snapshotdue = 0;
  }
  if (snapshotdue == 1 && strcmp(stage, "packetbuild") == 0) snapshotdue = 2;
}

// A round game of more than 20 minutes (one whole round of 5 with the debug switch on) on
// the demo city, hosted for two client processes that join through pending logins, pick
// their corporations and play it with the host's traffic; a stranger meanwhile forges
// settings, admin lists, world updates, joins and client updates. One client buys a gun
// through the player menu, one hands in the disk of its corporation's mission at its
// headquarters' bank (the game pays the mission's value), and the first presses a lift's
// button (the game sends the lift to that floor); the round opens the base doors. Every
// 300 ticks each client's humans (a seated one's bones too) with their hands and belts,
// vehicles with their seats (a moving one's rows, wheels, velocity and rpm too), items on
// the ground, in hands and in containers, props, players with their names and money, the
// corporations' missions and doors, the own hand slots, round state and timer must match
// the host's at the same tick.
TEST_F(netgame, TwoClientsFollowALongRoundWithTrafficAndAgreeWithTheHost) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(1000000);
  tickstate = {};
  isserver = 1;
  gamemode = 3;
  for (player &p : players) p = {};
  numofaccounts = 0;
  resethost();
  // 20 minutes and 10 seconds: more than the 16-bit timer of old could carry (65535 ticks).
  // The game plays its pre-round and the round's first 5 minutes, in which the timer
  // crosses that bound. With the debug switch on, one whole round of 5 minutes to its end.
  const int roundlength = qvtest::debugon() ? 5 * 3600 : 20 * 3600 + 600;
  const bool wholeround = qvtest::debugon();
  const int lasttimer = wholeround ? 0 : roundlength - 5 * 3600;
  newgame(roundlength);
  localplayer = -1;
  openport = 1;
  announceserver = 0;
  runningmaxplayers = 8;
  servermaxbytespersecond = 4000000;
  startround();
  for (int n = 1; n <= 2; n++) {
    pendinglogin &l = pendinglogins[numofpendinglogins++];
    l = {};
    l.identity = 100 + n;
    l.jointoken = 7000 + n;
    l.address = 0x7F000001u;  // the clients ask from this machine
    snprintf(l.name, sizeof l.name, "Player %d", n);
  }
  port = 0;
  ASSERT_EQ(openserversocket(0), 1);
  int hp = socketport(0);
  ASSERT_GT(hp, 0);

  runfiles files;
  clientprocesses children;
  for (int n = 1; n <= 2; n++) {
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      close(done[0]);
      for (int k = 0; k < n - 1; k++) children.closepipes();
      runclient(n, hp, go[0], done[1]);
    }
    close(go[0]);
    close(done[1]);
    children.go[n - 1] = go[1];
    children.done[n - 1] = done[0];
    children.pids[n - 1] = child;
    ASSERT_GE(child, 0);
  }
  signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(openclientsocket(1), 1);
  currentsocketslot = 0;
  std::unique_ptr<snapshot> snap(new snapshot);
  hostsnapshot = snap.get();
  stagetrace = hoststage;

  // The round: pre-round, then the running round, to its end or (with the switch off)
  // through its first 5 minutes.
  const float level[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int joinedat = -1, placed = 0, checkpoints = 0, ranticks = 0, prop = -1;
  int roundstarted = roundnumber, sawrunning = 0, longest = 0, shortest = roundlength, seatedtraffic = 0;
  int liftsent = 0, intermissionfrom = -1, payee = -1, payvalue = 0, paidmoney = -1, paid = 0;
  for (int t = 0; t < 3600 + roundlength + 600 && roundnumber == roundstarted && (intermissionfrom < 0 || t < intermissionfrom + 400) &&
                  (wholeround || roundstate != 2 || roundtimer > lasttimer);
       t++) {
    const bool checkpoint = t % 300 == 150;
    snapshotdue = checkpoint ? 1 : 0;
    ASSERT_TRUE(children.waitdone(t - maxlead)) << "a client stopped at tick " << t;
    nexttick();
    ranticks++;
    if (joinedat < 0 && numofconnections == 2) joinedat = t;
    if (roundstate == 2) sawrunning = 1;
    if (roundstate == 3 && intermissionfrom < 0) intermissionfrom = t;
    if (roundtimer > longest) longest = roundtimer;
    if (roundstate == 2 && roundtimer < shortest) shortest = roundtimer;
    if (t < 2400 && t % 50 == 25) forge();
    // Once the clients' bodies stand at their headquarters: a loaded gun in one's hand and
    // a magazine on its belt, a Cash bundle and an open Briefcase holding a disk on the
    // ground beside the other, and a lift prop whose state the host moves.
    if (!placed && roundstate == 2) {
      const int bodies[2] = {clienthuman(1), clienthuman(2)};
      if (bodies[0] >= 0 && bodies[1] >= 0) {
        const float *at = humans[bodies[0]].position;
        int gun = createitem(itemm16, at, still, level), magazine = createitem(itemm16magazine, at, still, level);
        int spare = createitem(itemm16magazine, at, still, level);
        int phone = createitem(itemcellphone, humans[bodies[1]].position, still, level);
        ASSERT_EQ(moveitem(phone, -1, bodies[1], 1), 1);
        ASSERT_EQ(moveitem(gun, -1, bodies[0], 1), 1);
        ASSERT_EQ(moveitem(gun, magazine, -1, 0), 1);
        ASSERT_EQ(moveitem(spare, -1, bodies[0], 3), 1);
        const float *there = humans[bodies[1]].position;
        float ground[3] = {there[0] + 2, there[1] + 0.5f, there[2]};
        int cash = createitem(itemcash2, ground, still, level);
        ASSERT_GE(cash, 0);
        items[cash].billcodes = 1u | (6u << 12);
        items[cash].lastbill = 4;
        items[cash].despawn = 65535;
        ground[2] += 1;
        int box = createitem(itemopenbriefcase, ground, still, level), disk = createitem(itemwhitedisk, ground, still, level);
        ASSERT_EQ(moveitem(box, disk, -1, 0), 1);
        // A car of no lot: a lot's own car goes to its floor in its shaft each tick.
        prop = createprop(liftcarmodel, ground, 0.5f);
        ASSERT_GE(prop, 0);
        ASSERT_TRUE(liftbefore(prop, bodies[0])) << "a lift car's panel before the first client's face";
        placed = 1;
      }
    }
    // Later in the round a disk of an open mission that pays the corporation of a client
    // (the first whose right hand is free) is put into that client's right hand, wherever
    // the disk was: the client hands it in at its headquarters' bank, the game completes
    // the mission and pays the corporation's players its value.
    if (placed && payee < 0 && roundstate == 2 && roundtimer <= roundlength - 600 && t % 60 == 0)
      for (int c = 0; c < 2 && payee < 0; c++) {
        const int h = clienthuman(c + 1);
        if (h < 0 || humans[h].player < 0 || humans[h].player >= maxplayers) continue;
        const player &pl = players[humans[h].player];
        if (pl.human < 0 || pl.team < 0 || pl.team >= numofstocks || humans[pl.human].slotlists[0].count > 0) continue;
        for (const mission &m : corporations[pl.team].missions) {
          if (!m.active || m.value <= 0 || m.disk < 0 || m.disk >= maxitems || !items[m.disk].active) continue;
          const item &disk = items[m.disk];
          if (disk.container >= 0) removeitemfromcontainer(m.disk, disk.container);
          if (disk.holder >= 0) removeitemfromslot(m.disk, disk.holder, disk.slot);
          if (!moveitem(m.disk, -1, pl.human, 0)) continue;
          payee = c;
          payvalue = m.value;
          break;
        }
      }
    if (payee >= 0) {
      const int h = clienthuman(payee + 1);
      const int money = h >= 0 && humans[h].player >= 0 && humans[h].player < maxplayers ? players[humans[h].player].money : 0;
      if (paidmoney >= 0 && money - paidmoney == payvalue) paid = 1;
      paidmoney = money;
    }
    if (prop >= 0) {
      props[prop].state = std::sin(float(t) * 0.01f);
      if (props[prop].target == 1) liftsent = 1;
      // Between the client's presses the car is put before its face again, as the body
      // sways.
      const int presser = clienthuman(1);
      if (!liftsent && t % 60 == 30 && presser >= 0) liftbefore(prop, presser);
    }
    if (checkpoint) {
      ASSERT_EQ(snapshottaken, tickcount - 1);
      FILE *f = fopen(hostsnapfile.c_str(), "wb");
      ASSERT_TRUE(f && fwrite(snap.get(), sizeof *snap, 1, f) == 1);
      fclose(f);
      checkpoints++;
    }
    tickword word = {tickcount - 1, checkpoint ? 1 : 0};
    for (int n = 0; n < 2; n++) ASSERT_EQ(write(children.go[n], &word, sizeof word), ssize_t(sizeof word)) << "client " << n + 1;
    // At a checkpoint every client compares before the host moves on.
    if (checkpoint) {
      ASSERT_TRUE(children.waitdone(t + 1)) << "a client stopped at tick " << t;
    }
    if (t % 600 == 0) {
      int seatedbots = 0;
      for (const human &hu : humans) seatedbots += hu.active && hu.object >= 0 && hu.player >= 0 && players[hu.player].bot;
      if (seatedbots > seatedtraffic) seatedtraffic = seatedbots;
    }
  }
  stagetrace = nullptr;
  hostsnapshot = nullptr;
  tickword over = {tickcount, -1};
  for (int n = 0; n < 2; n++) ASSERT_EQ(write(children.go[n], &over, sizeof over), ssize_t(sizeof over));
  EXPECT_GE(joinedat, 0) << "both clients joined";
  EXPECT_EQ(numofconnections, 2) << "the forged join took nobody's place";
  EXPECT_TRUE(placed) << "the clients' bodies came";
  EXPECT_TRUE(sawrunning);
  EXPECT_EQ(longest, roundlength) << "the round's whole length";
  if (wholeround) {
    EXPECT_GE(intermissionfrom, roundlength) << "the round ran its length";
  } else {
    EXPECT_LT(shortest, 65536 - 4 * 300) << "the timer crossed the 16-bit bound with checkpoints on both sides";
  }
  EXPECT_GE(seatedtraffic, 20) << "the round's traffic drove";
  ASSERT_GE(payee, 0) << "a client's corporation had a mission that pays";
  EXPECT_TRUE(liftsent) << "the first client's press on the lift's button sent the lift to floor 1";
  EXPECT_TRUE(paid) << "the mission paid client " << payee + 1 << " its value, " << payvalue;
  closegamesocket(0);
  closegamesocket(1);

  for (int n = 1; n <= 2; n++) {
    const int status = children.wait(n - 1);
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client " << n << " ended badly";
    FILE *f = fopen(reportfile(n).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    clientreport report = {};
    ASSERT_EQ(fread(&report, sizeof report, 1, f), 1u);
    std::string lines;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, f)) > 0;) lines.append(buffer, got);
    fclose(f);
    SCOPED_TRACE("client " + std::to_string(n));
    EXPECT_EQ(report.ticks, ranticks);
    EXPECT_GE(report.compared, checkpoints - 2);
    EXPECT_GE(report.eventsdone, report.compared * 9 / 10) << "caught up with the events at most checkpoints";
    EXPECT_GT(report.humans, report.compared * 4);
    EXPECT_GT(report.seated, report.compared / 4) << "seated drivers were compared, bones and all";
    EXPECT_GT(report.objects, report.compared * 4);
    EXPECT_GT(report.movingobjects, report.compared / 4) << "moving vehicles were compared, rows, wheels and all";
    EXPECT_GT(report.carried, report.compared) << "hands and belts held items";
    EXPECT_GT(report.named, report.compared) << "the players' names were compared";
    EXPECT_GT(report.moneychanged, 0) << "the player's money changed with its purchase";
    EXPECT_EQ(report.handedin, n == payee + 1) << "the client that held the mission's disk handed it in";
    EXPECT_EQ(report.paidout, n == payee + 1) << "and saw the mission's value paid";
    EXPECT_GT(report.missions, 0) << "the corporations' open missions were compared";
    EXPECT_GT(report.lifted, 0) << "the lift the game sent to floor 1 was compared";
    EXPECT_GT(report.doorchanges, 0) << "the base doors the round opens were compared closed and open";
    EXPECT_GT(report.helditems, report.compared / 2);
    EXPECT_GT(report.containeditems, report.compared / 4);
    EXPECT_GT(report.props, report.compared / 2);
    EXPECT_EQ(report.lines, 0) << lines;
    fprintf(stderr,
            "client %d: %d ticks, %d checkpoints, %d humans (%d seated), %d objects (%d moving in full), %d items (%d held, %d "
            "contained, %d waiting for their place), %d props, %d carried items, %d names, %d missions, money changed at %d, "
            "%d door changes, paid out %d, lift at floor 1 at %d\n",
            n, report.ticks, report.compared, report.humans, report.seated, report.objects, report.movingobjects, report.items,
            report.helditems, report.containeditems, report.waiting, report.props, report.carried, report.named, report.missions,
            report.moneychanged, report.doorchanges, report.paidout, report.lifted);
  }
  fprintf(stderr, "host: %d ticks, at most %d traffic drivers in their seats\n", ranticks, seatedtraffic);
  isserver = 0;
  gamemode = 0;
}

}  // namespace netgametest

// The world-state section: the priorities that choose what a client hears of each tick,
// the backlog rule, the bones of seated humans, the datagram limit, and the section read
// back into a client's tables within the coders' quantisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "frame/mathlib.h"
#include "frame/state.h"
#include "humans/humans.h"
#include "net/applyevents.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "physics/bodies.h"
#include "gameplay/players.h"
#include "tests/net/nettest.h"
#include "world/props.h"

using namespace qv;

namespace {

void identityrows(float *rows) {
  memset(rows, 0, 9 * sizeof(float));
  rows[0] = rows[4] = rows[8] = 1;
}

class worldstate : public ::testing::Test {
 protected:
  int c = 0;
  void SetUp() override {
    for (human &h : humans) {
      h = {};
      h.object = -1;
      h.player = -1;
    }
    for (object &o : objects) o = {};
    for (item &i : items) i = {};
    for (prop &p : props) p = {};
    for (player &p : players) p = {};
    numofconnections = 0;
    nextevent = 0;
    c = addconnection(0x7F000001u, 4000);
    memset(connections[c].eye, 0, sizeof connections[c].eye);
    tickcount = 100;
  }
  void TearDown() override { numofconnections = 0; }

  static void makecar(int o, float x) {
    object &ob = objects[o];
    ob.active = 1;
    ob.kind = objectcar;
    ob.type = 0;
    ob.position[0] = x;
    identityrows(ob.rows);
    ob.numofwheels = 4;
  }
  static void makehuman(int h, float x) {
    human &hu = humans[h];
    hu.active = 1;
    hu.health = 100;
    hu.position[0] = hu.bones[0].position[0] = x;
    for (humanbone &b : hu.bones) identityrows(b.rows);
  }
  // The bones' rows and places as the angles give them, down the skeleton.
  static void posebones(human &hu) {
    for (int b = 1; b < numofbones; b++) {
      humanbone &bone = hu.bones[b];
      const humanbone &parent = hu.bones[skeleton[b].parent];
      jointrows(bone.rows, parent.rows, bone.jointangles);
      const float *j = skeleton[b].jointpoint, *o = skeleton[b].offset;
      for (int k = 0; k < 3; k++)
        bone.position[k] = parent.position[k] + parent.rows[k] * j[0] + parent.rows[3 + k] * j[1] +
                           parent.rows[6 + k] * j[2] + bone.rows[k] * (o[0] - j[0]) + bone.rows[3 + k] * (o[1] - j[1]) +
                           bone.rows[6 + k] * (o[2] - j[2]);
    }
  }
  // Items 900 and 901 in the human's right and left hands.
  static void fillhands(int h) {
    for (int slot = 0; slot < 2; slot++) {
      item &held = items[900 + slot];
      held.active = 1;
      held.holder = h;
      held.container = -1;
      held.slot = slot;
      identityrows(held.rows);
    }
  }
  worldstatecounts write(int player = -1) {
    clearsendbuffer();
    return writeworldstate(c, player, 65536);
  }
};

// The objects section of what was written: indices and levels (humans and items none).
std::vector<std::pair<int, int>> writtenobjects() {
  nettest::loopback();
  std::vector<std::pair<int, int>> out;
  uint32_t count = 0;
  readbits(&count, 8);  // humans: none
  EXPECT_EQ(count, 0u);
  readbits(&count, 8);
  for (uint32_t k = 0; k < count; k++) {
    uint32_t index = 0, level = 0;
    float v[3];
    readbits(&index, 10);
    readbits(&level, 2);
    readvec3raw(v);
    out.push_back({int(index), int(level)});
    if (level >= 2) continue;
    readunitvector(v, level == 0 ? 31 : 21);
    readunitvector(v, level == 0 ? 31 : 21);
    for (int i = 0; i < 6; i++) readangle(v, 8);
    for (int i = 0; i < 8; i++) readfloatrange(v, 1, 6);
    for (int i = 0; i < 3; i++) readfloatrange(v, 1, 8);
    readbits(&index, 13);
  }
  EXPECT_EQ(receivebuffer.failed, 0);
  return out;
}

TEST_F(worldstate, PriorityFallsWithDistance) {
  EXPECT_EQ(worldstatepriority(0), 256);
  EXPECT_EQ(worldstatepriority(1), 255);
  EXPECT_EQ(worldstatepriority(40), 3);
  EXPECT_EQ(worldstatepriority(41), 1);
  EXPECT_EQ(worldstatepriority(1000), 1);
  EXPECT_EQ(worldstatepriority(std::nanf("")), 1);
}

TEST_F(worldstate, TwentyNearCarsGoAtThreeLevelsAndNoneStarves) {
  for (int o = 0; o < 20; o++) makecar(o, 3.0f);
  std::set<int> full;
  for (int tick = 0; tick < 10; tick++) {
    write();
    auto sent = writtenobjects();
    ASSERT_EQ(sent.size(), 16u);
    int levels[3] = {0, 0, 0};
    for (auto &e : sent) {
      levels[e.second]++;
      if (e.second < 2) full.insert(e.first);
    }
    EXPECT_EQ(levels[0], 2);
    EXPECT_EQ(levels[1], 6);
    EXPECT_EQ(levels[2], 8);
  }
  EXPECT_EQ(full.size(), 20u) << "every car is sent in full within a few ticks";
}

TEST_F(worldstate, ANearCarIsSentInFullEveryTick) {
  makecar(5, 3.0f);
  for (int o = 10; o < 40; o++) makecar(o, 30.0f);
  for (int tick = 0; tick < 8; tick++) {
    write();
    auto sent = writtenobjects();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].first, 5);
    EXPECT_EQ(sent[0].second, 0);
  }
}

TEST_F(worldstate, TheOwnHumanAndItsHandsAlwaysGo) {
  for (int h = 0; h < 30; h++) makehuman(h, 2.0f + float(h) * 0.1f);
  makehuman(50, 500.0f);
  players[3].active = 1;
  players[3].human = 50;
  for (int i = 0; i < 20; i++) {
    items[i].active = 1;
    items[i].holder = -1;
    items[i].container = -1;
    items[i].position[0] = 500.0f;
  }
  items[900].active = 1;
  items[900].holder = 50;
  items[900].container = -1;
  items[900].slot = 0;
  items[900].position[0] = 1e6f;
  for (int tick = 0; tick < 5; tick++) {
    worldstatecounts n = write(3);
    EXPECT_EQ(n.humans, 8);
    EXPECT_EQ(n.items, 6);
    nettest::loopback();
    uint32_t count = 0, first = 0;
    readbits(&count, 8);
    readbits(&first, 10);
    EXPECT_EQ(first, 50u) << "the own human first";
    EXPECT_EQ(connections[c].itempriority[900], 0) << "the held item was sent";
  }
}

// Items that pending item events bring in go promptly, but never in place of the items in
// the client's own hands: with any number of such events waiting, both hands' items go in
// every update and the event's items take the other places in turns.
TEST_F(worldstate, BothHandsGoWithAnyNumberOfPendingItemEvents) {
  for (int pending : {0, 1, 4, 5, 6, 12, 63}) {
    SCOPED_TRACE(pending);
    SetUp();
    makehuman(40, 0.0f);
    players[3].active = 1;
    players[3].human = 40;
    fillhands(40);
    for (int k = 0; k < pending; k++) {
      item &brought = items[100 + k];
      brought.active = 1;
      brought.holder = brought.container = -1;
      brought.position[0] = 1.0f + float(k);
      identityrows(brought.rows);
      eventring[k] = {};
      eventring[k].kind = updateitemevent;
      eventring[k].value1 = (100 + k) + (1 << 10);
    }
    nextevent = pending;
    connections[c].firstunacked = 0;  // not acknowledged through the whole run
    std::set<int> brought;
    const int updates = 20;
    for (int update = 0; update < updates; update++) {
      write(3);
      nettest::loopback();
      nettest::sectionentries seen = nettest::readsection();
      ASSERT_TRUE(seen.complete);
      EXPECT_EQ(std::count(seen.items.begin(), seen.items.end(), 900), 1) << "right hand, update " << update;
      EXPECT_EQ(std::count(seen.items.begin(), seen.items.end(), 901), 1) << "left hand, update " << update;
      for (int i : seen.items)
        if (i >= 100 && i < 100 + pending) brought.insert(i);
      // Four places besides the hands: every brought item within the updates that needs.
      if (update == std::max((pending + 3) / 4 - 1, 0)) {
        EXPECT_EQ(int(brought.size()), pending) << "every item the events bring went by update " << update;
      }
    }
  }
}

// Eight items brought onto the ground in one tick: an update has six item places, so two
// arrive on the client before any world state has placed them. None is ever shown at the
// origin: each comes in, where the host has it, with the world state that places it.
TEST_F(worldstate, ItemsBroughtOntoTheGroundInOneTickNeverStandAtTheOrigin) {
  isserver = 0;
  makehuman(40, 0.0f);
  players[3].active = 1;
  players[3].human = 40;
  const int brought = 8;
  for (int k = 0; k < brought; k++) {
    item &it = items[100 + k];
    it.active = 1;
    it.type = 5;
    it.holder = it.container = -1;
    it.position[0] = 5.0f + float(k);
    it.position[1] = 1.0f;
    identityrows(it.rows);
    eventring[k] = {};
    eventring[k].kind = updateitemevent;
    eventring[k].tick = tickcount;
    eventring[k].value1 = (100 + k) + (1 << 10) + (5 << 11);
    eventring[k].value2 = eventring[k].value3 = -1;
  }
  nextevent = brought;
  connections[c].firstunacked = 0;
  std::vector<item> host(items + 100, items + 100 + brought), client(brought, item{});
  for (int update = 0; update < 3; update++) {
    std::copy(host.begin(), host.end(), items + 100);
    write(3);
    std::copy(client.begin(), client.end(), items + 100);
    nettest::loopback();
    readworldstate();
    if (update == 0)  // the events came in the first update and are acknowledged
      for (int k = 0; k < brought; k++) applyevent(eventring[k]);
    connections[c].firstunacked = nextevent;
    std::copy(items + 100, items + 100 + brought, client.begin());
    int shown = 0;
    for (int k = 0; k < brought; k++) {
      if (!client[k].active) continue;
      shown++;
      EXPECT_EQ(distance(client[k].position, host[k].position), 0.0f) << "item " << 100 + k << ", update " << update;
    }
    EXPECT_GE(shown, update == 0 ? 6 : brought) << "update " << update;
  }
}

// A dead player's client is served from its eye, far from its body; its human still goes
// in every update, ahead of the living near the eye.
TEST_F(worldstate, ADeadPlayersOwnHumanKeepsItsPlace) {
  for (int h = 0; h < 20; h++) makehuman(h, 1.0f + float(h) * 0.1f);
  makehuman(60, 300.0f);
  humans[60].health = 0;
  players[3].active = 1;
  players[3].human = 60;
  for (int tick = 0; tick < 10; tick++) {
    write(3);
    nettest::loopback();
    nettest::sectionentries seen = nettest::readsection();
    ASSERT_FALSE(seen.humans.empty());
    EXPECT_EQ(seen.humans[0], 60) << "tick " << tick;
  }
}

// The section is capped (a world update's header before it, room for events after it);
// with eight people on foot beside the client every list still gets its turn: the own
// human and both hands' items in every update, every loose item, car and prop within a
// few updates.
TEST_F(worldstate, EveryListGetsItsTurnUnderTheCap) {
  players[3].active = 1;
  players[3].human = 40;
  makehuman(40, 0.0f);
  for (int h = 0; h < 8; h++) makehuman(h, 1.0f + float(h) * 0.5f);
  for (int o = 0; o < 6; o++) makecar(o, 3.0f + float(o));
  fillhands(40);
  for (int i = 0; i < 12; i++) {
    items[i].active = 1;
    items[i].holder = items[i].container = -1;
    items[i].position[0] = 2.0f + float(i);
    identityrows(items[i].rows);
  }
  for (int p = 0; p < 40; p++) {
    props[p].active = 1;
    identityrows(props[p].rotation);
  }
  std::set<int> humansseen, objectsseen, itemsseen, propsseen;
  const int header = 90;  // a world update's fields before the section
  for (int tick = 0; tick < 60; tick++) {
    clearsendbuffer();
    const unsigned char zeros[header] = {};
    writebytes(zeros, 1, header);
    writeworldstate(c, 3, maxdatagram - eventreserve);
    ASSERT_LE(sentbytes(), maxdatagram - eventreserve);
    nettest::loopback();
    receivebuffer.position = header;
    nettest::sectionentries seen = nettest::readsection();
    ASSERT_TRUE(seen.complete);
    ASSERT_FALSE(seen.humans.empty());
    EXPECT_EQ(seen.humans[0], 40) << "the own human, tick " << tick;
    EXPECT_EQ(std::count(seen.items.begin(), seen.items.end(), 900), 1) << "right hand, tick " << tick;
    EXPECT_EQ(std::count(seen.items.begin(), seen.items.end(), 901), 1) << "left hand, tick " << tick;
    humansseen.insert(seen.humans.begin(), seen.humans.end());
    objectsseen.insert(seen.objects.begin(), seen.objects.end());
    itemsseen.insert(seen.items.begin(), seen.items.end());
    propsseen.insert(seen.props.begin(), seen.props.end());
  }
  EXPECT_EQ(humansseen.size(), 9u);
  EXPECT_EQ(objectsseen.size(), 6u);
  EXPECT_EQ(itemsseen.size(), 14u) << "every loose item and both in the hands";
  EXPECT_EQ(propsseen.size(), 40u);
}

// An item that an event in this update brings into the world goes in the same update's
// world state, so the client places it at once.
TEST_F(worldstate, AnItemAnEventBringsInGoesInTheSameUpdate) {
  for (int i = 0; i < 12; i++) {
    items[i].active = 1;
    items[i].holder = items[i].container = -1;
    items[i].position[0] = 1.0f;
  }
  items[700].active = 1;
  items[700].holder = items[700].container = -1;
  items[700].position[0] = 900.0f;  // far: priority 1
  for (int k = 0; k < 3; k++) write();
  eventring[0] = {};
  eventring[0].kind = updateitemevent;
  eventring[0].value1 = 700 + (1 << 10);
  nextevent = 1;
  connections[c].firstunacked = 0;
  write();
  nettest::loopback();
  nettest::sectionentries seen = nettest::readsection();
  ASSERT_FALSE(seen.items.empty());
  EXPECT_EQ(seen.items[0], 700);
}

TEST_F(worldstate, TheSectionStopsAtTheByteLimitAndKeepsTheRestWaiting) {
  for (int h = 0; h < 20; h++) makehuman(h, 1.0f);
  for (int o = 0; o < 40; o++) makecar(o, 2.0f);
  for (int p = 0; p < 128; p++) {
    props[p].active = 1;
    identityrows(props[p].rotation);
  }
  clearsendbuffer();
  worldstatecounts n = writeworldstate(c, -1, 600);
  EXPECT_LE(sendbuffer.length + (sendbuffer.bit > 0), 600);
  EXPECT_LT(n.humans, 8);
  EXPECT_GT(n.humans, 0);
  EXPECT_GT(n.objects, 0);
  EXPECT_GT(n.props, 0);
  // What did not fit keeps its priority.
  int waiting = 0;
  for (int h = 0; h < 20; h++) waiting += connections[c].humanpriority[h] > 0;
  EXPECT_EQ(waiting, 20 - n.humans);
  // The props go in turns: the next section starts where the last one stopped.
  int cursor = connections[c].propcursor;
  EXPECT_EQ(cursor, n.props);
  for (int h = 0; h < 20; h++) humans[h].active = 0;
  for (int o = 0; o < 40; o++) objects[o].active = 0;
  clearsendbuffer();
  n = writeworldstate(c, -1, 1272);
  EXPECT_GT(n.props, 0);
  EXPECT_LT(n.props, 128);
  nettest::loopback();
  nettest::sectionentries seen = nettest::readsection();
  ASSERT_FALSE(seen.props.empty());
  EXPECT_EQ(seen.props[0], cursor);
  EXPECT_EQ(connections[c].propcursor, (cursor + n.props) % 128);
}

TEST_F(worldstate, HumansReadBackWithinTheCoders) {
  makehuman(7, 10.0f);
  makehuman(8, 12.0f);
  human &walker = humans[7];
  human &rider = humans[8];
  makecar(3, 12.0f);
  rider.object = 3;
  rider.seat = 1;
  walker.health = 42;
  walker.bleeding = 1;
  float r1[3] = {0, 0.6f, 0.8f}, r2[3] = {0, -0.8f, 0.6f};
  memcpy(walker.bones[0].rows + 3, r1, sizeof r1);
  memcpy(walker.bones[0].rows + 6, r2, sizeof r2);
  for (int b = 1; b < numofbones; b++)
    for (int k = 0; k < 3; k++) {
      walker.bones[b].jointangles[k] = 0.1f * float(b) - 0.05f * float(k);
      rider.bones[b].jointangles[k] = 0.1f * float(b);
    }
  posebones(walker);
  posebones(rider);
  human sentwalker = walker, sentrider = rider;
  write();
  // The client's copies before the datagram.
  for (int b = 1; b < numofbones; b++)
    for (int k = 0; k < 3; k++) walker.bones[b].jointangles[k] = rider.bones[b].jointangles[k] = 9.0f;
  walker.health = 0;
  walker.bleeding = 0;
  nettest::loopback();
  readworldstate();
  EXPECT_EQ(walker.health, 42);
  EXPECT_EQ(walker.bleeding, 1);
  EXPECT_EQ(rider.object, 3);
  EXPECT_EQ(rider.seat, 1);
  EXPECT_EQ(walker.netstate[0].tick, tickcount);
  EXPECT_FLOAT_EQ(walker.netstate[0].position[0], 10.0f);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(walker.bones[0].rows[3 + k], r1[k], 1e-3f);
  EXPECT_NEAR(walker.bones[0].rows[0], 1.0f, 1e-3f) << "row 0 from rows 1 and 2";
  for (int b = 1; b < numofbones; b++)
    for (int k = 0; k < 3; k++) EXPECT_NEAR(walker.bones[b].jointangles[k], sentwalker.bones[b].jointangles[k], 2e-4f);
  // Seated: 9 bones (0..8); the legs keep what the client had.
  for (int b = 1; b <= righthandbone; b++) EXPECT_NEAR(rider.bones[b].jointangles[0], sentrider.bones[b].jointangles[0], 2e-4f);
  for (int b = righthandbone + 1; b < numofbones; b++) EXPECT_EQ(rider.bones[b].jointangles[0], 9.0f);
}

TEST_F(worldstate, ASeatedHumanTakesSixBonesLess) {
  makehuman(0, 1.0f);
  makecar(0, 1.0f);
  write();
  int onfoot = sendbuffer.length * 8 + sendbuffer.bit;
  humans[0].object = 0;
  write();
  int seated = sendbuffer.length * 8 + sendbuffer.bit;
  EXPECT_EQ(onfoot - seated, 6 * 3 * 16) << "18 angles less";
}

TEST_F(worldstate, ObjectsItemsAndPropsReadBack) {
  makecar(4, 2.0f);
  object &car = objects[4];
  car.velocity[0] = 2.0f;  // arrives as 127/128
  car.velocity[1] = -0.25f;
  car.rpm = 3000;
  car.wheels[1].steer = 0.5f;
  car.wheels[2].travel = 0.25f;
  items[9].active = 1;
  items[9].holder = -1;
  items[9].container = -1;
  items[9].type = 16;
  items[9].lastbill = 3;
  items[9].selectedbill = 2;
  items[9].billcodes = 0x2AAu;
  identityrows(items[9].rows);
  props[1].active = 1;
  props[1].levels = 5;
  props[1].target = 3;
  props[1].state = 0.3f;  // a real state value in [-1, 1]
  identityrows(props[1].rotation);
  props[2] = props[1];
  props[2].state = -1;
  write();
  object before = car;
  car.velocity[0] = car.velocity[1] = 0;
  car.rpm = 0;
  car.wheels[1].steer = car.wheels[2].travel = 0;
  items[9].billcodes = 0;
  items[9].lastbill = items[9].selectedbill = 0;
  props[1] = {};
  nettest::loopback();
  readworldstate();
  EXPECT_NEAR(car.velocity[0], 127.0f / 128.0f, 1e-6f);
  EXPECT_NEAR(car.velocity[1], -0.25f, 1.0f / 128);
  EXPECT_EQ(car.rpm, 3000);
  EXPECT_NEAR(car.wheels[1].steer, before.wheels[1].steer, 2 * 3.1416f / 128);
  EXPECT_NEAR(car.wheels[2].travel, 0.25f, 1.0f / 32);
  EXPECT_EQ(items[9].billcodes, 0x2AAu);
  EXPECT_EQ(items[9].lastbill, 3);
  EXPECT_EQ(items[9].selectedbill, 2);
  EXPECT_EQ(props[1].active, 1);
  EXPECT_EQ(props[1].levels, 5);
  EXPECT_EQ(props[1].target, 3);
  EXPECT_EQ(props[1].state, 9.0f / 32) << "0.3 in the 6-bit coder";
  EXPECT_EQ(props[2].state, -31.0f / 32);
}

// Whatever vehicle a human sits in, the entry's shape (bones sent) follows the vehicle
// field the client reads, so the entries after it read right. A vehicle the section
// never carries (index 128 and up) travels as on foot with every bone.
TEST_F(worldstate, AHumanInAnyVehicleKeepsTheSectionInStep) {
  struct vehiclecase {
    int object;
    int seenvehicle;
  };
  const vehiclecase cases[] = {{3, 3}, {127, 127}, {128, -1}, {254, -1}, {255, -1}, {300, -1}, {1023, -1}};
  for (const vehiclecase &k : cases) {
    SCOPED_TRACE(k.object);
    SetUp();
    makecar(k.object < 128 ? k.object : 0, 10.0f);
    objects[k.object] = objects[k.object < 128 ? k.object : 0];
    makehuman(7, 10.0f);
    makehuman(8, 11.0f);
    humans[7].object = k.object;
    humans[7].seat = 0;
    for (int b = 1; b < numofbones; b++) humans[7].bones[b].jointangles[1] = 0.01f * float(b);
    posebones(humans[7]);
    humans[8].health = 33;
    humans[8].bones[0].position[2] = 4.5f;
    human sent = humans[7];
    write();
    for (int b = 1; b < numofbones; b++) humans[7].bones[b].jointangles[1] = 9;
    humans[8].health = 0;
    humans[8].bones[0].position[2] = 0;
    nettest::loopback();
    readworldstate();
    EXPECT_EQ(receivebuffer.failed, 0);
    EXPECT_EQ(humans[7].object, k.seenvehicle);
    EXPECT_EQ(humans[8].health, 33) << "the next entry reads right";
    EXPECT_EQ(humans[8].bones[0].position[2], 4.5f);
    int last = k.seenvehicle != -1 ? righthandbone : rightfootbone;
    for (int b = 1; b < numofbones; b++)
      EXPECT_NEAR(humans[7].bones[b].jointangles[1], b <= last ? sent.bones[b].jointangles[1] : 9.0f, 2e-4f) << b;
  }
}

// The bond solver moves a body's bones after the human step has recorded its joint
// angles: the client receives the body as it stands when the update is written.
TEST_F(worldstate, TheBodyTravelsAsItStandsWhenWritten) {
  makehuman(7, 10.0f);
  human &hu = humans[7];
  for (int b = 1; b < numofbones; b++) hu.bones[b].jointangles[0] = 0.05f * float(b);
  posebones(hu);
  // The solver turns the right forearm and hand a little; the recorded angles stay.
  const float axis[3] = {0, 0, 1};
  rotatematrixaroundaxis(hu.bones[rightforearmbone].rows, axis, 0.3f);
  rotatematrixaroundaxis(hu.bones[righthandbone].rows, axis, 0.3f);
  human host = hu;
  write();
  for (humanbone &b : hu.bones) identityrows(b.rows);
  nettest::loopback();
  readworldstate();
  for (int b = 0; b < numofbones; b++)
    for (int k = 0; k < 9; k++) EXPECT_NEAR(hu.bones[b].rows[k], host.bones[b].rows[k], 1e-3f) << "bone " << b;
}

// A client joining reads the world state of a tick before it applies that tick's events:
// a human and a car the state carries before the events bring them in keep what it said,
// so the first frame draws the body whole and the wheels where they are.
TEST_F(worldstate, WhatComesBeforeTheEventsThatBringItIsKept) {
  makehuman(7, 10.0f);
  for (int b = 1; b < numofbones; b++) humans[7].bones[b].jointangles[2] = 0.02f * float(b);
  posebones(humans[7]);
  makecar(4, 12.0f);
  objects[4].wheels[2].travel = 0.25f;
  human host = humans[7];
  write();
  humans[7] = {};
  humans[7].object = humans[7].player = -1;
  objects[4] = {};
  nettest::loopback();
  readworldstate();
  EXPECT_EQ(humans[7].active, 0) << "the event has not come yet";
  for (int b = 0; b < numofbones; b++) EXPECT_LT(distance(humans[7].bones[b].position, host.bones[b].position), 1e-3f) << b;
  EXPECT_EQ(objects[4].wheels[2].travel, 0.25f);
}

// Twenty cars turning near the client, one with a driver: most ticks a car goes at level 2
// (its place only) or level 1 while its driver goes in full. The host's seat step gives
// the driver's pelvis its car's rows after the car moved, so on the client the car and the
// body in it turn as the host has them every tick the driver came, not as they were when
// the car's own rows last came.
TEST_F(worldstate, ACarTurnsWithTheBodySeatedInIt) {
  for (int o = 0; o < 20; o++) {
    makecar(o, 3.0f + 0.01f * float(o));
    objects[o].numofseats = 1;
    objects[o].seats[0] = {0.4f, 0.1f, -0.2f, -1};
  }
  makehuman(7, 3.0f);
  humans[7].object = 5;
  humans[7].seat = 0;
  objects[5].seats[0].human = 7;
  for (int b = 1; b < numofbones; b++) humans[7].bones[b].jointangles[0] = 0.03f * float(b);
  std::vector<object> host(objects, objects + 20), client = host;
  human hosthuman = humans[7], clienthuman = humans[7];
  const float up[3] = {0, 1, 0};
  int withoutfullrows = 0;
  for (int tick = 0; tick < 40; tick++) {
    tickcount = 100 + tick;
    // The host: every car turns, and the seat step gives the pelvis its car's rows.
    std::copy(host.begin(), host.end(), objects);
    for (int o = 0; o < 20; o++) rotatematrixaroundaxis(objects[o].rows, up, 0.03f);
    humans[7] = hosthuman;
    memcpy(humans[7].bones[pelvisbone].rows, objects[5].rows, sizeof objects[5].rows);
    posebones(humans[7]);
    write();
    std::copy(objects, objects + 20, host.begin());
    hosthuman = humans[7];
    nettest::loopback();
    nettest::sectionentries seen = nettest::readsection();
    ASSERT_EQ(seen.humans, std::vector<int>{7});
    for (size_t k = 0; k < seen.objects.size(); k++) withoutfullrows += seen.objects[k] == 5 && seen.objectlevels[k] != 0;
    withoutfullrows += std::find(seen.objects.begin(), seen.objects.end(), 5) == seen.objects.end();
    // The client.
    std::copy(client.begin(), client.end(), objects);
    humans[7] = clienthuman;
    nettest::loopback();
    readworldstate();
    placeseatedhumans();
    std::copy(objects, objects + 20, client.begin());
    clienthuman = humans[7];
    SCOPED_TRACE(tick);
    for (int k = 0; k < 9; k++) {
      EXPECT_NEAR(client[5].rows[k], host[5].rows[k], 2e-4f) << "the car's rows";
      EXPECT_NEAR(clienthuman.bones[pelvisbone].rows[k], hosthuman.bones[pelvisbone].rows[k], 2e-4f) << "the pelvis";
    }
    // The legs hang from the pelvis the client placed: a thigh keeps the pelvis's row 0.
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(clienthuman.bones[leftthighbone].rows[k], hosthuman.bones[pelvisbone].rows[k], 2e-4f) << "the thigh";
    for (int b = chestbone; b <= righthandbone; b++) {
      float onclient[3], onhost[3];
      vectorsub(onclient, clienthuman.bones[b].position, clienthuman.bones[pelvisbone].position);
      vectorsub(onhost, hosthuman.bones[b].position, hosthuman.bones[pelvisbone].position);
      EXPECT_LT(distance(onclient, onhost), 2e-3f) << "bone " << b << " sits on the pelvis as on the host";
    }
  }
  EXPECT_GT(withoutfullrows, 20) << "the car mostly went without its rows at full precision";
}

// A client's seat records follow the humans the world state seats: taken when a human
// arrives in a seat, freed when it is seen on foot or in another seat.
TEST_F(worldstate, ReceivedHumansTakeAndLeaveTheirSeatRecords) {
  for (int o : {3, 4}) {
    makecar(o, 10.0f);
    objects[o].numofseats = 2;
    for (objectseat &s : objects[o].seats) s.human = -1;
  }
  makehuman(7, 10.0f);
  int clientobject = -1, clientseat = 0;  // the client's copy before each datagram
  auto send = [&](int object, int seat) {
    humans[7].object = object;
    humans[7].seat = seat;
    write();
    humans[7].object = clientobject;
    humans[7].seat = clientseat;
    nettest::loopback();
    readworldstate();
    clientobject = humans[7].object;
    clientseat = humans[7].seat;
  };
  send(3, 1);
  EXPECT_EQ(objects[3].seats[1].human, 7);
  send(4, 0);
  EXPECT_EQ(objects[3].seats[1].human, -1);
  EXPECT_EQ(objects[4].seats[0].human, 7);
  send(-1, 0);
  EXPECT_EQ(objects[4].seats[0].human, -1);
  EXPECT_EQ(humans[7].object, -1);
}

}  // namespace

namespace {

TEST_F(worldstate, CodedRowsKeptForAPacketBuildGiveTheSameBytes) {
  for (int h = 0; h < 10; h++) makehuman(h, float(h));
  for (int o = 0; o < 10; o++) makecar(o, float(o) * 3);
  for (int p = 0; p < 20; p++) {
    props[p].active = 1;
    float r[3] = {0.3f, float(p) * 0.1f, 0.8f};
    normalize(props[p].rotation + 3, r);
    props[p].rotation[8] = 1;
  }
  int other = addconnection(0x7F000001u, 4001);
  clearsendbuffer();
  writeworldstate(c, -1, 65536);
  std::vector<unsigned char> plain(sendbuffer.bytes, sendbuffer.bytes + sendbuffer.length + 1);
  for (int k = 0; k < maxpriorities; k++) {
    connections[c].humanpriority[k] = connections[c].objectpriority[k] = connections[c].itempriority[k] = 0;
    connections[other].humanpriority[k] = connections[other].objectpriority[k] = connections[other].itempriority[k] = 0;
  }
  connections[c].propcursor = 0;
  beginrowcodes();
  clearsendbuffer();
  writeworldstate(other, -1, 65536);  // fills the codes
  clearsendbuffer();
  writeworldstate(c, -1, 65536);  // uses them
  endrowcodes();
  std::vector<unsigned char> coded(sendbuffer.bytes, sendbuffer.bytes + sendbuffer.length + 1);
  EXPECT_EQ(plain, coded);
}

// The codes kept in one packetbuild are not the next one's: a body that turns between two
// packetbuilds reaches the client turned.
TEST_F(worldstate, EachPacketBuildCodesTheRowsAfresh) {
  makehuman(3, 1.0f);
  makecar(4, 2.0f);
  for (int turn = 0; turn < 3; turn++) {
    SCOPED_TRACE(turn);
    float rows[9];
    identityrows(rows);
    const float up[3] = {0, 1, 0};
    rotatematrixaroundaxis(rows, up, 0.5f * float(turn));
    memcpy(humans[3].bones[0].rows, rows, sizeof rows);
    memcpy(objects[4].rows, rows, sizeof rows);
    beginrowcodes();
    write();
    endrowcodes();
    identityrows(humans[3].bones[0].rows);
    identityrows(objects[4].rows);
    nettest::loopback();
    readworldstate();
    for (int k = 0; k < 9; k++) {
      EXPECT_NEAR(humans[3].bones[0].rows[k], rows[k], 2e-4f) << k;
      EXPECT_NEAR(objects[4].rows[k], rows[k], 2e-4f) << k;
    }
  }
}

}  // namespace

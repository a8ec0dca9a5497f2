// The train: spawning, standing at a station with the door open, the turnarounds and the
// level-crossing flag.
#include "tests/vehicles/vehiclefixture.h"
#include "world/city.h"
#include "world/railway.h"

using namespace qv;
using namespace vehicletest;

namespace {

// Saves the two sidings, the first two track nodes and the intersection count, and TearDown puts
// them back, so the changes do not reach other tests. Sidings 0 and 1 become segments 40 and 41.
// Node 0 is at the carriage's spot and node 1 is 2000 away along -z.
class traintest : public vehiclefixture {
 protected:
  int o = -1;
  int savedsidings[2];
  tracknode savednodes[2];
  int savedintersections = 0;
  void SetUp() override {
    vehiclefixture::SetUp();
    memcpy(savedsidings, railwaysidings, sizeof savedsidings);
    memcpy(savednodes, tracknodes, sizeof savednodes);
    savedintersections = numofintersections;
    numofintersections = 0;
    railwaysidings[0] = 40;
    railwaysidings[1] = 41;
    tracknodes[0] = {0, {0, 2, 0}};
    tracknodes[1] = {0, {0, 2, -2000}};
    o = place(traincarriage, 0, 2, 0);
  }
  void TearDown() override {
    memcpy(railwaysidings, savedsidings, sizeof savedsidings);
    memcpy(tracknodes, savednodes, sizeof savednodes);
    numofintersections = savedintersections;
    vehiclefixture::TearDown();
  }
  object &ob() { return objects[o]; }
  // Counts this carriage's updates with the given subkind whose value is 10, the carriage's door
  // face in the type catalogue.
  int doorevents(int subkind) {
    int n = 0;
    for (const objectevent &e : updates) n += e.object == o && e.subkind == subkind && e.value == 10;
    return n;
  }
};

TEST_F(traintest, stands_1200_ticks_with_the_door_open_once) {
  // Each of the first 1199 calls raises standtimer by one; by then the door face has health 0 and
  // a single subkind-4 event was sent.
  for (int t = 1; t <= 1199; t++) {
    updatetrain(o);
    ASSERT_EQ(ob().standtimer, t);
  }
  EXPECT_EQ(ob().faces[10].facehealth, 0);
  EXPECT_EQ(doorevents(4), 1);
  EXPECT_EQ(doorevents(5), 0);
  EXPECT_EQ(ob().targetnode, 0);
  // The 1200th call resets the timer, switches the target to node 1, gives the door face health 8
  // and sends one subkind-5 event.
  updatetrain(o);
  EXPECT_EQ(ob().standtimer, 0);
  EXPECT_EQ(ob().targetnode, 1) << "heads for the other station";
  EXPECT_EQ(ob().faces[10].facehealth, 8);
  EXPECT_EQ(doorevents(4), 1);
  EXPECT_EQ(doorevents(5), 1);
  // Pulling away next tick: the carriage is driven forward (-z) at the clamped rate.
  updatetrain(o);
  EXPECT_EQ(doorevents(5), 1);
  float v = particles[ob().particles[0]].velocity[2];
  // The expected z velocity is -1.25 × 8 / 3600, about -0.00278 a tick.
  EXPECT_FLOAT_EQ(v, -1.25f * 8 / 3600);
}

TEST_F(traintest, a_push_restarts_the_count) {
  for (int t = 0; t < 500; t++) updatetrain(o);
  ob().velocity[2] = -0.02f;  // faster than 1/60 a tick
  updatetrain(o);
  EXPECT_EQ(ob().standtimer, 0);
  EXPECT_EQ(doorevents(5), 1) << "the door closes while it moves";
  ob().velocity[2] = 0;
  // Once it stands still again the count starts over from 1.
  updatetrain(o);
  EXPECT_EQ(ob().standtimer, 1);
}

TEST_F(traintest, stops_only_in_the_direction_of_the_stop_tag) {
  ob().direction = 1;
  updatetrain(o);
  // In direction 1 the carriage does not stand, and its velocity has the opposite sign to the
  // forward case.
  EXPECT_EQ(ob().standtimer, 0);
  // Cruising backwards in direction 1 at 0.4 a tick.
  float v = particles[ob().particles[0]].velocity[2];
  EXPECT_FLOAT_EQ(v, 1.25f * 8 / 3600);
}

TEST_F(traintest, turnarounds_reverse_and_the_bogies_follow) {
  spawntrain(0, tracknodes[1].position, ob().rows);
  int c = 1, f = objects[c].links[0], r = objects[c].links[1];
  objects[c].direction = 1;
  // Segment 40 is siding 0. In direction 1 it turns the carriage to direction 0, and the front
  // bogie follows.
  objects[c].segment = 40;
  updatetrain(c);
  EXPECT_EQ(objects[c].direction, 0);
  EXPECT_EQ(objects[f].direction, 0);
  // Segment 41 is siding 1. In direction 0 it turns the carriage to 1, and the rear bogie follows.
  objects[c].segment = 41;
  updatetrain(c);
  EXPECT_EQ(objects[c].direction, 1);
  EXPECT_EQ(objects[r].direction, 1);
  objects[c].segment = 41;
  updatetrain(c);
  EXPECT_EQ(objects[c].direction, 1) << "a siding of the other direction changes nothing";
}

TEST_F(traintest, level_crossing_flag) {
  // With five intersections, index 4 is the last one in use; it is placed 100 away in x and 50 up.
  numofintersections = 5;
  intersections[4].position[0] = 100;
  intersections[4].position[1] = 50;
  intersections[4].position[2] = 0;
  struct row {
    float vx;
    int near;
  };
  // Only motion toward the crossing (positive x) sets the flag; standing still or moving away
  // leaves it 0.
  for (const row &r : {row{0.1f, 1}, row{-0.1f, 0}, row{0, 0}}) {
    trainnear = 0;
    ob().velocity[0] = r.vx;
    updatetrain(o);
    EXPECT_EQ(trainnear, r.near) << r.vx;
  }
  intersections[4].position[0] = 161;
  trainnear = 0;
  ob().velocity[0] = 0.1f;
  updatetrain(o);
  EXPECT_EQ(trainnear, 0) << "farther than 160";
}

TEST_F(traintest, spawning) {
  int before = numofbonds;
  // Only kind 0 spawns here; kind 1 returns -1, and slot 1 stays free for the next call.
  EXPECT_EQ(spawntrain(1, tracknodes[1].position, ob().rows), -1);
  EXPECT_EQ(findfreeobject(), 1);
  int c = spawntrain(0, tracknodes[1].position, ob().rows);
  ASSERT_EQ(c, 1);
  int f = objects[c].links[0], r = objects[c].links[1];
  EXPECT_EQ(objects[f].type, trainbogie);
  EXPECT_EQ(objects[r].kind, objectbogie);
  EXPECT_EQ(objects[f].links[0], c);
  EXPECT_EQ(objects[r].links[0], c);
  // 50 is the train type's bond count. Each bogie type has 21 bonds, of which 6 join a point to
  // itself, which leaves 15 each.
  EXPECT_EQ(numofbonds - before, 50 + 2 * 15 + 32) << "the bogies' self pairs make no bond";
  EXPECT_FLOAT_EQ(particles[objects[f].particles[4]].position[2], -2000 - 5.5f);
  EXPECT_FLOAT_EQ(particles[objects[r].particles[4]].position[1], 2 + 0.5f);
  // Deleting the carriage leaves no bogie naming its index.
  deleteobject(c);
  EXPECT_EQ(objects[f].links[0], -1);
  EXPECT_EQ(objects[r].links[0], -1);
  // No room for the whole train: nothing at all.
  for (int i = 0; i < maxobjects - 2; i++) objects[i].active = 1;
  for (int i = maxobjects - 2; i < maxobjects; i++) objects[i].active = 0;
  EXPECT_EQ(spawntrain(0, tracknodes[1].position, ob().rows), -1);
  EXPECT_EQ(objects[maxobjects - 2].active, 0);
}

}  // namespace

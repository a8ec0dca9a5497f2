// Vehicles on the demo city: a car settles on a street and drives off in the automatic
// gearbox, the helicopter climbs, the train runs its loop, and a run repeats bit for bit.
#include <cstring>
#include <vector>

#include "tests/city/democity.h"
#include "tests/support/testsupport.h"
#include "tests/vehicles/vehiclefixture.h"
#include "world/city.h"
#include "world/railway.h"
#include "world/worldhooks.h"

using namespace qv;
using namespace vehicletest;

namespace {

class democity : public ::testing::Test {
 protected:
  static qvtest::scratchfolder *scratch;
  static void SetUpTestSuite() {
    scratch = new qvtest::scratchfolder;
    citytest::loaddemocity(scratch->path().c_str());
    worldhooks = {};
    buildcity();
  }
  static void TearDownTestSuite() {
    delete scratch;
    scratch = nullptr;
  }
  eventwriterrecord saved;
  physicshookrecord savedhooks;
  void SetUp() override {
    ASSERT_GT(numofroads, 0);
    clearbodies();
    createobjecttypes();
    qv::srand(1);
    saved = eventwriters;
    savedhooks = physicshooks;
    eventwriters = {};
    eventwriters.sound = recordsound;
    eventwriters.updateobject = recordupdate;
    physicshooks.bondenginesim = bondenginesim;
    sounds.clear();
    updates.clear();
  }
  void TearDown() override {
    clearbodies();
    eventwriters = saved;
    physicshooks = savedhooks;
  }
  // Facing along dir (horizontal unit vector): the z axis is -dir.
  static void facing(float *r, const float *dir) {
    r[3] = 0, r[4] = 1, r[5] = 0;
    r[6] = -dir[0], r[7] = 0, r[8] = -dir[2];
    r[0] = r[4] * r[8] - r[5] * r[7];
    r[1] = r[5] * r[6] - r[3] * r[8];
    r[2] = r[3] * r[7] - r[4] * r[6];
  }
  // The middle of the longest road, with its direction.
  static void streetpoint(float *p, float *dir) {
    int best = 0;
    float longest = 0;
    for (int k = 0; k < numofroads; k++) {
      float d = distance(intersections[roads[k].from].position, intersections[roads[k].to].position);
      if (d > longest) longest = d, best = k;
    }
    const float *a = intersections[roads[best].from].position, *b = intersections[roads[best].to].position;
    for (int c = 0; c < 3; c++) p[c] = (a[c] + b[c]) / 2;
    memcpy(dir, roads[best].direction, sizeof(float) * 3);
  }
  static int dropped(int type, float height) {
    float p[3], dir[3], r[9];
    streetpoint(p, dir);
    facing(r, dir);
    p[1] += height;
    return createobject(type, p, nullptr, r, 0);
  }
  static void drive(int o, float column, float lever, float throttle) {
    objects[o].controls = {column, 0, lever, throttle, 0};
  }
};
qvtest::scratchfolder *democity::scratch = nullptr;

TEST_F(democity, a_car_dropped_on_a_street_settles_without_damage) {
  int o = dropped(towncar, 1.5f);
  ASSERT_GE(o, 0);
  steps(300);
  const object &ob = objects[o];
  EXPECT_EQ(ob.health, 100);
  EXPECT_LT(std::sqrt(dotproduct(ob.velocity, ob.velocity)), 0.005f);
  EXPECT_GT(ob.rows[4], 0.99f) << "upright";
  for (int w = 0; w < 4; w++) EXPECT_LT(std::fabs(ob.wheels[w].travel), 0.25f);
  EXPECT_TRUE(updates.empty());
}

TEST_F(democity, an_automatic_car_driven_forward_reaches_second_gear) {
  int o = dropped(towncar, 1.5f);
  seatdriver(o);
  steps(60);
  float start[3];
  memcpy(start, objects[o].position, sizeof start);
  int reached = -1;
  for (int t = 0; t < 600 && reached < 0; t++) {
    drive(o, 2, -1, 1);
    step();
    if (objects[o].gear == 2) reached = t;
  }
  ASSERT_GE(reached, 0) << "never left first gear";
  EXPECT_EQ(objects[o].health, 100);
  EXPECT_GT(objects[o].rpm, 2500);
  float moved[3];
  vectorsub(moved, objects[o].position, start);
  EXPECT_GT(-dotproduct(moved, objects[o].rows + 6), 20) << "forward, along -z";
}

TEST_F(democity, the_helicopter_climbs_with_full_collective) {
  int o = dropped(helicopter, 1);
  seatdriver(o);
  steps(60);
  float ground = objects[o].position[1];
  for (int t = 0; t < 900; t++) {
    objects[o].controls = {0, 0, 0, 1, 0};
    step();
  }
  EXPECT_EQ(objects[o].rpm, 2000);
  EXPECT_GT(objects[o].position[1], ground + 10);
  EXPECT_EQ(objects[o].health, 100);
}

TEST_F(democity, the_train_runs_its_loop) {
  // On the first station's segment, facing along the track towards the second.
  const float *a = tracknodes[0].position;
  float dir[3] = {tracknodes[1].position[0] - a[0], 0, tracknodes[1].position[2] - a[2]}, r[9];
  normalize(dir, dir);
  facing(r, dir);
  float p[3] = {a[0], a[1] + 1, a[2]};
  int c = spawntrain(0, p, r);
  ASSERT_GE(c, 0);
  // Stand, run to the second station, stand, turn at both sidings and come back.
  std::vector<int> targets = {0};
  int turns = 0, lastdirection = 0, tick = 0;
  for (; tick < 20000; tick++) {
    step();
    const object &ob = objects[c];
    if (ob.targetnode != targets.back()) targets.push_back(ob.targetnode);
    if (ob.direction != lastdirection) turns++, lastdirection = ob.direction;
    if (targets.size() == 3 && turns == 2 && ob.standtimer > 60) break;
  }
  EXPECT_LT(tick, 20000) << "no lap";
  EXPECT_EQ(targets, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(turns, 2);
  EXPECT_LT(distance(objects[c].position, tracknodes[0].position), 32) << "back at the first station";
  int opened = 0, closed = 0;
  for (const objectevent &e : updates) opened += e.subkind == 4, closed += e.subkind == 5;
  // Open at each station stop (and for a tick wherever it halts near the station it heads
  // for, as when it turns at the siding before it); open now.
  EXPECT_GE(opened, 3);
  EXPECT_EQ(opened, closed + 1);
  EXPECT_EQ(objects[c].health, 100);
}

// A car driving into a parked van and the helicopter taking off, twice from the same start:
// particles and object records must agree bit for bit.
TEST_F(democity, the_same_run_twice_is_bit_identical) {
  std::vector<unsigned char> first;
  for (int run = 0; run < 2; run++) {
    clearbodies();
    qv::srand(1);
    int car = dropped(towncar, 1.5f);
    float p[3], dir[3], r[9];
    streetpoint(p, dir);
    facing(r, dir);
    vectormultiplyadd(p, p, dir, 30);
    p[1] += 2;
    createobject(van, p, nullptr, r, 3);
    vectormultiplyadd(p, p, dir, -60);
    p[1] += 1;
    int heli = createobject(helicopter, p, nullptr, r, 0);
    seatdriver(car, 0);
    seatdriver(heli, 1);
    for (int t = 0; t < 400; t++) {
      drive(car, 2, -1, 1);
      objects[heli].controls = {0.1f, 0.2f, 0, 1, 0};
      step();
    }
    ASSERT_GT(numofparticles, 0);
    const unsigned char *p0 = reinterpret_cast<const unsigned char *>(particles);
    const unsigned char *o0 = reinterpret_cast<const unsigned char *>(objects);
    std::vector<unsigned char> bytes(p0, p0 + sizeof(particle) * size_t(numofparticles));
    bytes.insert(bytes.end(), o0, o0 + sizeof objects);
    if (run == 0)
      first = bytes;
    else
      EXPECT_TRUE(bytes == first) << "the second run differs";
  }
}

}  // namespace

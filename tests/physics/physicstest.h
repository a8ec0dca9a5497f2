// Shared set-up of the physics tests: empty tables, no vehicles, no humans.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "frame/platform.h"
#include "humans/humans.h"
#include "physics/physics.h"
#include "vehicles/vehicles.h"
#include "world/props.h"
#include "world/world.h"

namespace physicstest {

inline void clearworld() {
  qv::numofparticles = 0;
  qv::numofbonds = 0;
  qv::numofpermanentbonds = 0;
  memset(qv::objects, 0, sizeof qv::objects);
  memset(qv::humans, 0, sizeof qv::humans);
  memset(qv::items, 0, sizeof qv::items);
}

// The landscape as a flat plane at height y under the middle of the map.
inline void flatground(float y) {
  memset(qv::landscape.heights, 0, sizeof qv::landscape.heights);
  qv::landscape.origin[0] = -8192;
  qv::landscape.origin[1] = y;
  qv::landscape.origin[2] = -8192;
}

// A level of flat ground at y = 0 and nothing else (no worlds, no props) while a test
// runs; leave puts the landscape's place back.
struct flatlevel {
  float savedorigin[3];
  void enter() {
    for (int w = 0; w < qv::maxworlds; w++) qv::worlds[w].active = 0;
    qv::clearprops();
    memcpy(savedorigin, qv::landscape.origin, sizeof savedorigin);
    flatground(0);
  }
  void leave() { memcpy(qv::landscape.origin, savedorigin, sizeof savedorigin); }
};

class physicsfixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedsse = qv::hassse41;
    clearworld();
  }
  void TearDown() override {
    clearworld();
    qv::hassse41 = savedsse;
  }
  int particleat(float x, float y, float z, float mass = 1.0f, int object = -1) {
    float p[3] = {x, y, z};
    return qv::createparticle(0, p, nullptr, mass, object);
  }
  int savedsse = 0;
};

}  // namespace physicstest

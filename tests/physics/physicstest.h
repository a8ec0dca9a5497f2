// Shared set-up of the physics tests: empty tables, no vehicles, no humans.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "frame/platform.h"
#include "humans/humans.h"
#include "physics/physics.h"
#include "vehicles/vehicles.h"

namespace physicstest {

inline void clearworld() {
  qv::numofparticles = 0;
  qv::numofbonds = 0;
  qv::numofpermanentbonds = 0;
  memset(qv::objects, 0, sizeof qv::objects);
  memset(qv::humans, 0, sizeof qv::humans);
}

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

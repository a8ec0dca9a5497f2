// Shared set-up of the vehicle tests: empty tables, the types built, flat ground at y = 0
// (the landscape), no worlds or props, and recorders in the event writers.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "physics/physics.h"
#include "tests/physics/physicstest.h"
#include "vehicles/vehicles.h"
#include "world/props.h"
#include "world/world.h"

namespace vehicletest {

struct soundevent {
  int sound;
  float position[3];
  float gain, pitch;
};
struct objectevent {
  int object, subkind, value;
};
inline std::vector<soundevent> sounds;
inline std::vector<objectevent> updates;
inline std::vector<int> creations;

inline int recordsound(int sound, const float *p, float gain, float pitch) {
  sounds.push_back({sound, {p[0], p[1], p[2]}, gain, pitch});
  return int(sounds.size());
}
inline void recordupdate(int o, int subkind, int value, const float *, const float *) {
  updates.push_back({o, subkind, value});
}
inline void recordcreate(int o) { creations.push_back(o); }

inline void clearbodies() { physicstest::clearworld(); }

// One world step as the tick runs it, without humans and items.
inline void step() {
  qv::numofpermanentbonds = qv::numofbonds;
  qv::integrateparticles();
  qv::objectsim();
  qv::bondsim();
  qv::ageobjects();
  qv::ageparticles();
  qv::agebonds();
  qv::tickcount++;
}
inline void steps(int n) {
  for (int i = 0; i < n; i++) step();
}

// A human sitting in the object's seat 0 (the seats' own code sets this when someone
// gets in).
inline int seatdriver(int o, int h = 0) {
  qv::humans[h].active = 1;
  qv::humans[h].object = o;
  qv::humans[h].seat = 0;
  qv::objects[o].seats[0].human = h;
  return h;
}

class vehiclefixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clearbodies();
    qv::createobjecttypes();
    qv::srand(1);
    qv::tickcount = 0;
    saved = qv::eventwriters;
    savedhooks = qv::physicshooks;
    savedsounds = qv::vehiclesounds;
    qv::eventwriters = {};
    qv::eventwriters.sound = recordsound;
    qv::eventwriters.updateobject = recordupdate;
    qv::eventwriters.createobject = recordcreate;
    qv::physicshooks.bondenginesim = qv::bondenginesim;
    qv::vehiclesounds = {11, 12};
    sounds.clear();
    updates.clear();
    creations.clear();
    level.enter();
  }
  void TearDown() override {
    clearbodies();
    qv::eventwriters = saved;
    qv::physicshooks = savedhooks;
    qv::vehiclesounds = savedsounds;
    level.leave();
  }
  // An object of the type at (x, y, z), facing -z, at rest.
  static int place(int type, float x, float y, float z, const float *velocity = nullptr) {
    float p[3] = {x, y, z}, r[9];
    qv::identitymatrix(r);
    return qv::createobject(type, p, velocity, r, 0);
  }
  static int seatdriver(int o, int h = 0) { return vehicletest::seatdriver(o, h); }
  static float length(const float *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
  qv::eventwriterrecord saved;
  qv::physicshookrecord savedhooks;
  qv::vehiclesoundslots savedsounds;
  physicstest::flatlevel level;
};

}  // namespace vehicletest

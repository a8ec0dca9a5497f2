// Shared set-up of the human tests: empty tables, flat ground at y = 0 (the landscape),
// no worlds or props, and recorders in the event writers.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "humans/humans.h"
#include "physics/physics.h"
#include "world/cityrecords.h"
#include "world/props.h"
#include "world/world.h"
#include "tests/physics/physicstest.h"

namespace humantest {

// What recordsound stores for each sound: its position is copied, not pointed to.
struct soundevent {
  int sound;
  float position[3];
  float gain, pitch;
};
struct hitevent {
  int hitkind;
  float position[3];
};
// Filled by the recorders below; each SetUp empties all four lists.
inline std::vector<soundevent> sounds;
inline std::vector<hitevent> hits;
inline std::vector<int> humanevents;
inline std::vector<int> playerevents;

// Returns the count after the push, so the first sound of a test gets 1, the second 2.
inline int recordsound(int sound, const float *p, float gain, float pitch) {
  sounds.push_back({sound, {p[0], p[1], p[2]}, gain, pitch});
  return int(sounds.size());
}
// Keeps only the hit's kind and position; the first and last arguments are ignored.
inline void recordhit(int, int kind, const float *p, const float *) { hits.push_back({kind, {p[0], p[1], p[2]}}); }
inline void recordhuman(int h) { humanevents.push_back(h); }
inline void recordplayer(int p) { playerevents.push_back(p); }

inline void clearbodies() {
  physicstest::clearworld();
  memset(qv::items, 0, sizeof qv::items);
}

class humanfixture : public ::testing::Test {
 protected:
  // The writers and hooks are saved before they are replaced, so TearDown can put them back. The
  // writers are emptied before the four recorders go in, so no other writer stays set. srand(1)
  // makes each test's random draws repeat run to run.
  void SetUp() override {
    clearbodies();
    qv::srand(1);
    qv::tickcount = 0;
    qv::gamemode = 0;
    qv::numofsites = 0;
    saved = qv::eventwriters;
    savedhooks = qv::humanhooks;
    qv::eventwriters = {};
    qv::eventwriters.sound = recordsound;
    qv::eventwriters.bullethit = recordhit;
    qv::eventwriters.human = recordhuman;
    qv::eventwriters.player = recordplayer;
    sounds.clear();
    hits.clear();
    humanevents.clear();
    playerevents.clear();
    level.enter();
  }
  void TearDown() override {
    clearbodies();
    qv::eventwriters = saved;
    qv::humanhooks = savedhooks;
    qv::numofsites = 0;
    level.leave();
  }
  // One world step as the tick runs it, without vehicles and items.
  static void step() {
    qv::numofpermanentbonds = qv::numofbonds;
    qv::integrateparticles();
    qv::humansim();
    qv::bondsim();
    qv::ageparticles();
    qv::agebonds();
    qv::tickcount++;
  }
  static void steps(int n) {
    for (int i = 0; i < n; i++) step();
  }
  // The pelvis goes 1.125 above the flat ground at y = 0, upright with identity rows. Returns
  // createhuman's result as given.
  static int standinghuman(float x, float z, int player = -1) {
    float p[3] = {x, 1.125f, z};
    float r[9];
    qv::identitymatrix(r);
    return qv::createhuman(p, r, player);
  }
  static float speed(const float *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
  // False at the first bone with a non-finite position, velocity or angular momentum.
  static bool finitebody(const qv::human &h) {
    for (const qv::humanbone &b : h.bones)
      for (int k = 0; k < 3; k++)
        if (!std::isfinite(b.position[k]) || !std::isfinite(b.velocity[k]) ||
            !std::isfinite(b.angularmomentum[k]))
          return false;
    return true;
  }
  // The largest gap between the two points that a point joint holds together.
  static float largestjointgap(const qv::human &h) {
    // Each pin's two bond anchors are turned into world space by their bones' rows and added to
    // the bone positions; the gap is the distance between the two points. Returns 0 when the body
    // has no pins.
    float worst = 0;
    for (int k = 0; k < h.numofpins; k++) {
      const qv::humanpin &p = h.pins[k];
      const qv::bond &d = qv::bonds[p.bond];
      float a[3], b[3];
      qv::rotatevector(a, d.anchora, h.bones[p.parent].rows);
      qv::rotatevector(b, d.anchorb, h.bones[p.child].rows);
      float gap[3];
      for (int c = 0; c < 3; c++)
        gap[c] = (h.bones[p.parent].position[c] + a[c]) - (h.bones[p.child].position[c] + b[c]);
      float l = speed(gap);
      if (l > worst) worst = l;
    }
    return worst;
  }
  // Set in SetUp and restored in TearDown.
  qv::eventwriterrecord saved;
  qv::humanhookrecord savedhooks;
  physicstest::flatlevel level;
};

}  // namespace humantest

// Shared set-up of the item tests: the human fixture (flat ground at y = 0, empty tables,
// recorders) with the item and bullet types filled, an empty item table and bullet
// table, and recorders for the item, item-info and bullet events.
#pragma once
#include <vector>

#include "humans/items.h"
#include "tests/humans/humanfixture.h"

namespace itemtest {

struct bulletevent {
  int type;
  float position[3], velocity[3];
  int gun;
};
inline std::vector<int> itemevents;
inline std::vector<int> infoevents;
inline std::vector<bulletevent> shots;

inline int recorditem(int i) {
  itemevents.push_back(i);
  return 1;
}
inline void recordinfo(int i) { infoevents.push_back(i); }
inline void recordbullet(int t, const float *p, const float *v, int gun) {
  shots.push_back({t, {p[0], p[1], p[2]}, {v[0], v[1], v[2]}, gun});
}

class itemfixture : public humantest::humanfixture {
 protected:
  void SetUp() override {
    humanfixture::SetUp();
    qv::initbullettypes();
    qv::inititemtypes();
    qv::clearitems();
    qv::bulletcount = 0;
    savedhooks = qv::itemhooks;
    qv::itemhooks = {};
    qv::eventwriters.item = recorditem;
    qv::eventwriters.iteminfo = recordinfo;
    qv::eventwriters.bullet = recordbullet;
    itemevents.clear();
    infoevents.clear();
    shots.clear();
  }
  void TearDown() override {
    qv::clearitems();
    qv::bulletcount = 0;
    qv::itemhooks = savedhooks;
    humanfixture::TearDown();
  }
  static int make(int type, float x = 0, float y = 1, float z = 0) {
    float p[3] = {x, y, z}, r[9];
    qv::identitymatrix(r);
    return qv::createitem(type, p, nullptr, r);
  }
  // One world step as the tick runs it, with the items and without vehicles.
  static void worldstep() {
    qv::numofpermanentbonds = qv::numofbonds;
    qv::integrateparticles();
    qv::humansim();
    qv::simitems();
    qv::bondsim();
    qv::updateitemstates();
    qv::ageitems();
    qv::ageparticles();
    qv::agebonds();
    qv::tickcount++;
  }
  static void worldsteps(int n) {
    for (int k = 0; k < n; k++) worldstep();
  }
  qv::itemhookrecord savedhooks;
};

}  // namespace itemtest

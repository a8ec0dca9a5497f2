// Shared set-up of the ray cast and contact tests: world 0 of one region with cells of 4
// units, the landscape far below unless a test raises it, no props, and block pieces,
// collision models and landscape heights that the tests make and that are put back after.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "world/itemtypes.h"
#include "physics/queries.h"
#include "world/blocks.h"
#include "world/props.h"
#include "world/world.h"

namespace leveltest {

const int allfacesvalue = 0x40000000 | 0x3F | (0xFF << 6);  // every face shown and solid
const uint16_t plainwords[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const int testmodel = 200;  // a collision model number no test data uses

// The top face of a structure cell counts only when its shown bit and its material bit
// are both set: the cell values of the four combinations.
struct topfacecase {
  const char *name;
  int value;
  int solid;
};
const int topface = 5;
const topfacecase topfacecases[] = {
    {"shown and solid", allfacesvalue, 1},
    {"face bit clear", allfacesvalue & ~(1 << topface), 0},
    {"material bit clear", allfacesvalue & ~(1 << (6 + topface)), 0},
    {"both clear", allfacesvalue & ~(1 << topface) & ~(1 << (6 + topface)), 0},
};

inline int pieceorigin(int id, int broken = 0) {
  return int(0x80000000u | uint32_t(broken) << 16 | uint32_t(id));
}

inline void expectvec(const float *got, float x, float y, float z, const char *what) {
  EXPECT_NEAR(got[0], x, 1e-4f) << what;
  EXPECT_NEAR(got[1], y, 1e-4f) << what;
  EXPECT_NEAR(got[2], z, 1e-4f) << what;
}

// The geometry of a block piece, kept alive for the record that points into it.
struct piecedata {
  std::vector<float> positions;
  std::vector<int> quads, materials, flags, triangles, trianglematerials;
};

class levelfixture : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(savedlandscapeorigin, qv::landscape.origin, sizeof savedlandscapeorigin);
    // The ground far below everything, unless a test raises it.
    qv::landscape.origin[0] = -4096;
    qv::landscape.origin[1] = -100000;
    qv::landscape.origin[2] = -4096;
    for (int w = 0; w < qv::maxworlds; w++) qv::worlds[w].active = 0;
    const float origin[3] = {0, 0, 0};
    qv::initworld(0, origin, 1, 1, 1, 4.0f);
    qv::clearprops();
    memset(&qv::hitrecord, 0, sizeof qv::hitrecord);
  }
  void TearDown() override {
    for (int id : pieceids) memset(&qv::blockmodels[id], 0, sizeof(qv::blockmodel));
    memset(&qv::collisionmodels[testmodel], 0, sizeof(qv::collisionmodel));
    qv::clearprops();
    for (int c = 0; c < qv::maxchunks; c++)
      if (qv::chunks[c].layers)
        memset(qv::chunks[c].layers->partlistlayer, 0, sizeof qv::chunks[c].layers->partlistlayer);
    for (int w = 0; w < qv::maxworlds; w++) qv::worlds[w].active = 0;
    if (paneltype >= 0) {
      qv::itemtypes[paneltype].collisionshape = savedshape;
      qv::piecepartlists[panellist] = savedlist;
    }
    for (auto h = savedheights.rbegin(); h != savedheights.rend(); ++h)
      qv::landscape.heights[h->first] = h->second;
    memcpy(qv::landscape.origin, savedlandscapeorigin, sizeof savedlandscapeorigin);
  }

  // Block piece id made of p, sx by sy by sz cells, its first groups quads panes.
  void storepiece(int id, piecedata &p, int groups, int sx = 1, int sy = 1, int sz = 1) {
    qv::blockmodel &m = qv::blockmodels[id];
    memset(&m, 0, sizeof m);
    m.vertexcount = int(p.positions.size() / 3);
    m.positions = p.positions.data();
    m.quadcount = int(p.materials.size());
    m.quads = p.quads.data();
    m.quadmaterials = p.materials.data();
    m.quadflags = p.flags.data();
    m.trianglecount = int(p.trianglematerials.size());
    m.triangles = p.triangles.empty() ? nullptr : p.triangles.data();
    m.trianglematerials = p.trianglematerials.empty() ? nullptr : p.trianglematerials.data();
    m.quadgroups = groups;
    m.sizex = sx;
    m.sizey = sy;
    m.sizez = sz;
    pieceids.push_back(id);
  }

  // A box collision model centred on its origin, placed offset into its cell.
  void makeboxmodel(float sx, float sy, float sz, float ox = 0, float oy = 0, float oz = 0) {
    qv::collisionmodel &m = qv::collisionmodels[testmodel];
    memset(&m, 0, sizeof m);
    ASSERT_EQ(qv::addboxmesh(testmodel, 0, 0, 0, sx, sy, sz), 0);
    m.radius = std::sqrt(sx * sx + sy * sy + sz * sz) / 2;
    m.offset[0] = ox;
    m.offset[1] = oy;
    m.offset[2] = oz;
  }

  // Makes part list number list hold one part of item type itemtype, standing height above
  // a cell's floor centre; the type's shape becomes a flat 2 x 2 panel facing up at its
  // origin. Both records are put back after the test.
  void panelpartlist(int list, int itemtype, float height) {
    paneltype = itemtype;
    panellist = list;
    savedshape = qv::itemtypes[itemtype].collisionshape;
    savedlist = qv::piecepartlists[list];
    qv::itemcollisionshape &s = qv::itemtypes[itemtype].collisionshape;
    memset(&s, 0, sizeof s);
    const float v[4][3] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    memcpy(s.vertices, v, sizeof v);
    s.vertexcount = 4;
    s.facecount = 1;
    s.faces[0].cornercount = 4;
    for (int k = 0; k < 4; k++) s.faces[0].corners[k] = k;  // facing +y
    qv::piecepartlist &pl = qv::piecepartlists[list];
    memset(&pl, 0, sizeof pl);
    pl.count = 1;
    pl.parts[0].itemtype = itemtype;
    pl.parts[0].offset[1] = height;
  }

  void setheight(int x, int z, float h) {
    int i = z * qv::landscapesize + x;
    savedheights.push_back({i, qv::landscape.heights[i]});
    qv::landscape.heights[i] = h;
  }

  float savedlandscapeorigin[3];
  int paneltype = -1, panellist = 0;
  qv::itemcollisionshape savedshape;
  qv::piecepartlist savedlist;
  std::vector<int> pieceids;
  std::vector<std::pair<int, float>> savedheights;
};

}  // namespace leveltest

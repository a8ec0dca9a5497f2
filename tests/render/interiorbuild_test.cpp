// Building band interiors: pieces, panes, merged quads, placed models and part lists, the
// round-robin slot cache, material groups and the shadow fins in the vertex pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/pools.h"
#include "device/textures.h"
#include "frame/logs.h"
#include "render/chunks.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/shadowfins.h"
#include "tests/render/piecefixture.h"
#include "tests/support/testsupport.h"
#include "world/world.h"

using namespace qv;
using namespace qvtest;

namespace {

const uint16_t plainwords[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const int solid = 0x40000000;
const int panepiece = 65010, floorpiece = 65011, wallpiece = 65012;
const int glass = 41, floormaterial = 12;


class interiorbuildtest : public ::testing::Test {
 protected:
  int savedwindow;
  material savedmaterials[2];
  collisionmodel savedcollision;
  static void SetUpTestSuite() { initvertexpools(); }
  void SetUp() override {
    qvtest::emptyworlds();
    releasestaleinteriors();
    initvertexpools();
    savedwindow = windowmaterial;
    savedmaterials[0] = materials[glass];
    savedmaterials[1] = materials[floormaterial];
    savedcollision = collisionmodels[7];
    windowmaterial = glass;
    materials[glass].window = 1;
    materials[floormaterial].window = 0;
    makepiece(panepiece, {panefront, paneback, floorquad0}, 2);
    makepiece(floorpiece, {floorquad0}, 0);
    makepiece(wallpiece, {wallquad0}, 0);
  }
  void TearDown() override {
    windowmaterial = savedwindow;
    materials[glass] = savedmaterials[0];
    materials[floormaterial] = savedmaterials[1];
    collisionmodels[7] = savedcollision;
    for (int id : {panepiece, floorpiece, wallpiece}) clearblockmodel(id);
    resetinteriormodels();
  }
  // A chunk at chunk coordinates (cx, 0, cz) of world 0, made by a structure cell in its
  // top row (band 3).
  static int makechunk(int cx, int cz) {
    setcell(0, cx * 8, 7, cz * 8, solid, plainwords);
    return findcellchunk(0, cx * 8, 7, cz * 8);
  }
  static void place(int x, int y, int z, int value, int material = floormaterial) {
    uint16_t words[8];
    for (auto &w : words) w = uint16_t(material);
    placecellobject(0, x, y, z, value, words);
  }
};

int groupmaterialtriangles(const interiormodel &m, int material) {
  for (int g = 0; g < m.groupcount; g++)
    if (m.groups[g].material == material) return m.groups[g].trianglecount;
  return 0;
}

TEST_F(interiorbuildtest, StructureOnlyBandIsEmptyAndTakesNoSlot) {
  int c = makechunk(0, 0);
  interiormodelloc = 17;
  EXPECT_EQ(-1, buildinterior(c, 3));
  EXPECT_EQ(-2, chunks[c].band[3]);
  EXPECT_EQ(17, interiormodelloc);
  EXPECT_EQ(-1, buildinterior(c, 3));  // and is not looked at again
  EXPECT_EQ(-1, buildinterior(-1, 0));
  EXPECT_EQ(-1, buildinterior(maxchunks, 0));
  EXPECT_EQ(-1, buildinterior(c, 4));
  EXPECT_EQ(-1, buildinterior(findfreechunk(), 0));
}

// Each stage of a build adds its time to the profile block named after it.
TEST_F(interiorbuildtest, EveryStageOfABuildIsTimed) {
  nameframeblocks();  // names and zeroes the frame's blocks
  int c = makechunk(0, 0);
  place(0, 0, 0, pieceorigin(floorpiece));
  place(1, 2, 0, pieceorigin(panepiece));
  ASSERT_GE(buildinterior(c, 0), 0);
  for (const char *stage :
       {"buildinterior", "setupinterior", "optimizeinterior", "shadowinterior", "allocinterior", "interiorsort"}) {
    SCOPED_TRACE(stage);
    int slot = -1;
    for (int t = 0; t < numprofiletimers; t++)
      if (strcmp(profiletimers[t].name, stage) == 0) slot = t;
    ASSERT_GE(slot, 0) << "no block of that name";
    EXPECT_GT(profiletimers[slot].sum, 0u);
  }
}

TEST_F(interiorbuildtest, PiecesMergeUnlessGlassOrFlagsDiffer) {
  int c = makechunk(0, 0);
  place(0, 0, 0, pieceorigin(floorpiece));
  place(1, 0, 0, pieceorigin(floorpiece));
  int s = buildinterior(c, 0);
  ASSERT_GE(s, 0);
  EXPECT_EQ(s, chunks[c].band[0]);
  EXPECT_EQ(s, buildinterior(c, 0));  // the cached slot, built once
  const interiormodel &m = interiormodels[s];
  EXPECT_EQ(2, m.trianglecount);  // the two floors merged into one quad
  EXPECT_EQ(4, m.vertexcount);    // the merged-away corners are dropped
  ASSERT_EQ(1, m.groupcount);
  EXPECT_EQ(floormaterial, m.groups[0].material);
  // World positions: cell size 4, the floor 0.0625 cells up.
  float maxx = 0;
  for (int v = 0; v < m.vertexcount; v++) {
    EXPECT_FLOAT_EQ(0.25f, m.vertices[v].position[1]);
    maxx = std::max(maxx, m.vertices[v].position[0]);
  }
  EXPECT_FLOAT_EQ(8, maxx);

  // Glass floors never merge.
  place(0, 2, 0, pieceorigin(floorpiece), glass);
  place(1, 2, 0, pieceorigin(floorpiece), glass);
  s = buildinterior(c, 1);
  ASSERT_GE(s, 0);
  EXPECT_EQ(4, interiormodels[s].trianglecount);
  EXPECT_EQ(4, groupmaterialtriangles(interiormodels[s], glass));

  // Quads that differ only in their extra flags never merge.
  makepiece(floorpiece + 1, {floorquad0}, 0);
  blockmodels[floorpiece + 1].quadflags[0] = 2;
  place(0, 4, 0, pieceorigin(floorpiece));
  place(1, 4, 0, pieceorigin(floorpiece + 1));
  s = buildinterior(c, 2);
  ASSERT_GE(s, 0);
  EXPECT_EQ(4, interiormodels[s].trianglecount);
  clearblockmodel(floorpiece + 1);
}

TEST_F(interiorbuildtest, BrokenPanePairIsOmittedUnbrokenPanesStay) {
  int c = makechunk(0, 0);
  place(0, 0, 0, pieceorigin(panepiece));
  place(1, 0, 0, pieceorigin(panepiece, 3));  // both quads of its pair broken
  place(2, 0, 0, pieceorigin(panepiece, 1));  // only the front
  int s = buildinterior(c, 0);
  ASSERT_GE(s, 0);
  const interiormodel &m = interiormodels[s];
  // Panes: 2 + 0 + 1 quads; glass never merges.
  EXPECT_EQ(2 * 3, groupmaterialtriangles(m, glass));
  EXPECT_GE(groupmaterialtriangles(m, floormaterial), 2);
  // Groups are sorted by material and contiguous.
  int first = 0;
  for (int g = 0; g < m.groupcount; g++) {
    EXPECT_EQ(first, m.groups[g].first);
    if (g > 0) {
      EXPECT_LT(m.groups[g - 1].material, m.groups[g].material);
    }
    for (int t = 0; t < m.groups[g].trianglecount; t++) EXPECT_EQ(m.groups[g].material, m.trianglematerials[first + t]);
    first += m.groups[g].trianglecount;
  }
  EXPECT_EQ(m.trianglecount, first);
}

TEST_F(interiorbuildtest, FinsGoToThePoolOfTheSlotsQuarter) {
  int c = makechunk(0, 0);
  place(0, 0, 0, pieceorigin(wallpiece));
  place(0, 2, 0, pieceorigin(floorpiece));
  interiormodelloc = 300;
  int s = buildinterior(c, 0);
  ASSERT_EQ(300, s);
  const interiormodel &m = interiormodels[s];
  // A lone wall: two triangles, their diagonal shared with one normal, four open edges;
  // each triangle two edge fins and its two caps.
  EXPECT_EQ(2 * (2 * 6 + 6), m.fincount);
  EXPECT_EQ(2, interiorfinpool(s));
  ASSERT_GE(vertexrangeoffset(2, s), 0);
  EXPECT_LT(vertexrangeoffset(1, s), 0);
  const int at = vertexrangeoffset(2, s);
  const shadowfin *fins = reinterpret_cast<const shadowfin *>(vertexpools[2].memory + at);
  EXPECT_FLOAT_EQ(-16, fins[2].t0[3]);  // the third vertex of the first fin is extruded
  EXPECT_FLOAT_EQ(-1, fins[0].t1[2]);   // the wall faces -z
  // Its vertices are in pool 0 under the slot number.
  ASSERT_GE(vertexrangeoffset(0, s), 0);
  EXPECT_EQ(0, memcmp(vertexpools[0].memory + vertexrangeoffset(0, s), m.vertices,
                      size_t(m.vertexcount) * sizeof(interiorvertex)));
  // A floor faces straight up: no fins.
  interiormodelloc = 800;
  s = buildinterior(c, 1);
  ASSERT_EQ(800, s);
  EXPECT_EQ(0, interiormodels[s].fincount);
  EXPECT_LT(vertexrangeoffset(4, s), 0);
  // Dropping the band gives both ranges back.
  freechunkinterior(c, 0);
  EXPECT_LT(vertexrangeoffset(2, 300), 0);
  EXPECT_LT(vertexrangeoffset(0, 300), 0);
}

TEST_F(interiorbuildtest, ShadowOnlyQuadsCastButAreNotDrawn) {
  int c = makechunk(0, 0);
  makepiece(wallpiece + 1, {wallquad0}, 0);
  blockmodels[wallpiece + 1].quadflags[0] = 8;
  place(0, 0, 0, pieceorigin(wallpiece + 1));
  int s = buildinterior(c, 0);
  ASSERT_GE(s, 0);
  EXPECT_EQ(0, interiormodels[s].trianglecount);
  EXPECT_EQ(36, interiormodels[s].fincount);
  // A quad with extra 2 neither casts nor links.
  blockmodels[wallpiece + 1].quadflags[0] = 2;
  freechunkinterior(c, 0);
  s = buildinterior(c, 0);
  ASSERT_GE(s, 0);
  EXPECT_EQ(2, interiormodels[s].trianglecount);
  EXPECT_EQ(0, interiormodels[s].fincount);
  clearblockmodel(wallpiece + 1);
}

TEST_F(interiorbuildtest, PlacedModelsAndPartLists) {
  int c = makechunk(1, 0);
  collisionmodels[7].offset[0] = 1;
  collisionmodels[7].offset[1] = 0.5f;
  collisionmodels[7].offset[2] = 0;
  // Kind 7, one quarter turn, intersection 21, in cell (10, 3, 2).
  setmodelcell(0, 10, 3, 2, 7 | 1 << 10 | 21 << 12);
  setmodelcell(0, 11, 2, 2, 7);
  chunks[c].layers->partlistlayer[cellindex(12, 3, 5)] = 0x400 | 3;
  int s = buildinterior(c, 1);
  ASSERT_GE(s, 0);
  const interiormodel &m = interiormodels[s];
  EXPECT_EQ(0, m.trianglecount);
  ASSERT_EQ(2, m.placedmodelcount);
  const interiorplacedmodel &turned = m.placedmodels[0];  // y 2 comes first, then y 3
  const interiorplacedmodel &pm = m.placedmodels[1];
  EXPECT_EQ(7, pm.kind);
  EXPECT_EQ(21, pm.index);
  EXPECT_EQ(3, pm.exit);
  // The offset (1, 0.5, 0) turned a quarter about up becomes (0, 0.5, 1).
  EXPECT_NEAR(10.5f * 4 + 0, pm.position[0], 1e-5f);
  EXPECT_NEAR(3 * 4 + 0.5f, pm.position[1], 1e-5f);
  EXPECT_NEAR(2.5f * 4 + 1, pm.position[2], 1e-5f);
  EXPECT_NEAR(1, pm.axes[2], 1e-6f);  // axis 0 turned to +z
  EXPECT_NEAR(1, pm.axes[4], 1e-6f);
  EXPECT_EQ(2, turned.exit);
  EXPECT_FLOAT_EQ(11.5f * 4 + 1, turned.position[0]);
  ASSERT_EQ(1, m.partlistcount);
  EXPECT_EQ(3, m.partlists[0].partlist);
  EXPECT_FLOAT_EQ(12.5f * 4, m.partlists[0].position[0]);
  EXPECT_FLOAT_EQ(12, m.partlists[0].position[1]);
  EXPECT_FLOAT_EQ(22, m.partlists[0].position[2]);
  // Part lists alone do not make a band worth a slot.
  chunks[c].layers->partlistlayer[cellindex(12, 5, 5)] = 2;
  EXPECT_EQ(-1, buildinterior(c, 2));
  EXPECT_EQ(-2, chunks[c].band[2]);
}

TEST_F(interiorbuildtest, SlotsAreReusedRoundRobin) {
  // 257 chunks of four bands, each band holding a placed model: 1028 non-empty bands.
  std::vector<int> built;
  for (int i = 0; i < 257; i++) {
    int c = makechunk(i % 32, i / 32);
    ASSERT_GE(c, 0);
    for (int b = 0; b < numbands; b++) setmodelcell(0, (i % 32) * 8, b * 2, (i / 32) * 8, 7);
    built.push_back(c);
  }
  int first = built[0];
  for (int n = 0; n < 1024; n++) ASSERT_EQ(n, buildinterior(built[size_t(n / 4)], n % 4)) << n;
  EXPECT_EQ(0, interiormodelloc);
  // The 1025th band takes slot 0 and the first band must be built again.
  EXPECT_EQ(0, buildinterior(built[256], 0));
  EXPECT_EQ(-1, chunks[first].band[0]);
  EXPECT_EQ(built[256], interiormodels[0].owner);
  EXPECT_EQ(1, chunks[first].band[1]);  // the others keep theirs
  EXPECT_EQ(1, buildinterior(first, 0));  // seen again: into the next slot
  EXPECT_EQ(-1, chunks[first].band[1]);   // which evicted the band that had it
}

TEST_F(interiorbuildtest, ABandPastTheBuildListsIsAbandonedWithALogLine) {
  // A piece of 130 small quads casting no shadow: 520 vertices; 32 of them need more
  // than 16384.
  std::vector<quadspec> quads;
  for (int q = 0; q < 130; q++) {
    float y = float(q) / 130;
    quads.push_back({{{1, y, 0.5f}, {0, y, 0.5f}, {0, y + 0.005f, 0.5f}, {1, y + 0.005f, 0.5f}}, 1, 2});
  }
  makepiece(wallpiece + 2, quads, 0);
  int c = makechunk(0, 0);
  for (int n = 0; n < 31; n++) place(n % 8, n / 8 % 2, n / 16 * 4, pieceorigin(wallpiece + 2));
  int logged = renderlogcount;
  interiormodelloc = 5;
  EXPECT_EQ(5, buildinterior(c, 0));
  EXPECT_EQ(logged, renderlogcount);
  place(7, 1, 7, pieceorigin(wallpiece + 2));
  interiormodelloc = 6;
  EXPECT_EQ(-1, buildinterior(c, 0));
  EXPECT_EQ(logged + 1, renderlogcount);
  EXPECT_EQ(-2, chunks[c].band[0]);
  EXPECT_EQ(6, interiormodelloc);  // no slot taken
  EXPECT_EQ(-1, interiormodels[6].owner);
  clearblockmodel(wallpiece + 2);
}

}  // namespace

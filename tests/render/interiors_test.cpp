// The renderer's interior slots against the world's band entries: a slot is given back
// once the world has dropped the entry that named it (a rebuild, an object or model write,
// a world set-up), and never while its band still names it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "render/chunks.h"
#include "tests/support/testsupport.h"
#include "world/world.h"

using namespace qv;

namespace {

const uint16_t plaininteriorwords[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const int solidword = 0x40000000;
const int single = 65004;  // a 1 x 1 x 1 piece without panes, far from any file's id

int origin(int id) { return int(0x80000000u | uint32_t(id)); }

// The city's world 0 and three small worlds, all empty, nothing on the rebuild list, and
// every slot free.
class interiorstest : public ::testing::Test {
 protected:
  blockmodel saved;
  void SetUp() override {
    qvtest::emptyworlds();
    releasestaleinteriors();
    saved = blockmodels[single];
    blockmodels[single].sizex = blockmodels[single].sizey = blockmodels[single].sizez = 1;
    blockmodels[single].quadgroups = 0;
  }
  void TearDown() override { blockmodels[single] = saved; }
};

// A slot of the interior cache that looks built for (chunk, band).
void fakeinterior(int c, int b, int slot) {
  chunks[c].band[b] = slot;
  interiormodels[slot].owner = c;
  interiormodels[slot].band = b;
  interiormodels[slot].vertexcount = 3;
  interiormodels[slot].vertices = static_cast<interiorvertex *>(calloc(3, sizeof(interiorvertex)));
  interiormodels[slot].trianglecount = 1;
  interiormodels[slot].triangles = static_cast<int32_t *>(calloc(3, sizeof(int32_t)));
  interiormodels[slot].trianglematerials = static_cast<int32_t *>(calloc(1, sizeof(int32_t)));
}

TEST_F(interiorstest, RebuildReleasesEveryBandAndClearsTheFlag) {
  setcell(0, 0, 0, 0, solidword, plaininteriorwords);
  int c = findcellchunk(0, 0, 0, 0);
  fakeinterior(c, 0, 10);
  chunks[c].band[1] = -2;  // built and empty: must be built again too
  fakeinterior(c, 3, 11);
  ASSERT_EQ(1, chunks[c].rebuild);
  rebuildchunk(c);
  EXPECT_EQ(0, chunks[c].rebuild);
  EXPECT_EQ(1, chunks[c].meshstale);
  for (int b = 0; b < numbands; b++) EXPECT_EQ(-1, chunks[c].band[b]) << b;
  releasestaleinteriors();
  for (int slot : {10, 11}) {
    EXPECT_EQ(-1, interiormodels[slot].owner);
    EXPECT_EQ(nullptr, interiormodels[slot].vertices);
    EXPECT_EQ(nullptr, interiormodels[slot].triangles);
  }
  // Chunks out of range or not in use are ignored.
  rebuildchunk(-1);
  rebuildchunk(maxchunks);
  int unused = findfreechunk();
  chunks[unused].rebuild = 1;
  rebuildchunk(unused);
  EXPECT_EQ(1, chunks[unused].rebuild);
  chunks[unused].rebuild = 0;
}

TEST_F(interiorstest, ReleasingABandLeavesASlotThatWentToAnotherBand) {
  setcell(0, 0, 0, 0, solidword, plaininteriorwords);
  setcell(0, 8, 0, 0, solidword, plaininteriorwords);
  int a = findcellchunk(0, 0, 0, 0), b = findcellchunk(0, 8, 0, 0);
  fakeinterior(b, 2, 20);
  chunks[a].band[2] = 20;  // a stale entry: the slot now belongs to chunk b
  freechunkinterior(a, 2);
  EXPECT_EQ(-1, chunks[a].band[2]);
  EXPECT_EQ(b, interiormodels[20].owner);
  EXPECT_NE(nullptr, interiormodels[20].vertices);
  freechunkinterior(b, 2);
  EXPECT_EQ(-1, interiormodels[20].owner);
  freechunkinterior(-1, 0);
  freechunkinterior(maxchunks, 0);
  freechunkinterior(a, 4);
}

TEST_F(interiorstest, SetUpReleasesEveryInteriorOfEveryWorld) {
  setcell(0, 0, 0, 0, solidword, plaininteriorwords);
  setcell(1, 0, 0, 0, solidword, plaininteriorwords);
  int c0 = findcellchunk(0, 0, 0, 0), c1 = findcellchunk(1, 0, 0, 0);
  fakeinterior(c0, 0, 0);
  fakeinterior(c1, 1, 700);
  interiormodelloc = 701;
  const float zero[3] = {0, 0, 0};
  initworld(0, zero, 64, 8, 64, 4.0f);
  releasestaleinteriors();
  EXPECT_EQ(0, interiormodelloc);
  for (int s = 0; s < maxinteriormodels; s++) {
    EXPECT_EQ(-1, interiormodels[s].owner);
    EXPECT_EQ(nullptr, interiormodels[s].vertices);
  }
  // The chunk of world 1 lives on but no longer names a slot that will be handed out again.
  EXPECT_EQ(1, chunks[c1].used);
  EXPECT_EQ(-1, chunks[c1].band[1]);
}

TEST_F(interiorstest, ObjectAndModelWritesReleaseTheBandsInterior) {
  setcell(0, 0, 5, 0, solidword, plaininteriorwords);
  int c = findcellchunk(0, 0, 5, 0);
  auto build = [&](int band, int slot) {
    chunks[c].band[band] = slot;
    interiormodels[slot].owner = c;
    interiormodels[slot].band = band;
    interiormodels[slot].vertices = static_cast<interiorvertex *>(calloc(1, sizeof(interiorvertex)));
  };
  rebuildchunk(c);
  build(2, 30);
  build(1, 31);
  setmodelcell(0, 0, 5, 0, 9);
  EXPECT_EQ(9, getmodelcell(0, 0, 5, 0));
  EXPECT_EQ(-1, chunks[c].band[2]);
  releasestaleinteriors();
  EXPECT_EQ(-1, interiormodels[30].owner);
  EXPECT_EQ(nullptr, interiormodels[30].vertices);
  EXPECT_EQ(31, chunks[c].band[1]);  // another band keeps its interior
  EXPECT_EQ(0, chunks[c].rebuild);   // a model word alone does not ask for a mesh rebuild

  setobjectcell(0, 1, 2, 1, 77);
  EXPECT_EQ(-1, chunks[c].band[1]);
  releasestaleinteriors();
  EXPECT_EQ(-1, interiormodels[31].owner);
  EXPECT_EQ(1, chunks[c].rebuild);
  EXPECT_EQ(77, getobjectcell(0, 1, 2, 1));

  // A band built and found empty is built again once a piece or a model goes into it.
  rebuildchunk(c);
  chunks[c].band[3] = -2;
  setobjectcell(0, 0, 6, 0, 1);
  EXPECT_EQ(-1, chunks[c].band[3]);
  chunks[c].band[3] = -2;
  setmodelcell(0, 1, 7, 1, 3);
  EXPECT_EQ(-1, chunks[c].band[3]);
  placecellobject(0, 0, 7, 0, 5, plaininteriorwords);  // not an origin: nothing stored
  EXPECT_EQ(0, getobjectcell(0, 0, 7, 0));
  build(3, 32);
  placecellobject(0, 0, 7, 0, origin(single), plaininteriorwords);
  EXPECT_EQ(-1, chunks[c].band[3]);
  EXPECT_EQ(origin(single), getobjectcell(0, 0, 7, 0));
}

}  // namespace

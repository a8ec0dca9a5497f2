// Worlds, regions and chunks: addressing, reads that must not allocate, the region and
// chunk limits, world set-up and what it forgets, and the rebuild and shadow flags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/testsupport.h"
#include "world/world.h"

using namespace qv;

namespace {

const uint16_t plainwords[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const int solid = 0x40000000;

int usedchunks() {
  int n = 0;
  for (int c = 0; c < maxchunks; c++) n += chunks[c].used;
  return n;
}

int usedregions(int w) {
  int n = 0;
  for (int r = 0; r < maxregions; r++) n += worlds[w].regions[r].used;
  return n;
}

// The city's world 0 and three small worlds, all empty, nothing on the rebuild list.
class worldtest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::emptyworlds(); }
};

TEST_F(worldtest, ReadsOutsideOrBeforeAnyWriteGiveZeroAndAllocateNothing) {
  setcell(0, 100, 10, 100, solid, plainwords);  // one chunk and region exist
  // Cells that a coordinate just past the far side would land on if it wrapped into the
  // next row of the region table or region.
  setcell(0, 0, 10, 164, solid, plainwords);
  setcell(0, 0, 0, 64, solid, plainwords);
  int chunksbefore = usedchunks();
  int regionsbefore = usedregions(0);
  struct place {
    int w, x, y, z;
    bool outside;
  } const places[] = {
      {0, -1, 10, 100, true},  {0, 100, -1, 100, true}, {0, 100, 10, -1, true},     // negative
      {0, 4096, 10, 100, true}, {0, 100, 512, 100, true}, {0, 100, 10, 4096, true}, // 64 * size
      {0, 4096, 0, 0, true},
      {0, 1 << 30, 0, 0, true}, {0, -(1 << 30), 0, 0, true},                       // far beyond
      {-1, 100, 10, 100, true}, {4, 100, 10, 100, true},                           // no such world
      {0, 2000, 10, 2000, false},                                                  // region never written
      {0, 100, 10, 130, false},  // chunk never written, region exists
      {1, 256, 10, 100, true},   // beyond world 1 (256 cells a side)
      {1, 10, 10, 10, false},    // world 1, nothing written
  };
  for (const place &p : places) {
    SCOPED_TRACE(::testing::Message() << p.w << " " << p.x << " " << p.y << " " << p.z);
    EXPECT_EQ(0, getcell(p.w, p.x, p.y, p.z));
    EXPECT_EQ(0, getobjectcell(p.w, p.x, p.y, p.z));
    EXPECT_EQ(0, resolveobjectcell(p.w, p.x, p.y, p.z));
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(-1, getfacematerial(p.w, p.x, p.y, p.z, i));
      EXPECT_EQ(-1, getobjectmaterial(p.w, p.x, p.y, p.z, i));
    }
    EXPECT_EQ(-1, findcellchunk(p.w, p.x, p.y, p.z));
    // Writers that need an existing cell do not make one either.
    clearcell(p.w, p.x, p.y, p.z);
    setobjectcell(p.w, p.x, p.y, p.z, 5);
    setmodelcell(p.w, p.x, p.y, p.z, 5);
    placecellobject(p.w, p.x, p.y, p.z, int(0x80000000u), plainwords);
    setchunkdirty(p.w, p.x, p.y, p.z);
    setchunkshadowdirty(p.w, p.x, p.y, p.z);
    markchunkvisible(p.w, p.x, p.y, p.z);
    if (p.outside) {
      // Outside the world even the writers that create give up.
      setcell(p.w, p.x, p.y, p.z, solid, plainwords);
      setcell(p.w, p.x, p.y, p.z, int(0x80000000u), plainwords);
      setstructurecell(p.w, p.x, p.y, p.z, solid);
      setcelldecor(p.w, p.x, p.y, p.z, 1);
      EXPECT_EQ(0, getcell(p.w, p.x, p.y, p.z));
    }
  }
  EXPECT_EQ(chunksbefore, usedchunks());
  EXPECT_EQ(regionsbefore, usedregions(0));
  EXPECT_EQ(0, usedregions(1));
  // The written cells are as they were.
  EXPECT_EQ(solid | 0x3FC0 | cellallfaces, getcell(0, 100, 10, 100));
  EXPECT_EQ(solid | 0x3FC0 | cellallfaces, getcell(0, 0, 10, 164));
  EXPECT_EQ(solid | 0x3FC0 | (cellallfaces & ~cellfaceminusy), getcell(0, 0, 0, 64));
  EXPECT_EQ(0, getcell(0, 101, 10, 100));
  EXPECT_EQ(-1, getfacematerial(0, 100, 10, 100, 8));
  EXPECT_EQ(-1, getfacematerial(0, 100, 10, 100, -1));
}

TEST_F(worldtest, CellAddressingMatchesTheChunkAndRegionLayout) {
  // The last cell of the world on every axis is inside.
  setcell(0, 4095, 511, 4095, solid, plainwords);
  int c = findcellchunk(0, 4095, 511, 4095);
  ASSERT_GE(c, 0);
  EXPECT_EQ(511, chunks[c].x);
  EXPECT_EQ(63, chunks[c].y);
  EXPECT_EQ(511, chunks[c].z);
  EXPECT_EQ(0, chunks[c].world);
  EXPECT_NE(0, chunks[c].layers->structurelayer[cellindex(4095, 511, 4095)]);
  EXPECT_EQ(511, cellindex(4095, 511, 4095));
  int r = worlds[0].regiontable[(7 * 64 + 63) * 64 + 63];
  ASSERT_GE(r, 0);
  EXPECT_EQ(c, worlds[0].regions[r].chunks[511]);
  EXPECT_EQ(plainwords[5], getfacematerial(0, 4095, 511, 4095, 5));

  // A face-material word reads back zero-extended.
  const uint16_t high[8] = {0xFFFF, 0x8001, 0, 0, 0, 0, 0, 0};
  setcell(0, 9, 9, 9, solid, high);
  EXPECT_EQ(65535, getfacematerial(0, 9, 9, 9, 0));
  EXPECT_EQ(0x8001, getfacematerial(0, 9, 9, 9, 1));
}

TEST_F(worldtest, SetUpRecordsTheFrameAndRefusesBadArguments) {
  const float origin[3] = {10, 20, 30};
  initworld(2, origin, 2, 3, 4, 2.0f);
  EXPECT_EQ(1, worlds[2].active);
  EXPECT_FLOAT_EQ(0.5f, worlds[2].invcellsize);
  const float boxmax[3] = {10 + 2 * 64 * 2, 20 + 2 * 64 * 3, 30 + 2 * 64 * 4};
  for (int k = 0; k < 3; k++) {
    EXPECT_FLOAT_EQ(origin[k], worlds[2].boxmin[k]);
    EXPECT_FLOAT_EQ(boxmax[k], worlds[2].boxmax[k]);
    for (int m = 0; m < 3; m++) EXPECT_EQ(k == m ? 1.0f : 0.0f, worlds[2].axes[k * 3 + m]);
  }
  // Region and chunk coordinates are checked against the size on each axis.
  EXPECT_EQ(-1, allocregion(2, 2, 0, 0));
  EXPECT_EQ(-1, allocregion(2, 0, 3, 0));
  EXPECT_EQ(-1, allocregion(2, 0, 0, 4));
  EXPECT_EQ(-1, allocregion(2, -1, 0, 0));
  EXPECT_EQ(-1, allocregion(4, 0, 0, 0));
  int r = allocregion(2, 1, 2, 3);
  EXPECT_EQ(0, r);
  EXPECT_EQ(-1, allocchunk(2, r, 16, 0, 0));
  EXPECT_EQ(-1, allocchunk(2, r, 0, 0, -1));
  EXPECT_EQ(-1, allocchunk(2, 512, 0, 0, 0));
  EXPECT_EQ(-1, allocchunk(-1, r, 0, 0, 0));
  EXPECT_EQ(0, usedchunks());

  // A world number or size that cannot be set up leaves everything as it was.
  setcell(2, 1, 1, 1, solid, plainwords);
  initworld(4, origin, 1, 1, 1, 1.0f);
  initworld(2, origin, 0, 1, 1, 1.0f);
  initworld(2, origin, 1, -1, 1, 1.0f);
  initworld(2, origin, 1 << 20, 1 << 20, 1, 1.0f);
  EXPECT_EQ(2, worlds[2].size[0]);
  EXPECT_NE(0, getcell(2, 1, 1, 1));
}

TEST_F(worldtest, SetUpForgetsTheWorldsChunksButLeavesOtherWorlds) {
  const uint16_t words[8] = {11, 12, 13, 14, 15, 16, 17, 18};
  setcell(0, 3, 3, 3, solid, words);
  setcelldecor(0, 3, 3, 3, 0x1234);
  placecellobject(0, 3, 3, 3, int(0x80000000u), words);  // object layer and materials
  setmodelcell(0, 3, 3, 3, 9);
  int c = findcellchunk(0, 3, 3, 3);
  ASSERT_GE(c, 0);
  chunks[c].layers->partlistlayer[cellindex(3, 3, 3)] = 7;
  setcell(1, 3, 3, 3, solid, words);
  int other = findcellchunk(1, 3, 3, 3);

  const float zero[3] = {0, 0, 0};
  initworld(0, zero, 64, 8, 64, 4.0f);
  EXPECT_EQ(0, chunks[c].used);
  EXPECT_EQ(1, chunks[other].used);
  EXPECT_EQ(0, usedregions(0));
  EXPECT_EQ(0, getcell(0, 3, 3, 3));
  EXPECT_EQ(-1, getfacematerial(0, 3, 3, 3, 0));
  EXPECT_NE(0, getcell(1, 3, 3, 3));
  // The old contents still sit in the unused record.
  EXPECT_NE(0, chunks[c].layers->structurelayer[cellindex(3, 3, 3)]);

  // The next chunk taken is that record: structure, object and model layers cleared, the
  // rest as the earlier user left it.
  setcelldecor(0, 4, 3, 11, 1);  // another chunk position and cell, so cell (3, 3, 3) of the record is not rewritten
  ASSERT_EQ(c, findcellchunk(0, 4, 3, 11));
  int n = cellindex(3, 3, 3);
  EXPECT_EQ(0, chunks[c].layers->structurelayer[n]);
  EXPECT_EQ(0, chunks[c].layers->objectlayer[n]);
  EXPECT_EQ(0, chunks[c].layers->modellayer[n]);
  EXPECT_EQ(0x1234, chunks[c].layers->decorlayer[n]);
  EXPECT_EQ(7, chunks[c].layers->partlistlayer[n]);
  EXPECT_EQ(13, chunks[c].layers->facematerials[n * 8 + 2]);
  EXPECT_EQ(18, chunks[c].layers->objectmaterials[n * 8 + 7]);
  for (int b = 0; b < numbands; b++) EXPECT_EQ(-1, chunks[c].band[b]);
  EXPECT_EQ(0, chunks[c].batchcount);
  EXPECT_EQ(1, chunks[c].z);
}

TEST_F(worldtest, TheChunkBeyondTheLastIsRefusedAndItsCellStaysEmpty) {
  // 8192 chunks, one cell each, in 16 regions along x.
  for (int cx = 0; cx < 128; cx++)
    for (int cy = 0; cy < 8; cy++)
      for (int cz = 0; cz < 8; cz++) setcell(0, cx * 8, cy * 8, cz * 8, solid, plainwords);
  ASSERT_EQ(maxchunks, usedchunks());
  EXPECT_EQ(-1, findfreechunk());
  EXPECT_NE(0, getcell(0, 127 * 8, 7 * 8, 7 * 8));

  setcell(0, 128 * 8, 0, 0, solid, plainwords);
  EXPECT_EQ(0, getcell(0, 128 * 8, 0, 0));
  EXPECT_EQ(-1, getfacematerial(0, 128 * 8, 0, 0, 0));
  EXPECT_EQ(maxchunks, usedchunks());
  setstructurecell(0, 128 * 8, 0, 0, solid);
  setcelldecor(0, 128 * 8, 0, 0, 1);
  EXPECT_EQ(0, getcell(0, 128 * 8, 0, 0));
  // Writes into existing chunks still work.
  setcell(0, 1, 1, 1, solid, plainwords);
  EXPECT_NE(0, getcell(0, 1, 1, 1));

  // Setting the world up again gives every chunk back.
  const float zero[3] = {0, 0, 0};
  initworld(0, zero, 64, 8, 64, 4.0f);
  EXPECT_EQ(0, usedchunks());
  EXPECT_EQ(0, findfreechunk());
}

TEST_F(worldtest, TheRegionBeyondTheLastIsRefused) {
  const float zero[3] = {0, 0, 0};
  initworld(3, zero, 32, 1, 32, 1.0f);  // 1024 region places, 512 records
  for (int r = 0; r < maxregions; r++) setcell(3, (r & 31) * 64, 0, (r >> 5) * 64, solid, plainwords);
  EXPECT_EQ(maxregions, usedregions(3));
  EXPECT_EQ(-1, findfreeregion(3));
  EXPECT_EQ(-1, allocregion(3, 31, 0, 31));
  setcell(3, 31 * 64, 0, 31 * 64, solid, plainwords);
  EXPECT_EQ(0, getcell(3, 31 * 64, 0, 31 * 64));
  EXPECT_EQ(maxregions, usedchunks());
  // Other worlds have their own 512 regions.
  EXPECT_EQ(0, findfreeregion(1));
  initworld(3, zero, 4, 4, 4, 1.0f);
}

TEST_F(worldtest, ShadowAndVisibleFlagsMarkTheCellsBand) {
  setcell(0, 20, 0, 20, solid, plainwords);
  int c = findcellchunk(0, 20, 0, 20);
  ASSERT_GE(c, 0);
  chunks[c].shadowdirty = 0;
  for (int b = 0; b < numbands; b++) chunks[c].bandshadow[b] = chunks[c].bandvisible[b] = 0;
  chunks[c].visible = 0;
  setchunkshadowdirty(0, 20, 5, 20);
  EXPECT_EQ(1, chunks[c].shadowdirty);
  const int shadow[4] = {0, 0, 1, 0};
  for (int b = 0; b < numbands; b++) EXPECT_EQ(shadow[b], chunks[c].bandshadow[b]) << b;
  markchunkvisible(0, 22, 7, 23);
  EXPECT_EQ(1, chunks[c].visible);
  const int visible[4] = {0, 0, 0, 1};
  for (int b = 0; b < numbands; b++) EXPECT_EQ(visible[b], chunks[c].bandvisible[b]) << b;
}

TEST_F(worldtest, DirtyChunksAreHandedOutOnceInAscendingOrder) {
  // Chunks are taken in ascending order: 0, 1, 2.
  setcell(0, 0, 0, 0, solid, plainwords);
  setcell(0, 8, 0, 0, solid, plainwords);
  setcell(0, 16, 0, 0, solid, plainwords);
  int c0 = findcellchunk(0, 0, 0, 0), c1 = findcellchunk(0, 8, 0, 0), c2 = findcellchunk(0, 16, 0, 0);
  int out[maxchunks];
  ASSERT_EQ(3, takedirtychunks(out, maxchunks));
  EXPECT_EQ(0, takedirtychunks(out, maxchunks));  // taking does not clear rebuild, but does dequeue
  for (int c : {c0, c1, c2}) rebuildchunk(c);

  // Flag in descending order, twice each; take two, then the rest.
  for (int k = 0; k < 2; k++) {
    setchunkdirty(0, 16, 0, 0);
    setchunkdirty(0, 8, 0, 0);
    setchunkdirty(0, 0, 0, 0);
  }
  ASSERT_EQ(2, takedirtychunks(out, 2));
  EXPECT_EQ(c0, out[0]);
  EXPECT_EQ(c1, out[1]);
  ASSERT_EQ(1, takedirtychunks(out, maxchunks));
  EXPECT_EQ(c2, out[0]);
  EXPECT_EQ(0, takedirtychunks(out, -5));

  // A chunk rebuilt some other way, or given back by a set-up, is dropped from the list.
  setchunkdirty(0, 0, 0, 0);
  setcell(1, 0, 0, 0, solid, plainwords);
  rebuildchunk(c0);
  const float zero[3] = {0, 0, 0};
  initworld(1, zero, 4, 4, 4, 1.0f);
  EXPECT_EQ(0, takedirtychunks(out, maxchunks));

  // rebuilddirtychunks clears every flag it finds.
  setcell(0, 1, 1, 1, solid, plainwords);
  setcell(0, 17, 1, 1, solid, plainwords);
  rebuilddirtychunks();
  EXPECT_EQ(0, chunks[c0].rebuild);
  EXPECT_EQ(0, chunks[c2].rebuild);
  EXPECT_EQ(0, takedirtychunks(out, maxchunks));
}

TEST_F(worldtest, AReusedRecordWithItsFlagStillUpIsRebuilt) {
  setcell(1, 0, 0, 0, solid, plainwords);
  int c = findcellchunk(1, 0, 0, 0);
  const float zero[3] = {0, 0, 0};
  initworld(1, zero, 4, 4, 4, 1.0f);  // the chunk goes back with rebuild still 1
  int out[maxchunks];
  EXPECT_EQ(0, takedirtychunks(out, maxchunks));
  ASSERT_EQ(1, chunks[c].rebuild);
  // The next user of the record writes only a model word: no writer flags it, yet the
  // leftover flag still gets it rebuilt.
  ASSERT_EQ(c, allocchunk(2, allocregion(2, 0, 0, 0), 0, 0, 0));
  ASSERT_EQ(1, takedirtychunks(out, maxchunks));
  EXPECT_EQ(c, out[0]);
}

}  // namespace

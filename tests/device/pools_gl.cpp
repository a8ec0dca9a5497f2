// Vertex-buffer pools: allocation, block limits, compaction on free, replacement, the
// owner table, and the GL buffer holding the same bytes as the master copy.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "device/device.h"
#include "tests/support/glsupport.h"

using namespace qv;

namespace {

// Builds a repeatable byte sequence from a seed, so ranges of equal length but different seeds
// differ and a range copied to the wrong place fails a compare. For example, seed 1 gives 31 at
// index 0 and 38 at index 1. Because 7 is odd, the low byte of i * 7 repeats every 256 bytes, and
// the i >> 8 term shifts each later run of 256 so the pattern does not simply repeat.
std::vector<uint8_t> pattern(int length, int seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  for (int i = 0; i < length; i++) bytes[size_t(i)] = uint8_t(seed * 31 + i * 7 + (i >> 8));
  return bytes;
}

// Reads the bytes back from the pool's GL buffer, not from the master copy, so the tests can check
// what the GL side holds. The buffer is unbound afterwards so no later GL call in the test finds
// it still bound.
std::vector<uint8_t> readbuffer(int pool, int offset, int length) {
  std::vector<uint8_t> out(static_cast<size_t>(length));
  glBindBuffer(GL_ARRAY_BUFFER, vertexpools[pool].buffer);
  glGetBufferSubData(GL_ARRAY_BUFFER, offset, length, out.data());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return out;
}

// Every block is packed from offset 0 in entry order, its used bytes are the sum of its
// lengths, every entry's owner points back at it, and the total is right.
void checkpool(int pool) {
  const vertexpool &p = vertexpools[pool];
  int total = 0, owned = 0;
  for (int b = 0; b < p.blockcount; b++) {
    const poolblock &block = p.blocks[b];
    int position = 0;
    for (int e = 0; e < block.entrycount; e++) {
      const poolentry &entry = block.entries[e];
      // Entries must follow each other with no gap, so a hole left by a free or a replacement
      // fails here.
      ASSERT_EQ(entry.offset, position) << "block " << b << " entry " << e;
      ASSERT_GE(entry.owner, 0);
      // The owner table has to point back at this exact block and entry. Otherwise a lookup by
      // owner would find another range after entries were moved.
      ASSERT_EQ(p.owners[entry.owner].block, b);
      ASSERT_EQ(p.owners[entry.owner].entry, e);
      position += entry.length;
    }
    ASSERT_EQ(block.used, position) << "block " << b;
    // A block's used bytes stay strictly below its size, the same rule the block-limit test checks
    // from the allocation side.
    ASSERT_LT(block.used, p.blocksize);
    total += position;
    owned += block.entrycount;
  }
  ASSERT_EQ(p.total, total);
  int withrange = 0;
  // Every entry's owner was already shown to point at that entry, so equal counts mean no other
  // owner still names a block. A record left stale by a free would make withrange larger than
  // owned.
  for (int o = 0; o < maxpoolowners; o++) withrange += p.owners[o].block >= 0;
  ASSERT_EQ(withrange, owned);
}

// Each test starts from freshly initialised pools. Pool 0 must be created with a nonzero GL
// buffer, or readbuffer would read from no buffer.
class pooltest : public ::testing::Test {
 protected:
  void SetUp() override {
    initvertexpools();
    ASSERT_EQ(vertexpools[0].created, 1);
    ASSERT_NE(vertexpools[0].buffer, 0u);
  }
};

TEST_F(pooltest, FreeingTheFirstOfThreeSlidesTheOthersDown) {
  std::vector<uint8_t> a = pattern(1000, 1), b = pattern(3000, 2), c = pattern(500, 3);
  ASSERT_EQ(vboalloc(2, 40, a.data(), 1000), 1);
  ASSERT_EQ(vboalloc(2, 41, b.data(), 3000), 1);
  ASSERT_EQ(vboalloc(2, 42, c.data(), 500), 1);
  // Ranges are appended in allocation order: 0, then 0 + 1000, then 1000 + 3000 = 4000. The total
  // is 1000 + 3000 + 500 = 4500.
  EXPECT_EQ(vertexrangeoffset(2, 40), 0);
  EXPECT_EQ(vertexrangeoffset(2, 41), 1000);
  EXPECT_EQ(vertexrangeoffset(2, 42), 4000);
  EXPECT_EQ(vertexpools[2].total, 4500);
  EXPECT_EQ(readbuffer(2, 1000, 3000), b);

  // Removing the first entry slides the later entries down by its 1000 bytes and lowers their
  // entry numbers by one. The bytes move in the GL buffer as well as in the owner table, as the
  // reads that follow check.
  freevertexrange(2, 40);
  EXPECT_EQ(vertexpools[2].owners[40].block, -1);
  EXPECT_EQ(vertexpools[2].owners[41].entry, 0);
  EXPECT_EQ(vertexpools[2].owners[42].entry, 1);
  EXPECT_EQ(vertexrangeoffset(2, 41), 0);
  EXPECT_EQ(vertexrangeoffset(2, 42), 3000);
  EXPECT_EQ(vertexpools[2].blocks[0].used, 3500);
  EXPECT_EQ(vertexpools[2].total, 3500);
  EXPECT_EQ(readbuffer(2, 0, 3000), b);
  EXPECT_EQ(readbuffer(2, 3000, 500), c);
  checkpool(2);
  // Freeing an owner with nothing, or twice, changes nothing.
  freevertexrange(2, 40);
  // Owner 7 was never given a range in pool 2.
  freevertexrange(2, 7);
  EXPECT_EQ(vertexpools[2].total, 3500);
  checkpool(2);
}

TEST_F(pooltest, BlockSizeAndEntryLimits) {
  std::vector<uint8_t> big(size_t(poolblocksize), 5);
  // A range as large as the block could never leave the block below its size, so it is refused
  // with 0. A zero length is refused too, and the owner is left without a range, so its offset
  // reads -1.
  EXPECT_EQ(vboalloc(0, 1, big.data(), poolblocksize), 0);
  EXPECT_EQ(vboalloc(0, 1, big.data(), 0), 0);
  EXPECT_EQ(vertexrangeoffset(0, 1), -1);
  // 524287 bytes fit only into an empty block.
  ASSERT_EQ(vboalloc(0, 1, big.data(), 10), 1);
  // Block 0 already holds 10 bytes, so this range opens block 1. Offsets are counted across the
  // whole pool, so entry 0 of block 1 reads back as poolblocksize.
  ASSERT_EQ(vboalloc(0, 2, big.data(), poolblocksize - 1), 1);
  EXPECT_EQ(vertexpools[0].owners[2].block, 1);
  EXPECT_EQ(vertexrangeoffset(0, 2), poolblocksize);
  // A range must leave the block strictly below its size: 10 + 524277 does not fit.
  ASSERT_EQ(vboalloc(0, 3, big.data(), poolblocksize - 10), 1);
  EXPECT_EQ(vertexpools[0].owners[3].block, 2);
  checkpool(0);
}

TEST_F(pooltest, The129thRangeOfABlockGoesToTheNextBlock) {
  uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Each block takes at most 128 entries. These 128 ranges of 16 bytes use only 2048 bytes, so the
  // entry count alone sends owner 500 on to block 1.
  for (int owner = 0; owner < maxpoolentries; owner++) ASSERT_EQ(vboalloc(1, owner, bytes, 16), 1);
  EXPECT_EQ(vertexpools[1].blocks[0].entrycount, 128);
  ASSERT_EQ(vboalloc(1, 500, bytes, 16), 1);
  EXPECT_EQ(vertexpools[1].owners[500].block, 1);
  EXPECT_EQ(vertexpools[1].owners[500].entry, 0);
  // Freeing one in block 0 makes room there again.
  freevertexrange(1, 3);
  ASSERT_EQ(vboalloc(1, 501, bytes, 16), 1);
  EXPECT_EQ(vertexpools[1].owners[501].block, 0);
  EXPECT_EQ(vertexpools[1].owners[501].entry, 127);
  checkpool(1);
}

TEST_F(pooltest, AllocatingAgainReplacesTheOwnersRange) {
  std::vector<uint8_t> a = pattern(100, 1), b = pattern(200, 2), c = pattern(50, 3);
  ASSERT_EQ(vboalloc(0, 9, a.data(), 100), 1);
  ASSERT_EQ(vboalloc(0, 10, b.data(), 200), 1);
  // Allocating again for owner 9 first drops its 100-byte range, which slides owner 10 down to 0.
  // The new 50 bytes then go after it at 200, so the total is 200 + 50 = 250.
  ASSERT_EQ(vboalloc(0, 9, c.data(), 50), 1);
  EXPECT_EQ(vertexrangeoffset(0, 10), 0);
  EXPECT_EQ(vertexrangeoffset(0, 9), 200);
  EXPECT_EQ(vertexpools[0].total, 250);
  EXPECT_EQ(readbuffer(0, 200, 50), c);
  // A zero-length allocation still drops the old range.
  EXPECT_EQ(vboalloc(0, 10, b.data(), 0), 0);
  EXPECT_EQ(vertexrangeoffset(0, 10), -1);
  EXPECT_EQ(vertexrangeoffset(0, 9), 0);
  EXPECT_EQ(readbuffer(0, 0, 50), c);
  checkpool(0);
}

TEST_F(pooltest, InitEmptiesEveryPoolAndBadArgumentsAreRefused) {
  uint8_t bytes[8] = {};
  // Puts one 8-byte range in every pool, under owner pool * 3, so the re-initialisation has
  // something to clear in each.
  for (int pool = 0; pool < numvertexpools; pool++) ASSERT_EQ(vboalloc(pool, pool * 3, bytes, 8), 1);
  uint32_t buffer = vertexpools[3].buffer;
  initvertexpools();
  for (int pool = 0; pool < numvertexpools; pool++) {
    EXPECT_EQ(vertexpools[pool].total, 0);
    for (int owner = 0; owner < maxpoolowners; owner++)
      ASSERT_EQ(vertexrangeoffset(pool, owner), -1) << pool << " " << owner;
  }
  EXPECT_EQ(vertexpools[3].buffer, buffer);  // storage stays
  // A pool or owner outside its range is refused with 0. Freeing out of range leaves the pool as
  // it was.
  EXPECT_EQ(vboalloc(-1, 0, bytes, 8), 0);
  EXPECT_EQ(vboalloc(numvertexpools, 0, bytes, 8), 0);
  EXPECT_EQ(vboalloc(0, -1, bytes, 8), 0);
  EXPECT_EQ(vboalloc(0, maxpoolowners, bytes, 8), 0);
  freevertexrange(0, maxpoolowners);
  freevertexrange(numvertexpools, 0);
  EXPECT_EQ(vertexpools[0].total, 0);
}

TEST_F(pooltest, ManyAllocationsAndFreesKeepOwnersAndBufferConsistent) {
  std::map<int, std::vector<uint8_t>> expect;
  uint32_t state = 12345;
  // This is a linear congruential generator. Its low bits cycle quickly, so it drops 8 bits and
  // keeps the 24 above them.
  auto next = [&]() {
    state = state * 1103515245u + 12345u;
    return int((state >> 8) & 0xffffff);
  };
  for (int step = 0; step < 3000; step++) {
    // Up to 300 owners at lengths of up to 60000 bytes force many blocks, replacements and
    // compactions. The map keeps what each owner should hold, and freed owners are erased from it.
    int owner = next() % 300;
    if (next() % 3 == 0) {
      freevertexrange(0, owner);
      expect.erase(owner);
    } else {
      int length = 1 + next() % 60000;
      std::vector<uint8_t> bytes = pattern(length, step);
      ASSERT_EQ(vboalloc(0, owner, bytes.data(), length), 1) << "step " << step;
      expect[owner] = bytes;
    }
    // A full check every 250 steps shows roughly where the pool first went wrong.
    if (step % 250 == 0) checkpool(0);
  }
  checkpool(0);
  for (const auto &e : expect) {
    int offset = vertexrangeoffset(0, e.first);
    ASSERT_GE(offset, 0);
    // Each surviving range is compared twice, against the pool's master memory and against the GL
    // buffer, so both copies must have moved together.
    ASSERT_EQ(memcmp(vertexpools[0].memory + offset, e.second.data(), e.second.size()), 0);
    ASSERT_EQ(readbuffer(0, offset, int(e.second.size())), e.second) << "owner " << e.first;
  }
}

TEST_F(pooltest, DebugViewDrawsBarsForRanges) {
  uint8_t bytes[4096] = {};
  // One 4096-byte range in pool 1, block 0, draws the bar the comment below measures.
  ASSERT_EQ(vboalloc(1, 0, bytes, 4096), 1);
  qvtest::beginwindowdraw(1024, 640);
  drawvbopools();
  glFinish();
  // Pool 1, block 0: a bar at x = 64 from y = 576 up by 4096 / 1024 = 4 units; the red
  // free-block marker starts at column 65.
  qvtest::rgba bar = qvtest::readpixel(64, 574);
  EXPECT_GT(bar.r + bar.g + bar.b, 0);
  // Row 560 lies beyond the 4-unit bar, so that pixel must stay black.
  qvtest::rgba above = qvtest::readpixel(64, 560);
  EXPECT_EQ(above.r + above.g + above.b, 0);
  qvtest::rgba marker = qvtest::readpixel(65, 300);
  EXPECT_EQ(marker.r, 255);
  EXPECT_EQ(marker.g, 0);
}

}  // namespace

// The ".qvl" block file reader: what it accepts, what it refuses, and that a refused or
// missing file leaves nothing behind for the next piece.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/support/testsupport.h"
#include "tools/qvl.h"
#include "world/blocks.h"

using namespace qv;

namespace {

// Writes the description to a temporary stream and reads the same bytes back, so the tests can
// damage an exact file image; the size comes from ftell after writing, and a negative result gives
// an empty vector.
std::vector<unsigned char> encode(const qvldescription &d) {
  FILE *f = tmpfile();
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(writeqvlstream(f, &d), 1);
  long size = ftell(f);
  rewind(f);
  std::vector<unsigned char> bytes(size_t(size > 0 ? size : 0));
  EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
  return bytes;
}

// The write is skipped for an empty vector, so the reader gets a zero-length file. Whatever
// readblockstream returns is passed through, and the global blockfile holds whatever it left
// behind.
int readbytesasfile(const std::vector<unsigned char> &bytes) {
  FILE *f = tmpfile();
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  int ok = readblockstream(f, "test");
  fclose(f);
  return ok;
}

// The reader's header buffers in file order, then the patch and box counts.
std::vector<int> blockheader() {
  // After any refusal, the tests expect all twelve of these values to read zero.
  const blockfiledata &b = blockfile;
  return {b.version,     b.sizex,     b.sizey,      b.sizez,     b.floorside,  b.ceilingside,
          b.pluszside,   b.minusxside, b.minuszside, b.plusxside, b.patchcount, b.boxcount};
}

// Copies the int's in-memory bytes over four bytes at the offset. If the offset runs past the end,
// for example after a cut, the ASSERT fails the test and ends only this helper.
void putint(std::vector<unsigned char> &bytes, size_t offset, int value) {
  ASSERT_LE(offset + 4, bytes.size());
  memcpy(&bytes[offset], &value, 4);  // the tests run little-endian, as the files are
}

// A version-2 file of size (2, 3, 1) with two patches and two boxes.
class blockfilefixture : public ::testing::Test {
 protected:
  // Values differ field by field, so a swapped or dropped field shows on read-back. The wall patch
  // gets orders 2 and 3 and segment counts 4 and 5, and box 1 gets a slot value above 16 bits and
  // face mask 5.
  void SetUp() override {
    const float floorcorners[4][3] = {{0, 0.5f, 0}, {2, 0.5f, 0}, {2, 0.5f, 1}, {0, 0.5f, 1}};
    const float wall[4][3] = {{0, 3, 0.25f}, {2, 3, 0.25f}, {2, 0, 0.25f}, {0, 0, 0.25f}};
    qvlflatpatch(&patches[0], floorcorners, 3, 0);
    qvlflatpatch(&patches[1], wall, 6, 1);
    patches[1].uorder = 2;
    patches[1].usegments = 4;
    patches[1].vorder = 3;
    patches[1].vsegments = 5;
    qvlbox(&boxes[0], 0, 0, 0, 1, 0.25f, 1, 6, 63);
    qvlbox(&boxes[1], 1, 0, 0, 1, 2, 0.0625f, 0x10007, 5);
    memset(&d, 0, sizeof d);
    d.version = 2;
    d.sizex = 2;
    d.sizey = 3;
    d.sizez = 1;
    d.floorside = 1;
    d.ceilingside = 0;
    d.pluszside = 7;
    d.minusxside = 0;
    d.minuszside = 1;
    d.plusxside = -2;
    d.patchcount = 2;
    d.patches = patches;
    d.boxcount = 2;
    d.boxes = boxes;
  }
  blockpatch patches[2];
  blockbox boxes[2];
  qvldescription d;
};

TEST_F(blockfilefixture, writtenfilereadsbackfieldforfield) {
  qvtest::scratchfolder scratch;
  ASSERT_EQ(mkdir("data", 0755), 0);
  ASSERT_EQ(mkdir("data/block", 0755), 0);
  ASSERT_EQ(writeqvl("data/block/sample.qvl", &d), 1);
  ASSERT_EQ(loadblock("sample"), 1);

  ASSERT_EQ(blockheader(), (std::vector<int>{2, 2, 3, 1, 1, 0, 7, 0, 1, -2, 2, 2}));
  for (int i = 0; i < 2; i++) {
    const blockpatch &p = blockfile.patches[i];
    EXPECT_EQ(p.uorder, patches[i].uorder);
    EXPECT_EQ(p.usegments, patches[i].usegments);
    EXPECT_EQ(p.vorder, patches[i].vorder);
    EXPECT_EQ(p.vsegments, patches[i].vsegments);
    EXPECT_EQ(p.flags, patches[i].flags);
    EXPECT_EQ(p.autoface, patches[i].autoface);
    EXPECT_EQ(memcmp(p.points, patches[i].points, sizeof p.points), 0);
  }
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(memcmp(blockfile.boxes[i].corners, boxes[i].corners, sizeof boxes[i].corners), 0);
    EXPECT_EQ(memcmp(blockfile.boxes[i].faceslots, boxes[i].faceslots, sizeof boxes[i].faceslots), 0);
    EXPECT_EQ(blockfile.boxes[i].facemask, boxes[i].facemask);
  }
}

TEST_F(blockfilefixture, fileisexactlyitsdocumentedsize) {
  // A 44-byte header (ten ints plus the patch count), 344 bytes per patch, a 4-byte box count and
  // 124 bytes per box: 44 + 688 + 4 + 248 = 984. Version 1 ends after the patches.
  EXPECT_EQ(encode(d).size(), size_t(44 + 344 * 2 + 4 + 124 * 2));
  d.version = 1;
  EXPECT_EQ(encode(d).size(), size_t(44 + 344 * 2));
}

TEST_F(blockfilefixture, versiononefilehaspatchesandnoboxes) {
  d.version = 1;
  ASSERT_EQ(readbytesasfile(encode(d)), 1);
  EXPECT_EQ(blockfile.version, 1);
  EXPECT_EQ(blockfile.patchcount, 2);
  EXPECT_EQ(blockfile.boxcount, 0);
}

// Edge values: size 255 and 0, orders 3 and 1, and no boxes at all.
TEST_F(blockfilefixture, boundaryvaluesareaccepted) {
  d.sizex = 255;
  d.sizey = 0;
  patches[0].uorder = 3;
  patches[0].vorder = 1;
  d.boxcount = 0;
  EXPECT_EQ(readbytesasfile(encode(d)), 1);
  EXPECT_EQ(blockfile.sizex, 255);
}

// One way to spoil the 984-byte version-2 image: a cut, an overwritten int, or both.
struct damage {
  const char *name;
  size_t cut;     // keep this many bytes (0: keep all)
  size_t offset;  // then write value here (SIZE_MAX: nothing)
  int value;
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const damage &d, std::ostream *os) { *os << d.name; }

// Offsets: header ints at 0..40, patch count 40, patch 0 at 44 (uorder 44, usegments 48,
// vorder 52, vsegments 56), patch 1 at 388, box count 732, box 0 at 736.
const damage damages[] = {
    {"badversion", 0, 0, 3},
    {"versionzero", 0, 0, 0},
    {"truncatedheader", 20, SIZE_MAX, 0},
    {"truncatedbeforepatchcount", 40, SIZE_MAX, 0},
    {"truncatedpatch", 44 + 100, SIZE_MAX, 0},
    {"truncatedsecondpatch", 388 + 343, SIZE_MAX, 0},
    {"patchcountovercapacity", 0, 40, maxblockpatches + 1},
    {"patchcountbeyondfile", 0, 40, 3},
    {"negativepatchcount", 0, 40, -1},
    {"uorderzero", 0, 44, 0},
    {"uorderfour", 0, 44, 4},
    {"vorderzero", 0, 52, 0},
    {"vorderfour", 0, 52, 4},
    {"negativeorder", 0, 52, -7},
    {"usegmentszero", 0, 48, 0},
    {"negativevsegments", 0, 56, -1},
    {"hugesegments", 0, 56, 1 << 30},
    {"sizexover255", 0, 4, 256},
    {"sizeyover255", 0, 8, 256},
    {"sizezhuge", 0, 12, 0x7fffffff},
    {"negativesize", 0, 12, -1},
    {"missingboxcount", 732, SIZE_MAX, 0},
    {"boxcountovercapacity", 0, 732, maxblockboxes + 1},
    {"negativeboxcount", 0, 732, -5},
    {"boxcountbeyondfile", 0, 732, 3},
    {"truncatedbox", 736 + 124 + 60, SIZE_MAX, 0},
};

// Each damage case gets the fixture's description as its starting image.
class damagedblockfile : public blockfilefixture, public ::testing::WithParamInterface<damage> {};

// The good read comes first, so a refusal that kept the old data would show. A cut of 0 keeps
// every byte, and SIZE_MAX skips the overwrite.
TEST_P(damagedblockfile, isrefusedandleavesthebuffersempty) {
  const damage &dmg = GetParam();
  std::vector<unsigned char> bytes = encode(d);
  ASSERT_EQ(bytes.size(), size_t(984));
  // A good read first, so a refusal that kept old data would show.
  ASSERT_EQ(readbytesasfile(bytes), 1);
  ASSERT_EQ(blockfile.patchcount, 2);
  if (dmg.cut) bytes.resize(dmg.cut);
  if (dmg.offset != SIZE_MAX) putint(bytes, dmg.offset, dmg.value);
  EXPECT_EQ(readbytesasfile(bytes), 0);
  EXPECT_EQ(blockheader(), std::vector<int>(12, 0));
}

// Test names come from the damage names, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(kinds, damagedblockfile, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<damage> &info) { return std::string(info.param.name); });

TEST_F(blockfilefixture, emptyfileisrefused) { EXPECT_EQ(readbytesasfile({}), 0); }

// data/secret.qvl really exists one folder up, so "../secret" points at a readable file and must
// still be refused. Each name follows a good load, so every refusal has to clear the buffers.
TEST_F(blockfilefixture, missingorunsafenameleavesthebuffersempty) {
  qvtest::scratchfolder scratch;
  ASSERT_EQ(mkdir("data", 0755), 0);
  ASSERT_EQ(mkdir("data/block", 0755), 0);
  ASSERT_EQ(writeqvl("data/block/good.qvl", &d), 1);
  ASSERT_EQ(writeqvl("data/secret.qvl", &d), 1);
  const char *names[] = {"absent", "../secret", "a/b", "a\\b", ""};
  for (const char *name : names) {
    ASSERT_EQ(loadblock("good"), 1);
    ASSERT_EQ(blockfile.patchcount, 2);
    EXPECT_EQ(loadblock(name), 0) << name;
    EXPECT_EQ(blockheader(), std::vector<int>(12, 0)) << name;
  }
  // A null name is refused too.
  EXPECT_EQ(loadblock(nullptr), 0);
}

TEST_F(blockfilefixture, fullpatchandboxtablesfit) {
  // Both tables are filled to exactly their capacity with copies of the first patch and box; one
  // more of either is refused.
  std::vector<blockpatch> manypatches(maxblockpatches, patches[0]);
  std::vector<blockbox> manyboxes(maxblockboxes, boxes[0]);
  d.patchcount = maxblockpatches;
  d.patches = manypatches.data();
  d.boxcount = maxblockboxes;
  d.boxes = manyboxes.data();
  ASSERT_EQ(readbytesasfile(encode(d)), 1);
  EXPECT_EQ(blockfile.patchcount, maxblockpatches);
  EXPECT_EQ(blockfile.boxcount, maxblockboxes);
}

// The first description claims one patch but has no patch array. The second write fails because
// the scratch folder has no "nofolder".
TEST(blockfilewriter, refusesinconsistentdescriptions) {
  qvldescription d;
  memset(&d, 0, sizeof d);
  d.version = 2;
  d.patchcount = 1;  // but no patches
  FILE *f = tmpfile();
  EXPECT_EQ(writeqvlstream(f, &d), 0);
  fclose(f);
  qvtest::scratchfolder scratch;
  EXPECT_EQ(writeqvl("nofolder/x.qvl", &d), 0);
}

}  // namespace

// The city description: the file, damaged files and the street editing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "frame/mathlib.h"
#include "tests/city/filebytes.h"
#include "tests/support/testsupport.h"
#include "world/citydesc.h"

using namespace qv;

namespace {

using citytest::putint;
using citytest::readwhole;
using citytest::writewhole;

// Every test starts from an empty description with new streets 3 cells wide on each side, since
// makecity leaves the widths at 2 and 4 and addstreet takes its widths from these globals; mkdir's
// result is ignored, so a data folder left from an earlier test does no harm.
class cityfixture : public ::testing::Test {
 protected:
  qvtest::scratchfolder folder;
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    mkdir("data", 0755);
    clearcity();
    newstreetwidthleft = 3;
    newstreetwidthright = 3;
  }

  // A small description: 5 nodes, 3 streets, a few map bytes, 2 buildings.
  static void makecity() {
    // The five nodes get indices 0 to 4 in the order they are added, which is why the third street
    // can name node 3 directly; it joins (144, 112) and (200, 112) along their shared row.
    clearcity();
    int a = addstreetnode(80, 5, 48);
    int b = addstreetnode(144, 7, 48);
    int c = addstreetnode(144, 5, 112);
    addstreetnode(200, 2, 112);
    addstreetnode(10, 0, 20);
    newstreetwidthleft = 2;
    newstreetwidthright = 4;
    addstreet(a, b);
    addstreet(b, c);
    addstreet(c, 3);
    snprintf(streets[1].name, sizeof streets[1].name, "Harbour Road");
    // Map bytes at the first cell, near the far corner and in between, so that a load which
    // dropped or shifted part of the map would show in the comparison.
    citymap[5 * citymapsize + 7] = 0x31;
    citymap[510 * citymapsize + 510] = 0x62;
    citymap[0] = 0x10;
    addcitybuilding("base1", 86, 6, 54, 0);
    addcitybuilding("aoffice1", 90, 6, 80, 3);
  }

  // A copy of the whole description held in memory, so that a later load, refusal or save can be
  // checked against it field by field.
  struct description {
    std::vector<streetnode> nodes;
    std::vector<street> streetlist;
    std::vector<citybuilding> buildings;
    std::vector<uint8_t> map;
  };
  static description take() {
    description d;
    d.nodes.assign(streetnodes, streetnodes + numofstreetnodes);
    d.streetlist.assign(streets, streets + numofstreets);
    d.buildings.assign(citybuildings, citybuildings + numofcitybuildings);
    d.map.assign(citymap, citymap + sizeof citymap);
    return d;
  }
  // The counts are asserted first so that the memcmp calls below never read past the stored
  // vectors; buildings are compared by field and their names as strings, so bytes after a name's
  // terminator do not count.
  static void expectsame(const description &d) {
    ASSERT_EQ(numofstreetnodes, int(d.nodes.size()));
    ASSERT_EQ(numofstreets, int(d.streetlist.size()));
    ASSERT_EQ(numofcitybuildings, int(d.buildings.size()));
    EXPECT_EQ(memcmp(streetnodes, d.nodes.data(), d.nodes.size() * sizeof(streetnode)), 0);
    EXPECT_EQ(memcmp(streets, d.streetlist.data(), d.streetlist.size() * sizeof(street)), 0);
    for (size_t i = 0; i < d.buildings.size(); i++) {
      EXPECT_STREQ(citybuildings[i].name, d.buildings[i].name);
      EXPECT_EQ(citybuildings[i].x, d.buildings[i].x);
      EXPECT_EQ(citybuildings[i].level, d.buildings[i].level);
      EXPECT_EQ(citybuildings[i].z, d.buildings[i].z);
      EXPECT_EQ(citybuildings[i].turns, d.buildings[i].turns);
    }
    EXPECT_TRUE(std::equal(d.map.begin(), d.map.end(), citymap));
  }
};

TEST_F(cityfixture, FileRoundTripsByteExactlyAndMatchesItsSize) {
  makecity();
  description written = take();
  ASSERT_EQ(savecity(), 1);
  std::vector<unsigned char> first = readwhole("data/city.qvc");
  // The size works out as 16 + 60 + 156 + 1048576 + 160 = 1048968: four 4-byte header ints, 12
  // bytes a node, 52 a street, the 1024 by 1024 map and 80 bytes a building.
  EXPECT_EQ(long(first.size()), cityfilebytes(5, 3, 2));
  EXPECT_EQ(cityfilebytes(5, 3, 2), 16L + 12 * 5 + 52 * 3 + 1048576 + 80 * 2);
  // The layout: version, node count, the nodes, the street count.
  EXPECT_EQ(first[0], 6);
  // The header's ints have their low byte first: the node count is at offset 4, and the street
  // count follows the nodes at 8 + 60 = 68.
  EXPECT_EQ(first[4], 5);
  EXPECT_EQ(first[8 + 12 * 5], 3);

  clearcity();
  // A load then a save must give back the very same bytes, so nothing is lost or reordered on the
  // way.
  ASSERT_EQ(loadcity(), 1);
  expectsame(written);
  ASSERT_EQ(savecity(), 1);
  EXPECT_EQ(readwhole("data/city.qvc"), first);

  // An empty description too.
  clearcity();
  ASSERT_EQ(savecity(), 1);
  EXPECT_EQ(long(readwhole("data/city.qvc").size()), cityfilebytes(0, 0, 0));
  // The description is filled again before the empty file is loaded, so this checks that a load
  // replaces everything rather than merging into what is there.
  makecity();
  ASSERT_EQ(loadcity(), 1);
  EXPECT_EQ(numofstreetnodes, 0);
  EXPECT_EQ(numofcitybuildings, 0);
  EXPECT_EQ(citymap[5 * citymapsize + 7], 0);
}

TEST_F(cityfixture, SavingReplacesTheFileInsteadOfOverwritingIt) {
  makecity();
  ASSERT_EQ(savecity(), 1);
  std::vector<unsigned char> old = readwhole("data/city.qvc");
  // The hard link keeps the old inode reachable: had the save written into the same file,
  // oldcity.qvc would show the new bytes.
  ASSERT_EQ(link("data/city.qvc", "oldcity.qvc"), 0);
  removestreet(0);
  ASSERT_EQ(savecity(), 1);
  EXPECT_EQ(readwhole("oldcity.qvc"), old);
  EXPECT_EQ(long(readwhole("data/city.qvc").size()), cityfilebytes(5, 2, 2));
}

TEST_F(cityfixture, DamagedFilesAreRefusedAndTheDescriptionStays) {
  makecity();
  ASSERT_EQ(savecity(), 1);
  const std::vector<unsigned char> good = readwhole("data/city.qvc");
  // The offsets follow the layout checked above: the street count at 68 and the first street at
  // 72; the building count at 72 + 156 + 1048576 = 1048804 and the first building at 1048808.
  const size_t streetcount = 8 + 12 * 5, firststreet = streetcount + 4;
  const size_t buildingcount = firststreet + 52 * 3 + 1048576, firstbuilding = buildingcount + 4;

  using damage = std::function<void(std::vector<unsigned char> &)>;
  // Each maker returns a closure holding its arguments by value, so the cases table can be built
  // before any file exists.
  auto setat = [](size_t at, int v) -> damage { return [=](std::vector<unsigned char> &b) { putint(b, at, v); }; };
  auto cutto = [](size_t n) -> damage { return [=](std::vector<unsigned char> &b) { b.resize(n); }; };
  auto fillbytes = [](size_t at, size_t n, unsigned char v) -> damage {
    return [=](std::vector<unsigned char> &b) { memset(b.data() + at, v, n); };
  };
  auto text = [](size_t at, const char *t) -> damage {
    return [=](std::vector<unsigned char> &b) { memcpy(b.data() + at, t, strlen(t) + 1); };
  };
  // logged is false only for the two wrong versions, which are refused without a line; every other
  // refusal must write exactly one line to stderr.
  struct damagecase {
    const char *name;
    damage apply;
    bool logged;
  } cases[] = {
      {"version 5", setat(0, 5), false},
      {"version 7", setat(0, 7), false},
      {"empty file", cutto(0), true},
      {"node count 1025", setat(4, 1025), true},
      {"node count negative", setat(4, -1), true},
      {"street count 513", setat(streetcount, 513), true},
      {"street count negative", setat(streetcount, -5), true},
      {"building count 8193", setat(buildingcount, 8193), true},
      {"building count negative", setat(buildingcount, -1), true},
      {"street end past the nodes", setat(firststreet + 52, 5), true},
      {"street end negative", setat(firststreet + 4, -1), true},
      {"street ends equal", setat(firststreet + 4, 0), true},  // street 0 is 0 -> 1
      {"width left negative", setat(firststreet + 12, -1), true},
      {"width right too wide", setat(firststreet + 52 * 2 + 16, 65), true},
      {"street name not terminated", fillbytes(firststreet + 52 + 20, 32, 'a'), true},
      {"building name not terminated", fillbytes(firstbuilding, 64, 'b'), true},
      {"building name with a slash", text(firstbuilding + 80, "sub/aoffice1"), true},
      {"building name with a backslash", text(firstbuilding, "a\\b"), true},
      {"building name with dots", text(firstbuilding, ".."), true},
      {"building name empty", text(firstbuilding, ""), true},
      {"building turns 4", setat(firstbuilding + 80 + 76, 4), true},
      {"node x at the least int32", setat(8, -2147483647 - 1), true},
      {"node z at the largest int32", setat(8 + 8, 2147483647), true},
      {"node x past the city world", setat(8 + 12, citycellsacross), true},
      {"node z negative", setat(8 + 12 * 4 + 8, -1), true},
      {"cut in the nodes", cutto(8 + 12 * 2 + 3), true},
      {"cut in the streets", cutto(firststreet + 52 + 30), true},
      {"cut in the map", cutto(firststreet + 52 * 3 + 1000), true},
      {"cut in the buildings", cutto(firstbuilding + 80 + 70), true},
      // Counts that do not match what follows them: the file does not end where they say.
      {"node count one too many", setat(4, 6), true},
      {"street count one too few", setat(streetcount, 2), true},
      {"building count one too few", setat(buildingcount, 1), true},
      {"a byte past the last building", [](std::vector<unsigned char> &b) { b.push_back(0); }, true},
      {"a building past the last", [&](std::vector<unsigned char> &b) {
         // The last 80 bytes are the last building, so the file holds three buildings while its
         // count says two.
         b.insert(b.end(), good.end() - 80, good.end());
       }, true},
  };
  // A different description is in memory when each bad file is read.
  clearcity();
  // A description unlike the file's is loaded by hand, so a refused load that changed anything at
  // all would show.
  addstreetnode(1, 2, 3);
  addstreetnode(1, 2, 9);
  addstreet(0, 1);
  addcitybuilding("kept", 1, 2, 3, 1);
  citymap[77] = 9;
  description before = take();
  for (const damagecase &d : cases) {
    SCOPED_TRACE(d.name);
    // Each case damages a fresh copy of the good bytes, so the cases never stack.
    std::vector<unsigned char> bytes = good;
    d.apply(bytes);
    writewhole("data/city.qvc", bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadcity(), 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), d.logged ? 1 : 0) << log;
    expectsame(before);
    // A refused load neither deletes nor rewrites the file.
    EXPECT_EQ(readwhole("data/city.qvc"), bytes) << "the refused file is kept as it is";
  }
  // A save after a refusal keeps the refused file aside and writes the description in
  // its place; the next save replaces that one.
  std::vector<unsigned char> refused = good;
  // A building count of 1 where two follow makes the file refused, as in the cases above.
  putint(refused, buildingcount, 1);
  writewhole("data/city.qvc", refused);
  testing::internal::CaptureStderr();
  ASSERT_EQ(loadcity(), 0);
  // stderr is captured across both the load and the save, because the line about keeping the
  // refused file is written by the save.
  ASSERT_EQ(savecity(), 1);
  const std::string keptlog = testing::internal::GetCapturedStderr();
  EXPECT_NE(keptlog.find("data/city.qvc, which was refused, is kept as data/city.qvc.bad"), std::string::npos)
      << keptlog;
  EXPECT_EQ(readwhole("data/city.qvc.bad"), refused);
  // The new file holds the description still in memory: 2 nodes, 1 street, 1 building.
  EXPECT_EQ(long(readwhole("data/city.qvc").size()), cityfilebytes(2, 1, 1));
  ASSERT_EQ(savecity(), 1);
  // Only the first save after a refusal sets the file aside; the second save makes no further
  // copy.
  EXPECT_FALSE(std::ifstream("data/city.qvc.bad2").good());
  unlink("data/city.qvc.bad");
  // The undamaged file is still taken, and so is one with nodes on the city world's first
  // and last cells (the builder keeps every street inside the world, so the description
  // takes nodes past the ground map's 1,024 cells).
  writewhole("data/city.qvc", good);
  EXPECT_EQ(loadcity(), 1);
  EXPECT_EQ(numofstreetnodes, 5);
  std::vector<unsigned char> edges = good;
  // Nodes keep x, height and z at offsets 0, 4 and 8; node 4 is put on the world's last column and
  // first row, and node 3 at x = citymapsize, which lies past the ground map but still inside the
  // world.
  putint(edges, 8 + 12 * 4, citycellsacross - 1);
  putint(edges, 8 + 12 * 4 + 8, 0);
  putint(edges, 8 + 12 * 3, citymapsize);
  writewhole("data/city.qvc", edges);
  EXPECT_EQ(loadcity(), 1);
  EXPECT_EQ(streetnodes[4].x, citycellsacross - 1);
  EXPECT_EQ(streetnodes[4].z, 0);
  EXPECT_EQ(streetnodes[3].x, citymapsize);
}

TEST_F(cityfixture, MissingFileLeavesTheDescription) {
  makecity();
  description before = take();
  EXPECT_EQ(loadcity(), 0);
  expectsame(before);
}

// Nodes are matched by x and z only; a different height finds the existing node and leaves its
// height unchanged.
TEST_F(cityfixture, StreetNodesAreFoundByColumnAndRow) {
  EXPECT_EQ(addstreetnode(4, 1, 9), 0);
  EXPECT_EQ(addstreetnode(9, 1, 4), 1);
  EXPECT_EQ(addstreetnode(4, 8, 9), 0);  // another height: the same node, its height kept
  EXPECT_EQ(streetnodes[0].h, 1);
  EXPECT_EQ(numofstreetnodes, 2);
  // Each filler node has its own column, so it is new and takes the next index until the table is
  // full.
  for (int i = 2; i < maxstreetnodes; i++) ASSERT_EQ(addstreetnode(i, 0, 1000), i);
  EXPECT_EQ(addstreetnode(5000, 0, 5000), -1);
  // A full table still finds an existing node.
  EXPECT_EQ(addstreetnode(4, 0, 9), 0);
}

TEST_F(cityfixture, StreetsJoinNodesInOrderAlongTheirAxis) {
  int first = addstreetnode(10, 0, 20);
  int second = addstreetnode(10, 0, 5);
  int third = addstreetnode(0, 0, 0);
  int fourth = addstreetnode(5, 0, 7);
  int west = addstreetnode(-4, 0, 5);
  int same = addstreetnode(-4, 3, 5);
  ASSERT_EQ(same, west);

  // Both nodes have x 10, so the street runs along z (axis 1), and its a end is the node with the
  // smaller z, 5.
  int s = addstreet(first, second);
  ASSERT_EQ(s, 0);
  EXPECT_EQ(streets[s].a, second);
  EXPECT_EQ(streets[s].b, first);
  EXPECT_EQ(streets[s].axis, 1);
  EXPECT_EQ(streets[s].widthleft, 3);
  EXPECT_EQ(streets[s].widthright, 3);
  EXPECT_STREQ(streets[s].name, "Street");

  EXPECT_EQ(addstreet(second, first), s);  // already joined, either way round
  EXPECT_EQ(numofstreets, 1);
  EXPECT_EQ(addstreet(third, fourth), -1);  // share neither column nor row
  EXPECT_EQ(addstreet(first, first), -1);
  // Index 99 is past the five nodes present (west and same are one node), so the street is
  // refused.
  EXPECT_EQ(addstreet(first, 99), -1);
  EXPECT_EQ(addstreet(-1, first), -1);

  newstreetwidthleft = 1;
  newstreetwidthright = 5;
  // Both nodes have z 5, so the street runs along x (axis 0) with the smaller x, -4, as its a end,
  // and it takes the widths set just before.
  int along = addstreet(second, west);  // same row: along x, the smaller x first
  ASSERT_EQ(along, 1);
  EXPECT_EQ(streets[along].axis, 0);
  EXPECT_EQ(streets[along].a, west);
  EXPECT_EQ(streets[along].b, second);
  EXPECT_EQ(streets[along].widthleft, 1);
  EXPECT_EQ(streets[along].widthright, 5);
  EXPECT_EQ(numofstreets, 2);
}

TEST_F(cityfixture, TwoNodesOnOneSpotMakeAStreetAlongX) {
  // Only reachable by file or by hand: addstreetnode would give the same node.
  numofstreetnodes = 2;
  // Both nodes share x and z, so either axis would fit; the street is made along x.
  streetnodes[0] = {3, 0, 3};
  streetnodes[1] = {3, 1, 3};
  int s = addstreet(1, 0);
  ASSERT_GE(s, 0);
  EXPECT_EQ(streets[s].axis, 0);
}

TEST_F(cityfixture, RemovingAStreetMovesTheLastIntoItsPlace) {
  for (int i = 0; i < 4; i++) addstreetnode(i * 10, 0, 0);
  addstreet(0, 1);
  addstreet(1, 2);
  addstreet(2, 3);
  // Streets 0 to 2 join 0-1, 1-2 and 2-3; removing street 0 moves street 2 (2-3) into slot 0.
  removestreet(0);
  ASSERT_EQ(numofstreets, 2);
  EXPECT_EQ(streets[0].a, 2);
  EXPECT_EQ(streets[0].b, 3);
  removestreet(1);  // the last: only the count drops
  ASSERT_EQ(numofstreets, 1);
  EXPECT_EQ(streets[0].a, 2);
  // Indices below zero or at or past the count are ignored.
  removestreet(-1);
  removestreet(1);
  EXPECT_EQ(numofstreets, 1);
  EXPECT_EQ(numofstreetnodes, 4);  // nodes are never removed here
}

TEST_F(cityfixture, StreetTableFillsUp) {
  // maxstreets + 1 nodes in one row with consecutive x, so street i joins nodes i and i + 1 and
  // each street is new.
  for (int i = 0; i <= maxstreets; i++) addstreetnode(i, 0, 0);
  for (int i = 0; i < maxstreets; i++) ASSERT_EQ(addstreet(i, i + 1), i);
  EXPECT_EQ(addstreet(0, maxstreets), -1);
  EXPECT_EQ(addstreet(0, 1), 0);  // an existing one is still found
}

}  // namespace

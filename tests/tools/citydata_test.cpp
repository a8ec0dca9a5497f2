// The demo city: what the data tool writes is read back by the game's readers and holds
// what the game rules look for.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "world/buildingfile.h"
#include "tests/support/testsupport.h"
#include "tools/citydata.h"
#include "world/buildings.h"
#include "world/citydesc.h"

using namespace qv;

namespace {

struct rect {
  int x0, z0, x1, z1;  // inclusive cells
  bool overlaps(const rect &o) const { return x0 <= o.x1 && o.x0 <= x1 && z0 <= o.z1 && o.z0 <= z1; }
};

// What a building file holds, for the checks below.
struct buildingsummary {
  // 1 when loadbuilding read the file; when it is 0, every other field stays zero.
  int read = 0;
  int sizex = 0, sizez = 0, floors = 0;
  int garagedoors = 0, spawnmarkers = 0, itemmarkers = 0, interiors = 0, windows = 0, doors = 0;
  buildingarea area0 = {};
};

// Loads the named building into the shared editedbuilding, then counts garage doors, markers,
// interiors, windows and doors over every floor.
buildingsummary summarise(const char *name) {
  buildingsummary s;
  s.read = loadbuilding(name, 0);
  if (!s.read) return s;
  const buildingtemplate &t = editedbuilding;
  s.sizex = t.sizex;
  s.sizez = t.sizez;
  s.floors = t.floors;
  s.area0 = t.areas[0];
  // Index of the piece named "garagedoor", or -1 if there is none, in which case no cell can
  // match.
  int garagepiece = -1;
  for (int i = 0; i < numpiecenames; i++)
    if (strcmp(piecenames[i], "garagedoor") == 0) garagepiece = i;
  for (int f = 0; f < t.floors; f++)
    for (int r = 0; r <= t.sizez; r++)
      for (int c = 0; c <= t.sizex; c++) {
        const buildingcell &cell = t.cells[f][r][c];
        // A garage door is a piece cell (its top three bits) whose low ten bits give the garage
        // door's piece index and whose value is structure.
        if ((cell.interior & 0xe0000000u) == buildingpiece && int(cell.interior & 0x3ff) == garagepiece &&
            cell.value == buildingstructure)
          s.garagedoors++;
        s.spawnmarkers += cell.spawnmarker > 0;
        s.itemmarkers += cell.itemmarker != 0;
        s.interiors += cell.interior == buildinginterior;
        // Each cell has two edges, along x and along z. Any of the eight window kinds counts as a
        // window, and either door kind counts as a door.
        for (int e : {cell.edgex, cell.edgez}) {
          s.windows += e >= edgewindow0 && e <= edgewindow7;
          s.doors += e == edgedoor || e == edgeoutdoor;
        }
      }
  return s;
}

TEST(citydata, WritesACityTheReadersAccept) {
  qvtest::scratchfolder folder;
  ASSERT_FALSE(folder.path().empty());
  ASSERT_EQ(writecitydata(folder.path().c_str()), 1);
  clearcity();
  ASSERT_EQ(loadcity(), 1);
  ASSERT_GT(numofstreetnodes, 4);
  ASSERT_GT(numofstreets, 0);

  // Node 4 is where the one street along z crosses the railway (tracks at z 615 to 619).
  const streetnode &crossing = streetnodes[4];
  // Nodes sit on cells of 4 units, so the node covers z*4 to z*4+4, and that span must meet the
  // tracks. For example, z 153 covers 612..616, which meets 615..619.
  EXPECT_GE(crossing.z * 4 + 4, 615);
  EXPECT_LE(crossing.z * 4, 619);
  EXPECT_GE(crossing.x * 4, 192);  // the western end of the tracks
  int alongz = 0;
  for (int s = 0; s < numofstreets; s++)
    if (streets[s].a == 4 || streets[s].b == 4) {
      EXPECT_EQ(streets[s].axis, 1);
      alongz++;
    }
  // Exactly two streets end at node 4, and both run along z, so the node joins two segments of the
  // same z street.
  EXPECT_EQ(alongz, 2);

  // Every street is one that addstreet would make, on the built ground (x 64..319,
  // z 32..319), and the network is connected.
  std::vector<int> group(numofstreetnodes);
  // Union-find over the nodes: each street merges the groups of its two ends, and at the end every
  // node must share node 0's root.
  for (int i = 0; i < numofstreetnodes; i++) group[i] = i;
  auto find = [&](int i) {
    while (group[i] != i) i = group[i];
    return i;
  };
  for (int i = 0; i < numofstreetnodes; i++) {
    // Each node keeps 3 cells of clearance on every side inside the built ground.
    EXPECT_GE(streetnodes[i].x - 3, 64);
    EXPECT_LE(streetnodes[i].x + 3, 319);
    EXPECT_GE(streetnodes[i].z - 3, 32);
    EXPECT_LE(streetnodes[i].z + 3, 319);
  }
  std::vector<rect> roads;
  for (int s = 0; s < numofstreets; s++) {
    const street &st = streets[s];
    const streetnode &a = streetnodes[st.a], &b = streetnodes[st.b];
    // A street runs from the lower to the higher coordinate along its axis. Its roadway spans
    // widthleft cells before the line and widthright cells after it, and runs from 3 cells before
    // the first node to 2 cells past the last one (z-3 to z+2 for a z street).
    EXPECT_TRUE(st.axis == 1 ? a.x == b.x && a.z < b.z : a.z == b.z && a.x < b.x) << s;
    group[find(st.a)] = find(st.b);
    if (st.axis == 1)
      roads.push_back({a.x - st.widthleft, a.z - 3, a.x + st.widthright - 1, b.z + 2});
    else
      roads.push_back({a.x - 3, a.z - st.widthleft, b.x + 2, a.z + st.widthright - 1});
  }
  for (int i = 0; i < numofstreetnodes; i++) EXPECT_EQ(find(i), find(0)) << "node " << i;

  // The buildings the rules look up, each readable, inside the ground, clear of the
  // streets, the railway and one another.
  std::set<std::string> names;
  std::vector<rect> footprints;
  for (int b = 0; b < numofcitybuildings; b++) {
    const citybuilding &cb = citybuildings[b];
    SCOPED_TRACE(cb.name);
    names.insert(cb.name);
    // Building names must be lower case.
    for (const char *p = cb.name; *p; p++) EXPECT_FALSE(*p >= 'A' && *p <= 'Z');
    buildingsummary s = summarise(cb.name);
    ASSERT_EQ(s.read, 1);
    EXPECT_GT(s.windows, 0);
    EXPECT_GT(s.doors, 0);
    EXPECT_GT(s.interiors, 0);
    // An odd number of turns swaps the footprint's sides. For example, a 10 x 6 building turned
    // once covers 6 cells in x and 10 in z.
    int sx = cb.turns & 1 ? s.sizez : s.sizex, sz = cb.turns & 1 ? s.sizex : s.sizez;
    rect r = {cb.x, cb.z, cb.x + sx - 1, cb.z + sz - 1};
    EXPECT_GE(r.x0, 64);
    EXPECT_LE(r.x1, 319);
    EXPECT_GE(r.z0, 32);
    EXPECT_LE(r.z1, 319);
    // The band from z 134 to z 158, across the whole map, is kept free for the trench and the
    // railway.
    EXPECT_FALSE(r.overlaps({0, 134, 1023, 158})) << "trench or railway";
    for (const rect &road : roads) EXPECT_FALSE(r.overlaps(road));
    for (const rect &other : footprints) EXPECT_FALSE(r.overlaps(other));
    footprints.push_back(r);

    std::string name = cb.name;
    // Every base needs exactly one garage door, at least one spawn marker, and a first area of
    // nonzero size that lies inside the building.
    if (name.compare(0, 4, "base") == 0) {
      EXPECT_EQ(s.garagedoors, 1);
      EXPECT_GT(s.spawnmarkers, 0);
      EXPECT_GT(s.area0.dx, 0);
      EXPECT_GT(s.area0.dz, 0);
      EXPECT_LE(s.area0.x + s.area0.dx, s.sizex);
      EXPECT_LE(s.area0.z + s.area0.dz, s.sizez);
    }
    if (name == "aoffice1") {
      EXPECT_GE(s.spawnmarkers, 4);
      EXPECT_EQ(s.itemmarkers, 1);
    }
    if (name == "abank" || name == "hospital0") {
      EXPECT_GT(s.area0.dx * s.area0.dz, 0);
    }
  }
  // The set drops duplicate names, so each count is 0 or 1; a missing building fails here.
  for (const char *needed : {"base1", "base2", "base3", "base4", "base5", "aoffice1", "abank", "hospital0",
                             "gunshop", "conveniencestore1", "burgertown", "dealership2", "factory"})
    EXPECT_EQ(names.count(needed), 1u) << needed;
  EXPECT_GE(numofcitybuildings, 16);
}

TEST(citydata, WritingTwiceGivesTheSameFiles) {
  qvtest::scratchfolder folder;
  ASSERT_EQ(writecitydata(folder.path().c_str()), 1);
  std::string first = folder.path() + "/data/city.qvc";
  FILE *f = fopen(first.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Reads up to 2,000,000 bytes of the city file, and resize trims the buffer to what fread
  // actually got. The two reads are then compared byte for byte.
  std::vector<char> a(2000000);
  a.resize(fread(a.data(), 1, a.size(), f));
  fclose(f);
  ASSERT_EQ(writecitydata(folder.path().c_str()), 1);
  f = fopen(first.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<char> b(2000000);
  b.resize(fread(b.data(), 1, b.size(), f));
  fclose(f);
  EXPECT_EQ(a, b);
}

TEST(citydata, RefusesAFolderItCannotWriteIn) {
  EXPECT_EQ(writecitydata("/nonexistent-folder/for/the/city"), 0);
}

}  // namespace

// The city builder: intersections and roads from the street network, the road and
// intersection cells, the city-map tiles, the whole build and its determinism.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "world/buildingfile.h"
#include "frame/mathlib.h"
#include "frame/frame.h"
#include "world/cityrecords.h"
#include "gameplay/gameplay.h"
#include "tests/support/testsupport.h"
#include "world/buildings.h"
#include "world/citydesc.h"
#include "world/city.h"
#include "world/placement.h"
#include "world/railway.h"
#include "world/world.h"

using namespace qv;

namespace {

// Each test starts from an empty city. The fixture sets up tile models and texture sets, clears
// the city, selects game mode 0 on a server, and makes world 0 at the origin with 64 x 8 x 64
// dimensions and a cell size of 4. It then clears the intersection and road counts and the
// placement records. The world must exist before any test writes cells into it.
class builderfixture : public ::testing::Test {
 protected:
  qvtest::scratchfolder scratch;
  void SetUp() override {
    setuptilemodels();
    initbuildingtexsets();
    clearcity();
    gamemode = 0;
    isserver = 1;
    const float origin[3] = {0, 0, 0};
    initworld(0, origin, 64, 8, 64, 4.0f);
    numofintersections = 0;
    numofroads = 0;
    resetplacementrecords();
  }
  // Material of face 5, which these tests treat as the cell's +y (top) face.
  static int upper(int x, int y, int z) { return getfacematerial(0, x, y, z, 5); }
};

// Each case joins two intersections with a road of widths 2 and 4, then checks the road's axis,
// which exit slot of each end holds it, and that both ends get the same four extents.
TEST_F(builderfixture, roadsraisetheextentsoftheirends) {
  struct {
    int ax, az, bx, bz;
    int axis, fromexit, toexit;
    int extent[4];
  } cases[] = {
      {10, 20, 40, 20, 0, 0, 2, {0, 4, 0, 2}},   // along x: +z gets widthright, -z widthleft
      {10, 20, 10, 50, 1, 1, 3, {2, 0, 4, 0}},   // along z: +x gets widthleft, -x widthright
      {10, 20, 10, 20, 1, 1, 3, {2, 0, 4, 0}},   // no difference: along z
  };
  for (const auto &k : cases) {
    numofintersections = numofroads = 0;
    int a = addintersection(k.ax, 5, k.az), b = addintersection(k.bx, 5, k.bz);
    int r = addroad(a, b, 2, 4, "Main Street");
    ASSERT_EQ(r, 0);
    EXPECT_EQ(roads[r].axis, k.axis);
    EXPECT_EQ(intersections[a].exits[k.fromexit], r);
    EXPECT_EQ(intersections[b].exits[k.toexit], r);
    for (int e = 0; e < 4; e++) {
      EXPECT_EQ(intersections[a].extents[e], k.extent[e]) << "exit " << e;
      EXPECT_EQ(intersections[b].extents[e], k.extent[e]) << "exit " << e;
    }
    EXPECT_STREQ(roads[r].name, "Main Street");
  }
  // A wider road later widens, a narrower one keeps.
  numofintersections = numofroads = 0;
  addintersection(0, 5, 0);
  addintersection(30, 5, 0);
  addintersection(0, 5, 30);
  addroad(0, 1, 2, 4, "a");
  addroad(0, 2, 5, 1, "b");
  EXPECT_EQ(intersections[0].extents[0], 5);
  EXPECT_EQ(intersections[0].extents[1], 4);
  EXPECT_EQ(intersections[0].extents[2], 1);
  EXPECT_EQ(intersections[0].extents[3], 2);
}

// The world position is x and z times the cell size 4, and y is (5 + 1) x 4 = 24.
TEST_F(builderfixture, intersectionandroadrecords) {
  int a = addintersection(10, 5, 20);
  const intersection &i = intersections[a];
  EXPECT_EQ(i.position[0], 40.0f);
  EXPECT_EQ(i.position[1], 24.0f);
  EXPECT_EQ(i.position[2], 80.0f);
  for (int e = 0; e < 4; e++) {
    EXPECT_EQ(i.exits[e], -1);
    EXPECT_EQ(i.extents[e], 0);
    EXPECT_EQ(i.signal[e], 0);
  }
  int b = addintersection(10, 5, 5);
  // The road from (10, 5) to (10, 20) in x and z runs toward +z, with its normal pointing to -x.
  int r = addroad(b, a, 3, 3, "x");
  EXPECT_EQ(roads[r].direction[2], 1.0f);
  EXPECT_EQ(roads[r].normal[0], -1.0f);
  // Ends that do not exist make no road.
  EXPECT_EQ(addroad(a, 7, 3, 3, "x"), -1);
  EXPECT_EQ(addroad(-1, a, 3, 3, "x"), -1);
  EXPECT_EQ(numofroads, 1);
  // With the count forced to its maximum, no more intersections can be added.
  numofintersections = maxintersections;
  EXPECT_EQ(addintersection(1, 5, 1), -1);
}

// The road runs along x from column 100 to 120. Raising the +x extent at a and the -x extent at b
// to 2 trims its cells to columns 102 to 117. The widths 4 and 3 give z offsets -4 to 2. The end
// columns get material 9 on top, the middle column gets a material per lane offset, and face 0 is
// material 3 throughout.
TEST_F(builderfixture, roadcellscarrylanesandendmarks) {
  int a = addintersection(100, 5, 100), b = addintersection(120, 5, 100);
  addroad(a, b, 4, 3, "lanes");
  // Extents: +z 3, -z 4 at both ends; nothing along x yet.
  intersections[a].extents[0] = 2;
  intersections[b].extents[2] = 2;
  buildroad(0);
  // Columns 102 .. 117; offsets -4 .. 2 across z.
  struct {
    int k, material;
  } lanes[] = {{-4, 3}, {-3, 31}, {-2, 31}, {-1, 5}, {0, 4}, {1, 32}, {2, 3}};
  for (const auto &l : lanes) {
    EXPECT_EQ(upper(110, 5, 100 + l.k), l.material) << "offset " << l.k;
    EXPECT_EQ(upper(102, 5, 100 + l.k), 9);
    EXPECT_EQ(upper(117, 5, 100 + l.k), 9);
    EXPECT_EQ(getfacematerial(0, 110, 5, 100 + l.k, 0), 3);
  }
  // Cells one step past each end and side stay empty: x 101 and 118, and z offsets +3 and -5.
  EXPECT_EQ(getcell(0, 101, 5, 100), 0);
  EXPECT_EQ(getcell(0, 118, 5, 100), 0);
  EXPECT_EQ(getcell(0, 110, 5, 103), 0);
  EXPECT_EQ(getcell(0, 110, 5, 95), 0);

  // Along z the lanes run across x with their own materials.
  numofintersections = numofroads = 0;
  a = addintersection(200, 5, 100);
  b = addintersection(200, 5, 110);
  addroad(a, b, 3, 3, "z");
  buildroad(0);
  struct {
    int k, material;
  } zlanes[] = {{-3, 3}, {-2, 33}, {-1, 8}, {0, 7}, {1, 34}, {2, 3}};
  for (const auto &l : zlanes) {
    EXPECT_EQ(upper(200 + l.k, 5, 104), l.material) << "offset " << l.k;
    EXPECT_EQ(upper(200 + l.k, 5, 100), 6);
    EXPECT_EQ(upper(200 + l.k, 5, 109), 6);
  }
}

// The two roads give extents {3, 4, 1, 2}, so the square covers x from 100 - 1 to 100 + 3 - 1 (99
// to 102) and z from 100 - 2 to 100 + 4 - 1 (98 to 103). Every top face in that area is material
// 3, and the cells just past it are empty.
TEST_F(builderfixture, intersectionsquareandtrafficlightposts) {
  // Ground below the road level, so the chunks around the square exist for the posts.
  const uint16_t ground[8] = {3, 3, 3, 3, 3, 3, 3, 3};
  for (int z = 80; z < 150; z++)
    for (int x = 80; x < 150; x++) setcell(0, x, 4, z, int(structurecell), ground);
  int a = addintersection(100, 5, 100);
  int east = addintersection(130, 5, 100), south = addintersection(100, 5, 130);
  addroad(a, east, 2, 4, "e");
  addroad(a, south, 3, 1, "s");
  buildintersection(a);
  const intersection &i = intersections[a];
  ASSERT_EQ(i.extents[0], 3);
  ASSERT_EQ(i.extents[1], 4);
  ASSERT_EQ(i.extents[2], 1);
  ASSERT_EQ(i.extents[3], 2);
  for (int z = 98; z < 104; z++)
    for (int x = 99; x < 103; x++) EXPECT_EQ(upper(x, 5, z), 3) << x << " " << z;
  EXPECT_EQ(getcell(0, 103, 5, 100), 0);
  EXPECT_EQ(getcell(0, 100, 5, 104), 0);
  // Exits 0 and 1 exist: their posts stand at the -x,-z and +x,-z corners.
  EXPECT_EQ(getmodelcell(0, 96, 6, 95), 5 | 2 << 10 | a << 12);
  EXPECT_EQ(getmodelcell(0, 103, 6, 95), 5 | 3 << 10 | a << 12 | 1 << 24);
  EXPECT_EQ(getmodelcell(0, 103, 6, 104), 0);
  EXPECT_EQ(getmodelcell(0, 96, 6, 104), 0);

  // The far ends hold exits 2 and 3, with the intersection's number in bits 12 to 23.
  buildintersection(east);
  buildintersection(south);
  const intersection &e = intersections[east], &s = intersections[south];
  EXPECT_EQ(getmodelcell(0, 130 + e.extents[0], 6, 100 + e.extents[1]), 5 | east << 12);
  EXPECT_EQ(getmodelcell(0, 100 - s.extents[0] - 1, 6, 130 + s.extents[1]), 5 | 1 << 10 | south << 12 | 1 << 24);
}

// Each case writes one map byte and checks the built result after buildcitymap. The ground cell at
// level 5 must be a structure cell with material 3 on all eight faces, and it keeps its +y face
// flag only where groundtop says so. The level-6 cell must be empty, a structure cell, or a given
// object origin, each with its expected top material.
TEST_F(builderfixture, citymaptilerules) {
  // Map bytes are stored row by row: the byte for (x, z) is at z * citymapsize + x.
  auto at = [](int x, int z) -> uint8_t & { return citymap[z * citymapsize + x]; };
  const int edge = tilemodelids.edgetiles[0];
  struct {
    int x, z;
    uint8_t byte;
    int level6;          // expected object value at level 6 (0 none, -1 a structure cell)
    uint16_t material6;  // material of the level-6 cell's +y face
    bool groundtop;      // the ground cell keeps its +y face
  } cases[] = {
      {20, 20, 0x31, int(objectorigincell) | (tilemodelids.curbramp[0] + 1), 3, false},
      {40, 20, 0x10, int(objectorigincell) | tilemodelids.edgetiles[15], 1, false},
      {60, 20, 0x70, 0, 0, true},
      {80, 20, 0x62, -1, 30, false},
      {100, 20, 0x01, 0, 0, true},
      {120, 20, 0x9f, int(objectorigincell) | (tilemodelids.kerbwall[0] + 1), 30, false},
      {140, 20, 0xf2, int(objectorigincell) | (tilemodelids.kerbpost[0] + 3), 30, false},
      {160, 20, 0x20, int(objectorigincell) | tilemodelids.curbramp[0], 1, false},
  };
  for (const auto &k : cases) at(k.x, k.z) = k.byte;
  // A sidewalk tile with sidewalk on all four sides, and one with sidewalk only to +x.
  at(200, 50) = 0x10;
  at(200, 49) = at(201, 50) = at(200, 51) = at(199, 50) = 0x11;
  at(220, 50) = 0x10;
  at(221, 50) = 0x12;
  // Row 0 and column 511 lie outside the built area.
  at(300, 0) = 0x62;
  at(511, 300) = 0x62;
  buildcitymap();

  for (const auto &k : cases) {
    SCOPED_TRACE(k.byte);
    int ground = getcell(0, k.x, 5, k.z);
    EXPECT_EQ(cellkind(ground), int(structurecell));
    for (int i = 0; i < 8; i++) EXPECT_EQ(getfacematerial(0, k.x, 5, k.z, i), 3);
    EXPECT_EQ((ground & cellfaceplusy) != 0, k.groundtop);
    int top = getcell(0, k.x, 6, k.z);
    if (k.level6 == 0) {
      EXPECT_EQ(top, 0);
    } else if (k.level6 == -1) {
      EXPECT_EQ(cellkind(top), int(structurecell));
      EXPECT_EQ(upper(k.x, 6, k.z), k.material6);
    } else {
      EXPECT_EQ(top, k.level6);
      EXPECT_EQ(upper(k.x, 6, k.z), k.material6);
    }
  }
  const uint16_t sidewalk[8] = {0, 0, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(getcell(0, 200, 6, 50), int(objectorigincell) | edge);
  for (int i = 0; i < 8; i++) EXPECT_EQ(getfacematerial(0, 200, 6, 50, i), sidewalk[i]);
  EXPECT_EQ(getcell(0, 220, 6, 50), int(objectorigincell) | tilemodelids.edgetiles[1 | 4 | 8]);
  EXPECT_EQ(getcell(0, 300, 5, 0), 0);
  EXPECT_EQ(getcell(0, 511, 5, 300), 0);
}

// A small building file in the scratch folder: a solid box with interiors and a spawn.
void writetestbuilding(const char *name, int sizex, int sizez, int floors) {
  mkdir("data", 0755);
  mkdir("data/building", 0755);
  clearbuildingcells(&editedbuilding);
  editedbuilding.sizex = sizex;
  editedbuilding.sizez = sizez;
  editedbuilding.floors = floors;
  memset(editedbuilding.areas, 0, sizeof editedbuilding.areas);
  editedbuilding.areas[0] = {1, 0, 1, 2, 1, 2};
  nummaterialnames = 0;
  numpiecenames = 0;
  for (int f = 0; f < floors; f++)
    for (int r = 0; r <= sizez; r++)
      for (int c = 0; c <= sizex; c++) {
        buildingcell &b = editedbuilding.cells[f][r][c];
        growbuildingextent(&editedbuilding, f, r, c);
        if (c == 0 || r == 0) b.edgex = b.edgez = edgewall;
        if (c == sizex) b.edgez = 2;
        if (r == sizez) b.edgex = 1;
        if (c >= sizex || r >= sizez) continue;
        b.value = buildingstructure;
        b.interior = buildinginterior;
        b.floorflag = 1;
        b.texset = (c + r) & 1;
        b.spawnmarker = c == 1 && r == 1 ? 2 : 0;
        b.itemmarker = c == 2 && r == 1 ? 1 : 0;
      }
  ASSERT_EQ(savebuilding(name), 1);
}

// A small city: a cross of streets, a few map tiles and four buildings.
void makesmallcity() {
  clearcity();
  int n0 = addstreetnode(100, 0, 100), n1 = addstreetnode(160, 0, 100), n2 = addstreetnode(100, 0, 180);
  int n3 = addstreetnode(160, 0, 180);
  streets[0] = {n0, n1, 0, 3, 3, "First"};
  streets[1] = {n0, n2, 1, 2, 4, "Second"};
  streets[2] = {n1, n3, 1, 3, 3, "Third"};
  numofstreets = 3;
  for (int x = 110; x < 150; x++) citymap[110 * citymapsize + x] = 0x10;
  citymap[120 * citymapsize + 120] = 0x62;
  writetestbuilding("aoffice1", 6, 5, 3);
  writetestbuilding("base2", 8, 8, 2);
  writetestbuilding("factory", 5, 5, 2);
  const struct {
    const char *name;
    int x, z, turns;
  } placed[] = {{"aoffice1", 110, 112, 0}, {"base2", 130, 130, 1}, {"factory", 120, 150, 3}, {"aoffice1", 200, 120, 2}};
  numofcitybuildings = 0;
  for (const auto &p : placed) {
    citybuilding &b = citybuildings[numofcitybuildings++];
    memset(&b, 0, sizeof b);
    snprintf(b.name, sizeof b.name, "%s", p.name);
    b.x = p.x;
    b.z = p.z;
    b.level = 6;
    b.turns = p.turns;
  }
}

// Everything a build leaves that a peer relies on, in world coordinates.
struct citysnapshot {
  std::map<std::tuple<int, int, int>, std::vector<int32_t>> cells;
  std::vector<char> intersections, roads, sites, railway, corporations;
  int numofchunks = 0;
};

// Copies count records as raw bytes. A count of zero or less yields an empty vector.
template <typename T>
std::vector<char> bytesof(const T *first, int count) {
  const char *p = reinterpret_cast<const char *>(first);
  return std::vector<char>(p, p + sizeof(T) * size_t(count > 0 ? count : 0));
}

// Each used chunk of world 0 becomes one vector keyed by its chunk coordinates. Every cell
// contributes three layer values. Face materials and decor are added only where the structure
// value is nonzero, and object materials only where the object value is nonzero, so materials of
// empty cells stay out of the comparison.
citysnapshot snapshot() {
  citysnapshot s;
  for (int c = 0; c < maxchunks; c++) {
    const chunk &k = chunks[c];
    if (!k.used || k.world != 0) continue;
    s.numofchunks++;
    std::vector<int32_t> v;
    // Used chunks are expected to have layers at this point.
    const chunklayers &l = *k.layers;
    for (int n = 0; n < chunkcells; n++) {
      v.push_back(l.structurelayer[n]);
      v.push_back(l.objectlayer[n]);
      v.push_back(l.modellayer[n]);
      if (l.structurelayer[n]) {
        for (int i = 0; i < 8; i++) v.push_back(l.facematerials[n * 8 + i]);
        v.push_back(l.decorlayer[n]);
      }
      if (l.objectlayer[n])
        for (int i = 0; i < 8; i++) v.push_back(l.objectmaterials[n * 8 + i]);
    }
    s.cells[std::make_tuple(k.x, k.y, k.z)] = v;
  }
  s.intersections = bytesof(intersections, numofintersections);
  s.roads = bytesof(roads, numofroads);
  s.sites = bytesof(sites, numofsites);
  s.railway = bytesof(railwaysegments, numofrailwaysegments);
  s.corporations = bytesof(corporations, maxcorporations);
  return s;
}

// Builds the small city, records the counts the build should produce, and takes a snapshot. It
// then draws 17 random numbers, rebuilds, and requires every chunk and record array to match byte
// for byte.
TEST_F(builderfixture, twobuildsofthesamecityareidentical) {
  makesmallcity();
  buildcity();
  citysnapshot first = snapshot();
  EXPECT_EQ(numofintersections, 4);
  EXPECT_EQ(numofroads, 3);
  EXPECT_EQ(numofsites, 2);
  EXPECT_EQ(factorypoints.count, 1);
  EXPECT_EQ(factorywhistles.count, 1);
  EXPECT_EQ(corporations[1].numofvehicleslots, 8);
  EXPECT_FLOAT_EQ(corporations[1].baseangle, float(pi * 0.5));
  EXPECT_EQ(numofrailwaysegments, numrailwaysegments);
  // Something else draws numbers in between; the build starts over from seed 0.
  for (int i = 0; i < 17; i++) qv::rand();
  buildcity();
  // Taken straight after the second build, before anything else draws a number.
  int afterbuild = qv::rand();
  citysnapshot second = snapshot();
  EXPECT_EQ(first.numofchunks, second.numofchunks);
  // The whole-map check decides pass or fail. The loop below only reports the first differing
  // value in each chunk to help find it.
  EXPECT_TRUE(first.cells == second.cells);
  for (const auto &kv : first.cells) {
    auto it = second.cells.find(kv.first);
    if (it == second.cells.end()) { ADD_FAILURE() << "missing chunk"; continue; }
    if (it->second != kv.second) {
      for (size_t i = 0; i < kv.second.size() && i < it->second.size(); i++)
        if (kv.second[i] != it->second[i]) {
          ADD_FAILURE() << std::get<0>(kv.first) << " " << std::get<1>(kv.first) << " " << std::get<2>(kv.first)
                        << " at " << i << ": " << kv.second[i] << " vs " << it->second[i];
          break;
        }
    }
  }
  EXPECT_TRUE(first.intersections == second.intersections);
  EXPECT_TRUE(first.roads == second.roads);
  EXPECT_TRUE(first.sites == second.sites);
  EXPECT_TRUE(first.railway == second.railway);
  EXPECT_TRUE(first.corporations == second.corporations);
  // The build itself draws nothing: the first number after it is the seed's first.
  qv::srand(0);
  EXPECT_EQ(afterbuild, qv::rand());
}

// With no street nodes or streets, the build makes no intersections or roads. The ground, the
// square and the buildings are still built, and every site records -1 for both roads.
TEST_F(builderfixture, citywithoutstreetsstillhasgroundsquareandbuildings) {
  makesmallcity();
  numofstreetnodes = 0;
  numofstreets = 0;
  buildcity();
  EXPECT_EQ(numofintersections, 0);
  EXPECT_EQ(numofroads, 0);
  // Ground: levels 0 to 5 over x 64..319, z 32..319, open over rows 136 to 151.
  EXPECT_EQ(cellkind(getcell(0, 64, 0, 32)), int(structurecell));
  EXPECT_EQ(cellkind(getcell(0, 319, 5, 319)), int(structurecell));
  EXPECT_EQ(getcell(0, 200, 3, 140), 0);
  EXPECT_EQ(getcell(0, 63, 3, 100), 0);
  EXPECT_EQ(getcell(0, 320, 3, 100), 0);
  // The square: its corner at (490, 155) is an edge tile open to -z and -x.
  EXPECT_EQ(getcell(0, 490, 6, 155), int(objectorigincell) | tilemodelids.edgetiles[1 | 8]);
  EXPECT_EQ(getcell(0, 494, 6, 158), int(objectorigincell) | tilemodelids.edgetiles[0]);
  EXPECT_EQ(getcell(0, 497, 6, 162), int(objectorigincell) | tilemodelids.edgetiles[2 | 4]);
  EXPECT_EQ(getcell(0, 494, 5, 158) & cellfaceplusy, 0);
  EXPECT_EQ(upper(494, 3, 158), 1);
  // The buildings stand, and their sites have no roads.
  EXPECT_EQ(cellkind(getcell(0, 110, 6, 112)), int(structurecell));
  ASSERT_EQ(numofsites, 2);
  for (int l = 0; l < numofsites; l++) {
    EXPECT_EQ(sites[l].roads[0], -1);
    EXPECT_EQ(sites[l].roads[1], -1);
  }
}

// Adds nodes and a building near the int limits. The build must still finish with the three extra
// intersections and two extra roads (7 and 5 in all), the same two sites, and the first building
// standing.
TEST_F(builderfixture, farawaynodesandbuildingsleavethecitystanding) {
  makesmallcity();
  int far0 = addstreetnode(2147483000, 0, 100), far1 = addstreetnode(-2147483000, 0, 100);
  int far2 = addstreetnode(2147483000, 0, -2147483000);
  streets[numofstreets++] = {far1, far0, 0, 3, 3, "Long"};
  streets[numofstreets++] = {far2, far0, 1, 3, 3, "Far"};
  citybuilding &b = citybuildings[numofcitybuildings++];
  memset(&b, 0, sizeof b);
  snprintf(b.name, sizeof b.name, "aoffice1");
  b.x = 2147483647;
  b.z = -2147483647 - 1;
  buildcity();
  EXPECT_EQ(numofintersections, 7);
  EXPECT_EQ(numofroads, 5);
  EXPECT_EQ(numofsites, 2);
  EXPECT_EQ(cellkind(getcell(0, 110, 6, 112)), int(structurecell));
}

// In game mode 1, after the building lists are remapped, the build makes the ground and the edited
// building, but no roads, sites, square or city buildings. Corporation 0 still gets 8 vehicle
// slots, and the railway is still laid in full.
TEST_F(builderfixture, buildingeditormodebuildsonlygroundandtheeditedbuilding) {
  makesmallcity();
  writetestbuilding("edited", 4, 4, 2);
  remapbuildinglists();
  gamemode = 1;
  buildcity();
  EXPECT_EQ(numofintersections, 0);
  EXPECT_EQ(numofroads, 0);
  EXPECT_EQ(numofsites, 0);
  // The 4 x 4, two-floor edited building covers x and z 36 to 39 at levels 6 and 7, and x 40 is
  // empty.
  EXPECT_EQ(cellkind(getcell(0, 36, 6, 36)), int(structurecell));
  EXPECT_EQ(cellkind(getcell(0, 39, 7, 39)), int(structurecell));
  EXPECT_EQ(getcell(0, 40, 6, 36), 0);
  EXPECT_EQ(getcell(0, 490, 6, 155), 0);
  EXPECT_EQ(getcell(0, 110, 6, 112), 0);
  EXPECT_EQ(getcell(0, 120, 6, 120), 0);
  EXPECT_EQ(corporations[0].numofvehicleslots, 8);
  EXPECT_EQ(numofrailwaysegments, numrailwaysegments);
}

}  // namespace

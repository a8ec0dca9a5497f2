// The demo city built whole: its size, the street network with the rail crossing, the
// five corporation bases, a site of every shop kind, and a way in from the street for
// every site and base.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "world/cityrecords.h"
#include "gameplay/gameplay.h"
#include "tests/city/democity.h"
#include "tests/support/testsupport.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "world/buildingfile.h"
#include "world/citydesc.h"
#include "world/city.h"
#include "world/placement.h"
#include "world/railway.h"
#include "world/world.h"
#include "world/worldhooks.h"

using namespace qv;

namespace {

// The renderer's share of the build, as the hooks hear it.
std::vector<std::string> renderersteps;
void recordclear() { renderersteps.push_back("clearvertexslots"); }
void recordlandscape() { renderersteps.push_back("alloclandscape"); }
void recordatlas(int material, int mipmaps, int wraps, int wrapt, int magfilter, int minfilter) {
  renderersteps.push_back("buildfacadeatlas " + std::to_string(material) + " " + std::to_string(mipmaps) +
                          " " + std::to_string(wraps) + " " + std::to_string(wrapt) + " " +
                          std::to_string(magfilter) + " " + std::to_string(minfilter));
}
void recordbuffer(int bytes) { renderersteps.push_back("recreatesectorbuffer " + std::to_string(bytes)); }
void recordrailway() { renderersteps.push_back("buildrailwaymodel"); }

class democityfixture : public ::testing::Test {
 protected:
  qvtest::scratchfolder scratch;
  void SetUp() override {
    citytest::loaddemocity(scratch.path().c_str());
    if (HasFatalFailure()) return;
    renderersteps.clear();
    worldhooks = {recordclear, recordlandscape, recordatlas, recordbuffer, recordrailway};
    buildcity();
    worldhooks = {};
  }
};

TEST_F(democityfixture, asksthehooksforthegpuworkinorder) {
  const std::vector<std::string> want = {
      "clearvertexslots", "alloclandscape", "buildfacadeatlas 29 1 1 1 1 2",
      "recreatesectorbuffer 33554432", "buildrailwaymodel"};
  EXPECT_EQ(renderersteps, want);
}

TEST_F(democityfixture, fitsthechunktable) {
  int used = 0;
  for (int c = 0; c < maxchunks; c++)
    if (chunks[c].used && chunks[c].world == 0) used++;
  EXPECT_GT(used, 0);
  EXPECT_LT(used, 8192);
  // The whole build left nothing to rebuild.
  for (int c = 0; c < maxchunks; c++)
    if (chunks[c].used) {
      EXPECT_EQ(chunks[c].rebuild, 0) << "chunk " << c;
    }
}

TEST_F(democityfixture, streetnetworkcrossestherailwayatintersectionfour) {
  ASSERT_GE(numofintersections, 5);
  EXPECT_EQ(numofintersections, numofstreetnodes);
  EXPECT_EQ(numofroads, numofstreets);
  const intersection &i = intersections[4];
  // The tracks run along x at z 615 to 619, from x 192 to the east end beyond 2016.
  EXPECT_LE(std::fabs(i.position[2] - 617.0f), 8.0f);
  EXPECT_GT(i.position[0], 192.0f);
  EXPECT_LT(i.position[0], 2016.0f);
  // A north-south street passes through it.
  EXPECT_GE(i.exits[1], 0);
  EXPECT_GE(i.exits[3], 0);
  EXPECT_EQ(roads[i.exits[1]].axis, 1);
  // Every road links the intersections it names.
  for (int r = 0; r < numofroads; r++) {
    const road &d = roads[r];
    int fromexit = d.axis == 0 ? 0 : 1, toexit = d.axis == 0 ? 2 : 3;
    EXPECT_EQ(intersections[d.from].exits[fromexit], r);
    EXPECT_EQ(intersections[d.to].exits[toexit], r);
  }
}

// Whether a railway segment's bed reaches into the cell column (x, z).
int railwaycell(int x, int z) {
  for (int s = 0; s < numofrailwaysegments; s++) {
    const railwaysegment &g = railwaysegments[s];
    if (g.boxmax[0] > 4.0f * x && g.boxmin[0] < 4.0f * x + 4 && g.boxmax[2] > 4.0f * z && g.boxmin[2] < 4.0f * z + 4)
      return 1;
  }
  return 0;
}

// The traffic-light posts stand at every intersection's corners, one per exit, except on
// the rails at the level crossing, where the train would run into them.
TEST_F(democityfixture, trafficlightpostsateverycornerbutnoneontherails) {
  int onrails = 0, posts = 0;
  for (int n = 0; n < numofintersections; n++) {
    SCOPED_TRACE(testing::Message() << "intersection " << n);
    const intersection &i = intersections[n];
    const int e0 = i.extents[0], e1 = i.extents[1];
    const struct {
      int exit, x, z, turn, group;
    } corners[4] = {{2, i.x + e0, i.z + e1, 0, 0},
                    {0, i.x - e0 - 1, i.z - e1 - 1, 2, 0},
                    {3, i.x - e0 - 1, i.z + e1, 1, 1},
                    {1, i.x + e0, i.z - e1 - 1, 3, 1}};
    for (const auto &c : corners) {
      if (i.exits[c.exit] < 0) continue;
      int word = getmodelcell(0, c.x, i.level + 1, c.z);
      if (railwaycell(c.x, c.z)) {
        onrails++;
        EXPECT_EQ(word & 1023, 0) << "a post on the rails at " << c.x << ", " << c.z;
        continue;
      }
      posts++;
      EXPECT_EQ(word, 5 | (c.turn << 10) | (n << 12) | (c.group << 24)) << "the post of exit " << c.exit;
    }
  }
  EXPECT_GE(onrails, 1) << "the level crossing has corners on the tracks";
  EXPECT_GT(posts, 0);
}

TEST_F(democityfixture, fivebaseswithgaragedoorsandvehicleslots) {
  ASSERT_GE(tilemodelids.garagedoorids[0], 0);
  for (int c = 0; c < 5; c++) {
    SCOPED_TRACE(c);
    const corporation &k = corporations[c];
    EXPECT_EQ(k.numofvehicleslots, 8);
    EXPECT_LT(k.baseboxmin[0], k.baseboxmax[0]);
    const doorcell *d = corporationdoors[c];
    EXPECT_GT(d[0].x, 0);
    EXPECT_GT(d[0].y, 0);
    int piece = getobjectcell(0, d[0].x, d[0].y, d[0].z) & 0xffff;
    EXPECT_TRUE(isgaragedoor(piece));
    // The second cell lies next to the first along the door.
    EXPECT_EQ(std::abs(d[1].x - d[0].x) + std::abs(d[1].z - d[0].z), 1);
    // The door cells lie in the base.
    float p[3] = {4.0f * d[0].x + 2, 4.0f * d[0].y + 2, 4.0f * d[0].z + 2};
    EXPECT_GE(p[0], k.baseboxmin[0]);
    EXPECT_LT(p[0], k.baseboxmax[0]);
    EXPECT_GE(p[2], k.baseboxmin[2]);
    EXPECT_LT(p[2], k.baseboxmax[2]);
  }
  for (int c = 5; c < maxcorporations; c++) EXPECT_EQ(corporations[c].numofvehicleslots, 0);
}

TEST_F(democityfixture, asiteofeveryshopkindandafactory) {
  std::set<int> kinds;
  for (int l = 0; l < numofsites; l++) kinds.insert(sites[l].kind);
  for (int k : {sitedealership, siteoffice, siteconveniencestore, sitebank, sitehospital, sitegunshop, siteburgershop})
    EXPECT_EQ(kinds.count(k), 1u) << "site kind " << k;
  for (int l = 0; l < numofsites; l++) {
    EXPECT_GE(sites[l].roads[0], -1);
    EXPECT_LT(sites[l].roads[0], numofroads);
    EXPECT_EQ(sites[l].propfields.prop, -1);
  }
  EXPECT_GE(factorypoints.count, 1);
  EXPECT_EQ(factorywhistles.count, factorypoints.count);
  EXPECT_EQ(numofrailwaysegments, numrailwaysegments);
}

// Ground-floor cells of the city (y 6, one above the street level) as a walker meets them:
// buildings' structure cells stop a walker; kerbs and other pieces are stepped over.
constexpr int groundlevel = 6;
int64_t cellkey(int x, int z) { return int64_t(x) * 65536 + z; }
int structureat(int x, int z) { return cellkind(getcell(0, x, groundlevel, z)) == int(structurecell); }

// A cell of a street: its pavement, a road between its intersections or an intersection's
// square.
int streetcell(int x, int z) {
  if (x < 0 || z < 0 || x >= citymapsize || z >= citymapsize) return 0;
  if ((citymap[z * citymapsize + x] >> 4) == 1) return 1;
  for (int r = 0; r < numofroads; r++) {
    const road &d = roads[r];
    const intersection &a = intersections[d.from], &b = intersections[d.to];
    int half = std::max(d.widthleft, d.widthright);
    int along = d.axis == 0 ? x : z, across = d.axis == 0 ? z : x;
    int from = d.axis == 0 ? a.x : a.z, to = d.axis == 0 ? b.x : b.z, line = d.axis == 0 ? a.z : a.x;
    if (along >= std::min(from, to) && along <= std::max(from, to) && std::abs(across - line) <= half) return 1;
  }
  return 0;
}

// The interior key each generated interior model was built for.
std::map<int, int> interiorkeys() {
  std::map<int, int> keys;
  for (int k = 0; k < numinteriorkeys; k++)
    if (interiorcache[k] >= 0) keys[interiorcache[k]] = k;
  return keys;
}

// A ground-floor door of a building: the outside cell in front of it and the way out.
struct doorway {
  int x, z, dx, dz;
};
// The doors of the building standing at the cell, on its rim: outer doorways of generated
// interiors and garage doors.
std::vector<doorway> buildingdoors(int x0, int z0, const std::map<int, int> &keys) {
  std::set<int64_t> building;
  std::deque<std::pair<int, int>> todo;
  if (structureat(x0, z0)) {
    building.insert(cellkey(x0, z0));
    todo.push_back({x0, z0});
  }
  // Sides in the order of an interior key's nibbles: -z, +x, +z, -x.
  const int sides[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  while (!todo.empty()) {
    auto [x, z] = todo.front();
    todo.pop_front();
    for (const auto &d : sides) {
      int nx = x + d[0], nz = z + d[1];
      if (structureat(nx, nz) && building.insert(cellkey(nx, nz)).second) todo.push_back({nx, nz});
    }
  }
  std::vector<doorway> doors;
  for (int64_t k : building) {
    int x = int(k / 65536), z = int(k % 65536);
    int model = cellpiece(getobjectcell(0, x, groundlevel, z));
    if (model < 0) continue;
    auto found = keys.find(model);
    int key = found == keys.end() ? -1 : found->second;
    for (int i = 0; i < 4; i++) {
      int nx = x + sides[i][0], nz = z + sides[i][1];
      if (building.count(cellkey(nx, nz))) continue;
      if ((key >= 0 && ((key >> (4 * i)) & 15) == edgeoutdoor) || isgaragedoor(model))
        doors.push_back({nx, nz, sides[i][0], sides[i][1]});
    }
  }
  return doors;
}

// Walking straight out of the door over open ground reaches a street within 32 cells.
int opensontostreet(const doorway &d) {
  for (int step = 0, x = d.x, z = d.z; step < 32; step++, x += d.dx, z += d.dz) {
    if (structureat(x, z)) return 0;
    if (streetcell(x, z)) return 1;
  }
  return 0;
}

TEST_F(democityfixture, everysiteandbasehasadooropeningontoastreet) {
  const std::map<int, int> keys = interiorkeys();
  struct place {
    std::string what;
    int x, z;
  };
  std::vector<place> places;
  for (int l = 0; l < numofsites; l++)
    places.push_back({"site " + std::to_string(l) + " of kind " + std::to_string(sites[l].kind),
                      int(sites[l].corner[0] / 4), int(sites[l].corner[2] / 4)});
  for (int c = 0; c < 5; c++)
    places.push_back({"base " + std::to_string(c), int(corporations[c].baseboxmin[0] / 4),
                      int(corporations[c].baseboxmin[2] / 4)});
  ASSERT_GE(places.size(), 12u);
  for (const place &p : places) {
    std::vector<doorway> doors = buildingdoors(p.x, p.z, keys);
    int street = 0;
    for (const doorway &d : doors) street |= opensontostreet(d);
    EXPECT_FALSE(doors.empty()) << p.what << " at cell " << p.x << ", " << p.z << " has no door";
    EXPECT_TRUE(street) << p.what << " at cell " << p.x << ", " << p.z << ": no door opens onto a street";
  }
}

}  // namespace

// Dead bodies on the demo city's ground as the game builds and steps it (the start-up's
// tables and hooks, the whole world step): a body dropped onto each kind of ground tile
// comes to rest with every bone above the floor. The pavement tiles are thin slabs over a
// ground cell without a top face, so a limb that gets through a slab would sink for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/mathlib.h"
#include "humans/humans.h"
#include "physics/physics.h"
#include "physics/queries.h"
#include "program/tick.h"
#include "tests/support/democitygame.h"
#include "world/city.h"
#include "world/citydesc.h"
#include "world/world.h"

using namespace qv;

namespace {

int mapbyte(int x, int z) {
  if (x < 0 || z < 0 || x >= citymapsize || z >= citymapsize) return 0;
  return citymap[z * citymapsize + x];
}

// The floor under a point: the first thing a ray from 2 above meets on its way down, the
// height 8 below when there is nothing. A bone sunk into the ground lies under the top of
// the tile it went through.
float floorunder(float x, float y, float z) {
  float from[3] = {x, y + 2, z}, to[3] = {x, y - 8, z};
  if (!raycastworld(from, to, 1)) return y - 8;
  return hitrecord.point[1];
}

// A cell of bare ground: the ground cell at level 5, no map tile, nothing above it.
int bareground(int x, int z) {
  return !mapbyte(x, z) && cellkind(getcell(0, x, 5, z)) == int(structurecell) && getcell(0, x, 6, z) == 0 &&
         getcell(0, x, 7, z) == 0 && getmodelcell(0, x, 6, z) == 0;
}

// The kinds of ground tile the city map lays (the high nibble of a map byte: pavement,
// curb ramps, a raised ground cell, the ground cell alone, low walls and their corners),
// each as a patch of 3 x 3 tiles. The demo city has only pavement, so the test lays a patch
// of every kind on bare ground of the demo city's map before the build.
struct groundkind {
  const char *name;
  uint8_t tile;
};
const groundkind kinds[] = {
    {"pavement tile", 0x10},   {"curb ramp", 0x20},     {"curb ramp, turned once", 0x30},
    {"raised ground cell", 0x62}, {"ground cell alone", 0x70}, {"low-wall tile", 0x80},
    {"low-wall tile, turned once", 0x91}, {"low-wall corner tile", 0xc0}, {"low-wall corner, turned twice", 0xe2},
};
constexpr int numkinds = int(sizeof kinds / sizeof kinds[0]);
constexpr int patchstride = 4;  // 3 tiles and a cell of bare ground between patches

// Where the patches go: the first row of bare ground long enough for all of them.
int patchx = -1, patchz = -1;

class bodyrest : public qvtest::democitygame<> {
 protected:
  static void SetUpTestSuite() {
    qvtest::democitygame<>::SetUpTestSuite();
    buildcity();
    const int width = numkinds * patchstride + 1, depth = 5;
    for (int z = citybuildfirst; z + depth < citybuildlast && patchx < 0; z++)
      for (int x = citybuildfirst; x + width < citybuildlast && patchx < 0; x++) {
        int open = 1;
        for (int dz = 0; dz < depth && open; dz++)
          for (int dx = 0; dx < width && open; dx++) open = bareground(x + dx, z + dz);
        if (open) patchx = x + 1, patchz = z + 1;
      }
    if (patchx < 0) return;
    for (int k = 0; k < numkinds; k++)
      for (int dz = 0; dz < 3; dz++)
        for (int dx = 0; dx < 3; dx++)
          citymap[(patchz + dz) * citymapsize + patchx + k * patchstride + dx] = kinds[k].tile;
    buildcity();
  }
};

// A pavement tile of the demo city's own with an edge (a curb face) whose eight neighbours
// are open ground (tiles of the city map or the street, no building).
int edgetile(int x, int z) {
  if (mapbyte(x, z) >> 4 != 1) return 0;
  int edges = 0;
  for (int d = 0; d < 4; d++) {
    static const int sides[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    edges += mapbyte(x + sides[d][0], z + sides[d][1]) >> 4 != 1;
  }
  if (!edges) return 0;
  for (int dz = -1; dz <= 1; dz++)
    for (int dx = -1; dx <= 1; dx++) {
      if (getcell(0, x + dx, 7, z + dz) != 0) return 0;
      if (getcell(0, x + dx, 6, z + dz) != 0 && !mapbyte(x + dx, z + dz)) return 0;
    }
  return 1;
}

TEST_F(bodyrest, a_body_dropped_on_each_kind_of_ground_tile_rests_above_the_floor) {
  struct drop {
    std::string what;
    int human;
  };
  std::vector<drop> drops;
  float rows[9];
  identitymatrix(rows);
  auto dropbody = [&](const std::string &what, float x, float z) {
    float floor = floorunder(x, 30, z);
    // Dropped from 3 above standing height.
    float at[3] = {x, floor + 1.125f + 3, z};
    int h = createhuman(at, rows, -1);
    ASSERT_GE(h, 0) << what;
    humans[h].health = 0;
    drops.push_back({what, h});
  };
  ASSERT_GE(patchx, 0) << "no bare ground for the patches";
  for (int k = 0; k < numkinds; k++) {
    int x = patchx + k * patchstride + 1, z = patchz + 1;
    dropbody(std::string(kinds[k].name) + " at cell " + std::to_string(x) + ", " + std::to_string(z),
             4.0f * float(x) + 2, 4.0f * float(z) + 2);
  }
  int found = 0;
  for (int z = citybuildfirst + 1; z < citybuildlast && !found; z++)
    for (int x = citybuildfirst + 1; x < citybuildlast && !found; x++)
      if (edgetile(x, z)) {
        dropbody("the demo city's pavement edge tile at cell " + std::to_string(x) + ", " + std::to_string(z),
                 4.0f * float(x) + 2, 4.0f * float(z) + 2);
        found = 1;
      }
  EXPECT_EQ(found, 1) << "the demo city has pavement along its streets";
  // The paved square and a road's middle.
  dropbody("the paved square", 4 * 493.5f, 4 * 158.5f);
  ASSERT_GT(numofroads, 0);
  const road &r = roads[0];
  const float *a = intersections[r.from].position, *b = intersections[r.to].position;
  dropbody("the middle of road 0", (a[0] + b[0]) / 2, (a[2] + b[2]) / 2);

  // Every bone above the floor all the way down and at rest (checked every few ticks).
  std::vector<int> worst(drops.size(), 0);
  for (int t = 1; t <= 900; t++) {
    worldsim();
    if (t % 5 && t != 900) continue;
    for (size_t k = 0; k < drops.size(); k++) {
      const human &hu = humans[drops[k].human];
      ASSERT_EQ(hu.active, 1) << drops[k].what;
      for (int b = 0; b < numofbones; b++) {
        const float *p = hu.bones[b].position;
        float under = floorunder(p[0], p[1], p[2]) - p[1];
        if (under > 1e-3f && !worst[k]++)
          ADD_FAILURE() << drops[k].what << ": bone " << b << " lies " << under << " under the floor at tick " << t;
      }
    }
  }
  for (const drop &d : drops) {
    float fastest = 0;
    for (const humanbone &bone : humans[d.human].bones)
      fastest = std::max(fastest, std::sqrt(dotproduct(bone.velocity, bone.velocity)));
    EXPECT_LT(fastest, 0.05f) << d.what << ": not at rest";
  }
}

}  // namespace

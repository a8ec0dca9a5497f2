// Dead bodies on the demo city's ground as the game builds and steps it (the start-up's
// tables and hooks, the whole world step): a body dropped onto each kind of ground tile,
// shot dead on it or with a car come to rest on it comes to rest with every bone above the
// floor. The pavement tiles are thin slabs over a ground cell without a top face, so a limb
// that gets through a slab would sink for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/mathlib.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "physics/physics.h"
#include "physics/queries.h"
#include "program/tick.h"
#include "tests/support/democitygame.h"
#include "world/city.h"
#include "world/citydesc.h"
#include "vehicles/vehicles.h"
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
// curb ramps in their four turns, a raised ground cell, the ground cell alone, low walls
// and their corners),
// each as a patch of 3 x 3 tiles. The demo city has only pavement, so the test lays a patch
// of every kind on bare ground of the demo city's map before the build.
struct groundkind {
  const char *name;
  uint8_t tile;
};
const groundkind kinds[] = {
    {"pavement tile", 0x10},   {"curb ramp", 0x20},     {"curb ramp, turned once", 0x30},
    {"curb ramp, turned twice", 0x40}, {"curb ramp, turned three times", 0x50},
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

// Every bone above the floor: the worst depth under it among the bodies and which.
struct restcheck {
  float worst = 0;
  std::string what;
  void look(const std::string &body, const human &hu) {
    for (int b = 0; b < numofbones; b++) {
      const float *p = hu.bones[b].position;
      const float under = floorunder(p[0], p[1], p[2]) - p[1];
      if (under > worst) worst = under, what = body + ": bone " + std::to_string(b);
    }
  }
};

// On the middle tile of each kind's patch a standing body is shot dead, from each side in
// turn, and (in a last round) a car comes to rest on a dead body lying there, pressing it
// down; once at rest no bone lies under the floor or inside a ramp.
TEST_F(bodyrest, bodies_shot_or_run_over_on_each_kind_of_ground_tile_rest_above_the_floor) {
  ASSERT_GE(patchx, 0) << "no bare ground for the patches";
  float upright[9];
  identitymatrix(upright);
  static const float shotfrom[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int round = 0; round < 5; round++) {
    const char *how = round < 4 ? "shot" : "run over";
    for (int h = 0; h < maxhumans; h++)
      if (humans[h].active) deletehuman(h);
    for (int o = 0; o < maxobjects; o++)
      if (objects[o].active) deleteobject(o);
    worldsim();
    std::vector<int> bodies;
    std::vector<std::string> names;
    for (int k = 0; k < numkinds; k++) {
      const float x = 4.0f * float(patchx + k * patchstride + 1) + 2;
      if (round < 4) {
        const float z = 4.0f * float(patchz + 1) + 2;
        const float at[3] = {x, floorunder(x, 30, z) + 1.125f, z};
        bodies.push_back(createhuman(at, upright, -1));
      } else {
        // Dead where it stands: it folds up on the tile.
        const float z = 4.0f * float(patchz + 1) + 2;
        const float at[3] = {x, floorunder(x, 30, z) + 1.125f, z};
        bodies.push_back(createhuman(at, upright, -1));
        humans[bodies.back()].health = 0;
      }
      ASSERT_GE(bodies.back(), 0);
      names.push_back(std::string(kinds[k].name) + ", " + how + (round < 4 ? " from side " + std::to_string(round) : ""));
    }
    if (round < 4) {
      // Shots at the chest from 3 away until each falls.
      for (int t = 0; t < 120; t++) {
        worldsim();
        if (t % 4) continue;
        for (int h : bodies) {
          if (humans[h].health < 1) continue;
          const float *chest = humans[h].bones[chestbone].position;
          const float *d = shotfrom[round];
          const float from[3] = {chest[0] + 3 * d[0], chest[1], chest[2] + 3 * d[1]};
          const float velocity[3] = {-12 * d[0], 0, -12 * d[1]};
          createbullet(0, from, velocity, -1);
        }
        bulletdamage();
        agebullets();
      }
      for (size_t k = 0; k < bodies.size(); k++) EXPECT_LT(humans[bodies[k]].health, 1) << names[k] << ": dead";
    } else {
      for (int t = 0; t < 60; t++) worldsim();
      // A Town Car rolling at 7.2 units a second along x, braking from 4.5 before the body,
      // comes to rest over it.
      for (int k = 0; k < numkinds; k++) {
        const float x = 4.0f * float(patchx + k * patchstride + 1) + 2, z = 4.0f * float(patchz + 1) + 2;
        const float rows[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
        const float at[3] = {x - 4.5f, floorunder(x, 30, z) + 1.5f, z}, velocity[3] = {0.12f, 0, 0};
        ASSERT_GE(createobject(towncar, at, velocity, rows, 0), 0) << names[size_t(k)];
      }
    }
    for (int t = 0; t < 600; t++) worldsim();
    restcheck rest;
    for (size_t k = 0; k < bodies.size(); k++) rest.look(names[k], humans[bodies[k]]);
    EXPECT_LE(rest.worst, 1e-3f) << rest.what << " lies " << rest.worst << " under the floor";
  }
}

}  // namespace

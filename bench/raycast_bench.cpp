// Ray casts and contact queries over a block of buildings made of structure cells, and
// ray casts over the built demo city.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "frame/mathlib.h"
#include "frame/frame.h"
#include "gameplay/gameplay.h"
#include "physics/queries.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "world/blocks.h"
#include "world/city.h"
#include "world/citydesc.h"
#include "world/placement.h"
#include "world/world.h"

namespace {

const int benchworld = 1;  // world 0 belongs to the other world benchmarks
const float cellsize = 4.0f;

// 8 x 8 city blocks of 16 x 16 cells: a building of 12 x 12 cells and 2 to 21 storeys
// in each, streets between them, a floor slab at street level (cell row 5) everywhere.
void buildblocks() {
  static bool built = false;
  if (built) return;
  built = true;
  const float zero[3] = {0, 0, 0};
  qv::initworld(benchworld, zero, 2, 1, 2, cellsize);
  const uint16_t words[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  qv::srand(5);
  for (int bx = 0; bx < 8; bx++)
    for (int bz = 0; bz < 8; bz++) {
      int storeys = 2 + qv::rand() % 20;
      for (int x = 0; x < 16; x++)
        for (int z = 0; z < 16; z++) {
          int cx = bx * 16 + x, cz = bz * 16 + z;
          qv::setcell(benchworld, cx, 5, cz, 0x40000000, words);
          bool inside = x >= 2 && x < 14 && z >= 2 && z < 14;
          if (!inside) continue;
          for (int y = 6; y < 6 + storeys; y++) qv::setcell(benchworld, cx, y, cz, 0x40000000, words);
        }
    }
}

float randomin(float lo, float hi) {
  return lo + (hi - lo) * float(qv::rand()) / float(qv::randmax);
}

// raycastworld with props over a table of 1024 segments, round and round.
void castrays(benchmark::State &state, const float (*rays)[2][3]) {
  int k = 0, hits = 0;
  for (auto _ : state) {
    const float(*r)[3] = rays[k++ & 1023];
    hits += qv::raycastworld(r[0], r[1], 1);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hitshare"] = state.iterations() ? double(hits) / double(state.iterations()) : 0.0;
}

// Bullets: level shots at chest height from the streets, 100 cells long.
void BM_raycastworld_shots(benchmark::State &state) {
  buildblocks();
  static float rays[1024][2][3];
  qv::srand(9);
  for (auto &r : rays) {
    int street = qv::rand() % 8;
    r[0][0] = street * 16 * cellsize + randomin(0, 2 * cellsize);
    r[0][1] = 6 * cellsize + 1.5f;
    r[0][2] = randomin(0, 128 * cellsize);
    float angle = randomin(0, float(qv::twopi));
    r[1][0] = r[0][0] + 400 * std::cos(angle);
    r[1][1] = r[0][1] + randomin(-20, 20);
    r[1][2] = r[0][2] + 400 * std::sin(angle);
  }
  castrays(state, rays);
}
BENCHMARK(BM_raycastworld_shots);

// Ground probes: short vertical rays down from just above the street or a roof.
void BM_raycastworld_groundprobes(benchmark::State &state) {
  buildblocks();
  static float rays[1024][2][3];
  qv::srand(10);
  for (auto &r : rays) {
    r[0][0] = randomin(0, 128 * cellsize);
    r[0][2] = randomin(0, 128 * cellsize);
    r[0][1] = randomin(6 * cellsize, 28 * cellsize);
    r[1][0] = r[0][0];
    r[1][1] = r[0][1] - 3;
    r[1][2] = r[0][2];
  }
  castrays(state, rays);
}
BENCHMARK(BM_raycastworld_groundprobes);

// Centres anywhere over the blocks, lo to hi above the street surface.
void streetcentres(float (*centres)[3], uint32_t seed, float lo, float hi) {
  qv::srand(seed);
  for (int k = 0; k < 1024; k++) {
    float *c = centres[k];
    c[0] = randomin(0, 128 * cellsize);
    c[1] = 6 * cellsize + randomin(lo, hi);
    c[2] = randomin(0, 128 * cellsize);
  }
}

// Body-part spheres and wheel discs near the street surface.
void BM_collideworld(benchmark::State &state) {
  buildblocks();
  static float centres[1024][3];
  streetcentres(centres, 12, -0.1f, 0.5f);
  int k = 0, contacts = 0;
  for (auto _ : state) contacts += qv::collideworld(centres[k++ & 1023], 0.3f);
  benchmark::DoNotOptimize(contacts);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_collideworld);

void BM_discworld(benchmark::State &state) {
  buildblocks();
  static float centres[1024][3];
  streetcentres(centres, 13, 0.3f, 0.5f);
  const float axle[3] = {1, 0, 0};
  int k = 0, contacts = 0;
  for (auto _ : state) contacts += qv::discworld(centres[k++ & 1023], axle, 0.5f);
  benchmark::DoNotOptimize(contacts);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_discworld);

// The demo city as a round builds it: its data written into a temporary folder, which
// becomes the current folder, the block pieces loaded and the city built into world 0.
bool builddemocity() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  char folder[] = "/tmp/qvraycastbenchXXXXXX";
  if (!mkdtemp(folder)) return false;
  bool built = qv::writeblockfiles(folder) && qv::writecitydata(folder) && chdir(folder) == 0;
  if (built) {
    qv::setuptilemodels();
    qv::initbuildingtexsets();
    qv::clearcity();
    built = qv::loadcity() == 1;
  }
  if (built) {
    qv::gamemode = 3;
    qv::isserver = 1;
    qv::buildcity();
    built = qv::worlds[0].active && qv::numofroads > 0;
  }
  // The built city lives in memory; its files are not read again.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  ready = built ? 1 : 0;
  return built;
}

// Shots across the demo city: from random points above its streets, 1.5 to 40 units up,
// down to below street level up to 200 units away in x and z, onto the buildings and
// the streets.
void BM_raycastworld_democity(benchmark::State &state) {
  if (!builddemocity()) {
    state.SkipWithError("the demo city could not be written or built");
    return;
  }
  static float rays[1024][2][3];
  const qv::world &wd = qv::worlds[0];
  qv::srand(14);
  for (auto &r : rays) {
    const qv::road &d = qv::roads[qv::rand() % qv::numofroads];
    const float *a = qv::intersections[d.from].position, *b = qv::intersections[d.to].position;
    float t = randomin(0, 1);
    for (int k = 0; k < 3; k++) r[0][k] = a[k] + (b[k] - a[k]) * t;
    float street = r[0][1];
    r[0][1] += randomin(1.5f, 40);
    for (int k = 0; k < 3; k += 2) {
      float end = r[0][k] + randomin(-200, 200);
      r[1][k] = std::fmin(std::fmax(end, wd.boxmin[k]), wd.boxmax[k]);
    }
    r[1][1] = street - 4;
  }
  castrays(state, rays);
}
BENCHMARK(BM_raycastworld_democity);

}  // namespace

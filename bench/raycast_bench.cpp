// Ray casts and contact queries over a block of buildings made of structure cells.
#include <benchmark/benchmark.h>

#include <cmath>

#include "frame/mathlib.h"
#include "physics/queries.h"
#include "world/world.h"

namespace {

const int benchworld = 1;  // world 0 belongs to the other world benchmarks
const float cellsize = 4.0f;

// 8 x 8 city blocks of 16 x 16 cells: a building of 12 x 12 cells and 2 to 21 storeys
// in each, streets between them, a floor slab at street level (cell row 5) everywhere.
void buildcity() {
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

// Bullets: level shots at chest height from the streets, 100 cells long.
void BM_raycastworld_shots(benchmark::State &state) {
  buildcity();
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
  int k = 0, hits = 0;
  for (auto _ : state) {
    const auto &r = rays[k++ & 1023];
    hits += qv::raycastworld(r[0], r[1], 1);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_raycastworld_shots);

// Ground probes: short vertical rays down from just above the street or a roof.
void BM_raycastworld_groundprobes(benchmark::State &state) {
  buildcity();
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
  int k = 0, hits = 0;
  for (auto _ : state) {
    const auto &r = rays[k++ & 1023];
    hits += qv::raycastworld(r[0], r[1], 1);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_raycastworld_groundprobes);

// Body-part spheres and wheel discs near the street surface.
void BM_collideworld(benchmark::State &state) {
  buildcity();
  static float centres[1024][3];
  qv::srand(12);
  for (auto &c : centres) {
    c[0] = randomin(0, 128 * cellsize);
    c[1] = 6 * cellsize + randomin(-0.1f, 0.5f);
    c[2] = randomin(0, 128 * cellsize);
  }
  int k = 0, contacts = 0;
  for (auto _ : state) contacts += qv::collideworld(centres[k++ & 1023], 0.3f);
  benchmark::DoNotOptimize(contacts);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_collideworld);

void BM_discworld(benchmark::State &state) {
  buildcity();
  static float centres[1024][3];
  qv::srand(13);
  for (auto &c : centres) {
    c[0] = randomin(0, 128 * cellsize);
    c[1] = 6 * cellsize + randomin(0.3f, 0.5f);
    c[2] = randomin(0, 128 * cellsize);
  }
  const float axle[3] = {1, 0, 0};
  int k = 0, contacts = 0;
  for (auto _ : state) contacts += qv::discworld(centres[k++ & 1023], axle, 0.5f);
  benchmark::DoNotOptimize(contacts);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_discworld);

}  // namespace

// Cell reads over a built block of the city's world, and the landscape build.
#include <benchmark/benchmark.h>

#include "frame/mathlib.h"
#include "world/world.h"

namespace {

// A 128 x 32 x 128 block of cells, about half of them structure, in world 0.
void buildblock() {
  static bool built = false;
  if (built) return;
  built = true;
  const float zero[3] = {0, 0, 0};
  qv::initworld(0, zero, 64, 8, 64, 4.0f);
  const uint16_t words[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  qv::srand(7);
  for (int x = 0; x < 128; x++)
    for (int y = 0; y < 32; y++)
      for (int z = 0; z < 128; z++)
        if (qv::rand() & 1) qv::setcell(0, x, y, z, 0x40000000, words);
}

void BM_getcell_random(benchmark::State &state) {
  buildblock();
  static int coords[4096][3];
  qv::srand(11);
  for (auto &c : coords) {
    c[0] = qv::rand() % 160;  // some reads fall outside the built block
    c[1] = qv::rand() % 40;
    c[2] = qv::rand() % 160;
  }
  int k = 0;
  for (auto _ : state) {
    const int *c = coords[k++ & 4095];
    benchmark::DoNotOptimize(qv::getcell(0, c[0], c[1], c[2]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_getcell_random);

void BM_getcell_row(benchmark::State &state) {
  buildblock();
  int sum = 0;
  for (auto _ : state) {
    for (int x = 0; x < 128; x++) sum += qv::getcell(0, x, 10, 64) & 63;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_getcell_row);

void BM_generatelandscape(benchmark::State &state) {
  for (auto _ : state) {
    qv::generatelandscape();
    benchmark::DoNotOptimize(qv::landscape.heights[1000]);
  }
}
BENCHMARK(BM_generatelandscape)->Unit(benchmark::kMillisecond);

}  // namespace

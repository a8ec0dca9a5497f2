// Value noise throughput: one call per texel, as the texture and landscape generators do.
#include <benchmark/benchmark.h>

#include "frame/mathlib.h"

// A 256 x 256 tile sampled at a quarter cell per texel (64 x 64 cells).
static void BM_valuenoise2d(benchmark::State &state) {
  const int size = 256;
  for (auto _ : state) {
    float sum = 0;
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++) sum += qv::valuenoise2d(x * 0.25f, y * 0.25f, 63);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_valuenoise2d);

static void BM_valuenoise2dcos(benchmark::State &state) {
  const int size = 256;
  for (auto _ : state) {
    float sum = 0;
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++) sum += qv::valuenoise2dcos(x * 0.25f, y * 0.25f, 63);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_valuenoise2dcos);

// The bond solver over a lattice of particles held by about 10000 distance bonds, with a
// level contact under every particle of its bottom layer, in the plain and SSE4.1 forms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/benchsupport.h"
#include "frame/platform.h"
#include "physics/physics.h"
#include "world/world.h"

namespace {

// A 10 x 10 x 10 lattice with its edge, face-diagonal and body-diagonal bonds.
void buildlattice() {
  qv::numofparticles = 0;
  qv::numofbonds = 0;
  const int n = 10;
  for (int x = 0; x < n; x++)
    for (int y = 0; y < n; y++)
      for (int z = 0; z < n; z++) {
        float p[3] = {float(x) * 0.5f, float(y) * 0.5f, float(z) * 0.5f};
        qv::createparticle(0, p, nullptr, 1.0f, -1);
      }
  auto index = [n](int x, int y, int z) { return (x * n + y) * n + z; };
  for (int x = 0; x < n; x++)
    for (int y = 0; y < n; y++)
      for (int z = 0; z < n; z++)
        for (int dx = 0; dx <= 1; dx++)
          for (int dy = -1; dy <= 1; dy++)
            for (int dz = -1; dz <= 1; dz++) {
              if (dx == 0 && (dy < 0 || (dy == 0 && dz <= 0))) continue;
              int steps = dx + (dy != 0) + (dz != 0);
              int X = x + dx, Y = y + dy, Z = z + dz;
              if (X >= n || Y < 0 || Y >= n || Z < 0 || Z >= n) continue;
              qv::createbond(steps == 1 ? 1 : 0, index(x, y, z), index(X, Y, Z), -1);
            }
}

void groundcontacts() {
  for (int p = 0; p < qv::numofparticles; p++) {
    if (qv::particles[p].position[1] > 0.0f) continue;
    int b = qv::appendbond();
    if (b < 0) return;
    qv::bond &d = qv::bonds[b];
    d.type = 1;
    d.particles[0] = p;
    d.normal[1] = 1;
    d.depth = 0.01f;
    d.stiffness = 0.125f;
    d.strength = 0.25f;
    d.friction = 0.6f;
  }
}

// The lattice and its ground contacts as every solve starts from them.
struct latticestart {
  std::vector<qv::particle> particles;
  int permanent = 0;
  void take() {
    buildlattice();
    particles.assign(qv::particles, qv::particles + qv::numofparticles);
    permanent = qv::numofbonds;
  }
  void restore() const {
    std::copy(particles.begin(), particles.end(), qv::particles);
    qv::numofbonds = permanent;
    qv::numofpermanentbonds = permanent;
    groundcontacts();
  }
};

void cleartables() {
  qv::numofparticles = 0;
  qv::numofbonds = 0;
  qv::numofpermanentbonds = 0;
}

void runbondsim(benchmark::State &state, int sse) {
  if (sse && !qv::detectsse41()) {
    state.SkipWithError("skipped: no SSE4.1 on this processor");
    return;
  }
  int saved = qv::hassse41;
  qv::hassse41 = sse;
  latticestart start;
  start.take();
  for (auto _ : state) {
    state.PauseTiming();
    start.restore();
    state.ResumeTiming();
    qv::bondsim();
  }
  state.counters["bonds"] = double(qv::dynabonds);
  qv::hassse41 = saved;
  cleartables();
}

void BM_bondsim_plain(benchmark::State &state) { runbondsim(state, 0); }
void BM_bondsim_sse41(benchmark::State &state) { runbondsim(state, 1); }
BENCHMARK(BM_bondsim_plain)->Unit(benchmark::kMicrosecond)->Teardown(qvbench::resetsimulation);
BENCHMARK(BM_bondsim_sse41)->Unit(benchmark::kMicrosecond)->Teardown(qvbench::resetsimulation);

// Both solvers side by side, one solve of each in turn, so that the machine's load falls
// on both alike: the time is a pair of solves; plain_us, sse41_us and their ratio
// (plain over vector, above 1 when the vector solver is faster) are the counters.
void BM_bondsim_plainversussse41(benchmark::State &state) {
  if (!qv::detectsse41()) {
    state.SkipWithError("skipped: no SSE4.1 on this processor");
    return;
  }
  int saved = qv::hassse41;
  latticestart start;
  start.take();
  double spent[2] = {0, 0};
  for (auto _ : state) {
    for (int sse = 0; sse < 2; sse++) {
      state.PauseTiming();
      start.restore();
      qv::hassse41 = sse;
      state.ResumeTiming();
      uint64_t t0 = qv::getnanoseconds();
      qv::bondsim();
      spent[sse] += double(qv::getnanoseconds() - t0);
    }
  }
  double n = double(state.iterations());
  if (n > 0) {
    state.counters["plain_us"] = spent[0] * 1e-3 / n;
    state.counters["sse41_us"] = spent[1] * 1e-3 / n;
    state.counters["ratio"] = spent[1] > 0 ? spent[0] / spent[1] : 0.0;
  }
  qv::hassse41 = saved;
  cleartables();
}
BENCHMARK(BM_bondsim_plainversussse41)->Unit(benchmark::kMicrosecond)->Teardown(qvbench::resetsimulation);

}  // namespace

// One tick of the effects with a full sprite table: 8192 resting holes, which cost
// nothing, and 8192 sparks, blood drops and shards in flight over the flat landscape, each a
// ray cast, refilled as they land or die.
namespace {

void fillsprites() {
  qv::clearsprites();
  for (int i = 0; i < qv::maxsprites; i++) {
    float p[3] = {float(i % 128) * 0.25f, 20.0f + float(i % 7), float(i / 128) * 0.25f};
    float v[3] = {0.01f, -0.02f, 0.005f};
    int kind = i < qv::maxsprites / 2 ? qv::spritehole : (i % 2 ? qv::spritespark : qv::spriteblood);
    float n[3] = {0, 1, 0};
    qv::createsprite(kind, p, kind == qv::spritehole ? n : v, 0.05f);
  }
}

void BM_simsprites(benchmark::State &state) {
  memset(qv::landscape.heights, 0, sizeof qv::landscape.heights);
  qv::landscape.origin[0] = -8192;
  qv::landscape.origin[1] = 0;
  qv::landscape.origin[2] = -8192;
  fillsprites();
  for (auto _ : state) {
    if (qv::numofsprites < qv::maxsprites * 3 / 4) {
      state.PauseTiming();
      fillsprites();
      state.ResumeTiming();
    }
    qv::simsprites();
    qv::agesprites();
  }
  qv::clearsprites();
}

}  // namespace

BENCHMARK(BM_simsprites)->Unit(benchmark::kMicrosecond)->Teardown(qvbench::resetsimulation);

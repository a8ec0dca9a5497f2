// The renderer's processor-side mesh builders on the demo city: the chunk rebuild after
// the city build, the city's shadow fins, the densest chunk's structure mesh, the largest
// model that finishmodel makes at start-up, the densest band's interior, and skinning
// 256 bodies.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>

#include "bench/benchsupport.h"
#include "bench/democity.h"
#include "program/assets.h"
#include "device/pools.h"
#include "physics/bodies.h"
#include "render/chunks.h"
#include "render/humanmodels.h"
#include "render/models.h"
#include "render/shadowfins.h"
#include "world/blocks.h"
#include "world/city.h"
#include "world/world.h"

namespace {

// The demo city built, with the material and model numbers of the asset load.
bool preparecity() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  const char *folder = qvbench::demodata();
  if (!folder || chdir(folder) != 0) return false;
  qv::assignresourceids();
  if (!qvbench::loaddemocity(folder)) return false;
  qv::buildcity();
  ready = 1;
  return true;
}

void markallstale() {
  for (int c = 0; c < qv::maxchunks; c++)
    if (qv::chunks[c].used) qv::chunks[c].meshstale = 1;
}

void BM_chunkrebuild_democity(benchmark::State &state) {
  if (!preparecity()) return state.SkipWithError("demo city data could not be written");
  int64_t chunks = 0, triangles = 0, drawn = 0, vertices = 0, batches = 0, mostbatches = 0;
  for (auto _ : state) {
    state.PauseTiming();
    markallstale();
    state.ResumeTiming();
    qv::buildstalechunks();
  }
  for (int c = 0; c < qv::maxchunks; c++) {
    const qv::chunk &ch = qv::chunks[c];
    if (!ch.used) continue;
    chunks++;
    triangles += ch.mesh.trianglecount;
    for (int t = 0; t < ch.mesh.trianglecount; t++) drawn += !(ch.mesh.triangles[t].flags & qv::structurenotdrawn);
    vertices += ch.mesh.vertexcount;
    batches += ch.batchcount;
    mostbatches = std::max<int64_t>(mostbatches, ch.batchcount);
  }
  state.counters["chunks"] = double(chunks);
  state.counters["triangles"] = double(triangles);
  state.counters["drawntriangles"] = double(drawn);
  state.counters["vertices"] = double(vertices);
  state.counters["batches"] = double(batches);
  // The fullest chunk's batch list, against its room (maxchunkbatches).
  state.counters["mostbatches"] = double(mostbatches);
}
BENCHMARK(BM_chunkrebuild_democity)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_buildsectorshadow_democity(benchmark::State &state) {
  if (!preparecity()) return state.SkipWithError("demo city data could not be written");
  markallstale();
  qv::buildstalechunks();
  int64_t fins = 0;
  for (auto _ : state) fins = qv::buildsectorfins();
  state.counters["finvertices"] = double(fins);
}
BENCHMARK(BM_buildsectorshadow_democity)->Unit(benchmark::kMillisecond)->Iterations(3);

// The quads a chunk's structure gives before they are merged: a face per set face bit of
// every structure cell and the quads of every piece.
int premergequads(int c) {
  const qv::chunklayers *layers = qv::chunks[c].layers;
  if (!layers) return 0;
  int quads = 0;
  for (int n = 0; n < qv::chunkcells; n++) {
    int cv = layers->structurelayer[n];
    if (qv::cellkind(cv) == int(qv::structurecell)) quads += __builtin_popcount(uint32_t(cv) & 63u);
    if (qv::cellkind(cv) == int(qv::objectorigincell)) quads += qv::blockmodels[uint32_t(cv) & 0xFFFFu].quadcount;
  }
  return quads;
}

// The chunk with the most quads before merging.
int densestchunk() {
  int best = -1, most = -1;
  for (int c = 0; c < qv::maxchunks; c++) {
    if (!qv::chunks[c].used) continue;
    int quads = premergequads(c);
    if (quads > most) {
      most = quads;
      best = c;
    }
  }
  return best;
}

void BM_densechunkstructure_democity(benchmark::State &state) {
  if (!preparecity()) return state.SkipWithError("demo city data could not be written");
  markallstale();
  qv::buildstalechunks();
  int c = densestchunk();
  if (c < 0) return state.SkipWithError("the demo city has no chunk");
  for (auto _ : state) qv::buildchunkstructure(c);
  state.counters["quads"] = double(premergequads(c));
  state.counters["triangles"] = double(qv::chunks[c].mesh.trianglecount);
  state.counters["vertices"] = double(qv::chunks[c].mesh.vertexcount);
}
BENCHMARK(BM_densechunkstructure_democity)->Unit(benchmark::kMillisecond);

// The worst case of the quadratic merge and neighbour passes: a chunk of a small world
// filled like a checkerboard with cells showing all six faces in alternating colours, so
// nothing merges (1536 quads, 3072 triangles).
void BM_densechunkstructure_checkerboard(benchmark::State &state) {
  if (!preparecity()) return state.SkipWithError("demo city data could not be written");
  const float origin[3] = {0, 0, 0};
  qv::initworld(1, origin, 1, 1, 1, 4.0f);
  const uint16_t words[8] = {23, 23, 23, 23, 23, 23, 23, 23};
  int c = -1;
  for (int y = 0; y < 8; y++)
    for (int z = 0; z < 8; z++)
      for (int x = 0; x < 8; x++) {
        if ((x + y + z) & 1) continue;
        qv::setcell(1, x, y, z, int(qv::structurecell), words);
        qv::setstructurecell(1, x, y, z, int(qv::structurecell) | qv::cellallfaces);
        qv::setcelldecor(1, x, y, z, ((x + z) & 1) << 6);
        c = qv::findcellchunk(1, x, y, z);
      }
  if (c < 0) return state.SkipWithError("no chunk");
  for (auto _ : state) qv::buildchunkstructure(c);
  state.counters["quads"] = double(premergequads(c));
  state.counters["triangles"] = double(qv::chunks[c].mesh.trianglecount);
  qv::initworld(1, origin, 4, 4, 4, 1.0f);
}
BENCHMARK(BM_densechunkstructure_checkerboard)->Unit(benchmark::kMillisecond);

// The largest model the start-up builds today: the prop models and the wheel, measured
// by their triangle count; the benchmark repeats its builder (reset, fill, finishmodel).
void BM_largestfinishmodel(benchmark::State &state) {
  if (!preparecity()) return state.SkipWithError("demo city data could not be written");
  const int scratch = 511;
  int besttype = -1, besttriangles = -1;
  for (int t = -1; t < 10; t++) {
    if (t < 0)
      qv::buildwheelmodel(scratch, 0.25f, 0.375f);
    else
      qv::buildpropmodel(scratch, t);
    if (qv::models[scratch].trianglecount > besttriangles) {
      besttriangles = qv::models[scratch].trianglecount;
      besttype = t;
    }
  }
  for (auto _ : state) {
    if (besttype < 0)
      qv::buildwheelmodel(scratch, 0.25f, 0.375f);
    else
      qv::buildpropmodel(scratch, besttype);
  }
  state.counters["proptype"] = double(besttype);
  state.counters["triangles"] = double(qv::models[scratch].trianglecount);
  state.counters["finvertices"] = double(qv::models[scratch].fincount);
  qv::clearmodel(scratch);
}
BENCHMARK(BM_largestfinishmodel)->Unit(benchmark::kMillisecond);

// The quads of the pieces in a band's object layer, before they are merged.
int bandquads(int c, int b) {
  const qv::chunklayers *layers = qv::chunks[c].layers;
  if (!layers) return 0;
  int quads = 0;
  for (int y = 2 * b; y < 2 * b + 2; y++)
    for (int n = y * 64; n < y * 64 + 64; n++) {
      int cv = layers->objectlayer[n];
      if (qv::cellkind(cv) == int(qv::objectorigincell)) quads += qv::blockmodels[uint32_t(cv) & 0xFFFFu].quadcount;
    }
  return quads;
}

// The demo city's densest band built again and again into the interior cache.
void BM_denseinterior_democity(benchmark::State &state) {
  if (!preparecity()) return state.SkipWithError("demo city data could not be written");
  qv::initvertexpools();
  int best = -1, band = 0, most = -1;
  for (int c = 0; c < qv::maxchunks; c++) {
    if (!qv::chunks[c].used) continue;
    for (int b = 0; b < qv::numbands; b++) {
      int quads = bandquads(c, b);
      if (quads > most) {
        most = quads;
        best = c;
        band = b;
      }
    }
  }
  if (best < 0) return state.SkipWithError("the demo city has no chunk");
  int slot = -1;
  for (auto _ : state) {
    qv::freechunkinterior(best, band);
    slot = qv::buildinterior(best, band);
  }
  if (slot < 0) return state.SkipWithError("the densest band built empty");
  const qv::interiormodel &m = qv::interiormodels[slot];
  state.counters["quads"] = double(most);
  state.counters["vertices"] = double(m.vertexcount);
  state.counters["triangles"] = double(m.trianglecount);
  state.counters["finvertices"] = double(m.fincount);
  qv::resetinteriormodels();
}
BENCHMARK(BM_denseinterior_democity)->Unit(benchmark::kMillisecond);

// Skinning the 256 body models, each to its own human's bone frames.
void BM_skin256bodies(benchmark::State &state) {
  const int first = 96;
  qv::buildbodymodel(first);
  for (int h = 0; h < qv::numbodyslots; h++)
    for (int b = 0; b < qv::numofbones; b++) {
      qv::humanbone &bone = qv::humans[h].bones[b];
      bone.position[0] = float(h);
      bone.position[1] = float(b) * 0.125f;
      bone.position[2] = float(h % 16);
      for (int k = 0; k < 9; k++) bone.rows[k] = k % 4 == 0 ? 1.0f : 0.0f;
    }
  for (auto _ : state)
    for (int h = 0; h < qv::numbodyslots; h++) qv::skinhumanmodel(h, first + h);
  state.counters["bodies"] = qv::numbodyslots;
  state.counters["corners"] = double(qv::bodycornercount) * qv::numbodyslots;
  for (int k = 0; k < qv::numbodyslots; k++) qv::clearmodel(first + k);
}
BENCHMARK(BM_skin256bodies)->Unit(benchmark::kMicrosecond)->Teardown(qvbench::resetsimulation);

}  // namespace

// Whole frames of the demo city drawn by Mesa's software renderer (llvmpipe) under Xvfb at
// 1024 x 640: a scripted camera path (along a street, over the rooftops, a fast turn) with
// a few humans and cars about, the textures filtered as the game sets them. Each case runs
// in a child process started with llvmpipe's thread setting (the driver reads it once):
// its own default, or 3 threads. Reports the median, the 95th percentile and the worst
// frame, the worst after the first second, the raster threads the driver started, and
// with the second argument 1 the mean time of each profile block per frame (each stage
// then waits for the rasteriser, so the frame times grow by the waits) and the frame
// counters. Needs a display (DISPLAY); without one it reports an error and skips.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/benchsupport.h"
#include "frame/camera.h"
#include "frame/config.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/logs.h"
#include "frame/mathlib.h"
#include "humans/humans.h"
#include "render/chunks.h"
#include "render/frame.h"
#include "render/scene.h"
#include "tests/render/scenestart.h"
#include "vehicles/vehicles.h"
#include "world/city.h"

namespace {

// The window, the renderer and the demo city with its scripted people: "" when ready.
std::string prepare() {
  static std::string failed = "not tried";
  if (failed != "not tried") return failed;
  failed = "";
  // Mesa's software rasteriser, with the thread setting the child was started with.
  failed = qvbench::openrenderwindow();
  if (!failed.empty()) return failed;
  qvtest::buildscenecity(0.9f, 0.6f);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < qv::numofintersections && i < 24; i++) {
    const qv::intersection &at = qv::intersections[i];
    const float pelvis[3] = {at.position[0] + 3, at.position[1] + 1, at.position[2] + 3};
    qv::createhuman(pelvis, identity, -1);
    if (i % 3 == 0) {
      const float parked[3] = {at.position[0] - 6, at.position[1] + 1, at.position[2] + 2};
      qv::createobject(i % 4, parked, nullptr, identity, i % 8);
    }
  }
  return failed;
}

void lookalong(const float *eye, float yaw, float pitch) {
  memcpy(qv::camera.position, eye, sizeof qv::camera.position);
  qv::identitymatrix(qv::camera.rows);
  float up[3] = {0, 1, 0};
  qv::rotatematrixaroundaxis(qv::camera.rows, up, yaw);
  float right[3] = {qv::camera.rows[0], qv::camera.rows[1], qv::camera.rows[2]};
  qv::rotatematrixaroundaxis(qv::camera.rows, right, pitch);
  qv::camera.fov = 1;
  qv::camera.zoom = 1;
}

// Frame f of the path: 120 frames along a street at eye height, 60 over the roofs,
// 40 turning once round on the spot.
constexpr int pathframes = 220;
// A sanitizer build (the test command's one short pass) draws every tenth frame only.
#if defined(__SANITIZE_ADDRESS__)
constexpr int pathstep = 10;
#else
constexpr int pathstep = 1;
#endif
void placecamera(int f) {
  const qv::intersection &a = qv::intersections[0];
  const qv::intersection &b = qv::intersections[qv::numofintersections > 1 ? 1 : 0];
  float eye[3];
  if (f < 120) {
    const float t = float(f) / 120;
    for (int k = 0; k < 3; k++) eye[k] = a.position[k] + (b.position[k] - a.position[k]) * t;
    eye[1] += 1.7f;
    const float yaw = atan2f(-(b.position[0] - a.position[0]), -(b.position[2] - a.position[2]));
    lookalong(eye, -yaw, 0);
  } else if (f < 180) {
    const float t = float(f - 120) / 60;
    for (int k = 0; k < 3; k++) eye[k] = b.position[k];
    eye[1] += 60;
    eye[0] += 200 * t;
    lookalong(eye, 1.2f, -0.35f);
  } else {
    for (int k = 0; k < 3; k++) eye[k] = b.position[k];
    eye[1] += 1.7f;
    lookalong(eye, float(f - 180) / 40 * 6.2831853f, 0);
  }
}

// The raster threads Mesa's llvmpipe started in this process.
int rasterthreads() {
  int count = 0;
  DIR *tasks = opendir("/proc/self/task");
  if (!tasks) return 0;
  while (const dirent *entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("llvmpipe-", 0) == 0) count++;
  }
  closedir(tasks);
  return count;
}

const int stages[] = {qv::raycasttimer,       qv::framesetuptimer,       qv::renderdepthtimer,
                      qv::rendersectorstimer, qv::rendermodelstimer,     qv::renderinteriortimer,
                      qv::renderlandscapetimer, qv::rendersectorshadowtimer, qv::renderinteriorshadowtimer,
                      qv::rendermodelshadowtimer, qv::renderatmospheretimer, qv::renderalphatimer,
                      qv::buildinteriortimer};
constexpr int numofstages = int(sizeof stages / sizeof stages[0]);

void BM_frame_democity(benchmark::State &state) {
  if (!getenv("DISPLAY")) return state.SkipWithError("no window (run under Xvfb)");
  const int threads = int(state.range(0));
  const std::string setting = std::to_string(threads);
  std::map<std::string, double> results;
  for (auto _ : state) {
    int status = -1;
    const std::string reply = qvbench::runchild(qvbench::framechildflag, state.range(1) ? "1" : "0", "LP_NUM_THREADS",
                                                threads < 0 ? nullptr : setting.c_str(), &status);
    std::istringstream lines(reply);
    std::string name;
    double value;
    while (lines >> name >> value) results[name] = value;
    if (status != 0 || results.find("median_ms") == results.end())
      return state.SkipWithError(("the drawing child failed: " + reply.substr(0, 200)).c_str());
  }
  for (const auto &r : results) state.counters[r.first] = r.second;
}
// First argument: llvmpipe's threads (-1 its default, as the game runs it). Second: 1 when
// each stage waits for the rasteriser, so the stage times hold the drawing.
BENCHMARK(BM_frame_democity)
    ->Args({-1, 0})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

namespace qvbench {

// The frame benchmark's child: draws the path (the band interiors built again as after a
// city build) and prints each figure as a name and a value on a line of its own.
int framechild(const char *stagesync) {
  const std::string failed = prepare();
  if (!failed.empty()) {
    printf("%s\n", failed.c_str());
    return 1;
  }
  std::vector<double> times;
  double stagesums[numofstages] = {};
  double triangles = 0, drawcalls = 0, models = 0, shadowvertices = 0, visiblechunks = 0, interiors = 0,
         maxinteriors = 0, landscapetiles = 0, landscapetriangles = 0;
  double elapsed = 0, worstafterfirstsecond = 0;
  qv::framestagesync = atoi(stagesync);
  qv::resetinteriormodels();
  for (int c = 0; c < qv::maxchunks; c++)
    for (int b = 0; b < qv::numbands; b++) qv::chunks[c].band[b] = -1;
  for (int f = 0; f < pathframes; f += pathstep) {
    placecamera(f);
    const auto start = std::chrono::steady_clock::now();
    qv::renderscene();
    glFinish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    times.push_back(ms);
    if (elapsed > 1000) worstafterfirstsecond = std::max(worstafterfirstsecond, ms);
    elapsed += ms;
    for (int s = 0; s < numofstages; s++) stagesums[s] += double(qv::profiletimers[stages[s]].sum) / 1e6;
    models += qv::framecount.models;
    drawcalls += qv::framecount.drawcalls;
    triangles += qv::framecount.structuretriangles;
    shadowvertices += double(qv::framecount.shadowvertices);
    visiblechunks += qv::framecount.visiblechunks;
    landscapetiles += qv::framecount.landscapetiles;
    landscapetriangles += qv::framecount.landscapetriangles;
    interiors += qv::framecount.interiorsbuilt;
    maxinteriors = std::max(maxinteriors, double(qv::framecount.interiorsbuilt));
    qv::swapwindow();
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const double n = double(times.size());
  printf("median_ms %f\n", sorted[sorted.size() / 2]);
  printf("p95_ms %f\n", sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)]);
  printf("worst_ms %f\n", sorted.back());
  printf("worst_after_1s_ms %f\n", worstafterfirstsecond);
  printf("rasterthreads %d\n", rasterthreads());
  if (qv::framestagesync) {
    for (int s = 0; s < numofstages; s++) printf("%s_ms %f\n", qv::profiletimername(stages[s]), stagesums[s] / n);
    printf("models %f\nstructuredrawcalls %f\nstructuretriangles %f\nshadowvertices %f\n", models / n,
           drawcalls / n, triangles / n, shadowvertices / n);
    printf("visiblechunks %f\nlandscapetiles %f\nlandscapetriangles %f\ninteriorsbuilt_mean %f\n", visiblechunks / n,
           landscapetiles / n, landscapetriangles / n, interiors / n);
    printf("interiorsbuilt_max %f\n", maxinteriors);
  }
  fflush(stdout);
  return 0;
}

}  // namespace qvbench

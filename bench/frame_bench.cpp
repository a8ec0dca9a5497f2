// Whole frames of the demo city drawn by the software renderer under Xvfb at 1024 x 640:
// a scripted camera path (along a street, over the rooftops, a fast turn) with a few
// humans and cars about. Reports the median, the 95th percentile and the worst frame,
// the worst after the first second, the mean time of each profile block per frame and the
// frame counters. Needs a display (DISPLAY); without one it reports an error and skips.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

std::string folder;

void removefolder() {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  folder.clear();
}

// The window, the renderer and the demo city with its scripted people: "" when ready.
std::string prepare() {
  static std::string failed = "not tried";
  if (failed != "not tried") return failed;
  failed = "";
  // Mesa's software rasteriser: a fixed number of threads (as the test command runs it,
  // unless the caller chose one).
  setenv("LP_NUM_THREADS", "0", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  qv::screenwidth = 1024;
  qv::screenheight = 640;
  qv::joystick = 0;
  if (!getenv("DISPLAY") || qv::openwindow() != 1) return failed = "no window (run under Xvfb)";
  qv::checkglextensions();
  char name[] = "/tmp/qvframebenchXXXXXX";
  if (!mkdtemp(name)) return failed = "no scratch folder";
  folder = name;
  qvbench::atexitcleanup(removefolder);
  failed = qvtest::startscenerenderer(folder);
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

void BM_frame_democity(benchmark::State &state) {
  const std::string failed = prepare();
  if (!failed.empty()) return state.SkipWithError(failed.c_str());
  std::vector<double> times;
  const int stages[] = {qv::raycasttimer,       qv::framesetuptimer,       qv::renderdepthtimer,
                        qv::rendersectorstimer, qv::rendermodelstimer,     qv::renderinteriortimer,
                        qv::renderlandscapetimer, qv::rendersectorshadowtimer, qv::renderinteriorshadowtimer,
                        qv::rendermodelshadowtimer, qv::renderatmospheretimer, qv::renderalphatimer,
                        qv::buildinteriortimer};
  double stagesums[sizeof stages / sizeof stages[0]] = {};
  double triangles = 0, drawcalls = 0, models = 0, shadowvertices = 0, visiblechunks = 0, interiors = 0, maxinteriors = 0;
  double elapsed = 0, worstafterfirstsecond = 0;
  qv::framestagesync = int(state.range(0));
  // Argument 2: the materials' anisotropic filtering (16, as the asset load sets it, or 1).
  for (int m = 0; m < qv::maxmaterials; m++) {
    const int slot = qv::materials[m].texture;
    if (slot <= 0 || slot >= qv::maxtextures || !qv::textures[slot].glname) continue;
    glBindTexture(GL_TEXTURE_2D, qv::textures[slot].glname);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(state.range(1)));
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  for (auto _ : state) {
    // Every band interior is built again as the path goes, as after a city build.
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
      for (size_t s = 0; s < sizeof stages / sizeof stages[0]; s++)
        stagesums[s] += double(qv::profiletimers[stages[s]].sum) / 1e6;
      models += qv::framecount.models;
      drawcalls += qv::framecount.drawcalls;
      triangles += qv::framecount.structuretriangles;
      shadowvertices += double(qv::framecount.shadowvertices);
      visiblechunks += qv::framecount.visiblechunks;
      interiors += qv::framecount.interiorsbuilt;
      maxinteriors = std::max(maxinteriors, double(qv::framecount.interiorsbuilt));
      qv::swapwindow();
    }
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  const double n = double(times.size());
  state.counters["median_ms"] = sorted[sorted.size() / 2];
  state.counters["p95_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
  state.counters["worst_ms"] = sorted.back();
  state.counters["worst_after_1s_ms"] = worstafterfirstsecond;
  for (size_t s = 0; s < sizeof stages / sizeof stages[0]; s++)
    state.counters[std::string(qv::profiletimername(stages[s])) + "_ms"] = stagesums[s] / n;
  state.counters["models"] = models / n;
  state.counters["structuredrawcalls"] = drawcalls / n;
  state.counters["structuretriangles"] = triangles / n;
  state.counters["shadowvertices"] = shadowvertices / n;
  state.counters["visiblechunks"] = visiblechunks / n;
  state.counters["interiorsbuilt_mean"] = interiors / n;
  state.counters["interiorsbuilt_max"] = maxinteriors;
}
// First argument 1: each stage waits for the graphics card, so the stage times hold the
// drawing (and the frame times grow by the waits). Second: the materials' anisotropy.
BENCHMARK(BM_frame_democity)
    ->Args({0, 16})
    ->Args({1, 16})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

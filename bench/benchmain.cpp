// The benchmark program's entry point: Google Benchmark's own, except when it is started
// as the child of the fresh-process city build.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/benchsupport.h"
#include "device/window.h"
#include "frame/config.h"
#include "frame/frame.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "net/events.h"
#include "physics/physics.h"
#include "tests/render/scenestart.h"

namespace qvbench {

void atexitcleanup(void (*routine)()) { std::atexit(routine); }

namespace {
std::string scratchfolder;
void removescratchfolder() {
  if (scratchfolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(scratchfolder, ignored);
  scratchfolder.clear();
}
}  // namespace

std::string openrenderwindow() {
  static std::string failed = "not tried";
  if (failed != "not tried") return failed;
  failed = "";
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  qv::screenwidth = 1024;
  qv::screenheight = 640;
  qv::joystick = 0;
  if (!getenv("DISPLAY") || qv::openwindow() != 1) return failed = "no window (run under Xvfb)";
  qv::checkglextensions();
  char name[] = "/tmp/qvbenchXXXXXX";
  if (!mkdtemp(name)) return failed = "no scratch folder";
  scratchfolder = name;
  atexitcleanup(removescratchfolder);
  return failed = qvtest::startscenerenderer(scratchfolder);
}

void resetsimulation(const benchmark::State &) {
  qv::clearbodiesandthings();
  for (qv::player &p : qv::players) p = {};
  qv::resetevents();
  qv::roundstate = 0;
  qv::gamemode = 0;
  qv::isserver = 0;
  qv::tickcount = 0;
  qv::roundticks = 0;
  for (int slot = 0; slot < qv::numprofiletimers; slot++) qv::profiletimers[slot].sum = 0;
  qv::setclocksource(nullptr);
  qv::physicshooks = {};
}

std::string runchild(const char *flag, const char *argument, const char *variable, const char *value,
                     int *status) {
  *status = -1;
  int out[2];
  if (pipe(out) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    if (variable && value)
      setenv(variable, value, 1);
    else if (variable)
      unsetenv(variable);
    execl("/proc/self/exe", "qvbench", flag, argument, static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string reply;
  char buffer[4096];
  for (ssize_t n; child > 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, size_t(n));
  close(out[0]);
  int how = 0;
  if (child > 0 && waitpid(child, &how, 0) == child && WIFEXITED(how)) *status = WEXITSTATUS(how);
  return reply;
}

}  // namespace qvbench

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], qvbench::childflag) == 0) return qvbench::buildcitychild(argv[2]);
  if (argc == 3 && strcmp(argv[1], qvbench::framechildflag) == 0) return qvbench::framechild(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The benchmark program's entry point: Google Benchmark's own, except when it is started
// as the child of the fresh-process city build.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

// The display reporter the command line chose, counting the runs that erred (a benchmark
// that calls SkipWithError, one that could not open its window): such a run is a failed
// benchmark, and the program ends with status 1. A benchmark this machine cannot run at all
// (no SSE4.1 for the vector solver) says so with a message that begins "skipped: ".
class errorcounter : public benchmark::BenchmarkReporter {
 public:
  explicit errorcounter(benchmark::BenchmarkReporter *display) : display(display) {}
  bool ReportContext(const Context &context) override {
    display->SetOutputStream(&GetOutputStream());
    display->SetErrorStream(&GetErrorStream());
    return display->ReportContext(context);
  }
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs)
      if (run.error_occurred && run.error_message.rfind("skipped: ", 0) != 0)
        errors.push_back(run.benchmark_name() + ": " + run.error_message);
    display->ReportRuns(runs);
  }
  void Finalize() override { display->Finalize(); }
  std::vector<std::string> errors;

 private:
  benchmark::BenchmarkReporter *display;  // the library's own, which it keeps
};

}  // namespace qvbench

// The sanitizer's options, as the test programs start with them (tests/support/testmain.cpp
// says why): without the runtime's own list of loaded libraries' thread-local blocks, which
// misreads LLVM's under Mesa's software renderer where the heap puts it 16 bytes into a page
// and crashes the leak check at exit. In a build without the sanitizer nothing reads them.
extern "C" __attribute__((visibility("default"), used, no_sanitize("address", "undefined"))) const char *
__asan_default_options() {
  return "intercept_tls_get_addr=0";
}

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], qvbench::childflag) == 0) return qvbench::buildcitychild(argv[2]);
  if (argc == 3 && strcmp(argv[1], qvbench::framechildflag) == 0) return qvbench::framechild(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qvbench::errorcounter reporter(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const std::string &error : reporter.errors) fprintf(stderr, "benchmark failed: %s\n", error.c_str());
  return reporter.errors.empty() ? 0 : 1;
}

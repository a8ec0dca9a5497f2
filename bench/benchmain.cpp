// The benchmark program's entry point: Google Benchmark's own, except when it is started
// as the child of the fresh-process city build.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "bench/benchsupport.h"
#include "frame/frame.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "net/events.h"
#include "physics/physics.h"

namespace qvbench {

void atexitcleanup(void (*routine)()) { std::atexit(routine); }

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

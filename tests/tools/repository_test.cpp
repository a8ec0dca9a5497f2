// The repository around the programs: scripts/play.sh builds the game with the
// parallelism QUORVANE_JOBS names, every core without it, and refuses a value that is not
// a whole number above 0 before it installs or builds anything (run in a copy of the
// script beside stand-ins that record what they are asked: the set-up script, cmake first
// on the PATH, and the game); the master server's secret, made in whatever folder qvmaster
// runs in, is never taken into git.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

// The repository's top folder, as the build names it.
std::string repositorytop() { return QUORVANE_SOURCE_DIR; }

std::string readfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writescript(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), 0755);
}

TEST(repository, PlayScriptBuildsWithTheJobsQuorvaneJobsNames) {
  const std::string script = repositorytop() + "/scripts/play.sh";
  ASSERT_EQ(access(script.c_str(), R_OK), 0) << script;
  qvtest::scratchfolder folder;
  const std::string top = folder.path();
  for (const char *dir : {"/scripts", "/bin", "/build", "/build/release"}) mkdir((top + dir).c_str(), 0755);
  writescript(top + "/scripts/play.sh", readfile(script));
  writescript(top + "/scripts/setup.sh", "#!/bin/sh\necho setup >> \"" + top + "/calls\"\n");
  writescript(top + "/bin/cmake", "#!/bin/sh\necho \"cmake $*\" >> \"" + top + "/calls\"\n");
  writescript(top + "/build/release/quorvane", "#!/bin/sh\necho game >> \"" + top + "/calls\"\n");

  // Every core this process may run on, as nproc counts them.
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(sysconf(_SC_NPROCESSORS_ONLN));
  const struct {
    const char *jobs;  // nullptr: not set
    int exitcode;
    std::string build;  // the build's cmake call, "" none
  } cases[] = {
      {"3", 0, "cmake --build " + top + "/build/release -j 3"},
      {nullptr, 0, "cmake --build " + top + "/build/release -j " + std::to_string(cores)},
      {"0", 2, ""},
      {"many", 2, ""},
      {"-4", 2, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.jobs ? std::string("QUORVANE_JOBS=") + c.jobs : std::string("QUORVANE_JOBS unset"));
    remove((top + "/calls").c_str());
    std::string command = c.jobs ? "env " : "env -u QUORVANE_JOBS ";
    command += "PATH=\"" + top + "/bin:$PATH\" DISPLAY=:99 ";
    if (c.jobs) command += std::string("QUORVANE_JOBS='") + c.jobs + "' ";
    command += "bash \"" + top + "/scripts/play.sh\" > /dev/null 2>&1";
    const int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitcode);
    std::vector<std::string> calls;
    std::istringstream lines(readfile(top + "/calls"));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    if (c.build.empty()) {
      EXPECT_TRUE(calls.empty()) << "nothing installed or built for a bad value";
      continue;
    }
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "setup");
    EXPECT_EQ(calls[2], c.build);
    EXPECT_EQ(calls[3], "game");
  }
}

TEST(repository, TheMasterServersSecretStaysOutOfGit) {
  const std::string top = repositorytop();
  if (system(("git -C \"" + top + "\" rev-parse --git-dir > /dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "not a git checkout";
  for (const char *path : {"qvmaster.secret", "build/release/tools/qvmaster.secret", "some/folder/qvmaster.secret",
                           "qvmaster.secret.quorvane-save-123"}) {
    const std::string command = "git -C \"" + top + "\" check-ignore -q --no-index \"" + path + "\"";
    EXPECT_EQ(system(command.c_str()), 0) << path << " would be taken into git";
  }
  // The ignore file names only those: the sources stay tracked.
  EXPECT_NE(system(("git -C \"" + top + "\" check-ignore -q --no-index tools/qvmaster.cpp").c_str()), 0);
}

}  // namespace

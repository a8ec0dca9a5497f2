// The whole program, run as a child process in a generated start folder with HOME in a
// scratch folder: start-up, the main menu, a practice game, quitting, the capability
// check and a missing window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/menudriver.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"

extern char **environ;

namespace {

std::string gamebinary() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  std::string path = self;
  path = path.substr(0, path.rfind('/'));  // <build>/tests
  path = path.substr(0, path.rfind('/'));  // <build>
  return path + "/quorvane";
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::string readfile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void pause(int ms) { usleep(useconds_t(ms) * 1000); }

class programtest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    binary = gamebinary();
    ASSERT_TRUE(exists(binary)) << binary;
    start = scratch.path() + "/start";
    home = scratch.path() + "/home";
    ASSERT_EQ(qvtest::writestartfolder(start), 1);
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home + "/Documents").c_str(), 0700), 0);
    config = home + "/Documents/Quorvane/config.txt";
  }
  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }

  // Starts the game in the start folder; values of "" remove a variable.
  void launch(const std::map<std::string, std::string> &changes = {}) {
    std::map<std::string, std::string> env;
    for (char **e = environ; *e; e++) {
      const char *eq = strchr(*e, '=');
      if (eq) env[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    env["HOME"] = home;
    env.erase("XDG_CONFIG_HOME");
    std::string preload = qvtest::gldriverpreload();
    if (!preload.empty()) env["LD_PRELOAD"] = preload;
    for (const auto &c : changes) {
      if (c.second.empty())
        env.erase(c.first);
      else
        env[c.first] = c.second;
    }
    std::vector<std::string> strings;
    for (const auto &e : env) strings.push_back(e.first + "=" + e.second);
    std::vector<char *> envp;
    for (std::string &s : strings) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string output = scratch.path() + "/output.txt";
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      if (chdir(start.c_str()) != 0) _exit(126);
      char *const args[] = {const_cast<char *>(binary.c_str()), nullptr};
      execve(binary.c_str(), args, envp.data());
      _exit(127);
    }
  }

  // The exit status, or -1 when the child still runs after the wait.
  int waitexit(int seconds) {
    for (int i = 0; i < seconds * 20; i++) {
      int status = 0;
      pid_t r = waitpid(child, &status, WNOHANG);
      if (r == child) {
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      }
      pause(50);
    }
    return -1;
  }

  // The game's window on the display, while the child runs.
  bool waitforwindow(int seconds) {
    for (int i = 0; i < seconds * 20; i++) {
      if (qvtest::xwindowshown("Quorvane")) return true;
      if (child > 0 && waitpid(child, nullptr, WNOHANG) == child) {
        child = -1;
        return false;
      }
      pause(50);
    }
    return false;
  }

  bool waitfor(const std::string &path, int seconds) {
    for (int i = 0; i < seconds * 20; i++) {
      if (exists(path)) return true;
      if (child > 0 && waitpid(child, nullptr, WNOHANG) == child) {
        child = -1;
        return exists(path);
      }
      pause(50);
    }
    return false;
  }

  // A quit event (SDL turns the terminate signal into one), then the normal shut-down.
  // A game still building the city under the sanitizers on a busy machine can take a few
  // minutes to reach the frame that reads the quit.
  int quitandwait() {
    kill(child, SIGTERM);
    return waitexit(300);
  }

  qvtest::scratchfolder scratch;
  std::string binary, start, home, config;
  pid_t child = -1;
};

}  // namespace

TEST_F(programtest, QuitFromTheMenuWritesConfigIntoTheSaveFolder) {
  launch();
  // Once the window is up a quit ends the start-up's menu however far it has come.
  ASSERT_TRUE(waitforwindow(120)) << readfile(scratch.path() + "/output.txt");
  pause(1500);
  EXPECT_EQ(quitandwait(), 0) << readfile(scratch.path() + "/output.txt");
  ASSERT_TRUE(exists(config));
  EXPECT_NE(readfile(config).find("screenwidth=1024"), std::string::npos);
  EXPECT_FALSE(exists(start + "/config.txt"));
}

TEST_F(programtest, PracticeFromTheMenuThenQuit) {
  qvtest::xpointer pointer;
  if (!pointer.ready()) GTEST_SKIP() << "no XTest on this X server";
  launch();
  ASSERT_TRUE(waitforwindow(120)) << readfile(scratch.path() + "/output.txt");
  // The window stands at (16, 16); "Practice" is 192 x 32 centred on x 512 at y 320.
  bool started = false;
  for (int attempt = 0; attempt < 200 && !started && child > 0; attempt++) {
    pointer.moveto(16 + 512, 16 + 336);
    pointer.press();
    pause(100);
    pointer.release();
    started = waitfor(start + "/debuglog.txt", 1);
  }
  ASSERT_TRUE(started) << "the practice game did not start";
  pause(1000);
  EXPECT_EQ(quitandwait(), 0) << readfile(scratch.path() + "/output.txt");
  EXPECT_TRUE(exists(config));
}

TEST_F(programtest, MissingShaderObjectsEndCleanly) {
  // Past the capability check the start-up asks the master server's web page for its
  // address; port 1 refuses at once, and the game says so.
  ASSERT_EQ(mkdir((home + "/Documents/Quorvane").c_str(), 0700), 0);
  qvtest::writefile(config, "masterhost=127.0.0.1\r\nmasterwebport=1\r\n");
  // Mesa keeps the extension at its newest versions; at 3.0 the override takes.
  launch({{"MESA_GL_VERSION_OVERRIDE", "3.0"}, {"MESA_EXTENSION_OVERRIDE", "-GL_ARB_shader_objects"}});
  int status = waitexit(8);
  if (status == -1) status = quitandwait();  // the "OpenGL 2.0 required" screen waits for the user
  EXPECT_EQ(status, 0) << readfile(scratch.path() + "/output.txt");
  EXPECT_TRUE(exists(config));
  EXPECT_EQ(readfile(scratch.path() + "/output.txt").find("master server"), std::string::npos)
      << "the menu went on past the capability check";
}

TEST_F(programtest, NoWindowEndsWithStatusOne) {
  launch({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}});
  EXPECT_EQ(waitexit(60), 1);
  EXPECT_NE(readfile(scratch.path() + "/output.txt").find("OpenGL context"), std::string::npos);
  EXPECT_FALSE(exists(config));
}

// The whole program, run as a child process in a generated start folder with HOME in a
// scratch folder: start-up, the main menu, a practice game, quitting, the capability
// check and a missing window.
#include <gtest/gtest.h>
#include <signal.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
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

  // Starts the game in the start folder; values of "" remove a variable. With
  // noreadoverride set it runs as a user's program would: a file its mode forbids to
  // read cannot be read even by root.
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
      if (noreadoverride && !qvtest::dropreadoverrideforexec()) _exit(125);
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

  // Until the file is there (and holds the text, when one is given).
  bool waitfor(const std::string &path, int seconds, const std::string &text = "") {
    auto there = [&] { return exists(path) && (text.empty() || readfile(path).find(text) != std::string::npos); };
    for (int i = 0; i < seconds * 20; i++) {
      if (there()) return true;
      if (child > 0 && waitpid(child, nullptr, WNOHANG) == child) {
        child = -1;
        return there();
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
  bool noreadoverride = false;  // the game runs without the right to read any file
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
  // The player asks for the per-tick trace by making its file: the game's start begins it
  // (the line "log"), its ticks add to it.
  std::ofstream(start + "/debuglog.txt").close();
  launch();
  ASSERT_TRUE(waitforwindow(120)) << readfile(scratch.path() + "/output.txt");
  // The window stands at (16, 16); "Practice" is 192 x 32 centred on x 512 at y 320.
  bool started = false;
  for (int attempt = 0; attempt < 200 && !started && child > 0; attempt++) {
    pointer.moveto(16 + 512, 16 + 336);
    pointer.press();
    pause(100);
    pointer.release();
    started = waitfor(start + "/debuglog.txt", 1, "log\r\n");
  }
  ASSERT_TRUE(started) << "the practice game did not start";
  pause(1000);
  EXPECT_EQ(quitandwait(), 0) << readfile(scratch.path() + "/output.txt");
  EXPECT_TRUE(exists(config));
}

// Under Mesa's slowest rasteriser (softpipe) a frame of the city takes seconds. The
// program is started there, "Practice" pressed (every five seconds until the game draws:
// a press that comes while the city is built goes to the game, a shot into the air), and
// the frames are left to run into the next one.
class slowframes : public programtest {
 protected:
  qvtest::xpointer pointer;
  void SetUp() override {
    programtest::SetUp();
    if (!pointer.ready()) GTEST_SKIP() << "no XTest on this X server";
    launch({{"GALLIUM_DRIVER", "softpipe"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
    ASSERT_TRUE(waitforwindow(120)) << readfile(scratch.path() + "/output.txt");
    // This child's own window: the window of the test before may still stand on the
    // display for a moment after its program ended, showing that game's last frame.
    for (int i = 0; i < 1200 && child > 0 && !pointer.windowof(child); i++) pause(100);
    ASSERT_NE(pointer.windowof(child), 0ul) << readfile(scratch.path() + "/output.txt");
    bool drawn = false;
    for (int i = 0; i < 3000 && !drawn && child > 0; i++) {
      if (i % 50 == 0) {
        // The window stands at (16, 16); "Practice" is 192 x 32 centred on x 512 at y 320.
        pointer.moveto(16 + 512, 16 + 336);
        pointer.press();
        pause(100);
        pointer.release();
      }
      drawn = drawing();
      if (!drawn) pause(100);
    }
    ASSERT_TRUE(drawn) << "the practice game drew no frame";
    pause(200);
  }
  // The top of the window shows something other than the menu's colour (42, 68, 90).
  bool drawing() {
    const long p = pointer.pixel(16 + 512, 16 + 4);
    const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p & 255);
    return p >= 0 && (std::abs(r - 42) > 8 || std::abs(g - 68) > 8 || std::abs(b - 90) > 8) && r + g + b > 0;
  }
  // Seconds from now until the program ends, with its exit status.
  double secondstoend(int *status) {
    const auto from = std::chrono::steady_clock::now();
    *status = waitexit(60);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  }
};

// A termination signal while the practice game draws ends the program within a second,
// with the settings saved, as the player who ends a frozen game expects.
TEST_F(slowframes, TerminationSignalEndsTheProgramWithinASecond) {
  kill(child, SIGTERM);
  int status = -1;
  const double seconds = secondstoend(&status);
  EXPECT_EQ(status, 0) << readfile(scratch.path() + "/output.txt");
  EXPECT_LT(seconds, 1.0) << readfile(scratch.path() + "/output.txt");
  EXPECT_TRUE(exists(config));
}

// Closing the window while the practice game draws stops the frame at its next pass and
// ends the game and the program as usual: in the time of a pass and the normal end, where
// finishing the frame first took three and a half seconds.
TEST_F(slowframes, ClosingTheWindowEndsTheProgramWithoutFinishingTheFrame) {
  ASSERT_TRUE(pointer.closewindow(child));
  int status = -1;
  const double seconds = secondstoend(&status);
  EXPECT_EQ(status, 0) << readfile(scratch.path() + "/output.txt");
  EXPECT_LT(seconds, 2.5) << readfile(scratch.path() + "/output.txt");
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

namespace {

std::string le32(int32_t v) {
  std::string s(4, 0);
  for (int i = 0; i < 4; i++) s[size_t(i)] = char(uint32_t(v) >> (8 * i));
  return s;
}

// The local UDP ports of the sockets the process holds.
std::vector<int> udpportsof(pid_t pid) {
  std::vector<std::string> inodes;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR *d = opendir(fds.c_str())) {
    while (dirent *e = readdir(d)) {
      char target[256];
      ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      if (strncmp(target, "socket:[", 8) == 0) inodes.push_back(std::string(target + 8, strlen(target + 8) - 1));
    }
    closedir(d);
  }
  std::vector<int> ports;
  std::istringstream table(readfile("/proc/" + std::to_string(pid) + "/net/udp"));
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    for (const std::string &mine : inodes)
      if (mine == inode) ports.push_back(int(strtol(local.substr(local.find(':') + 1).c_str(), nullptr, 16)));
  }
  return ports;
}

struct hostfile {
  const char *name;
  std::string path, bytes;
};

}  // namespace

// The host's files it cannot use survive a hosted game byte for byte. Damaged ones (an
// account file announcing 65535 accounts and holding one, a login file of another
// format, a config.txt that is not text) are kept as "<name>.bad" with a line in the log,
// and the host's round starts and ends with new files beside them. Unreadable ones (mode
// 000, the game without the right to read anyway) are left as they are: the host screen
// refuses to host, and the exit writes no config.txt over the old one.
TEST_F(programtest, HostFilesItCannotUseSurviveAHostedRoundAndTheExit) {
  qvtest::xpointer pointer;
  if (!pointer.ready()) GTEST_SKIP() << "no XTest on this X server";
  ASSERT_EQ(mkdir((home + "/Documents/Quorvane").c_str(), 0700), 0);
  std::string record(72, 0);
  memcpy(&record[20], "Old Agent", 9);
  const std::string accounts2 = le32(4) + le32(0x5151) + le32(2) + record + record;
  const std::string logins1 = le32(1) + le32(1) + le32(0x5151) + le32(77) + le32(88);
  const std::string settings = "screenwidth=1024\r\nserverpassword=kept secret\r\n";
  const struct scenario {
    const char *what;
    bool unreadable;
    std::string server, logins, config;
  } scenarios[] = {
      {"damaged", false, le32(4) + le32(0x5151) + le32(65535) + record, "not a login file",
       std::string("\x7f" "ELF\2\1\1\0\0\0serverpassword=x\r\n", 29)},
      {"unreadable", true, accounts2, logins1, settings},
  };
  for (const scenario &sc : scenarios) {
    SCOPED_TRACE(sc.what);
    hostfile files[] = {{"server.qvk", start + "/server.qvk", sc.server},
                        {"logins.qvk", start + "/logins.qvk", sc.logins},
                        {"config.txt", config, sc.config}};
    for (const hostfile &f : files) {
      qvtest::writefile(f.path, f.bytes);
      if (sc.unreadable) {
        ASSERT_EQ(chmod(f.path.c_str(), 0), 0);
      }
    }
    unlink((start + "/debuglog.txt").c_str());
    noreadoverride = sc.unreadable;
    launch();
    const std::string output = scratch.path() + "/output.txt";
    ASSERT_TRUE(waitforwindow(120)) << readfile(output);
    // The main menu reads the accounts just before its loop starts.
    bool inmenu = false;
    for (int i = 0; i < 1200 && !inmenu && child > 0; i++) {
      inmenu = readfile(output).find("server.qvk") != std::string::npos;
      pause(100);
    }
    ASSERT_TRUE(inmenu) << readfile(output);
    // The menu's "Start" (S), the host screen's "Host" off (no game port), its "Start".
    auto presskey = [&](const char *key) {
      pointer.key(key, 1);
      pause(100);
      pointer.key(key, 0);
    };
    pointer.moveto(16 + 512, 16 + 600);
    pause(1500);
    presskey("s");
    pause(1500);
    pointer.moveto(16 + 68, 16 + 336);
    pointer.press();
    pause(100);
    pointer.release();
    pause(500);
    presskey("s");
    // The host screen reads the host's files when its "Start" is pressed: the login file's
    // log line, or the round game's debug log, shows that it was.
    bool onhostscreen = false;
    for (int i = 0; i < 600 && !onhostscreen && child > 0; i++) {
      onhostscreen = readfile(output).find("logins.qvk") != std::string::npos || exists(start + "/debuglog.txt");
      pause(100);
    }
    ASSERT_TRUE(onhostscreen) << readfile(output);
    if (!sc.unreadable) {
      // The round start saves the accounts: the new file appears beside the kept one.
      ASSERT_TRUE(waitfor(start + "/server.qvk", 120)) << readfile(output);
      const std::vector<int> ports = udpportsof(child);
      for (int p : ports) {
        EXPECT_NE(p, 27584) << "the game port was opened";
      }
    } else {
      pause(2000);
      EXPECT_FALSE(exists(start + "/debuglog.txt")) << "a game was hosted";
    }
    EXPECT_EQ(quitandwait(), 0) << readfile(output);
    const std::string log = readfile(output);
    for (const hostfile &f : files) {
      SCOPED_TRACE(f.name);
      if (sc.unreadable) {
        ASSERT_EQ(chmod(f.path.c_str(), 0600), 0);
        EXPECT_EQ(readfile(f.path), f.bytes);
        EXPECT_FALSE(exists(f.path + ".bad"));
        EXPECT_NE(log.find(std::string(f.name) + " cannot be read"), std::string::npos) << log;
      } else {
        EXPECT_EQ(readfile(f.path + ".bad"), f.bytes);
        EXPECT_TRUE(exists(f.path)) << "a new file beside the kept one";
        EXPECT_NE(log.find(std::string(f.name) + " was not understood: it is kept as " + f.name + ".bad"),
                  std::string::npos)
            << log;
      }
      unlink(f.path.c_str());
      unlink((f.path + ".bad").c_str());
    }
    if (sc.unreadable) {
      EXPECT_NE(log.find("config.txt is not written"), std::string::npos) << log;
    }
  }
}

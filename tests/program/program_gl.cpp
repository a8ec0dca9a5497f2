// The whole program, run as a child process in a generated start folder with HOME in a
// scratch folder: start-up, the main menu, a practice game, quitting, the capability
// check, a missing window, and a second game of the user who hosts.
#include <gtest/gtest.h>
#include <signal.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame/config.h"
#include "frame/platform.h"
#include "frame/services.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "net/applyevents.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "physics/sprites.h"
#include "program/hooks.h"
#include "program/tick.h"
#include "tests/program/menudriver.h"
#include "tests/support/democitygame.h"
#include "tests/support/glsupport.h"
#include "tests/support/hostedround.h"
#include "tests/support/joiningclient.h"
#include "tests/support/qvmasterchild.h"
#include "tests/support/testsupport.h"
#include "world/worldhooks.h"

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

  // The child's own window on the display, while the child runs: the window of the test
  // before may still stand on the display for a moment after its program ended.
  bool waitforwindow(int seconds) {
    qvtest::xpointer x;
    for (int i = 0; i < seconds * 20; i++) {
      if (x.ready() ? x.windowof(child) != 0 : qvtest::xwindowshown("Quorvane")) return true;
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

// Window bits config.txt asks for that no window can have do not keep the game from
// starting: it says which setting it did not take, starts with the defaults, and the
// file takes back what the window has. 99 is out of range; Mesa's X visuals have no
// 32-bit depth buffer (a display that has one keeps the setting).
TEST_F(programtest, WindowBitsNoWindowCanHaveGiveTheDefaults) {
  ASSERT_EQ(mkdir((home + "/Documents/Quorvane").c_str(), 0700), 0);
  const struct {
    const char *setting, *said;
    bool displaymayhaveit;
  } cases[] = {
      {"depthbits=99", "config.txt: depthbits=99 is out of range, using 24", false},
      {"depthbits=32", "no window with config.txt's colordepth=32, depthbits=32 and stencilbits=8 (", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setting);
    qvtest::writefile(config, std::string(c.setting) + "\r\n");
    launch();
    const std::string output = scratch.path() + "/output.txt";
    ASSERT_TRUE(waitforwindow(120)) << readfile(output);
    pause(1500);
    EXPECT_EQ(quitandwait(), 0) << readfile(output);
    const bool said = readfile(output).find(c.said) != std::string::npos;
    if (said && c.displaymayhaveit) {
      EXPECT_NE(readfile(output).find("); using the defaults 32, 24 and 8\n"), std::string::npos) << readfile(output);
    }
    if (said || !c.displaymayhaveit) {
      EXPECT_TRUE(said) << readfile(output);
      EXPECT_NE(readfile(config).find("\r\ndepthbits=24\r\n"), std::string::npos) << readfile(config);
    } else {
      EXPECT_NE(readfile(config).find("\r\ndepthbits=32\r\n"), std::string::npos) << readfile(config);
    }
  }
}

// A size config.txt's reader takes but no window can have (SDL refuses a side above
// 16384), or that cannot be played in, does not lock the game out: too small (below 512 x
// 320: "1e5" reads as 1, the reader stopping at the "e"), larger than the screen (the
// test's display is 1280 x 1024; 16384 x 16384 took gigabytes) or than any window. It
// says which setting it did not take, starts with the default size, and config.txt
// afterwards holds that size, with which the next start opens its window without a word
// about the size.
TEST_F(programtest, AScreenSizeNoWindowCanHaveGivesTheDefaultSize) {
  ASSERT_EQ(mkdir((home + "/Documents/Quorvane").c_str(), 0700), 0);
  const struct {
    const char *setting, *said, *then;
  } cases[] = {
      {"screenwidth=19200", "no window with config.txt's screenwidth=19200 and screenheight=640 (",
       "); using the default size 1024 x 640\n"},
      {"screenheight=70000", "no window with config.txt's screenwidth=1024 and screenheight=70000 (",
       "); using the default size 1024 x 640\n"},
      {"screenwidth=16384\r\nscreenheight=16384",
       "no window with config.txt's screenwidth=16384 and screenheight=16384 (larger than the screen's ",
       "); using the default size 1024 x 640\n"},
      {"screenwidth=1e5", "config.txt: screenwidth=1 is out of range, using 1024\n", ""},
      {"screenwidth=1\r\nscreenheight=1", "config.txt: screenwidth=1 is out of range, using 1024\n",
       "config.txt: screenheight=1 is out of range, using 640\n"},
  };
  const std::string output = scratch.path() + "/output.txt";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setting);
    qvtest::writefile(config, std::string(c.setting) + "\r\n");
    launch();
    ASSERT_TRUE(waitforwindow(120)) << readfile(output);
    pause(1500);
    EXPECT_EQ(quitandwait(), 0) << readfile(output);
    EXPECT_NE(readfile(output).find(c.said), std::string::npos) << readfile(output);
    EXPECT_NE(readfile(output).find(c.then), std::string::npos) << readfile(output);
    EXPECT_NE(readfile(config).find("screenwidth=1024\r\nscreenheight=640\r\n"), std::string::npos) << readfile(config);
  }
  launch();
  ASSERT_TRUE(waitforwindow(120)) << readfile(output);
  pause(1500);
  EXPECT_EQ(quitandwait(), 0) << readfile(output);
  EXPECT_EQ(readfile(output).find("no window"), std::string::npos) << readfile(output);
  EXPECT_EQ(readfile(output).find("out of range"), std::string::npos) << readfile(output);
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
  // Once the city is built the ticks write their trace blocks, in either build.
  EXPECT_TRUE(waitfor(start + "/debuglog.txt", 300, "simend\r\n")) << "no tick's trace";
  EXPECT_EQ(quitandwait(), 0) << readfile(scratch.path() + "/output.txt");
  EXPECT_TRUE(exists(config));
  const std::string trace = readfile(start + "/debuglog.txt");
  EXPECT_EQ(trace.substr(0, 5), "log\r\n");
  EXPECT_NE(trace.find("simstart\r\neventloc:"), std::string::npos) << "no tick's trace";
}

// Under Mesa's slowest rasteriser (softpipe) a frame of the city takes seconds. The
// program is started there, "Practice" pressed (every five seconds until the game draws:
// a press that comes while the city is built goes to the game, a shot into the air), and
// the frames are left to run into the next one. How fast the program ends is read from
// what it says by its own clock, never from the test's: a machine busy with other work
// slows the start, the frames and the teardown alike.
class slowframes : public programtest {
 protected:
  qvtest::xpointer pointer;
  void SetUp() override {
    programtest::SetUp();
    if (!pointer.ready()) GTEST_SKIP() << "no XTest on this X server";
    startdrawing();
  }
  void startdrawing() {
    launch({{"GALLIUM_DRIVER", "softpipe"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
    ASSERT_TRUE(waitforwindow(120)) << output();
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
  std::string output() { return readfile(scratch.path() + "/output.txt"); }
  // The top of the window shows something other than the menu's colour (42, 68, 90).
  bool drawing() {
    const long p = pointer.pixel(16 + 512, 16 + 4);
    const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p & 255);
    return p >= 0 && (std::abs(r - 42) > 8 || std::abs(g - 68) > 8 || std::abs(b - 90) > 8) && r + g + b > 0;
  }
};

// A termination signal while the practice game draws ends the program without waiting
// for the frame, with the settings saved, as the player who ends a frozen game expects.
// The program's deadlines (the game has 400 ms to begin its end, and the program ends at
// 650 ms) make about half a second on an idle machine, by the program's own clock; the
// bound is several times that, for a loaded machine (the watch thread, its save and the
// exit wait their turn for a core too).
TEST_F(slowframes, TerminationSignalEndsTheProgramWithoutWaitingForTheFrame) {
  kill(child, SIGTERM);
  const int status = waitexit(120);
  EXPECT_EQ(status, 0) << output();
  const std::string said = output();
  const size_t at = said.find(" ms after the termination signal");
  ASSERT_NE(at, std::string::npos) << said;
  const size_t from = said.rfind("ended ", at);
  ASSERT_NE(from, std::string::npos) << said;
  EXPECT_LT(atoi(said.c_str() + from + 6), 4000) << said;
  EXPECT_TRUE(exists(config));
}

// Closing the window while the practice game draws stops the frame at its next pass and
// ends the game and the program as usual, where finishing the frame first took three and
// a half seconds. The program says when a quit stops a frame; a close that happens to
// come between two frames (the ticks and the HUD take a small part of a frame's time
// here) shows nothing of that, and the game is started again for another try.
TEST_F(slowframes, ClosingTheWindowEndsTheProgramWithoutFinishingTheFrame) {
  bool stopped = false;
  for (int attempt = 0; attempt < 3 && !stopped; attempt++) {
    if (attempt > 0) {
      startdrawing();
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(pointer.closewindow(child));
    EXPECT_EQ(waitexit(120), 0) << output();
    EXPECT_TRUE(exists(config));
    stopped = output().find("a quit came while a frame was drawn; the frame is left unfinished") != std::string::npos;
  }
  EXPECT_TRUE(stopped) << "the frames went on to their end after the window closed: " << output();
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
  // The password the start made is written as soon as it is made, window or not: the
  // file holds it and the defaults, nothing the failed start changed.
  EXPECT_NE(readfile(config).find("screenwidth=1024\r\nscreenheight=640\r\n"), std::string::npos) << readfile(config);
  EXPECT_NE(readfile(config).find("\r\nserverpassword="), std::string::npos) << readfile(config);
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

// The window's picture (at (16, 16)) at 8 x 8 points of a rectangle of it, to tell one
// screen, or one state of a screen, from another.
std::vector<long> picture(qvtest::xpointer &pointer, int x, int y, int width, int height) {
  std::vector<long> points;
  for (int j = 0; j < 8; j++)
    for (int i = 0; i < 8; i++) points.push_back(pointer.pixel(16 + x + i * width / 8, 16 + y + j * height / 8));
  return points;
}

// Does the input again until the rectangle's picture changes (the screen took it), at
// most a number of times: a busy machine may still be drawing the screen before, or not
// yet reading its input, when the first one comes. True when the picture changed.
bool untilchanged(qvtest::xpointer &pointer, const std::function<void()> &input, int x, int y, int width,
                  int height) {
  const std::vector<long> before = picture(pointer, x, y, width, height);
  for (int attempt = 0; attempt < 12; attempt++) {
    input();
    for (int wait = 0; wait < 100; wait++) {
      if (picture(pointer, x, y, width, height) != before) return true;
      pause(100);
    }
  }
  return false;
}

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
    // The menu's "Start" (S), the host screen's "Host" off (no game port: "Broadcast" and
    // "Server Name" below it go), its "Start". Each waits for the screen to show the one
    // before.
    auto presskey = [&](const char *key) {
      pointer.key(key, 1);
      pause(100);
      pointer.key(key, 0);
    };
    pointer.moveto(16 + 512, 16 + 600);
    ASSERT_TRUE(untilchanged(pointer, [&] { presskey("s"); }, 0, 0, 1024, 640)) << "no host screen";
    pause(500);
    pointer.moveto(16 + 68, 16 + 336);
    ASSERT_TRUE(untilchanged(
        pointer,
        [&] {
          pointer.press();
          pause(100);
          pointer.release();
        },
        4, 352, 160, 76))
        << "\"Host\" did not go off";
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

// ---------------------------------------------------------------------------
// The host's password, as a new host meets it: this process hosts a round game over
// loopback after reading config.txt as the program's start-up does, in a documents folder
// of its own (fresh: no config.txt), with the qvmaster program; the game program itself,
// started by the same user while the host runs, is a second game; a client process
// (forked once that game has ended) reads the password from config.txt and types
// "/admin" with it.

namespace {

constexpr uint32_t passwordloopback = 0x7F000001u;
// A bound on waits of real sockets and processes, many times what they take: a verdict
// is what happened by then.
constexpr double passwordpatience = 90;

// The value of config.txt's serverpassword= line, "" when it has none. The game writes
// the file with screenwidth= first: the password's line is never the first.
std::string passwordin(const std::string &config) {
  size_t at = config.find("\nserverpassword=");
  if (at == std::string::npos) return "";
  at += 16;
  const size_t end = config.find_first_of("\r\n", at);
  return config.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// How the client process ends.
enum passwordclient : int {
  madeadmin = 0,
  nopasswordinconfig = 2,
  joinfailed = 3,
  neverplaying = 4,
  adminalready = 5,
  notmadeadmin = 6,
  notinadminlist = 7,
};

// The client: reads the password from config.txt, joins through the master as the
// connecting screen does, plays until the round is on, types "/admin <password>" and
// watches what its game shows: the admin flag (the Escape menu's "Admin") and the
// administrators' list of players, which names it.
[[noreturn]] void runpasswordclient(int hostport, const std::string &configpath) {
  using namespace qv;
  // The window's hooks draw and play with the test process's GL context and audio device:
  // the client plays without them, as a game with no window would.
  worldhooks = {};
  roundhooks = {};
  effecthooks = {};
  spritehooks = {};
  soundservice = {};
  window = {};
  const std::string password = passwordin(readfile(configpath));
  if (password.empty()) _exit(nopasswordinconfig);
  snprintf(playername, sizeof playername, "%s", "Newcomer");
  closegamesocket(0);
  currentsocketslot = 0;
  openclientsocket(0);
  const int connected = qvtest::connectthroughmaster(passwordloopback, hostport, passwordpatience) == 1;
  if (!connected) _exit(joinfailed);
  gamemode = clientgamemode;
  localplayer = 0;  // as the connecting screen starts a client
  auto playing = [] {
    return ClientRound != -1 && roundnumber == ClientRound && !synchronising() && localplayer >= 0 &&
           localplayer < maxplayers && players[localplayer].active;
  };
  // The client's ticks are kept to real time as the host's are: its 1200 ticks of silence
  // before it gives the link up are then 20 s or more, as in a game, whatever stalls a
  // busy machine puts on the host process.
  for (double begun = qvtest::realseconds(); !playing() && qvtest::realseconds() - begun < passwordpatience;)
    qvtest::pacedhosttick();
  if (!playing()) _exit(neverplaying);
  if (players[localplayer].admin) _exit(adminalready);
  queuechatrequest(localplayer, ("/admin " + password).c_str(), 1);
  for (double begun = qvtest::realseconds();
       !(players[localplayer].admin && adminlist.count > 0) && qvtest::realseconds() - begun < passwordpatience;)
    qvtest::pacedhosttick();
  if (!players[localplayer].admin) _exit(notmadeadmin);
  for (int e = 0; e < adminlist.count; e++)
    if (strcmp(adminlist.entries[e].name, "Newcomer") == 0) _exit(madeadmin);
  _exit(notinadminlist);
}

class hostpassword : public qvtest::democitygame<programtest> {
 protected:
  void SetUp() override {
    programtest::SetUp();
    memcpy(keptsave, qv::savefolder, sizeof keptsave);
    memcpy(keptstart, qv::startfolder, sizeof keptstart);
    const char *given = getenv("XDG_DOCUMENTS_DIR");
    hadDocuments = given != nullptr;
    if (given) keptdocuments = given;
    documents = home + "/Documents";
  }
  void TearDown() override {
    if (hadDocuments)
      setenv("XDG_DOCUMENTS_DIR", keptdocuments.c_str(), 1);
    else
      unsetenv("XDG_DOCUMENTS_DIR");
    memcpy(qv::savefolder, keptsave, sizeof keptsave);
    memcpy(qv::startfolder, keptstart, sizeof keptstart);
    qv::configdefaults();
    qv::closegamesocket(0);
    programtest::TearDown();
  }
  char keptsave[qv::pathsize] = {}, keptstart[qv::pathsize] = {};
  bool hadDocuments = false;
  std::string keptdocuments, documents;
};

}  // namespace

// Hosting in a fresh documents folder: config.txt holds the password while the host runs;
// a second game of the same user, started and ended meanwhile, leaves it there; a client
// that types "/admin" with the password config.txt then holds is made an administrator,
// and its game shows it. Before, the file appeared only when a game ended: while the host
// ran there was none, the second game made a password of its own and wrote that at its
// end, and "/admin" with it failed.
TEST_F(hostpassword, ThePasswordInConfigWhileHostingLogsAClientInAfterASecondGameEnded) {
  using namespace qv;
  // The start-up's steps in the start folder, with this user's documents folder.
  ASSERT_EQ(chdir(start.c_str()), 0);
  setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
  ASSERT_FALSE(exists(config)) << "the documents folder is not fresh";
  ASSERT_EQ(setupsavefolder(), 1);
  configfile(0);
  const std::string password = serverpassword;
  ASSERT_FALSE(password.empty());
  registerprogramhooks();

  qvtest::qvmasterchild master(qvtest::masterprogram());
  ASSERT_GT(master.udpport(), 0) << "qvmaster did not start";
  masteraddress.address = passwordloopback;
  masteraddress.port = master.udpport();
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Password Host"), 1);
  const int hostport = socketport(0);
  for (int t = 0; t < 30; t++) qvtest::pacedhosttick();
  EXPECT_EQ(passwordin(readfile(config)), password) << "config.txt while the host runs: " << readfile(config);

  // The second game: the program started by the same user, to its main menu, and ended,
  // while the host goes on.
  const std::string output = programtest::scratch.path() + "/output.txt";
  launch({{"XDG_DOCUMENTS_DIR", documents}});
  qvtest::xpointer x;
  bool shown = false;
  for (double begun = qvtest::realseconds(); !shown && child > 0 && qvtest::realseconds() - begun < 4 * passwordpatience;) {
    for (int t = 0; t < 10; t++) qvtest::pacedhosttick();
    shown = x.ready() ? x.windowof(child) != 0 : qvtest::xwindowshown("Quorvane");
    if (!shown && waitpid(child, nullptr, WNOHANG) == child) child = -1;
  }
  ASSERT_TRUE(shown) << "the second game opened no window: " << readfile(output);
  kill(child, SIGTERM);
  int status = -1;
  for (double begun = qvtest::realseconds(); child > 0 && qvtest::realseconds() - begun < 4 * passwordpatience;) {
    for (int t = 0; t < 10; t++) qvtest::pacedhosttick();
    int raw = 0;
    if (waitpid(child, &raw, WNOHANG) == child) {
      child = -1;
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000;
    }
  }
  ASSERT_EQ(status, 0) << "the second game did not end as a quit ends it: " << readfile(output);
  EXPECT_EQ(passwordin(readfile(config)), password)
      << "config.txt after the second game's end: " << readfile(config);

  // The client, from here on.
  fflush(nullptr);
  const pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) runpasswordclient(hostport, config);
  int raw = 0, ended = 0;
  for (double begun = qvtest::realseconds(); !ended && qvtest::realseconds() - begun < 4 * passwordpatience;) {
    qvtest::pacedhosttick();
    ended = waitpid(client, &raw, WNOHANG) == client;
  }
  if (!ended) {
    kill(client, SIGKILL);
    waitpid(client, &raw, 0);
  }
  master.stop();
  ASSERT_TRUE(ended) << "the client did not finish";
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), madeadmin)
      << "2: no password in config.txt, 3: no join, 4: never playing, 5: admin before the password, 6: \"/admin\" "
         "with config.txt's password made it no administrator, 7: its list of players lacks it";
  int admins = 0;
  for (const player &pl : players) admins += pl.active && pl.admin;
  EXPECT_EQ(admins, 1) << "the host made the client's player an administrator";

  // The host's game ends as the program ends: the password stays.
  configfile(1);
  EXPECT_EQ(passwordin(readfile(config)), password) << readfile(config);
}

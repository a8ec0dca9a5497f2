// The save folder's place and permissions, the replaceable clock, the processor test,
// affinity and the kernel's random bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame/frame.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

using qvtest::keepenv;
using qvtest::writefile;

std::string workingfolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}


class savefolders : public ::testing::Test {
 protected:
  keepenv home{"HOME"}, confighome{"XDG_CONFIG_HOME"}, documents{"XDG_DOCUMENTS_DIR"};
  qvtest::scratchfolder scratch;
  std::string homepath;
  mode_t oldmask = 0;

  void SetUp() override {
    // A mask that keeps every bit: the folder's mode must come from the program.
    oldmask = umask(0);
    homepath = scratch.path() + "/home";
    ASSERT_EQ(mkdir(homepath.c_str(), 0755), 0);
    setenv("HOME", homepath.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
  }
  void TearDown() override { umask(oldmask); }

  void folder(const std::string &relative) {
    std::string path = homepath;
    size_t start = 0;
    while (start <= relative.size()) {
      size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      path += "/" + relative.substr(start, end - start);
      mkdir(path.c_str(), 0755);
      start = end + 1;
    }
  }

  // The save folder is made private and the start folder stays current.
  void expectsavefolder(const std::string &expected) {
    ASSERT_EQ(setupsavefolder(), 1);
    EXPECT_EQ(std::string(savefolder), expected);
    EXPECT_EQ(std::string(startfolder), scratch.path());
    EXPECT_EQ(workingfolder(), scratch.path());
    struct stat st;
    ASSERT_EQ(stat(expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << st.st_mode;
  }
};

TEST_F(savefolders, FromTheUserDirsFile) {
  folder("Documents");
  folder("My Papers");
  folder(".config");
  writefile(homepath + "/.config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\n"
            "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  expectsavefolder(homepath + "/My Papers/Quorvane");
}

TEST_F(savefolders, FromTheUserDirsFileInTheConfigHome) {
  folder("cfg");
  folder("elsewhere/docs");
  std::string absolute = homepath + "/elsewhere/docs";
  writefile(homepath + "/cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + absolute + "\"\n");
  // The default place names another folder, which the config home overrides.
  folder(".config");
  writefile(homepath + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/wrong\"\n");
  folder("wrong");
  setenv("XDG_CONFIG_HOME", (homepath + "/cfg").c_str(), 1);
  expectsavefolder(absolute + "/Quorvane");
}

// XDG_DOCUMENTS_DIR in the environment comes before the user-dirs file, when it names an
// absolute path to a folder that is there.
TEST_F(savefolders, FromTheEnvironmentFirst) {
  folder(".config");
  folder("My Papers");
  folder("From Env");
  writefile(homepath + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/My Papers\"\n");
  const struct {
    std::string value, expected;
  } cases[] = {
      {homepath + "/From Env", homepath + "/From Env/Quorvane"},
      {homepath + "/Not There", homepath + "/My Papers/Quorvane"},
      {"From Env", homepath + "/My Papers/Quorvane"},  // not an absolute path
      {"", homepath + "/My Papers/Quorvane"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("XDG_DOCUMENTS_DIR=" + c.value);
    setenv("XDG_DOCUMENTS_DIR", c.value.c_str(), 1);
    expectsavefolder(c.expected);
  }
}

TEST_F(savefolders, FromDocumentsWhenTheUserDirsFolderIsMissing) {
  folder("Documents");
  folder(".config");
  writefile(homepath + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n");
  expectsavefolder(homepath + "/Documents/Quorvane");
}

TEST_F(savefolders, FromHomeAndKeptWhenPresent) {
  expectsavefolder(homepath + "/Quorvane");
  // A second start finds the folder as it is.
  writefile(homepath + "/Quorvane/config.txt", "fullscreen=1\r\n");
  expectsavefolder(homepath + "/Quorvane");
  EXPECT_EQ(access((homepath + "/Quorvane/config.txt").c_str(), F_OK), 0);
}

TEST_F(savefolders, FallsBackToTheStartFolder) {
  setenv("HOME", (scratch.path() + "/nowhere").c_str(), 1);
  EXPECT_EQ(setupsavefolder(), 0);
  EXPECT_EQ(std::string(savefolder), scratch.path());
  EXPECT_EQ(workingfolder(), scratch.path());

  // The settings then live in the start folder.
  writefile("config.txt", "roundtime=12\r\n");
  configfile(0);
  EXPECT_EQ(roundtime, 12);
  EXPECT_EQ(workingfolder(), scratch.path());
}

TEST(clock, ReplaceableSource) {
  {
    qvtest::fakeclock fake;
    qvtest::fakeclock::now = 5999999;
    EXPECT_EQ(getnanoseconds(), 5999999u);
    EXPECT_EQ(getticks(), 5u);
    sleepms(250);
    EXPECT_EQ(getticks(), 255u);
    // Milliseconds wrap at 2^32.
    qvtest::fakeclock::setms((uint64_t(1) << 32) + 7);
    EXPECT_EQ(getticks(), 7u);
  }
  // The system clock is back: it moves forward and sleeping takes real time.
  uint64_t before = getnanoseconds();
  sleepms(20);
  uint64_t after = getnanoseconds();
  EXPECT_GE(after - before, 20000000u);
  EXPECT_LT(after - before, 5000000000u);
  sleepms(0);
  sleepms(-5);
}

TEST(processor, SseTestMatchesTheCompiler) {
#if defined(__x86_64__) || defined(__i386__)
  int expected = __builtin_cpu_supports("sse4.1") ? 1 : 0;
#else
  int expected = 0;
#endif
  hassse41 = -1;
  EXPECT_EQ(detectsse41(), expected);
  EXPECT_EQ(hassse41, expected);
}

// Run in a child process, so the test program keeps all its processors.
TEST(processor, AffinityPinsToProcessorZero) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int mayrunonzero = CPU_ISSET(0, &before) ? 1 : 0;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int result = setaffinity();
    cpu_set_t after;
    CPU_ZERO(&after);
    if (sched_getaffinity(0, sizeof after, &after) != 0) _exit(10);
    if (result != mayrunonzero) _exit(11);
    if (mayrunonzero && (CPU_COUNT(&after) != 1 || !CPU_ISSET(0, &after))) _exit(12);
    if (!mayrunonzero && !CPU_EQUAL(&before, &after)) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(random, FillsWholeBuffersWithFreshBytes) {
  unsigned char a[32] = {}, b[32] = {};
  EXPECT_EQ(securerandom(a, sizeof a), 1);
  EXPECT_EQ(securerandom(b, sizeof b), 1);
  EXPECT_NE(memcmp(a, b, sizeof a), 0);
  EXPECT_EQ(securerandom(a, 0), 1);

  // The kernel answers large requests over several reads; all of them must land.
  const size_t size = 64 << 20;
  unsigned char *big = static_cast<unsigned char *>(calloc(size, 1));
  ASSERT_TRUE(big);
  EXPECT_EQ(securerandom(big, size), 1);
  int zeros = 0;
  for (size_t i = size - 4096; i < size; i++) zeros += big[i] == 0;
  EXPECT_LT(zeros, 64);
  free(big);
}

}  // namespace

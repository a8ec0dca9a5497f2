// config.txt: defaults, the reader's line rules, range checks, the writer's exact output
// and its safe replacement of the old file, and the text routines.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "frame/frame.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

using qvtest::keepenv;
using qvtest::readfile;
using qvtest::writefile;

std::string currentfolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Every test gets a home of its own with a fresh save folder in it.
class configtest : public ::testing::Test {
 protected:
  keepenv home{"HOME"}, confighome{"XDG_CONFIG_HOME"};
  qvtest::scratchfolder scratch;
  std::string configpath;

  void SetUp() override {
    setenv("HOME", scratch.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(setupsavefolder(), 1);
    configpath = std::string(savefolder) + "/config.txt";
  }
  void TearDown() override { EXPECT_EQ(currentfolder(), scratch.path()) << "the working folder was changed"; }

  void readconfig(const std::string &text) {
    writefile(configpath, text);
    configfile(0);
  }
};

struct intsetting {
  const char *key;
  int *value;
  int defaultvalue;
};

const std::vector<intsetting> &intsettings() {
  static const std::vector<intsetting> table = {
      {"screenwidth=", &screenwidth, 1024},
      {"screenheight=", &screenheight, 640},
      {"colordepth=", &colordepth, 32},
      {"depthbits=", &depthbits, 24},
      {"stencilbits=", &stencilbits, 8},
      {"fullscreen=", &fullscreen, 0},
      {"joystick=", &joystick, 1},
      {"sound=", &sound, 1},
      {"soundvolume=", &soundvolume, 80},
      {"musicvolume=", &musicvolume, 80},
      {"port=", &port, 27584},
      {"servermaxbytespersecond=", &servermaxbytespersecond, 100000},
      {"gametype=", &gametype, 3},
      {"invertmouse=", &invertmouse, 0},
      {"maxnumofplayers=", &maxnumofplayers, 16},
      {"roundtime=", &roundtime, 7},
      {"setcpuaffinity=", &setcpuaffinity, 0},
      {"voicechat=", &voicechat, 0},
      {"voiceholdtotalk=", &voiceholdtotalk, 1},
      {"voicekey=", &voicekey, 25},
      {"voicemb=", &voicemb, 0},
      {"voicemin=", &voicemin, 2048},
      {"voiceboost=", &voiceboost, 100},
      {"help=", &help, 1},
      {"occlusion=", &occlusion, 1},
      {"masterwebport=", &masterwebport, 27590},
  };
  return table;
}

const char *const keyorder[numconfigkeys] = {
    "screenwidth=", "screenheight=", "colordepth=", "depthbits=", "stencilbits=",
    "fullscreen=", "joystick=", "sound=", "soundvolume=", "musicvolume=",
    "port=", "servermaxbytespersecond=", "name=", "servername=", "serverpassword=",
    "gametype=", "invertmouse=", "maxnumofplayers=", "roundtime=", "setcpuaffinity=",
    "voicechat=", "voiceholdtotalk=", "voicekey=", "voicemb=", "voicemin=",
    "voiceboost=", "help=", "occlusion=", "masterhost=", "masterwebport=", "masterfallback=",
};

// Splits at CR LF; a bare CR or LF anywhere is a failure of the format.
std::vector<std::string> crlflines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: " << text.substr(start);
      break;
    }
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

TEST_F(configtest, OnlyFullscreenGivesDefaultsAndWritesTheWholeTable) {
  for (const intsetting &s : intsettings()) *s.value = -777;
  readconfig("fullscreen=1\r\n");
  EXPECT_EQ(currentfolder(), scratch.path()) << "reading must return to the start folder";
  for (const intsetting &s : intsettings()) {
    EXPECT_EQ(*s.value, std::string(s.key) == "fullscreen=" ? 1 : s.defaultvalue) << s.key;
  }
  EXPECT_STREQ(servername, "Quorvane Server");
  int number = -1;
  ASSERT_EQ(sscanf(playername, "Agent %d", &number), 1) << playername;
  EXPECT_GE(number, 0);
  EXPECT_LE(number, 511);

  std::string name = playername, password = serverpassword;
  screenwidth = 1280;
  configfile(1);
  EXPECT_EQ(currentfolder(), scratch.path()) << "writing must return to the start folder";
  std::vector<std::string> lines = crlflines(readfile(configpath));
  ASSERT_EQ(lines.size(), size_t(numconfigkeys));
  for (int i = 0; i < numconfigkeys; i++) {
    EXPECT_EQ(lines[i].rfind(keyorder[i], 0), 0u) << "line " << i << ": " << lines[i];
  }
  EXPECT_EQ(lines[0], "screenwidth=1280");
  EXPECT_EQ(lines[5], "fullscreen=1");
  EXPECT_EQ(lines[12], "name=" + name);
  EXPECT_EQ(lines[13], "servername=Quorvane Server");
  EXPECT_EQ(lines[14], "serverpassword=" + password);
  EXPECT_EQ(lines[22], "voicekey=25");

  // The written file reads back as the same settings.
  for (const intsetting &s : intsettings()) *s.value = -777;
  configfile(0);
  EXPECT_EQ(screenwidth, 1280);
  EXPECT_EQ(fullscreen, 1);
  EXPECT_EQ(voicemin, 2048);
  EXPECT_EQ(playername, name);
  EXPECT_EQ(serverpassword, password);
}

TEST_F(configtest, WrittenTextsStayOnTheirLine) {
  configfile(0);
  snprintf(playername, sizeof playername, "%s", "Bob\r\nport=1");
  snprintf(servername, sizeof servername, "%s", "Evil\nname=Mallory");
  configfile(1);
  std::vector<std::string> lines = crlflines(readfile(configpath));
  ASSERT_EQ(lines.size(), size_t(numconfigkeys));
  EXPECT_EQ(lines[12], "name=Bob");
  EXPECT_EQ(lines[13], "servername=Evil");
}

TEST_F(configtest, ValuesAreReadWithinTheirLine) {
  struct valuecase {
    const char *file;
    int *value;
    int expected;
  } cases[] = {
      {"gametype=-12\r\n", &gametype, -12},
      {"gametype=12-3\r\n", &gametype, 12},
      {"gametype=  x 42 y\r\n", &gametype, 42},
      {"gametype=--5\r\n", &gametype, 3},
      {"gametype=-\r\n", &gametype, 3},
      {"gametype=99999999999999\r\n", &gametype, INT_MAX},
      {"gametype=-99999999999999\r\n", &gametype, INT_MIN},
      {"gametype=5", &gametype, 5},
      {"gametype=1\r\ngametype=2\r\n", &gametype, 1},
      // An empty value keeps the default; it does not take the next line's number.
      {"screenwidth=\r\nscreenheight=720\r\n", &screenwidth, 1024},
      {"screenwidth=\r\nscreenheight=720\r\n", &screenheight, 720},
      {"screenwidth=\nscreenheight=720\n", &screenwidth, 1024},
      // A key counts only at the start of a line.
      {"xport=4000\r\n", &port, 27584},
      {"  port=4000\r\n", &port, 27584},
      {"help=0 port=4000\r\n", &port, 27584},
      {"name=port=4000\r\nport=5000\r\n", &port, 5000},
      {"\rport=4000", &port, 4000},
      {"sound=0\r\nvoicechat=1\r\nsoundvolume=30\r\n", &soundvolume, 30},
  };
  for (const valuecase &c : cases) {
    readconfig(c.file);
    EXPECT_EQ(*c.value, c.expected) << c.file;
  }
}

TEST_F(configtest, TextsAreCutAndKeptOnTheirLine) {
  struct textcase {
    const char *file;
    char *text;
    const char *expected;  // null: the default stays
  } cases[] = {
      {"name=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456\r\n", playername, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012"},
      {"name=  Bob the Agent  \r\nport=1\r\n", playername, "  Bob the Agent  "},
      {"servername=Evil\r\nname=Bob\r\n", playername, "Bob"},
      {"servername=Evil\r\nname=Bob\r\n", servername, "Evil"},
      {"servername=Evil\r\n", playername, nullptr},
      {"name=\r\nBob\r\n", playername, nullptr},
      {"serverpassword=\r\n", serverpassword, nullptr},
      {"serverpassword=secret", serverpassword, "secret"},
      {"servername=0123456789012345678901234567890123456789012345678901234567890123456789\r\n",
       servername, "0123456789012345678901234567890123456789012345678"},
  };
  for (const textcase &c : cases) {
    readconfig(c.file);
    // The defaults hold fresh random parts: a kept default is known by its form.
    if (c.expected) {
      EXPECT_STREQ(c.text, c.expected) << c.file;
    } else if (c.text == playername) {
      EXPECT_EQ(std::string(c.text).rfind("Agent ", 0), 0u) << c.file;
    } else {
      EXPECT_GE(strlen(c.text), 16u) << c.file;
    }
  }
}

TEST_F(configtest, OutOfRangeValuesFallBackToTheirDefaults) {
  struct rangecase {
    const char *file;
    int *value;
    int expected;
  } cases[] = {
      {"voicekey=323", &voicekey, 25},        {"voicekey=-1", &voicekey, 25},
      {"voicekey=322", &voicekey, 322},       {"voicekey=0", &voicekey, 0},
      {"screenwidth=0", &screenwidth, 1024},  {"screenwidth=-800", &screenwidth, 1024},
      {"screenheight=0", &screenheight, 640}, {"screenheight=1", &screenheight, 640},
      {"screenheight=319", &screenheight, 640}, {"screenheight=320", &screenheight, 320},
      {"screenwidth=511", &screenwidth, 1024}, {"screenwidth=512", &screenwidth, 512},
      {"screenwidth=1e5", &screenwidth, 1024},
      {"port=0", &port, 27584},               {"port=65536", &port, 27584},
      {"port=-27584", &port, 27584},          {"port=1", &port, 1},
      {"port=65535", &port, 65535},           {"maxnumofplayers=1", &maxnumofplayers, 16},
      {"maxnumofplayers=33", &maxnumofplayers, 16},
      {"maxnumofplayers=2", &maxnumofplayers, 2},
      {"maxnumofplayers=32", &maxnumofplayers, 32},
      {"roundtime=0", &roundtime, 7},         {"roundtime=31", &roundtime, 7},
      {"roundtime=1", &roundtime, 1},         {"roundtime=30", &roundtime, 30},
      // The window's bits go straight into its GL attributes.
      {"depthbits=99", &depthbits, 24},       {"depthbits=-24", &depthbits, 24},
      {"depthbits=15", &depthbits, 24},       {"depthbits=16", &depthbits, 16},
      {"depthbits=32", &depthbits, 32},       {"colordepth=8", &colordepth, 32},
      {"colordepth=64", &colordepth, 32},     {"colordepth=16", &colordepth, 16},
      {"stencilbits=9", &stencilbits, 8},     {"stencilbits=-1", &stencilbits, 8},
      {"stencilbits=0", &stencilbits, 0},
  };
  for (const rangecase &c : cases) {
    readconfig(std::string(c.file) + "\r\n");
    EXPECT_EQ(*c.value, c.expected) << c.file;
  }
}

TEST_F(configtest, ReadingDerivesTheVoiceGain) {
  readconfig("voiceboost=50\r\n");
  EXPECT_FLOAT_EQ(voicegain, 0.5f);
  readconfig("voiceboost=1000\r\n");
  EXPECT_FLOAT_EQ(voicegain, 4.0f);
}

// A config.txt of exactly the parse buffer's room (its last byte is the 0) is read whole,
// its last line included, and stays where it is; a longer one is kept aside (the test of
// files that are not settings files). The text reader of other files (the newspaper's
// readme.txt) reads the first mebibyte of a longer file.
TEST_F(configtest, AFileOfTheReadersSizeIsReadWhole) {
  std::string text(parsebuffersize - 1, '\n');
  text.replace(0, 38, "screenwidth=800\r\nserverpassword=mine\r\n");
  text.replace(text.size() - 6, 6, "port=9");
  readconfig(text);
  EXPECT_EQ(screenwidth, 800);
  EXPECT_EQ(port, 9);
  EXPECT_TRUE(readfile(configpath) == text) << "the file was not left as it was";
  EXPECT_EQ(readfile(configpath + ".bad"), "");

  text.resize(2 * 1024 * 1024, 'x');
  text.replace(parsebuffersize + 100, 19, "\r\nscreenheight=700\r\n");
  writefile("readme.txt", text);
  EXPECT_EQ(loadparsefile("readme.txt"), parsebuffersize - 1);
  EXPECT_EQ(parsebuffer[parselength], 0);
  EXPECT_EQ(skiptokey("screenheight="), 0);
}

TEST_F(configtest, MissingFileGivesDefaults) {
  unlink(configpath.c_str());
  for (const intsetting &s : intsettings()) *s.value = -777;
  configfile(0);
  for (const intsetting &s : intsettings()) EXPECT_EQ(*s.value, s.defaultvalue) << s.key;
  EXPECT_EQ(parselength, 0);
}

std::vector<std::string> foldernames(const char *folder) {
  std::vector<std::string> names;
  std::string pattern = std::string(folder) + "/*";
  listdirectory(pattern.c_str(), 0, 0);
  for (int i = 0; i < namelists[0].count; i++) names.push_back(namelists[0].names[i]);
  return names;
}

TEST_F(configtest, FileIsPrivateAndReplacedWhole) {
  configfile(0);
  configfile(1);
  struct stat st;
  ASSERT_EQ(stat(configpath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(foldernames(savefolder), std::vector<std::string>{"config.txt"});

  // An old file that was readable by others is replaced by a private one.
  chmod(configpath.c_str(), 0644);
  configfile(1);
  ASSERT_EQ(stat(configpath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(configtest, FailedWriteLeavesTheOldFile) {
  const std::string old = "fullscreen=1\r\n";
  configfile(0);
  screenwidth = 1600;

  // The temporary file cannot be made.
  writefile(configpath, old);
  std::string temp = configpath + temporarymark + std::to_string(getpid());
  ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
  configfile(1);
  EXPECT_EQ(readfile(configpath), old);
  EXPECT_EQ(currentfolder(), scratch.path());
  rmdir(temp.c_str());

  // The disk gives out halfway through the new file.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  void (*oldhandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  configfile(1);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldhandler);
  EXPECT_EQ(readfile(configpath), old);
  EXPECT_EQ(foldernames(savefolder), std::vector<std::string>{"config.txt"});
  EXPECT_EQ(currentfolder(), scratch.path());
}

std::string noticeabout(const char *file) {
  for (int i = 0; i < numfilenotices(); i++)
    if (strstr(filenotice(i), file) == filenotice(i)) return filenotice(i);
  return "";
}

// Settings lines, then blank lines up to size bytes, then the tail (which may hold a
// setting of its own).
std::string longsettings(int size, const std::string &tail) {
  std::string text = "screenwidth=800\r\nport=9\r\n";
  text.resize(size_t(size) - tail.size(), '\n');
  return text + tail;
}

// A config.txt that is not a settings file (bytes no text has, or not one line starting
// with a setting's key) or that is longer than the reader takes (what lies past it would be
// lost by the exit's save) is kept whole as "config.txt.bad" (an older one stays, this one
// becoming ".bad2"), said in the log and on the screens; the defaults are used and written
// at exit. Blank files and files with a setting among other lines are read as before.
TEST_F(configtest, AFileThatIsNotSettingsIsKeptAsideWhole) {
  const std::string bad = configpath + ".bad", bad2 = configpath + ".bad2";
  const struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"binary", std::string("\x7f" "ELF\2\1\1\0\0\0screenwidth=800\r\n", 26)},
      {"a zero byte in a settings file", std::string("screenwidth=800\r\n\0\0\0\0port=9\r\n", 27)},
      {"no line is a setting", "<html><body>screenwidth=800</body></html>\n"},
      {"keys in another case", "ScreenWidth=800\r\nFullscreen=1\r\n"},
      {"one byte longer than the reader takes", longsettings(parsebuffersize, "")},
      {"a password past the first mebibyte", longsettings(2 * parsebuffersize, "serverpassword=mine\r\n")},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    remove(bad.c_str());
    remove(bad2.c_str());
    const bool older = n++ % 2 == 1;
    if (older) writefile(bad, "an older one");
    const std::string &aside = older ? bad2 : bad;
    writefile(configpath, c.bytes);
    ::testing::internal::CaptureStderr();
    configfile(0);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(screenwidth, 1024);
    EXPECT_EQ(port, 27584);
    EXPECT_STRNE(serverpassword, "mine");
    // Compared as a whole: a failure does not print two mebibytes.
    EXPECT_TRUE(readfile(aside) == c.bytes) << "not kept whole as " << aside;
    if (older) {
      EXPECT_EQ(readfile(bad), "an older one");
    }
    const std::string asidename = aside.substr(aside.rfind('/') + 1);
    EXPECT_NE(log.find("kept as " + asidename), std::string::npos) << log;
    EXPECT_NE(noticeabout("config.txt").find(asidename), std::string::npos) << noticeabout("config.txt");
    // The exit writes the settings in a new file; the kept one stays.
    screenwidth = 1600;
    configfile(1);
    EXPECT_NE(readfile(configpath).find("screenwidth=1600\r\n"), std::string::npos);
    EXPECT_TRUE(readfile(aside) == c.bytes) << "the kept file changed";
  }

  // Files the reader takes are not kept aside; as they hold no password, the one made is
  // written into them at once, with what they hold.
  const std::string kept[] = {"", "\r\n  \t\r\n", "# my settings\nscreenwidth=800\nfoo\n"};
  for (const std::string &bytes : kept) {
    remove(bad.c_str());
    writefile(configpath, bytes);
    configfile(0);
    EXPECT_NE(readfile(configpath).find(std::string("\r\nserverpassword=") + serverpassword + "\r\n"),
              std::string::npos)
        << bytes;
    EXPECT_EQ(readfile(bad), "") << bytes;
  }
  EXPECT_EQ(screenwidth, 800);
  EXPECT_NE(readfile(configpath).find("screenwidth=800\r\n"), std::string::npos);
}

// A config.txt that cannot be read (no permission, a folder in its place) is left as it
// is: the defaults are used, the log and the screens say so, and the exit writes nothing
// over it, a changed administrator password included.
TEST_F(configtest, AnUnreadableFileIsLeftAloneAndNotWrittenAtExit) {
  const std::string bytes = "screenwidth=800\r\nserverpassword=mine\r\n";
  const struct {
    const char *what;
    bool folder;
  } cases[] = {{"no permission to read", false}, {"a folder", true}};
  const std::string elsewhere = scratch.path() + "/kept.txt";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    writefile(configpath, bytes);
    if (c.folder) {
      ASSERT_EQ(rename(configpath.c_str(), elsewhere.c_str()), 0);
      ASSERT_EQ(mkdir(configpath.c_str(), 0700), 0);
    } else {
      ASSERT_EQ(chmod(configpath.c_str(), 0), 0);
    }
    {
      qvtest::noreadoverride unreadable;
      ASSERT_TRUE(unreadable.ready());
      ::testing::internal::CaptureStderr();
      configfile(0);
      EXPECT_EQ(screenwidth, 1024);
      EXPECT_NE(std::string(serverpassword), "mine");
      screenwidth = 1600;
      configfile(1);
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(log.find("config.txt cannot be read"), std::string::npos) << log;
      EXPECT_NE(log.find("config.txt is not written"), std::string::npos) << log;
      EXPECT_NE(noticeabout("config.txt").find("cannot be read"), std::string::npos);
    }
    if (c.folder) {
      EXPECT_EQ(rmdir(configpath.c_str()), 0) << "the folder was replaced";
      ASSERT_EQ(rename(elsewhere.c_str(), configpath.c_str()), 0);
    } else {
      ASSERT_EQ(chmod(configpath.c_str(), 0600), 0);
    }
    EXPECT_EQ(readfile(configpath), bytes);
    EXPECT_EQ(foldernames(savefolder), std::vector<std::string>{"config.txt"});
    // Readable again: read, written, and the screens say nothing more.
    configfile(0);
    EXPECT_EQ(screenwidth, 800);
    EXPECT_EQ(noticeabout("config.txt"), "");
    configfile(1);
    EXPECT_NE(readfile(configpath).find("screenwidth=800\r\n"), std::string::npos);
  }
}

// Without a save folder to enter, the defaults stay and nothing is written: a
// config.txt in the current folder is neither read nor replaced.
TEST_F(configtest, SaveFolderThatCannotBeEnteredIsNotReplacedByTheCurrentFolder) {
  const std::string here = "port=1234\r\nscreenwidth=777\r\n";
  writefile(scratch.path() + "/config.txt", here);
  char saved[pathsize];
  memcpy(saved, savefolder, sizeof saved);
  snprintf(savefolder, sizeof savefolder, "%s/gone", scratch.path().c_str());
  configfile(0);
  EXPECT_EQ(port, 27584);
  EXPECT_EQ(screenwidth, 1024);
  EXPECT_TRUE(playername[0]) << "the defaults are filled in";
  screenwidth = 1600;
  configfile(1);
  EXPECT_EQ(readfile(scratch.path() + "/config.txt"), here);
  EXPECT_EQ(currentfolder(), scratch.path());
  memcpy(savefolder, saved, sizeof saved);
  // The save folder back: its file is read again.
  writefile(configpath, "port=4321\r\n");
  configfile(0);
  EXPECT_EQ(port, 4321);
}

// A save killed at any moment leaves the old file or the new one, whole, and the next
// save of the same file removes the temporary file the killed one left: never more than
// one of each file is there.
// Both config.txt and a larger file (a wider window for the kill) are saved over and over
// by a child process that is killed after a delay that differs every round.
TEST_F(configtest, SavesKilledAtAnyMomentLeaveTheOldOrTheNewFile) {
  std::string big[2] = {std::string(1 << 19, 'a'), std::string(1 << 19, 'b')};
  const std::string bigpath = std::string(savefolder) + "/big.bin";
  auto savebig = [&](int which) {
    atomicfile file;
    FILE *f = beginatomicwrite(&file, bigpath.c_str(), 0600);
    if (!f) return;
    fwrite(big[which].data(), 1, big[which].size(), f);
    endatomicwrite(&file);
  };
  auto saveconfig = [](int which) {
    screenwidth = which ? 2222 : 1111;
    configfile(1);
  };
  configfile(0);
  std::string configtexts[2];
  for (int which = 0; which < 2; which++) {
    saveconfig(which);
    configtexts[which] = readfile(configpath);
  }
  savebig(0);
  struct target {
    const char *name;
    std::string path;
    const std::string *texts;
    std::function<void(int)> save;
  } targets[] = {{"config.txt", configpath, configtexts, saveconfig}, {"big.bin", bigpath, big, savebig}};
  for (const target &t : targets) {
    SCOPED_TRACE(t.name);
    const int rounds = 120;
    for (int round = 0; round < rounds; round++) {
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        for (int n = 0;; n++) t.save(n & 1);
      }
      // 0 to about 6 ms, spread over the rounds.
      usleep(useconds_t((round * 2654435761u) % 6000u));
      kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      std::string now = readfile(t.path);
      EXPECT_TRUE(now == t.texts[0] || now == t.texts[1]) << "round " << round << ": " << now.size() << " bytes";
      int temporaries = 0;
      for (const std::string &name : foldernames(savefolder))
        if (name.rfind(std::string(t.name) + temporarymark, 0) == 0) temporaries++;
      EXPECT_LE(temporaries, 1) << "round " << round;
    }
  }
  // A save by a live process clears what the last killed save of its file left.
  saveconfig(0);
  savebig(1);
  for (const std::string &name : foldernames(savefolder))
    EXPECT_EQ(name.find(temporarymark), std::string::npos) << name;
}

// Two games of one user on one config.txt. The first, finding no file, makes the host's
// password and writes it at once, so it can be looked up while the game hosts; a second
// game (a process of its own) reads and keeps it, and when it ends it writes what it
// changed and leaves the rest. The first game's end then keeps the second's change, and
// writes its own. Before, the file appeared only at the first game's end, and the second
// game made and wrote a password of its own, which the first game's end replaced.
TEST_F(configtest, APasswordMadeIsWrittenAtOnceAndAGamesEndKeepsWhatAnotherWrote) {
  ASSERT_NE(access(configpath.c_str(), F_OK), 0);
  configfile(0);
  const std::string password = serverpassword;
  ASSERT_EQ(password.size(), 16u);
  EXPECT_NE(readfile(configpath).find("\r\nserverpassword=" + password + "\r\n"), std::string::npos)
      << readfile(configpath);

  auto othergame = [&](const std::function<void()> &play) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      configfile(0);
      play();
      configfile(1);
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  othergame([&] {
    EXPECT_EQ(password, serverpassword) << "the second game did not take the password";
    roundtime = 12;  // its host screen's round length
  });
  EXPECT_NE(readfile(configpath).find("\r\nserverpassword=" + password + "\r\n"), std::string::npos);
  EXPECT_NE(readfile(configpath).find("\r\nroundtime=12\r\n"), std::string::npos);

  // The first game ends, having changed the window's size in its options.
  screenwidth = 1280;
  screenheight = 800;
  configfile(1);
  const std::string after = readfile(configpath);
  EXPECT_NE(after.find("\r\nserverpassword=" + password + "\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("\r\nroundtime=12\r\n"), std::string::npos) << "the other game's change was lost";
  EXPECT_NE(after.find("screenwidth=1280\r\nscreenheight=800\r\n"), std::string::npos) << after;

  // A game that changes the password itself writes its own; a value another game wrote
  // that the reader would not take (out of range) is not kept over this game's.
  othergame([&] { snprintf(serverpassword, sizeof serverpassword, "%s", "changed"); });
  std::string edited = readfile(configpath);
  edited.replace(edited.find("maxnumofplayers=16"), 18, "maxnumofplayers=99");
  writefile(configpath, edited);
  configfile(1);
  EXPECT_NE(readfile(configpath).find("\r\nserverpassword=changed\r\n"), std::string::npos);
  EXPECT_NE(readfile(configpath).find("\r\nmaxnumofplayers=16\r\n"), std::string::npos);
}

TEST_F(configtest, DefaultPasswordIsLongRandomAndAlphanumeric) {
  configdefaults();
  std::string first = serverpassword;
  configdefaults();
  std::string second = serverpassword;
  for (const std::string &p : {first, second}) {
    EXPECT_GE(p.size(), 16u);
    for (char c : p) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << p;
  }
  EXPECT_NE(first, second);
}

TEST(formatthousands, GroupsOfThree) {
  struct {
    int value;
    const char *text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1005, "1,005"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {1234567, "1,234,567"},
      {1000000000, "1,000,000,000"},
      {2000000000, "2,000,000,000"},
      {INT_MAX, "2,147,483,647"},
      {-5000, "-5000"},
      {INT_MIN, "-2147483648"},
  };
  for (const auto &c : cases) {
    char text[32];
    memset(text, '#', sizeof text);
    formatthousands(text, c.value);
    EXPECT_STREQ(text, c.text) << c.value;
  }
}

TEST(parseline, ReadsLinesAndDropsEmptyOnes) {
  qvtest::scratchfolder scratch;
  std::string longline(200, 'L');
  writefile("readme.txt", "First line\r\n\r\n\r\nSecond  line\n\n" + longline + "\rlast");
  ASSERT_GT(loadparsefile("readme.txt"), 0);
  char line[124];
  std::vector<std::string> lines;
  while (parseposition < parselength) {
    parseline(line, sizeof line);
    lines.push_back(line);
  }
  std::vector<std::string> expected = {"First line", "Second  line", longline.substr(0, 123),
                                       longline.substr(123), "last"};
  EXPECT_EQ(lines, expected);

  EXPECT_EQ(loadparsefile("missing.txt"), 0);
  EXPECT_EQ(parselength, 0);
  EXPECT_EQ(parseposition, 0);
}

}  // namespace

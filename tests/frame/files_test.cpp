// Binary fields on disk, safe file replacement, path-safe names and the folder lister.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "frame/frame.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

using qvtest::readfile;
using qvtest::writefile;

std::vector<int> bytesof(const std::string &text) {
  std::vector<int> bytes;
  for (char c : text) bytes.push_back(static_cast<unsigned char>(c));
  return bytes;
}

// Puts the hooks back as the byte-order test chose them.
struct hookguard {
  ~hookguard() { setendianness(); }
};

TEST(binaryfiles, FieldsAreLittleEndianOnDisk) {
  qvtest::scratchfolder scratch;
  setendianness();
  int probe = 1;
  unsigned char first;
  memcpy(&first, &probe, 1);
  EXPECT_EQ(bigendian, first == 0 ? 1 : 0);

  FILE *f = fopen("fields.bin", "wb");
  ASSERT_TRUE(f);
  EXPECT_EQ(writeint16(f, 0x1234), 1);
  EXPECT_EQ(writeint32(f, 0x12345678), 1);
  EXPECT_EQ(writefloat(f, 1.0f), 1);
  EXPECT_EQ(writeint16(f, -2), 1);
  EXPECT_EQ(writebytes(f, "ab", 2), 1);
  fclose(f);
  EXPECT_EQ(bytesof(readfile("fields.bin")),
            (std::vector<int>{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3f, 0xfe,
                              0xff, 'a', 'b'}));

  f = fopen("fields.bin", "rb");
  ASSERT_TRUE(f);
  short s = 0, t = 0;
  int i = 0;
  float x = 0;
  char ab[2] = {};
  EXPECT_EQ(readint16(f, &s), 1);
  EXPECT_EQ(readint32(f, &i), 1);
  EXPECT_EQ(readfloat(f, &x), 1);
  EXPECT_EQ(readint16(f, &t), 1);
  EXPECT_EQ(readbytes(f, ab, 2), 1);
  EXPECT_EQ(s, 0x1234);
  EXPECT_EQ(i, 0x12345678);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(t, -2);
  EXPECT_EQ(memcmp(ab, "ab", 2), 0);
  fclose(f);
}

// The swapped routines reverse every element, whatever the host: 2, 4 and 8 bytes
// come back as they went in, and the disk holds them most significant byte first on
// this little-endian host.
TEST(binaryfiles, SwappedRoutinesRoundTripAndReverse) {
  qvtest::scratchfolder scratch;
  const uint16_t a[2] = {0x1234, 0xabcd};
  const uint32_t b[2] = {0x12345678u, 0xdeadbeefu};
  const uint64_t c[2] = {0x0102030405060708ull, 0xfedcba9876543210ull};
  FILE *f = fopen("swapped.bin", "wb");
  ASSERT_TRUE(f);
  EXPECT_EQ(fwriteswapped(a, 2, 2, f), 2u);
  EXPECT_EQ(fwriteswapped(b, 4, 2, f), 2u);
  EXPECT_EQ(fwriteswapped(c, 8, 2, f), 2u);
  EXPECT_EQ(fwriteswapped("xyz", 1, 3, f), 3u);
  EXPECT_EQ(fwriteswapped(b, 3, 2, f), 0u) << "sizes other than 1, 2, 4, 8 are refused";
  fclose(f);

  std::string disk = readfile("swapped.bin");
  ASSERT_EQ(disk.size(), 4u + 8u + 16u + 3u);
  int one = 1;
  if (*reinterpret_cast<unsigned char *>(&one) == 1) {
    EXPECT_EQ(bytesof(disk.substr(0, 4)), (std::vector<int>{0x12, 0x34, 0xab, 0xcd}));
    EXPECT_EQ(bytesof(disk.substr(12, 8)),
              (std::vector<int>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));
  }

  uint16_t ra[2] = {};
  uint32_t rb[2] = {};
  uint64_t rc[2] = {};
  char rx[4] = {};
  f = fopen("swapped.bin", "rb");
  ASSERT_TRUE(f);
  EXPECT_EQ(freadswapped(ra, 2, 2, f), 2u);
  EXPECT_EQ(freadswapped(rb, 4, 2, f), 2u);
  EXPECT_EQ(freadswapped(rc, 8, 2, f), 2u);
  EXPECT_EQ(freadswapped(rx, 1, 3, f), 3u);
  fclose(f);
  EXPECT_EQ(memcmp(ra, a, sizeof a), 0);
  EXPECT_EQ(memcmp(rb, b, sizeof b), 0);
  EXPECT_EQ(memcmp(rc, c, sizeof c), 0);
  EXPECT_STREQ(rx, "xyz");
}

TEST(binaryfiles, ShortReadsReportWholeElements) {
  qvtest::scratchfolder scratch;
  writefile("short.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e", 14));
  struct shortcase {
    size_t size, count, expected;
  } cases[] = {{4, 5, 3}, {2, 10, 7}, {8, 2, 1}, {1, 20, 14}, {4, 3, 3}, {16, 1, 0}};
  for (const shortcase &c : cases) {
    FILE *f = fopen("short.bin", "rb");
    ASSERT_TRUE(f);
    unsigned char buffer[64];
    EXPECT_EQ(freadswapped(buffer, c.size, c.count, f), c.expected) << c.size << " x " << c.count;
    fclose(f);
  }

  // A field cut off by the end of the file fails and leaves the value alone, with
  // either pair of hooks.
  hookguard guard;
  for (int swapped = 0; swapped < 2; swapped++) {
    readhook = swapped ? freadswapped : static_cast<filehook>(fread);
    writefile("cut.bin", std::string("\x01\x02\x03", 3));
    FILE *f = fopen("cut.bin", "rb");
    ASSERT_TRUE(f);
    int value = 77;
    short half = 0;
    EXPECT_EQ(readint16(f, &half), 1);
    EXPECT_EQ(readint32(f, &value), 0);
    EXPECT_EQ(value, 77);
    fclose(f);
    f = fopen("cut.bin", "rb");
    char bytes[4];
    EXPECT_EQ(readbytes(f, bytes, 4), 0);
    fclose(f);
  }
}

// With the swapped hooks in place the helpers write big-endian fields and read them
// back: the helpers go through the hooks and never around them.
TEST(binaryfiles, HelpersUseTheHooks) {
  qvtest::scratchfolder scratch;
  hookguard guard;
  readhook = freadswapped;
  writehook = fwriteswapped;
  FILE *f = fopen("hooked.bin", "wb");
  ASSERT_TRUE(f);
  EXPECT_EQ(writeint32(f, 0x01020304), 1);
  EXPECT_EQ(writeint16(f, 0x0506), 1);
  fclose(f);
  int one = 1;
  if (*reinterpret_cast<unsigned char *>(&one) == 1) {
    EXPECT_EQ(bytesof(readfile("hooked.bin")), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  }
  f = fopen("hooked.bin", "rb");
  int i = 0;
  short s = 0;
  EXPECT_EQ(readint32(f, &i), 1);
  EXPECT_EQ(readint16(f, &s), 1);
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(s, 0x0506);
  fclose(f);
}

TEST(atomicwrite, ReplacesOnlyWhenFinished) {
  qvtest::scratchfolder scratch;
  writefile("data.bin", "old");
  atomicfile file;

  FILE *f = beginatomicwrite(&file, "data.bin", 0640);
  ASSERT_TRUE(f);
  fputs("half", f);
  EXPECT_EQ(readfile("data.bin"), "old") << "nothing reaches the file before the end";
  cancelatomicwrite(&file);
  EXPECT_EQ(readfile("data.bin"), "old");

  f = beginatomicwrite(&file, "data.bin", 0640);
  ASSERT_TRUE(f);
  fputs("new", f);
  EXPECT_EQ(endatomicwrite(&file), 1);
  EXPECT_EQ(readfile("data.bin"), "new");
  struct stat st;
  ASSERT_EQ(stat("data.bin", &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask) << std::oct << st.st_mode;

  f = beginatomicwrite(&file, "newfile.bin", 0600);
  ASSERT_TRUE(f);
  EXPECT_EQ(endatomicwrite(&file), 1);
  EXPECT_EQ(readfile("newfile.bin"), "");

  // Only the two files are left: no temporary file stays behind.
  EXPECT_EQ(listdirectory("*", 0, 0), 2);

  // A folder cannot be replaced by a file: the temporary file goes.
  ASSERT_EQ(mkdir("folder", 0700), 0);
  ASSERT_EQ(mkdir("folder/inside", 0700), 0);
  f = beginatomicwrite(&file, "folder", 0600);
  ASSERT_TRUE(f);
  fputs("x", f);
  EXPECT_EQ(endatomicwrite(&file), 0);
  EXPECT_EQ(listdirectory("*", 0, 0), 2);
  EXPECT_EQ(endatomicwrite(&file), 0) << "a finished write cannot end twice";
}

// A process id that no running process has: a child's that has been waited for.
pid_t deadpid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// The largest process id this system hands out.
long largestpid() {
  long largest = 0;
  FILE *f = fopen("/proc/sys/kernel/pid_max", "rb");
  if (f) {
    if (fscanf(f, "%ld", &largest) != 1) largest = 0;
    fclose(f);
  }
  return largest > 0 ? largest : 4194304;
}

// A save removes only what an earlier save of the same file left when its process was
// killed: "<name>.quorvane-save-<pid>" of a process no longer running, the id written as
// a save writes it. Another file's leftovers, files of other programs (whatever number
// they end in, a number with a leading zero or beyond the largest process id included)
// and the older generic "<name>.tmp<pid>" naming stay.
TEST(atomicwrite, StartingAWriteRemovesOnlyStaleTemporariesOfTheSameFile) {
  qvtest::scratchfolder scratch;
  const std::string dead = std::to_string(deadpid());
  const std::string mark = temporarymark;
  struct entry {
    std::string name;
    bool folder;
    bool stays;
  } entries[] = {
      {"data.bin" + mark + dead, false, false},   // a killed save of the same file
      {"other.txt" + mark + dead, false, true},   // a killed save of another file: its own save clears it
      {"data.bin" + mark + "1", false, true},     // process 1 runs: its save is in the making
      {"notes.tmp31999", false, true},            // a user's file
      {"notes.tmp" + dead, false, true},          // a user's file ending in a dead process's id
      {"data.bin.tmp" + dead, false, true},       // the generic naming: nothing says it is ours
      {"data.bin" + mark, false, true},           // no process id
      {"data.bin" + mark + "12x", false, true},   // not only digits
      {"data.bin" + mark + "0" + dead, false, true},  // a leading zero: no save writes it
      {"data.bin" + mark + "00", false, true},
      {"data.bin" + mark + "0", false, true},
      {"data.bin" + mark + "99999999", false, true},  // beyond any process id
      {"data.bin" + mark + std::to_string(largestpid() + 1), false, true},
      {"xdata.bin" + mark + dead, false, true},   // a name that only ends in the file's name
      {"data.bin" + mark + dead + "0", true, true},  // a folder, not a file we write
  };
  for (const entry &e : entries) {
    if (e.folder)
      ASSERT_EQ(mkdir(e.name.c_str(), 0700), 0);
    else
      writefile(e.name, "x");
  }
  atomicfile file;
  FILE *f = beginatomicwrite(&file, "data.bin", 0600);
  ASSERT_TRUE(f);
  EXPECT_EQ(endatomicwrite(&file), 1);
  for (const entry &e : entries) {
    struct stat st;
    EXPECT_EQ(stat(e.name.c_str(), &st) == 0, e.stays) << e.name;
    if (e.stays && !e.folder) {
      EXPECT_EQ(readfile(e.name), "x") << e.name;
    }
  }
  EXPECT_EQ(removestaletemporaries("data.bin"), 0) << "nothing stale is left";
  // The other file's leftover goes with that file's next save, and only then.
  EXPECT_EQ(removestaletemporaries("other.txt"), 1);
}

// A sync that fails is a failed write: of the file before the rename (the old file
// stays), or of the folder after it (the new file is in place but may not survive).
int failingsynckind = 0;

int failingsyncof(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) == (failingsynckind == 1)) {
    errno = EIO;
    return -1;
  }
  return fsync(fd);
}

TEST(atomicwrite, FailedSyncIsReportedAsAFailedWrite) {
  qvtest::scratchfolder scratch;
  struct testcase {
    int failing;  // 0 the file, 1 the folder
    const char *after;
  } cases[] = {{0, "old"}, {1, "new"}};
  for (const testcase &c : cases) {
    writefile("data.bin", "old");
    failingsynckind = c.failing;
    synchook = failingsyncof;
    atomicfile file;
    FILE *f = beginatomicwrite(&file, "data.bin", 0600);
    ASSERT_TRUE(f);
    fputs("new", f);
    EXPECT_EQ(endatomicwrite(&file), 0) << c.failing;
    synchook = fsync;
    EXPECT_EQ(readfile("data.bin"), c.after);
    EXPECT_EQ(listdirectory("*", 0, 0), 1) << "no temporary file stays";
  }
}

TEST(issafename, RefusesPathParts) {
  struct {
    const char *name;
    int expected;
  } cases[] = {
      {"house", 1},    {"a.b", 1},      {"x.tar.gz", 1}, {"..", 0},   {"a..b", 0},
      {"../up", 0},    {"a/b", 0},      {"/root", 0},    {"a\\b", 0}, {"", 0},
      {".hidden", 1},
  };
  for (const auto &c : cases) EXPECT_EQ(issafename(c.name, 64), c.expected) << c.name;

  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(issafename(unterminated, 4), 0);
  EXPECT_EQ(issafename("abc", 4), 1);
  EXPECT_EQ(issafename("abc", 3), 0);
  EXPECT_EQ(issafename(nullptr, 4), 0);
}

class listing : public ::testing::Test {
 protected:
  qvtest::scratchfolder scratch;
  std::vector<std::string> list(const char *pattern, int folders) {
    int count = listdirectory(pattern, 0, folders);
    EXPECT_EQ(count, namelists[0].count);
    std::vector<std::string> names;
    for (int i = 0; i < namelists[0].count; i++) names.push_back(namelists[0].names[i]);
    return names;
  }
  std::vector<std::string> stripped() {
    stripextensions(0);
    std::vector<std::string> names;
    for (int i = 0; i < namelists[0].count; i++) names.push_back(namelists[0].names[i]);
    return names;
  }
};

TEST_F(listing, SortsBytewiseAndStripsExtensions) {
  ASSERT_EQ(mkdir("data", 0700), 0);
  ASSERT_EQ(mkdir("data/texture", 0700), 0);
  for (const char *name : {"b.png", "A.png", "a.png", "x.tar.gz", "notes.txt", "\xc3\xa9.png"}) {
    writefile(std::string("data/texture/") + name, "");
  }
  ASSERT_EQ(mkdir("data/texture/folder.png", 0700), 0);
  ASSERT_EQ(symlink("b.png", "data/texture/link.png"), 0);

  EXPECT_EQ(list("data/texture/*.png", 0),
            (std::vector<std::string>{"A.png", "a.png", "b.png", "link.png", "\xc3\xa9.png"}));
  EXPECT_EQ(stripped(), (std::vector<std::string>{"A", "a", "b", "link", "\xc3\xa9"}));
  EXPECT_EQ(namelists[0].names[5][0], 0) << "the slot after the last name is empty";

  EXPECT_EQ(list("data/texture/x*", 0), (std::vector<std::string>{"x.tar.gz"}));
  EXPECT_EQ(stripped(), (std::vector<std::string>{"x"}));

  ASSERT_EQ(chdir("data"), 0);
  EXPECT_EQ(list("texture/[ab].png", 0), (std::vector<std::string>{"a.png", "b.png"}));
  ASSERT_EQ(chdir("texture"), 0);
  EXPECT_EQ(list("*.txt", 0), (std::vector<std::string>{"notes.txt"}));
}

TEST_F(listing, FolderFlagListsVisibleFolders) {
  for (const char *name : {"zeta", "alpha", ".hidden", "Beta"}) ASSERT_EQ(mkdir(name, 0700), 0);
  writefile("file", "");
  EXPECT_EQ(list("*", 1), (std::vector<std::string>{"Beta", "alpha", "zeta"}));
  EXPECT_EQ(list("*", 0), (std::vector<std::string>{"file"}));
  EXPECT_EQ(list("a*", 1), (std::vector<std::string>{"alpha"}));
}

TEST_F(listing, LongNamesAreSkippedAndMissingFoldersAreEmpty) {
  std::string fits(59, 'f'), toolong(60, 'g');
  writefile(fits + ".png", "");     // 63 characters
  writefile(toolong + ".png", "");  // 64 characters
  writefile("short.png", "");
  EXPECT_EQ(list("*.png", 0), (std::vector<std::string>{fits + ".png", "short.png"}));

  EXPECT_TRUE(list("missing/*.png", 0).empty());
  EXPECT_EQ(namelists[0].names[0][0], 0);
  EXPECT_TRUE(list("*.none", 0).empty());
}

TEST_F(listing, KeepsAtMostTheTableFull) {
  ASSERT_EQ(mkdir("many", 0700), 0);
  for (int i = 0; i < maxlistnames + 6; i++) {
    writefile("many/n" + std::to_string(100000 + i), "");
  }
  std::vector<std::string> names = list("many/*", 0);
  ASSERT_EQ(names.size(), size_t(maxlistnames));
  for (size_t i = 1; i < names.size(); i++) EXPECT_LT(names[i - 1], names[i]);
}

}  // namespace

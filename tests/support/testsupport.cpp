/*
 * Implements the test helpers declared beside it: the fake clock's shared counter, a temporary
 * working folder, a whole-file writer, switches that make a root process obey file modes, an
 * environment variable put back at scope end, and a reset to empty worlds. scratchfolder and
 * keepenv record state in their constructors and undo it in their destructors, so each must
 * outlive every step of the test that relies on it. noreadoverride's destructor raises the two
 * capabilities again only when its constructor found either of them effective.
 */
#include "tests/support/testsupport.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "world/world.h"

namespace qvtest {

// Starts at zero and is shared by the whole program; fakeclock's constructor never resets it, so a
// test that needs a known time calls setms.
uint64_t fakeclock::now = 0;

scratchfolder::scratchfolder() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
  const char *base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset; mkdtemp replaces the six X's with a unique suffix and creates
  // the folder.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvtest-XXXXXX";
  char buffer[4096];
  pattern.copy(buffer, pattern.size());
  buffer[pattern.size()] = 0;
  if (mkdtemp(buffer)) path_ = buffer;
  // If the folder cannot be entered, path_ is cleared, so path() reads empty and the destructor
  // removes nothing.
  if (!path_.empty() && chdir(path_.c_str()) != 0) path_.clear();
}

static int removeentry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}

scratchfolder::~scratchfolder() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
  }
  // FTW_DEPTH visits a folder's contents before the folder itself, so remove finds each folder
  // already empty; FTW_PHYS does not follow symbolic links.
  if (!path_.empty()) nftw(path_.c_str(), removeentry, 16, FTW_DEPTH | FTW_PHYS);
}

void writefile(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The effective set's bits of the capabilities that override file modes for reading.
static const unsigned readoverridebits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// Reads the process's capability sets and reports in had whether either override was effective. It
// then raises both, but only as far as the permitted set allows, or clears both. It returns false
// if either system call fails.
static bool changereadoverride(bool on, bool *had) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  if (had) *had = (data[0].effective & readoverridebits) != 0;
  if (on)
    data[0].effective |= readoverridebits & data[0].permitted;
  else
    data[0].effective &= ~readoverridebits;
  return syscall(SYS_capset, &header, data) == 0;
}

noreadoverride::noreadoverride() { ready_ = changereadoverride(false, &dropped_); }

noreadoverride::~noreadoverride() {
  if (dropped_) changereadoverride(true, nullptr);
}

int dropreadoverrideforexec() {
  // A non-root effective user gets 1 without any change to the bounding set.
  if (geteuid() != 0) return 1;
  return prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
         prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

keepenv::keepenv(const char *n) : name(n) {
  const char *v = getenv(n);
  had = v != nullptr;
  if (had) value = v;
}

keepenv::~keepenv() {
  if (had) {
    setenv(name.c_str(), value.c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

// The dirty-chunk list is drained into scratch, and every chunk's rebuild flag is cleared after
// the worlds are set up, so a test starts with nothing to rebuild.
void emptyworlds() {
  const float zero[3] = {0, 0, 0};
  qv::initworld(0, zero, 64, 8, 64, 4.0f);
  for (int w = 1; w < qv::maxworlds; w++) qv::initworld(w, zero, 4, 4, 4, 1.0f);
  static int scratch[qv::maxchunks];
  qv::takedirtychunks(scratch, qv::maxchunks);
  for (int c = 0; c < qv::maxchunks; c++) qv::chunks[c].rebuild = 0;
}

}  // namespace qvtest

#include "tests/support/testsupport.h"

#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

namespace qvtest {

uint64_t fakeclock::now = 0;

scratchfolder::scratchfolder() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvtest-XXXXXX";
  char buffer[4096];
  pattern.copy(buffer, pattern.size());
  buffer[pattern.size()] = 0;
  if (mkdtemp(buffer)) path_ = buffer;
  if (!path_.empty() && chdir(path_.c_str()) != 0) path_.clear();
}

static int removeentry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}

scratchfolder::~scratchfolder() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
  }
  if (!path_.empty()) nftw(path_.c_str(), removeentry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace qvtest

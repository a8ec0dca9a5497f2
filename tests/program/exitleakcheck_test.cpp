// The leak check at a test program's exit, which reads only the pages of the program's
// zero-initialised data that were ever written (tests/support/globalscan.cpp): a block
// kept only by a pointer in such a page, far from any other written page, is not
// reported; a block nothing points at is; and the check leaves the game's tables that no
// one touched unread (the exiting process's memory stays well under their size). Each
// case is a child forked from the test that exits through exit(), the check running at its
// exit as at every test program's.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The ends of the program's zero-initialised data, from the linker.
extern "C" char __bss_start, _end;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool leakcheckbuilt = true;
#else
constexpr bool leakcheckbuilt = false;
#endif

// 32 MB of zero-initialised data that only the cases below write to.
char keeperpages[32 << 20];
constexpr size_t keeperat = 24 << 20, pointersize = sizeof(void *);

struct exited {
  int status = -1;
  std::string errors;  // what the child wrote to its error output
  long peakkb = 0;     // its greatest resident memory
};

// Forks; the child runs body, then exit(0). Its error output is caught.
exited exitchild(void (*body)()) {
  exited e;
  int pipes[2];
  if (pipe(pipes) != 0) return e;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipes[1], 2);
    close(pipes[0]);
    close(pipes[1]);
    body();
    exit(0);
  }
  close(pipes[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipes[0], buffer, sizeof buffer)) > 0) e.errors.append(buffer, size_t(got));
  close(pipes[0]);
  rusage usage{};
  if (pid > 0 && wait4(pid, &e.status, 0, &usage) == pid) e.peakkb = usage.ru_maxrss;
  return e;
}

// A block whose only pointer lies in a page of the zero-initialised data written for it
// alone; with `drop` the pointer is cleared again, and nothing points at the block.
__attribute__((noinline)) void keepblock(bool drop) {
  char *block = static_cast<char *>(malloc(48));
  memset(block, 1, 48);
  memcpy(keeperpages + keeperat, &block, sizeof block);
  block = nullptr;
  if (drop) memset(keeperpages + keeperat, 0, pointersize);
}
// A stack scrubbed of the block's address before the exit.
__attribute__((noinline)) void scrubstack() {
  volatile char scrub[16384];
  for (size_t k = 0; k < sizeof scrub; k++) scrub[k] = 0;
}

bool leakreported(const exited &e) { return e.errors.find("detected memory leaks") != std::string::npos; }

class exitleakcheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!leakcheckbuilt) GTEST_SKIP() << "this build has no leak check";
    const char *options = getenv("ASAN_OPTIONS");
    if (options && strstr(options, "detect_leaks=0")) GTEST_SKIP() << "the leak check is off";
  }
};

TEST_F(exitleakcheck, FindsABlockKeptByAWrittenPageAndReportsADroppedOne) {
  const struct {
    const char *what;
    void (*body)();
    bool leaks;
  } cases[] = {
      {"kept by the written page",
       [] {
         keepblock(false);
         scrubstack();
       },
       false},
      {"dropped",
       [] {
         keepblock(true);
         scrubstack();
       },
       true},
  };
  for (const auto &c : cases) {
    const exited e = exitchild(c.body);
    EXPECT_EQ(leakreported(e), c.leaks) << c.what << ":\n" << e.errors;
    if (c.leaks)
      EXPECT_FALSE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << c.what;
    else
      EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << c.what << ": status " << e.status;
  }
}

TEST_F(exitleakcheck, LeavesUntouchedTablesUnread) {
  const size_t tables = size_t(&_end - &__bss_start);
  ASSERT_GT(tables, size_t(256) << 20) << "the game's tables are linked in";
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  const exited e = exitchild([] {});
  ASSERT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << e.errors;
  // The child starts with what this process holds; reading every table would add their
  // whole size.
  EXPECT_LT(e.peakkb, self.ru_maxrss + long(tables / 4 / 1024))
      << "of " << tables / (1 << 20) << " MB of tables, this process held " << self.ru_maxrss / 1024 << " MB";
}

}  // namespace

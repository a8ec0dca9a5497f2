// The leak check at a test program's exit, which reads only the pages of the program's
// zero-initialised data that were ever written (tests/support/globalscan.cpp): a block
// kept only by a pointer in such a page, far from any other written page, is not
// reported; a block nothing points at is; and the check leaves the game's tables that no
// one touched unread (the exiting process's memory stays well under their size). A block
// kept only by the thread-local variable of a library loaded at run time is not reported
// either, and the check completes wherever the heap put the variable's own block (the
// sanitizer's options of tests/support/testmain.cpp). Each case is a child forked from the
// test that exits through exit(), the check running at its exit as at every test
// program's.
#include <gtest/gtest.h>

#include <dlfcn.h>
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

// A case: what the child does before its exit, and whether its check reports a leak.
struct exitcase {
  const char *what;
  void (*body)();
  bool leaks;
};

// The child's verdict: the check completed, reporting a leak or not as `leaks` says, and
// the child failed exactly when it reported one.
void expectexit(const char *what, const exited &e, bool leaks) {
  EXPECT_EQ(e.errors.find("LeakSanitizer has encountered a fatal error"), std::string::npos)
      << what << ":\n" << e.errors;
  EXPECT_EQ(leakreported(e), leaks) << what << ":\n" << e.errors;
  if (leaks)
    EXPECT_FALSE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << what;
  else
    EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << what << ": status " << e.status;
}

// The library loaded at run time with a thread-local variable
// (tests/support/threadlocallibrary.cpp), loaded in the child.
struct threadlocallibrary {
  void (*keep)(void *) = nullptr;  // keeps a pointer in this thread's variable
  void *(*block)() = nullptr;      // this thread's variable, at its block's start
};
threadlocallibrary loadthreadlocal() {
  threadlocallibrary library;
  void *handle = dlopen(QV_THREADLOCAL_LIBRARY, RTLD_NOW);
  if (!handle) return library;
  library.keep = reinterpret_cast<void (*)(void *)>(dlsym(handle, "keepthreadlocal"));
  library.block = reinterpret_cast<void *(*)()>(dlsym(handle, "threadlocalblock"));
  return library;
}

// A child's exit statuses before its check: the library did not load; the variable's block
// did not lie where the case asked (the case runs again in a new child).
constexpr int nolibrary = 3, notplaced = 4;
// Blocks of the variable's size taken to steer where its block lies.
constexpr int maxprobes = 8192;
void *probes[maxprobes];

// A block whose only pointer lies in the library's thread-local variable of the main
// thread; with `drop` the variable is cleared again, and nothing points at the block. With
// `pagestart` the variable's own block (allocated on its first use, with malloc) starts 16
// bytes into a page, where a C library of old put its header of such a block: blocks of
// its size come from the allocator a constant step apart, and as many are taken first as
// put the next one there.
__attribute__((noinline)) void keepthreadlocalblock(bool pagestart, bool drop) {
  const threadlocallibrary library = loadthreadlocal();
  if (!library.keep || !library.block) _exit(nolibrary);
  char *block = static_cast<char *>(malloc(48));
  memset(block, 1, 48);
  int count = 0;
  if (pagestart) {
    probes[count++] = malloc(sizeof(void *));
    while (count < maxprobes) {
      probes[count] = malloc(sizeof(void *));
      const uintptr_t step = uintptr_t(probes[count]) - uintptr_t(probes[count - 1]);
      if ((uintptr_t(probes[count++]) + step) % 4096 == 16) break;
    }
  }
  library.keep(block);
  block = nullptr;
  if (pagestart && uintptr_t(library.block()) % 4096 != 16) _exit(notplaced);
  for (int k = 0; k < count; k++) free(probes[k]);
  if (drop) library.keep(nullptr);
}

class exitleakcheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!leakcheckbuilt) GTEST_SKIP() << "this build has no leak check";
    const char *options = getenv("ASAN_OPTIONS");
    if (options && strstr(options, "detect_leaks=0")) GTEST_SKIP() << "the leak check is off";
  }
};

TEST_F(exitleakcheck, FindsABlockKeptByAWrittenPageAndReportsADroppedOne) {
  const exitcase cases[] = {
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
  for (const auto &c : cases) expectexit(c.what, exitchild(c.body), c.leaks);
}

TEST_F(exitleakcheck, FindsABlockKeptByALoadedLibrarysThreadLocalWhereverItsBlockLies) {
  const exitcase cases[] = {
      {"kept by the thread-local variable",
       [] {
         keepthreadlocalblock(false, false);
         scrubstack();
       },
       false},
      {"kept by the thread-local variable, its block 16 bytes into a page",
       [] {
         keepthreadlocalblock(true, false);
         scrubstack();
       },
       false},
      {"dropped from the thread-local variable",
       [] {
         keepthreadlocalblock(false, true);
         scrubstack();
       },
       true},
  };
  for (const auto &c : cases) {
    exited e = exitchild(c.body);
    // The allocator's step can change where its run of blocks ends: a few tries.
    for (int attempt = 1; attempt < 16 && WIFEXITED(e.status) && WEXITSTATUS(e.status) == notplaced; attempt++)
      e = exitchild(c.body);
    ASSERT_FALSE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == nolibrary) << QV_THREADLOCAL_LIBRARY << " did not load";
    ASSERT_FALSE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == notplaced) << c.what << ": its block lay elsewhere";
    expectexit(c.what, e, c.leaks);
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

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "frame/platform.h"

// The ends of the zero-initialised data, from the linker.
extern "C" char __bss_start, _end;

namespace qvtest {
// From the program's exit on, the leak check reads only the pages of the zero-initialised
// data that were ever written (support/globalscan.cpp).
void showwrittenglobalsatexit();
}  // namespace qvtest

int main(int argc, char **argv) {
  // The game's tables are zero-initialised arrays, about 470 MB of them, most of which a
  // test never touches. The leak check at the program's exit reads all of them for
  // pointers, and reading an untouched page maps the zero page: with 4 kB pages that is
  // some 120,000 page faults, a second of every test program's run (on a virtual machine
  // most of its time). Asked for huge pages, the kernel maps them 2 MB at a time; where it
  // gives none, nothing changes.
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (uintptr_t(&__bss_start) + page - 1) & ~(page - 1);
  const uintptr_t to = uintptr_t(&_end) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
  qvtest::showwrittenglobalsatexit();
  // The processor's vector instructions, found as the game's start-up finds them: the
  // solver takes the same path in a test as in the game.
  qv::detectsse41();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

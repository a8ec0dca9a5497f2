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

// The sanitizer's options this program starts with, read by its runtime before main (the
// environment's ASAN_OPTIONS come after and may add to them); in a build without the
// sanitizer nothing reads them.
//
// The runtime keeps its own list of each thread's thread-local blocks of the libraries
// loaded at run time (LLVM's, under Mesa's software renderer, among them), for the leak
// check at exit to scan. Where such a block starts 16 bytes into a page, it takes the 16
// bytes in front of it for the header older C libraries put there (the block's size and
// start); this C library allocates the blocks with plain malloc, and those bytes are the
// sanitizer allocator's own header of the block. The check then scans from the
// allocation's stack number (a few thousand) as an address, and its tracer crashes
// ("Tracer caught signal 11: addr=0x12d8", the same address in every run of one program)
// whenever the heap happens to put the block there. The list is left off: the leak check
// counts every block the dynamic linker allocates, these among them, as reachable and
// scans it, so it still finds every pointer the list led it to.
extern "C" __attribute__((visibility("default"), used, no_sanitize("address", "undefined"))) const char *
__asan_default_options() {
  return "intercept_tls_get_addr=0";
}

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

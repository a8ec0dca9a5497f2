// Huge-page advice for large tables, the reserved zero-filled arena and the worker count.
#include "frame/largeblocks.h"

#include <cstdint>
#include <sched.h>
#include <sys/mman.h>

namespace qv {

static const uintptr_t hugepagesize = uintptr_t(2) << 20;

void advisehugepages(void *start, size_t size) {
#ifdef MADV_HUGEPAGE
  // Rounds the start up and the end down to 2 MB boundaries, so only whole huge pages inside the
  // block get the advice; a block spanning none gets no call.
  uintptr_t first = (uintptr_t(start) + hugepagesize - 1) & ~(hugepagesize - 1);
  uintptr_t end = (uintptr_t(start) + size) & ~(hugepagesize - 1);
  if (end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#else
  (void)start;
  (void)size;
#endif
}

void *reservezeroed(size_t size) {
  // Anonymous pages come zero-filled, and no memory is used until a page is touched.
  void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  advisehugepages(block, size);
  return block;
}

int workerthreads(int limit) {
  cpu_set_t set;
  // Falls back to 1 when the affinity mask cannot be read.
  int count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  if (count > limit) count = limit;
  return count < 1 ? 1 : count;
}

}  // namespace qv

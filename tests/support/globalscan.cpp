// The leak check at a test program's exit looks for pointers into the heap in every global
// of the program, the game's tables among them: some 470 MB of zero-initialised arrays,
// of which a test touches a few tens of MB. Reading a page no one has touched maps it (on
// some kernels a fresh zeroed page, on a virtual machine a costly fault either way): most
// of the second or two every test process spent at its exit, and half a GB of memory.
//
// A page of the zero-initialised data that is neither in memory nor swapped out has never
// been written: it reads as zeros and can hold no pointer. The leak checker learns where
// the globals lie from dl_iterate_phdr, so this program's own dl_iterate_phdr (it takes
// the C library's place, the sanitizer's included) shows the checker the program's
// writable segment as it is, minus those pages: the check finds every pointer it found
// before. It does so only in the checker's own process, which the sanitizer runs beside
// the exiting program while it stops it (a clone sharing its memory, with a process id of
// its own), and only once the program has begun to exit; everyone else, and every call
// before, sees the segments as the C library shows them. Leaving a page out can only make
// the check stricter (fewer places that keep a block alive), never hide a leak.
//
// The sanitizer's start-up calls dl_iterate_phdr before it can check memory, and its
// checker runs it stopped in the middle of the program: this file's functions are not
// instrumented, and they reach the kernel by plain system calls.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#define UNCHECKED __attribute__((no_sanitize("address", "undefined")))

// The end of the program's zero-initialised data, from the linker.
extern "C" char _end;

namespace {

using iterator = int (*)(int (*)(dl_phdr_info *, size_t, void *), void *);

iterator next = nullptr;

UNCHECKED iterator nextiterator() {
  iterator found = __atomic_load_n(&next, __ATOMIC_ACQUIRE);
  if (!found) {
    found = reinterpret_cast<iterator>(dlsym(RTLD_NEXT, "dl_iterate_phdr"));
    __atomic_store_n(&next, found, __ATOMIC_RELEASE);
  }
  return found;
}

UNCHECKED long processid() { return syscall(SYS_getpid); }

// The process that began to exit; 0 before.
long exiting = 0;

UNCHECKED void beginexit() { __atomic_store_n(&exiting, processid(), __ATOMIC_RELEASE); }

// The program's headers as shown to the checker: its writable segment's zero-filled part
// cut into the runs of pages that were ever written. Past the room for runs, the last run
// takes the rest of the segment.
constexpr int maxheaders = 4096;
ElfW(Phdr) headers[maxheaders];
// A stretch of the process's page map: one 64-bit entry a page.
uint64_t pagemap[8192];
constexpr uint64_t pagepresent = uint64_t(1) << 63, pageswapped = uint64_t(1) << 62;

struct passon {
  int (*callback)(dl_phdr_info *, size_t, void *);
  void *data;
};

// A header of the segment like `whole` for the addresses from..to.
UNCHECKED void addrun(int *count, const ElfW(Phdr) &whole, uintptr_t base, uintptr_t from, uintptr_t to) {
  ElfW(Phdr) h = whole;
  h.p_vaddr = from - base;
  h.p_paddr = h.p_vaddr;
  h.p_offset = 0;
  h.p_filesz = 0;
  h.p_memsz = to - from;
  headers[(*count)++] = h;
}

// Whether the object is this program: its writable segment holds the end of the
// program's data.
UNCHECKED int writablesegment(const dl_phdr_info *info) {
  const uintptr_t last = uintptr_t(&_end) - 1;
  for (int j = 0; j < info->dlpi_phnum; j++) {
    const ElfW(Phdr) &h = info->dlpi_phdr[j];
    if (h.p_type != PT_LOAD || !(h.p_flags & PF_W)) continue;
    const uintptr_t begin = info->dlpi_addr + h.p_vaddr;
    if (last >= begin && last < begin + h.p_memsz) return j;
  }
  return -1;
}

UNCHECKED int showwritten(dl_phdr_info *info, size_t size, void *data) {
  const passon *pass = static_cast<const passon *>(data);
  const int segment = writablesegment(info);
  const long page = sysconf(_SC_PAGESIZE);
  const int map = segment < 0 || page <= 0 ? -1 : int(syscall(SYS_openat, AT_FDCWD, "/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
  if (map < 0) return pass->callback(info, size, pass->data);

  const ElfW(Phdr) &whole = info->dlpi_phdr[segment];
  const uintptr_t begin = info->dlpi_addr + whole.p_vaddr, end = begin + whole.p_memsz;
  // The part from the file (initialised data) and the page it ends in stay whole.
  uintptr_t zeroed = (begin + whole.p_filesz + uintptr_t(page) - 1) & ~uintptr_t(page - 1);
  if (zeroed > end) zeroed = end;
  int count = 0;
  for (int j = 0; j < info->dlpi_phnum && count < maxheaders - 2; j++)
    if (j != segment) headers[count++] = info->dlpi_phdr[j];
  addrun(&count, whole, info->dlpi_addr, begin, zeroed);
  uintptr_t runstart = 0;  // 0: not in a run of written pages
  bool failed = false;
  const size_t entries = sizeof pagemap / sizeof pagemap[0];
  for (uintptr_t at = zeroed; at < end && !failed;) {
    const uintptr_t first = at / uintptr_t(page);
    size_t want = (end - at + uintptr_t(page) - 1) / uintptr_t(page);
    if (want > entries) want = entries;
    const long got = syscall(SYS_pread64, map, pagemap, want * sizeof(uint64_t), long(first * sizeof(uint64_t)));
    if (got < long(sizeof(uint64_t))) {
      failed = true;
      break;
    }
    const size_t read = size_t(got) / sizeof(uint64_t);
    for (size_t k = 0; k < read; k++, at += uintptr_t(page)) {
      const bool written = (pagemap[k] & (pagepresent | pageswapped)) != 0;
      if (written && !runstart) runstart = at;
      if (!written && runstart) {
        if (count == maxheaders - 1) {
          // No room for more runs: the last one goes to the segment's end.
          at = end;
          break;
        }
        addrun(&count, whole, info->dlpi_addr, runstart, at);
        runstart = 0;
      }
    }
  }
  syscall(SYS_close, map);
  if (failed) {
    // The page map could not be read: the segment is shown whole.
    count = 0;
    for (int j = 0; j < info->dlpi_phnum && j < maxheaders; j++) headers[count++] = info->dlpi_phdr[j];
  } else if (runstart) {
    addrun(&count, whole, info->dlpi_addr, runstart, end);
  }
  dl_phdr_info shown = *info;
  shown.dlpi_phdr = headers;
  shown.dlpi_phnum = ElfW(Half)(count);
  return pass->callback(&shown, size, pass->data);
}

}  // namespace

extern "C" UNCHECKED int dl_iterate_phdr(int (*callback)(dl_phdr_info *, size_t, void *), void *data) {
  const iterator found = nextiterator();
  if (!found) return 0;
  const long pid = __atomic_load_n(&exiting, __ATOMIC_ACQUIRE);
  if (pid == 0 || processid() == pid) return found(callback, data);
  passon pass = {callback, data};
  return found(showwritten, &pass);
}

namespace qvtest {

// Called at the start of main: the page-map view is taken from the program's exit on (the
// sanitizer's check at exit was set up before main, so it runs after this).
UNCHECKED void showwrittenglobalsatexit() {
  nextiterator();
  atexit(beginexit);
}

}  // namespace qvtest

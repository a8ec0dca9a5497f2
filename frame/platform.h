// The operating-system layer: the save folder, the clock, the processor, affinity and
// the kernel's random source.
#pragma once
#include <cstdint>
#include <cstddef>

namespace qv {

constexpr int pathsize = 512;
extern char savefolder[pathsize];
extern char startfolder[pathsize];
// Finds (and creates with mode 0700) "Quorvane" in the user's documents folder:
// XDG_DOCUMENTS_DIR from the user-dirs file, else $HOME/Documents, else $HOME.
// Returns 1 when the save folder exists afterwards. The start folder is the working
// folder at that moment; no routine changes the working folder later.
int setupsavefolder();

// The monotonic clock. Tests replace it with their own source.
struct clocksource {
  uint64_t (*nanoseconds)();
  void (*sleepms)(int ms);
};
void setclocksource(const clocksource *source);  // null restores the system clock
uint64_t getnanoseconds();
uint32_t getticks();  // milliseconds, wrapping at 2^32
void sleepms(int ms);
// The system's monotonic clock in milliseconds, never the tests' source: for deadlines
// and timeouts of real sockets.
int64_t nowms();

extern int hassse41;
int detectsse41();
int setaffinity();

// Fills the buffer from the kernel's random source; 1 on success.
int securerandom(void *buffer, size_t size);

// Hands a page or file to the desktop's opener (xdg-open, started directly without a
// shell, the URL its only argument). The launcher is replaceable; it returns 1 when the
// opener was started.
void openurl(const char *url);
int launchxdgopen(const char *url);
extern int (*openurllauncher)(const char *url);

}  // namespace qv

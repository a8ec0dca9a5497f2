// The termination signals and their watch thread.
#include "program/termination.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "device/window.h"
#include "frame/config.h"
#include "frame/state.h"

namespace qv {

namespace {

// How long the main thread has to begin the normal end, and when the program ends anyway:
// early enough that the system's teardown of a large process still ends it within a second.
constexpr std::chrono::milliseconds graceperiod(400), lastmoment(650);

enum : int { settingsunsaved, settingssaving, settingssaved };
std::atomic<int> settingsstate{settingsunsaved};

int wakepipe[2] = {-1, -1};
std::atomic<int> signalled{0};
// When the signal came, on the steady clock in milliseconds (0 before; clock_gettime may
// be called in a signal handler).
std::atomic<int64_t> signalms{0};

int64_t steadyms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How long after the signal the program ends, by its own clock.
void sayended() {
  fprintf(stderr, "Quorvane: ended %lld ms after the termination signal\n",
          static_cast<long long>(steadyms() - signalms.load()));
}

[[noreturn]] void endnow() {
  sayended();
  _exit(0);
}

struct sigaction passedon[2];  // what SIGINT and SIGTERM did before: the window layer's

// Runs on the main thread or on the watch thread, while the main thread may be in the
// middle of any save: config.txt is written by its whole path and the working folder,
// against which the host's files are named, stays as it is.
void writesettings() {
  colordepth = videocolordepth;
  depthbits = videodepthbits;
  stencilbits = videostencilbits;
  configfile(1);
  settingsstate = settingssaved;
}

void onsignal(int number) {
  const int saved = errno;
  if (!signalled.exchange(1)) {
    signalms = steadyms();
    const char byte = 1;
    const ssize_t written = write(wakepipe[1], &byte, 1);
    (void)written;
  }
  const struct sigaction &before = passedon[number == SIGINT ? 0 : 1];
  if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN)
    before.sa_handler(number);
  else
    quit = 1;
  errno = saved;
}

void watch() {
  char byte;
  while (read(wakepipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  const auto signal = std::chrono::steady_clock::now();
  while (settingsstate.load() == settingsunsaved && std::chrono::steady_clock::now() - signal < graceperiod)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int expected = settingsunsaved;
  if (settingsstate.compare_exchange_strong(expected, settingssaving)) {
    fprintf(stderr, "Quorvane: a termination signal came while the game was busy; settings saved, ending now\n");
    writesettings();
    endnow();
  }
  // The main thread is ending the program: it has until the last moment, and a little
  // longer only while it is still writing the settings.
  while (std::chrono::steady_clock::now() - signal < lastmoment ||
         (settingsstate.load() != settingssaved && std::chrono::steady_clock::now() - signal < 4 * lastmoment))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  endnow();
}

}  // namespace

void watchtermination() {
  static int started = 0;
  if (started++) return;
  if (pipe(wakepipe) != 0) return;
  struct sigaction action = {};
  action.sa_handler = onsignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &passedon[0]);
  sigaction(SIGTERM, &action, &passedon[1]);
  std::thread(watch).detach();
}

void saveprogramsettings() {
  int expected = settingsunsaved;
  if (settingsstate.compare_exchange_strong(expected, settingssaving)) writesettings();
}

void reporttermination() {
  if (signalms.load()) sayended();
}

}  // namespace qv

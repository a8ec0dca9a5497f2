// Shared helpers for the tests: a clock the test drives, the real one, a scratch folder,
// whole-file reads and writes, an environment variable kept across a test, and empty
// worlds.
#pragma once
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/platform.h"

namespace qvtest {

// What differs between a test program built with the debug switch off and its twin built
// with it on, asked at run time so that a test file compiles the same for both and is
// compiled once: 1 when the switch is on, and the path of the qvmaster program built with
// the same setting (tests/support/switchsetting.cpp, compiled for each).
int debugon();
const char *masterprogram();

// A clock that moves only when the test (or a sleep) moves it.
struct fakeclock {
  static uint64_t now;
  static uint64_t nanoseconds() { return now; }
  static void sleepms(int ms) { now += uint64_t(ms) * 1000000u; }
  static void setms(uint64_t ms) { now = ms * 1000000u; }
  static void advancems(uint64_t ms) { now += ms * 1000000u; }
  fakeclock() {
    static const qv::clocksource source = {&fakeclock::nanoseconds, &fakeclock::sleepms};
    qv::setclocksource(&source);
  }
  ~fakeclock() { qv::setclocksource(nullptr); }
};

// Seconds on the real clock: steps that wait on real sockets and processes, which a busy
// machine slows, are bounded in real time, not in frames.
inline double realseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A fresh folder under the system's temporary folder, removed with its contents at the
// end of the scope; the current folder is set to it while it lives.
class scratchfolder {
 public:
  scratchfolder();
  ~scratchfolder();
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// The whole file as bytes ("" when it cannot be read); writefile replaces the file. (The
// fuzz targets read files with readfile too, without the rest of this support.)
inline std::string readfile(const std::string &path) {
  std::string bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
  fclose(f);
  return bytes;
}
void writefile(const std::string &path, const std::string &bytes);

// While it lives, this process cannot read the files whose modes forbid it, as a user's
// process cannot: a process that reads any file anyway (root, with the capabilities that
// override file modes) has those two capabilities out of its effective set. ready() is
// false when they could not be taken out.
class noreadoverride {
 public:
  noreadoverride();
  ~noreadoverride();
  bool ready() const { return ready_; }

 private:
  bool ready_ = false, dropped_ = false;
};
// The same for a program this process (a child about to exec it) starts: the two
// capabilities leave the bounding set, so the program never gets them. 1 when that held.
int dropreadoverrideforexec();

// Keeps an environment variable as it was before the test.
struct keepenv {
  std::string name, value;
  bool had;
  explicit keepenv(const char *n);
  ~keepenv();
};

// The city's world 0 (64 x 8 x 64 regions of cell size 4) and three small worlds, all
// empty, nothing on the rebuild list.
void emptyworlds();

}  // namespace qvtest

// Shared helpers for the tests: a clock the test drives and a scratch folder.
#pragma once
#include <cstdint>
#include <string>

#include "frame/platform.h"

namespace qvtest {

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

}  // namespace qvtest

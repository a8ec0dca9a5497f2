// The script a window test gives the city editor and the debug screens: run every pass
// through editorscreenhook after the screen read its input; a screen that never ends is
// stopped by a quit at the pass limit.
#pragma once
#include <functional>

#include "frame/state.h"

namespace qvtest {

inline std::function<void(int)> screenscript;
inline int screenpasses = 0;
inline int screenpasslimit = 400;

inline void runscreenscript(int pass) {
  screenpasses = pass + 1;
  if (pass >= screenpasslimit) {
    qv::quit = 1;
    return;
  }
  if (screenscript) screenscript(pass);
}

}  // namespace qvtest

// What the window tests of the dialog screens share: the fonts and the corner texture
// loaded once, and a script the dialogs' pass hook runs: it sets the mouse and the held
// keys after the dialog read the devices, so the buttons see them as real input.
#pragma once
#include <SDL2/SDL.h>

#include <cstring>
#include <functional>

#include "device/buttons.h"
#include "device/draw2d.h"
#include "device/gentextures.h"
#include "device/input.h"
#include "device/window.h"
#include "frame/frame.h"
#include "tests/support/glsupport.h"

namespace dialogscript {

inline void loadfontsonce() {
  static int loaded = 0;
  if (loaded) return;
  qvtest::loadgamefonts();
  qv::makecornertexture();
  qv::setvirtualscreen(1024, 640);
  qv::initkeynames();
  loaded = 1;
}

// No dialog running, no button, click, key, mouse state or text focus left over.
inline void resetinput() {
  qv::quit = 0;
  qv::insession = 0;
  qv::numbuttons = 0;
  qv::clearbuttonclicks();
  memset(qv::keystate, 0, sizeof qv::keystate);
  memset(qv::oldkeystate, 0, sizeof qv::oldkeystate);
  qv::mouse = qv::mousestate{};
  qv::oldmouse = qv::mousestate{};
  qv::textfocus = 0;
}

// The script of the running dialog and the passes it saw; a dialog still running after
// `passlimit` passes is stopped by a quit.
inline std::function<void(int)> script;
inline int passesrun = 0;
inline int passlimit = 300;

inline void runscript(int pass) {
  passesrun = pass + 1;
  if (pass >= passlimit) {
    qv::quit = 1;
    return;
  }
  if (script) script(pass);
}

inline void setmouse(int x, int y, int left) {
  qv::mouse.x = x;
  qv::mouse.y = y;
  qv::mouse.left = left;
  qv::mouse.buttons = left ? SDL_BUTTON_LMASK : 0;
}

}  // namespace dialogscript

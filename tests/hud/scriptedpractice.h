// A practice game started as the main menu starts one (the demo city built at its start),
// played from scripted input on the test's clock: the in-game interface reads the script
// in place of the window, and the tick clock starts at 100 s with a tick due.
#pragma once
#include <cstring>

#include "device/input.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "hud/hud.h"
#include "program/gameloop.h"
#include "program/tick.h"
#include "tests/hud/scriptedinput.h"
#include "tests/render/scenestart.h"
#include "tests/support/testsupport.h"
#include "world/world.h"

namespace qvtest {

class scriptedpractice {
 public:
  // Starts the game (the renderer is started already); false when it built no city.
  bool start() {
    const bool built = startpracticegame();
    saved = qv::ingamereaders;
    qv::ingamereaders = {scriptpoll, scriptkeyboard, scriptmouse, scriptmouserelative, nullptr};
    script = {};
    memset(qv::keystate, 0, sizeof qv::keystate);
    memset(qv::oldkeystate, 0, sizeof qv::oldkeystate);
    qv::mouse = qv::oldmouse = {};
    fakeclock::setms(100000);
    qv::tickstate = {};
    qv::tickstate.lasttick = 100000 - 16;
    return built;
  }
  void stop() {
    qv::ingamereaders = saved;
    qv::endgame();
    qv::localplayer = -1;
    qv::menuopen = 0;
    qv::gamestate = 0;
  }

 private:
  qv::ingamereaderrecord saved{};
};

}  // namespace qvtest

// Scripted keyboard, mouse and typed keys for the in-game interface and the controls:
// readers that take the test's script in place of the window's state, and a fixture with
// one local player whose human stands in an empty world.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "device/buttons.h"
#include "frame/config.h"
#include "device/input.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "hud/hud.h"
#include "physics/bodies.h"
#include "program/tick.h"
#include "tests/support/testsupport.h"
#include "world/itemtypes.h"

namespace qvtest {

// What the next read of the input gives.
struct inputscript {
  uint8_t keys[qv::numscancodes];
  int x, y, left, right, dx, dy;
  std::vector<qv::keyevent> typed;
};
inline inputscript script;

inline void scriptpoll() {
  qv::keyqueue.count = 0;
  qv::keyqueue.position = 0;
  for (const qv::keyevent &k : script.typed)
    if (qv::keyqueue.count < qv::maxkeyqueue) qv::keyqueue.keys[qv::keyqueue.count++] = k;
  script.typed.clear();
}
inline void scriptkeyboard() {
  memcpy(qv::oldkeystate, qv::keystate, sizeof qv::keystate);
  memcpy(qv::keystate, script.keys, sizeof qv::keystate);
  if (qv::keystate[qv::key_rightshift]) qv::keystate[qv::key_leftshift] = 1;
}
inline void scriptbuttons() {
  qv::mouse.left = script.left;
  qv::mouse.right = script.right;
  qv::mouse.leftreleased = !qv::mouse.left && qv::oldmouse.left;
  qv::mouse.rightreleased = !qv::mouse.right && qv::oldmouse.right;
}
inline void scriptmouse() {
  qv::oldmouse = qv::mouse;
  qv::mouse.x = script.x;
  qv::mouse.y = script.y;
  qv::mouse.dx = qv::mouse.dy = 0;
  scriptbuttons();
}
inline void scriptmouserelative() {
  qv::oldmouse = qv::mouse;
  qv::mouse.x = 512;
  qv::mouse.y = 320;
  qv::mouse.dx = script.dx;
  qv::mouse.dy = script.dy;
  scriptbuttons();
}

// Keys pressed and let go at set times on the test's clock, delivered as the window
// delivers them: each poll takes every event due by then, in order, into the window's key
// state and the key-down queue through the input layer's own pieces (a key going down
// while it is down already is the window's repeat), and the keyboard read takes that
// state, so a press and a release between two reads count as the game counts them. Each
// poll then moves the clock on by `pollms`, the time a tick takes on a slow host, so
// that a slow frame runs several ticks and the keys of the frame reach them in turn.
struct timedkey {
  uint64_t ms;
  int scancode, down;
};
struct timedkeyboard {
  std::vector<timedkey> events;  // in time order
  size_t next = 0;
  uint8_t held[qv::numscancodes] = {};
  int pollms = 0;
};
inline timedkeyboard timedkeys;

// The character a key gives without Shift: letters, digits, Return, Escape and Space.
inline int keycodeof(int scancode) {
  if (scancode >= 4 && scancode <= 29) return 'a' + scancode - 4;
  if (scancode >= 30 && scancode <= 38) return '1' + scancode - 30;
  if (scancode == 39) return '0';
  if (scancode == qv::key_return) return '\r';
  if (scancode == qv::key_escape) return 27;
  if (scancode == qv::key_space) return ' ';
  return 0;
}
inline int scancodeof(char c) {
  if (c >= 'a' && c <= 'z') return 4 + c - 'a';
  if (c >= '1' && c <= '9') return 30 + c - '1';
  if (c == '0') return 39;
  if (c == '\n') return qv::key_return;
  if (c == ' ') return qv::key_space;
  return 0;
}

inline void timedpoll() {
  qv::emptykeyqueue();
  timedkeyboard &t = timedkeys;
  const uint64_t now = fakeclock::now / 1000000u;
  for (; t.next < t.events.size() && t.events[t.next].ms <= now; t.next++) {
    const timedkey &k = t.events[t.next];
    const int repeat = k.down && t.held[k.scancode];
    t.held[k.scancode] = uint8_t(k.down);
    if (k.down) qv::notekeydown(k.scancode, keycodeof(k.scancode), 0, repeat);
  }
  fakeclock::advancems(uint64_t(t.pollms));
}
inline void timedread() { qv::takekeyboardstate(timedkeys.held, qv::numscancodes); }

// Types the text (a newline is Return) from `start` ms on: a key goes down every `every`
// ms and is let go `hold` ms after it went down (so keys overlap when hold > every).
// Returns the time the last key is let go.
inline uint64_t typetimed(const char *text, uint64_t start, int every, int hold) {
  uint64_t t = start, last = start;
  for (const char *c = text; *c; c++, t += uint64_t(every)) {
    const int k = scancodeof(*c);
    // A key typed twice running is let go before it goes down again.
    const int held = c[1] && scancodeof(c[1]) == k && hold >= every ? every / 2 : hold;
    timedkeys.events.push_back({t, k, 1});
    timedkeys.events.push_back({t + uint64_t(held), k, 0});
    last = std::max(last, t + uint64_t(held));
  }
  std::stable_sort(timedkeys.events.begin(), timedkeys.events.end(),
                   [](const timedkey &a, const timedkey &b) { return a.ms < b.ms; });
  return last;
}

// The scripted readers in the in-game interface for the fixture's life.
// The keys held from the next read on.
inline void holdkeys(std::initializer_list<int> keys) {
  memset(script.keys, 0, sizeof script.keys);
  for (int k : keys) script.keys[k] = 1;
}

// Ticks of the game on the fake clock, one every 16 ms, each with its frame's input.
inline void runticks(int ticks) {
  for (int t = 0; t < ticks; t++) {
    fakeclock::advancems(16);
    qv::simtick(1);
  }
}

class scriptedgame : public ::testing::Test {
 protected:
  qv::ingamereaderrecord saved{};
  void SetUp() override {
    saved = qv::ingamereaders;
    qv::ingamereaders = {scriptpoll, scriptkeyboard, scriptmouse, scriptmouserelative, nullptr};
    reset();
  }
  // Everything back to the fixture's start: no input, one local player on foot.
  static void reset() {
    script = {};
    memset(qv::keystate, 0, sizeof qv::keystate);
    memset(qv::oldkeystate, 0, sizeof qv::oldkeystate);
    qv::mouse = {};
    qv::oldmouse = {};
    qv::keyqueue.count = qv::keyqueue.position = 0;
    qv::textfocus = 0;
    qv::numbuttons = 0;
    qv::clearbuttonclicks();
    qv::startingamemenu();
    qv::gamestate = 0;
    qv::gamemode = 0;
    qv::roundstate = 2;
    qv::menuopen = 0;
    qv::mousecaptured = 1;
    qv::invertmouse = 0;
    memset(qv::players, 0, sizeof qv::players);
    memset(qv::humans, 0, sizeof qv::humans);
    memset(qv::items, 0, sizeof qv::items);
    memset(qv::objects, 0, sizeof qv::objects);
    for (qv::player &p : qv::players) p.human = -1;
    qv::localplayer = 0;
    qv::player &me = qv::players[0];
    me.active = 1;
    me.human = 0;
    me.lastheld = -1;
    me.lastcontrolkind = 1;
    qv::human &h = qv::humans[0];
    h.active = 1;
    h.player = 0;
    h.health = 100;
    h.object = -1;
  }
  void TearDown() override {
    qv::ingamereaders = saved;
    qv::localplayer = -1;
    qv::textfocus = 0;
    qv::menuopen = 0;
    qv::gamestate = 0;
  }

  static void hold(std::initializer_list<int> keys) { holdkeys(keys); }
  // A key-down event for the text fields: the key's scancode and the character it gives.
  static void type(int scancode, int character) { script.typed.push_back({scancode, character, 0}); }

  // The player's requests since the ring's read position, in order; the ring is emptied.
  static std::vector<qv::playerrequest> takerequests(int p = 0) {
    std::vector<qv::playerrequest> out;
    qv::requestring &ring = qv::players[p].requests;
    while (ring.read != ring.write) {
      out.push_back(ring.entries[ring.read]);
      ring.read = (ring.read + 1) % qv::numofrequests;
    }
    return out;
  }

  // Seats the player's human in a new vehicle of the kind (object 0).
  static void seat(int kind, int seatnumber = 0) {
    qv::objects[0].active = 1;
    qv::objects[0].kind = kind;
    qv::humans[0].object = 0;
    qv::humans[0].seat = seatnumber;
  }
  // An item of the type in the human's right hand (item 0).
  static int holditem(int type) {
    qv::item &it = qv::items[0];
    it.active = 1;
    it.type = type;
    it.rows[0] = it.rows[4] = it.rows[8] = 1;
    qv::humans[0].slotlists[0].count = 1;
    qv::humans[0].slotlists[0].items[0] = 0;
    return 0;
  }
};

}  // namespace qvtest

// Keys as the window system delivers them, for the window tests of the in-game interface:
// the test says when each key goes down and up, on the test's clock, and the events reach
// the game through the window's own event queue and the game's own event poll. The key
// that went down last repeats while it is held, as the X server repeats it: a key-down
// with the repeat flag 660 ms after its press and then every 40 ms (the server's default
// delay and rate); Shift does not repeat and leaves the repeating key repeating, any other
// key's press ends the repeat. Every key-down carries the modifier state of its moment
// (KMOD_LSHIFT while Shift is held) and the key code the key gives without Shift, and a
// key that types a character is followed by its text event. The keyboard state the game
// reads is the one of the same moment.
#pragma once
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "device/input.h"
#include "frame/inputstate.h"
#include "tests/hud/scriptedinput.h"
#include "tests/support/testsupport.h"

namespace qvtest {

constexpr int repeatdelayms = 660, repeatintervalms = 40;

struct systemkeyboard {
  std::vector<timedkey> keys;  // presses (down 1) and releases (down 0), in time order
  size_t next = 0;
  uint8_t held[qv::numscancodes] = {};
  int repeating = 0;  // the scancode that repeats, 0 for none
  uint64_t nextrepeat = 0;
  int pollms = 0;  // the clock moves on by this much at each poll
  int repeats = 0;  // repeats delivered
  uint64_t delivered = 0;  // the time of the last press or release delivered
};
inline systemkeyboard systemkeys;

// The key a character is typed with (Shift aside): letters, digits, space, slash, Return.
inline int scancodefor(char c) {
  if (c >= 'A' && c <= 'Z') return 4 + c - 'A';
  if (c == '/') return SDL_SCANCODE_SLASH;
  return scancodeof(c);
}
inline int keycodefor(int scancode) {
  if (scancode == SDL_SCANCODE_SLASH) return '/';
  if (scancode == qv::key_leftshift) return SDLK_LSHIFT;
  return keycodeof(scancode);
}
// The character the key types with or without Shift (US layout), 0 for none.
inline char charfor(int scancode, bool shift) {
  const int c = keycodefor(scancode);
  if (c >= 'a' && c <= 'z') return char(shift ? c - 32 : c);
  if (c == '/') return shift ? '?' : '/';
  if (c == ' ' || (c >= '0' && c <= '9' && !shift)) return char(c);
  return 0;
}

inline void pushkeyevent(int type, int scancode, int repeat) {
  const systemkeyboard &k = systemkeys;
  const bool shift = k.held[qv::key_leftshift] != 0;
  SDL_Event event;
  memset(&event, 0, sizeof event);
  event.type = Uint32(type);
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = Uint8(repeat);
  event.key.keysym.scancode = SDL_Scancode(scancode);
  event.key.keysym.sym = SDL_Keycode(keycodefor(scancode));
  event.key.keysym.mod = Uint16(shift ? KMOD_LSHIFT : KMOD_NONE);
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  const char typed = charfor(scancode, shift);
  if (type != SDL_KEYDOWN || !typed) return;
  memset(&event, 0, sizeof event);
  event.type = SDL_TEXTINPUT;
  event.text.text[0] = typed;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// Everything the keyboard did up to `now` (ms on the test's clock), in order, into the
// window's event queue.
inline void deliverkeys(uint64_t now) {
  systemkeyboard &k = systemkeys;
  for (;;) {
    const bool scripted = k.next < k.keys.size() && k.keys[k.next].ms <= now;
    const bool repeat = k.repeating && k.nextrepeat <= now;
    if (!scripted && !repeat) return;
    if (repeat && (!scripted || k.nextrepeat < k.keys[k.next].ms)) {
      pushkeyevent(SDL_KEYDOWN, k.repeating, 1);
      k.repeats++;
      k.nextrepeat += repeatintervalms;
      continue;
    }
    const timedkey &e = k.keys[k.next++];
    k.delivered = e.ms;
    if (e.down && k.held[e.scancode]) continue;  // the script pressed a held key
    k.held[e.scancode] = uint8_t(e.down);
    pushkeyevent(e.down ? SDL_KEYDOWN : SDL_KEYUP, e.scancode, 0);
    if (e.down && e.scancode != qv::key_leftshift) {
      k.repeating = e.scancode;
      k.nextrepeat = e.ms + repeatdelayms;
    }
    if (!e.down && e.scancode == k.repeating) k.repeating = 0;
  }
}

// The game's readers: the window's events due by now through the game's own poll, then
// the clock moves on by `pollms`; the keyboard state of that moment.
inline void systempoll() {
  deliverkeys(fakeclock::now / 1000000u);
  qv::pollevents();
  fakeclock::advancems(uint64_t(systemkeys.pollms));
}
inline void systemread() { qv::takekeyboardstate(systemkeys.held, qv::numscancodes); }

inline void presskey(uint64_t ms, int scancode) { systemkeys.keys.push_back({ms, scancode, 1}); }
inline void releasekey(uint64_t ms, int scancode) { systemkeys.keys.push_back({ms, scancode, 0}); }
inline void sortkeys() {
  std::stable_sort(systemkeys.keys.begin(), systemkeys.keys.end(),
                   [](const timedkey &a, const timedkey &b) { return a.ms < b.ms; });
}

// Types the text from `start` on as a person does: a key goes down every `every` ms and
// is let go `hold` ms later (keys overlap when hold > every); Shift goes down 10 ms before
// a run of capitals and comes up 10 ms after its last key, or just before the next key
// when that comes sooner. A newline is a press of Return like any other key. Returns the time the
// last key is let go.
inline uint64_t typeassystem(const std::string &text, uint64_t start, int every, int hold) {
  auto capital = [&](size_t i) { return i < text.size() && isupper(static_cast<unsigned char>(text[i])); };
  uint64_t t = start, last = start;
  for (size_t i = 0; i < text.size(); i++, t += uint64_t(every)) {
    const char c = text[i];
    const int key = scancodefor(c);
    // A key typed twice running is let go before it goes down again.
    const bool again = i + 1 < text.size() && scancodefor(text[i + 1]) == key;
    const uint64_t up = t + uint64_t(again && hold >= every ? every / 2 : hold);
    // Shift stays down over a run of capitals.
    if (capital(i) && !(i > 0 && capital(i - 1))) presskey(t - 10, qv::key_leftshift);
    if (capital(i) && !capital(i + 1)) releasekey(std::min(up + 10, t + uint64_t(every) - 5), qv::key_leftshift);
    presskey(t, key);
    releasekey(up, key);
    last = std::max(last, up + 10);
  }
  sortkeys();
  return last;
}

// Holds the key from `at` for `ms`: past the repeat delay, the window repeats it.
inline uint64_t holdkey(int scancode, uint64_t at, uint64_t ms) {
  presskey(at, scancode);
  releasekey(at + ms, scancode);
  sortkeys();
  return at + ms;
}

}  // namespace qvtest

// Keyboard and mouse state, filled once per frame (and per tick by the in-game menu)
// by the window side and read by screens, controls and the free camera.
#pragma once
#include <cstdint>

namespace qv {

constexpr int numscancodes = 323;
extern uint8_t keystate[numscancodes];
extern uint8_t oldkeystate[numscancodes];
struct mousestate {
  int x, y, dx, dy;
  int left, right, leftreleased, rightreleased;
  int wheelup, wheeldown;
  int buttons;
};
extern mousestate mouse;
extern mousestate oldmouse;
// Pressed now and not at the previous refresh.
int keypressed(int scancode);

// Scancodes the frame uses.
enum : int {
  key_a = 4, key_d = 7, key_q = 20, key_s = 22, key_w = 26, key_z = 29,
  key_return = 40, key_escape = 41, key_tab = 43, key_space = 44,
  key_equals = 46, key_leftbracket = 47, key_rightbracket = 48,
  key_f1 = 58, key_f4 = 61, key_f5 = 62,
  key_pageup = 75, key_delete = 76, key_pagedown = 78,
  key_leftctrl = 224, key_leftshift = 225, key_rightshift = 229,
};

}  // namespace qv

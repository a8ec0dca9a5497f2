// The local player's controls: once a tick the keyboard, mouse and wheel become the
// player's control words and input word, by control kind (no living human, on foot, in
// a car or passenger seat, at a pilot's seat), and the spectator camera moves.
#pragma once

namespace qv {

// Control kinds.
enum controlkindvalue : int {
  controlnone = 0,
  controlfoot = 1,
  controlcar = 2,
  controlpilot = 3,
};

// The input word's bits.
enum inputbit : int {
  inputfire = 0x1,
  inputfreelook = 0x2,  // the gear lever in a car
  inputjumpbit = 0x4,   // the handbrake in a car
  inputcrouchbit = 0x8,
  inputotherhand = 0x10,
  inputdrop = 0x20,
  inputbelt1 = 0x40,  // belt slots 1 to 5: 0x40 << (slot - 1)
  inputenterbit = 0x800,
  inputcombine = 0x1000,
  inputswaphands = 0x2000,
  inputkeypad0 = 0x4000,
  inputdelete = 0x40000,
};

// Scancodes the controls and the in-game menu read.
enum : int {
  scan_c = 6, scan_e = 8, scan_f = 9, scan_r = 21, scan_t = 23, scan_u = 24, scan_y = 28,
  scan_1 = 30, scan_grave = 53,
};

constexpr float headyawlimit = 2.7488935f;  // seven eighths of a half turn
constexpr float steeringrate = 0.0375f;
constexpr float steeringlimit = 0.75f;
constexpr float throttlestep = 1.0f / 32;
constexpr float throttlereturn = 0.125f;
constexpr float carzoomstep = 0.125f;
constexpr float carzoommax = 0.625f;
constexpr float mouselookscale = 1.0f / 512;
constexpr float leverscale = 1.0f / 150;

// The control step of a tick for the player (the in-game menu runs it last): picks the
// control kind and writes the player's control record; -1 or an unused index does nothing.
void controlstep(int player);
// The record for a player on foot, in a car or passenger seat.
void footcontrols(int player);
void drivecontrols(int player);
// The spectator camera (flycamera record 1 in the round game): keys move it, the mouse
// turns it, the wheel sets its distance.
void updateflycamera2(int camera);
// The item in the player's active hand (the left while Left Shift is held), -1 none.
int heldcontrolitem(int player);

}  // namespace qv

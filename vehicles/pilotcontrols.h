// Pilot seat controls: the mouse, wheel and keyboard of this process turned into the
// control words of a pilot in seat 0 of a vehicle that is not a car (the helicopter).
#pragma once

namespace qv {

// The control record the routine works on (the player's, copied in and out by
// updateplayerview): c0 the forward-mouse lever, c1 the A/D lever, c2 the sideways-mouse
// lever, c3 the W/S lever (kept from call to call), c4 and c5 the free-look yaw and pitch,
// c6 and c7 untouched.
struct pilotcontrolrecord {
  float controls[8];
  int inputbits;
  int gait;
  float zoomtarget, zoom;
  int lastcontrolkind;  // the control kind of the previous tick (3: already piloting)
};

// What the in-game interface tells the routine about its own use of the input.
struct pilotinputrecord {
  int interfacetaken;  // the interface has taken the input (a menu is open)
  int textfocus;       // a text field has the keyboard
  int clicktaken;      // the left click belongs to the interface
};
// Set by the in-game interface each frame; zero: the game has all the input.
extern pilotinputrecord pilotinput;

constexpr float pilotmousegain = 0.0625f;
constexpr float pilotlookreturn = 0.875f;
constexpr float pilotlookscale = 1.0f / 650;
constexpr float pilotyawlimit = 2.7488935f;
constexpr float pilotpitchlimit = 1.5707964f;
constexpr float pilotzoomstep = 0.125f;
constexpr float pilotzoommax = 0.875f;
constexpr float pilotzoomease = 0.0625f;
constexpr float pilotthrottlestep = 0.03125f;

// One call of the pilot's controls, once a tick: reads the mouse motion and buttons, takes
// the pending wheel steps and reads the keys (frame/inputstate.h).
void updatepilotcontrols(pilotcontrolrecord &c, const pilotinputrecord &in);
// The two mouse accumulators back to 0 (one pair for the whole program).
void resetpilotaccumulators();

}  // namespace qv

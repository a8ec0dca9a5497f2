// The pilot's levers: the mouse steers through two accumulators that carry fast motion
// into later ticks, the right button turns the view alone, the wheel zooms, W and S move
// the collective lever in steps and A and D push the yaw lever.
#include "vehicles/pilotcontrols.h"

#include <cmath>

#include "frame/inputstate.h"

namespace qv {

pilotinputrecord pilotinput = {};

static float accumulatorx = 0, accumulatory = 0;

void resetpilotaccumulators() { accumulatorx = accumulatory = 0; }

static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Moves one unit toward 0, or to 0 when within a unit.
static float runsdown(float a) {
  if (std::fabs(a) > 1) return a > 0 ? a - 1 : a + 1;
  return 0;
}

struct keybit {
  int scancode, bit;
};
static const keybit pilotkeys[] = {
    {44, 0x4},     {224, 0x8},    {225, 0x10},   {30, 0x40},    {31, 0x80},
    {32, 0x100},   {33, 0x200},   {34, 0x400},   {8, 0x800},    {21, 0x1000},
    {98, 0x4000},  {89, 0x8000},  {90, 0x10000}, {91, 0x20000},
};

void updatepilotcontrols(pilotcontrolrecord &c, const pilotinputrecord &in) {
  float *w = c.controls;
  if (c.lastcontrolkind != 3) w[3] = w[4] = w[5] = 0;
  c.gait = 1;
  w[0] = w[1] = w[2] = 0;
  c.inputbits = 0;
  if (in.interfacetaken) return;

  const float dx = float(mouse.dx), dy = float(mouse.dy);
  if (!mouse.right || mouse.left) {
    accumulatorx = runsdown(accumulatorx) + dx * pilotmousegain;
    accumulatory = runsdown(accumulatory) + dy * pilotmousegain;
    w[2] += accumulatorx;
    w[0] -= accumulatory;
    if (!mouse.left) {
      w[4] *= pilotlookreturn;
      w[5] *= pilotlookreturn;
    }
  } else {
    w[4] = clampf(w[4] + dx * (1 - c.zoom) * pilotlookscale, -pilotyawlimit, pilotyawlimit);
    w[5] = clampf(w[5] + dy * (1 - c.zoom) * pilotlookscale, -pilotpitchlimit, pilotpitchlimit);
  }

  for (; mouse.wheelup > 0; mouse.wheelup--) c.zoomtarget += pilotzoomstep;
  for (; mouse.wheeldown > 0; mouse.wheeldown--) c.zoomtarget -= pilotzoomstep;
  c.zoomtarget = clampf(c.zoomtarget, 0, pilotzoommax);
  c.zoom += (c.zoomtarget - c.zoom) * pilotzoomease;

  if (mouse.left && !in.clicktaken) c.inputbits |= 1;
  if (!in.textfocus) {
    if (keystate[key_w]) w[3] += pilotthrottlestep;
    if (keystate[key_s]) w[3] -= pilotthrottlestep;
    if (keystate[key_a]) w[1] -= 1;
    if (keystate[key_d]) w[1] += 1;
    for (const keybit &k : pilotkeys)
      if (keystate[k.scancode]) c.inputbits |= k.bit;
  }
  for (int k = 0; k < 4; k++) w[k] = clampf(w[k], -1, 1);
}

}  // namespace qv

// The local player's control words from the keyboard, mouse and wheel.
#include "hud/controls.h"

#include <cmath>

#include "frame/config.h"
#include "frame/camera.h"
#include "device/input.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "hud/hud.h"
#include "humans/items.h"
#include "physics/bodies.h"
#include "vehicles/pilotcontrols.h"
#include "world/itemtypes.h"

namespace qv {

static const float pif = 3.14159265f;

static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

static player *validplayer(int p) { return p >= 0 && p < maxplayers ? &players[p] : nullptr; }

static human *humanof(const player &pl) {
  if (pl.human < 0 || pl.human >= maxhumans || !humans[pl.human].active) return nullptr;
  return &humans[pl.human];
}

static int validitem(int i) { return i >= 0 && i < maxitems && items[i].active; }

int heldcontrolitem(int p) {
  player *pl = validplayer(p);
  if (!pl) return -1;
  human *hu = humanof(*pl);
  if (!hu) return -1;
  // Left Shift reads slot list 1 instead of 0. The held item is the list's first entry, or -1 when
  // it is empty or invalid.
  const slotlist &list = hu->slotlists[keystate[key_leftshift] ? 1 : 0];
  if (list.count <= 0 || list.count > maxslotitems) return -1;
  return validitem(list.items[0]) ? list.items[0] : -1;
}

static int helditemtype(int held) { return validitem(held) ? items[held].type : -1; }

// The vertical mouse motion, turned over when the setting asks for it.
static float mouseyturn() { return invertmouse ? -float(mouse.dy) : float(mouse.dy); }

// The bits that keys held give alike on foot and in a car (Left Ctrl differs: the crouch
// toggle on foot, held in a car).
struct keybit {
  int scancode, bit;
};
static const keybit heldkeys[] = {
    {key_space, inputjumpbit}, {key_leftshift, inputotherhand}, {scan_grave, inputdrop},
    {key_delete, inputdelete}, {scan_e, inputenterbit},         {scan_r, inputcombine},
    {scan_f, inputswaphands},
};

static int heldkeybits() {
  int bits = 0;
  for (const keybit &k : heldkeys)
    if (keystate[k.scancode]) bits |= k.bit;
  // Fire is held back while fireblock is set.
  if (mouse.left && !fireblock) bits |= inputfire;
  return bits;
}

// Keys 1 to count held: belt slot bits 0x40 upwards.
static int beltbits(int count) {
  int bits = 0;
  for (int k = 0; k < count; k++)
    if (keystate[scan_1 + k]) bits |= inputbelt1 << k;
  return bits;
}

// Digits to a dialling Cell Phone, or keys 1 to 5 to the belt.
static int beltorphone(int p, int held) {
  if (helditemtype(held) == itemcellphone && items[held].phonestate == 1) {
    phonekeys(p, held);
    return 0;
  }
  return beltbits(5);
}

void footcontrols(int p) {
  player *pl = validplayer(p);
  if (!pl) return;
  float *w = pl->controls;
  // The motion words 1 to 3 and the input bits are cleared on every tick, so a menu or text focus
  // stops movement.
  w[1] = w[2] = w[3] = 0;
  pl->inputbits = 0;
  human *hu = humanof(*pl);
  if (!hu) return;
  // Coming from another control kind, the look angles restart from the body, word 0 is cleared and
  // crouching turns off.
  if (pl->lastcontrolkind != controlfoot) {
    w[0] = 0;
    w[4] = hu->yaw;
    w[5] = hu->pitch;
    pl->crouchtoggle = 0;
  }
  if (menuopen) return;

  int held = heldcontrolitem(p);
  int heldtype = helditemtype(held);
  // When a door is newly grabbed, word 0 starts at the door's yaw taken from its rows.
  if (held >= 0 && held != pl->lastheld && heldtype == itemdoor) w[0] = atan2f(items[held].rows[2], items[held].rows[0]);
  pl->lastheld = held;

  if (heldtype == itemcash2) {
    phonewheel(p, held);
  } else {
    for (; mouse.wheelup > 0; mouse.wheelup--) pl->speedmode++;
    for (; mouse.wheeldown > 0; mouse.wheeldown--) pl->speedmode--;
  }
  if (pl->speedmode < 0) pl->speedmode = 0;
  if (pl->speedmode > 2) pl->speedmode = 2;
  static const float zoomtargets[3] = {0, 0.0625f, 0.5f};
  // speedmode 0, 1 and 2 aim the zoom at 0, 0.0625 and 0.5. The zoom eases a sixteenth of the way
  // there on each tick.
  pl->zoomtarget = zoomtargets[pl->speedmode];
  pl->zoom += (pl->zoomtarget - pl->zoom) / 16;

  // Mouse look slows as the zoom grows; at a zoom of 0.5 it moves at half rate.
  float s = 1 - pl->zoom;
  if (mouse.right) {
    w[6] += float(mouse.dx) * s * mouselookscale;
    w[7] += mouseyturn() * s * mouselookscale;
    pl->inputbits |= inputfreelook;
  } else {
    if (heldtype == itemdoor) {
      // The held door swings with the mouse; its angle comes back in word 0.
      hu->controls[0] = w[0];
      aimheldgun(pl->human, float(mouse.dx), float(mouse.dy));
      w[0] = hu->controls[0];
    } else {
      w[4] += float(mouse.dx) * s * mouselookscale;
      w[5] += mouseyturn() * s * mouselookscale;
    }
    // Without the right button, the head offsets in words 6 and 7 drain an eighth into the body
    // look on each tick and shrink by 0.875. An offset of 0.8 adds 0.1 to the yaw and leaves 0.7.
    w[4] += w[6] / 8;
    w[5] += w[7] / 8;
    w[6] *= 0.875f;
    w[7] *= 0.875f;
  }

  // The yaw wraps into ±π, while the pitch and head angles are clamped.
  if (w[4] < -pif) w[4] += 2 * pif;
  if (w[4] > pif) w[4] -= 2 * pif;
  w[5] = clampf(w[5], -pif / 2, pif / 2);
  w[7] = clampf(w[7], -pif / 2, pif / 2);
  w[6] = clampf(w[6], -headyawlimit, headyawlimit);

  if (pl->crouchtoggle == 1) pl->inputbits |= inputcrouchbit;
  // Under text focus, looking and the crouch bit still apply, but no keys are read.
  if (textfocus) return;

  if (keystate[key_w]) w[3] += 1;
  if (keystate[key_s]) w[3] -= 1;
  if (keystate[key_a]) w[1] -= 1;
  if (keystate[key_d]) w[1] += 1;
  pl->inputbits |= heldkeybits();
  // The crouch toggles on the press itself, so holding Left Ctrl flips it only once.
  if (keypressed(key_leftctrl)) pl->crouchtoggle = !pl->crouchtoggle;
  pl->inputbits |= beltorphone(p, held);
}

// The steering word for one tick of A and D: each key pulls toward its end at the rate
// and, released, lets the value come back to the middle; both together hold it.
static float steer(float v, int left, int right) {
  if (left && right) return v;
  if (left)
    v = v > -(steeringlimit - steeringrate) ? v - steeringrate : -steeringlimit;
  else if (v < -steeringrate)
    v += steeringrate;
  else if (v < 0)
    v = 0;
  if (right)
    v = v < steeringlimit - steeringrate ? v + steeringrate : steeringlimit;
  else if (v > steeringrate)
    v -= steeringrate;
  else if (v > 0)
    v = 0;
  return v;
}

// W or S moves the value one step per tick with no limit here, and drivecontrols clamps it to ±1.
// Released, it moves back toward 0 by throttlereturn and snaps to 0 within that distance.
static float throttle(float v) {
  if (keystate[key_w]) return v + throttlestep;
  if (keystate[key_s]) return v - throttlestep;
  if (v > throttlereturn) return v - throttlereturn;
  if (v < -throttlereturn) return v + throttlereturn;
  return 0;
}

void drivecontrols(int p) {
  player *pl = validplayer(p);
  if (!pl) return;
  float *w = pl->controls;
  pl->inputbits = 0;
  human *hu = humanof(*pl);
  if (menuopen || !hu || hu->object < 0) return;
  pl->speedmode = 1;
  // On entering a car, the look resets, word 0 becomes 2 and word 2 becomes -1.
  if (pl->lastcontrolkind != controlcar) {
    w[4] = w[5] = 0;
    w[0] = 2;
    w[2] = -1;
  }

  int held = heldcontrolitem(p);
  if (helditemtype(held) == itemcash2) {
    phonewheel(p, held);
  } else {
    for (; mouse.wheelup > 0; mouse.wheelup--) pl->zoomtarget += carzoomstep;
    for (; mouse.wheeldown > 0; mouse.wheeldown--) pl->zoomtarget -= carzoomstep;
  }
  pl->zoomtarget = clampf(pl->zoomtarget, 0, carzoommax);
  pl->zoom += (pl->zoomtarget - pl->zoom) / 16;

  float s = 1 - pl->zoom;
  if (mouse.right) {
    // With the right button held, the mouse drags words 0 and 2 freely. Once released, they snap:
    // word 0 to 0, 1 or 2 (1.4 gives 1, 1.6 gives 2) and word 2 to -1, 0 or 1 beyond ±0.375.
    w[0] = clampf(w[0] + float(mouse.dx) * leverscale, -0.125f, 2.125f);
    w[2] = clampf(w[2] + float(mouse.dy) * leverscale, -1, 1);
  } else {
    w[4] += float(mouse.dx) * s * mouselookscale;
    w[5] += mouseyturn() * s * mouselookscale;
    w[0] = w[0] < 0.5f ? 0.0f : w[0] < 1.5f ? 1.0f : 2.0f;
    w[2] = w[2] < -0.375f ? -1.0f : w[2] > 0.375f ? 1.0f : 0.0f;
  }
  // In a car the yaw is clamped to ±π rather than wrapped.
  w[4] = clampf(w[4], -pif, pif);
  w[5] = clampf(w[5], -pif / 2, pif / 2);
  if (mouse.right) pl->inputbits |= inputfreelook;

  if (!textfocus) {
    w[3] = throttle(w[3]);
    w[1] = steer(w[1], keystate[key_a], keystate[key_d]);
    pl->inputbits |= heldkeybits();
    // In a car, the crouch bit lasts only while Left Ctrl is held.
    if (keystate[key_leftctrl]) pl->inputbits |= inputcrouchbit;
    pl->inputbits |= beltorphone(p, held);
  }
  w[3] = clampf(w[3], -1, 1);
}

void updateflycamera2(int index) {
  if (index < 0 || index >= numflycameras) return;
  flycamerarecord &cam = flycameras[index];
  // The base speed of 0.25 per tick becomes 1 with Shift, and Ctrl quarters either one, so holding
  // Ctrl alone gives 0.0625.
  float c = keystate[key_leftshift] ? 1.0f : 0.25f;
  if (keystate[key_leftctrl]) c *= 0.25f;
  float sy = sinf(cam.yaw), cy = cosf(cam.yaw);
  // Forward, back, left, right: the motion in x and z per key.
  const struct {
    int key;
    float x, z;
  } moves[] = {{key_w, sy, -cy}, {key_s, -sy, cy}, {key_a, -cy, -sy}, {key_d, cy, sy}};
  for (const auto &m : moves)
    if (keystate[m.key]) {
      cam.position[0] += m.x * c;
      cam.position[2] += m.z * c;
    }
  if (keystate[key_q]) cam.position[1] += c;
  if (keystate[key_z]) cam.position[1] -= c;
  cam.yaw += float(mouse.dx) / 320;
  cam.pitch = clampf(cam.pitch + mouseyturn() / 320, -pif / 2, pif / 2);
  // The distance behind the followed point: zoom, moving toward zoomtarget.
  for (; mouse.wheelup > 0; mouse.wheelup--) cam.zoomtarget -= 1;
  for (; mouse.wheeldown > 0; mouse.wheeldown--) cam.zoomtarget += 1;
  // Wheel up brings the camera closer, and the distance stays between 2 and 32.
  cam.zoomtarget = clampf(cam.zoomtarget, 2, 32);
  cam.zoom += (cam.zoomtarget - cam.zoom) / 16;
}

static int controlkindof(const player &pl) {
  const human *hu = humanof(pl);
  // A missing or dead body gives no control, and a body outside any object is on foot.
  if (!hu || hu->health <= 0) return controlnone;
  if (hu->object < 0 || hu->object >= maxobjects) return controlfoot;
  // A car, or any seat other than 0, uses the car controls; only seat 0 of any other object flies.
  return objects[hu->object].kind == objectcar || hu->seat != 0 ? controlcar : controlpilot;
}

void controlstep(int p) {
  player *pl = validplayer(p);
  if (!pl) return;
  int kind = controlkindof(*pl);
  pl->controlkind = kind;
  switch (kind) {
    case controlnone:
      // With no body, the move words and zoom are zeroed, but belt keys 1 to 4 and R still reach
      // the input bits.
      for (int k = 0; k < 4; k++) pl->controls[k] = 0;
      pl->inputbits = 0;
      pl->zoom = pl->zoomtarget = 0;
      if (gamemode == 3 && !menuopen) updateflycamera2(1);
      if (!menuopen && !textfocus) {
        pl->inputbits |= beltbits(4);
        if (keystate[scan_r]) pl->inputbits |= inputcombine;
      }
      break;
    case controlfoot:
      footcontrols(p);
      break;
    case controlcar:
      drivecontrols(p);
      break;
    default:
      pilotinput.interfacetaken = menuopen;
      pilotinput.textfocus = textfocus;
      pilotinput.clicktaken = fireblock;
      updateplayerview(p);
      pl->speedmode = 1;
      break;
  }
  // This is stored last, so that on the next tick footcontrols and drivecontrols can tell the kind
  // has changed and reset their words.
  pl->lastcontrolkind = kind;
}

}  // namespace qv

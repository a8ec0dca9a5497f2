/*
 * Moves and turns one free-camera record per call from the shared key and mouse state; its yaw
 * sets the ground directions, and wheel clicks feed a clamped zoom target that the zoom eases
 * toward.
 */
#include <cmath>

#include "frame/camera.h"
#include "frame/inputstate.h"

namespace qv {

// The free camera: WASD along the ground, Q and Z up and down, the right mouse button
// turns it, the wheel zooms.
void updateflycamera(int index) {
  if (index < 0 || index >= numflycameras) return;
  flycamerarecord &cam = flycameras[index];
  // Shift gives 2 per call, else 0.5; ctrl then cuts either to an eighth (0.25 or 0.0625).
  float speed = keystate[key_leftshift] ? 2.0f : 0.5f;
  if (keystate[key_leftctrl]) speed *= 0.125f;
  float s = sinf(cam.yaw), c = cosf(cam.yaw);
  float move[3] = {0, 0, 0};
  if (keystate[key_w]) {
    move[0] += s * speed;
    move[2] -= c * speed;
  }
  if (keystate[key_s]) {
    move[0] -= s * speed;
    move[2] += c * speed;
  }
  if (keystate[key_a]) {
    move[0] -= c * speed;
    move[2] -= s * speed;
  }
  if (keystate[key_d]) {
    move[0] += c * speed;
    move[2] += s * speed;
  }
  if (keystate[key_q]) move[1] += speed;
  if (keystate[key_z]) move[1] -= speed;
  for (int i = 0; i < 3; i++) cam.position[i] += move[i];
  if (mouse.right) {
    // Turning slows as zoom grows: at zoom 0.875 a 320-pixel drag turns 0.125 radians instead of
    // 1.
    cam.yaw += float(mouse.dx) * (1 - cam.zoom) / 320;
    cam.pitch += float(mouse.dy) * (1 - cam.zoom) / 320;
  }
  // The counters are emptied here, so each click adds its 0.125 only once.
  for (; mouse.wheelup > 0; mouse.wheelup--) cam.zoomtarget += 0.125f;
  for (; mouse.wheeldown > 0; mouse.wheeldown--) cam.zoomtarget -= 0.125f;
  if (cam.zoomtarget < 0) cam.zoomtarget = 0;
  if (cam.zoomtarget > 0.875f) cam.zoomtarget = 0.875f;
  cam.zoom += (cam.zoomtarget - cam.zoom) / 16;
}

}  // namespace qv

// The frame's camera (the game loop chooses it every frame) and the free cameras.
#pragma once

namespace qv {

struct camerarecord {
  float position[3];
  float rows[9];  // right, up, back
  float fov;      // horizontal field-of-view tangent
  float zoom;
  float velocity[3];
};
extern camerarecord camera;
// Record 0 is the free camera, record 1 the spectator camera (whose zoom is its distance
// behind the point it looks at).
struct flycamerarecord {
  float position[3];
  float yaw, pitch;
  float zoom, zoomtarget;
};
constexpr int numflycameras = 2;
extern flycamerarecord flycameras[numflycameras];
// The free camera's move for one tick, from the keyboard and the mouse.
void updateflycamera(int index);

}  // namespace qv

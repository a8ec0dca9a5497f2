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

// The human the spectator camera follows, -1 the fly camera; the round start resets it
// and the frame's death camera points it at the local player's dead human.
extern int spectatedhuman;
// Frames the head view stays on a dead local human (the frame counts it down); spectator
// keys wait for 0, and the round start sets 0 so a new round opens on the fly cameras.
constexpr int deathcamframes = 180;
extern int deathcamtimer;

}  // namespace qv

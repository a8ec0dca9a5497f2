// Window-side services that code inside a tick (the headless library) may call. The
// window side registers them when its device opens (device/sound.cpp for sound) and
// clears them when it closes; with nothing registered a call does nothing, so a process
// without a window or a sound device runs the tick alone.
#pragma once

namespace qv {

struct soundservicerecord {
  int (*play)(int slot, const float *position, const float *velocity, float gain, float pitch);
  int (*playowned)(int slot, const float *position, const float *velocity, float gain,
                   float pitch, int looping, int owner, int key);
};
extern soundservicerecord soundservice;

// A one-shot sound, or one per (owner, key): the source used, or -1 when nothing plays
// (no sound device, or the sound code refused it).
int playgamesound(int slot, const float *position, const float *velocity, float gain,
                  float pitch);
int playgamesoundowned(int slot, const float *position, const float *velocity, float gain,
                       float pitch, int looping, int owner, int key);

}  // namespace qv

/*
 * Forwards sound requests to the play functions the sound side stored in soundservice; with no
 * audio device open or no function registered it returns -1 without calling anything.
 */
#include "frame/services.h"

#include "frame/state.h"

namespace qv {

soundservicerecord soundservice = {};

int playgamesound(int slot, const float *position, const float *velocity, float gain,
                  float pitch) {
  if (!hasaudiodevice || !soundservice.play) return -1;
  return soundservice.play(slot, position, velocity, gain, pitch);
}

int playgamesoundowned(int slot, const float *position, const float *velocity, float gain,
                       float pitch, int looping, int owner, int key) {
  if (!hasaudiodevice || !soundservice.playowned) return -1;
  return soundservice.playowned(slot, position, velocity, gain, pitch, looping, owner, key);
}

}  // namespace qv

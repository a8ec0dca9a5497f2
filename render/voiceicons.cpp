// The microphone icon over every human whose voice plays, as bright as the voice is loud.
#include <epoxy/gl.h>

#include <cstdlib>

#include "frame/camera.h"
#include "device/assetnumbers.h"
#include "device/sound.h"
#include "device/textures.h"
#include "device/window.h"
#include "physics/bodies.h"
#include "render/scene.h"

namespace qv {

// Returns -1 when the channel number is out of range, the channel is inactive or its human index
// lies outside 0 to maxhumans - 1. Otherwise it returns the mean absolute sample of the last
// written frame, scaled by 1/1024 and raised to at least 0.25. For example, samples averaging 512
// in magnitude give 0.5, and silence gives 0.25, so a playing voice always keeps a faint icon.
float voiceiconlevel(int channel) {
  if (channel < 0 || channel >= numvoicechannels) return -1;
  const voicechannel &ch = voicechannels[channel];
  if (!ch.active || ch.human < 0 || ch.human >= maxhumans) return -1;
  // The outer modulo brings the wrapped index back into 0 to voiceframes - 1: with writeposition 0
  // and 8 frames, (-1 % 8 + 8) % 8 = 7, the last frame.
  const int frame = ((ch.writeposition - 1) % voiceframes + voiceframes) % voiceframes;
  float sum = 0;
  for (int s = 0; s < voiceframesamples; s++) sum += float(abs(int(ch.pcm[frame][s]))) / 1024;
  const float level = sum / voiceframesamples;
  return level < 0.25f ? 0.25f : level;
}

// Each icon is a square billboard drawn with the camera's first two rows as its right and up axes,
// so it faces the viewer. Its alpha is 0.75 times the level, which is at least 0.1875 for the
// quietest voice.
void drawvoiceicons() {
  if (!hasglcontext) return;
  const int slot = mictexture > 0 && mictexture < maxtextures ? mictexture : 0;
  // Half the side of the square: 0.875 x 0.1875 / 2, about 0.082 world units.
  const float half = 0.875f * 0.1875f * 0.5f;
  const float *right = camera.rows, *up = camera.rows + 3;
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textures[slot].glname);
  for (int c = 0; c < numvoicechannels; c++) {
    const float level = voiceiconlevel(c);
    if (level < 0) continue;
    const human &h = humans[voicechannels[c].human];
    // Anchored 1.125 units above the human's position.
    const float centre[3] = {h.position[0], h.position[1] + 1.125f, h.position[2]};
    framecount.voiceicons++;
    glColor4f(1, 1, 1, 0.75f * level);
    // Flipped vertically: the picture's first row at the top.
    static const float corners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
    glBegin(GL_QUADS);
    for (const auto &k : corners) {
      glTexCoord2f(k[2], k[3]);
      glVertex3f(centre[0] + (right[0] * k[0] + up[0] * k[1]) * half,
                 centre[1] + (right[1] * k[0] + up[1] * k[1]) * half,
                 centre[2] + (right[2] * k[0] + up[2] * k[1]) * half);
    }
    glEnd();
  }
}

}  // namespace qv

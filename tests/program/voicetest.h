// What the voice tests of the program share: OpenAL Soft's loopback device opened as the
// game's sound device (mono float output, read back), the start-up's sound and voice
// share, the first practice game after it, and a speaker's steady tone coded into its voice
// record.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <vector>

#include "device/sound.h"
#include "device/voice.h"
#include "frame/voicerecords.h"
#include "frame/config.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "hud/hud.h"
#include "humans/humans.h"
#include "program/assets.h"
#include "program/hooks.h"
#include "tests/render/scenestart.h"
#include "tests/support/democitygame.h"

namespace voicetest {

constexpr int outputrate = 44100;
constexpr int voicestep = outputrate / 25;  // 40 ms of output: the two voice frames spoken in it

struct loopbackdevice {
  ALCdevice *device = nullptr;
  LPALCRENDERSAMPLESSOFT renderer = nullptr;
  // The next samples the device mixes.
  std::vector<float> render(int samples) const {
    std::vector<float> out(static_cast<size_t>(samples));
    renderer(device, out.data(), samples);
    return out;
  }
};

// Opens the loopback device and makes it the game's sound device; false when it cannot.
inline bool openloopback(loopbackdevice *out) {
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  out->renderer = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (!open || !out->renderer) return false;
  out->device = open(nullptr);
  if (!out->device) return false;
  const int attributes[] = {ALC_FREQUENCY, outputrate, ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT,
                            ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, 0};
  return qv::openaudiodevice(out->device, attributes, 0) == 1;
}

// As the start-up and the main menu do: the resource numbers, the program's hooks, the
// sound buffers and sources, and the voice coder with every record silent.
inline void startprogramsound() {
  qv::assignresourceids();
  qv::registerprogramhooks();
  qv::createaudiosources();
  qv::initvoice();
  qv::clearvoicerecords();
}

// A test on the demo city with the program's sound started as the start-up starts it, on
// the loopback device; full volume, voice chat on. The hooks of the sound update are put
// back as they were at the end. The asset load is left out: no sound file is loaded into
// its slot, since the voices need none (a test fills the slots it plays).
class programsound : public qvtest::democitygame<> {
 protected:
  loopbackdevice loopback;
  qv::soundworldhooks savedsound{};
  void SetUp() override {
    savedsound = qv::soundworld;
    ASSERT_TRUE(openloopback(&loopback));
    startprogramsound();
    qv::soundvolume = 100;
    qv::voicechat = 1;
  }
  void TearDown() override {
    qv::closevoice();
    qv::closeaudio();
    qv::soundworld = savedsound;
  }
};

// The first practice game after start-up, started as the main menu starts it (startgame):
// this process hosts, player 0 is the local one, player 1 the other human; their humans
// into listener and speaker. The round stays in its waiting state.
inline void startpracticegame(int *listener, int *speaker) {
  qv::chatmode = 1;
  ASSERT_TRUE(qvtest::startpracticegame()) << "the practice game built its city";
  ASSERT_EQ(qv::localplayer, 0);
  *listener = qv::players[0].human;
  *speaker = qv::players[1].human;
  ASSERT_GE(*listener, 0);
  ASSERT_GE(*speaker, 0);
  qv::roundstate = 0;
}

// A human's whole body moved so that its head stands at the point.
inline void placehead(int h, const float *at) {
  qv::human &hu = qv::humans[h];
  float delta[3];
  for (int k = 0; k < 3; k++) delta[k] = at[k] - hu.bones[qv::headbone].position[k];
  for (qv::humanbone &bone : hu.bones)
    for (int k = 0; k < 3; k++) bone.position[k] += delta[k];
  for (int k = 0; k < 3; k++) hu.position[k] += delta[k];
}

// Two more frames of a steady voice in the mode, coded by the voice coder into the
// player's record, which then transmits: tones of 400 and 700 Hz (amplitudes 6000 and
// 3000) over a faint hiss. `spoken` counts the frames for the tones' phase.
inline void speaktone(int player, int mode, int *spoken) {
  const double twopi = 6.283185307179586;
  qv::voicerecord *record = qv::getvoicerecord(player);
  if (!record) return;
  for (int k = 0; k < 2; k++, (*spoken)++) {
    int f = record->writeposition;
    uint32_t hiss = uint32_t(*spoken) * 2654435761u + 1;
    for (int i = 0; i < qv::voiceframesamples; i++) {
      double t = double(*spoken * qv::voiceframesamples + i) / qv::voicerate;
      hiss = hiss * 1664525u + 1013904223u;
      double noise = double(int(hiss >> 16) - 32768) / 32768 * 300;
      record->pcm[f][i] = int16_t(lrint(6000 * std::sin(twopi * 400 * t) + 3000 * std::sin(twopi * 700 * t) + noise));
    }
    qv::encodevoice(player, f);
    record->modes[f] = mode;
    record->lastmode = mode;
    record->silent = 0;
    record->writeposition = (f + 1) & (qv::voiceframes - 1);
  }
}

// The level (root mean square) of samples.
inline double rms(const std::vector<float> &samples) {
  double sum = 0;
  for (float v : samples) sum += double(v) * v;
  return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

}  // namespace voicetest

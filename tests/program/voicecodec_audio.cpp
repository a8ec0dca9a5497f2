// Sound through the whole voice path as the program sets it up, in a practice game after
// start-up: a speaker's input captured (push-to-talk held) by the voice coder, its frames
// packed into a client update and read back by the host into the speaker's record, the
// host's own voice routing feeding a playback channel, which decodes into its stream on
// OpenAL Soft's loopback device; the output is read back. The decoded voice keeps the
// input's level and its main frequency, whatever the steady sound spoken, and silence stays
// silence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/input.h"
#include "device/sound.h"
#include "device/voice.h"
#include "frame/config.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "net/bitstream.h"
#include "net/voicerelay.h"
#include "program/gameloop.h"
#include "tests/program/voicetest.h"

using namespace qv;
using voicetest::outputrate;

namespace {

const double twopi = 6.283185307179586;
constexpr int pttkey = 44;
// The speaking client's own record: a player number the practice game does not use, so
// that the host's record of the speaker (player 1) is filled only from the packets. The
// client is this process rather than a forked one, and the host's voice packet to other
// clients is left out: both carry the same frame bytes, which hostedvoice plays across
// processes.
constexpr int clientrecord = 200;
constexpr int steps = 150;       // 40 ms each: 6 seconds of speech
constexpr int measuredsteps = 50;  // the level and spectrum of the last 2 seconds

// The power of one frequency in samples at a rate (Goertzel).
double power(const std::vector<double> &x, double rate, double frequency) {
  double k = 2 * std::cos(twopi * frequency / rate), s1 = 0, s2 = 0;
  for (double v : x) {
    double s = v + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / (double(x.size()) * double(x.size()));
}

// The strongest frequency between 100 and 3900 Hz, in steps of 10 Hz.
double mainfrequency(const std::vector<double> &x, double rate) {
  double best = 0, at = 0;
  for (double f = 100; f < 3900; f += 10) {
    double p = power(x, rate, f);
    if (p > best) {
      best = p;
      at = f;
    }
  }
  return at;
}

double rms(const std::vector<double> &x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

class voicecodec : public voicetest::programsound {
 protected:
  void SetUp() override {
    programsound::SetUp();
    if (HasFatalFailure()) return;
    voicetest::startpracticegame(&listener, &speaker);
    if (HasFatalFailure()) return;
    // The speaker's head 2 units from the listener's: within the say voice's full level.
    float at[3];
    memcpy(at, humans[listener].bones[headbone].position, sizeof at);
    at[0] += 2;
    voicetest::placehead(speaker, at);
    // The client's microphone: the pushed input, push-to-talk held.
    setvoiceinput(1);
    voicechat = 1;
    voiceholdtotalk = 1;
    voicekey = pttkey;
    voicemb = 0;
    voicegain = 1;
    textfocus = 0;
    memset(keystate, 0, sizeof keystate);
    keystate[pttkey] = 1;
  }
  void TearDown() override {
    setvoiceinput(0);
    keystate[pttkey] = 0;
    endgame();
    programsound::TearDown();
    localplayer = -1;
    gamemode = 0;
  }

  int listener = -1, speaker = -1;

  // Speaks the signal (a function of the time in seconds, in 16-bit units) for `steps`
  // frames of the game: each step two captured frames, the client update's frames read
  // into the host's record of the speaker, the frame's sound steps and 40 ms of output
  // (`drift` samples more: the listener's sound card runs at its own pace, and the voice
  // stream's read position now and then moves to keep its distance from the writer).
  // The input of the last steps at 8000 Hz, the cleaned frames the coder was given, and
  // the output at 44100 Hz in 16-bit units.
  void speak(const std::function<double(double)> &signal, int drift, std::vector<double> *input,
             std::vector<double> *cleaned, std::vector<double> *output) {
    int sample = 0;
    for (int step = 0; step < steps; step++) {
      const int measured = step >= steps - measuredsteps;
      int16_t frames[2 * voiceframesamples];
      for (int16_t &s : frames) {
        double v = signal(double(sample++) / voicerate);
        s = int16_t(lrint(std::fmax(-32767, std::fmin(32767, v))));
        if (measured) input->push_back(s);
      }
      ASSERT_EQ(pushvoiceinput(frames, 2 * voiceframesamples), 2 * voiceframesamples);
      const voicerecord *own = getvoicerecord(clientrecord);
      const int first = own->writeposition;
      ASSERT_EQ(capturevoice(clientrecord, 1), 2);
      for (int k = 0; k < 2 && measured; k++)
        for (int16_t s : own->pcm[(first + k) & (voiceframes - 1)]) cleaned->push_back(s);
      // The client update's voice frames, read by the host into the speaker's record.
      clearsendbuffer();
      ASSERT_EQ(writevoiceframes(clientrecord, clientvoiceframes), 1);
      setreceivebuffer(sendbuffer.bytes, sentbytes());
      ASSERT_EQ(readvoiceframes(1, clientvoiceframes), 1);
      getvoicerecord(1)->silent = own->silent;
      choosecamera();
      framesound();
      std::vector<float> out = loopback.render(voicetest::voicestep + drift);
      if (measured)
        for (float v : out) output->push_back(double(v) * 32768);
    }
  }
};

// Steady tones, a vowel-like sound and silence. The decoded voice is heard at about the
// level of what the coder was given (the preprocessor's cleaning of a steady tone aside),
// never as loud noise, with the input's main frequency; silence decodes to near-silence.
TEST_F(voicecodec, SpokenSoundKeepsItsLevelAndPitch) {
  struct {
    const char *name;
    std::function<double(double)> signal;
  } cases[] = {
      {"440 Hz", [](double t) { return 8000 * std::sin(twopi * 440 * t); }},
      {"200 Hz", [](double t) { return 8000 * std::sin(twopi * 200 * t); }},
      {"1000 Hz", [](double t) { return 8000 * std::sin(twopi * 1000 * t); }},
      {"3000 Hz", [](double t) { return 8000 * std::sin(twopi * 3000 * t); }},
      {"vowel", [](double t) {
         return (0.6 + 0.4 * std::sin(twopi * 3 * t)) *
                (5000 * std::sin(twopi * 300 * t) + 3000 * std::sin(twopi * 520 * t) + 2000 * std::sin(twopi * 810 * t + 1));
       }},
      {"silence", [](double) { return 0.0; }},
  };
  // The listener's output in step with the speaker, 5% fast and 5% slow.
  const int drifts[] = {0, voicetest::voicestep / 20, -voicetest::voicestep / 20};
  for (const auto &c : cases) {
    for (int drift : drifts) {
      SCOPED_TRACE(std::string(c.name) + ", output drift " + std::to_string(drift));
      std::vector<double> input, cleaned, output;
      speak(c.signal, drift, &input, &cleaned, &output);
      if (HasFatalFailure()) return;
      const double in = rms(input), coded = rms(cleaned), out = rms(output);
      SCOPED_TRACE("levels: input " + std::to_string(in) + ", given to the coder " + std::to_string(coded) +
                   ", heard " + std::to_string(out));
      if (in == 0) {
        EXPECT_LT(out, 30) << "silence is heard as near-silence";
        continue;
      }
      EXPECT_GT(out, 0.5 * coded) << "heard at about the level given to the coder";
      EXPECT_LT(out, 2 * coded) << "heard at about the level given to the coder, not as loud noise";
      EXPECT_LT(out, 2 * in) << "never louder than the input";
      EXPECT_NEAR(mainfrequency(output, outputrate), mainfrequency(input, voicerate), 10) << "the input's pitch";
    }
  }
}

}  // namespace

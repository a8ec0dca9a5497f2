// Voice capture and coding with samples pushed into the capture input in place of a
// microphone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/config.h"
#include "device/input.h"
#include "device/sound.h"
#include "device/voice.h"
#include "frame/frame.h"

using namespace qv;

namespace {

// One full turn in radians, used for the test tones.
const double voiceturn = 6.283185307179586;
constexpr int pttkey = 44;  // space

class VoiceCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    // initvoice has to come before voiceready. setvoiceinput(1) makes the pushed sample queue the
    // capture input in place of a microphone.
    initvoice();
    ASSERT_EQ(voiceready(), 1);
    setvoiceinput(1);
    clearvoicerecords();
    // These are globals shared by every test, so each one is reset to a known state.
    voicechat = 1;
    voiceholdtotalk = 0;
    voicemin = 2048;
    voicekey = pttkey;
    voicemb = 0;
    voicegain = 1;
    textfocus = 0;
    memset(keystate, 0, sizeof keystate);
    mouse.buttons = 0;
    record = getvoicerecord(player);
    // Starting at the maximum hangover means a first quiet frame is not sent as part of an earlier
    // loud stretch.
    record->hangover = maxvoicehangover;  // has been quiet a long time
  }
  void TearDown() override {
    setvoiceinput(0);
    closevoice();
    // voicegain is global and some tests change it, so it is put back for later tests.
    voicegain = 1;
  }

  // One frame of a soft tone with one sample at the given value.
  void pushframe(int peak) {
    int16_t frame[voiceframesamples];
    // The tone has amplitude 300 and a 20-sample period, so sample 80 falls on a zero crossing
    // before it is replaced by the peak.
    for (int i = 0; i < voiceframesamples; i++) frame[i] = int16_t(lrint(300 * sin(voiceturn * i / 20)));
    frame[80] = int16_t(peak);
    ASSERT_EQ(pushvoiceinput(frame, voiceframesamples), voiceframesamples);
  }
  // Captures one frame; 1 when it was transmitted.
  int captureone(int peak, int mode = 1) {
    pushframe(peak);
    // The write position is read before capture advances it; a positive coded length at that frame
    // means the frame was transmitted.
    int frame = record->writeposition;
    EXPECT_EQ(capturevoice(player, mode), 1);
    int sent = record->lengths[frame] > 0;
    EXPECT_EQ(record->silent, !sent) << "the silent flag follows the gate";
    return sent;
  }

  const int player = 3;
  voicerecord *record = nullptr;
};

// A frame counts as loud only when its largest magnitude after gain is strictly above voicemin.
// Example: boost 250 gives gain 2.5, 819 * 2.5 = 2047.5 is cut to 2047, which is not above 2048,
// while 820 gives 2050. 20000 * 2.5 clips to 32767. Negative samples count by their magnitude.
TEST_F(VoiceCapture, LoudnessThresholdAfterGain) {
  struct {
    int minimum, boost, sample, loud;
  } cases[] = {
      {2048, 100, 2048, 0},  {2048, 100, 2049, 1},   {2048, 100, -2048, 0}, {2048, 100, -2049, 1},
      {2048, 250, 819, 0},   {2048, 250, 820, 1},    // 2047.5 drops its fraction
      {32767, 250, 20000, 0},  // 50000 is clamped to 32767, which is not above it
      {32766, 250, 20000, 1},  {32766, 250, -20000, 1}, {300, 100, 0, 0}, {299, 100, 0, 1},  // the soft tone peaks at 300
  };
  for (const auto &c : cases) {
    voicemin = c.minimum;
    voicegain = voicegainfromboost(c.boost);
    record->hangover = maxvoicehangover;
    EXPECT_EQ(captureone(c.sample), c.loud)
        << "voicemin " << c.minimum << " boost " << c.boost << " sample " << c.sample;
  }
  EXPECT_FLOAT_EQ(voicegainfromboost(250), 2.5f);
}

TEST_F(VoiceCapture, VoiceActivationSends16FramesFromTheLastLoudOne) {
  // One loud frame followed by 30 quiet ones sends 16 frames: the loud one and quiet frames 1 to
  // 15.
  int sent = captureone(10000);
  int quietsent = 0, lastsent = 0;
  for (int i = 1; i <= 30; i++) {
    if (captureone(0)) {
      quietsent++;
      lastsent = i;
    }
  }
  EXPECT_EQ(sent + quietsent, 16);
  EXPECT_EQ(lastsent, 15);
  EXPECT_EQ(record->silent, 1);
  // The hangover keeps counting the 30 quiet frames past the point where sending stops.
  EXPECT_EQ(record->hangover, 30);
  // A loud frame in the hangover starts it again.
  record->hangover = 10;
  EXPECT_EQ(captureone(0), 1);
  EXPECT_EQ(captureone(5000), 1);
  EXPECT_EQ(record->hangover, 0);
}

TEST_F(VoiceCapture, PushToTalkSends23FramesAfterRelease) {
  voiceholdtotalk = 1;
  struct {
    const char *name;
    int key, buttons, mask;
  } holds[] = {{"key", 1, 0, 0}, {"right button", 0, 4, 4}, {"middle in mask 6", 0, 2, 6}};
  for (const auto &h : holds) {
    clearvoicerecord(player);
    record->hangover = maxvoicehangover;
    voicemb = h.mask;
    // With hold-to-talk on and nothing held, a quiet frame is not sent even though the hangover is
    // at its maximum.
    EXPECT_EQ(captureone(0), 0) << h.name << ": nothing held";
    keystate[pttkey] = uint8_t(h.key);
    mouse.buttons = h.buttons;
    int sent = 0;
    for (int i = 0; i < 5; i++) sent += captureone(i % 2 ? 20000 : 0);  // loudness does not matter
    EXPECT_EQ(sent, 5) << h.name;
    keystate[pttkey] = 0;
    mouse.buttons = 0;
    int after = 0;
    // After release, 23 frames are sent and then it stops, even though every frame is loud.
    for (int i = 0; i < 40; i++) after += captureone(20000);
    EXPECT_EQ(after, 23) << h.name;
    EXPECT_EQ(record->silent, 1);
  }
  // A button outside the mask does not talk.
  voicemb = 4;
  mouse.buttons = 1;
  // Button 1 & mask 4 is 0.
  EXPECT_EQ(pushtotalkheld(), 0);
}

TEST_F(VoiceCapture, NothingIsSentWhileATextFieldHasFocus) {
  voiceholdtotalk = 1;
  keystate[pttkey] = 1;
  voicemb = 7;
  mouse.buttons = 7;
  // Text focus blocks sending even with the key and every button held; once it clears, a quiet
  // frame is sent again because the key is still held.
  textfocus = 1;
  int sent = 0;
  for (int i = 0; i < 10; i++) sent += captureone(20000);
  EXPECT_EQ(sent, 0);
  textfocus = 0;
  EXPECT_EQ(captureone(0), 1);
}

TEST_F(VoiceCapture, PushToTalkKeyStaysWithinTheKeyboardTable) {
  // Every entry reads as held, so a 0 can only come from a bounds check on voicekey.
  memset(keystate, 1, sizeof keystate);
  struct {
    int key, held;
  } cases[] = {{-1, 0}, {numscancodes, 0}, {100000, 0}, {-100000, 0}, {0, 1}, {numscancodes - 1, 1}};
  for (const auto &c : cases) {
    voicekey = c.key;
    EXPECT_EQ(pushtotalkheld(), c.held) << "voicekey " << c.key;
  }
}

TEST_F(VoiceCapture, AtMost16FramesACall) {
  // The ring holds 64 frames and each call takes at most 16. From position 60: 60 + 16 wraps to
  // 12, 24 frames stay queued, the next calls take 16 and then 8, and the end is (60 + 40) % 64 =
  // 36.
  record->writeposition = 60;
  for (int i = 0; i < 40; i++) pushframe(0);
  EXPECT_EQ(capturevoice(player, 1), 16);
  EXPECT_EQ(record->writeposition, 12);
  EXPECT_EQ(voiceinputwaiting(), 24 * voiceframesamples);
  EXPECT_EQ(capturevoice(player, 1), 16);
  EXPECT_EQ(capturevoice(player, 1), 8);
  EXPECT_EQ(capturevoice(player, 1), 0);
  EXPECT_EQ(record->writeposition, (60 + 40) % 64);
  // Half a frame waits for the rest.
  int16_t half[80] = {};
  // A frame is taken only once all its samples have arrived; two pushes of 80 make one.
  pushvoiceinput(half, 80);
  EXPECT_EQ(capturevoice(player, 1), 0);
  pushvoiceinput(half, 80);
  EXPECT_EQ(capturevoice(player, 1), 1);
}

TEST_F(VoiceCapture, FramesCarryTheChatModeClamped) {
  struct {
    int mode, stored;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {-3, 0}};
  for (const auto &c : cases) {
    int frame = record->writeposition;
    pushframe(10000);
    capturevoice(player, c.mode);
    EXPECT_EQ(record->modes[frame], c.stored);
    EXPECT_EQ(record->lastmode, c.stored);
  }
}

TEST_F(VoiceCapture, TurningVoiceChatOffDropsEveryPendingFrame) {
  for (int i = 0; i < 4; i++) captureone(10000);
  pushframe(10000);
  voicechat = 0;
  // With voice chat off, capture clears every frame's length, marks the record silent and leaves
  // the queued samples unread.
  EXPECT_EQ(capturevoice(player, 1), 0);
  for (int f = 0; f < voiceframes; f++) ASSERT_EQ(record->lengths[f], 0);
  EXPECT_EQ(record->silent, 1);
  EXPECT_EQ(voiceinputwaiting(), voiceframesamples) << "nothing read";
}

TEST_F(VoiceCapture, WithoutAMicrophoneTheRecordStaysAsItWas) {
  setvoiceinput(0);
  // Without a capture device, the record is left untouched, and player numbers outside 0 to
  // maxvoicerecords - 1 also return 0.
  ASSERT_EQ(capturedevice, nullptr);
  record->silent = 0;
  record->writeposition = 9;
  EXPECT_EQ(capturevoice(player, 1), 0);
  EXPECT_EQ(record->silent, 0);
  EXPECT_EQ(record->writeposition, 9);
  EXPECT_EQ(capturevoice(-1, 1), 0);
  EXPECT_EQ(capturevoice(maxvoicerecords, 1), 0);
}

TEST_F(VoiceCapture, SilentFramesKeepTheirInputForTheWave) {
  int frame = record->writeposition;
  // A peak of 100 is below voicemin, so the frame is not sent, but its samples still stay in the
  // pcm ring.
  EXPECT_EQ(captureone(100), 0);
  EXPECT_EQ(record->lengths[frame], 0);
  int energy = 0;
  for (int i = 0; i < voiceframesamples; i++) energy += std::abs(record->pcm[frame][i]);
  EXPECT_GT(energy, 0) << "the ring still shows the input";
}

// Best normalised correlation of decoded against input over the codec's delay.
double correlation(const std::vector<double> &in, const std::vector<double> &out, int from) {
  // Tries every lag from 0 to 200 samples and keeps the best normalised correlation, starting at
  // `from` to skip the codec's start-up. It returns -1 if no lag had energy in both signals.
  double best = -1;
  for (int lag = 0; lag <= 200; lag++) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = size_t(from); i + size_t(lag) < out.size() && i < in.size(); i++) {
      double x = in[i], y = out[i + size_t(lag)];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    if (xx > 0 && yy > 0) best = std::max(best, xy / sqrt(xx * yy));
  }
  return best;
}

// A vowel-like test signal: three formant tones under a slow swell.
std::vector<double> speechlike(int frames) {
  std::vector<double> x(size_t(frames * voiceframesamples));
  for (size_t i = 0; i < x.size(); i++) {
    double t = double(i) / voicerate;
    // The envelope runs from 0.2 to 1.0 and the tone amplitudes add up to 10000, so every sample
    // fits in int16.
    x[i] = (0.6 + 0.4 * sin(voiceturn * 3 * t)) *
           (5000 * sin(voiceturn * 300 * t) + 3000 * sin(voiceturn * 520 * t) + 2000 * sin(voiceturn * 810 * t + 1));
  }
  return x;
}

std::vector<double> decodechannel(int channel, int frames) {
  std::vector<double> out;
  for (int f = 0; f < frames; f++) {
    // The pcm of frame f is collected after that frame is decoded.
    decodevoice(channel, channel, f);
    for (int i = 0; i < voiceframesamples; i++) out.push_back(voicechannels[channel].pcm[f][i]);
  }
  return out;
}

TEST_F(VoiceCapture, SpeexRoundTripKeepsTheSignal) {
  const int frames = 50;
  std::vector<double> in = speechlike(frames);
  for (int f = 0; f < frames; f++) {
    for (int i = 0; i < voiceframesamples; i++)
      record->pcm[f][i] = int16_t(lrint(in[size_t(f * voiceframesamples + i)]));
    encodevoice(player, f);
    EXPECT_GT(record->lengths[f], 0);
    EXPECT_LE(record->lengths[f], voicecodedbytes);
    // Only the coded bytes and the mode are filled in by hand; the ring is not advanced by
    // capture.
    record->modes[f] = 1;
  }
  feedvoicechannel(4, player);
  std::vector<double> out = decodechannel(4, frames);
  EXPECT_GT(correlation(in, out, 5 * voiceframesamples), 0.8);
  // Decoding uses up a frame: its length is set back to 0.
  for (int f = 0; f < frames; f++) ASSERT_EQ(voicechannels[4].lengths[f], 0) << "consumed";
  // Frame 7's third level entry is that frame's sample 64.
  EXPECT_EQ(voicechannels[4].level[7 * 5 + 2], voicechannels[4].pcm[7][64]) << "level trace";
}

TEST_F(VoiceCapture, CapturedSpeechDecodesLikeTheInput) {
  voiceholdtotalk = 1;
  keystate[pttkey] = 1;
  const int frames = 48;
  std::vector<double> in = speechlike(frames);
  std::vector<int16_t> samples(in.size());
  for (size_t i = 0; i < in.size(); i++) samples[i] = int16_t(lrint(in[i]));
  ASSERT_EQ(pushvoiceinput(samples.data(), int(samples.size())), int(samples.size()));
  int taken = 0;
  while (int n = capturevoice(player, 2)) taken += n;
  ASSERT_EQ(taken, frames);
  feedvoicechannel(6, player);
  for (int f = 0; f < frames; f++) ASSERT_GT(voicechannels[6].lengths[f], 0);
  std::vector<double> out = decodechannel(6, frames);
  EXPECT_GT(correlation(in, out, 10 * voiceframesamples), 0.8);
}

// A decoder that did not decode the speaker's frames in their order (joining in the middle,
// a frame heard twice, frames skipped) is back in step at the next frame whose index is a
// multiple of voicesyncframes: from the frame after it on, it decodes what a decoder that
// heard every frame decodes. A steady tone, on which a decoder out of step ran away into
// noise.
TEST_F(VoiceCapture, ADecoderOutOfStepIsBackInStepAtTheNextMeetingPoint) {
  // A 1000 Hz tone at amplitude 8000 is used for every frame.
  const int frames = 3 * voicesyncframes;
  for (int f = 0; f < frames; f++) {
    for (int i = 0; i < voiceframesamples; i++)
      record->pcm[f][i] = int16_t(lrint(8000 * sin(voiceturn * 1000 * (f * voiceframesamples + i) / voicerate)));
    encodevoice(player, f);
    ASSERT_GT(record->lengths[f], 0);
  }
  feedvoicechannel(1, player);
  std::vector<double> whole = decodechannel(1, frames);
  struct {
    const char *name;
    std::vector<int> order;  // the frames decoded before the second meeting point
  } cases[] = {
      {"joining at frame 5", {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"frame 3 heard twice", {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"frames 6 to 9 skipped", {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15}},
      {"moved back 4 frames", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const auto &c : cases) {
    // Closing and opening voice again resets decoder state, so each case starts as a fresh
    // decoder.
    closevoice();
    initvoice();
    feedvoicechannel(2, player);
    for (int f : c.order) {
      voicechannels[2].lengths[f] = record->lengths[f];
      decodevoice(2, 2, f);
    }
    // The largest difference from the whole decoding in a frame, against the frame's level.
    double worst = 0;
    int worstframe = -1;
    // Every frame from the meeting point on is decoded; the meeting frame itself is skipped in the
    // comparison. The error is the RMS difference divided by the RMS of the whole decoding.
    for (int f = voicesyncframes; f < frames; f++) {
      decodevoice(2, 2, f);
      if (f == voicesyncframes) continue;  // still shaped by the frame before
      double difference = 0, level = 0;
      for (int i = 0; i < voiceframesamples; i++) {
        double w = whole[size_t(f * voiceframesamples + i)], d = voicechannels[2].pcm[f][i] - w;
        difference += d * d;
        level += w * w;
      }
      if (sqrt(difference / level) > worst) {
        worst = sqrt(difference / level);
        worstframe = f;
      }
    }
    EXPECT_LT(worst, 0.01) << c.name << ": frame " << worstframe;
  }
}

TEST_F(VoiceCapture, DamagedFramesDecodeWithinRange) {
  // Random bytes of every valid length decode to something in range, or to silence.
  uint32_t state = 12345;
  voicechannel &channel = voicechannels[5];
  for (int f = 0; f < voiceframes; f++) {
    // Lengths (f * 37) % voiceframebytes + 1 cover 1 to voiceframebytes; the bytes come from a
    // linear congruential generator with a fixed seed, so every run sees the same damage.
    channel.lengths[f] = 1 + (f * 37) % voiceframebytes;
    for (int b = 0; b < voiceframebytes; b++) {
      state = state * 214013u + 2531011u;
      channel.frames[f][b] = uint8_t(state >> 16);
    }
  }
  for (int f = 0; f < voiceframes; f++) {
    decodevoice(5, 5, f);
    // Every damaged frame is still used up, so its length is back to 0.
    EXPECT_EQ(channel.lengths[f], 0);
  }
}

TEST_F(VoiceCapture, InputQueueHoldsWhatFits) {
  std::vector<int16_t> many(voiceinputsize + 500, 1);
  // The queue holds voiceinputsize samples: the extra 500 are dropped, a full queue takes 0, and a
  // null buffer takes 0.
  EXPECT_EQ(pushvoiceinput(many.data(), int(many.size())), voiceinputsize);
  EXPECT_EQ(voiceinputwaiting(), voiceinputsize);
  EXPECT_EQ(pushvoiceinput(many.data(), 10), 0);
  EXPECT_EQ(pushvoiceinput(nullptr, 10), 0);
  clearvoiceinput();
  EXPECT_EQ(voiceinputwaiting(), 0);
}

}  // namespace

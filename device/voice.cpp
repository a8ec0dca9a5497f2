#include "device/voice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <speex/speex.h>
#include <speex/speex_preprocess.h>

#include <cmath>
#include <cstring>

#include "frame/config.h"
#include "device/input.h"
#include "device/sound.h"
#include "frame/frame.h"

namespace qv {

static void *encoder = nullptr;
static SpeexBits encoderbits;
static SpeexPreprocessState *preprocessor = nullptr;
static void *decoders[numvoicedecoders];
static SpeexBits decoderbits[numvoicedecoders];
static float voicefloats[voiceframesamples];
static int16_t silentring[voiceframes][voiceframesamples];
static int voiceinitialised = 0;

// The injected capture input: a ring of samples that capturevoice reads in place of the
// microphone while injectedinput is set.
static int injectedinput = 0;
static int16_t inputring[voiceinputsize];
static int inputread = 0, inputcount = 0;

void initvoice() {
  if (voiceinitialised) return;
  encoder = speex_encoder_init(&speex_nb_mode);
  int quality = 8;
  speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
  speex_bits_init(&encoderbits);
  preprocessor = speex_preprocess_state_init(voiceframesamples, voicerate);
  int on = 1;
  float level = 16000.0f;
  speex_preprocess_ctl(preprocessor, SPEEX_PREPROCESS_SET_AGC, &on);
  speex_preprocess_ctl(preprocessor, SPEEX_PREPROCESS_SET_AGC_LEVEL, &level);
  speex_preprocess_ctl(preprocessor, SPEEX_PREPROCESS_SET_DENOISE, &on);
  for (int i = 0; i < numvoicedecoders; i++) {
    decoders[i] = speex_decoder_init(&speex_nb_mode);
    speex_bits_init(&decoderbits[i]);
  }
  voiceinitialised = 1;
}

void closevoice() {
  if (!voiceinitialised) return;
  speex_encoder_destroy(encoder);
  speex_bits_destroy(&encoderbits);
  speex_preprocess_state_destroy(preprocessor);
  for (int i = 0; i < numvoicedecoders; i++) {
    speex_decoder_destroy(decoders[i]);
    speex_bits_destroy(&decoderbits[i]);
  }
  encoder = nullptr;
  preprocessor = nullptr;
  voiceinitialised = 0;
}

int voiceready() { return voiceinitialised; }

void preprocessvoice(int player, int frame) {
  voicerecord *record = getvoicerecord(player);
  if (!voiceinitialised || !record || frame < 0 || frame >= voiceframes) return;
  speex_preprocess_run(preprocessor, record->pcm[frame]);
}

// The Speex decoder predicts each frame from the speaker's past frames as the encoder saw
// them. A decoder that did not decode exactly the encoder's sequence (a frame lost, one not
// sent while silent, the stream's read position moved back or forward, a listener joining
// in the middle) runs with another past than the encoder's; on a steady tone, whose
// long-term prediction the encoder keeps at a gain above one, that difference grows from
// frame to frame until the decoder puts out noise far beyond the 16-bit range, and never
// recovers. So both sides start afresh on the same frames, the meeting points
// (voicesyncframes): a decoder that lost step is back in step at the next one.
static int voicesyncframe(int frame) { return frame % voicesyncframes == 0; }

void encodevoice(int player, int frame) {
  voicerecord *record = getvoicerecord(player);
  if (!voiceinitialised || !record || frame < 0 || frame >= voiceframes) return;
  if (voicesyncframe(frame)) speex_encoder_ctl(encoder, SPEEX_RESET_STATE, nullptr);
  for (int i = 0; i < voiceframesamples; i++) voicefloats[i] = record->pcm[frame][i];
  speex_bits_reset(&encoderbits);
  speex_encode(encoder, voicefloats, &encoderbits);
  record->lengths[frame] =
      speex_bits_write(&encoderbits, reinterpret_cast<char *>(record->frames[frame]),
                       voicecodedbytes);
}

void decodevoice(int decoder, int c, int frame) {
  if (c < 0 || c >= numvoicechannels || frame < 0 || frame >= voiceframes) return;
  voicechannel &channel = voicechannels[c];
  int16_t *out = channel.pcm[frame];
  int length = channel.lengths[frame];
  int decoded = 0;
  if (voiceinitialised && decoder >= 0 && decoder < numvoicedecoders &&
      validvoicelength(length)) {
    memset(voicefloats, 0, sizeof voicefloats);
    if (voicesyncframe(frame)) speex_decoder_ctl(decoders[decoder], SPEEX_RESET_STATE, nullptr);
    speex_bits_read_from(&decoderbits[decoder], reinterpret_cast<char *>(channel.frames[frame]),
                         length);
    if (speex_decode(decoders[decoder], &decoderbits[decoder], voicefloats) == 0) {
      for (int i = 0; i < voiceframesamples; i++) {
        // A damaged frame can decode beyond the 16-bit range.
        float v = voicefloats[i];
        if (!(v > -32768.0f)) v = -32768.0f;
        if (v > 32767.0f) v = 32767.0f;
        out[i] = int16_t(v);
      }
      decoded = 1;
    }
  }
  if (!decoded) memset(out, 0, voiceframesamples * sizeof(int16_t));
  channel.lengths[frame] = 0;
  for (int k = 0; k < voiceframesamples / 32; k++) channel.level[frame * 5 + k] = out[k * 32];
}

void startvoicecapture() {
  if (capturedevice) alcCaptureStart(static_cast<ALCdevice *>(capturedevice));
}

void stopvoicecapture() {
  if (capturedevice) alcCaptureStop(static_cast<ALCdevice *>(capturedevice));
}

void setvoiceinput(int injected) {
  injectedinput = injected ? 1 : 0;
  clearvoiceinput();
}

void clearvoiceinput() {
  inputread = 0;
  inputcount = 0;
}

int pushvoiceinput(const int16_t *samples, int count) {
  if (!samples || count <= 0) return 0;
  int taken = 0;
  while (taken < count && inputcount < voiceinputsize) {
    inputring[(inputread + inputcount) % voiceinputsize] = samples[taken++];
    inputcount++;
  }
  return taken;
}

int voiceinputwaiting() { return inputcount; }

static int capturewaiting() {
  if (injectedinput) return inputcount;
  ALCint samples = 0;
  alcGetIntegerv(static_cast<ALCdevice *>(capturedevice), ALC_CAPTURE_SAMPLES, 1, &samples);
  return samples;
}

static void captureread(int16_t *out) {
  if (!injectedinput) {
    alcCaptureSamples(static_cast<ALCdevice *>(capturedevice), out, voiceframesamples);
    return;
  }
  for (int i = 0; i < voiceframesamples; i++) {
    out[i] = inputring[inputread];
    inputread = (inputread + 1) % voiceinputsize;
  }
  inputcount -= voiceframesamples;
}

int pushtotalkheld() {
  if (textfocus) return 0;
  int key = voicekey >= 0 && voicekey < numscancodes && keystate[voicekey];
  return key || (mouse.buttons & voicemb) != 0;
}

int capturevoice(int player, int mode) {
  voicerecord *record = getvoicerecord(player);
  if (!record) return 0;
  if (!voicechat) {
    for (int f = 0; f < voiceframes; f++) record->lengths[f] = 0;
    record->silent = 1;
    return 0;
  }
  if (!injectedinput && !capturedevice) return 0;
  mode = clampvoicemode(mode);
  int taken = 0;
  while (taken < maxcaptureframes && capturewaiting() >= voiceframesamples) {
    int frame = voicewriteposition(record);
    record->writeposition = frame;
    int16_t *pcm = record->pcm[frame];
    captureread(pcm);
    taken++;

    int loud = 0;
    for (int i = 0; i < voiceframesamples; i++) {
      float v = float(pcm[i]) * voicegain;
      int s = v >= 32767.0f ? 32767 : v <= -32767.0f ? -32767 : int(v);
      pcm[i] = int16_t(s);
      if (s > voicemin || s < -voicemin) loud = 1;
    }
    preprocessvoice(player, frame);

    int transmit;
    if (!voiceholdtotalk) {
      if (loud) record->hangover = 0;
      else if (record->hangover < maxvoicehangover) record->hangover++;
      transmit = record->hangover < voiceactivationframes;
    } else if (pushtotalkheld()) {
      record->hangover = 0;
      transmit = 1;
    } else {
      if (record->hangover < maxvoicehangover) record->hangover++;
      transmit = record->hangover <= pushtotalkframes;
    }

    if (!transmit) {
      memcpy(silentring[frame], pcm, sizeof silentring[frame]);
      memset(pcm, 0, sizeof silentring[frame]);
    }
    encodevoice(player, frame);
    record->modes[frame] = mode;
    record->lastmode = mode;
    if (!transmit) {
      memcpy(pcm, silentring[frame], sizeof silentring[frame]);
      record->lengths[frame] = 0;
    }
    record->silent = !transmit;
    record->writeposition = (frame + 1) & (voiceframes - 1);
  }
  return taken;
}

}  // namespace qv

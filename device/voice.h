// Voice chat: the Speex narrowband encoder and the 8 decoders (decoder i serves voice
// channel i), the SpeexDSP preprocessor, and the capture step that gates microphone frames
// by voice activity or push-to-talk and encodes them into a player's voice record.
#pragma once
#include <cstdint>

#include "frame/voicerecords.h"

namespace qv {

constexpr int numvoicedecoders = 8;
constexpr int maxcaptureframes = 16;  // frames taken by one capturevoice call
constexpr int voiceactivationframes = 16;  // transmitting while the hangover is below this
constexpr int pushtotalkframes = 23;       // frames still sent after the key is released
// The coder's meeting points: the encoder starts afresh on every ring frame whose index is a
// multiple of this, and every decoder does the same before decoding that frame, so a
// decoder that missed, repeated or skipped frames is back in step with the speaker within
// 16 frames (320 ms).
constexpr int voicesyncframes = 16;

void initvoice();
void closevoice();
int voiceready();  // 1 between initvoice and closevoice

void preprocessvoice(int player, int frame);
void encodevoice(int player, int frame);
// Decodes a frame of a voice channel into its PCM ring (silence when the frame holds no
// data) and consumes it.
void decodevoice(int decoder, int channel, int frame);

// Starts and stops recording on the microphone (the main menu).
void startvoicecapture();
void stopvoicecapture();

// The capture step for a player's record; mode is the current chat mode (0 whisper,
// 1 say, 2 yell). Returns the number of frames taken.
int capturevoice(int player, int mode);

// The capture input queue. While injected input is on, capturevoice reads the samples
// pushed here instead of the microphone (and runs even when there is no microphone).
constexpr int voiceinputsize = 16384;
void setvoiceinput(int injected);
int pushvoiceinput(const int16_t *samples, int count);  // returns the samples taken
int voiceinputwaiting();
void clearvoiceinput();

// The push-to-talk test: no text field focused and the voicekey held (a key within the
// keyboard table) or a mouse button of the voicemb mask down.
int pushtotalkheld();

}  // namespace qv

// The per-player voice records: the local player's captured and encoded frames, and on a
// host the frames that arrive from the clients. The network code fills remote records
// from packets, so a record's lengths, modes and positions are checked before use.
#pragma once
#include <cstdint>

namespace qv {

constexpr int maxvoicerecords = 256;  // one per player
constexpr int voiceframes = 64;       // frames in a ring
constexpr int voiceframesamples = 160;  // 20 ms at 8000 Hz
constexpr int voiceframebytes = 256;  // room for one Speex frame
constexpr int voicecodedbytes = 200;  // the encoder writes at most this many
constexpr int maxvoicehangover = 64;

struct voicerecord {
  int16_t pcm[voiceframes][voiceframesamples];  // microphone input after gain and cleaning
  int writeposition;                            // the frame the next capture fills, 0..63
  int lengths[voiceframes];                     // Speex bytes, 0 = nothing to send
  int modes[voiceframes];                       // 0 whisper, 1 say, 2 yell
  uint8_t frames[voiceframes][voiceframebytes];
  int hangover;                                 // 0..64
  int silent;                                   // 1 while not transmitting
  int lastmode;
};
extern voicerecord voicerecords[maxvoicerecords];

// Every record silent and empty.
void clearvoicerecords();
void clearvoicerecord(int player);

// The checked reads of a record that may have come from a peer. Each returns a safe value
// for any player, frame or field contents:
// the record, or null for a player outside 0..255;
voicerecord *getvoicerecord(int player);
// the write position, taken modulo 64;
int voicewriteposition(const voicerecord *record);
// a frame's Speex length: 1..256, or 0 for "no data" (also for any length out of range
// and any frame outside 0..63);
int voiceframelength(const voicerecord *record, int frame);
// a frame's mode clamped to 0..2 (say, 1, for a frame outside 0..63).
int voiceframemode(const voicerecord *record, int frame);
// a mode clamped to 0..2.
int clampvoicemode(int mode);
// 1 when a length read from a peer is a usable Speex frame length (1..256).
inline int validvoicelength(int length) { return length >= 1 && length <= voiceframebytes; }

}  // namespace qv

// Sound through OpenAL: the playback device and context, 256 sound buffers, a pool of
// at most 32 effect sources shared by one-shots and the vehicles' engine and skid loops,
// the synthesised keypad tones and train drone, and the 8 voice channels that play the
// voice chat decoded by voice.cpp.
#pragma once
#include <cstdint>

#include "frame/frame.h"
#include "frame/voicerecords.h"

namespace qv {

constexpr int maxsoundslots = 1024;
constexpr int numsoundbuffers = 256;   // only slots 0..255 get an OpenAL buffer
constexpr int maxsoundsources = 32;
constexpr int maxsoundcopies = 8;      // simultaneous copies of one sound
constexpr float soundradius = 512.0f;  // one-shots farther from the camera are not started
constexpr float tickspersecond = 60.0f;
constexpr int maxenginelist = 8;
constexpr int numvoicechannels = 8;
constexpr int voicestreambuffers = 4;
constexpr int voicestreamframes = 4;   // voice frames per stream buffer
constexpr int voicestreamsamples = voicestreamframes * voiceframesamples;  // 640
constexpr int voicerate = 8000;
constexpr int voicelevelsamples = 320;  // every 32nd decoded sample of the ring
constexpr int soundscratchsize = 65536;
constexpr int synthrate = 44100;

// 1 after the playback device and its context were made; every sound routine returns
// at once while it is 0.
inline int &audioon = hasaudiodevice;
extern void *capturedevice;  // the microphone (an ALCdevice), null when there is none

struct soundslot {
  unsigned buffer;           // AL buffer name (slots 0..255)
  int loaded;                // 1 once data was given
  float referencedistance;   // full gain up to this distance
};
extern soundslot soundslots[maxsoundslots];

struct soundsource {
  int slot;
  int owner;    // object index, -1 none
  int key;      // 0 engine, 1 skid
  int looping;
  unsigned source;  // AL source name
};
extern soundsource soundsources[maxsoundsources];
extern int activesources;     // the first activesources records are playing
extern int availablesources;  // AL sources made, at most 32

// The objects whose engine loops may play, nearest first to take a place.
extern int enginelist[maxenginelist];
extern int numengines;

struct voicechannel {
  int active;
  int player;     // speaking player
  int human;      // speaker's human, -1 none
  int phone;      // phone item, -1 for direct speech
  int mode;       // of the frame last decoded: 0 whisper, 1 say, 2 yell
  float position[3];
  int16_t pcm[voiceframes][voiceframesamples];
  int writeposition, readposition;  // 0..63
  int lengths[voiceframes];         // 0 = no data
  int modes[voiceframes];
  uint8_t frames[voiceframes][voiceframebytes];
  unsigned buffers[voicestreambuffers];
  int source;     // AL source name, -1 when making it failed
  int16_t level[voicelevelsamples];
};
extern voicechannel voicechannels[numvoicechannels];

extern int16_t soundscratch[soundscratchsize];

// What the sound update reads of the world. The game fills these at start-up; an empty
// hook means "nothing there" (no objects, no head, no phone, no round timer).
enum : int { soundcar = 0, soundhelicopter = 1, soundtrainbody = 2, soundtrainbogie = 3 };
struct soundobject {
  int active;
  int kind;            // soundcar, soundhelicopter, soundtrainbody or soundtrainbogie
  float position[3];
  float velocity[3];   // per tick
  float rows[9];       // rotation rows
  float enginespeed;
  float skid[4];       // one per wheel
};
struct soundworldhooks {
  int (*numobjects)();                            // objects are 0..count-1
  int (*readobject)(int index, soundobject *out);  // 0 when there is no such object
  int (*humanhead)(int human, float *position);    // 0 when the human is not there
  int (*itemposition)(int item, float *position);  // 0 when the item is not there
  int (*roundticksleft)();                        // ticks left in the round state
  int (*localseated)();                           // 1 while the local human sits in a vehicle
};
extern soundworldhooks soundworld;

// Devices. openaudio opens the default playback device and microphone; openaudiodevice
// takes a playback device that is already open (an ALCdevice, for example a loopback
// device with its context attributes) and makes the context, and the microphone when
// withcapture is set. Both return audioon.
int openaudio();
int openaudiodevice(void *device, const int *attributes, int withcapture);
void closeaudio();
// 256 buffers, the voice channels' stream buffers and sources, and up to 32 effect sources.
void createaudiosources();

// Slots. loadsound reads "sound/<file>" (a one-channel WAV) into the slot; a stereo or
// unreadable file leaves the slot unloaded.
void loadsound(int slot, const char *file, float referencedistance);
// Fills a slot with mono 16-bit samples; 1 when the slot was filled.
int setsoundsamples(int slot, const int16_t *samples, int count, int rate,
                    float referencedistance);
// The synthesised sounds: kinds 0..9 are the keypad digits, synthdrone the train's drone.
// Writes into out (at least soundscratchsize samples at 44100 Hz) and returns the count.
enum : int { synthdrone = 10 };
int buildsynthsound(int kind, int16_t *out);
// Fills a keypad slot (dialtonesounds + digit) or the drone slot (sawtoothsound).
void synthsounds(int slot, float referencedistance);

// Sources. playsound: a one-shot, refused (-1) for an unloaded slot, a ninth copy, a full
// pool or a position more than 512 units from the camera. Velocities are per tick.
int playsound(int slot, const float *position, const float *velocity, float gain, float pitch);
// With an owner, one source per (owner, key): an owned source in use is returned as it is.
int playsoundowned(int slot, const float *position, const float *velocity, float gain,
                   float pitch, int looping, int owner, int key);
void removesoundsource(int index);

// The per-frame update with the camera: rotation is its three rows (right, up, back),
// velocity (per tick) may be null.
void updatesound(const float *position, const float *rotation, const float *velocity);
// At a game's start: each voice channel's queue is emptied, then its 4 stream buffers are
// filled with the first 640 samples of its PCM ring and queued on its source.
void startvoicestreams();
// At a game's end: every effect source removed, the engine list emptied, the voice
// channels made inactive and their sources stopped.
void endgamesound();

// The playback range of a voice channel: returns the gain at that distance and gives
// the reference distance. phone is 1 for speech heard over a phone.
float voicedistancegain(int mode, int phone, float distance, float *referencedistance);
// Copies a player's voice record into a channel (write position, lengths, modes and the
// frames), keeping only frames whose length and mode are valid.
void feedvoicechannel(int channel, int player);

}  // namespace qv

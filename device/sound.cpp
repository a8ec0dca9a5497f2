/*
 * Plays the game's audio through OpenAL: it opens the playback device (and a capture device for
 * voice), loads WAV files or synthesized tones into buffer slots, and hands out sources from a
 * fixed pool. The pool's sources form a packed list: entries below activesources are playing or
 * looping, and a removal swaps the last entry into the freed place. Each frame, updatesound places
 * the listener, keeps a short list of sounding engines read through the soundworld hooks, moves
 * the looped sources owned by those objects, returns finished sources and streams decoded voice
 * frames into each channel's buffer queue. The calls run in order: openaudio, createaudiosources,
 * the slot loads, then updatesound per frame, with startvoicestreams at each game start and
 * endgamesound at its end.
 */
#include "device/sound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "frame/config.h"
#include "frame/files.h"
#include "device/assetnumbers.h"
#include "device/textures.h"
#include "device/voice.h"
#include "frame/mathlib.h"
#include "frame/services.h"
#include "gameplay/gameplay.h"

namespace qv {

void *capturedevice = nullptr;
soundslot soundslots[maxsoundslots];
soundsource soundsources[maxsoundsources];
int activesources = 0;
int availablesources = 0;
int enginelist[maxenginelist];
int numengines = 0;
voicechannel voicechannels[numvoicechannels];
int16_t soundscratch[soundscratchsize];
soundworldhooks soundworld = {};

static ALCdevice *playbackdevice = nullptr;
static ALCcontext *playbackcontext = nullptr;
static float listenervelocity[3];  // per second

// ---------------------------------------------------------------------------
// Devices.

int openaudiodevice(void *device, const int *attributes, int withcapture) {
  // When audio is already on, the earlier state is returned and the new device is left alone. When
  // it is off, a failure closes the device that was handed in.
  if (audioon || !device) return audioon;
  ALCdevice *d = static_cast<ALCdevice *>(device);
  ALCcontext *context = alcCreateContext(d, attributes);
  if (!context) {
    alcCloseDevice(d);
    return 0;
  }
  if (!alcMakeContextCurrent(context)) {
    alcDestroyContext(context);
    alcCloseDevice(d);
    return 0;
  }
  playbackdevice = d;
  playbackcontext = context;
  // A capture device that fails to open leaves capturedevice null, but playback still counts as
  // open.
  if (withcapture) {
    const ALCchar *name = alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
    capturedevice = alcCaptureOpenDevice(name, voicerate, AL_FORMAT_MONO16, 8000);
  }
  audioon = 1;
  // Sound requests from other modules only reach playsound once audio is on; closeaudio clears
  // these entries again.
  soundservice.play = playsound;
  soundservice.playowned = playsoundowned;
  return 1;
}

int openaudio() {
  if (audioon) return 1;
  ALCdevice *device = alcOpenDevice(nullptr);
  if (!device) return 0;
  return openaudiodevice(device, nullptr, 1);
}

void closeaudio() {
  if (capturedevice) {
    alcCaptureCloseDevice(static_cast<ALCdevice *>(capturedevice));
    capturedevice = nullptr;
  }
  ALCcontext *context = alcGetCurrentContext();
  // The current context is preferred, since its device is the one actually in use.
  if (!context) context = playbackcontext;
  if (context) {
    ALCdevice *device = alcGetContextsDevice(context);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    if (device) alcCloseDevice(device);
  }
  playbackcontext = nullptr;
  playbackdevice = nullptr;
  audioon = 0;
  soundservice = {};
  // The names belonged to the context just destroyed.
  for (int i = 0; i < maxsoundslots; i++) soundslots[i].loaded = 0;
  activesources = 0;
  availablesources = 0;
  numengines = 0;
  for (int c = 0; c < numvoicechannels; c++) {
    voicechannels[c].active = 0;
    voicechannels[c].source = -1;
  }
}

void createaudiosources() {
  if (!audioon) return;
  // Clears any pending error, so each later check sees only the error of its own call.
  alGetError();
  for (int i = 0; i < numsoundbuffers; i++) {
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    soundslots[i].buffer = buffer;
    soundslots[i].loaded = 0;
  }
  for (int c = 0; c < numvoicechannels; c++) {
    voicechannel &channel = voicechannels[c];
    ALuint buffers[voicestreambuffers] = {};
    alGenBuffers(voicestreambuffers, buffers);
    for (int b = 0; b < voicestreambuffers; b++) channel.buffers[b] = buffers[b];
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    // A channel without a source keeps its buffers but is skipped by the streaming code.
    if (alGetError() != AL_NO_ERROR) {
      channel.source = -1;
      continue;
    }
    channel.source = int(source);
    // Nothing is queued yet: each game's start queues the stream buffers
    // (startvoicestreams). A buffer still queued takes no new data, so buffers queued
    // here as well would keep every voice of the first game silent.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
  }
  alGetError();
  availablesources = 0;
  // Generates sources until the driver refuses one or the pool is full; availablesources is the
  // real limit that canplay checks.
  while (availablesources < maxsoundsources) {
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) break;
    soundsources[availablesources].source = source;
    soundsources[availablesources].slot = -1;
    soundsources[availablesources].owner = -1;
    soundsources[availablesources].key = 0;
    soundsources[availablesources].looping = 0;
    availablesources++;
  }
  activesources = 0;
}

// ---------------------------------------------------------------------------
// Slots.

int setsoundsamples(int slot, const int16_t *samples, int count, int rate,
                    float referencedistance) {
  if (!audioon || slot < 0 || slot >= numsoundbuffers || !samples || count <= 0 || rate <= 0)
    return 0;
  alGetError();
  // The byte size is twice the sample count.
  alBufferData(soundslots[slot].buffer, AL_FORMAT_MONO16, samples,
               ALsizei(count * sizeof(int16_t)), rate);
  if (alGetError() != AL_NO_ERROR) return 0;
  soundslots[slot].referencedistance = referencedistance;
  soundslots[slot].loaded = 1;
  return 1;
}

// Mono samples of another format as native 16-bit ones, in memory the caller frees with
// SDL_free; null when SDL cannot convert them.
static Uint8 *tosixteenbit(const SDL_AudioSpec &format, const Uint8 *data, Uint32 *length) {
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, format.format, 1, format.freq, AUDIO_S16SYS, 1, format.freq) < 0)
    return nullptr;
  cvt.len = int(*length);
  // len_mult gives the room the conversion needs in place.
  cvt.buf = static_cast<Uint8 *>(SDL_malloc(size_t(*length) * size_t(cvt.len_mult)));
  if (!cvt.buf) return nullptr;
  memcpy(cvt.buf, data, *length);
  cvt.len_cvt = cvt.len;
  if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) {
    SDL_free(cvt.buf);
    return nullptr;
  }
  *length = Uint32(cvt.len_cvt);
  return cvt.buf;
}

void loadsound(int slot, const char *file, float referencedistance) {
  if (!audioon || slot < 0 || slot >= numsoundbuffers || !file) return;
  // The file in "sound" (in the start folder when there is none), named by its path: the
  // working folder is never changed.
  char path[600];
  if (canenterfolder("sound")) {
    if (snprintf(path, sizeof path, "sound/%s", file) >= int(sizeof path)) return;
  } else if (snprintf(path, sizeof path, "%s", file) >= int(sizeof path)) {
    return;
  }
  SDL_AudioSpec format;
  Uint8 *data = nullptr;
  Uint32 length = 0;
  SDL_RWops *stream = SDL_RWFromFile(path, "rb");
  SDL_AudioSpec *loaded = stream ? SDL_LoadWAV_RW(stream, 1, &format, &data, &length) : nullptr;
  if (!loaded) return;
  if (format.channels == 1 && length > 0) {
    int eightbit = SDL_AUDIO_BITSIZE(format.format) == 8;
    ALenum alformat = eightbit ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    const Uint8 *samples = data;
    Uint8 *converted = nullptr;
    if (eightbit && SDL_AUDIO_ISSIGNED(format.format)) {
      // OpenAL's 8-bit samples are unsigned.
      for (Uint32 i = 0; i < length; i++) data[i] = Uint8(data[i] ^ 0x80);
    } else if (!eightbit && format.format != AUDIO_S16SYS) {
      // 24- and 32-bit and float files arrive as 32-bit samples: made 16-bit here, since
      // OpenAL would take their bytes for twice as many 16-bit samples.
      converted = tosixteenbit(format, data, &length);
      samples = converted;
    }
    // An odd trailing byte would be half a 16-bit sample, so it is dropped.
    if (!eightbit) length &= ~Uint32(1);
    if (samples && length > 0) {
      alGetError();
      alBufferData(soundslots[slot].buffer, alformat, samples, ALsizei(length), ALsizei(format.freq));
      if (alGetError() == AL_NO_ERROR) {
        soundslots[slot].referencedistance = referencedistance;
        soundslots[slot].loaded = 1;
      }
    }
    SDL_free(converted);
  }
  SDL_FreeWAV(data);
}

int buildsynthsound(int kind, int16_t *out) {
  if (!out) return 0;
  if (kind >= 0 && kind <= 9) {
    // Each kind sums one tone from the first table and one from the second, both at amplitude
    // 8192, so the peak of 16384 stays within 16 bits. For example, kind 5 is 770 Hz plus 1336 Hz.
    static const float rows[10] = {941, 697, 697, 697, 770, 770, 770, 852, 852, 852};
    static const float columns[10] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209, 1336, 1477};
    const double twopi = 6.283185307179586;
    for (int i = 0; i < 16384; i++) {
      double t = double(i) / synthrate;
      double v = 8192.0 * sin(twopi * rows[kind] * t) + 8192.0 * sin(twopi * columns[kind] * t);
      out[i] = int16_t(lrint(v));
    }
    return 16384;
  }
  if (kind == synthdrone) {
    // A sawtooth through four one-pole low-passes with feedback, soft-clipped. The first
    // quarter is run again after the rest with the filter's state carried over, so the
    // end of the buffer runs straight into its start.
    float stage[4] = {0, 0, 0, 0};
    float previous = 0;
    auto step = [&](int i) {
      // A ramp repeating every 1024 samples, running from −0.25 to just under 0.25. 65536 is a
      // whole number of periods, so the phase also lines up where the buffer wraps.
      float x = (float(i % 1024) / 1024.0f * 16384.0f - 8192.0f) / 32768.0f;
      float in = x - 4.0f * previous;
      for (int s = 0; s < 4; s++) {
        stage[s] += (in - stage[s]) * 0.025f;
        in = stage[s];
      }
      float v = stage[3];
      previous = v - v * v * v / 6.0f;
      return previous;
    };
    auto store = [](float v) {
      // The filtered signal is small, so it is scaled by 196608 and clamped to the 16-bit range.
      float s = v * 65536.0f * 3.0f;
      if (s > 32767.0f) s = 32767.0f;
      if (s < -32768.0f) s = -32768.0f;
      return int16_t(s);
    };
    for (int i = 0; i < 65536; i++) {
      float v = step(i);
      if (i >= 16384) out[i] = store(v);
    }
    for (int i = 0; i < 16384; i++) out[i] = store(step(i));
    return 65536;
  }
  return 0;
}

void synthsounds(int slot, float referencedistance) {
  if (slot < 0 || slot >= maxsoundslots) return;
  soundslots[slot].referencedistance = referencedistance;
  int kind = -1;
  // Only the ten tone slots and the sawtooth slot are synthesized. Any other slot just keeps the
  // reference distance.
  if (slot >= dialtonesounds && slot < dialtonesounds + 10) kind = slot - dialtonesounds;
  else if (slot == sawtoothsound) kind = synthdrone;
  if (kind < 0 || !audioon) return;
  int count = buildsynthsound(kind, soundscratch);
  setsoundsamples(slot, soundscratch, count, synthrate, referencedistance);
}

// ---------------------------------------------------------------------------
// Sources.

static int startsource(int slot, const float *position, const float *velocity, float gain,
                       float pitch, int looping, int owner, int key) {
  if (gain < 0) gain = 0;
  if (pitch < 0) pitch = 0;
  // Takes the first free pool entry. Callers must have checked activesources < availablesources
  // (canplay does this).
  int index = activesources;
  soundsource &s = soundsources[index];
  s.slot = slot;
  s.looping = looping;
  s.owner = owner;
  s.key = key;
  ALuint source = s.source;
  alSourceStop(source);
  alSourcei(source, AL_BUFFER, ALint(soundslots[slot].buffer));
  alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
  alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
  alSourcefv(source, AL_POSITION, position);
  float v[3] = {0, 0, 0};
  // Velocities arrive per tick and OpenAL takes them per second.
  if (velocity) vectorscale(v, velocity, tickspersecond);
  alSourcefv(source, AL_VELOCITY, v);
  // Pitch is clamped to 0–2 and gain to 0–1.
  alSourcef(source, AL_PITCH, pitch < 2 ? pitch : 2);
  alSourcef(source, AL_GAIN, gain < 1 ? gain : 1);
  alSourcef(source, AL_REFERENCE_DISTANCE, soundslots[slot].referencedistance);
  alSourcePlay(source);
  activesources++;
  return index;
}

static int soundcopies(int slot) {
  int copies = 0;
  for (int i = 0; i < activesources; i++)
    if (soundsources[i].slot == slot) copies++;
  return copies;
}

static int canplay(int slot, const float *position) {
  if (!audioon || !position) return 0;
  if (slot < 0 || slot >= maxsoundslots || !soundslots[slot].loaded) return 0;
  // Only the first numsoundbuffers slots ever got buffer names in createaudiosources.
  if (slot >= numsoundbuffers) return 0;
  return activesources < availablesources;
}

int playsound(int slot, const float *position, const float *velocity, float gain, float pitch) {
  if (!canplay(slot, position)) return -1;
  if (soundcopies(slot) >= maxsoundcopies) return -1;
  // Unowned one-shot sounds beyond soundradius from the camera are not started at all.
  if (distance(position, camera.position) > soundradius) return -1;
  return startsource(slot, position, velocity, gain, pitch, 0, -1, 0);
}

int playsoundowned(int slot, const float *position, const float *velocity, float gain,
                   float pitch, int looping, int owner, int key) {
  if (!canplay(slot, position)) return -1;
  // With an owner there is no copy limit and no radius check. A source already running for the
  // same owner and key is returned instead, so calling this every frame keeps a single loop going
  // rather than restarting it.
  if (owner == -1) {
    if (soundcopies(slot) >= maxsoundcopies) return -1;
  } else {
    for (int i = 0; i < activesources; i++)
      if (soundsources[i].owner == owner && soundsources[i].key == key) return i;
  }
  return startsource(slot, position, velocity, gain, pitch, looping, owner, key);
}

// A swap-remove: the last record fills the hole and takes the stopped source's AL name into the
// tail slot, so every generated name stays in the array exactly once.
void removesoundsource(int index) {
  if (!audioon || index < 0 || index >= activesources) return;
  ALuint stopped = soundsources[index].source;
  alSourceStop(stopped);
  activesources--;
  if (index != activesources) {
    soundsources[index] = soundsources[activesources];
    soundsources[activesources].source = stopped;
  }
  soundsources[activesources].slot = -1;
  soundsources[activesources].owner = -1;
  soundsources[activesources].looping = 0;
}

// Every source an object owns loses its owner and stops; the release step removes it.
static void disownsources(int object) {
  for (int i = 0; i < activesources; i++) {
    if (soundsources[i].owner != object) continue;
    soundsources[i].owner = -1;
    soundsources[i].looping = 0;
    alSourceStop(soundsources[i].source);
  }
}

// ---------------------------------------------------------------------------
// The per-frame update.

static int readsoundobject(int index, soundobject *object) {
  // Zeroed first, so a failed read gives inactive, silent fields.
  memset(object, 0, sizeof *object);
  if (!soundworld.readobject || index < 0) return 0;
  if (!soundworld.readobject(index, object)) return 0;
  return object->active;
}

static int soundobjectcount() {
  return soundworld.numobjects ? soundworld.numobjects() : 0;
}

static int enginesoundof(int kind) {
  if (kind == soundhelicopter) return helicoptersound;
  if (kind == soundtrainbody) return sawtoothsound;
  return enginesound;
}

static float skidamount(const soundobject &object) {
  // The sum of the four skid values times 8; the 0.125 thresholds below mean a total skid above
  // 1/64.
  return 8.0f * (object.skid[0] + object.skid[1] + object.skid[2] + object.skid[3]);
}

static void updateenginelist(const float *listener) {
  soundobject object;
  // An entry whose object was deleted, or that makes no sound at all (engine off and not
  // skidding), leaves the list and its loops stop: a dead entry would hold its place (and
  // its stale position) against every running engine. A car whose engine is off but
  // which still slides keeps its place, so its squeal goes on.
  int kept = 0;
  for (int i = 0; i < numengines; i++) {
    int index = enginelist[i];
    if (readsoundobject(index, &object) &&
        (object.enginespeed > 0 || skidamount(object) > 0.125f)) {
      enginelist[kept++] = index;
    } else {
      disownsources(index);
    }
  }
  numengines = kept;

  // Every active object with a running engine is added (bogies are excluded). When the list is
  // full, the newcomer replaces the nearest of the entries that are farther from the listener than
  // it is. For example, with entries at 10, 30 and 50 and a newcomer at 20, the one at 30 is
  // replaced.
  int count = soundobjectcount();
  for (int o = 0; o < count; o++) {
    if (!readsoundobject(o, &object)) continue;
    if (object.kind == soundtrainbogie || !(object.enginespeed > 0)) continue;
    int listed = 0;
    for (int i = 0; i < numengines; i++)
      if (enginelist[i] == o) listed = 1;
    if (listed) continue;
    if (numengines < maxenginelist) {
      enginelist[numengines++] = o;
      continue;
    }
    float d = distance(object.position, listener);
    int nearest = -1;
    float nearestdistance = 0;
    for (int i = 0; i < numengines; i++) {
      soundobject other;
      readsoundobject(enginelist[i], &other);
      float od = distance(other.position, listener);
      if (od > d && (nearest < 0 || od < nearestdistance)) {
        nearest = i;
        nearestdistance = od;
      }
    }
    if (nearest < 0) continue;
    disownsources(enginelist[nearest]);
    enginelist[nearest] = o;
  }

  for (int i = 0; i < numengines; i++) {
    int index = enginelist[i];
    readsoundobject(index, &object);
    // Key 0 is the engine loop and key 1 the squeal. Both are requested every frame, and
    // playsoundowned returns the existing source once it runs.
    playsoundowned(enginesoundof(object.kind), object.position, object.velocity, 0.5f, 1, 1,
                   index, 0);
    float skid = skidamount(object);
    if (skid > 0.125f)
      playsoundowned(tiresquealsound, object.position, object.velocity, skid, 1, 1, index, 1);
  }
}

static void updateownedsources() {
  int seated = soundworld.localseated ? soundworld.localseated() : 0;
  soundobject object;
  for (int i = 0; i < activesources; i++) {
    soundsource &s = soundsources[i];
    if (s.owner < 0) continue;
    if (!readsoundobject(s.owner, &object)) {
      alSourceStop(s.source);
      s.looping = 0;
      continue;
    }
    // The object's rows are read as a 3×3 matrix whose second and third rows are taken as up and
    // back.
    const float *up = object.rows + 3, *back = object.rows + 6;
    float position[3], velocity[3];
    vectorscale(velocity, object.velocity, tickspersecond);
    if (s.key == 0) {
      // The engine sits 2.5 units opposite the back row and 0.25 down. For example, enginespeed
      // 512 gives pitch 512/2048 + 0.25 = 0.5 and gain 8, capped to 0.5.
      vectormultiplyadd(position, object.position, back, -2.5f);
      vectormultiplyadd(position, position, up, -0.25f);
      float pitch = object.enginespeed / 2048.0f + 0.25f;
      float gain = object.enginespeed / 64.0f;
      // A train body may reach gain 1. Its pitch is raised to at least 0.125 and then halved.
      if (object.kind == soundtrainbody) {
        if (gain > 1) gain = 1;
        if (pitch < 0.125f) pitch = 0.125f;
        pitch *= 0.5f;
      } else if (gain > 0.5f) {
        gain = 0.5f;
      }
      if (seated) gain *= 0.5f;
      if (gain < 0) gain = 0;
      if (pitch < 0) pitch = 0;
      if (pitch > 2) pitch = 2;
      alSourcef(s.source, AL_PITCH, pitch);
      alSourcef(s.source, AL_GAIN, gain);
    } else {
      vectormultiplyadd(position, object.position, back, 0.125f);
      vectormultiplyadd(position, position, up, -0.25f);
      float gain = skidamount(object);
      if (gain > 0.75f) gain = 0.75f;
      if (seated) gain *= 0.5f;
      alSourcef(s.source, AL_PITCH, 1);
      alSourcef(s.source, AL_GAIN, gain);
      // A fading squeal stops and loses its loop flag, so releasesources frees it.
      if (gain < 0.125f) {
        alSourceStop(s.source);
        s.looping = 0;
      }
    }
    alSourcefv(s.source, AL_POSITION, position);
    alSourcefv(s.source, AL_VELOCITY, velocity);
  }
}

static void releasesources() {
  for (int i = 0; i < activesources;) {
    ALint state = AL_STOPPED;
    alGetSourcei(soundsources[i].source, AL_SOURCE_STATE, &state);
    // Stopped sources that still loop are kept, since they are owned loops that remain in use.
    if (state != AL_PLAYING && !soundsources[i].looping) {
      removesoundsource(i);  // the last record moved here: look at this index again
    } else {
      i++;
    }
  }
}

float voicedistancegain(int mode, int phone, float d, float *referencedistance) {
  // Each row holds the reference distance, the radius of full gain and the length of the fade
  // beyond it; phones use the last row. For example, mode 1 at distance 48 gives 1 − (48 − 32)/32
  // = 0.5.
  static const float ranges[4][3] = {{2, 4, 4}, {6, 32, 32}, {16, 96, 32}, {0.5f, 1, 1}};
  const float *r = phone ? ranges[3] : ranges[clampvoicemode(mode)];
  if (referencedistance) *referencedistance = r[0];
  // Written as a negation, so a NaN distance gives full gain.
  if (!(d > r[1])) return 1;
  float gain = 1 - (d - r[1]) / r[2];
  return gain > 0 ? gain : 0;
}

void feedvoicechannel(int c, int player) {
  if (c < 0 || c >= numvoicechannels) return;
  const voicerecord *record = getvoicerecord(player);
  if (!record) return;
  voicechannel &channel = voicechannels[c];
  channel.writeposition = voicewriteposition(record);
  for (int f = 0; f < voiceframes; f++) {
    int length = voiceframelength(record, f);
    channel.lengths[f] = length;
    channel.modes[f] = voiceframemode(record, f);
    if (length) memcpy(channel.frames[f], record->frames[f], size_t(length));
  }
}

static void updatevoicechannel(int c, const float *listener) {
  voicechannel &channel = voicechannels[c];
  // The ring positions are masked, which relies on voiceframes being a power of two.
  channel.writeposition &= voiceframes - 1;
  channel.readposition &= voiceframes - 1;
  int ahead = channel.writeposition - channel.readposition;
  if (ahead < 0) ahead += voiceframes;
  // The reader is kept between 4 and 24 frames behind the writer; outside that window it jumps to
  // 8 behind. For example, with the writer at 40 and the reader at 10, ahead is 30, so the reader
  // moves to 32.
  if (ahead < 4 || ahead > 24) channel.readposition = (channel.writeposition - 8) & (voiceframes - 1);

  if (channel.source < 0) {
    // Fed but never heard: the frames are still consumed in step with the writer.
    return;
  }
  ALuint source = ALuint(channel.source);
  ALint processed = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  // Each buffer the source has finished is refilled with voicestreamframes decoded frames and
  // queued again. The channel's mode ends up as that of the last frame decoded.
  for (int b = 0; b < processed; b++) {
    ALuint buffer = 0;
    alGetError();
    alSourceUnqueueBuffers(source, 1, &buffer);
    if (alGetError() != AL_NO_ERROR) break;
    for (int f = 0; f < voicestreamframes; f++) {
      int frame = channel.readposition;
      channel.mode = clampvoicemode(channel.modes[frame]);
      decodevoice(c, c, frame);
      memcpy(soundscratch + f * voiceframesamples, channel.pcm[frame],
             voiceframesamples * sizeof(int16_t));
      channel.readposition = (channel.readposition + 1) & (voiceframes - 1);
    }
    alBufferData(buffer, AL_FORMAT_MONO16, soundscratch, voicestreamsamples * sizeof(int16_t),
                 voicerate);
    alSourceQueueBuffers(source, 1, &buffer);
  }

  alSourcefv(source, AL_POSITION, channel.position);
  alSourcefv(source, AL_VELOCITY, listenervelocity);
  float referencedistance = 1;
  float gain = voicedistancegain(channel.mode, channel.phone >= 0, distance(channel.position, listener),
                                 &referencedistance);
  alSourcef(source, AL_REFERENCE_DISTANCE, referencedistance);
  alSourcef(source, AL_GAIN, gain);
  alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
  ALint state = AL_STOPPED;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  if (channel.active) {
    if (state != AL_PLAYING) alSourcePlay(source);
  } else if (state == AL_PLAYING) {
    alSourceStop(source);
  }
}

void updatesound(const float *position, const float *rotation, const float *velocity) {
  if (!audioon || !position || !rotation) return;
  const float *up = rotation + 3, *back = rotation + 6;

  // 1. Where each voice comes from.
  int intermission = roundstate == 3;
  for (int c = 0; c < numvoicechannels; c++) {
    voicechannel &channel = voicechannels[c];
    if (!channel.active) continue;
    int placed = 0;
    if (channel.human >= 0 && !intermission && soundworld.humanhead)
      placed = soundworld.humanhead(channel.human, channel.position);
    if (!placed && channel.phone >= 0 && soundworld.itemposition)
      placed = soundworld.itemposition(channel.phone, channel.position);
    // Without a head or an item to place it, the voice sits 4 units along the direction opposite
    // the back row, the same direction the listener faces.
    if (!placed) vectormultiplyadd(channel.position, position, back, -4.0f);
  }

  // 2. The listener.
  alListenerfv(AL_POSITION, position);
  // The facing vector is the negated back row.
  float orientation[6] = {-back[0], -back[1], -back[2], up[0], up[1], up[2]};
  alListenerfv(AL_ORIENTATION, orientation);
  listenervelocity[0] = listenervelocity[1] = listenervelocity[2] = 0;
  if (velocity) vectorscale(listenervelocity, velocity, tickspersecond);
  alListenerfv(AL_VELOCITY, listenervelocity);

  // 3. Master gain: the last second of a round fades out, the intermission is silent.
  float factor = 1;
  if (roundstate == 2) {
    // Without the hook, 60 ticks left gives a factor of 1, so there is no fade.
    int left = soundworld.roundticksleft ? soundworld.roundticksleft() : 60;
    factor = float(left) / 60.0f;
    if (factor < 0) factor = 0;
    if (factor > 1) factor = 1;
  } else if (roundstate == 3) {
    factor = 0;
  }
  float volume = float(soundvolume) * factor / 100.0f;
  // The volume is squared: soundvolume 50 gives a listener gain of 0.25.
  alListenerf(AL_GAIN, volume * volume);

  // 4, 5. The engine list and its loops; 6. the owned sources follow their objects.
  updateenginelist(position);
  updateownedsources();
  // 7. Finished sources go back to the pool.
  releasesources();
  // 8. The voice channels.
  for (int c = 0; c < numvoicechannels; c++) updatevoicechannel(c, position);
}

void startvoicestreams() {
  if (!audioon) return;
  for (int c = 0; c < numvoicechannels; c++) {
    voicechannel &channel = voicechannels[c];
    if (channel.source < 0) continue;
    ALuint source = ALuint(channel.source);
    // Whatever an earlier game left queued goes first: a rewound source is back at its
    // start, gives up its whole queue and counts nothing queued after as played.
    alSourceRewind(source);
    alSourcei(source, AL_BUFFER, 0);
    for (int b = 0; b < voicestreambuffers; b++) {
      ALuint buffer = channel.buffers[b];
      // Every stream buffer is primed with channel pcm data, so the processed count starts rising
      // and updatevoicechannel begins refilling them.
      alBufferData(buffer, AL_FORMAT_MONO16, &channel.pcm[0][0],
                   voicestreamsamples * int(sizeof(int16_t)), voicerate);
      alSourceQueueBuffers(source, 1, &buffer);
    }
  }
}

void endgamesound() {
  numengines = 0;
  if (!audioon) return;
  // Removing from the end means each removal takes the tail record, so no swap happens.
  for (int i = activesources - 1; i >= 0; i--) removesoundsource(i);
  for (int c = 0; c < numvoicechannels; c++) {
    voicechannels[c].active = 0;
    if (voicechannels[c].source >= 0) alSourceStop(ALuint(voicechannels[c].source));
  }
}

}  // namespace qv

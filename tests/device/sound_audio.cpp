// Sound through OpenAL Soft's loopback device: what the mixer renders is read back and
// measured, so gains, refusals and streams are checked on real output.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frame/config.h"
#include "device/sound.h"
#include "device/textures.h"
#include "device/voice.h"
#include "frame/frame.h"
#include "gameplay/gameplay.h"
#include "tests/support/testsupport.h"
#include "tools/sounds.h"
#include "program/assets.h"
#include "frame/services.h"

using namespace qv;

namespace {

// At this rate a 441 Hz tone is exactly 100 samples per cycle, so one second of it holds whole
// cycles and loops without a click.
constexpr int outputrate = 44100;
const double twopi = 6.283185307179586;

// The loopback device mixes only when asked. These extension entry points are looked up in SetUp,
// and the tests read the mixer's output through them.
LPALCLOOPBACKOPENDEVICESOFT loopbackopen = nullptr;
LPALCRENDERSAMPLESSOFT loopbackrender = nullptr;
ALCdevice *loopback = nullptr;

// Pulls mono float samples out of the mixer. Each call also moves the device's clock on by samples
// / 44100 seconds, so the tests use it to let sounds play or run out.
std::vector<float> render(int samples) {
  std::vector<float> out(static_cast<size_t>(samples), 0.0f);
  loopbackrender(loopback, out.data(), samples);
  return out;
}

// from lets a measurement skip the start of a render. When nothing is left after from, the result
// is 0.
double rms(const std::vector<float> &w, size_t from = 0) {
  double sum = 0;
  for (size_t i = from; i < w.size(); i++) sum += double(w[i]) * w[i];
  return w.size() > from ? sqrt(sum / double(w.size() - from)) : 0.0;
}

// Power of one frequency in a block (Goertzel), normalised by the block length.
template <typename T>
double goertzel(const T *x, int n, double frequency, double rate) {
  // k is 2cos(ω), and the last two recurrence states give the power at that frequency. Dividing by
  // n squared makes a sine of amplitude A measure about A² / 4: for A = 8192 that is 16777216.
  double k = 2 * cos(twopi * frequency / rate), s1 = 0, s2 = 0;
  for (int i = 0; i < n; i++) {
    double s = double(x[i]) + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return power / (double(n) * n);
}

std::vector<int16_t> sine(int count, double frequency, double rate, double amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(count));
  // lrint rounds to the nearest sample. An amplitude of 16000 stays inside int16.
  for (int i = 0; i < count; i++) out[size_t(i)] = int16_t(lrint(amplitude * sin(twopi * frequency * i / rate)));
  return out;
}

const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float origin[3] = {0, 0, 0};

// Objects the sound update reads through its hooks.
soundobject objects[16];
int objectcount = 0;
int numobjectshook() { return objectcount; }
int readobjecthook(int index, soundobject *out) {
  if (index < 0 || index >= objectcount) return 0;
  *out = objects[index];
  return 1;
}
float headposition[3];
// Reports the same head position whatever index is asked for.
int headhook(int, float *position) {
  memcpy(position, headposition, sizeof headposition);
  return 1;
}
int ticksleft = 0;
int ticksleftfunction() { return ticksleft; }

// An active car at (x, 0, z) with identity rows, the given engine speed and zero skid.
soundobject car(float x, float z, float enginespeed) {
  soundobject o = {};
  o.active = 1;
  o.kind = soundcar;
  o.position[0] = x;
  o.position[2] = z;
  memcpy(o.rows, identity, sizeof identity);
  o.enginespeed = enginespeed;
  return o;
}

class Sound : public ::testing::Test {
 protected:
  // Opens a loopback device with mono float output at 44100 Hz, then requires createaudiosources
  // to fill the whole pool. The resets after it put the camera, volume, round state, world hooks
  // and slot numbers back to one known state. The final updatesound then applies that state to the
  // listener.
  void SetUp() override {
    loopbackopen = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    loopbackrender = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ASSERT_NE(loopbackopen, nullptr);
    ASSERT_NE(loopbackrender, nullptr);
    loopback = loopbackopen(nullptr);
    ASSERT_NE(loopback, nullptr);
    const int attributes[] = {ALC_FREQUENCY, outputrate, ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT,
                              ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, 0};
    ASSERT_EQ(openaudiodevice(loopback, attributes, 0), 1);
    EXPECT_EQ(audioon, 1);
    EXPECT_EQ(hasaudiodevice, 1);
    createaudiosources();
    ASSERT_EQ(availablesources, maxsoundsources);

    memset(&camera, 0, sizeof camera);
    memcpy(camera.rows, identity, sizeof identity);
    soundvolume = 100;
    roundstate = 0;
    soundworld = {};
    objectcount = 0;
    numengines = 0;
    enginesound = 8;
    tiresquealsound = 10;
    helicoptersound = 41;
    sawtoothsound = 42;
    dialtonesounds = 28;
    updatesound(camera.position, camera.rows, nullptr);
  }
  void TearDown() override {
    // The game state is cleared before the device closes, and audioon must drop back to 0.
    endgamesound();
    closeaudio();
    soundworld = {};
    EXPECT_EQ(audioon, 0);
  }

  // A slot holding a one-second 441 Hz tone (whole cycles, so it can loop).
  void loadtone(int slot, float referencedistance, float seconds = 1.0f) {
    // The tone is 16000 of int16 full scale. referencedistance is the distance at which the slot
    // is heard at full level.
    std::vector<int16_t> tone = sine(int(outputrate * seconds), 441, outputrate, 16000);
    ASSERT_EQ(setsoundsamples(slot, tone.data(), int(tone.size()), outputrate, referencedistance), 1);
  }
};

TEST_F(Sound, NinthCopyAndFarSoundsAreRefused) {
  loadtone(0, 10);
  float near[3] = {0, 0, -5};
  // Each copy takes the next free source: 0 to 7. The ninth copy of one slot is refused even
  // though the pool has room.
  for (int i = 0; i < maxsoundcopies; i++) EXPECT_EQ(playsound(0, near, nullptr, 1, 1), i);
  EXPECT_EQ(playsound(0, near, nullptr, 1, 1), -1);
  EXPECT_EQ(activesources, 8);
  // Another sound still plays.
  loadtone(1, 10);
  EXPECT_EQ(playsound(1, near, nullptr, 1, 1), 8);
  // The edge of the audible radius.
  float farpoint[3] = {0, 0, -512.01f};
  float edge[3] = {0, 0, -511.99f};
  EXPECT_EQ(playsound(1, farpoint, nullptr, 1, 1), -1);
  EXPECT_EQ(playsound(1, edge, nullptr, 1, 1), 9);
  // Unloaded, out of range and unbuffered slots.
  EXPECT_EQ(playsound(5, near, nullptr, 1, 1), -1);
  EXPECT_EQ(playsound(-1, near, nullptr, 1, 1), -1);
  EXPECT_EQ(playsound(1024, near, nullptr, 1, 1), -1);
  EXPECT_EQ(playsound(300, near, nullptr, 1, 1), -1);
  EXPECT_EQ(activesources, 10);
}

TEST_F(Sound, RefusedCopyPlaysAgainOnceOneEnds) {
  std::vector<int16_t> blip = sine(2205, 441, outputrate, 16000);  // 50 ms
  ASSERT_EQ(setsoundsamples(3, blip.data(), int(blip.size()), outputrate, 10), 1);
  for (int i = 0; i < maxsoundcopies; i++) ASSERT_GE(playsound(3, origin, nullptr, 1, 1), 0);
  ASSERT_EQ(playsound(3, origin, nullptr, 1, 1), -1);
  std::vector<float> out = render(1024);
  EXPECT_GT(rms(out, 512), 0.01) << "the eight copies are heard";
  // Another 4410 samples, 100 ms, carry the 50 ms blips well past their end. The update then hands
  // the stopped one-shots back, which frees the copy count again.
  render(outputrate / 10);
  updatesound(camera.position, camera.rows, nullptr);
  EXPECT_EQ(activesources, 0) << "finished one-shots go back to the pool";
  EXPECT_GE(playsound(3, origin, nullptr, 1, 1), 0);
}

TEST_F(Sound, FarSoundIsSilentAndGainFollowsTheReferenceDistance) {
  loadtone(0, 10);
  float farpoint[3] = {0, 0, -512.01f};
  EXPECT_EQ(playsound(0, farpoint, nullptr, 1, 1), -1);
  std::vector<float> out = render(4096);
  EXPECT_EQ(rms(out), 0.0) << "nothing was started";

  float atreference[3] = {0, 0, -10};
  int s = playsound(0, atreference, nullptr, 1, 1);
  ASSERT_GE(s, 0);
  // The first 2048 samples are skipped. Removing the source and rendering 1024 more keeps the
  // first sound out of the second measurement.
  double full = rms(render(8192), 2048);
  removesoundsource(s);
  render(1024);
  float at40[3] = {0, 0, -40};
  ASSERT_GE(playsound(0, at40, nullptr, 1, 1), 0);
  double quarter = rms(render(8192), 2048);
  EXPECT_GT(full, 0.05);
  // From the reference distance of 10 to 40, inverse distance gives 10 / 40 = 0.25.
  EXPECT_NEAR(quarter / full, 0.25, 0.02) << "inverse distance from the slot's 10 units";
}

TEST_F(Sound, GainAndPitchAreClamped) {
  loadtone(0, 10);
  // A gain of 5 is cut to 1 and a pitch of 7 to 2. A gain of -1 later becomes 0.
  int s = playsound(0, origin, nullptr, 5, 7);
  ASSERT_GE(s, 0);
  float gain = 0, pitch = 0;
  alGetSourcef(soundsources[s].source, AL_GAIN, &gain);
  alGetSourcef(soundsources[s].source, AL_PITCH, &pitch);
  EXPECT_FLOAT_EQ(gain, 1);
  EXPECT_FLOAT_EQ(pitch, 2);
  float velocity[3] = {0.5f, 0, 0}, alvelocity[3];
  s = playsound(0, origin, velocity, -1, -1);
  ASSERT_GE(s, 0);
  alGetSourcef(soundsources[s].source, AL_GAIN, &gain);
  alGetSourcefv(soundsources[s].source, AL_VELOCITY, alvelocity);
  EXPECT_FLOAT_EQ(gain, 0);
  // 0.5 units per tick reads as 30 units per second, that is 60 ticks a second.
  EXPECT_FLOAT_EQ(alvelocity[0], 30) << "velocity per tick becomes per second";
}

TEST_F(Sound, PoolIsSharedAndRemovalKeepsEverySourceName) {
  std::set<unsigned> names;
  for (int i = 0; i < availablesources; i++) names.insert(soundsources[i].source);
  ASSERT_EQ(names.size(), size_t(maxsoundsources));
  for (int slot = 0; slot < 5; slot++) loadtone(slot, 10);
  // 32 plays over 5 slots give at most 7 copies of any slot, so the copy limit of 8 never
  // interferes and only the full pool refuses the next one.
  for (int i = 0; i < maxsoundsources; i++) ASSERT_EQ(playsound(i % 5, origin, nullptr, 1, 1), i);
  EXPECT_EQ(playsound(0, origin, nullptr, 1, 1), -1) << "pool full";
  // Taking records out of the middle moves the last one in.
  unsigned last = soundsources[31].source;
  // A removed record is overwritten by the last one. Its source name is kept in the pool beyond
  // the active count, so no name is lost or duplicated.
  removesoundsource(3);
  EXPECT_EQ(soundsources[3].source, last);
  removesoundsource(0);
  removesoundsource(activesources - 1);
  // Index 99 is outside the pool and is ignored, leaving 32 - 3 = 29.
  removesoundsource(99);
  EXPECT_EQ(activesources, 29);
  std::set<unsigned> after;
  for (int i = 0; i < availablesources; i++) after.insert(soundsources[i].source);
  EXPECT_EQ(after, names);
}

TEST_F(Sound, OwnedSoundIsOnePerOwnerAndKey) {
  loadtone(8, 10);
  float far[3] = {0, 0, -2000};
  // In the arguments after pitch, 1 makes the source loop and 4 and 0 are the owner and key that
  // ownedby matches. Owned sounds are started even at 2000 units.
  int a = playsoundowned(8, far, nullptr, 0.5f, 1, 1, 4, 0);
  ASSERT_GE(a, 0) << "owned sounds have no distance limit";
  // The same owner and key return the source already playing rather than a second one.
  EXPECT_EQ(playsoundowned(8, origin, nullptr, 1, 1, 1, 4, 0), a);
  int b = playsoundowned(8, origin, nullptr, 1, 1, 1, 4, 1);
  EXPECT_NE(b, a);
  EXPECT_EQ(activesources, 2);
  EXPECT_EQ(soundsources[a].looping, 1);
  // With owner -1 the copy limit applies: 2 owned copies + 6 more = 8, and the next is refused.
  for (int i = 0; i < maxsoundcopies - 2; i++) EXPECT_GE(playsoundowned(8, origin, nullptr, 1, 1, 0, -1, 0), 0);
  EXPECT_EQ(playsoundowned(8, origin, nullptr, 1, 1, 0, -1, 0), -1) << "no owner: eight copies";
}

TEST_F(Sound, KeypadDigitHoldsExactlyItsTwoTones) {
  static const double rows[4] = {697, 770, 852, 941};
  static const double columns[3] = {1209, 1336, 1477};
  // The keypad layout: digit 0 uses row 3 and column 1, and digits 1 to 9 fill rows 0 to 2 from
  // left to right.
  static const int rowof[10] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2};
  static const int columnof[10] = {1, 0, 1, 2, 0, 1, 2, 0, 1, 2};
  static int16_t buffer[soundscratchsize];
  for (int digit = 0; digit < 10; digit++) {
    ASSERT_EQ(buildsynthsound(digit, buffer), 16384);
    int peak = 0;
    for (int i = 0; i < 16384; i++) peak = std::max(peak, std::abs(int(buffer[i])));
    // Two tones of amplitude 8192 can add up to at most 16384.
    EXPECT_LE(peak, 16384);
    double want = 8192.0 * 8192.0 / 4;  // a sine of amplitude A gives A^2 / 4
    for (int r = 0; r < 4; r++) {
      double p = goertzel(buffer, 16384, rows[r], synthrate);
      if (r == rowof[digit]) EXPECT_NEAR(p / want, 1.0, 0.05) << digit;
      else EXPECT_LT(p / want, 0.001) << "digit " << digit << " row " << rows[r];
    }
    for (int c = 0; c < 3; c++) {
      double p = goertzel(buffer, 16384, columns[c], synthrate);
      if (c == columnof[digit]) EXPECT_NEAR(p / want, 1.0, 0.05) << digit;
      else EXPECT_LT(p / want, 0.001) << "digit " << digit << " column " << columns[c];
    }
    // Loads the digit's slot with the given reference distance. The check below expects loaded and
    // referencedistance to match.
    synthsounds(dialtonesounds + digit, 0.25f);
    EXPECT_EQ(soundslots[dialtonesounds + digit].loaded, 1);
    EXPECT_FLOAT_EQ(soundslots[dialtonesounds + digit].referencedistance, 0.25f);
  }
  // The played digit is heard as the same pair.
  ASSERT_GE(playsound(dialtonesounds + 5, origin, nullptr, 1, 1), 0);
  std::vector<float> out = render(8192);
  // Digit 5 is row 1, 770 Hz. 852 Hz is the neighbouring row, which must be at least 100 times
  // weaker. The first 1024 samples are skipped.
  double on = goertzel(out.data() + 1024, 4096, 770, outputrate);
  double off = goertzel(out.data() + 1024, 4096, 852, outputrate);
  EXPECT_GT(on, 100 * off);
}

TEST_F(Sound, TrainDroneLoopsWithoutAJump) {
  static int16_t buffer[soundscratchsize];
  ASSERT_EQ(buildsynthsound(synthdrone, buffer), 65536);
  int largeststep = 0;
  double sum = 0;
  for (int i = 1; i < 65536; i++) {
    largeststep = std::max(largeststep, std::abs(buffer[i] - buffer[i - 1]));
    sum += double(buffer[i]) * buffer[i];
  }
  EXPECT_GT(sqrt(sum / 65536), 1000) << "the drone is heard";
  // The jump from the last sample back to the first may be no larger than the largest step inside
  // the buffer.
  int join = std::abs(int(buffer[0]) - int(buffer[65535]));
  EXPECT_LE(join, largeststep);
  // Its first and last samples continue each other: the join differs from the step just
  // before it no more than neighbouring steps differ.
  int before = buffer[65535] - buffer[65534];
  int across = buffer[0] - buffer[65535];
  int after = buffer[1] - buffer[0];
  EXPECT_LE(std::abs(across - before), std::abs(after - before) + 64);
  synthsounds(sawtoothsound, 32);
  EXPECT_EQ(soundslots[sawtoothsound].loaded, 1);
  // 11 and -1 are not numbers buildsynthsound builds, so it returns 0 samples.
  EXPECT_EQ(buildsynthsound(11, buffer), 0);
  EXPECT_EQ(buildsynthsound(-1, buffer), 0);
}

// The tick reaches the device through the sound service the open device registers.
TEST_F(Sound, TickSoundsGoThroughTheServiceWhileTheDeviceIsOpen) {
  loadtone(0, 10);
  EXPECT_GE(playgamesound(0, origin, nullptr, 1, 1), 0);
  EXPECT_EQ(activesources, 1);
  EXPECT_GE(playgamesoundowned(0, origin, nullptr, 1, 1, 1, 7, 0), 0);
  EXPECT_EQ(activesources, 2);
  const int device = hasaudiodevice;
  // The previous value is restored afterwards so the fixture's tear-down closes the device as
  // usual.
  hasaudiodevice = 0;  // a process without a sound device plays nothing from its ticks
  EXPECT_EQ(playgamesound(0, origin, nullptr, 1, 1), -1);
  hasaudiodevice = device;
}

TEST_F(Sound, RoutinesDoNothingWithoutAudio) {
  loadtone(0, 10);
  closeaudio();
  // Closing the device clears the sound service's play routine. From then on every call below does
  // nothing and returns -1 where it returns a value.
  EXPECT_EQ(soundservice.play, nullptr);
  EXPECT_EQ(playgamesound(0, origin, nullptr, 1, 1), -1);
  EXPECT_EQ(playsound(0, origin, nullptr, 1, 1), -1);
  EXPECT_EQ(playsoundowned(0, origin, nullptr, 1, 1, 1, 2, 0), -1);
  updatesound(camera.position, camera.rows, nullptr);
  removesoundsource(0);
  synthsounds(dialtonesounds, 0.25f);
  EXPECT_EQ(soundslots[dialtonesounds].loaded, 0);
  loadsound(0, "nothing.wav", 10);
  // Reopen for the fixture's tear-down.
  loopback = loopbackopen(nullptr);
  const int attributes[] = {ALC_FREQUENCY, outputrate, ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT,
                            ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, 0};
  ASSERT_EQ(openaudiodevice(loopback, attributes, 0), 1);
}

TEST_F(Sound, MasterGainFadesTheLastSecondAndSilencesTheIntermission) {
  soundworld.roundticksleft = ticksleftfunction;
  struct {
    int state, left, volume;
    float gain;
  } cases[] = {{0, 0, 100, 1}, {2, 600, 100, 1}, {2, 30, 100, 0.25f}, {2, 0, 100, 0},
               {2, -5, 100, 0}, {3, 600, 100, 0}, {1, 0, 50, 0.25f}, {2, 600, 0, 0}};
  for (const auto &c : cases) {
    roundstate = c.state;
    ticksleft = c.left;
    soundvolume = c.volume;
    updatesound(camera.position, camera.rows, nullptr);
    float gain = -1;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_NEAR(gain, c.gain, 1e-6) << "state " << c.state << " left " << c.left;
  }
  roundstate = 0;
}

TEST_F(Sound, ListenerFollowsTheCamera) {
  float position[3] = {10, 20, 30};
  // These rows give a listener facing -x with +y up. The velocity of -2 per tick reads back as
  // -120 per second.
  float rows[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};  // looking along -x
  float velocity[3] = {1, 0, -2};
  updatesound(position, rows, velocity);
  float p[3], o[6], v[3];
  alGetListenerfv(AL_POSITION, p);
  alGetListenerfv(AL_ORIENTATION, o);
  alGetListenerfv(AL_VELOCITY, v);
  EXPECT_FLOAT_EQ(p[1], 20);
  EXPECT_FLOAT_EQ(o[0], -1);
  EXPECT_FLOAT_EQ(o[4], 1);
  EXPECT_FLOAT_EQ(v[2], -120);
}

// The engine list and the vehicle loops.
class Engines : public Sound {
 protected:
  void SetUp() override {
    Sound::SetUp();
    // The helicopter and sawtooth loops use a reference distance of 32, the others 10. The object
    // hooks make the update read the local objects table.
    loadtone(enginesound, 10);
    loadtone(tiresquealsound, 10);
    loadtone(helicoptersound, 32);
    loadtone(sawtoothsound, 32);
    soundworld.numobjects = numobjectshook;
    soundworld.readobject = readobjecthook;
  }
  int ownedby(int object, int key) {
    // Returns the index of the source playing key k for object o, where key 0 is the engine and
    // key 1 the skid, or -1 if there is none.
    for (int i = 0; i < activesources; i++)
      if (soundsources[i].owner == object && soundsources[i].key == key) return i;
    return -1;
  }
  void update() { updatesound(camera.position, camera.rows, nullptr); }
};

TEST_F(Engines, NearerNinthCarTakesThePlaceOfTheNearestFartherOne) {
  // i * 20 + 20 puts object 2 at 60 units. That is the nearest of the cars farther than the new
  // one at 50.
  for (int i = 0; i < 8; i++) objects[i] = car(0, -20.0f * (i + 1), 300);  // 20 .. 160
  objectcount = 8;
  update();
  ASSERT_EQ(numengines, 8);
  EXPECT_EQ(activesources, 8);
  objects[8] = car(0, -50, 300);  // between the cars at 40 and 60
  // A skid of 0.1 reads as 0.8, following the same factor of 8 the other skid tests show.
  objects[8].skid[0] = 0.1f;
  objectcount = 9;
  int replaced = ownedby(2, 0);
  ASSERT_GE(replaced, 0);
  ALuint name = soundsources[replaced].source;
  update();
  int listed[8];
  memcpy(listed, enginelist, sizeof listed);
  EXPECT_EQ(std::count(listed, listed + 8, 8), 1);
  EXPECT_EQ(std::count(listed, listed + 8, 2), 0) << "the car at 60 gave up its place";
  EXPECT_EQ(ownedby(2, 0), -1);
  ALint state = AL_PLAYING;
  alGetSourcei(name, AL_SOURCE_STATE, &state);
  EXPECT_NE(state, AL_PLAYING) << "its loop stopped at once";
  EXPECT_GE(ownedby(8, 0), 0);
  EXPECT_GE(ownedby(8, 1), 0) << "0.8 of skid plays the squeal";
  update();
  // 8 engine loops + 1 squeal = 9. The stopped loop was counted until this update released it.
  EXPECT_EQ(activesources, 9) << "the stopped loop was released";
  // A car farther than every listed one waits.
  objects[9] = car(0, -500, 300);
  objectcount = 10;
  update();
  // The engine list already holds 8 cars, all nearer than 500 units, so this car gets no loop.
  EXPECT_EQ(ownedby(9, 0), -1);
}

TEST_F(Engines, DeletedAndSilentObjectsLeaveTheListSlidingCarsStay) {
  for (int i = 0; i < 8; i++) objects[i] = car(0, -20.0f * (i + 1), 300);
  objectcount = 8;
  update();
  ASSERT_EQ(numengines, 8);
  objects[3].active = 0;       // deleted
  objects[5].enginespeed = 0;  // engine off, still sliding
  objects[5].skid[0] = 0.05f;  // 0.4 of skid
  update();
  // The deleted car leaves the list. The car with its engine off stays, because it is still
  // sliding.
  EXPECT_EQ(numengines, 7);
  EXPECT_EQ(std::count(enginelist, enginelist + numengines, 3), 0);
  EXPECT_EQ(std::count(enginelist, enginelist + numengines, 5), 1);
  EXPECT_EQ(ownedby(3, 0), -1);
  int engine = ownedby(5, 0), skid = ownedby(5, 1);
  ASSERT_GE(engine, 0);
  ASSERT_GE(skid, 0) << "a listed car's skid plays whatever its engine does";
  float gain = 1;
  alGetSourcef(soundsources[engine].source, AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0);
  alGetSourcef(soundsources[skid].source, AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.4f);
  update();
  // The engine and skid of the sliding car play at gains 0 and 0.4. The count is 7 engine loops +
  // 1 skid = 8.
  EXPECT_EQ(activesources, 8) << "seven engine loops and one skid";
  // A new car far away now gets the deleted car's place although it is the farthest.
  objects[8] = car(0, -400, 300);
  objectcount = 9;
  update();
  EXPECT_EQ(numengines, 8);
  EXPECT_GE(ownedby(8, 0), 0);
  // Once the sliding car stops it makes no sound at all and gives its place up.
  objects[5].skid[0] = 0;
  // With neither engine nor skid, the car drops out of the list and both of its sources go.
  update();
  EXPECT_EQ(std::count(enginelist, enginelist + numengines, 5), 0);
  EXPECT_EQ(ownedby(5, 0), -1);
  EXPECT_EQ(ownedby(5, 1), -1);
}

TEST_F(Engines, GameEndEmptiesTheListAndThePool) {
  for (int i = 0; i < 4; i++) objects[i] = car(0, -20.0f * (i + 1), 300);
  objectcount = 4;
  update();
  ASSERT_EQ(numengines, 4);
  voicechannels[0].active = 1;
  // Clears the engine list and the source pool, and turns off voice channel 0.
  endgamesound();
  EXPECT_EQ(numengines, 0);
  EXPECT_EQ(activesources, 0);
  EXPECT_EQ(voicechannels[0].active, 0);
  // The next game's world has other objects under the same indices.
  objectcount = 0;
  // Object indices are reused by the next game, so an empty list must not bring old loops back.
  update();
  EXPECT_EQ(numengines, 0);
  EXPECT_EQ(activesources, 0);
}

TEST_F(Engines, SkidStopsBelowItsThresholdAndStartsAfresh) {
  objects[0] = car(0, -10, 300);
  objects[0].skid[1] = 0.05f;  // 0.4
  objectcount = 1;
  update();
  int skid = ownedby(0, 1);
  ASSERT_GE(skid, 0);
  float gain = 0;
  alGetSourcef(soundsources[skid].source, AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.4f);
  // 0.01 reads as 0.08, below the threshold, so the squeal stops and its source is freed at once.
  objects[0].skid[1] = 0.01f;  // 0.08
  update();
  EXPECT_EQ(ownedby(0, 1), -1);
  EXPECT_EQ(activesources, 1) << "released in the same update";
  // 0.2 reads as 1.6, but the gain is capped at 0.75, and a new skid source is started.
  objects[0].skid[1] = 0.2f;  // 1.6, heard at 0.75
  update();
  skid = ownedby(0, 1);
  ASSERT_GE(skid, 0);
  alGetSourcef(soundsources[skid].source, AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.75f);
}

TEST_F(Engines, LoopsFollowEngineSpeedAndType) {
  objects[0] = car(0, -10, 1024);
  objects[1] = car(0, -20, 16);
  objects[1].kind = soundtrainbody;
  objects[2] = car(0, -30, 4096);
  objects[2].kind = soundhelicopter;
  objects[3] = car(0, -40, 4096);
  objects[3].kind = soundtrainbogie;
  objectcount = 4;
  update();
  // Only the three engine-driven objects are listed. The bogie has no engine loop.
  EXPECT_EQ(numengines, 3) << "bogies have no engine sound";
  struct {
    int object, slot;
    float gain, pitch;
  } want[] = {{0, enginesound, 0.5f, 0.75f},
              {1, sawtoothsound, 0.25f, (16 / 2048.0f + 0.25f) * 0.5f},
              {2, helicoptersound, 0.5f, 2.0f}};
  for (const auto &w : want) {
    int s = ownedby(w.object, 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(soundsources[s].slot, w.slot);
    float gain, pitch, position[3];
    alGetSourcef(soundsources[s].source, AL_GAIN, &gain);
    alGetSourcef(soundsources[s].source, AL_PITCH, &pitch);
    alGetSourcefv(soundsources[s].source, AL_POSITION, position);
    EXPECT_FLOAT_EQ(gain, w.gain) << w.object;
    EXPECT_FLOAT_EQ(pitch, w.pitch) << w.object;
    // Each loop is placed 2.5 units from the object along z and 0.25 below it.
    EXPECT_FLOAT_EQ(position[2], objects[w.object].position[2] - 2.5f) << "behind the object";
    EXPECT_FLOAT_EQ(position[1], -0.25f);
  }
}

// Voice channels: the stream and its playback range.
TEST(VoiceRange, DistanceModesGiveFullFadingAndSilentRanges) {
  struct {
    int mode, phone;
    float d, gain, reference;
  } cases[] = {
      {2, 0, 0, 1, 16},      {2, 0, 96, 1, 16},   {2, 0, 112, 0.5f, 16}, {2, 0, 128, 0, 16},
      {2, 0, 500, 0, 16},    {1, 0, 32, 1, 6},    {1, 0, 48, 0.5f, 6},   {1, 0, 64, 0, 6},
      {0, 0, 4, 1, 2},       {0, 0, 6, 0.5f, 2},  {0, 0, 8, 0, 2},       {1, 1, 1, 1, 0.5f},
      {2, 1, 1.5f, 0.5f, 0.5f}, {0, 1, 2, 0, 0.5f}, {9, 0, 112, 0.5f, 16}, {-4, 0, 6, 0.5f, 2},
  };
  for (const auto &c : cases) {
    float reference = -1;
    EXPECT_NEAR(voicedistancegain(c.mode, c.phone, c.d, &reference), c.gain, 1e-6)
        << "mode " << c.mode << " phone " << c.phone << " at " << c.d;
    EXPECT_FLOAT_EQ(reference, c.reference);
  }
}

class Voice : public Sound {
 protected:
  void SetUp() override {
    Sound::SetUp();
    // Records are cleared before the streams start, so the stream buffers hold no frames left over
    // from an earlier test.
    initvoice();
    clearvoicerecords();
    startvoicestreams();  // as each game's start does
  }
  void TearDown() override {
    // The sound fixture's tear-down runs first, then closevoice.
    Sound::TearDown();
    closevoice();
  }
};

// Each game's start queues the four stream buffers of every channel once, whatever the
// last game left queued or playing.
TEST_F(Voice, EachGamesStartQueuesTheFourStreamBuffersOnce) {
  for (int game = 0; game < 3; game++) {
    if (game == 2) {
      // Plays the channel for 200 ms so the next start meets a source that is playing and has
      // processed buffers.
      voicechannels[0].active = 1;  // a game that ended with a voice still playing
      updatesound(camera.position, camera.rows, nullptr);
      render(outputrate / 5);
    }
    startvoicestreams();
    for (int c = 0; c < numvoicechannels; c++) {
      ALint queued = -1, processed = -1, state = 0;
      alGetSourcei(ALuint(voicechannels[c].source), AL_BUFFERS_QUEUED, &queued);
      alGetSourcei(ALuint(voicechannels[c].source), AL_BUFFERS_PROCESSED, &processed);
      alGetSourcei(ALuint(voicechannels[c].source), AL_SOURCE_STATE, &state);
      // Exactly voicestreambuffers queued and none processed means the buffers were unqueued and
      // queued again, not added to what was there.
      EXPECT_EQ(queued, voicestreambuffers) << "game " << game << " channel " << c;
      EXPECT_EQ(processed, 0) << "game " << game << " channel " << c;
      EXPECT_NE(state, AL_PLAYING);
    }
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
  }
  voicechannels[0].active = 0;
}

TEST_F(Voice, StreamTooFarAheadOrBehindJumpsToEightBehindItsWriter) {
  struct {
    int write, read, after;
  } cases[] = {{30, 5, 22},  {30, 6, 6},   {30, 26, 26}, {30, 27, 22}, {30, 30, 22},
               {2, 60, 60},  {2, 63, 58},  {5, 44, 61},  {70, 5, 62}};
  for (const auto &c : cases) {
    voicechannel &channel = voicechannels[2];
    channel.active = 0;  // a stopped stream: nothing is decoded, only the jitter control runs
    channel.writeposition = c.write;
    channel.readposition = c.read;
    updatesound(camera.position, camera.rows, nullptr);
    EXPECT_EQ(channel.readposition, c.after) << "write " << c.write << " read " << c.read;
  }
}

TEST_F(Voice, FeedingAChannelKeepsOnlyValidFrames) {
  voicerecord *record = getvoicerecord(9);
  // Position 130 is 2 in the ring of 64, which is where the channel's writer lands.
  record->writeposition = 130;
  for (int f = 0; f < voiceframes; f++) {
    record->lengths[f] = 20;
    record->modes[f] = 1;
    memset(record->frames[f], f, voiceframebytes);
  }
  // Lengths outside 0 to 256 are stored as 0, and 256 itself is kept with its bytes. Modes above 2
  // become 2 and modes below 0 become 0.
  record->lengths[1] = 257;
  record->lengths[2] = -3;
  record->lengths[3] = 256;
  record->modes[4] = 77;
  record->modes[5] = -77;
  feedvoicechannel(1, 9);
  const voicechannel &channel = voicechannels[1];
  EXPECT_EQ(channel.writeposition, 2);
  EXPECT_EQ(channel.lengths[0], 20);
  EXPECT_EQ(channel.lengths[1], 0);
  EXPECT_EQ(channel.lengths[2], 0);
  EXPECT_EQ(channel.lengths[3], 256);
  EXPECT_EQ(channel.frames[3][255], 3);
  EXPECT_EQ(channel.modes[4], 2);
  EXPECT_EQ(channel.modes[5], 0);
  // A channel of 8, a player of 256 and -1 for both are ignored.
  feedvoicechannel(8, 9);   // no such channel
  feedvoicechannel(1, 256);  // no such player
  feedvoicechannel(-1, -1);
  // A channel whose lengths were damaged elsewhere decodes silence, within its ring.
  voicechannels[1].lengths[7] = 100000;
  voicechannels[1].pcm[7][0] = 123;
  // A length beyond the frame size decodes to silence and is reset to 0. Frame index 64 and
  // channel 8 fall outside the ring and the channels and are ignored.
  decodevoice(1, 1, 7);
  EXPECT_EQ(voicechannels[1].pcm[7][0], 0);
  EXPECT_EQ(voicechannels[1].lengths[7], 0);
  decodevoice(1, 1, 64);
  decodevoice(8, 1, 0);
  decodevoice(1, 8, 0);
}

// A yelled stream placed by its speaker's head: rendered level against distance.
TEST_F(Voice, YellIsFullAt96HalfAt112AndGoneAt128) {
  // A speaker who keeps talking: two new frames of a steady tone every 40 ms.
  voicerecord *record = getvoicerecord(5);
  int written = 0;
  auto speak = [&](int frames) {
    for (int k = 0; k < frames; k++, written++) {
      int f = record->writeposition;
      for (int i = 0; i < voiceframesamples; i++)
        record->pcm[f][i] = int16_t(lrint(8000 * sin(twopi * 400 * (written * voiceframesamples + i) / voicerate)));
      encodevoice(5, f);
      record->modes[f] = 2;
      record->writeposition = (f + 1) & (voiceframes - 1);
    }
  };
  speak(8);
  ASSERT_GT(record->lengths[0], 0);
  soundworld.humanhead = headhook;
  voicechannel &channel = voicechannels[0];
  channel.active = 1;
  channel.player = 5;
  channel.human = 0;
  channel.phone = -1;
  channel.readposition = 0;

  auto levelat = [&](float d) {
    headposition[0] = 0;
    headposition[1] = 0;
    headposition[2] = -d;
    double level = 0;
    // Two frames every 40 ms match the render, so the stream neither starves nor runs ahead. Only
    // the last 10 of the 30 steps are averaged, after the stream has settled.
    for (int step = 0; step < 30; step++) {
      speak(2);
      feedvoicechannel(0, 5);
      updatesound(camera.position, camera.rows, nullptr);
      std::vector<float> out = render(outputrate / 25);  // 40 ms
      if (step >= 20) level += rms(out);
    }
    return level / 10;
  };
  double inside = levelat(8);  // within the reference distance: no attenuation
  ASSERT_GT(inside, 0.01) << "the stream is heard";
  EXPECT_EQ(channel.mode, 2);
  float gain = 0;
  double at96 = levelat(96);
  alGetSourcef(ALuint(channel.source), AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 1);
  double at112 = levelat(112);
  alGetSourcef(ALuint(channel.source), AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.5f);
  double at128 = levelat(128);
  alGetSourcef(ALuint(channel.source), AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0);
  // OpenAL's inverse distance from the yell's 16 units, times the range's gain.
  EXPECT_NEAR(at96 / inside, 16.0 / 96, 0.15 * 16.0 / 96);
  EXPECT_NEAR(at112 / inside, 0.5 * 16.0 / 112, 0.15 * 0.5 * 16.0 / 112);
  EXPECT_LT(at128 / inside, 0.001);
  // Inactive: the stream stops.
  channel.active = 0;
  updatesound(camera.position, camera.rows, nullptr);
  ALint state = AL_PLAYING;
  alGetSourcei(ALuint(channel.source), AL_SOURCE_STATE, &state);
  EXPECT_NE(state, AL_PLAYING);
}

TEST_F(Voice, VoiceWithoutASpeakerIsPlacedInFrontOfTheListener) {
  voicechannel &channel = voicechannels[3];
  channel.active = 1;
  channel.human = -1;
  channel.phone = -1;
  float position[3] = {5, 6, 7};
  float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  updatesound(position, rows, nullptr);
  EXPECT_FLOAT_EQ(channel.position[0], 5);
  // Without a speaker, the voice is placed 4 units ahead of the listener: z 7 becomes 3 with
  // identity rows.
  EXPECT_FLOAT_EQ(channel.position[2], 3);
  // A speaking human during the intermission is not followed either.
  soundworld.humanhead = headhook;
  headposition[0] = 100;
  channel.human = 4;
  // During round state 3 the head is not followed, and the channel keeps its earlier position.
  roundstate = 3;
  updatesound(position, rows, nullptr);
  EXPECT_FLOAT_EQ(channel.position[0], 5);
  roundstate = 0;
  updatesound(position, rows, nullptr);
  EXPECT_FLOAT_EQ(channel.position[0], 100);
}

// Every generated sound file loads through the game's loader as mono 16-bit.
TEST_F(Sound, GeneratedSoundFilesLoad) {
  qvtest::scratchfolder folder;
  ASSERT_FALSE(folder.path().empty());
  // Writes the generated files into the scratch folder. assignresourceids must run before
  // loadsound, as the asset load does.
  ASSERT_EQ(writesounds(folder.path().c_str()), 1);
  assignresourceids();  // the asset load's sound table
  for (int i = 0; i < numgeneratedsounds; i++) {
    int slot = 100 + i;
    loadsound(slot, generatedsounds[i].file, 10);
    EXPECT_EQ(soundslots[slot].loaded, 1) << generatedsounds[i].file;
    ALint channels = 0, bits = 0;
    alGetBufferi(soundslots[slot].buffer, AL_CHANNELS, &channels);
    alGetBufferi(soundslots[slot].buffer, AL_BITS, &bits);
    EXPECT_EQ(channels, 1) << generatedsounds[i].file;
    EXPECT_EQ(bits, 16) << generatedsounds[i].file;
  }
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), folder.path()) << "the loader returns to the start folder";
  // Every file the asset load names is made.
  std::set<std::string> made;
  for (int i = 0; i < numgeneratedsounds; i++) made.insert(generatedsounds[i].file);
  EXPECT_GE(numsoundfiles, 25);
  // Each file named in the asset table must be one of the generated files.
  for (int i = 0; i < numsoundfiles; i++) EXPECT_TRUE(made.count(soundfiles[i].file)) << soundfiles[i].file;
}

// WAV files of other layouts.
void writewav(const char *path, int channels, int bits, const std::vector<uint8_t> &data) {
  FILE *f = fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
  fwrite("RIFF", 1, 4, f);
  // A 44-byte PCM header: the RIFF size counts the 36 header bytes after it plus the data, then a
  // 16-byte fmt chunk (format 1, 11025 Hz, byte rate and block alignment from the channels and
  // bits), then the data chunk.
  u32(uint32_t(36 + data.size()));
  fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(uint16_t(channels));
  u32(11025);
  u32(uint32_t(11025 * channels * bits / 8));
  u16(uint16_t(channels * bits / 8));
  u16(uint16_t(bits));
  fwrite("data", 1, 4, f);
  u32(uint32_t(data.size()));
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

TEST_F(Sound, LoaderTakesOnlyOneChannelFiles) {
  qvtest::scratchfolder folder;
  ASSERT_EQ(mkdir("sound", 0755), 0);
  std::vector<uint8_t> data(4000, 0x80);
  writewav("sound/mono8.wav", 1, 8, data);
  writewav("sound/mono16.wav", 1, 16, data);
  writewav("sound/stereo16.wav", 2, 16, data);
  // 32-bit samples of a quarter of full scale: 1000 of them.
  std::vector<uint8_t> wide;
  // Each little-endian sample is 0x20000000, a quarter of 2^31.
  for (int i = 0; i < 1000; i++) wide.insert(wide.end(), {0, 0, 0, 0x20});
  writewav("sound/mono32.wav", 1, 32, wide);
  FILE *f = fopen("sound/broken.wav", "wb");
  fputs("RIFF....WAVE", f);
  fclose(f);
  struct {
    const char *file;
    int loaded, bits, bytes;
  } cases[] = {{"mono8.wav", 1, 8, 4000},     {"mono16.wav", 1, 16, 4000}, {"mono32.wav", 1, 16, 2000},
               {"stereo16.wav", 0, 0, 0},     {"broken.wav", 0, 0, 0},     {"missing.wav", 0, 0, 0}};
  int slot = 20;
  for (const auto &c : cases) {
    loadsound(slot, c.file, 3);
    EXPECT_EQ(soundslots[slot].loaded, c.loaded) << c.file;
    if (c.loaded) {
      ALint bits = 0, bytes = 0;
      alGetBufferi(soundslots[slot].buffer, AL_BITS, &bits);
      alGetBufferi(soundslots[slot].buffer, AL_SIZE, &bytes);
      EXPECT_EQ(bits, c.bits) << c.file;
      EXPECT_EQ(bytes, c.bytes) << c.file;
      EXPECT_FLOAT_EQ(soundslots[slot].referencedistance, 3);
    }
    slot++;
  }
  // The 32-bit samples keep their level: a quarter of full scale is 8192 in 16 bits.
  const int wideslot = 22;
  ASSERT_EQ(soundslots[wideslot].loaded, 1);
  const float here[3] = {0, 0, 0};
  ASSERT_GE(playsound(wideslot, here, nullptr, 1, 1), 0);
  std::vector<float> out = render(400);
  // Played at the listener at full gain, a quarter of full scale should render at about 0.25.
  EXPECT_NEAR(out[300], 0.25f, 0.02f);
  loadsound(256, "mono16.wav", 3);  // no buffer behind that slot
  EXPECT_EQ(soundslots[256].loaded, 0);
  // Without a "sound" folder the current folder is kept.
  qvtest::scratchfolder empty;
  // With no "sound" folder in the current folder, the loader stays where it is.
  loadsound(30, "mono16.wav", 3);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), empty.path());
}

}  // namespace

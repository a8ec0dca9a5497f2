// A running car heard through the hooks the program registers: the sound update finds it
// among the objects and plays its engine loop (and its skid loop while it slides) on
// OpenAL Soft's loopback device, whose output is read back.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "device/assetnumbers.h"
#include "device/sound.h"
#include "frame/eventwriters.h"
#include "frame/frame.h"
#include "physics/physics.h"
#include "program/hooks.h"
#include "vehicles/vehicles.h"

using namespace qv;

namespace {

constexpr int rate = 44100;

class vehiclesound_audio : public ::testing::Test {
 protected:
  LPALCRENDERSAMPLESSOFT renderer = nullptr;
  ALCdevice *device = nullptr;
  // The event writers as they were before the test; TearDown puts them back.
  eventwriterrecord savedwriters;
  void SetUp() override {
    // The loopback device and its render call are OpenAL Soft extensions, so both are looked up by
    // name with no device; the render call is kept for loudness().
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    renderer = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ASSERT_NE(open, nullptr);
    ASSERT_NE(renderer, nullptr);
    device = open(nullptr);
    ASSERT_NE(device, nullptr);
    // Mono float output at the test's rate, so each rendered sample is one float; the list ends
    // with a zero.
    const int attributes[] = {ALC_FREQUENCY, rate, ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT,
                              ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, 0};
    ASSERT_EQ(openaudiodevice(device, attributes, 0), 1);
    createaudiosources();
    savedwriters = eventwriters;
    registerprogramhooks();
    // The writers are saved before the hooks are registered and emptied after, so the test runs
    // with none of them.
    eventwriters = {};
    // Slot numbers chosen by the test; the same tone is loaded into both.
    enginesound = 8;
    tiresquealsound = 10;
    std::vector<int16_t> tone(rate);
    // A 441 Hz sine at amplitude 16000: one period is 100 samples and a second holds 441 whole
    // periods, so the one-second loop joins without a click.
    for (int i = 0; i < rate; i++) tone[size_t(i)] = int16_t(lrint(16000 * std::sin(6.283185307179586 * 441 * i / rate)));
    for (int slot : {enginesound, tiresquealsound})
      ASSERT_EQ(setsoundsamples(slot, tone.data(), rate, rate, 10), 1);
    soundvolume = 100;
    numofparticles = numofbonds = 0;
    // Objects and humans are cleared before the object types are built, so the car made in the
    // test is the only object the sound update finds.
    memset(objects, 0, sizeof objects);
    memset(humans, 0, sizeof humans);
    createobjecttypes();
  }
  void TearDown() override {
    endgamesound();
    closeaudio();
    soundworld = {};
    eventwriters = savedwriters;
    memset(objects, 0, sizeof objects);
    numofparticles = numofbonds = 0;
  }
  // The index among the first activesources sources whose owner and key both match, or -1; the
  // test reads key 0 as the engine loop and key 1 as the skid loop.
  static int owned(int object, int key) {
    for (int i = 0; i < activesources; i++)
      if (soundsources[i].owner == object && soundsources[i].key == key) return i;
    return -1;
  }
  // Mixes the next 4096 samples (about 93 ms) and returns their RMS; each call moves the device's
  // output on.
  double loudness() {
    std::vector<float> out(4096);
    renderer(device, out.data(), int(out.size()));
    double sum = 0;
    for (float f : out) sum += double(f) * f;
    return std::sqrt(sum / double(out.size()));
  }
};

TEST_F(vehiclesound_audio, a_running_car_is_heard_and_a_sliding_one_squeals) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float place[3] = {0, 0, -10};
  int o = createobject(towncar, place, nullptr, identity, 0);
  ASSERT_GE(o, 0);
  objects[o].position[2] = -10;
  const float camera[3] = {0, 0, 0};
  updatesound(camera, identity, nullptr);
  // Before any rpm is written, no engine source is taken and the output stays below 1e-4.
  EXPECT_EQ(owned(o, 0), -1) << "engine off: silent";
  EXPECT_LT(loudness(), 1e-4);
  objects[o].rpm = 1024;  // what the car handler writes while someone drives
  updatesound(camera, identity, nullptr);
  int engine = owned(o, 0);
  ASSERT_GE(engine, 0);
  ALfloat pitch = 0;
  alGetSourcef(soundsources[engine].source, AL_PITCH, &pitch);
  // The pitch follows rpm / 2048 + 0.25: 1024 gives 0.5 + 0.25 = 0.75.
  EXPECT_NEAR(pitch, 1024.0f / 2048 + 0.25f, 1e-5);
  EXPECT_GT(loudness(), 0.01);
  EXPECT_EQ(owned(o, 1), -1);
  objects[o].wheels[2].skid = 0.05f;  // 0.4 of squeal
  updatesound(camera, identity, nullptr);
  EXPECT_GE(owned(o, 1), 0);
  deleteobject(o);
  // The update after the deletion must drop the car from the engine list.
  updatesound(camera, identity, nullptr);
  EXPECT_EQ(numengines, 0) << "a deleted car leaves the engine list";
}

}  // namespace

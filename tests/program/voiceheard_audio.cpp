// Voices heard where they are spoken, in the first practice game after start-up: the
// hooks registerprogramhooks fills, the game's own start (startgame) and the frame's sound
// steps (framesound: the host's own voice routing, the sound update, the capture) on
// OpenAL Soft's loopback device, whose output is read back. The speakers' voices are a
// steady tone coded by the voice coder into their players' voice records, as a client's
// frames arrive on a host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "device/assetnumbers.h"
#include "device/sound.h"
#include "device/voice.h"
#include "frame/config.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "program/gameloop.h"
#include "tests/program/voicetest.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"
#include "world/world.h"

using namespace qv;
using voicetest::outputrate;
using voicetest::placehead;

namespace {

const double fullturn = 6.283185307179586;

double goertzel(const float *x, int n, double frequency) {
  double k = 2 * std::cos(fullturn * frequency / outputrate), s1 = 0, s2 = 0;
  for (int i = 0; i < n; i++) {
    double s = double(x[i]) + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / (double(n) * n);
}

class voiceheard : public voicetest::programsound {
 protected:
  void SetUp() override {
    programsound::SetUp();
    if (HasFatalFailure()) return;
    // The engine and skid slots hold steady tones of their own pitch, so that each loop's
    // level is read from the output apart from the other's.
    for (int slot : {enginesound, tiresquealsound}) {
      const double frequency = slot == enginesound ? 441 : 1102.5;
      std::vector<int16_t> tone(outputrate);
      for (int i = 0; i < outputrate; i++)
        tone[size_t(i)] = int16_t(lrint(12000 * std::sin(fullturn * frequency * i / outputrate)));
      ASSERT_EQ(setsoundsamples(slot, tone.data(), outputrate, outputrate, 10), 1);
    }
    voicetest::startpracticegame(&listener, &speaker);
  }
  void TearDown() override {
    endgame();
    programsound::TearDown();
    localplayer = -1;
    gamemode = 0;
  }

  int listener = -1, speaker = -1;
  int spoken = 0;

  // The point `along` units from the listener's head along x.
  void besidelistener(float along, float *out) const {
    memcpy(out, humans[listener].bones[headbone].position, 3 * sizeof(float));
    out[0] += along;
  }
  // The frames of the game while player 1 speaks in the mode: the camera, the frame's
  // sound steps and 40 ms of output each; the level of the last 10 (after the stream's
  // queue has played what came before).
  double heard(int mode) {
    std::vector<float> last;
    for (int step = 0; step < 30; step++) {
      voicetest::speaktone(1, mode, &spoken);
      choosecamera();
      framesound();
      std::vector<float> out = loopback.render(voicetest::voicestep);
      if (step >= 20) last.insert(last.end(), out.begin(), out.end());
    }
    return voicetest::rms(last);
  }
};

// A say voice 2 units away against one 20 units away, beyond its range, and whisper and
// yell at their own ranges: OpenAL's inverse distance from the mode's reference distance,
// times the range's fade.
TEST_F(voiceheard, SpeechFollowsTheSpeakersDistanceAndMode) {
  float at[3];
  besidelistener(2, at);
  placehead(speaker, at);
  const double full = heard(1);
  ASSERT_GT(full, 0.02) << "the first game's voice is heard";
  struct {
    int mode;
    float distance;
    double level;  // of the say voice at 2 units
  } cases[] = {
      {1, 20, 6.0 / 20},          {1, 48, 0.5 * 6.0 / 48},    {1, 70, 0},
      {0, 1.5f, 1},               {0, 3, 2.0 / 3},            {0, 6, 0.5 * 2.0 / 6},   {0, 9, 0},
      {2, 50, 16.0 / 50},         {2, 112, 0.5 * 16.0 / 112}, {2, 130, 0},             {1, 2, 1},
  };
  for (const auto &c : cases) {
    besidelistener(c.distance, at);
    placehead(speaker, at);
    const double level = heard(c.mode) / full;
    if (c.level == 0)
      EXPECT_LT(level, 0.002) << "mode " << c.mode << " at " << c.distance;
    else
      EXPECT_NEAR(level, c.level, 0.15 * c.level) << "mode " << c.mode << " at " << c.distance;
  }
}

// A call between two players' phones: the caller far off in the city (beyond any direct
// range) is heard through the called phone beside the listener's head, and not from
// farther than half a unit, nor before the call is answered.
TEST_F(voiceheard, APhoneCallIsHeardAtTheEarAndNotBeyond) {
  float at[3];
  besidelistener(2, at);
  placehead(speaker, at);
  const double full = heard(1);
  ASSERT_GT(full, 0.02);

  besidelistener(100, at);
  placehead(speaker, at);
  const float level[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int caller = createitem(itemcellphone, humans[speaker].position, nullptr, level);
  ASSERT_GE(caller, 0);
  ASSERT_EQ(moveitem(caller, -1, speaker, 0), 1) << "in the caller's right hand";
  float ear[3];
  besidelistener(0.3f, ear);
  int called = createitem(itemcellphone, ear, nullptr, level);
  ASSERT_GE(called, 0);
  EXPECT_LT(heard(1) / full, 0.002) << "no call yet: the far speaker is not heard";

  items[caller].phonestate = items[called].phonestate = 3;
  items[caller].callpartner = called;
  items[called].callpartner = caller;
  struct {
    float away;
    int state;
    double level;
  } cases[] = {{0.3f, 3, 1}, {0.45f, 3, 1}, {0.6f, 3, 0}, {1.5f, 3, 0}, {0.3f, 2, 0}, {0.2f, 3, 1}};
  for (const auto &c : cases) {
    besidelistener(c.away, items[called].position);
    items[caller].phonestate = items[called].phonestate = c.state;
    const double heardlevel = heard(1) / full;
    if (c.level == 0)
      EXPECT_LT(heardlevel, 0.002) << "phone " << c.away << " away, state " << c.state;
    else
      EXPECT_NEAR(heardlevel, c.level, 0.15) << "phone " << c.away << " away, state " << c.state;
  }
}

// The running round's last second fades every sound out; the intermission is silent.
TEST_F(voiceheard, TheRoundsLastSecondFadesTheListener) {
  float at[3];
  besidelistener(2, at);
  placehead(speaker, at);
  struct {
    int state, timer;
    double level;  // of the level with a second or more left
  } cases[] = {{2, 600, 1}, {2, 60, 1}, {2, 30, 0.25}, {2, 15, 0.0625}, {2, 0, 0}, {3, 600, 0}, {2, 600, 1}};
  double full = 0;
  for (const auto &c : cases) {
    roundstate = c.state;
    roundtimer = c.timer;
    const double level = heard(1);
    if (full == 0) {
      full = level;
      ASSERT_GT(full, 0.02);
      continue;
    }
    if (c.level == 0)
      EXPECT_LT(level / full, 0.002) << "state " << c.state << " timer " << c.timer;
    else
      EXPECT_NEAR(level / full, c.level, 0.1 * c.level) << "state " << c.state << " timer " << c.timer;
  }
  roundstate = 0;
}

// A running, skidding car heard from the same place, first on foot, then seated in a car
// of its own: the engine and the skid at half their gain.
TEST_F(voiceheard, SeatedTheEngineAndSkidAreHalved) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float *head = humans[listener].bones[headbone].position;
  const float parked[3] = {head[0] + 4, head[1], head[2] + 30};
  const float running[3] = {head[0], head[1], head[2] + 60};
  int seat = createobject(towncar, parked, nullptr, identity, 0);
  int car = createobject(towncar, running, nullptr, identity, 0);
  ASSERT_GE(seat, 0);
  ASSERT_GE(car, 0);
  objects[car].rpm = 1536;  // the engine loop at pitch 1
  objects[car].wheels[1].skid = 0.05f;  // 0.4 of squeal
  const float eye[3] = {running[0], running[1] + 2, running[2] - 5};
  auto levels = [&](double *engine, double *skid) {
    *engine = *skid = 0;
    for (int step = 0; step < 10; step++) {
      memcpy(camera.position, eye, sizeof eye);
      memcpy(camera.rows, identity, sizeof identity);
      memset(camera.velocity, 0, sizeof camera.velocity);
      framesound();
      std::vector<float> out = loopback.render(4410);
      if (step < 5) continue;
      *engine += goertzel(out.data(), 4410, 441);
      *skid += goertzel(out.data(), 4410, 1102.5);
    }
  };
  double engine = 0, skid = 0;
  levels(&engine, &skid);
  ASSERT_GT(engine, 1e-6) << "the running car is heard";
  ASSERT_GT(skid, 1e-6) << "its skid is heard";
  ASSERT_EQ(seathuman(listener, seat, 0), 1);
  double seatedengine = 0, seatedskid = 0;
  levels(&seatedengine, &seatedskid);
  // Half the gain is a quarter of the power.
  EXPECT_NEAR(seatedengine / engine, 0.25, 0.03);
  EXPECT_NEAR(seatedskid / skid, 0.25, 0.03);
}

}  // namespace

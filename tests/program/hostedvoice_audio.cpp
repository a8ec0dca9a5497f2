// Voices across the network, heard at the level their distance gives. The host is this
// process, started as the program starts (the hooks registerprogramhooks fills, the sound
// sources, the voice coder) and hosting a round game as the host screen's "Start" does
// (startgame, the frames' sound steps, endgame); the client is a process forked after the
// host's set-up that joins over loopback UDP (port 0). The two run in lockstep, tick by
// tick, and the voices are a steady sound coded by the voice coder. A listener's spectator
// camera follows the speaker's human from 2, 20, 48 and 70 units while its output is read
// back from OpenAL Soft's loopback device: the host hears a speaking client in the first
// game after its start-up and in the second, and a client on a loopback device of its own
// hears the host's own player.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/sound.h"
#include "device/voice.h"
#include "frame/camera.h"
#include "frame/config.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "humans/humans.h"
#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "program/gameloop.h"
#include "program/tick.h"
#include "tests/program/voicetest.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

constexpr uint32_t loopbackaddress = 0x7F000001u;
constexpr int pipewaitms = 120000;

void nexttick() {
  qvtest::fakeclock::sleepms(16);
  simtick(0);
}

bool readbyte(int fd, char *c) {
  pollfd w = {fd, POLLIN, 0};
  return poll(&w, 1, pipewaitms) > 0 && read(fd, c, 1) == 1;
}

// The distances the spectator camera keeps behind the speaker's human, and the say
// voice's level at each relative to the first (within the say voice's 6 units of full
// level): the inverse distance from 6 units, then the fade from 32 to 64 units.
const float listeningdistances[] = {2, 20, 48, 70};
const double expectedlevels[] = {1, 6.0 / 20, 0.5 * 6.0 / 48, 0};
constexpr int numdistances = 4;
constexpr int framesperdistance = 30;  // the level is that of the last 10

// One frame of a listener that spectates: the spectator camera behind the followed human,
// the frame's sound steps, and 40 ms of the device's output. Step `step` of the frames at
// one distance; the output of the last 10 goes into `last`.
void listeningframe(const voicetest::loopbackdevice &loopback, int human, float behind, int step,
                    std::vector<float> *last) {
  spectatedhuman = human;
  deathcamtimer = 0;
  flycameras[1] = flycamerarecord{{0, 0, 0}, 0, 0, behind, behind};
  choosecamera();
  framesound();
  std::vector<float> out = loopback.render(voicetest::voicestep);
  if (step >= framesperdistance - 10) last->insert(last->end(), out.begin(), out.end());
}

// What a client process does in the game.
enum clientrole : int {
  speakingclient,   // takes the first corporation and speaks
  listeningclient,  // stays a civilian and spectates the host's human, on its own device
};

// The client: joins, takes the first corporation (speaking) or stays a civilian
// (listening), says it is ready, then each tick either speaks two frames in the say mode
// or, once the host's human has stood 30 ticks, listens from each distance in turn. One
// tick per byte from the host, answered with 1 (2 once the listening is over). Ends at a
// 0 byte; a listener writes its levels to `levelfile` first.
[[noreturn]] void runclient(clientrole role, int hostport_, int identity, int token, int go, int done,
                            const char *levelfile) {
  hasaudiodevice = 0;  // the host's device stays the host's
  voicetest::loopbackdevice loopback;
  if (role == listeningclient) {
    // The client's own program sound, as its start-up and its game's start make it.
    if (!voicetest::openloopback(&loopback)) _exit(3);
    createaudiosources();
    startvoicestreams();
  }
  closegamesocket(0);
  stagetrace = nullptr;
  isserver = 0;
  roundnumber = -1;
  ClientRound = -1;
  localplayer = 0;
  spectatedhuman = -1;
  resetclient();
  resetevents();
  openclientsocket(0);
  currentsocketslot = 0;
  hostaddress = loopbackaddress;
  hostport = hostport_;
  int spoken = 0, seen = 0, listened = 0;
  std::vector<double> levels;
  std::vector<float> last;
  for (int tick = 0;; tick++) {
    char word = 0;
    if (!readbyte(go, &word) || word == 0) break;
    if (ClientRound == -1 && tick % 12 == 0) {
      packetbegin(joinpacket);
      writebits(protocolversion, 8);
      writebytes(&identity, 4, 1);
      writebytes(&token, 4, 1);
      char name[32] = "client";
      writebytes(name, 1, 32);
      sendpacket(hostaddress, hostport);
    }
    const int joined = ClientRound != -1 && roundnumber == ClientRound && localplayer >= 0 && localplayer < maxplayers;
    if (joined && roundstate == 1 && players[localplayer].menuid == 2 && tick % 30 == 0)
      queuemenurequest(localplayer, 2, role == speakingclient && players[localplayer].team == civilianteam ? 1 : 5);
    if (role == speakingclient) voicetest::speaktone(localplayer, 1, &spoken);
    nexttick();
    gamestate = 0;
    int host = -1;
    for (int p = 0; joined && p < maxplayers; p++)
      if (p != localplayer && players[p].active && !players[p].bot && players[p].human >= 0) host = players[p].human;
    if (role == listeningclient && host >= 0 && humans[host].active && ++seen > 30 &&
        size_t(listened / framesperdistance) < size_t(numdistances)) {
      const int step = listened % framesperdistance;
      listeningframe(loopback, host, listeningdistances[listened / framesperdistance], step, &last);
      if (step == framesperdistance - 1) {
        levels.push_back(voicetest::rms(last));
        last.clear();
      }
      listened++;
    }
    char ok = levels.size() == size_t(numdistances) ? 2 : 1;
    if (write(done, &ok, 1) != 1) break;
  }
  if (role == listeningclient) {
    FILE *f = fopen(levelfile, "wb");
    const int written = f && fwrite(levels.data(), sizeof(double), levels.size(), f) == levels.size();
    if (f) fclose(f);
    _exit(written ? 0 : 4);
  }
  _exit(0);
}

// The levels at the listening distances against the levels they should have.
void checklevels(const std::vector<double> &levels) {
  ASSERT_EQ(levels.size(), size_t(numdistances));
  ASSERT_GT(levels[0], 0.02) << "the voice is heard";
  for (int k = 1; k < numdistances; k++) {
    const double level = levels[size_t(k)] / levels[0];
    if (expectedlevels[k] == 0)
      EXPECT_LT(level, 0.002) << "at " << listeningdistances[k];
    else
      EXPECT_NEAR(level, expectedlevels[k], 0.15 * expectedlevels[k]) << "at " << listeningdistances[k];
  }
}

class hostedvoice : public voicetest::programsound {
 protected:
  void SetUp() override {
    programsound::SetUp();
    if (HasFatalFailure()) return;
    signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    programsound::TearDown();
    isserver = 0;
    gamemode = 0;
    localplayer = -1;
    spectatedhuman = -1;
  }

  // One hosted round game with one client process in the role, as the host screen's
  // "Start" runs it: the levels heard by the host's spectator camera from a speaking
  // client, or by a listening client's spectator camera from the host's own player.
  void hostgame(int number, clientrole role, std::vector<double> *levels) {
    qvtest::fakeclock::setms(1000000);
    tickstate = {};
    gamemode = 3;
    roundtime = 12;
    maxnumofplayers = 8;
    openport = 1;
    announceserver = 0;
    applyhostsettings();
    currentsocketslot = 0;
    resethost();
    port = 0;
    ASSERT_EQ(openserversocket(0), 1);
    const int hp = socketport(0);
    ASSERT_GT(hp, 0);
    const int identity = 200 + number, token = 9000 + number;
    pendinglogin &login = pendinglogins[numofpendinglogins++];
    login = {};
    login.identity = identity;
    login.jointoken = token;
    login.address = 0x7F000001u;  // the client asks from this machine
    snprintf(login.name, sizeof login.name, "Client %d", number);
    isserver = 1;
    quit = 0;
    startgame();

    const char *const levelfile = "listened.levels";
    remove(levelfile);
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      close(done[0]);
      runclient(role, hp, identity, token, go[0], done[1], levelfile);
    }
    close(go[0]);
    close(done[1]);
    ASSERT_GE(child, 0);
    // On leaving by any path the client is told to stop and is reaped.
    struct clientprocess {
      int go, done;
      pid_t child;
      int finish() {
        if (child <= 0) return -1;
        char stop = 0;
        if (write(go, &stop, 1) != 1) kill(child, SIGKILL);
        int status = -1;
        if (waitpid(child, &status, 0) != child) status = -1;
        child = -1;
        return status;
      }
      ~clientprocess() {
        finish();
        close(go);
        close(done);
      }
    } client{go[1], done[0], child};

    // Lockstep: the client's tick, then the host's; the client's answer (0 when it stopped).
    auto tick = [&]() {
      char word = 1, answer = 0;
      if (write(go[1], &word, 1) != 1 || !readbyte(done[0], &answer)) return 0;
      nexttick();
      gamestate = 0;
      return int(answer);
    };
    // The host's own player, through its own menu requests: a civilian that is ready
    // (watching a speaking client), or a member of the first corporation (speaking to a
    // listening client). With both players ready the members' humans come at their
    // corporation's headquarters.
    auto hostmenu = [&](int t) {
      const player &me = players[localplayer];
      if (roundstate == 1 && me.menuid == 2 && !me.ready && t % 30 == 0)
        queuemenurequest(localplayer, 2, role == listeningclient && me.team == civilianteam ? 1 : 5);
    };

    if (role == listeningclient) {
      int answer = 1, spoken = 0;
      for (int t = 0; t < 2400 && answer == 1; t++) {
        hostmenu(t);
        voicetest::speaktone(localplayer, 1, &spoken);
        answer = tick();
      }
      ASSERT_EQ(answer, 2) << "the client listened from every distance";
      ASSERT_GE(players[localplayer].human, 0) << "the host's own human came";
      const int status = client.finish();
      ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client ended badly";
      FILE *f = fopen(levelfile, "rb");
      ASSERT_NE(f, nullptr);
      levels->resize(numdistances);
      const size_t got = fread(levels->data(), sizeof(double), levels->size(), f);
      fclose(f);
      ASSERT_EQ(got, size_t(numdistances));
    } else {
      int speaker = -1;
      for (int t = 0; t < 600 && speaker < 0; t++) {
        hostmenu(t);
        ASSERT_NE(tick(), 0) << "the client stopped at tick " << t;
        for (int c = 0; c < numofconnections; c++) {
          int p = connections[c].player;
          if (p >= 0 && p < maxplayers && players[p].human >= 0) speaker = players[p].human;
        }
      }
      ASSERT_GE(speaker, 0) << "the client's human came";
      ASSERT_LT(players[localplayer].human, 0) << "the host's own player watches";
      for (int t = 0; t < 30; t++) ASSERT_NE(tick(), 0);
      for (float behind : listeningdistances) {
        std::vector<float> last;
        for (int step = 0; step < framesperdistance; step++) {
          ASSERT_NE(tick(), 0);
          listeningframe(loopback, speaker, behind, step, &last);
        }
        EXPECT_NEAR(distance(camera.position, humans[speaker].bones[headbone].position), behind, 1.0f)
            << "the camera behind the speaker";
        levels->push_back(voicetest::rms(last));
      }
    }
    endgame();
    endhosting();
    closegamesocket(0);
  }
};

// The host hears a client's voice by the distance of its spectator camera from the
// client's human, in the first game after its start-up and in the second.
TEST_F(hostedvoice, AClientsVoiceIsHeardByItsDistanceInTheFirstGameAndTheSecond) {
  qvtest::fakeclock clock;
  for (int number = 1; number <= 2; number++) {
    SCOPED_TRACE(number == 1 ? "the first game after start-up" : "the second game");
    std::vector<double> levels;
    hostgame(number, speakingclient, &levels);
    if (HasFatalFailure()) return;
    ASSERT_EQ(levels.size(), size_t(numdistances));
    fprintf(stderr, "host, game %d: the client's voice at 2, 20, 48 and 70 units: %.4f %.4f %.4f %.4f\n", number,
            levels[0], levels[1], levels[2], levels[3]);
    checklevels(levels);
  }
}

// A client hears the host's own player by the distance of its spectator camera from the
// host's human, in its first game: the voice packets' slots placed by the program's hooks.
TEST_F(hostedvoice, TheHostsVoiceIsHeardByAClientByItsDistance) {
  qvtest::fakeclock clock;
  std::vector<double> levels;
  hostgame(1, listeningclient, &levels);
  if (HasFatalFailure()) return;
  ASSERT_EQ(levels.size(), size_t(numdistances));
  fprintf(stderr, "client: the host's voice at 2, 20, 48 and 70 units: %.4f %.4f %.4f %.4f\n", levels[0], levels[1],
          levels[2], levels[3]);
  checklevels(levels);
}

}  // namespace

// A client's voice heard on its host: the host is this process, started as the program
// starts (the hooks registerprogramhooks fills, the sound sources, the voice coder) and
// hosting a round game as the host screen's "Start" does (startgame, the frames' sound
// steps, endgame), twice in a row; the client is a process forked after the host's set-up
// that joins over loopback UDP (port 0) and speaks a steady tone through the voice coder.
// The two run in lockstep, tick by tick. The host's output is read back from OpenAL Soft's
// loopback device while its spectator camera follows the client's human from 2, 20, 48
// and 70 units: the say voice's level follows the distance, in the first game after
// start-up as in the second.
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

// The client: joins, takes the first corporation and says it is ready, then speaks two
// frames of a 400 Hz tone in the say mode every tick; one tick per byte from the host,
// answered with one byte. Ends at a 0 byte.
[[noreturn]] void runclient(int hostport_, int identity, int token, int go, int done) {
  hasaudiodevice = 0;  // the host's device stays the host's
  closegamesocket(0);
  stagetrace = nullptr;
  isserver = 0;
  roundnumber = -1;
  ClientRound = -1;
  localplayer = 0;
  resetclient();
  resetevents();
  openclientsocket(0);
  currentsocketslot = 0;
  hostaddress = loopbackaddress;
  hostport = hostport_;
  int spoken = 0;
  for (int tick = 0;; tick++) {
    char word = 0;
    if (!readbyte(go, &word) || word == 0) break;
    if (ClientRound == -1 && tick % 12 == 0) {
      packetbegin(joinpacket);
      writebits(protocolversion, 8);
      writebytes(&identity, 4, 1);
      writebytes(&token, 4, 1);
      char name[32] = "speaker";
      writebytes(name, 1, 32);
      sendpacket(hostaddress, hostport);
    }
    if (ClientRound != -1 && roundnumber == ClientRound && localplayer >= 0 && localplayer < maxplayers &&
        roundstate == 1 && players[localplayer].menuid == 2 && tick % 30 == 0) {
      const player &me = players[localplayer];
      queuemenurequest(localplayer, 2, me.team == civilianteam ? 1 : 5);
    }
    voicetest::speaktone(localplayer, 1, &spoken);
    nexttick();
    gamestate = 0;
    char ok = 1;
    if (write(done, &ok, 1) != 1) break;
  }
  _exit(0);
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

  // One hosted game with one client process; the say levels heard from the spectator
  // camera at each distance behind the client's human, in order.
  void hostgame(int number, const std::vector<float> &distances, std::vector<double> *levels) {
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
    snprintf(login.name, sizeof login.name, "Speaker %d", number);
    isserver = 1;
    quit = 0;
    startgame();

    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      close(done[0]);
      runclient(hp, identity, token, go[0], done[1]);
    }
    close(go[0]);
    close(done[1]);
    ASSERT_GE(child, 0);
    struct reaper {
      int go, done;
      pid_t child;
      ~reaper() {
        char stop = 0;
        if (write(go, &stop, 1) != 1) kill(child, SIGKILL);
        close(go);
        close(done);
        int status = 0;
        waitpid(child, &status, 0);
      }
    } reaped{go[1], done[0], child};

    // Lockstep: the client's tick, then the host's.
    auto tick = [&]() {
      char word = 1, ok = 0;
      if (write(go[1], &word, 1) != 1 || !readbyte(done[0], &ok)) return false;
      nexttick();
      gamestate = 0;
      return true;
    };
    // The client joins and gets its human at its corporation's headquarters once both
    // players are ready (the host's own player says so through its own menu request).
    int speaker = -1;
    for (int t = 0; t < 600 && speaker < 0; t++) {
      ASSERT_TRUE(tick()) << "the client stopped at tick " << t;
      if (roundstate == 1 && !players[localplayer].ready && t % 30 == 0) queuemenurequest(localplayer, 2, 5);
      for (int c = 0; c < numofconnections; c++) {
        int p = connections[c].player;
        if (p >= 0 && p < maxplayers && players[p].human >= 0) speaker = players[p].human;
      }
    }
    ASSERT_GE(speaker, 0) << "the client's human came";
    ASSERT_LT(players[localplayer].human, 0) << "the host's own player watches";
    for (int t = 0; t < 30; t++) ASSERT_TRUE(tick());

    // The host's frames: its spectator camera behind the client's human, the frame's
    // sound steps, 40 ms of output each; the level of the last 10 frames at each distance.
    spectatedhuman = speaker;
    deathcamtimer = 0;
    for (float behind : distances) {
      flycameras[1] = flycamerarecord{{0, 0, 0}, 0, 0, behind, behind};
      std::vector<float> last;
      for (int step = 0; step < 30; step++) {
        ASSERT_TRUE(tick());
        choosecamera();
        framesound();
        std::vector<float> out = loopback.render(voicetest::voicestep);
        if (step >= 20) last.insert(last.end(), out.begin(), out.end());
      }
      const float *head = humans[speaker].bones[headbone].position;
      EXPECT_NEAR(distance(camera.position, head), behind, 1.0f) << "the camera behind the speaker";
      levels->push_back(voicetest::rms(last));
    }
    endgame();
    endhosting();
    closegamesocket(0);
  }
};

TEST_F(hostedvoice, AClientsVoiceIsHeardByItsDistanceInTheFirstGameAndTheSecond) {
  qvtest::fakeclock clock;
  const std::vector<float> distances = {2, 20, 48, 70};
  // Relative to the level at 2 units (within the say voice's 6 units of full level): the
  // inverse distance from 6 units, then the fade from 32 to 64 units.
  const double expected[] = {1, 6.0 / 20, 0.5 * 6.0 / 48, 0};
  for (int number = 1; number <= 2; number++) {
    SCOPED_TRACE(number == 1 ? "the first game after start-up" : "the second game");
    std::vector<double> levels;
    hostgame(number, distances, &levels);
    if (HasFatalFailure()) return;
    ASSERT_EQ(levels.size(), distances.size());
    fprintf(stderr, "game %d: the client's voice at 2, 20, 48 and 70 units: %.4f %.4f %.4f %.4f\n", number, levels[0],
            levels[1], levels[2], levels[3]);
    ASSERT_GT(levels[0], 0.02) << "the client's voice is heard";
    for (size_t k = 1; k < levels.size(); k++) {
      const double level = levels[k] / levels[0];
      if (expected[k] == 0)
        EXPECT_LT(level, 0.002) << "at " << distances[k];
      else
        EXPECT_NEAR(level, expected[k], 0.15 * expected[k]) << "at " << distances[k];
    }
  }
}

}  // namespace

// A joined client that floods the host with client updates naming another round and then
// the host's round, host and client as separate processes (the client forked after the
// set-up) on the demo city over loopback UDP, in a round of more events than a late
// joiner is sent, with many pieces of state (so each start of its events sorts the kept
// state and writes a log line).
// While the flood goes on the host must keep ticking: it runs a second of its own clock
// in ticks and then tells the flooder to stop, and the flooder must still be flooding
// then; the client's events start once, with one log line.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/eventwriters.h"
#include "frame/platform.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "net/bitstream.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/sockets.h"
#include "tests/net/hostfixture.h"
#include "tests/net/rawudp.h"
#include "tests/support/childprocess.h"
#include "tests/support/democitygame.h"
#include "tests/support/hostedround.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

constexpr uint32_t loopback = 0x7F000001u;
constexpr int identity = 411, token = 9411;
// Host ticks the flood must leave room for: a second of the host's clock.
constexpr int floodticks = 60;
// The flooder's own bound, many times what the host's ticks take when nothing holds them
// up: reaching it means the host stopped ticking under the flood.
constexpr double floodbound = 60;
// Steps of the set-up that wait on the other process.
constexpr double patience = 60;
using qvtest::realseconds;

// What the flooder tells the host at its end.
struct floodreport {
  long pairs;      // pairs of updates sent
  int stopped;     // 1: the host told it to stop; 0: it reached its own bound
};

// One byte from a pipe within the wait; 0 when none came, 'q' when the pipe is closed
// (the other process has ended).
char readbyte(int fd, int waitms) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, waitms) <= 0) return 0;
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : 'q';
}

// A client update that holds only the round: all the host reads of another round's.
std::vector<unsigned char> roundupdate(int round) {
  packetbegin(clientupdatepacket);
  writebytes(&round, 4, 1);
  return std::vector<unsigned char>(sendbuffer.bytes, sendbuffer.bytes + sentbytes());
}

void sendbytes(int s, const std::vector<unsigned char> &bytes, int port) {
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(loopback);
  to.sin_port = htons(uint16_t(port));
  sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

// The flooding client: joins; on 'b' reports the host's round (it has built it); on 'f'
// sends pairs of updates, another round and the host's, until the host says 's' or its
// own bound passes; then reports how it ended.
[[noreturn]] void runflooder(int hostport, int round, int command, int report) {
  const int s = nettest::udpsocketat(loopback);
  hosttest::joinpacket(identity, token);
  const std::vector<unsigned char> join(sendbuffer.bytes, sendbuffer.bytes + sentbytes());
  const std::vector<unsigned char> here = roundupdate(round), away = roundupdate(round - 1);
  floodreport r = {0, 0};
  for (char c = 0; c != 'f';) {
    c = readbyte(command, 100);
    if (c == 0) sendbytes(s, join, hostport);
    if (c == 'b') sendbytes(s, here, hostport);
    if (c == 'q') _exit(3);
  }
  const double end = realseconds() + floodbound;
  while (!r.stopped && realseconds() < end) {
    for (int k = 0; k < 64; k++) {
      sendbytes(s, away, hostport);
      sendbytes(s, here, hostport);
      r.pairs++;
    }
    const char c = readbyte(command, 0);
    if (c == 'q') _exit(3);
    r.stopped = c == 's';
  }
  if (write(report, &r, sizeof r) != ssize_t(sizeof r)) _exit(4);
  _exit(0);
}

class roundflip : public qvtest::democitywithworldhooks<> {};

TEST_F(roundflip, ARoundFlipFloodLeavesTheHostTickingAndStartsTheEventsOnce) {
  qvtest::fakeclock clock;
  ASSERT_EQ(qvtest::starthostedround("Flip host"), 1);
  announceserver = 0;
  // Many pieces of state (broken windows), each restated to a late joiner, then more
  // events than a late joiner is sent.
  for (int k = 0; k < 12000; k++) eventblockquad(0, k % 100, k / 100, 0, 1, 0, nullptr, nullptr);
  for (int i = 0; eventserial < uint32_t(latejoinbacklog + 4000); i++) eventdoor(i % 3, (i / 3) & 1);
  hosttest::pending(identity, token, "Flipper", loopback);  // the flooder asks from this machine
  const int hp = socketport(0);
  ASSERT_GT(hp, 0);

  testing::internal::CaptureStderr();
  qvtest::childprocess flooder;  // killed and reaped on any way out of the test
  ASSERT_NO_FATAL_FAILURE(
      flooder.start([&](int command, int report) { runflooder(hp, roundnumber, command, report); }));
  signal(SIGPIPE, SIG_IGN);
  auto tell = [&](char c) { return flooder.tell(&c, 1); };

  // The join, then the client's word that it has built the round.
  double deadline = realseconds() + patience;
  while (numofconnections < 1 && realseconds() < deadline) {
    qvtest::nexttick();
    usleep(2000);
  }
  ASSERT_EQ(numofconnections, 1) << "the flooder never joined";
  ASSERT_TRUE(tell('b'));
  deadline = realseconds() + patience;
  while (connections[0].round != roundnumber && realseconds() < deadline) {
    qvtest::nexttick();
    usleep(2000);
  }
  ASSERT_EQ(connections[0].round, roundnumber) << "the flooder never reported the round";

  // The flood, and the host's ticks meanwhile on its own clock.
  ASSERT_TRUE(tell('f'));
  usleep(20000);  // the flood under way before the first tick
  const int firsttick = tickcount;
  const uint32_t firstms = getticks();
  int ticks = -1;  // ticks the host ran while the flood went on
  uint32_t ms = 0;  // and how much of its clock they took
  for (int t = 0; t < floodticks; t++) {
    qvtest::nexttick();
    pollfd ended = {flooder.done, POLLIN, 0};
    if (ticks < 0 && poll(&ended, 1, 0) > 0) {
      ticks = tickcount - firsttick - 1;  // the flood ended during this tick
      ms = getticks() - firstms;
    }
  }
  if (ticks < 0) {
    ticks = tickcount - firsttick;
    ms = getticks() - firstms;
  }
  tell('s');  // the flooder has ended already when the host stopped ticking
  floodreport r = {0, 0};
  const bool reported = flooder.receive(&r, sizeof r, int((floodbound + patience) * 1000));
  const int status = flooder.reap();
  const std::string log = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(reported) << "the flooder ended without its report";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(r.stopped, 1) << "the host ran no " << floodticks << " ticks while the flood went on (" << r.pairs
                          << " pairs sent in " << floodbound << " s)";
  EXPECT_GT(r.pairs, 0);
  EXPECT_EQ(ticks, floodticks) << "ticks while the flood went on";
  size_t lines = 0;
  for (size_t at = log.find("net: Flipper starts after"); at != std::string::npos;
       at = log.find("net: Flipper starts after", at + 1))
    lines++;
  EXPECT_EQ(lines, 1u) << "one log line a round";
  EXPECT_EQ(numofconnections, 1);
  fprintf(stderr, "round-flip flood: %d host ticks (%u ms of its clock) while %ld pairs were sent; %zu log lines\n",
          ticks, ms, r.pairs, lines);
  fflush(stderr);
  closegamesocket(0);
  isserver = 0;
  gamemode = 0;
}

}  // namespace

// The master server's datagram handler (what qvmaster does for each datagram) while
// 16,000 addresses, one host each, switch pace: each beats, beats again half a second later
// and then 8.7 seconds later, their beats spread over each 18.2 seconds, so that about half
// of them are in the group of the hosts at the pace and half beat too fast. What a
// heartbeat costs (a third of them move a host from one group to the other), and what a
// list of the rows a browser keeps costs when the group at the pace does not fit it. And
// what a heartbeat costs while 16,000 addresses each beat once a minute and a second, from
// a new port each time, so that each of their hosts is forgotten before its address beats
// again (the forgetting included, as qvmaster does it between datagrams).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "net/bitstream.h"
#include "net/masterserver.h"
#include "net/screens.h"
#include "net/sockets.h"

namespace {

constexpr int switching = 16000;
constexpr int64_t cycle = 18200, stepms = 10;
constexpr int64_t beatsat[3] = {0, 500, 9200};  // within each address's cycle

// The handler takes the datagram the send buffer holds (no socket is open: what it answers
// stays in the send buffer).
void handle(uint32_t sender, int port, int64_t nowms) {
  static unsigned char bytes[qv::packetbuffersize];
  const int size = qv::sentbytes() - 4;
  memcpy(bytes, qv::sendbuffer.bytes + 4, size_t(size));
  qv::setreceivebuffer(bytes, size);
  qv::masterdatagram(sender, port, nowms);
}

// A request of the type with the sender's challenge and a nonce, in the send buffer.
void beginrequest(int type, uint32_t sender, int port, int64_t nowms) {
  const uint32_t challenge = qv::masterchallenge(sender, port, nowms);
  const uint64_t nonce = 0x6e6f6e6365ull;
  qv::packetbegin(type);
  qv::writebytes(&challenge, 4, 1);
  qv::writebytes(&nonce, qv::masternoncesize, 1);
}

// The switching hosts' heartbeats from `from` to `to` ms; how many.
int64_t beatswitching(int64_t from, int64_t to) {
  static const unsigned char key[qv::announcekeysize] = {7};
  int64_t beats = 0;
  for (int64_t t = from; t < to; t += stepms)
    for (int64_t at : beatsat) {
      if (t < at) continue;
      const int64_t in = (t - at) % cycle;
      for (int64_t i = in * switching / cycle; i < (in + stepms) * switching / cycle; i++, beats++) {
        beginrequest(qv::heartbeatpacket, 0x0a400000u + uint32_t(i), 27584, t);
        qv::writebytes(key, 1, qv::announcekeysize);
        handle(0x0a400000u + uint32_t(i), 27584, t);
      }
    }
  return beats;
}

void emptymaster() {
  for (int i = 0; i < qv::mastersecretsize; i++) qv::mastersecret[i] = uint8_t(5 * i + 3);
  qv::resetmaster(60000);
}

// Two whole cycles: every address has switched pace and back.
void fill() {
  emptymaster();
  beatswitching(0, 2 * cycle);
}

constexpr int returning = 16000;
constexpr int64_t returnevery = 61000;

// The returning hosts' heartbeats from `from` to `to` ms, the silent ones forgotten each
// step; how many.
int64_t beatreturning(int64_t from, int64_t to) {
  static const unsigned char key[qv::announcekeysize] = {9};
  int64_t beats = 0;
  for (int64_t t = from; t < to; t += stepms) {
    qv::forgetsilenthosts(t);
    const int64_t in = t % returnevery;
    const int port = 20000 + int(t / returnevery % 40000);
    for (int64_t i = in * returning / returnevery; i < (in + stepms) * returning / returnevery; i++, beats++) {
      beginrequest(qv::heartbeatpacket, 0x0a500000u + uint32_t(i), port, t);
      qv::writebytes(key, 1, qv::announcekeysize);
      handle(0x0a500000u + uint32_t(i), port, t);
    }
  }
  return beats;
}

// A second of the hosts' heartbeats an iteration, from `t` on; the items are heartbeats.
void beatseconds(benchmark::State &state, int64_t (*beatfrom)(int64_t, int64_t), int64_t t) {
  int64_t beats = 0;
  for (auto _ : state) {
    beats += beatfrom(t, t + 1000);
    t += 1000;
  }
  state.SetItemsProcessed(beats);
}

void BM_masterheartbeats_switchingpace(benchmark::State &state) {
  fill();
  beatseconds(state, beatswitching, 2 * cycle);
}
BENCHMARK(BM_masterheartbeats_switchingpace)->Unit(benchmark::kMillisecond);

// Two whole minutes first: every address has been forgotten and come back.
void BM_masterheartbeats_returning(benchmark::State &state) {
  emptymaster();
  beatreturning(0, 2 * returnevery);
  beatseconds(state, beatreturning, 2 * returnevery);
}
BENCHMARK(BM_masterheartbeats_returning)->Unit(benchmark::kMillisecond);

// Browsers at a thousand addresses each ask in turn (each within its share), keeping the
// rows a browser keeps and going on from where their last list ended.
void BM_masterlist_switchingpace(benchmark::State &state) {
  fill();
  constexpr int browsers = 1000, rows = qv::maxaddressrows - 2;
  static uint32_t from[browsers][2];
  memset(from, 0, sizeof from);
  int64_t t = 2 * cycle;
  int b = 0;
  for (auto _ : state) {
    const uint32_t sender = 0x0b000000u + uint32_t(b);
    beginrequest(qv::serverlistpacket, sender, 27000, t);
    qv::writebytes(&from[b][0], 4, 1);
    qv::writebits(from[b][1], 16);
    qv::writebits(uint32_t(rows), 16);
    handle(sender, 27000, t);
    // The list stays in the send buffer: where the next goes on follows the nonce.
    memcpy(&from[b][0], qv::sendbuffer.bytes + 5 + qv::masternoncesize, 4);
    from[b][1] = qv::sendbuffer.bytes[9 + qv::masternoncesize] | (qv::sendbuffer.bytes[10 + qv::masternoncesize] << 8);
    b = (b + 1) % browsers;
    t += stepms;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_masterlist_switchingpace)->Unit(benchmark::kMicrosecond);

}  // namespace

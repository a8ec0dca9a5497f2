// The bit stream's coders (unit vectors and angles written and read per second), the
// event ring serialised whole: 65536 events written into world-update-sized datagrams
// and read back, and the host's two network stages for a full game of 31 clients:
// packetbuild over full tables and the reading of 31 client updates with voice; and what
// a flood of joins naming no login costs the host a datagram while it holds 1,024 logins.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/benchsupport.h"
#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "net/bitstream.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "frame/config.h"
#include "frame/voicerecords.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "net/accounts.h"
#include "physics/bodies.h"
#include "world/props.h"

namespace {

constexpr int numdirections = 4096;
float directions[numdirections][3];

void makedirections() {
  qv::srand(3);
  for (auto &d : directions) {
    float v[3];
    do {
      for (float &c : v) c = float(qv::rand()) / 16383.5f - 1;
    } while (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] < 1e-4f);
    qv::normalize(d, v);
  }
}

// Coder steps run in blocks of 1024 values, each block from an empty buffer.
void BM_unitvector_write(benchmark::State &state) {
  makedirections();
  int bits = int(state.range(0));
  int k = 0;
  for (auto _ : state) {
    qv::clearsendbuffer();
    for (int i = 0; i < 1024; i++) qv::writeunitvector(directions[k++ & (numdirections - 1)], bits);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_unitvector_write)->Arg(31)->Arg(21);

void BM_unitvector_read(benchmark::State &state) {
  makedirections();
  int bits = int(state.range(0));
  qv::clearsendbuffer();
  for (int i = 0; i < 1024; i++) qv::writeunitvector(directions[i], bits);
  float out[3];
  for (auto _ : state) {
    qv::setreceivebuffer(qv::sendbuffer.bytes, qv::sendbuffer.length + 1);
    for (int i = 0; i < 1024; i++) qv::readunitvector(out, bits);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_unitvector_read)->Arg(31)->Arg(21);

void BM_angle_writeread(benchmark::State &state) {
  int bits = int(state.range(0));
  float out = 0;
  for (auto _ : state) {
    qv::clearsendbuffer();
    for (int i = 0; i < 1024; i++) qv::writeangle(float(i) * 0.0061f - 3.1f, bits);
    qv::setreceivebuffer(qv::sendbuffer.bytes, qv::sendbuffer.length + 1);
    for (int i = 0; i < 1024; i++) qv::readangle(&out, bits);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_angle_writeread)->Arg(16)->Arg(8);

// A ring of 65536 events of the common kinds: shots, hits, sounds, item changes,
// messages and broken panes.
void fillring() {
  static bool filled = false;
  if (filled) return;
  filled = true;
  qv::eventwriterrecord saved = qv::eventwriters;
  qv::registereventwriters();
  int wasserver = qv::isserver;
  qv::isserver = 1;
  qv::resetevents();
  const float p[3] = {100.5f, 3.25f, -40.0f}, v[3] = {0.5f, 0, -1};
  for (int i = 0; i < qv::numofevents; i++) {
    qv::tickcount = i / 8;
    switch (i % 6) {
      case 0: qv::eventbullet(1, p, v, i & 1023); break;
      case 1: qv::eventbullethit(0, i & 3, p, v); break;
      case 2: qv::eventsound(i & 63, p, 1, 1); break;
      case 3: qv::eventitem(i & 1023); break;
      case 4: qv::eventmessage(1, "meet me at the bank in five minutes", i & 511, 1); break;
      default: qv::eventblockquad(0, i & 2047, 6, (i >> 3) & 2047, int(0xA0000000u), 2, p, v); break;
    }
  }
  qv::isserver = wasserver;
  qv::eventwriters = saved;
}

// Each datagram takes events until it passes 1468 bytes, as a world update does.
void BM_events_serialise65536(benchmark::State &state) {
  fillring();
  int datagrams = 0;
  for (auto _ : state) {
    qv::clearsendbuffer();
    for (int i = 0; i < qv::numofevents; i++) {
      if (qv::sendbuffer.length >= 1468) {
        qv::clearsendbuffer();
        datagrams++;
      }
      qv::writeevent(i, -1);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * qv::numofevents);
  state.counters["datagrams"] = double(datagrams) / double(state.iterations());
}
BENCHMARK(BM_events_serialise65536)->Unit(benchmark::kMillisecond)->Teardown(qvbench::resetsimulation);

// The same events written into one stream at a time and read back into the ring.
void BM_events_roundtrip65536(benchmark::State &state) {
  fillring();
  for (auto _ : state) {
    for (int block = 0; block < qv::numofevents; block += 1024) {
      qv::clearsendbuffer();
      for (int i = 0; i < 1024; i++) qv::writeevent(block + i, -1);
      qv::setreceivebuffer(qv::sendbuffer.bytes, qv::sendbuffer.length + 1);
      for (int i = 0; i < 1024; i++) qv::readevent(block + i);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * qv::numofevents);
}
BENCHMARK(BM_events_roundtrip65536)->Unit(benchmark::kMillisecond)->Teardown(qvbench::resetsimulation);

// A full game: 31 clients, each a player with a human among 128 humans, 128 vehicles,
// 1024 loose items and 128 props spread over 200 units, 40 events waiting for everyone.
constexpr int benchclients = 31;

void identity(float *rows) {
  for (int k = 0; k < 9; k++) rows[k] = (k % 4 == 0) ? 1.0f : 0.0f;
}

void fillgame() {
  qv::eventwriterrecord saved = qv::eventwriters;
  qv::registereventwriters();
  qv::isserver = 1;
  qv::gamemode = 3;
  qv::roundnumber = 2;
  qv::roundstate = 2;
  qv::tickcount = 5000;
  qv::resethost();
  qv::resetevents();
  qv::numofaccounts = benchclients;
  for (int a = 0; a < benchclients; a++) qv::accounts[a] = {};
  for (qv::player &p : qv::players) p = {};
  qv::srand(7);
  auto spot = [](float *p) {
    p[0] = float(qv::rand() % 200);
    p[1] = 2.0f;
    p[2] = float(qv::rand() % 200);
  };
  for (int h = 0; h < 128; h++) {
    qv::human &hu = qv::humans[h];
    hu.active = 1;
    hu.health = 100;
    hu.object = h % 5 == 0 ? h / 5 : -1;
    spot(hu.position);
    for (qv::humanbone &b : hu.bones) identity(b.rows);
    for (int b = 1; b < qv::numofbones; b++) hu.bones[b].jointangles[0] = 0.1f * float(b);
  }
  for (int o = 0; o < 128; o++) {
    qv::object &ob = qv::objects[o];
    ob.active = 1;
    ob.kind = qv::objectcar;
    ob.numofwheels = 4;
    spot(ob.position);
    identity(ob.rows);
  }
  for (int i = 0; i < qv::maxitems; i++) {
    qv::item &it = qv::items[i];
    it.active = 1;
    it.holder = -1;
    it.container = -1;
    it.type = i % 30;
    spot(it.position);
    identity(it.rows);
  }
  for (int p = 0; p < 128; p++) {
    qv::props[p].active = 1;
    spot(qv::props[p].position);
    identity(qv::props[p].rotation);
  }
  for (int c = 0; c < benchclients; c++) {
    int p = qv::createplayer();
    qv::players[p].account = c;
    qv::players[p].human = c;
    int k = qv::addconnection(0x0A000000u + uint32_t(c), 27000 + c);
    qv::connections[k].player = p;
    qv::connections[k].round = qv::roundnumber;
  }
  for (int e = 0; e < 40; e++) qv::eventmessage(0, "a line every client must see in its chat ring", -1, 0);
  qv::eventwriters = saved;
}

// One tick's packetbuild (socket closed: the datagrams are built, not sent); the bytes
// per client update are counted.
void BM_packetbuild31(benchmark::State &state) {
  fillgame();
  int64_t bytes = 0, updates = 0;
  for (auto _ : state) {
    for (int c = 0; c < benchclients; c++) {
      qv::connections[c].debt = 0;
      qv::connections[c].firstunacked = 0;
    }
    qv::packetbuild();
    // The bytes of one world update as the last connection got it.
    qv::clearsendbuffer();
    state.PauseTiming();
    qv::buildworldupdate(benchclients - 1);
    bytes += qv::sendbuffer.length;
    updates++;
    state.ResumeTiming();
  }
  state.counters["bytes_per_update"] = double(bytes) / double(updates);
  state.SetItemsProcessed(state.iterations() * benchclients);
}
BENCHMARK(BM_packetbuild31)->Unit(benchmark::kMicrosecond)->Teardown(qvbench::resetsimulation);

// 31 client updates, each with 15 chat requests and six 38-byte voice frames, read as
// serverreceive reads them, and its ageing of the connections.
void BM_serverreceive31(benchmark::State &state) {
  fillgame();
  static unsigned char datagrams[benchclients][2048];
  static int lengths[benchclients];
  for (int c = 0; c < benchclients; c++) {
    qv::packetbegin(qv::clientupdatepacket);
    int round = qv::roundnumber;
    qv::writebytes(&round, 4, 1);
    float words[9] = {0.5f, 0, 0, 1, 0.5f, 0.1f, 0, 0, 0};
    qv::writebytes(words, 4, 9);
    qv::writebits(1, 8);
    qv::writebits(0, 4);
    qv::writebits(0, 16);
    qv::writevec3raw(words);
    qv::writebits(15, 4);
    uint32_t first = 0;  // the serial of the first request
    qv::writebytes(&first, 4, 1);
    for (int r = 0; r < 15; r++) {
      qv::writebits(1, 4);
      qv::writebits(30, 6);
      qv::writebytes("meet me at the bank at noon...", 1, 30);
      qv::writebits(1, 4);
    }
    unsigned char frame[38] = {};
    for (int f = 0; f < 6; f++) {
      qv::writebits(uint32_t(f), 8);
      qv::writebits(38, 8);
      qv::writebits(1, 2);
      qv::writebytes(frame, 1, 38);
    }
    qv::writebits(0, 1);
    qv::writebitsigned(-1, 8);
    lengths[c] = qv::sendbuffer.length + 1;
    memcpy(datagrams[c], qv::sendbuffer.bytes, size_t(lengths[c]));
  }
  for (auto _ : state) {
    qv::serverreceive();
    for (int c = 0; c < benchclients; c++) {
      qv::setreceivebuffer(datagrams[c], lengths[c]);
      qv::receivebuffer.position = 4;
      qv::senderaddress = qv::connections[c].address;
      qv::senderport = qv::connections[c].port;
      qv::handlehostdatagram();
      qv::requestring &ring = qv::players[qv::connections[c].player].requests;
      ring.write = ring.read = 0;
      ring.serial = 0;
    }
  }
  int stored = 0;
  for (int c = 0; c < qv::numofconnections; c++) stored += qv::connections[c].silent == 0;
  state.counters["connections"] = qv::numofconnections;
  state.counters["updates_read"] = stored;
  state.SetItemsProcessed(state.iterations() * benchclients);
}
BENCHMARK(BM_serverreceive31)->Unit(benchmark::kMicrosecond)->Teardown(qvbench::resetsimulation);

// Joins naming no login from 64 addresses, each handled as the host's datagram handler
// takes it (its game socket closed: the few refusals its budget allows are written, not
// sent), while the host holds its most pending logins: the cost of a join flood a datagram.
void BM_unknownjoins1024(benchmark::State &state) {
  qv::isserver = 1;
  qv::gamemode = 3;
  qv::tickcount = 5000;
  qv::resethost();
  qv::srand(11);
  // Two draws, the high one first (in one expression their order would be the compiler's).
  auto draw30 = [] {
    const int high = qv::rand();
    return high << 15 | qv::rand();
  };
  for (int i = 0; i < qv::maxpendinglogins; i++) {
    qv::pendinglogin &l = qv::pendinglogins[i];
    l = {};
    l.identity = draw30();
    l.jointoken = draw30();
    l.address = 0x0B000000u + uint32_t(i);
  }
  qv::numofpendinglogins = qv::maxpendinglogins;
  static unsigned char datagram[64];
  qv::packetbegin(qv::joinpacket);
  qv::writebits(uint32_t(qv::protocolversion), 8);
  const int identity = 12345, token = 678;
  qv::writebytes(&identity, 4, 1);
  qv::writebytes(&token, 4, 1);
  const char name[32] = "Flood";
  qv::writebytes(name, 1, 32);
  const int length = qv::sendbuffer.length;
  memcpy(datagram, qv::sendbuffer.bytes, size_t(length));
  // The refusals' log lines go nowhere while it runs.
  FILE *const errors = stderr;
  FILE *const sink = fopen("/dev/null", "w");
  if (sink) stderr = sink;
  int n = 0;
  for (auto _ : state) {
    qv::setreceivebuffer(datagram, length);
    qv::receivebuffer.position = 4;
    qv::senderaddress = 0x0C000000u + uint32_t(n++ & 63);
    qv::senderport = 40000;
    qv::handlehostdatagram();
  }
  stderr = errors;
  if (sink) fclose(sink);
  state.SetItemsProcessed(state.iterations());
  qv::resethost();
}
BENCHMARK(BM_unknownjoins1024)->Teardown(qvbench::resetsimulation);

// Joins of a full host's line of waiting joins (1,024 of them, four from each of 256
// addresses), each handled as the host's datagram handler takes it and in a tick of its
// own, so that each works the line's turns out afresh: the most the line costs a tick.
void BM_fulllinejoins1024(benchmark::State &state) {
  qv::isserver = 1;
  qv::gamemode = 3;
  qv::tickcount = 5000;
  qv::resethost();
  qv::runningmaxplayers = 2;
  qv::humancount = 2;  // full
  constexpr int waiters = 1024;
  static unsigned char datagrams[waiters][64];
  static int lengths[waiters];
  for (int i = 0; i < waiters; i++) {
    qv::pendinglogin &l = qv::pendinglogins[i];
    l = {};
    l.identity = 100000 + i;
    l.jointoken = 7;
    l.address = 0x0B000000u + uint32_t(i / 4);
    qv::packetbegin(qv::joinpacket);
    qv::writebits(uint32_t(qv::protocolversion), 8);
    qv::writebytes(&l.identity, 4, 1);
    qv::writebytes(&l.jointoken, 4, 1);
    const char name[32] = "Waiting";
    qv::writebytes(name, 1, 32);
    lengths[i] = qv::sendbuffer.length;
    memcpy(datagrams[i], qv::sendbuffer.bytes, size_t(lengths[i]));
  }
  qv::numofpendinglogins = waiters;
  FILE *const errors = stderr;
  FILE *const sink = fopen("/dev/null", "w");
  if (sink) stderr = sink;
  auto handle = [](int i) {
    qv::setreceivebuffer(datagrams[i], lengths[i]);
    qv::receivebuffer.position = 4;
    qv::senderaddress = 0x0B000000u + uint32_t(i / 4);
    qv::senderport = 40000;
    qv::handlehostdatagram();
    qv::tickcount++;
  };
  for (int i = 0; i < waiters; i++) handle(i);  // the line fills
  int n = 0;
  for (auto _ : state) handle(n++ % waiters);
  stderr = errors;
  if (sink) fclose(sink);
  state.SetItemsProcessed(state.iterations());
  qv::resethost();
}
BENCHMARK(BM_fulllinejoins1024)->Unit(benchmark::kMicrosecond)->Teardown(qvbench::resetsimulation);

}  // namespace

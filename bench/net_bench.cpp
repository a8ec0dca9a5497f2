// The bit stream's coders (unit vectors and angles written and read per second) and the
// event ring serialised whole: 65536 events written into world-update-sized datagrams
// and read back.
#include <benchmark/benchmark.h>

#include <cmath>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "net/bitstream.h"
#include "net/events.h"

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
BENCHMARK(BM_events_serialise65536)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_events_roundtrip65536)->Unit(benchmark::kMillisecond);

}  // namespace

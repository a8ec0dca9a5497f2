// What every fuzz target shares: the game's log lines go nowhere, so that a run prints
// only its findings (the sanitizers' reports and libFuzzer's own lines, which keep the
// error stream they had at start-up) and no line per refused input.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/bitstream.h"

namespace fuzzsupport {

// The readers log refusals with fprintf(stderr, ...): stderr becomes a stream to
// /dev/null. libFuzzer took its own copy of the stream pointer before this runs, and the
// sanitizers write to the file descriptor, so neither is silenced.
// The stream a target's own findings go to: the error stream as it was at start-up.
inline FILE *findings() {
  static FILE *const stream = stderr;
  return stream;
}

inline void quietlogs() {
  findings();
  static FILE *sink = fopen("/dev/null", "w");
  if (sink) stderr = sink;
}

// A broken promise of a reader: the finding is printed and the run stops.
inline void expect(bool ok, const char *what) {
  if (ok) return;
  fprintf(findings(), "finding: %s\n", what);
  abort();
}

// The bytes (at most 4096) as the body of a datagram after the game's magic: the receive
// buffer holds "7DFP" and the bytes, read from just after the magic, as receivepacket
// leaves it.
inline void takedatagram(const uint8_t *bytes, size_t size) {
  static unsigned char datagram[4 + 4096];
  if (size > 4096) size = 4096;
  memcpy(datagram, "7DFP", 4);
  memcpy(datagram + 4, bytes, size);
  qv::setreceivebuffer(datagram, int(size + 4));
  qv::receivebuffer.position = 4;
}

}  // namespace fuzzsupport

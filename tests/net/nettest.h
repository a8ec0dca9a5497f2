// Helpers of the network tests: moving what was written into the receive buffer, reading what
// a host sent, and counting a sender's bytes by the second.
#pragma once
#include <cstdint>
#include <vector>

#include "net/bitstream.h"
#include "net/browser.h"
#include "net/screens.h"
#include "net/sockets.h"

namespace nettest {

// The send buffer's bytes so far, a partly filled last byte counted.
inline int writtenbytes() { return qv::sentbytes(); }

// What was written becomes the datagram to read, from its first byte.
inline void loopback() { qv::setreceivebuffer(qv::sendbuffer.bytes, writtenbytes()); }

// Seconds of a sender's output: bytes[i] bytes went in its send (or tick) i, at ms[i] on its
// clock. The bytes of sends [from, to) in the second from send `from` on; `next`, when
// given, gets the first send after that second (`to` when the second runs past them).
inline long secondfrom(const std::vector<long> &bytes, const std::vector<uint32_t> &ms, size_t from, size_t to,
                       size_t *next = nullptr) {
  long sum = 0;
  size_t j = from;
  for (; j < to && ms[j] - ms[from] < 1000; j++) sum += bytes[j];
  if (next) *next = j;
  return sum;
}
// The most bytes in any second of sends [from, to) (a second from each send on); `at`,
// when given, gets the send it begins with.
inline long mostinasecond(const std::vector<long> &bytes, const std::vector<uint32_t> &ms, size_t from, size_t to,
                          size_t *at = nullptr) {
  long most = 0;
  for (size_t i = from; i < to; i++) {
    const long sum = secondfrom(bytes, ms, i, to);
    if (sum > most) {
      most = sum;
      if (at) *at = i;
    }
  }
  return most;
}

// The master's list answering the list request waiting for it (its nonce), in the send
// buffer: no host for the next to go on from, then the rows.
inline void writemasterlist(const std::vector<qv::addressrow> &rows) {
  qv::packetbegin(qv::serverlistpacket);
  qv::writebytes(&qv::masterlistrequest.nonce, qv::masternoncesize, 1);
  const uint32_t none = 0;
  qv::writebytes(&none, 4, 1);
  qv::writebits(0, 16);
  const int count = int(rows.size());
  qv::writebytes(&count, 4, 1);
  for (const qv::addressrow &r : rows) {
    const unsigned char port[2] = {uint8_t(r.port & 255), uint8_t((r.port >> 8) & 255)};
    qv::writebytes(&r.address, 4, 1);
    qv::writebytes(port, 1, 2);
  }
}

// An empty list from the master answering the browser's list request (its nonce), taken
// by the browser.
inline void browsertakesemptylist() {
  writemasterlist({});
  loopback();
  qv::receivebuffer.position = 4;
  qv::senderaddress = qv::masteraddress.address;
  qv::senderport = qv::masteraddress.port;
  qv::browserdatagram();
}

// The entries of a world-state section, read from the receive buffer as a client reads
// them: the indices of each list (humans with their vehicle field).
struct sectionentries {
  std::vector<int> humans, humanvehicles, objects, objectlevels, items, props;
  bool complete = false;  // every entry read without running out of datagram
};
inline sectionentries readsection() {
  sectionentries out;
  float v[3];
  uint32_t count = 0, index = 0, bits = 0;
  int vehicle = 0;
  if (!qv::readbits(&count, 8)) return out;
  for (uint32_t k = 0; k < count; k++) {
    qv::readbits(&index, 10);
    qv::readbits(&bits, 1);
    qv::readbitsigned(&vehicle, 8);
    qv::readbits(&bits, 4 + 7 + 1);
    qv::readvec3raw(v);
    qv::readunitvector(v, 31);
    qv::readunitvector(v, 31);
    int bones = vehicle != -1 ? 8 : 14;
    for (int b = 0; b < bones * 3; b++) qv::readangle(v, 16);
    out.humans.push_back(int(index));
    out.humanvehicles.push_back(vehicle);
  }
  if (!qv::readbits(&count, 8)) return out;
  for (uint32_t k = 0; k < count; k++) {
    uint32_t level = 0;
    qv::readbits(&index, 10);
    qv::readbits(&level, 2);
    qv::readvec3raw(v);
    out.objects.push_back(int(index));
    out.objectlevels.push_back(int(level));
    if (level >= 2) continue;
    qv::readunitvector(v, level == 0 ? 31 : 21);
    qv::readunitvector(v, level == 0 ? 31 : 21);
    for (int i = 0; i < 6; i++) qv::readangle(v, 8);
    for (int i = 0; i < 8; i++) qv::readfloatrange(v, 1, 6);
    for (int i = 0; i < 3; i++) qv::readfloatrange(v, 1, 8);
    qv::readbits(&bits, 13);
  }
  if (!qv::readbits(&count, 8)) return out;
  for (uint32_t k = 0; k < count; k++) {
    uint32_t cash = 0;
    qv::readbits(&index, 10);
    qv::readvec3raw(v);
    qv::readunitvector(v, 31);
    qv::readunitvector(v, 31);
    qv::readbits(&cash, 1);
    if (cash) qv::readbits(&bits, 8), qv::readbits(&bits, 30);
    out.items.push_back(int(index));
  }
  if (!qv::readbits(&count, 8)) return out;
  for (uint32_t k = 0; k < count; k++) {
    qv::readbits(&index, 10);
    qv::readvec3raw(v);
    qv::readunitvector(v, 31);
    qv::readunitvector(v, 31);
    qv::readbits(&bits, 14);
    qv::readfloatrange(v, 1, 6);
    out.props.push_back(int(index));
  }
  out.complete = !qv::receivebuffer.failed;
  return out;
}

// A world update (type 5) in the receive buffer, read from just after its type byte: the
// player it names and its world-state section, as a client reads them.
struct worldupdateseen {
  int round = -1, tick = -1, roundstate = 0, roundtimer = -1, player = -1, human = -1;
  uint32_t requestserial = 0;
  sectionentries section;
  int events = -1, firstevent = -1;
};
inline worldupdateseen readworldupdate() {
  worldupdateseen out;
  uint32_t bits = 0;
  float v[3];
  qv::readbytes(&out.round, 4, 1);
  qv::readbytes(&out.tick, 4, 1);
  qv::readbits(&out.roundstate, 4);
  if (out.roundstate == 1) qv::readbits(&bits, 32 - 1), qv::readbits(&bits, 1);
  qv::readbits(&out.roundtimer, 24);
  qv::readbits(&bits, 30);
  qv::readbits(&bits, 18);
  qv::readbits(&out.player, 8);
  qv::readbitsigned(&out.human, 10);
  qv::readangle(v, 16);
  qv::readangle(v, 16);
  qv::readvec3raw(v);
  uint32_t menu = 0, count = 0;
  qv::readbits(&menu, 8);
  qv::readbits(&bits, 16);
  if (menu == 10) {
    qv::readbits(&count, 8);
    for (uint32_t o = 0; o < count; o++) qv::readbits(&bits, 8), qv::readbits(&bits, 24 + 4);
  }
  int money = 0;
  qv::readbytes(&money, 4, 1);
  qv::readbytes(&out.requestserial, 4, 1);
  qv::readbits(&bits, 8 + 6 + 8);
  for (int s = 0; s < 7; s++) {
    qv::readbits(&count, 4);
    for (uint32_t e = 0; e < count; e++) qv::readbits(&bits, 16);
  }
  out.section = readsection();
  qv::readbits(&bits, 16);
  qv::readbits(&out.events, 6);
  qv::readbits(&out.firstevent, 16);
  return out;
}

}  // namespace nettest

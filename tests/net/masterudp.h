// The master server's datagrams as the tests send them from plain sockets: a host's
// heartbeats, the challenge a request proves its sender with, and the list a fresh
// address gets, in the form the game speaks (each request carries a nonce that the
// master's answer repeats); and what a test that stands in for the master answers with.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "net/bitstream.h"
#include "net/masterserver.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "tests/net/rawudp.h"

namespace nettest {

// 127.0.0.1: where the qvmaster program a test starts is reached, and the address of the
// tests' own hosts.
constexpr uint32_t thismachine = 0x7f000001u;

// The nonce the tests' requests carry.
constexpr uint64_t testnonce = 0x6e6f6e6365746573ull;

// Where a request of the game's form has its nonce (after the magic, the type byte and the
// challenge) and where its body goes on.
constexpr size_t requestnonceat = 9;
constexpr size_t requestbodyat = requestnonceat + qv::masternoncesize;
// Where an answer of the master has the request's nonce, and its body.
constexpr size_t answernonceat = 5;
constexpr size_t answerbodyat = answernonceat + qv::masternoncesize;

// The nonce of a request (the whole datagram), 0 when it is too short to hold one.
inline uint64_t nonceof(const unsigned char *request, size_t size) {
  uint64_t nonce = 0;
  if (size >= requestbodyat) memcpy(&nonce, request + requestnonceat, qv::masternoncesize);
  return nonce;
}
inline uint64_t nonceof(const std::vector<unsigned char> &request) { return nonceof(request.data(), request.size()); }
// The nonce an answer repeats (the whole datagram), 0 when it is too short to hold one.
inline uint64_t answernonce(const std::vector<unsigned char> &answer) {
  uint64_t nonce = 0;
  if (answer.size() >= answerbodyat) memcpy(&nonce, &answer[answernonceat], qv::masternoncesize);
  return nonce;
}

// An answer of the type to a request with the nonce, in the send buffer: a test standing
// in for the master writes its body after it.
inline void beginanswer(int type, uint64_t nonce) {
  qv::packetbegin(type);
  qv::writebytes(&nonce, qv::masternoncesize, 1);
}

// A request of the type with the challenge and the tests' nonce, in the send buffer.
inline void beginrequest(int type, uint32_t challenge) {
  qv::packetbegin(type);
  qv::writebytes(&challenge, 4, 1);
  qv::writebytes(&testnonce, qv::masternoncesize, 1);
}

// A list request's body after the nonce: the host to go on from and the rows kept.
inline void writelistask(int rows = qv::maxlistedhosts, uint32_t fromaddress = 0, int fromport = 0) {
  qv::writebytes(&fromaddress, 4, 1);
  qv::writebits(uint32_t(fromport), 16);
  qv::writebits(uint32_t(rows), 16);
}

// The master's challenge for the socket: a list request without one draws the challenge
// reply, which repeats the request's nonce. 0 when none came.
inline uint32_t challengefor(int s, int masterport) {
  beginrequest(qv::serverlistpacket, 0);
  writelistask();
  sendfrom(s, thismachine, masterport);
  const std::vector<unsigned char> d = receivefrom(s, 2000);
  uint32_t challenge = 0;
  if (d.size() == size_t(qv::challengereplysize) && d[4] == qv::masterchallengepacket && answernonce(d) == testnonce)
    memcpy(&challenge, &d[answerbodyat], 4);
  return challenge;
}

// A request of the type from the socket, its challenge proved, in the send buffer.
inline void beginprovedrequest(int s, int masterport, int type) { beginrequest(type, challengefor(s, masterport)); }

// The announcement key the tests' hosts give in their heartbeats.
constexpr unsigned char testhostkey[qv::announcekeysize] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
                                                            0x59, 0x5a, 0x5b, 0x5c, 0x5d, 0x5e, 0x5f, 0x60};

// A heartbeat with the challenge and the tests' key, in the send buffer.
inline void writeheartbeat(uint32_t challenge) {
  beginrequest(qv::heartbeatpacket, challenge);
  qv::writebytes(testhostkey, 1, qv::announcekeysize);
}

// A heartbeat from the socket with the challenge the master gave it.
inline void heartbeatwith(int s, uint32_t challenge, int masterport) {
  writeheartbeat(challenge);
  sendfrom(s, thismachine, masterport);
}

// A heartbeat from the socket, its challenge asked for first.
inline void heartbeatfrom(int s, int masterport) { heartbeatwith(s, challengefor(s, masterport), masterport); }

struct listedhost {
  uint32_t address;
  int port;
};

// The hosts of a list reply to a request with the tests' nonce (the whole datagram), and
// the host the next list goes on from; false when it is not one.
inline bool readlistreply(const std::vector<unsigned char> &d, std::vector<listedhost> *hosts,
                          listedhost *next = nullptr) {
  hosts->clear();
  constexpr size_t countat = answerbodyat + 6, entriesat = countat + 4;
  if (d.size() < entriesat || d[4] != qv::serverlistpacket || answernonce(d) != testnonce) return false;
  if (next) {
    memcpy(&next->address, &d[answerbodyat], 4);
    next->port = d[answerbodyat + 4] | (d[answerbodyat + 5] << 8);
  }
  int count;
  memcpy(&count, &d[countat], 4);
  for (int i = 0; i < count && entriesat + 6 * size_t(i + 1) <= d.size(); i++) {
    const size_t at = entriesat + 6 * size_t(i);
    uint32_t address;
    memcpy(&address, &d[at], 4);
    hosts->push_back({address, d[at + 4] | (d[at + 5] << 8)});
  }
  return true;
}

// The listed hosts as the master answers a list request; false when no answer came.
inline bool listedhosts(int s, int masterport, std::vector<listedhost> *hosts, int waitms = 2000) {
  beginprovedrequest(s, masterport, qv::serverlistpacket);
  writelistask();
  sendfrom(s, thismachine, masterport);
  return readlistreply(receivefrom(s, waitms), hosts);
}

// The list a fresh address gets (its own share): the count and where the host at
// 127.0.0.1 and the port is in it (-1 not listed); count -1 when no list came. A request
// or list crowded out of a socket's room (a flood the master reads behind) is asked for
// again from the next fresh address, up to `tries` times.
struct listplace {
  int count = -1;
  int place = -1;
};
inline listplace placeinlist(uint32_t *fresh, int masterport, int hostport, int tries = 3) {
  listplace seen;
  for (int t = 0; t < tries && seen.count < 0; t++) {
    const int s = udpsocketat((*fresh)++);
    std::vector<listedhost> hosts;
    if (listedhosts(s, masterport, &hosts)) {
      seen.count = int(hosts.size());
      for (size_t i = 0; i < hosts.size() && seen.place < 0; i++)
        if (hosts[i].address == thismachine && hosts[i].port == hostport) seen.place = int(i);
    }
    close(s);
  }
  return seen;
}

}  // namespace nettest

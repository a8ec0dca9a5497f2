// The master server's datagrams as the tests send them from plain sockets: a host's
// heartbeats, the challenge a request proves its sender with, and the list a fresh
// address gets.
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

// The master's challenge for the socket: a list request without one draws the challenge
// reply, 9 bytes. 0 when none came.
inline uint32_t challengefor(int s, int masterport) {
  qv::packetbegin(qv::serverlistpacket);
  const uint32_t none = 0;
  qv::writebytes(&none, 4, 1);
  sendfrom(s, thismachine, masterport);
  const std::vector<unsigned char> d = receivefrom(s, 2000);
  uint32_t challenge = 0;
  if (d.size() == size_t(qv::challengereplysize) && d[4] == qv::masterchallengepacket) memcpy(&challenge, &d[5], 4);
  return challenge;
}

// A request of the type from the socket, its challenge proved, in the send buffer.
inline void beginprovedrequest(int s, int masterport, int type) {
  const uint32_t challenge = challengefor(s, masterport);
  qv::packetbegin(type);
  qv::writebytes(&challenge, 4, 1);
}

// The announcement key the tests' hosts give in their heartbeats.
constexpr unsigned char testhostkey[qv::announcekeysize] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
                                                            0x59, 0x5a, 0x5b, 0x5c, 0x5d, 0x5e, 0x5f, 0x60};

// A heartbeat with the challenge and the tests' key, in the send buffer.
inline void writeheartbeat(uint32_t challenge) {
  qv::packetbegin(qv::heartbeatpacket);
  qv::writebytes(&challenge, 4, 1);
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

// The hosts of a list reply (the whole datagram); false when it is not one.
inline bool readlistreply(const std::vector<unsigned char> &d, std::vector<listedhost> *hosts) {
  hosts->clear();
  if (d.size() < 9 || d[4] != qv::serverlistpacket) return false;
  int count;
  memcpy(&count, &d[5], 4);
  for (int i = 0; i < count && 9 + 6 * size_t(i + 1) <= d.size(); i++) {
    uint32_t address;
    memcpy(&address, &d[9 + 6 * i], 4);
    hosts->push_back({address, d[13 + 6 * i] | (d[14 + 6 * i] << 8)});
  }
  return true;
}

// The listed hosts as the master answers a list request; false when no answer came.
inline bool listedhosts(int s, int masterport, std::vector<listedhost> *hosts, int waitms = 2000) {
  beginprovedrequest(s, masterport, qv::serverlistpacket);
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

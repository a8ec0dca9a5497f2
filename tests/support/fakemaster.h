// A master server played by a socket of the test (127.0.0.1): it answers every login
// request with a pair and announces the pair to the host the request names, signed with
// this process's host key (a host process forked from the test has the same key), as
// qvmaster does, with no list to wait for, no challenge and no request limits.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "net/bitstream.h"
#include "net/hostlocal.h"
#include "net/masterserver.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "tests/net/masterudp.h"
#include "tests/net/rawudp.h"

namespace qvtest {

struct fakemaster {
  int socket = -1;
  int announces = 1;  // whether it tells the host of the logins it hands out
  int identity = 0;   // the identity every login gets (0: a new one each, as for a player without a key)
  int logins = 0;     // the login requests answered

  // Its socket; the game's master is this one (masteraddress). The host key is made now,
  // before a host process is forked.
  void open() {
    socket = nettest::udpsocketat(0x7f000001u);
    logins = 0;
    qv::hostannouncementkey();
    qv::masteraddress = {0x7f000001u, nettest::localport(socket)};
  }
  void close() {
    if (socket >= 0) ::close(socket);
    socket = -1;
  }
  // Every login request waiting, answered.
  void answer() {
    unsigned char bytes[512];
    for (;;) {
      sockaddr_in from = {};
      socklen_t fromsize = sizeof from;
      ssize_t n = recvfrom(socket, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromsize);
      if (n <= 0) return;
      if (n < ssize_t(nettest::requestbodyat + 4 + 2 + 32) || memcmp(bytes, "7DFP", 4) != 0 ||
          bytes[4] != qv::loginrequestpacket)
        continue;
      qv::setreceivebuffer(bytes, int(n));
      // After the challenge (which this master does not ask for) and the nonce.
      qv::receivebuffer.position = int(nettest::requestbodyat);
      uint32_t address = 0;
      int hostport = 0;
      char name[32] = {};
      if (!qv::readbytes(&address, 4, 1) || !qv::readbits(&hostport, 16) || !qv::readbytes(name, 1, 32)) continue;
      logins++;
      int given = identity ? identity : 500 + logins, token = 9000 + logins;
      unsigned char identity64[8] = {};
      qv::packetbegin(qv::pendingloginpacket);
      const int body = qv::sendbuffer.length;
      qv::writebytes(&given, 4, 1);
      qv::writebytes(identity64, 1, 8);
      qv::writebytes(&token, 4, 1);
      qv::writebytes(name, 1, 32);
      const uint32_t asker = ntohl(from.sin_addr.s_addr);
      qv::writebytes(&asker, 4, 1);
      const uint64_t tag =
          qv::announcementtag(qv::hostannouncementkey(), qv::sendbuffer.bytes + body, size_t(qv::sendbuffer.length - body));
      qv::writebytes(&tag, 8, 1);
      if (announces) nettest::sendfrom(socket, address, hostport);
      nettest::beginanswer(qv::loginrequestpacket, nettest::nonceof(bytes, size_t(n)));
      qv::writebytes(&given, 4, 1);
      qv::writebytes(&token, 4, 1);
      qv::writebytes(&address, 4, 1);
      qv::writebits(uint32_t(hostport), 16);
      sendto(socket, qv::sendbuffer.bytes, size_t(qv::sentbytes()), 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
    }
  }
};

// A host process's start: a round game of round 1 that opens its port, announces nothing
// and takes its logins from the test's master at `masterport` (a fakemaster's).
inline void startlonehost(int masterport) {
  qv::isserver = 1;
  qv::gamemode = 3;
  qv::roundnumber = 1;
  qv::resethost();
  qv::openport = 1;
  qv::announceserver = 0;
  qv::masteraddress = {0x7f000001u, masterport};
}

}  // namespace qvtest

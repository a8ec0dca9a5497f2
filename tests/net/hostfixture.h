// A host and a client socket in one process over loopback: the host's socket in slot 0
// bound to a port the system chose, a client's in slot 1 (and a third in slot 2 for a
// stranger). Empty players, humans, items and accounts; announcements recorded.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/config.h"
#include "frame/eventwriters.h"
#include "frame/state.h"
#include "frame/voicerecords.h"
#include "gameplay/players.h"
#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "net/hostlocal.h"
#include "net/masterserver.h"
#include "net/net.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "physics/bodies.h"
#include "world/props.h"

namespace hosttest {

constexpr uint32_t loopback = 0x7F000001u;

inline std::vector<std::string> &announcements() {
  static std::vector<std::string> list;
  return list;
}
inline void recordmessage(int source, const char *text, int, int) {
  if (source == 0) announcements().push_back(text);
}

// A login as the master server announces it, asked from `from` (the clients' sockets send
// from 127.0.0.1).
inline qv::pendinglogin announcedlogin(int identity, int token, const char *name, uint32_t from = loopback) {
  qv::pendinglogin l = {};
  l.identity = identity;
  l.jointoken = token;
  l.address = from;
  snprintf(l.name, sizeof l.name, "%s", name);
  return l;
}
// The login added to the host's pending logins, as if announced; a failure of the test when
// they are full.
inline void pending(int identity, int token, const char *name, uint32_t from = loopback) {
  if (qv::numofpendinglogins >= qv::maxpendinglogins) {
    ADD_FAILURE() << "the host's pending logins are full: " << name << "'s is not added";
    return;
  }
  qv::pendinglogins[qv::numofpendinglogins++] = announcedlogin(identity, token, name, from);
}
// The master's announcement of a login (type 66) in the send buffer, as the master writes
// it: the login of the identity and token asked from `from`, signed as told (with the host's
// key, the master's way).
enum signing { signedbyhost, unsigned_, signedbyother, alteredaftersigning };
inline void writeannouncement(int identity, int token, const char *name, uint32_t from, signing how = signedbyhost) {
  qv::packetbegin(qv::pendingloginpacket);
  const int body = qv::sendbuffer.length;
  unsigned char identity64[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  char text[32] = {};
  snprintf(text, sizeof text, "%s", name);
  qv::writebytes(&identity, 4, 1);
  qv::writebytes(identity64, 1, 8);
  qv::writebytes(&token, 4, 1);
  qv::writebytes(text, 1, 32);
  qv::writebytes(&from, 4, 1);
  if (how == unsigned_) return;
  static const unsigned char otherkey[qv::announcekeysize] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  const unsigned char *key = how == signedbyother ? otherkey : qv::hostannouncementkey();
  const uint64_t tag = qv::announcementtag(key, qv::sendbuffer.bytes + body, size_t(qv::sendbuffer.length - body));
  qv::writebytes(&tag, 8, 1);
  if (how == alteredaftersigning) qv::sendbuffer.bytes[body + 12] ^= 1;  // the token
}
// A client's join with a login pair, in the send buffer.
inline void joinpacket(int identity, int token, int version = qv::protocolversion) {
  qv::packetbegin(qv::joinpacket);
  qv::writebits(uint32_t(version), 8);
  qv::writebytes(&identity, 4, 1);
  qv::writebytes(&token, 4, 1);
  char name[32] = "ignored";
  qv::writebytes(name, 1, 32);
}

// The player of the connection whose client joined with a login identity, as the host has
// it; -1 before it has one (or once it is gone).
inline int playerofidentity(int identity) {
  for (int c = 0; c < qv::numofconnections; c++) {
    const int p = qv::connections[c].player;
    if (p < 0 || p >= qv::maxplayers || !qv::players[p].active || qv::players[p].account < 0) continue;
    if (qv::accounts[qv::players[p].account].identity == identity) return p;
  }
  return -1;
}

class hostfixture : public ::testing::Test {
 protected:
  qv::eventwriterrecord savedwriters{};
  int hostport = 0;

  void SetUp() override {
    savedwriters = qv::eventwriters;
    qv::eventwriters = {};
    qv::eventwriters.message = recordmessage;
    announcements().clear();
    qv::isserver = 1;
    qv::gamemode = 3;
    qv::roundnumber = 5;
    qv::tickcount = 1000;
    for (qv::player &p : qv::players) p = {};
    for (qv::human &h : qv::humans) {
      h.active = 0;
      h.player = -1;
      h.account = -1;
    }
    for (qv::item &i : qv::items) i.active = 0;
    for (qv::object &o : qv::objects) o.active = 0;
    for (qv::prop &p : qv::props) p.active = 0;
    qv::clearvoicerecords();
    qv::numofaccounts = 0;
    qv::resethost();
    qv::resetevents();
    qv::openport = 1;
    qv::announceserver = 0;
    qv::runningmaxplayers = 16;
    qv::servermaxbytespersecond = 100000;
    snprintf(qv::runningservername, sizeof qv::runningservername, "%s", "Test host");
    qv::port = 0;
    ASSERT_EQ(qv::openserversocket(0), 1);
    hostport = qv::socketport(0);
    ASSERT_GT(hostport, 0);
    ASSERT_EQ(qv::openclientsocket(1), 1);
    ASSERT_EQ(qv::openclientsocket(2), 1);
    qv::currentsocketslot = 0;
  }
  void TearDown() override {
    for (int s = 0; s < 3; s++) qv::closegamesocket(s);
    qv::currentsocketslot = 0;
    qv::eventwriters = savedwriters;
    qv::resethost();
    for (qv::player &p : qv::players) p = {};
    qv::gamemode = 0;
    qv::isserver = 0;
  }

  // The send buffer goes from a client slot to the host.
  void sendfrom(int slot) {
    qv::currentsocketslot = slot;
    qv::sendpacket(loopback, hostport);
    qv::currentsocketslot = 0;
  }
  // The next datagram that reached a client slot: its type, or -1 for none.
  int receiveat(int slot) {
    qv::currentsocketslot = slot;
    int length = qv::receivepacket();
    qv::currentsocketslot = 0;
    if (length <= 0) return -1;
    unsigned char type = 0;
    qv::readbytes(&type, 1, 1);
    return type;
  }
  // Datagrams waiting at a client slot, all read.
  int drain(int slot) {
    int n = 0;
    while (receiveat(slot) >= 0) n++;
    return n;
  }
  int clientport(int slot) { return qv::socketport(slot); }

  // The free functions above, under the names the fixture's cases call them by (where
  // `joinpacket` alone would be the packet type).
  static void pending(int identity, int token, const char *name, uint32_t from = loopback) {
    hosttest::pending(identity, token, name, from);
  }
  static void joinpacket(int identity, int token, int version = qv::protocolversion) {
    hosttest::joinpacket(identity, token, version);
  }
  // A client joins through slot `slot` with a fresh login; the connection's index.
  int joinfrom(int slot, int identity, const char *name) {
    pending(identity, identity * 7, name);
    joinpacket(identity, identity * 7);
    sendfrom(slot);
    qv::serverreceive();
    return qv::findconnection(loopback, clientport(slot));
  }
};

}  // namespace hosttest

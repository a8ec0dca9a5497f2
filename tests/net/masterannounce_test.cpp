// The master's login announcements as a host takes them: only those signed with the key
// of the host's heartbeats are believed, and a flood of them keeps a player's login:
// the host keeps a bounded number per identity and per requesting address, and a full
// table gives a newcomer the place of the address holding the most.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>
#include <string>

#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/hostlocal.h"
#include "net/masterserver.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "tests/net/hostfixture.h"
#include "tests/net/rawudp.h"

using namespace qv;

namespace {

class hostannouncements : public hosttest::hostfixture {
 protected:
  void SetUp() override {
    hostfixture::SetUp();
    // Slot 1 is the master; its first datagram (a leave, which changes nothing) gives it
    // its port.
    packetbegin(leavepackettype);
    sendfrom(1);
    serverreceive();
    masteraddress = {hosttest::loopback, clientport(1)};
  }
  void TearDown() override {
    masteraddress = {0, 0};
    hostfixture::TearDown();
  }
  static void writeannouncement(int identity, int token, const char *name, uint32_t from,
                                hosttest::signing how = hosttest::signedbyhost) {
    hosttest::writeannouncement(identity, token, name, from, how);
  }
  // The announcement taken as the host's receive path takes a datagram from the sender.
  static void takefrom(uint32_t address, int port) {
    setreceivebuffer(sendbuffer.bytes, sentbytes());
    receivebuffer.position = 4;
    senderaddress = address;
    senderport = port;
    handlehostdatagram();
  }
  void takefrommaster() { takefrom(hosttest::loopback, clientport(1)); }
  static int pendingof(int identity, int token) {
    for (int i = 0; i < numofpendinglogins; i++)
      if (pendinglogins[i].identity == identity && pendinglogins[i].jointoken == token) return i;
    return -1;
  }
  // The client at the slot joins with the pair: the reason of the host's refusal, 0 when
  // it was let in (the player's account then in *account).
  int joinwith(int slot, int identity, int token, int *account = nullptr) {
    joinpacket(identity, token);
    sendfrom(slot);
    serverreceive();
    const int c = findconnection(hosttest::loopback, clientport(slot));
    if (c >= 0) {
      if (account) *account = players[connections[c].player].account;
      drain(slot);
      return 0;
    }
    if (receiveat(slot) != joinrefusedpacket) return -1;
    int reason = 0;
    readbits(&reason, 8);
    return reason;
  }
  // The same from a socket at another loopback address: 0 when let in, else -1.
  int joinat(uint32_t address, int identity, int token) {
    const int s = nettest::udpsocketat(address);
    joinpacket(identity, token);
    nettest::sendfrom(s, hosttest::loopback, hostport);
    serverreceive();
    const int c = findconnection(address, nettest::localport(s));
    close(s);
    return c >= 0 ? 0 : -1;
  }
};

// A stranger who forges the master's source address cannot announce a login: one without
// the host's signature, signed with another key, or altered after signing is dropped, and
// the stranger's join under an existing player's identity is refused as an unknown
// login, the player's account untouched. The master's signed announcement is believed,
// from the master's address and port only.
TEST_F(hostannouncements, OnlyAnnouncementsSignedWithThisHostsKeyAreBelieved) {
  ASSERT_NE(hostannouncementkey(), nullptr);
  accounts[0] = {};
  accounts[0].identity = 4242;
  accounts[0].money = 50000;
  snprintf(accounts[0].name, sizeof accounts[0].name, "%s", "Owner");
  numofaccounts = 1;
  const struct {
    const char *what;
    hosttest::signing how;
  } forged[] = {
      {"without a signature", hosttest::unsigned_},
      {"signed with another key", hosttest::signedbyother},
      {"altered after signing", hosttest::alteredaftersigning},
  };
  testing::internal::CaptureStderr();
  for (const auto &f : forged) {
    writeannouncement(4242, 999, "Stranger", 0x7f000002u, f.how);
    sendfrom(1);  // from the master's address and port
    serverreceive();
    EXPECT_EQ(numofpendinglogins, 0) << f.what;
    EXPECT_EQ(joinwith(2, 4242, 999), refusedlogin) << f.what << ": the stranger is told the login is unknown";
    EXPECT_EQ(numofconnections, 0) << f.what;
  }
  // Signed, but from the stranger's own socket.
  writeannouncement(4242, 999, "Stranger", 0x7f000002u);
  sendfrom(2);
  serverreceive();
  EXPECT_EQ(numofpendinglogins, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("login announcement without this host's signature"), std::string::npos) << log;
  EXPECT_EQ(accounts[0].money, 50000);
  EXPECT_STREQ(accounts[0].name, "Owner");

  // The master's signed announcement: the owner joins into the account.
  writeannouncement(4242, 1001, "Owner", hosttest::loopback);
  sendfrom(1);
  serverreceive();
  ASSERT_EQ(numofpendinglogins, 1);
  EXPECT_EQ(pendinglogins[0].address, hosttest::loopback);
  int account = -1;
  EXPECT_EQ(joinwith(2, 4242, 1001, &account), 0);
  EXPECT_EQ(account, 0);
}

// Logins asked from many addresses, far more than the table holds: each address keeps at
// most its share, and a player's login announced in the middle of the flood is still
// there when its join comes. Addresses that asked for many lose theirs first (even when
// each holds only one by then), so a login announced before the flood stays too; a
// flood of one login per address turns the table over oldest first, so a login lives
// through a whole table of newer ones.
TEST_F(hostannouncements, AFloodOfLoginsKeepsAPlayersLoginUntilItsJoin) {
  const struct floodcase {
    const char *what;
    int addresses, each;
    int before, after;  // addresses whose logins come before and after the player's
    bool earlystays;
  } cases[] = {
      {"300 addresses, 20 logins each", 300, 20, 150, 150, true},
      {"1,500 addresses asking four times each", 1500, 4, 750, 750, true},
      {"3 tables of addresses, one login each", 3 * maxpendinglogins, 1, 5 * maxpendinglogins / 2,
       maxpendinglogins / 2, false},
  };
  for (const floodcase &f : cases) {
    SCOPED_TRACE(f.what);
    resethost();
    const uint32_t player = 0x7f090001u;
    int identity = 100000;
    auto flood = [&](int from, int to) {
      for (int k = 0; k < f.each; k++)
        for (int a = from; a < to; a++) {
          writeannouncement(identity, identity + 1, "Flood", 0x7f500000u + uint32_t(a));
          identity++;
          takefrommaster();
        }
    };
    writeannouncement(7, 70, "Early", 0x7f090002u);  // before the flood
    takefrommaster();
    flood(0, f.before);
    writeannouncement(8, 80, "Player", player);
    takefrommaster();
    flood(f.before, f.before + f.after);
    for (int t = 0; t < 10; t++) serverreceive();  // the ticks until the joins come
    EXPECT_EQ(numofpendinglogins, maxpendinglogins);
    std::map<uint32_t, int> held;
    for (int i = 0; i < numofpendinglogins; i++) held[pendinglogins[i].address]++;
    int most = 0;
    for (const auto &h : held) most = std::max(most, h.second);
    EXPECT_LE(most, pendingsperaddress);
    ASSERT_GE(pendingof(8, 80), 0) << "the player's login";
    EXPECT_EQ(joinat(player, 8, 80), 0) << "the player joins";
    if (f.earlystays) {
      EXPECT_GE(pendingof(7, 70), 0) << "the login announced before the flood";
      EXPECT_EQ(joinat(0x7f090002u, 7, 70), 0) << "and so does the early one";
    }
    while (numofconnections > 0) removeconnection(numofconnections - 1);
  }
}

// One identity holds two logins, one address its share: a newer one takes the place of
// its own oldest, never another's.
TEST_F(hostannouncements, AnIdentityAndAnAddressHoldOnlyTheirShare) {
  for (int k = 0; k < 5; k++) {
    writeannouncement(55, 500 + k, "Again", 0x7f000100u + uint32_t(k));
    takefrommaster();
  }
  EXPECT_EQ(numofpendinglogins, pendingsperidentity);
  EXPECT_LT(pendingof(55, 502), 0);
  EXPECT_GE(pendingof(55, 503), 0) << "the newest are kept";
  EXPECT_GE(pendingof(55, 504), 0);
  resethost();
  writeannouncement(1, 10, "Other", 0x7f000200u);
  takefrommaster();
  for (int k = 0; k < 3 * pendingsperaddress; k++) {
    writeannouncement(1000 + k, 7, "Busy", 0x7f000300u);
    takefrommaster();
    serverreceive();  // a tick older each
  }
  EXPECT_EQ(numofpendinglogins, 1 + pendingsperaddress);
  EXPECT_GE(pendingof(1, 10), 0) << "another address's login stays";
  EXPECT_GE(pendingof(1000 + 3 * pendingsperaddress - 1, 7), 0) << "the newest of the busy address";
  EXPECT_LT(pendingof(1000, 7), 0);
}

}  // namespace

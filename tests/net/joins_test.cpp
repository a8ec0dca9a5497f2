// Joins a host takes only from where their logins were asked, and joins that name no
// login at all: a forged source gets no connection and hears nothing, and a flood of
// joins from many addresses leaves a player's join as quick as ever, counted in the
// connecting screen's round trips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "net/browser.h"
#include "net/screens.h"
#include "tests/net/hostfixture.h"
#include "tests/net/rawudp.h"
#include "tests/support/testsupport.h"

using namespace qv;
using hosttest::loopback;

namespace {

class joins : public hosttest::hostfixture {
 protected:
  void SetUp() override {
    hostfixture::SetUp();
    resetclient();
    hostaddress = loopback;
    qv::hostport = hostport;
  }
  void TearDown() override {
    for (int s : sockets) close(s);
    hostaddress = 0;
    qv::hostport = 0;
    hostfixture::TearDown();
  }
  std::vector<int> sockets;
  int socketat(uint32_t address) {
    sockets.push_back(nettest::udpsocketat(address));
    return sockets.back();
  }
  // One host tick: the budgets, the datagrams, the packets it sends.
  void hosttick() {
    serverbandwidthtick();
    serverreceive();
    packetbuild();
    tickcount++;
  }
  // Datagrams waiting at a plain socket, all read; their bytes added to *bytes.
  static int drainsocket(int s, long *bytes = nullptr) {
    int n = 0;
    for (std::vector<unsigned char> d = nettest::receivefrom(s, 0); !d.empty(); d = nettest::receivefrom(s, 0)) {
      n++;
      if (bytes) *bytes += long(d.size());
    }
    return n;
  }
};

// A stranger asks the master for a login from its own address and sends the join from
// a victim's: the join makes no connection, the victim hears nothing from the host in
// ten seconds of ticks though the join is repeated every second, and the login still
// lets in a join from the address that asked for it.
TEST_F(joins, AJoinFromAnotherSourceThanItsLoginGetsNoConnectionAndNothingIsSentThere) {
  const uint32_t asker = 0x7F003201u, victim = 0x7F002802u;  // 127.0.50.1 and 127.0.40.2
  pending(60, 600, "Mallory", asker);
  const int forged = socketat(victim);
  testing::internal::CaptureStderr();
  int datagrams = 0;
  long bytes = 0;
  for (int t = 0; t < 600; t++) {
    if (t % 60 == 0) {
      joinpacket(60, 600);
      nettest::sendfrom(forged, loopback, hostport);
    }
    hosttick();
    datagrams += drainsocket(forged, &bytes);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  printf("forged source: %d datagrams (%ld bytes) sent there in 600 ticks\n", datagrams, bytes);
  EXPECT_EQ(numofconnections, 0) << "a connection for the forged source";
  EXPECT_EQ(datagrams, 0) << bytes << " bytes sent to an address that never asked";
  EXPECT_NE(log.find("join refused: not from the address its login was asked from from 127.0.40.2"),
            std::string::npos)
      << log;
  ASSERT_EQ(numofpendinglogins, 1) << "the login waits for its own client";

  const int own = socketat(asker);
  joinpacket(60, 600);
  nettest::sendfrom(own, loopback, hostport);
  hosttick();
  EXPECT_GE(findconnection(asker, nettest::localport(own)), 0) << "the asking address joins";
  EXPECT_GT(drainsocket(own), 0) << "and hears the host";
}

// The connecting screen's join against a flood of joins naming no login from 64
// addresses, each address sending two every round trip (more than the host looks at in
// a tick, and every address within its own budget at first): the player is let in within
// as many round trips as without the flood.
TEST_F(joins, AJoinFloodFrom64AddressesLeavesAPlayersJoinItsUsualRoundTrips) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(3000000);
  std::vector<int> flood;
  for (int a = 0; a < 64; a++) flood.push_back(socketat(0x7F3C0001u + uint32_t(a)));  // 127.60.0.1 on
  int floodidentity = 500000;
  // Round trips of the connecting screen (a join every 200 ms on the program's clock,
  // twelve host ticks) until the host's settings come; 0 when not within `most`.
  auto roundtrips = [&](int identity, bool flooded, int most) {
    currentsocketslot = 1;
    beginconnect(loopback, hostport);
    currentsocketslot = 0;
    pending(identity, identity * 3, "Player");
    joining.haslogin = 1;  // the master's pair
    joining.identity = identity;
    joining.jointoken = identity * 3;
    for (int trip = 1; trip <= most; trip++) {
      if (flooded)
        for (int k = 0; k < 2; k++)
          for (int s : flood) {
            joinpacket(floodidentity, floodidentity + 1);
            floodidentity++;
            nettest::sendfrom(s, loopback, hostport);
          }
      currentsocketslot = 1;
      connectstep();
      currentsocketslot = 0;
      for (int t = 0; t < 12; t++) hosttick();
      currentsocketslot = 1;
      const int answered = connectreceive();
      currentsocketslot = 0;
      qvtest::fakeclock::advancems(200);
      for (int s : flood) drainsocket(s);
      if (answered) return trip;
    }
    return 0;
  };
  testing::internal::CaptureStderr();
  const int usual = roundtrips(31, false, 10);
  ASSERT_GT(usual, 0) << "no join without the flood";
  ASSERT_EQ(numofconnections, 1);
  removeconnection(0);
  resetclient();
  const int flooded = roundtrips(32, true, 10 * usual);
  testing::internal::GetCapturedStderr();
  printf("join round trips: %d without the flood, %d with it (0: none within %d)\n", usual, flooded, 10 * usual);
  EXPECT_GT(flooded, 0) << "not let in within " << 10 * usual << " round trips of the flood";
  EXPECT_LE(flooded, usual) << "round trips without the flood: " << usual;
  EXPECT_EQ(numofconnections, 1) << "a flooding address got a place";
}

}  // namespace

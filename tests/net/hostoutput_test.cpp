// The host's second of bytes: whatever each connection's own budget allows (fresh
// connections owe nothing), whatever the host's tick rate on its clock, the host's socket
// sends no more in a second than the bandwidth setting and one datagram; the room goes to
// the connections that have waited longest, and replies to strangers wait for room too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "frame/platform.h"
#include "net/hostparts.h"
#include "tests/net/hostfixture.h"
#include "tests/net/nettest.h"
#include "tests/net/rawudp.h"
#include "tests/support/testsupport.h"

using namespace qv;
using hosttest::loopback;

namespace {

class hostoutput : public hosttest::hostfixture {
 protected:
  void TearDown() override {
    for (int s : clients) close(s);
    hostfixture::TearDown();
  }
  std::vector<int> clients;
  // A client on a socket and loopback address of its own that joins and reports the host's
  // round (it has built it): the host sends it world updates.
  int joinbuilt(int identity) {
    const uint32_t address = 0x7F460001u + uint32_t(clients.size());  // 127.70.0.1 on
    const int s = nettest::udpsocketat(address);
    clients.push_back(s);
    pending(identity, identity + 1, "Client", address);
    joinpacket(identity, identity + 1);
    nettest::sendfrom(s, loopback, hostport);
    packetbegin(clientupdatepacket);
    writebytes(&roundnumber, 4, 1);
    nettest::sendfrom(s, loopback, hostport);
    serverreceive();
    serverreceive();
    return s;
  }
  // The world updates and bytes that reached a socket.
  static int updatesat(int s, long *bytes) {
    int n = 0;
    for (std::vector<unsigned char> d = nettest::receivefrom(s, 0); !d.empty(); d = nettest::receivefrom(s, 0)) {
      *bytes += long(d.size());
      n += d.size() > 4 && d[4] == worldupdatepacket;
    }
    return n;
  }
};

// Seven clients whose own budgets always allow (as a crowd of fresh connections' do), events
// enough that every world update is a full datagram, and a host that ticks five times at
// once every 80 ms of its clock: in every second of the clock the host sends at most the
// setting and one datagram; the clients take turns, the one served longest ago first, so
// none is left out; an info query that comes when the second is full is answered once it
// has room.
TEST_F(hostoutput, NoSecondPassesTheSettingAndTheClientsTakeTurns) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(6000000);
  registereventwriters();
  resetevents();
  constexpr int setting = 6000;
  servermaxbytespersecond = setting;
  for (int i = 0; i < 3000; i++) eventmessage(0, "a long line of the newspaper that takes up room in every update!", -1, 0);
  std::vector<int> sockets;
  for (int k = 0; k < 7; k++) sockets.push_back(joinbuilt(100 + k));
  ASSERT_EQ(numofconnections, 7);

  std::vector<long> bytes;  // a tick's bytes
  std::vector<uint32_t> at;  // and the clock it ran at
  std::vector<int> updates(7, 0);
  for (int t = 0; t < 5 * 63; t++) {
    if (t % 5 == 0) qvtest::fakeclock::advancems(80);
    serverbandwidthtick();
    serverreceive();
    for (int c = 0; c < numofconnections; c++) connections[c].debt = 0;
    packetbuild();
    tickcount++;
    long tick = 0;
    for (int k = 0; k < 7; k++) {
      updates[size_t(k)] += updatesat(sockets[size_t(k)], &tick);
    }
    bytes.push_back(tick);
    at.push_back(getticks());
  }
  const long most = nettest::mostinasecond(bytes, at, 0, bytes.size());
  const int fewest = *std::min_element(updates.begin(), updates.end());
  const int mostupdates = *std::max_element(updates.begin(), updates.end());
  printf("most bytes in a second: %ld (setting %d); world updates per client %d to %d\n", most, setting, fewest,
         mostupdates);
  EXPECT_LE(most, setting + maxdatagram);
  EXPECT_GE(most, setting - maxdatagram) << "the setting is used";
  EXPECT_GE(fewest, 2);
  EXPECT_LE(mostupdates - fewest, 1) << "the clients take turns";
  // The second full: an info query waits for room, and is then answered.
  for (int k = 0; k < 20 && hostoutputroom(); k++) {
    for (int c = 0; c < numofconnections; c++) connections[c].debt = 0;
    packetbuild();
  }
  ASSERT_EQ(hostoutputroom(), 0);
  packetbegin(infoquerypacket);
  writebits(protocolversion, 8);
  const int stamp = 77;
  writebytes(&stamp, 4, 1);
  sendfrom(2);
  serverreceive();
  EXPECT_EQ(receiveat(2), -1) << "answered beyond the setting";
  qvtest::fakeclock::advancems(1000);
  sendfrom(2);
  serverreceive();
  EXPECT_EQ(receiveat(2), inforeplypacket);
}

}  // namespace

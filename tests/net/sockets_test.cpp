// The game sockets over loopback: two processes (forked after set-up) exchange datagrams
// on a port read back from port 0, foreign datagrams are dropped, a taken port leaves the
// slot closed and is said why in plain words, and the LAN rows.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <random>

#include "frame/config.h"
#include "frame/debugrecords.h"
#include "frame/state.h"
#include "net/bitstream.h"
#include "net/events.h"
#include "net/sockets.h"
#include "tests/net/nettest.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

constexpr uint32_t localaddress = 0x7f000001;

// Waits up to two seconds for a datagram on the current slot.
int waitpacket() {
  for (int i = 0; i < 2000; i++) {
    int length = receivepacket();
    if (length > 0) return length;
    usleep(1000);
  }
  return 0;
}

int readtype() {
  unsigned char type = 0xff;
  return readbytes(&type, 1, 1) ? type : -1;
}

// Sends raw bytes to a port on loopback from a socket of its own.
void sendraw(int toport, const void *bytes, size_t size) {
  int handle = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(handle, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(localaddress);
  to.sin_port = htons(uint16_t(toport));
  EXPECT_EQ(sendto(handle, bytes, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to), ssize_t(size));
  close(handle);
}

class sockets : public ::testing::Test {
 protected:
  void SetUp() override {
    savedport = port;
    port = 0;
    currentsocketslot = 0;
  }
  void TearDown() override {
    for (int s = 0; s < numsocketslots; s++) closegamesocket(s);
    currentsocketslot = 0;
    port = savedport;
  }
  int savedport;
};

// The client's half, in the child process: a client update with a few fields and an
// event, then the host's answer. Exit status 0 when the answer is right.
int clientprocess(int hostport) {
  currentsocketslot = 1;
  if (!openclientsocket(1)) return 2;
  packetbegin(clientupdatepacket);
  writebits(5, 3);
  writebitsigned(-1, 10);
  writeangle(-1.5707964f, 16);
  event e = {};
  e.kind = updatedoorevent;
  e.tick = 4321;
  e.value1 = 3;
  e.value2 = 1;
  writeeventdata(e);
  sendpacket(localaddress, hostport);
  if (waitpacket() <= 0) return 3;
  if (readtype() != worldupdatepacket) return 4;
  if (senderport != hostport || senderaddress != localaddress) return 5;
  int tick = 0;
  if (!readbytes(&tick, 4, 1) || tick != 777) return 6;
  float direction[3];
  if (!readunitvector(direction, 31) || direction[1] < 0.9999f) return 7;
  return 0;
}

TEST_F(sockets, TwoProcessesExchangeDatagrams) {
  ASSERT_EQ(openserversocket(0), 1);
  int hostport = gameport;
  ASSERT_GT(hostport, 0) << "the port the system chose is read back";
  EXPECT_EQ(socketport(0), hostport);

  // Foreign datagrams from a third socket, queued before the client's.
  std::mt19937 generator(99);
  unsigned char noise[300];
  for (unsigned char &b : noise) b = (unsigned char)generator();
  noise[0] = 'X';
  sendraw(hostport, noise, sizeof noise);
  sendraw(hostport, "7DFP", 4);
  sendraw(hostport, "7DF", 3);
  nettrafficrecord before = nettraffic;
  senderport = 0;

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(clientprocess(hostport));

  int length = waitpacket();
  ASSERT_GT(length, 5);
  EXPECT_EQ(nettraffic.datagramsdropped - before.datagramsdropped, 3) << "the foreign datagrams";
  EXPECT_EQ(nettraffic.datagramsreceived - before.datagramsreceived, 4);
  EXPECT_EQ(senderaddress, localaddress);
  EXPECT_NE(senderport, 0);
  EXPECT_EQ(readtype(), clientupdatepacket);
  uint32_t three;
  int minusone;
  float angle;
  ASSERT_EQ(readbits(&three, 3), 1);
  ASSERT_EQ(readbitsigned(&minusone, 10), 1);
  ASSERT_EQ(readangle(&angle, 16), 1);
  EXPECT_EQ(three, 5u);
  EXPECT_EQ(minusone, -1);
  EXPECT_NEAR(angle, -1.5707963f, 1e-6);
  eventring[40] = {};
  ASSERT_EQ(readevent(40), 1);
  EXPECT_EQ(eventring[40].kind, updatedoorevent);
  EXPECT_EQ(eventring[40].tick, 4321);
  EXPECT_EQ(eventring[40].value1, 3);

  packetbegin(worldupdatepacket);
  int tick = 777;
  writebytes(&tick, 4, 1);
  const float up[3] = {0, 1, 0};
  writeunitvector(up, 31);
  int64_t sentbefore = nettraffic.datagramssent;
  sendpacket(senderaddress, senderport);
  EXPECT_EQ(nettraffic.datagramssent, sentbefore + 1);

  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the client's step that failed";
}

TEST_F(sockets, APartlyFilledLastByteIsSent) {
  ASSERT_EQ(openserversocket(0), 1);
  int hostport = gameport;
  ASSERT_EQ(openclientsocket(1), 1);
  currentsocketslot = 1;
  packetbegin(clientupdatepacket);
  writebits(0x1fff, 13);
  sendpacket(localaddress, hostport);
  EXPECT_EQ(netcounters.packetsize, 4 + 1 + 2);
  currentsocketslot = 0;
  ASSERT_EQ(waitpacket(), 7);
  EXPECT_EQ(readtype(), clientupdatepacket);
  uint32_t bits = 0;
  EXPECT_EQ(readbits(&bits, 13), 1);
  EXPECT_EQ(bits, 0x1fffu);
  EXPECT_EQ(readbits(&bits, 8), 0) << "nothing past the datagram";
  EXPECT_EQ(receivepacket(), 0) << "nothing more waits";
}

TEST_F(sockets, ATakenPortLeavesTheSlotClosed) {
  ASSERT_EQ(openserversocket(0), 1);
  port = gameport;
  EXPECT_EQ(openserversocket(1), 0);
  EXPECT_EQ(socketslots[1].open, 0);
  currentsocketslot = 1;
  nettrafficrecord before = nettraffic;
  packetbegin(leavepackettype);
  sendpacket(localaddress, port);
  EXPECT_EQ(receivepacket(), 0);
  EXPECT_EQ(nettraffic.datagramssent, before.datagramssent) << "nothing leaves a closed slot";
  currentsocketslot = 0;
  EXPECT_EQ(receivepacket(), 0);
  closegamesocket(0);
  EXPECT_EQ(socketslots[0].open, 0);
  EXPECT_EQ(socketslots[0].handle, -1);
}

// Why a port could not be opened, as the host screen and the log say it: the plain words
// for a port another socket holds (found through a real bind) and for one the user may not
// take, the system's own text for anything else.
TEST_F(sockets, WhyAPortCouldNotBeOpenedIsSaidInPlainWords) {
  ASSERT_EQ(openserversocket(0), 1);
  port = gameport;
  errno = 0;
  ASSERT_EQ(openserversocket(1), 0);
  const int taken = errno;
  const struct {
    int error;
    std::string said;
  } cases[] = {
      {taken, "it is in use"},
      {EACCES, "permission denied"},
      {EADDRNOTAVAIL, strerror(EADDRNOTAVAIL)},
  };
  for (const auto &c : cases) EXPECT_EQ(socketerrortext(c.error), c.said) << c.error;
}

TEST_F(sockets, LanRowsAreBroadcastAddressesOnTheGamePort) {
  port = 27584;
  ASSERT_EQ(openclientsocket(0), 1);
  EXPECT_EQ(gameport, 27584) << "a client socket leaves the configured port as the game port";
  numaddressrows = 0;
  numlanrows = 0;
  findlocaladdresses();
  EXPECT_EQ(numlanrows, numaddressrows);
  for (int i = 0; i < numaddressrows; i++) {
    EXPECT_EQ(addresslist[i].port, 27584);
    if (qvtest::debugon() && i == 0)
      EXPECT_EQ(addresslist[i].address, localaddress);
    else
      EXPECT_EQ(addresslist[i].address & 0xffu, 0xffu) << i;
  }
  EXPECT_EQ(parseipv4("192.168.1.20"), 0xc0a80114u);
  EXPECT_EQ(parseipv4("192.168.1"), 0u);
  EXPECT_EQ(parseipv4("city"), 0u);
}

}  // namespace

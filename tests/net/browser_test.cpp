// The server browser's rules and traffic: the host screen's clamping, strictly parsed
// typed addresses, info replies taken only from queried rows (a LAN broadcast row answered
// by any host of its network), rows capped, another protocol version listed but not
// joinable, the master's list dropping typed addresses, and a real query answered by the
// host's own handler over loopback; the login of a join names the host as the master
// lists it. Every datagram stays on this machine (127.x addresses).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/config.h"
#include "frame/state.h"
#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/browser.h"
#include "net/connections.h"
#include "net/hostlocal.h"
#include "net/masterserver.h"
#include "net/screens.h"
#include "net/sockets.h"
#include "tests/net/nettest.h"
#include "tests/net/rawudp.h"
#include "tests/support/childprocess.h"
#include "tests/support/testsupport.h"

using namespace qv;
using namespace nettest;

namespace {

constexpr uint32_t loopbackaddress = 0x7f000001u;

// An info reply as a host of the given version sends it, made the receive buffer with
// the sender set. Each host has its own server identity (by default one made from its
// address).
void inforeplyfrom(uint32_t address, int port_, int version, uint32_t clock, int players_, int most,
                   const char *name, int64_t identity = -1) {
  const uint32_t id = identity < 0 ? 0xab000000u ^ address : uint32_t(identity);
  packetbegin(inforeplypacket);
  writebits(uint32_t(version), 8);
  writebytes(&clock, 4, 1);
  writebits(3, 4);
  writebits(uint32_t(players_), 8);
  writebits(uint32_t(most), 8);
  char block[32] = {};
  snprintf(block, sizeof block, "%s", name);
  writebytes(block, 1, 32);
  writebytes(&id, 4, 1);
  nettest::loopback();
  receivebuffer.position = 4;
  senderaddress = address;
  senderport = port_;
}

// A master of the test's own (its socket at 127.0.0.1) answers the client's port with a
// list of one row.
void sendonerowlist(int master, int clientport, uint32_t address, int port_) {
  packetbegin(serverlistpacket);
  const int count = 1;
  writebytes(&count, 4, 1);
  writebytes(&address, 4, 1);
  const unsigned char p[2] = {uint8_t(port_ & 255), uint8_t(port_ >> 8)};
  writebytes(p, 1, 2);
  sendfrom(master, 0x7F000001u, clientport);
}

class browsertest : public ::testing::Test {
 protected:
  qvtest::fakeclock clock;
  void SetUp() override {
    qvtest::fakeclock::setms(500000);
    closegamesocket(0);
    port = 27500;
    gameport = 27500;
    resetbrowser();
    // The machine's own LAN rows differ from machine to machine: one known LAN row.
    numaddressrows = 0;
    addresslist[numaddressrows++] = {0x7F000AFFu, 27500};  // 127.0.10.255
    numlanrows = 1;
    masteraddress.address = 0x7F090909u;
    masteraddress.port = 27591;
  }
  void TearDown() override { closegamesocket(0); }
  // Browser ticks until every row has been queried once.
  void sweep() {
    for (int k = 0; k <= numaddressrows; k++) {
      qvtest::fakeclock::advancems(11);
      browsertick();
    }
  }
};

TEST(hostsettings, RoundLengthAndMaxPlayersAreHeldInRange) {
  const struct {
    int roundtime, players, wantround, wantplayers;
  } cases[] = {{45, 1, 30, 2}, {0, 0, 1, 2}, {-5, 40, 1, 32}, {12, 16, 12, 16}, {30, 32, 30, 32}, {1, 2, 1, 2}};
  for (const auto &c : cases) {
    roundtime = c.roundtime;
    maxnumofplayers = c.players;
    clamphostsettings();
    EXPECT_EQ(roundtime, c.wantround) << c.roundtime;
    EXPECT_EQ(maxnumofplayers, c.wantplayers) << c.players;
  }
}

TEST(hostsettings, StartSetsTheRunningServer) {
  roundtime = 45;
  maxnumofplayers = 1;
  snprintf(servername, sizeof servername, "%s", "A server name of more than thirty-one characters");
  applyhostsettings();
  EXPECT_EQ(runningroundlength, 30 * 3600);
  EXPECT_EQ(runningmaxplayers, 2);
  EXPECT_EQ(std::string(runningservername), std::string(servername).substr(0, 31));
}

TEST_F(browsertest, TypedAddressesAreParsedStrictly) {
  const char *bad[] = {"",        "192.168.1",   "192.168.1.256", "1.2.3.4.5",       "host.example",
                       " 1.2.3.4", "1.2.3.4 ",   "1.2.3.4:27500", "0.0.0.0",         "255.255.255.255",
                       "1..2.3",  "-1.2.3.4",    "1.2.3.4x",      "01.2.3.4.",       "0x7f.0.0.1"};
  for (const char *text : bad) {
    int before = numaddressrows;
    browser.notice[0] = 0;
    EXPECT_EQ(adddirectaddress(text), 0) << text;
    EXPECT_EQ(numaddressrows, before) << text;
    EXPECT_NE(browser.notice[0], 0) << "no line on screen for " << text;
  }
  EXPECT_EQ(adddirectaddress("192.168.1.20"), 1);
  ASSERT_EQ(numaddressrows, 2);
  EXPECT_EQ(addresslist[1].address, 0xC0A80114u);
  EXPECT_EQ(addresslist[1].port, 27500);
  EXPECT_EQ(browser.notice[0], 0) << "a good address clears the line";
}

TEST_F(browsertest, RepliesAreTakenOnlyFromQueriedRows) {
  ASSERT_EQ(adddirectaddress("127.1.2.3"), 1);
  // Before any query nobody's reply is taken.
  inforeplyfrom(0x7F010203u, 27500, protocolversion, 0, 1, 8, "Early");
  browserdatagram();
  EXPECT_EQ(browser.numrows, 0);
  sweep();
  const struct {
    uint32_t address;
    int port;
    int taken;
  } senders[] = {
      {0x7F010203u, 27500, 1},  // the typed row
      {0x7F010203u, 27501, 0},  // the typed address, another port
      {0x7F000A07u, 27500, 1},  // a host of the broadcast row's network
      {0x7F000B07u, 27500, 0},  // a host of another network
      {0x7F0A0A0Au, 27500, 0},  // a stranger
  };
  int expected = 0;
  for (const auto &s : senders) {
    inforeplyfrom(s.address, s.port, protocolversion, getticks() - 40, 3, 16, "Host");
    browserdatagram();
    expected += s.taken;
    EXPECT_EQ(browser.numrows, expected) << std::hex << s.address << ":" << std::dec << s.port;
  }
  ASSERT_EQ(browser.numrows, 2);
  EXPECT_EQ(browser.rows[0].ping, 40);
  EXPECT_EQ(browser.rows[0].players, 3);
  EXPECT_EQ(browser.rows[0].maxplayers, 16);
  EXPECT_EQ(browser.rows[0].gamemode, 3);
  EXPECT_EQ(browser.rows[0].serverid, 0xab000000u ^ 0x7F010203u);
  EXPECT_STREQ(browser.rows[0].name, "Host");
  // A second answer refreshes the row and keeps its first name.
  inforeplyfrom(0x7F010203u, 27500, protocolversion, getticks() - 7, 5, 16, "Renamed");
  browserdatagram();
  ASSERT_EQ(browser.numrows, 2);
  EXPECT_EQ(browser.rows[0].players, 5);
  EXPECT_EQ(browser.rows[0].ping, 7);
  EXPECT_STREQ(browser.rows[0].name, "Host");
}

// One host answering at two addresses (on the LAN and where the master lists it) is one
// row: an answer with the row's server identity and port from another sender refreshes
// it. Another identity, another port or no identity (an older host) is another host.
TEST_F(browsertest, AHostAnsweringAtTwoAddressesHasOneRow) {
  const uint32_t lan = 0x7F000A07u, listed = 0x7F000003u;
  // The LAN broadcast row and the master's list with the host's listed address.
  numaddressrows = numlanrows;
  addresslist[numaddressrows++] = {listed, 27500};
  addresslist[numaddressrows++] = {0x7F000004u, 27500};
  addresslist[numaddressrows++] = {0x7F000005u, 27501};
  numofmasterrows = numaddressrows - numlanrows;
  masterlistarrived = 1;
  sweep();
  inforeplyfrom(lan, 27500, protocolversion, getticks() - 3, 2, 16, "Same Host", 0x1234);
  browserdatagram();
  inforeplyfrom(listed, 27500, protocolversion, getticks() - 9, 3, 16, "Same Host", 0x1234);
  browserdatagram();
  ASSERT_EQ(browser.numrows, 1) << "one row for the host";
  const serverlistentry &row = browser.rows[0];
  EXPECT_EQ(row.address, lan) << "joined where it answered first";
  EXPECT_EQ(row.secondaddress, listed);
  EXPECT_EQ(row.players, 3) << "refreshed by its second answer";
  // Its login names the address the master lists it at.
  uint32_t address = 0;
  int port_ = 0;
  masternameofhost(lan, 27500, &address, &port_);
  EXPECT_EQ(address, listed);
  EXPECT_EQ(port_, 27500);
  // Later answers from either address keep refreshing the one row.
  inforeplyfrom(listed, 27500, protocolversion, getticks(), 4, 16, "Same Host", 0x1234);
  browserdatagram();
  EXPECT_EQ(browser.numrows, 1);
  EXPECT_EQ(browser.rows[0].players, 4);

  const struct {
    const char *what;
    uint32_t address;
    int port;
    uint32_t id;
  } others[] = {
      {"another identity", 0x7F000004u, 27500, 0x5678},
      {"another port", 0x7F000005u, 27501, 0x1234},
  };
  int rows = 1;
  for (const auto &o : others) {
    inforeplyfrom(o.address, o.port, protocolversion, getticks(), 1, 16, "Same Host", o.id);
    browserdatagram();
    EXPECT_EQ(browser.numrows, ++rows) << o.what;
  }
  // Hosts without an identity are told apart by their addresses alone.
  browser.numrows = 0;
  inforeplyfrom(lan, 27500, protocolversion, getticks(), 1, 8, "Old", 0);
  browserdatagram();
  inforeplyfrom(listed, 27500, protocolversion, getticks(), 1, 8, "Old", 0);
  browserdatagram();
  EXPECT_EQ(browser.numrows, 2) << "no identity";
}

TEST_F(browsertest, AnotherProtocolVersionIsListedButNotJoinable) {
  ASSERT_EQ(adddirectaddress("127.1.2.3"), 1);
  ASSERT_EQ(adddirectaddress("127.1.2.4"), 1);
  sweep();
  inforeplyfrom(0x7F010203u, 27500, 24, getticks(), 1, 8, "Old");
  browserdatagram();
  inforeplyfrom(0x7F010204u, 27500, protocolversion, getticks(), 1, 8, "Current");
  browserdatagram();
  ASSERT_EQ(browser.numrows, 2);
  EXPECT_EQ(browser.rows[0].version, 24);
  EXPECT_FALSE(rowjoinable(0));
  EXPECT_TRUE(rowjoinable(1));
  EXPECT_FALSE(rowjoinable(2));
  EXPECT_FALSE(rowjoinable(-1));
}

TEST_F(browsertest, RowsAreCapped) {
  numaddressrows = numlanrows;
  for (int k = 0; k < maxserverrows + 50; k++)
    addresslist[numaddressrows++] = {0x7F100000u + uint32_t(k) + 1, 27500};
  sweep();
  for (int k = 0; k < maxserverrows + 50; k++) {
    inforeplyfrom(0x7F100000u + uint32_t(k) + 1, 27500, protocolversion, getticks(), 0, 8, "Many");
    browserdatagram();
  }
  EXPECT_EQ(browser.numrows, maxserverrows);
  EXPECT_EQ(browser.rows[maxserverrows - 1].address, 0x7F100000u + maxserverrows);
}

TEST_F(browsertest, QueriesSweepTheListThenRestAndTheMasterListKeepsTypedAddresses) {
  ASSERT_EQ(adddirectaddress("127.1.2.3"), 1);
  // A browser tick runs only when more than 10 ms passed.
  qvtest::fakeclock::advancems(10);
  browsertick();
  EXPECT_EQ(browser.cursor, 0);
  qvtest::fakeclock::advancems(1);
  browsertick();
  EXPECT_EQ(browser.cursor, 1);
  // Two rows and ten quiet ticks make a sweep.
  for (int k = 0; k < 11; k++) {
    qvtest::fakeclock::advancems(11);
    browsertick();
  }
  EXPECT_EQ(browser.cursor, 0);

  // The master's list, from anyone else, changes nothing.
  packetbegin(serverlistpacket);
  int count = 1;
  writebytes(&count, 4, 1);
  const unsigned char entry[6] = {5, 0, 0, 127, 0x6c, 0x6b};  // 127.0.0.5:27500
  writebytes(entry, 1, 6);
  nettest::loopback();
  receivebuffer.position = 4;
  senderaddress = 0x7F0A0A0Au;
  senderport = 27591;
  browserdatagram();
  EXPECT_EQ(numaddressrows, 2);
  EXPECT_EQ(masterlistarrived, 0);
  // From the master: the LAN row and the typed address stay, the list's row follows.
  const auto fromthemaster = [] {
    receivebuffer.position = 4;
    receivebuffer.bit = 0;
    receivebuffer.failed = 0;
    senderaddress = 0x7F090909u;
    senderport = 27591;
    browserdatagram();
  };
  fromthemaster();
  EXPECT_EQ(masterlistarrived, 1);
  ASSERT_EQ(numaddressrows, 3);
  EXPECT_EQ(addresslist[0].address, 0x7F000AFFu);
  EXPECT_EQ(addresslist[1].address, 0x7F010203u);
  EXPECT_EQ(addresslist[2].address, 0x7F000005u);
  EXPECT_EQ(addresslist[2].port, 27500);
  EXPECT_EQ(masterlists(0x7F000005u, 27500), 1);
  EXPECT_EQ(masterlists(0x7F010203u, 27500), 0) << "a typed address is not the master's";
  // The typed row was asked and its answer is still taken; the new row has not been asked
  // yet: its answer waits for a query.
  inforeplyfrom(0x7F010203u, 27500, protocolversion, getticks(), 0, 8, "Typed");
  browserdatagram();
  EXPECT_EQ(browser.numrows, 1);
  inforeplyfrom(0x7F000005u, 27500, protocolversion, getticks(), 0, 8, "Listed");
  browserdatagram();
  EXPECT_EQ(browser.numrows, 1);
  sweep();
  inforeplyfrom(0x7F000005u, 27500, protocolversion, getticks(), 0, 8, "Listed");
  browserdatagram();
  EXPECT_EQ(browser.numrows, 2);

  // An address typed after the list goes before the master's rows, which the next list
  // replaces; typing one again adds nothing.
  ASSERT_EQ(adddirectaddress("127.1.2.4"), 1);
  ASSERT_EQ(adddirectaddress("127.1.2.3"), 1);
  ASSERT_EQ(numaddressrows, 4);
  EXPECT_EQ(numtypedrows, 2);
  EXPECT_EQ(addresslist[2].address, 0x7F010204u);
  EXPECT_EQ(addresslist[3].address, 0x7F000005u);
  EXPECT_EQ(masterlists(0x7F000005u, 27500), 1);
  packetbegin(serverlistpacket);
  count = 2;
  writebytes(&count, 4, 1);
  const unsigned char entries[12] = {6, 0, 0, 127, 0x6c, 0x6b, 7, 0, 0, 127, 0x6c, 0x6b};  // 127.0.0.6 and .7:27500
  writebytes(entries, 1, 12);
  nettest::loopback();
  fromthemaster();
  ASSERT_EQ(numaddressrows, 5);
  const uint32_t want[5] = {0x7F000AFFu, 0x7F010203u, 0x7F010204u, 0x7F000006u, 0x7F000007u};
  for (int r = 0; r < 5; r++) EXPECT_EQ(addresslist[r].address, want[r]) << r;
  EXPECT_EQ(masterlists(0x7F000005u, 27500), 0);
  EXPECT_EQ(masterlists(0x7F000007u, 27500), 1);

  // A full address list gives up the master's last row for a typed address; with no
  // master's row left it refuses.
  numaddressrows = numlanrows + numtypedrows;
  numofmasterrows = 0;
  while (numaddressrows < maxaddressrows) {
    addresslist[numaddressrows] = {0x7F200000u + uint32_t(numaddressrows), 27500};
    numaddressrows++;
    numofmasterrows++;
  }
  ASSERT_EQ(adddirectaddress("127.1.2.5"), 1);
  EXPECT_EQ(numaddressrows, maxaddressrows);
  EXPECT_EQ(numofmasterrows, maxaddressrows - 4);
  EXPECT_EQ(addresslist[3].address, 0x7F010205u);
  EXPECT_EQ(addresslist[maxaddressrows - 1].address, 0x7F200000u + uint32_t(maxaddressrows - 2));
  numaddressrows = numlanrows + numtypedrows;
  numofmasterrows = 0;
  while (numaddressrows < maxaddressrows) {
    addresslist[numaddressrows++] = {0x7F000001u, 27500};
    numtypedrows++;
  }
  browser.notice[0] = 0;
  EXPECT_EQ(adddirectaddress("127.1.2.6"), 0);
  EXPECT_NE(browser.notice[0], 0) << "no line for a full list";
}

// A typed address stays queried until the browser closes, whatever lists the master sends:
// with the master answering every list request (the browser asks every 5 seconds), two
// hosts typed in answer only 8 and 30 seconds after they were typed, and both get their
// rows, as does the master's row; at the end both are still asked in every sweep.
TEST_F(browsertest, ATypedAddressStaysQueriedWhileTheMastersListsComeAndGetsItsRowWhenItAnswers) {
  const uint32_t late = 0x7F000015u, later = 0x7F000016u, listed = 0x7F000017u;
  int master = udpsocketat(0x7F000001u), hosts[3] = {udpsocketat(late), -1, -1};
  const int hostport_ = localport(hosts[0]);
  for (int k = 1; k < 3; k++) {
    hosts[k] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(k == 1 ? later : listed);
    at.sin_port = htons(uint16_t(hostport_));
    ASSERT_EQ(bind(hosts[k], reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
  }
  const uint32_t addresses[3] = {late, later, listed};
  const char *names[3] = {"Late", "Later", "Listed"};
  const uint32_t answersfrom[3] = {8000, 30000, 0};  // ms after the addresses were typed
  masteraddress = {0x7F000001u, localport(master)};
  port = 0;
  ASSERT_EQ(openclientsocket(0), 1);
  currentsocketslot = 0;
  gameport = hostport_;  // the port typed addresses are asked at
  numaddressrows = numlanrows = 0;  // no broadcast
  const uint32_t typedat = getticks();
  ASSERT_EQ(adddirectaddress("127.0.0.21"), 1);
  ASSERT_EQ(adddirectaddress("127.0.0.22"), 1);
  int lists = 0;
  int queries[3] = {0, 0, 0};
  uint32_t rowat[3] = {0, 0, 0};  // ms after typing when the browser had the host's row
  int clientport = 0;
  for (uint32_t t = 0; t < 40000; t += 5) {
    browsertick();
    // The master answers every list request with its one row.
    for (std::vector<unsigned char> d = receivefrom(master, 0, &clientport); !d.empty();
         d = receivefrom(master, 0, &clientport)) {
      if (d.size() < 5 || d[4] != serverlistpacket) continue;
      lists++;
      sendonerowlist(master, clientport, listed, hostport_);
    }
    // The hosts answer once their time has come.
    for (int k = 0; k < 3; k++)
      for (std::vector<unsigned char> d = receivefrom(hosts[k], 0, &clientport); !d.empty();
           d = receivefrom(hosts[k], 0, &clientport)) {
        if (d.size() < 10 || d[4] != infoquerypacket) continue;
        queries[k]++;
        if (getticks() - typedat < answersfrom[k]) continue;
        uint32_t sent;
        memcpy(&sent, &d[6], 4);
        inforeplyfrom(addresses[k], hostport_, protocolversion, sent, 1, 8, names[k]);
        sendfrom(hosts[k], 0x7F000001u, clientport);
      }
    browserreceive();
    for (int r = 0; r < browser.numrows; r++)
      for (int k = 0; k < 3; k++)
        if (browser.rows[r].address == addresses[k] && rowat[k] == 0) rowat[k] = getticks() - typedat;
    qvtest::fakeclock::advancems(5);
  }
  EXPECT_GE(lists, 6) << "the master's lists kept coming";
  for (int k = 0; k < 3; k++) {
    SCOPED_TRACE(names[k]);
    EXPECT_GT(rowat[k], 0u) << "no row; the host was asked " << queries[k] << " times";
    EXPECT_GE(rowat[k], answersfrom[k]);
    EXPECT_LT(rowat[k], answersfrom[k] + 1000) << "the row came within a sweep of the first answer";
  }
  // Both typed addresses are still asked in every sweep: a sweep is a browser tick for each
  // row (the two typed, the master's one) and ten quiet ticks, so 50 ticks hold 3 whole
  // sweeps and ask each row at least 3 times.
  ASSERT_EQ(numaddressrows, 3);
  constexpr int ticks = 50;
  const int sweeps = ticks / (numaddressrows + 10);
  for (int k = 0; k < ticks; k++) {
    qvtest::fakeclock::advancems(11);
    browsertick();
  }
  for (int k = 0; k < 2; k++) {
    int asked = 0;
    for (std::vector<unsigned char> d = receivefrom(hosts[k], 200); !d.empty(); d = receivefrom(hosts[k], 200))
      asked += d.size() >= 10 && d[4] == infoquerypacket;
    EXPECT_GE(asked, sweeps) << names[k] << " asked " << asked << " times in " << ticks << " ticks, " << queries[k]
                             << " before";
  }
  closegamesocket(0);
  close(master);
  for (int h : hosts) close(h);
  masteraddress = {0, 0};
}

// The master answers few list requests per address: the browser asks when it opens, then
// after a second, two, four and eight while no answer comes; once a list came, again every
// 5 seconds while it is open (a host the master lists later shows up); a refresh asks at
// once, still at most once a second. When the master answers "later", the browser asks
// again once that wait is over (spread by up to a second), and its interval between lists
// grows by half, then shrinks by half a second with each list, back to 5 seconds.
TEST_F(browsertest, TheMastersListIsAskedForWithLongerWaitsWhileUnansweredThenEvery5SecondsAndLaterWhenTold) {
  int master = udpsocketat(0x7F000001u);
  masteraddress = {0x7F000001u, localport(master)};
  numaddressrows = numlanrows = 0;  // no info queries
  port = 0;
  ASSERT_EQ(openclientsocket(0), 1);
  currentsocketslot = 0;
  int clientport = 0;
  auto listrequests = [&]() {
    int n = 0;
    for (std::vector<unsigned char> d; !(d = receivefrom(master, 0, &clientport)).empty();)
      n += d.size() == 9 && d[4] == serverlistpacket;
    return n;
  };
  // The browser's frames, 5 ms apart, until it asks for the list: the milliseconds that
  // took (-1: not within `most`).
  auto msuntilrequest = [&](int most) {
    for (int t = 0; t <= most; t += 5) {
      browsertick();
      if (listrequests() > 0) return t;
      qvtest::fakeclock::advancems(5);
    }
    return -1;
  };
  auto later = [&](int wait) {
    packetbegin(listlaterpacket);
    writebits(uint32_t(wait), 16);
    sendfrom(master, 0x7F000001u, clientport);
    for (int n = 0; n < 20; n++) browserreceive();
  };
  EXPECT_EQ(msuntilrequest(0), 0) << "at once when the browser opens";
  for (int wait : {1000, 2000, 4000, 8000, 8000}) EXPECT_EQ(msuntilrequest(9000), wait) << "while no answer came";
  qvtest::fakeclock::advancems(5);
  refreshserverlist();
  EXPECT_EQ(listrequests(), 0) << "a refresh within a second of the last request";
  EXPECT_EQ(msuntilrequest(2000), 995) << "a second after it";

  // The list comes: the next request 5 seconds after the last, or at a refresh.
  const auto listcomes = nettest::browsertakesemptylist;
  listcomes();
  ASSERT_EQ(masterlistarrived, 1);
  EXPECT_EQ(msuntilrequest(9000), 5000) << "5 seconds after the last request";
  EXPECT_EQ(msuntilrequest(9000), 1000) << "a second after an unanswered one";
  listcomes();
  qvtest::fakeclock::advancems(4000);
  refreshserverlist();
  EXPECT_EQ(listrequests(), 1) << "a refresh";
  refreshserverlist();
  EXPECT_EQ(listrequests(), 0) << "a second refresh at once";
  listcomes();
  int asked = 0;
  for (int second = 0; second < 10; second++) {
    qvtest::fakeclock::advancems(1000);
    browsertick();
    const int n = listrequests();
    if (n) listcomes();
    asked += n;
  }
  EXPECT_EQ(asked, 2) << "every 5 seconds while lists come";

  // "Later": asked again once the wait is over, within the spread; a refresh meanwhile
  // waits for it too. The interval grows to 7.5 seconds, then shrinks with each list.
  qvtest::fakeclock::advancems(5000);
  browsertick();
  ASSERT_EQ(listrequests(), 1);
  later(3000);
  const int again = msuntilrequest(6000);
  EXPECT_GE(again, 3000);
  EXPECT_LE(again, 3000 + int(listspreadms) + 5);
  later(2000);
  qvtest::fakeclock::advancems(500);
  refreshserverlist();
  EXPECT_EQ(listrequests(), 0) << "a refresh before the master's wait is over";
  const int afterrefresh = msuntilrequest(4000);
  EXPECT_GE(afterrefresh, 1500);
  EXPECT_LE(afterrefresh, 1500 + int(listspreadms) + 5);
  listcomes();  // after two "later"s the interval is 11.25 seconds, less half a second
  EXPECT_EQ(msuntilrequest(20000), 10750);
  listcomes();
  EXPECT_EQ(msuntilrequest(20000), 10250);
  for (int k = 0; k < 20; k++) {
    listcomes();
    msuntilrequest(20000);
  }
  listcomes();
  EXPECT_EQ(msuntilrequest(20000), int(listrefreshms)) << "back to 5 seconds";
  // A "later" from anyone but the master is not taken.
  listcomes();
  const uint32_t before = browser.nextlistrequest;
  packetbegin(listlaterpacket);
  writebits(9000, 16);
  int stranger = udpsocketat(0x7F000002u);
  sendfrom(stranger, 0x7F000001u, clientport);
  for (int n = 0; n < 20; n++) browserreceive();
  EXPECT_EQ(browser.nextlistrequest, before);
  close(stranger);
  closegamesocket(0);
  close(master);
  masteraddress = {0, 0};
}

// ---- Three browsers behind one address ----

// What a browser process saw of the master: the lists it got, and the longest wait for a
// list (from its opening, then from list to list, and from the last to the end).
struct browserreport {
  int lists = 0;
  uint32_t longestwait = 0;
};

// A browser process of the lockstep below: at each step the time comes down the pipe, the
// browser's frame runs (its tick and its receive) on that time, and a byte goes back; at
// the end (time 0) its report.
[[noreturn]] void runlockstepbrowser(int steps, int done) {
  closegamesocket(0);  // the master's socket stays the master's
  port = 0;
  openclientsocket(0);
  currentsocketslot = 0;
  masterchallengevalue = 0;
  resetbrowser();
  numaddressrows = numlanrows = 0;  // the master's list only
  browserreport report;
  uint32_t opened = 0, lastlist = 0;
  for (uint64_t now; read(steps, &now, sizeof now) == sizeof now && now != 0;) {
    qvtest::fakeclock::setms(now);
    if (opened == 0) opened = lastlist = getticks();
    browsertick();
    while (receivepacket() > 0) {
      const int start = receivebuffer.position;
      int type = 0;
      readbits(&type, 8);
      if (type == serverlistpacket && frommaster()) {
        report.lists++;
        const uint32_t wait = getticks() - lastlist;
        if (wait > report.longestwait) report.longestwait = wait;
        lastlist = getticks();
      }
      receivebuffer.position = start;
      receivebuffer.bit = 0;
      browserdatagram();
    }
    if (write(done, "!", 1) != 1) break;
  }
  const uint32_t wait = getticks() - lastlist;
  if (wait > report.longestwait) report.longestwait = wait;
  ssize_t written = write(done, &report, sizeof report);
  _exit(written == sizeof report ? 0 : 1);
}

// One household behind one router: three browsers open at once on one address (three
// ports of 127.0.0.1) with the master's own handler and limits (4 lists an address in 10
// seconds) on the test's clock, all in lockstep. Each gets a list at least every 15
// seconds, and the master refuses fewer than half of their list requests. The master's
// secret, its records, the socket in slot 0 and the master's address are put back after.
class threebrowsers : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(savedsecret, mastersecret, sizeof savedsecret);
    savedmaster = masteraddress;
  }
  void TearDown() override {
    closegamesocket(0);
    masteraddress = savedmaster;
    resetmaster(60000);
    memcpy(mastersecret, savedsecret, sizeof savedsecret);
  }
  qvtest::fakeclock clock;
  unsigned char savedsecret[mastersecretsize];
  masteraddressrecord savedmaster;
};

// How long the test waits for a browser process's answer: one that stopped fails the
// test instead of hanging it.
constexpr int lockstepwaitms = 120000;

TEST_F(threebrowsers, OneAddressSharesTheMastersListsAndFewAsksAreRefused) {
  qvtest::fakeclock::setms(700000);
  for (int i = 0; i < mastersecretsize; i++) mastersecret[i] = uint8_t(5 * i + 3);
  resetmaster(60000);
  port = 0;
  ASSERT_EQ(openserversocket(0), 1);
  currentsocketslot = 0;
  masteraddress = {0x7F000001u, socketport(0)};
  constexpr int browsers = 3;
  constexpr uint64_t stepms = 10, runms = 120000;
  signal(SIGPIPE, SIG_IGN);  // a browser that ended fails the step, not the program
  qvtest::childprocess children[browsers];
  for (int b = 0; b < browsers; b++)
    ASSERT_NO_FATAL_FAILURE(children[b].start([&](int steps, int done) {
      for (int other = 0; other < b; other++) children[other].closepipes();
      runlockstepbrowser(steps, done);
    }));
  int asks = 0, refused = 0, challenged = 0;
  const uint64_t begun = qvtest::fakeclock::now / 1000000u;
  for (uint64_t now = begun; now < begun + runms; now += stepms) {
    qvtest::fakeclock::setms(now);
    for (int b = 0; b < browsers; b++) ASSERT_TRUE(children[b].tell(&now, sizeof now)) << "browser " << b + 1;
    char byte;
    for (int b = 0; b < browsers; b++)
      ASSERT_TRUE(children[b].receive(&byte, 1, lockstepwaitms))
          << "browser " << b + 1 << " stopped at " << now - begun;
    // The browsers' requests, each as qvmaster hands it to the master's handler.
    while (receivepacket() > 0) {
      const bool list = receivebuffer.length > 4 && receivebuffer.bytes[4] == serverlistpacket;
      clearsendbuffer();
      masterdatagram(senderaddress, senderport, int64_t(now));
      if (!list) continue;
      const int answer = sentbytes() > 4 ? sendbuffer.bytes[4] : -1;
      if (answer == masterchallengepacket) {
        challenged++;
        continue;
      }
      asks++;
      refused += answer != serverlistpacket;
    }
  }
  browserreport reports[browsers];
  for (int b = 0; b < browsers; b++) {
    const uint64_t end = 0;
    ASSERT_TRUE(children[b].tell(&end, sizeof end));
    ASSERT_TRUE(children[b].receive(&reports[b], sizeof reports[b], lockstepwaitms)) << "browser " << b + 1;
    const int status = children[b].reap();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "browser " << b + 1;
  }
  for (int b = 0; b < browsers; b++) {
    SCOPED_TRACE("browser " + std::to_string(b + 1));
    EXPECT_LE(reports[b].longestwait, 15000u) << reports[b].lists << " lists in " << runms / 1000 << " s";
    EXPECT_GE(reports[b].lists, int(runms / 15000));
  }
  EXPECT_LT(2 * refused, asks) << refused << " of " << asks << " proven list requests refused";
  printf("three browsers on one address, %d s: %d list requests (%d refused, %d more only challenged); lists %d, %d, %d, "
         "the longest wait %.1f, %.1f, %.1f s\n",
         int(runms / 1000), asks, refused, challenged, reports[0].lists, reports[1].lists, reports[2].lists,
         reports[0].longestwait / 1000.0, reports[1].longestwait / 1000.0, reports[2].longestwait / 1000.0);
}

// A real query over loopback, answered by the host's datagram handler from a second
// socket of this process.
TEST_F(browsertest, AHostAnswersTheQueryWithItsNameAndPlayers) {
  port = 0;
  ASSERT_EQ(openserversocket(1), 1);
  int hostsocketport = socketport(1);
  ASSERT_EQ(openclientsocket(0), 1);
  gameport = hostsocketport;
  ASSERT_EQ(adddirectaddress("127.0.0.1"), 1);
  currentsocketslot = 0;
  sweep();

  // The host's side answers.
  isserver = 1;
  resethost();
  humancount = 4;
  runningmaxplayers = 12;
  snprintf(runningservername, sizeof runningservername, "%s", "Loopback Host");
  int savedmode = gamemode;
  gamemode = 3;
  currentsocketslot = 1;
  int answered = 0;
  for (int wait = 0; wait < 2000 && !answered; wait++) {
    if (receivepacket() > 0) {
      handlehostdatagram();
      answered = 1;
    } else {
      usleep(1000);
    }
  }
  ASSERT_TRUE(answered);
  gamemode = savedmode;
  currentsocketslot = 0;
  for (int wait = 0; wait < 2000 && browser.numrows == 0; wait++) {
    browserreceive();
    if (browser.numrows == 0) usleep(1000);
  }
  ASSERT_EQ(browser.numrows, 1);
  EXPECT_STREQ(browser.rows[0].name, "Loopback Host");
  EXPECT_EQ(browser.rows[0].players, 4);
  EXPECT_EQ(browser.rows[0].maxplayers, 12);
  EXPECT_EQ(browser.rows[0].port, hostsocketport);
  EXPECT_TRUE(rowjoinable(0));
  closegamesocket(1);
  isserver = 0;
}

// A host found on the LAN is known to the master under its heartbeats' source: the login
// names the master's row of the same port and name, when there is exactly one.
TEST_F(browsertest, TheLoginNamesTheHostAsTheMasterListsIt) {
  const uint32_t lan = 0x7F000A07u, listed = 0x7F000003u, other = 0x7F000004u;
  // A row as its host's info reply made it: the default version, game type and size.
  auto row = [](uint32_t address, int port_, const char *name, int version = protocolversion, int mode = 3,
                int most = 8) {
    serverlistentry e = {};
    e.address = address;
    e.port = port_;
    e.version = version;
    e.gamemode = mode;
    e.maxplayers = most;
    snprintf(e.name, sizeof e.name, "%s", name);
    return e;
  };
  const struct {
    const char *what;
    std::vector<serverlistentry> rows;
    std::vector<addressrow> masterrows;
    uint32_t wantaddress;
  } cases[] = {
      {"one listed row of that name and port", {row(lan, 27500, "Same"), row(listed, 27500, "Same")}, {{listed, 27500}}, listed},
      {"the joined row is itself listed", {row(lan, 27500, "Same"), row(listed, 27500, "Same")}, {{lan, 27500}, {listed, 27500}}, lan},
      {"two listed rows of that name", {row(lan, 27500, "Same"), row(listed, 27500, "Same"), row(other, 27500, "Same")},
       {{listed, 27500}, {other, 27500}}, lan},
      {"another port", {row(lan, 27500, "Same"), row(listed, 27501, "Same")}, {{listed, 27501}}, lan},
      {"another name", {row(lan, 27500, "Same"), row(listed, 27500, "Other")}, {{listed, 27500}}, lan},
      {"another protocol version", {row(lan, 27500, "Same"), row(listed, 27500, "Same", protocolversion - 1)},
       {{listed, 27500}}, lan},
      {"another game type", {row(lan, 27500, "Same"), row(listed, 27500, "Same", protocolversion, 2)},
       {{listed, 27500}}, lan},
      {"another maximum of players", {row(lan, 27500, "Same"), row(listed, 27500, "Same", protocolversion, 3, 16)},
       {{listed, 27500}}, lan},
      {"one of two same-named rows matches in all", {row(lan, 27500, "Same"), row(listed, 27500, "Same", protocolversion, 3, 16),
       row(other, 27500, "Same")}, {{listed, 27500}, {other, 27500}}, other},
      {"a row the master does not list", {row(lan, 27500, "Same"), row(listed, 27500, "Same")}, {}, lan},
  };
  for (const auto &c : cases) {
    browser.numrows = 0;
    for (const serverlistentry &e : c.rows) browser.rows[browser.numrows++] = e;
    numaddressrows = numlanrows;
    for (const addressrow &a : c.masterrows) addresslist[numaddressrows++] = a;
    numofmasterrows = numaddressrows - numlanrows;
    masterlistarrived = 1;
    uint32_t address = 0;
    int port_ = 0;
    masternameofhost(lan, 27500, &address, &port_);
    EXPECT_EQ(address, c.wantaddress) << c.what;
    EXPECT_EQ(port_, 27500) << c.what;
  }

  // Over loopback: the master (127.0.0.1) hears a request naming its row (127.0.0.3), the
  // host found on the LAN (127.0.0.2) gets the join.
  int master = udpsocketat(0x7F000001u), host = udpsocketat(0x7F000002u);
  int hostport_ = localport(host);
  masteraddress = {0x7F000001u, localport(master)};
  browser.numrows = 0;
  browser.rows[browser.numrows++] = row(0x7F000002u, hostport_, "Loopback Host");
  browser.rows[browser.numrows++] = row(0x7F000003u, hostport_, "Loopback Host");
  numaddressrows = 0;
  addresslist[numaddressrows++] = {0x7F0000FFu, hostport_};
  numlanrows = 1;
  addresslist[numaddressrows++] = {0x7F000003u, hostport_};
  numofmasterrows = 1;
  masterlistarrived = 1;
  port = 0;
  ASSERT_EQ(openclientsocket(0), 1);
  currentsocketslot = 0;
  beginconnect(0x7F000002u, hostport_);
  EXPECT_EQ(hostaddress, 0x7F000002u);
  connectstep();
  int clientport = 0;
  std::vector<unsigned char> request = receivefrom(master, 2000, &clientport);
  ASSERT_GE(request.size(), 15u);
  EXPECT_EQ(request[4], loginrequestpacket);
  uint32_t named = 0;
  memcpy(&named, &request[9], 4);
  EXPECT_EQ(named, 0x7F000003u);
  EXPECT_EQ(request[13] | (request[14] << 8), hostport_);

  packetbegin(loginrequestpacket);
  int identity = 5, token = 77;
  writebytes(&identity, 4, 1);
  writebytes(&token, 4, 1);
  writebytes(&request[9], 1, 6);  // the host the request named
  sendfrom(master, 0x7F000001u, clientport);
  for (int wait = 0; wait < 2000 && !joining.haslogin; wait++) {
    connectreceive();
    if (!joining.haslogin) usleep(1000);
  }
  ASSERT_TRUE(joining.haslogin);
  connectstep();
  std::vector<unsigned char> join = receivefrom(host, 2000);
  ASSERT_GE(join.size(), 14u);
  EXPECT_EQ(join[4], joinpacket);
  int joinedtoken = 0;
  memcpy(&joinedtoken, &join[10], 4);
  EXPECT_EQ(joinedtoken, 77);
  EXPECT_TRUE(receivefrom(master, 50).empty()) << "a second login request after the reply";
  close(master);
  close(host);
}

// A join the master does not list yet, of a host found on the LAN (127.0.0.2) that the
// master comes to list at another address (127.0.0.3, as it heard the host's heartbeats):
// the join asks again every 4 seconds with the master's list, asks the list's rows on the
// host's port for their info, and once one answers as the same host (its server identity)
// the next login names it where the master lists it; the join goes to the host's own
// address.
TEST_F(browsertest, AJoinTheMasterDoesNotListYetAsksAgainWhereTheMastersListShowsTheHost) {
  const uint32_t lan = 0x7F000002u, listed = 0x7F000003u;
  int master = udpsocketat(0x7F000001u), host = udpsocketat(lan);
  const int hostport_ = localport(host);
  const int there = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // the host's other address, same port
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(listed);
  at.sin_port = htons(uint16_t(hostport_));
  ASSERT_EQ(bind(there, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
  masteraddress = {0x7F000001u, localport(master)};
  port = 0;
  ASSERT_EQ(openclientsocket(0), 1);
  currentsocketslot = 0;
  int clientport = 0;  // known once the client's socket sent (and so was bound)
  // The browser had the host's LAN answer only: the master's list had no row for it.
  numaddressrows = numlanrows;
  inforeplyfrom(lan, hostport_, protocolversion, getticks(), 0, 8, "Late Host", 0x5eed0001);
  browser.queried[0] = 1;
  addresslist[0] = {0x7F0000FFu, hostport_};
  browserdatagram();
  ASSERT_EQ(browser.numrows, 1);

  // The master's side: the requests that came, each answered as the test says.
  struct heard {
    int logins = 0, lists = 0;
    uint32_t named = 0;  // the host the last login request named
  };
  const auto hear = [&](heard *h, int pair) {
    for (std::vector<unsigned char> d = receivefrom(master, 200, &clientport); !d.empty();
         d = receivefrom(master, 50, &clientport)) {
      if (d.size() == 9 && d[4] == serverlistpacket) {
        h->lists++;
        sendonerowlist(master, clientport, listed, hostport_);
      }
      if (d.size() < 15 || d[4] != loginrequestpacket) continue;
      h->logins++;
      memcpy(&h->named, &d[9], 4);
      packetbegin(loginrequestpacket);
      const int identity = pair ? 5 : 0, token = pair ? 77 : 0;
      writebytes(&identity, 4, 1);
      writebytes(&token, 4, 1);
      writebytes(&d[9], 1, 6);
      sendfrom(master, 0x7F000001u, clientport);
    }
    for (int wait = 0; wait < 20; wait++) {
      connectreceive();
      usleep(1000);
    }
  };

  // A step of the connecting screen after `wait` ms, the master answering with a pair or not.
  const auto step = [&](uint32_t wait, int pair) {
    qvtest::fakeclock::advancems(wait);
    connectstep();
    heard h;
    hear(&h, pair);
    return h;
  };
  beginconnect(lan, hostport_);
  const heard first = step(0, 0);
  EXPECT_EQ(first.logins, 1);
  EXPECT_EQ(first.lists, 0);
  EXPECT_EQ(first.named, lan);
  ASSERT_TRUE(joining.unlisted);
  ASSERT_FALSE(joining.notlisted);

  // 4 seconds on: the login again, still naming the LAN address, and the master's list.
  const heard second = step(notlistedretryms, 0);
  EXPECT_EQ(second.logins, 1);
  EXPECT_EQ(second.lists, 1);
  EXPECT_EQ(second.named, lan);
  // The list's row is asked for its info; it answers as the same host.
  int fromport = 0;
  std::vector<unsigned char> query = receivefrom(there, 2000, &fromport);
  ASSERT_GE(query.size(), 10u);
  EXPECT_EQ(query[4], infoquerypacket);
  uint32_t sent = 0;
  memcpy(&sent, &query[6], 4);
  inforeplyfrom(listed, hostport_, protocolversion, sent, 0, 8, "Late Host", 0x5eed0001);
  sendfrom(there, 0x7F000001u, fromport);
  for (int wait = 0; wait < 200 && browser.rows[0].secondaddress == 0; wait++) {
    connectreceive();
    usleep(1000);
  }
  EXPECT_EQ(browser.rows[0].secondaddress, listed);
  EXPECT_EQ(browser.numrows, 1);

  // The next login names the host where the master lists it, and the pair comes.
  const heard third = step(notlistedretryms, 1);
  EXPECT_EQ(third.logins, 1);
  EXPECT_EQ(third.named, listed);
  ASSERT_TRUE(joining.haslogin);
  connectstep();
  std::vector<unsigned char> join = receivefrom(host, 2000);
  ASSERT_GE(join.size(), 14u);
  EXPECT_EQ(join[4], joinpacket);
  close(master);
  close(host);
  close(there);
  masteraddress = {0, 0};
}

}  // namespace

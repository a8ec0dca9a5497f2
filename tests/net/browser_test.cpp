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
#include "net/screens.h"
#include "net/sockets.h"
#include "tests/net/nettest.h"
#include "tests/net/rawudp.h"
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

TEST_F(browsertest, QueriesSweepTheListThenRestAndTheMasterListDropsTypedAddresses) {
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
  // From the master: the typed address goes, the LAN row stays, the list's row follows.
  receivebuffer.position = 4;
  receivebuffer.bit = 0;
  receivebuffer.failed = 0;
  senderaddress = 0x7F090909u;
  browserdatagram();
  EXPECT_EQ(masterlistarrived, 1);
  ASSERT_EQ(numaddressrows, 2);
  EXPECT_EQ(addresslist[0].address, 0x7F000AFFu);
  EXPECT_EQ(addresslist[1].address, 0x7F000005u);
  EXPECT_EQ(addresslist[1].port, 27500);
  // The new row has not been asked yet: its answer waits for a query.
  inforeplyfrom(0x7F000005u, 27500, protocolversion, getticks(), 0, 8, "Listed");
  browserdatagram();
  EXPECT_EQ(browser.numrows, 0);
  sweep();
  inforeplyfrom(0x7F000005u, 27500, protocolversion, getticks(), 0, 8, "Listed");
  browserdatagram();
  EXPECT_EQ(browser.numrows, 1);
}

// The master answers few list requests per address: the browser asks when it opens, then
// once a second until a list came, then again every 5 seconds while it is open (a host
// the master lists later shows up); a refresh asks at once, still at most once a second.
TEST_F(browsertest, TheMastersListIsAskedForOnceASecondUntilItComesThenEvery5Seconds) {
  int master = udpsocketat(0x7F000001u);
  masteraddress = {0x7F000001u, localport(master)};
  numaddressrows = numlanrows = 0;  // no info queries
  port = 0;
  ASSERT_EQ(openclientsocket(0), 1);
  currentsocketslot = 0;
  auto listrequests = [&]() {
    int n = 0;
    for (std::vector<unsigned char> d; !(d = receivefrom(master, 20)).empty();)
      n += d.size() == 9 && d[4] == serverlistpacket;
    return n;
  };
  auto tickfor = [](int ms) {
    for (int t = 0; t < ms; t += 5) {
      browsertick();
      qvtest::fakeclock::advancems(5);
    }
  };
  browsertick();
  EXPECT_EQ(listrequests(), 1) << "at once when the browser opens";
  tickfor(995);
  EXPECT_EQ(listrequests(), 0) << "within the first second";
  tickfor(2000);
  EXPECT_EQ(listrequests(), 2) << "one a second";
  refreshserverlist();
  EXPECT_EQ(listrequests(), 0) << "a refresh within a second of the last request";
  tickfor(1000);
  EXPECT_EQ(listrequests(), 1);

  // The list comes: the next request 5 seconds after the last, or at a refresh.
  const auto listcomes = nettest::browsertakesemptylist;
  listcomes();
  ASSERT_EQ(masterlistarrived, 1);
  tickfor(3900);
  EXPECT_EQ(listrequests(), 0) << "after the list came";
  tickfor(200);
  EXPECT_EQ(listrequests(), 1) << "5 seconds after the last request";
  tickfor(3000);
  EXPECT_EQ(listrequests(), 3) << "once a second while no list came";
  listcomes();
  tickfor(4000);
  EXPECT_EQ(listrequests(), 0) << "after the list came";
  refreshserverlist();
  EXPECT_EQ(listrequests(), 1) << "a refresh";
  refreshserverlist();
  EXPECT_EQ(listrequests(), 0) << "a second refresh at once";
  listcomes();
  tickfor(4995);
  EXPECT_EQ(listrequests(), 0);
  int asked = 0;
  for (int second = 0; second < 10; second++) {
    tickfor(1000);
    const int n = listrequests();
    if (n) listcomes();
    asked += n;
  }
  EXPECT_EQ(asked, 2) << "every 5 seconds while lists come";
  closegamesocket(0);
  close(master);
  masteraddress = {0, 0};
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
        packetbegin(serverlistpacket);
        const int count = 1;
        writebytes(&count, 4, 1);
        writebytes(&listed, 4, 1);
        const unsigned char p[2] = {uint8_t(hostport_ & 255), uint8_t(hostport_ >> 8)};
        writebytes(p, 1, 2);
        sendfrom(master, 0x7F000001u, clientport);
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

// Joins a host takes only from where their logins were asked, and joins that name no
// login at all: a forged source gets no connection and hears nothing, and a flood of
// joins from many addresses leaves a player's join as quick as ever, counted in the
// connecting screen's round trips.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "net/browser.h"
#include "net/masterserver.h"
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
  // Sockets at `count` loopback addresses from `first` on.
  struct senderset {
    std::vector<uint32_t> address;
    std::vector<int> socket;
  };
  senderset sendersfrom(uint32_t first, int count) {
    senderset set;
    for (int a = 0; a < count; a++) {
      set.address.push_back(first + uint32_t(a));
      set.socket.push_back(socketat(set.address.back()));
    }
    return set;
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
// a victim's: the join makes no connection, and the victim hears from the host datagrams
// no larger than the join (the proof of its address, which the stranger never sees), no
// more than one for each join and two a second on the host's clock: fifty joins at once
// get one, and a join every 200 ms for ten seconds one every second or half second. The
// login still lets in a join from the address that asked for it.
TEST_F(joins, AJoinFromAnotherSourceThanItsLoginGetsNoConnectionAndTwoSmallDatagramsASecondThere) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(3000000);
  const uint32_t asker = 0x7F003201u, victim = 0x7F002802u;  // 127.0.50.1 and 127.0.40.2
  pending(60, 600, "Mallory", asker);
  const int forged = socketat(victim);
  testing::internal::CaptureStderr();
  int datagrams = 0, joinlength = 0, joins = 0;
  long bytes = 0, largest = 0;
  auto heard = [&] {
    for (std::vector<unsigned char> d = nettest::receivefrom(forged, 0); !d.empty(); d = nettest::receivefrom(forged, 0)) {
      datagrams++;
      bytes += long(d.size());
      largest = std::max(largest, long(d.size()));
    }
  };
  auto forgejoin = [&] {
    joinpacket(60, 600);
    joinlength = sentbytes();
    nettest::sendfrom(forged, loopback, hostport);
    joins++;
  };
  for (int k = 0; k < 50; k++) forgejoin();
  hosttick();
  heard();
  printf("forged source: %d datagrams for 50 joins at once\n", datagrams);
  EXPECT_EQ(datagrams, 1) << "fifty joins at once";
  datagrams = joins = 0;
  bytes = 0;
  constexpr int ticks = 600, tickms = 16;
  for (int t = 0; t < ticks; t++) {
    qvtest::fakeclock::advancems(tickms);
    if (t % 12 == 0) forgejoin();
    hosttick();
    heard();
  }
  const std::string log = testing::internal::GetCapturedStderr();
  printf("forged source: %d datagrams (%ld bytes, the join %d) for %d joins in %d ms\n", datagrams, bytes, joinlength,
         joins, ticks * tickms);
  EXPECT_EQ(numofconnections, 0) << "a connection for the forged source";
  EXPECT_LE(datagrams, 2 * ticks * tickms / 1000 + 1) << bytes << " bytes sent to an address that never asked";
  EXPECT_GE(datagrams, ticks * tickms / 1000) << "the proof is not sent again every second";
  EXPECT_LE(largest, joinlength) << "an answer larger than the join";
  EXPECT_NE(log.find("sent the proof to send with it from 127.0.40.2"), std::string::npos) << log;
  EXPECT_NE(log.find("join refused: not from the address its login was asked from from 127.0.40.2"), std::string::npos)
      << log;
  ASSERT_EQ(numofpendinglogins, 1) << "the login waits for its own client";

  const int own = socketat(asker);
  joinpacket(60, 600);
  nettest::sendfrom(own, loopback, hostport);
  hosttick();
  EXPECT_GE(findconnection(asker, nettest::localport(own)), 0) << "the asking address joins";
  EXPECT_GT(drainsocket(own), 0) << "and hears the host";
}

// Behind a router: the master saw the login asked from the router's public address
// (127.0.50.9 here) and the connecting screen joins from its own (127.0.0.1). The host
// answers the first join with the proof of the joining address, the screen's next join
// carries it and is taken, and the game's settings come. A proof made for another address,
// or for another login, lets nothing in. A client whose proof was lost is sent it again
// half a second later and joins with the same login; one whose proofs are all lost hears
// nothing, says the host does not answer, asks a new login and joins with that one's
// proof.
TEST_F(joins, AJoinBehindARouterIsTakenWithTheProofOfItsAddress) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(4000000);
  const uint32_t router = 0x7F003209u;
  // The connecting screen's steps (200 ms apart, twelve host ticks each) until the host's
  // settings come; the steps taken, 0 when not within `most`. A datagram to the client
  // that `drop` says is lost never arrives.
  auto connect = [&](int most, bool (*drop)(int type)) {
    for (int step = 1; step <= most; step++) {
      currentsocketslot = 1;
      connectstep();
      currentsocketslot = 0;
      for (int t = 0; t < 12; t++) hosttick();
      currentsocketslot = 1;
      // As connectreceive takes each datagram, but for those lost on the way.
      while (receivepacket() > 0) {
        unsigned char type = 0;
        readbytes(&type, 1, 1);
        if (drop && drop(type)) continue;
        if (type == joinrefusedpacket) {
          readjoinrefusal();
          continue;
        }
        receivebuffer.position = 4;
        receivebuffer.bit = 0;
        handleclientdatagram();
      }
      currentsocketslot = 0;
      qvtest::fakeclock::advancems(200);
      if (ClientRound != -1) return step;
    }
    return 0;
  };
  testing::internal::CaptureStderr();
  currentsocketslot = 1;
  beginconnect(loopback, hostport);
  currentsocketslot = 0;
  pending(70, 700, "Routed", router);
  joining.haslogin = 1;  // the master's pair, asked through the router
  joining.identity = 70;
  joining.jointoken = 700;
  const int steps = connect(10, nullptr);
  EXPECT_EQ(steps, 2) << "the join, then the join with the proof";
  EXPECT_EQ(joining.hasproof, 1);
  ASSERT_EQ(numofconnections, 1);
  EXPECT_EQ(connections[0].address, loopback);
  EXPECT_EQ(connections[0].port, clientport(1));
  EXPECT_STREQ(players[connections[0].player].name, "Routed");
  removeconnection(0);

  // The proof is the address's and the login's: another address's, or another login's,
  // is refused and, within half a second, nothing more is sent there (the login's proof
  // went a moment ago).
  pending(71, 710, "Other", router);
  const uint64_t proofof1 = joining.proof;  // made for slot 1's address and login 70
  joinpacket(71, 710);
  writebytes(&proofof1, 8, 1);
  sendfrom(2);
  hosttick();
  ASSERT_EQ(receiveat(2), joinrefusedpacket) << "the proof of the joining address";
  int reason = 0;
  readbits(&reason, 8);
  EXPECT_EQ(reason, refusedproof);
  joinpacket(71, 710);
  writebytes(&proofof1, 8, 1);
  sendfrom(2);
  hosttick();
  EXPECT_EQ(drain(2), 0) << "more for that login within half a second";
  EXPECT_EQ(numofconnections, 0) << "another login's or address's proof let a join in";

  // The proof lost on the way: the next joins, still without it, are sent it again half a
  // second later (not at every join), and the join that carries it is taken with the same
  // pair. Every proof lost: the screen hears nothing, gives the pair up after hostquietms
  // and says the host does not answer; the master's new pair brings a proof.
  static int lost, proofs;
  for (const int lostall : {0, 1}) {
    SCOPED_TRACE(lostall ? "every proof lost" : "the first proof lost");
    ClientRound = -1;
    currentsocketslot = 1;
    beginconnect(loopback, hostport);
    currentsocketslot = 0;
    const int identity = lostall ? 72 : 74;
    pending(identity, identity * 10, "Unlucky", router);
    joining.haslogin = 1;
    joining.identity = identity;
    joining.jointoken = identity * 10;
    lost = proofs = 0;
    static int dropall;
    dropall = lostall;
    const int steps = int(hostquietms / 200) + 2;
    const int took = connect(steps, [](int type) {
      if (type != joinrefusedpacket) return false;
      proofs++;
      return (dropall || proofs == 1) && ++lost;
    });
    printf("%s: %d proofs in %d steps of 200 ms (%d lost)\n", lostall ? "every proof lost" : "the first proof lost",
           proofs, took ? took : steps, lost);
    EXPECT_LE(proofs, 1 + (took ? took : steps) * 200 / 500) << "more than two proofs a second";
    if (!lostall) {
      EXPECT_LE(took, 1000 / 200 + 2) << "not in within a second of the lost proof";
      EXPECT_EQ(proofs, 2);
      EXPECT_EQ(numofconnections, 1);
      EXPECT_EQ(joining.quietlogins, 0) << "the pair was given up";
      if (numofconnections > 0) removeconnection(0);
      continue;
    }
    EXPECT_EQ(took, 0);
    EXPECT_GE(lost, 2) << "the proof went only once";
    EXPECT_EQ(joining.haslogin, 0) << "the unanswered pair is given up";
    EXPECT_EQ(hostunanswered(), 1) << "the screen says the host does not answer";
  }
  pending(73, 730, "Unlucky", router);  // the master's next pair
  joining.haslogin = 1;
  joining.identity = 73;
  joining.jointoken = 730;
  EXPECT_EQ(connect(10, nullptr), 2);
  EXPECT_EQ(numofconnections, 1);
  EXPECT_EQ(hostunanswered(), 0);
  testing::internal::GetCapturedStderr();
}

// Replies to strangers wait for room in the host's second of bytes: with the second full
// (a setting of one byte, filled by the refusal of another address's join), an info query,
// a join naming no login, a join of another protocol version and a join from another
// address than its login's are answered with nothing; a second later on the host's clock
// the same datagram is answered. The proof of the last went only then, so its login still
// owes it: the join that carries it is taken.
TEST_F(joins, RepliesToStrangersWaitForRoomInTheHostsSecondOfBytes) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(5000000);
  servermaxbytespersecond = 1;
  const int filler = socketat(0x7F004601u);    // 127.0.70.1
  pending(81, 810, "Routed", 0x7F004602u);     // asked from 127.0.70.2, joined from 127.0.0.1
  const struct {
    const char *what;
    void (*build)();
    int type, reason;  // the answer's type, and a refusal's reason
  } cases[] = {
      {"an info query",
       [] {
         packetbegin(infoquerypacket);
         writebits(protocolversion, 8);
         const int stamp = 5;
         writebytes(&stamp, 4, 1);
       },
       inforeplypacket, -1},
      {"a join naming no login", [] { joinpacket(80, 800); }, joinrefusedpacket, refusedlogin},
      {"a join of another protocol version", [] { joinpacket(80, 800, protocolversion - 1); }, joinrefusedpacket,
       refusedversion},
      {"a join from another address than its login's", [] { joinpacket(81, 810); }, joinrefusedpacket, refusedproof},
  };
  testing::internal::CaptureStderr();
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    resethostoutput();  // a second with nothing sent yet
    joinpacket(90, 900);
    nettest::sendfrom(filler, loopback, hostport);
    hosttick();
    ASSERT_EQ(drainsocket(filler), 1) << "the filler's refusal goes while the second has room";
    ASSERT_EQ(hostoutputroom(), 0) << "and fills it";
    k.build();
    sendfrom(2);
    hosttick();
    EXPECT_EQ(drain(2), 0) << "answered beyond the setting";
    qvtest::fakeclock::advancems(1000);
    k.build();
    sendfrom(2);
    hosttick();
    ASSERT_EQ(receiveat(2), k.type) << "not answered once the second had room";
    if (k.type != joinrefusedpacket) continue;
    int reason = -1, identity = 0, token = 0;
    readbits(&reason, 8);
    readbytes(&identity, 4, 1);
    readbytes(&token, 4, 1);
    EXPECT_EQ(reason, k.reason);
    if (reason != refusedproof) continue;
    uint64_t proof = 0;
    ASSERT_EQ(readbytes(&proof, 8, 1), 1);
    joinpacket(identity, token);
    writebytes(&proof, 8, 1);
    sendfrom(2);
    hosttick();
    EXPECT_GE(findconnection(loopback, clientport(2)), 0) << "the join with the proof is taken";
  }
  testing::internal::GetCapturedStderr();
}

// The player and the master on this machine: a login asked on loopback may be joined from
// this machine's network address (a host found on the network is joined there and logged
// in under the master's listing), and the other way round; another loopback address, or
// another machine's, is not where the login was asked. The joins are handed to the host's
// datagram handler as from those addresses: nothing is sent off loopback.
TEST_F(joins, OnThisMachineALoginAskedOnLoopbackIsJoinedFromItsNetworkAddress) {
  uint32_t own = 0;  // this machine's first network address, 0 none
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs *a = list; a && !own; a = a->ifa_next)
      if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && !(a->ifa_flags & IFF_LOOPBACK))
        own = ntohl(reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr);
    freeifaddrs(list);
  }
  const uint32_t elsewhere = 0xC6336401u;  // 198.51.100.1, no address of this machine
  const struct {
    const char *what;
    uint32_t asked, source;
    bool taken;
  } cases[] = {
      {"the address it was asked from", 0x7F000002u, 0x7F000002u, true},
      {"another loopback address", loopback, 0x7F000002u, false},
      {"asked from another machine, joined on loopback", elsewhere, loopback, false},
      {"asked on loopback, joined from another machine", loopback, elsewhere, false},
      {"asked on loopback, joined from this machine's network address", loopback, own, true},
      {"asked at this machine's network address, joined on loopback", own, loopback, true},
  };
  int identity = 3000;
  for (const auto &k : cases) {
    if (k.asked == 0 || k.source == 0) {
      printf("no network address on this machine: \"%s\" not tried\n", k.what);
      continue;
    }
    pending(identity, identity + 1, "Here", k.asked);
    joinpacket(identity, identity + 1);
    setreceivebuffer(sendbuffer.bytes, sentbytes());
    receivebuffer.position = 4;
    senderaddress = k.source;
    senderport = 4321;
    handlehostdatagram();
    EXPECT_EQ(findconnection(k.source, 4321) >= 0, k.taken) << k.what;
    while (numofconnections > 0) removeconnection(numofconnections - 1);
    identity += 2;
  }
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

// A flood of joins naming no login, more a tick than the host handles (4,096) and as
// many as its socket holds (up to twice that; a system that gives the socket less room
// keeps the flood below the cap), from 64 addresses, each tick's datagrams
// sent before the master's announcement of a player's login and before the player's
// joins, the worst place in the queue. The host reads its players' datagrams ahead of
// the flood it does not handle: the login is taken and the join completes within 2
// seconds (120 ticks) of the flood's start, where the queue filled and dropped them.
TEST_F(joins, AJoinFloodAtTheDatagramCapLetsARealJoinInWithinTwoSeconds) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(6000000);
  const senderset flood = sendersfrom(0x7F3D0001u, 64);  // 127.61.0.1 on
  const int master = socketat(loopback);
  masteraddress = {loopback, nettest::localport(master)};
  ASSERT_NE(hostannouncementkey(), nullptr);
  // How many join-sized datagrams the host's socket holds (the system may allow it less
  // room than it asks for): the flood is no more than that a tick.
  joinpacket(1, 2);
  for (int k = 0; k < 3 * (datagramspertick + skimmedpertick); k++) nettest::sendfrom(flood.socket[0], loopback, hostport);
  int held = 0;
  while (receivepacket() > 0) held++;
  const int burst = std::min(held - 16, datagramspertick + skimmedpertick - 16);
  printf("the host's socket holds %d joins; the flood sends %d a tick%s\n", held, burst,
         burst > datagramspertick ? "" : " (the system gives the socket too little room to pass the datagram cap)");
  testing::internal::CaptureStderr();
  int identity = 7000000, joinedtick = -1;
  constexpr int announcetick = 30, most = 120;
  currentsocketslot = 1;
  beginconnect(loopback, hostport);
  currentsocketslot = 0;
  for (int tick = 0; tick < most && joinedtick < 0; tick++) {
    for (int k = 0; k < burst; k++) {
      joinpacket(identity++, 1);
      nettest::sendfrom(flood.socket[size_t(k % 64)], loopback, hostport);
    }
    if (tick == announcetick) {  // the master announces the player's login, signed
      packetbegin(pendingloginpacket);
      const int body = sendbuffer.length;
      const int id = 88, token = 8800;
      const unsigned char identity64[8] = {8, 8};
      writebytes(&id, 4, 1);
      writebytes(identity64, 1, 8);
      writebytes(&token, 4, 1);
      const char name[32] = "Through";
      writebytes(name, 1, 32);
      writebytes(&loopback, 4, 1);
      const uint64_t tag = announcementtag(hostannouncementkey(), sendbuffer.bytes + body, size_t(sendbuffer.length - body));
      writebytes(&tag, 8, 1);
      nettest::sendfrom(master, loopback, hostport);
      joining.haslogin = 1;  // and hands the player the pair
      joining.identity = id;
      joining.jointoken = token;
    }
    if (tick >= announcetick && (tick - announcetick) % 12 == 0) {
      currentsocketslot = 1;
      connectstep();
      currentsocketslot = 0;
    }
    hosttick();
    currentsocketslot = 1;
    if (connectreceive()) joinedtick = tick;
    currentsocketslot = 0;
    qvtest::fakeclock::advancems(16);
    for (int s : flood.socket) drainsocket(s);
  }
  testing::internal::GetCapturedStderr();
  masteraddress = {0, 0};
  printf("join flood of %d a tick: the player's join completed %d ticks after the flood began (-1: not within %d)\n",
         burst, joinedtick, most);
  EXPECT_GE(joinedtick, 0) << "the player's join did not complete within 2 s of the flood's start";
  EXPECT_LE(numofconnections, 1) << "a flooding address got a place";
}

// One keyless player's address joining and leaving as fast as the host looks at its joins
// (the churn measured at 83 accounts a second): a few accounts at once, then one every 15
// seconds on the host's ticks, where a sender used to make one each cycle.
TEST_F(joins, OneAddressMakesAccountsNoFasterThanPlayersArrive) {
  const uint32_t address = 0x7F480001u;  // 127.72.0.1
  const int s = socketat(address);
  int identity = 2000000;
  // Join-and-leave cycles over `ticks` host ticks, a join every 8 ticks (the joins an
  // address may send are 8 a second); the accounts they made.
  auto churn = [&](int ticks) {
    const int before = numofaccounts;
    for (int t = 0; t < ticks; t++) {
      if (t % 8 == 0) {
        pending(identity, identity + 1, "Churn", address);
        joinpacket(identity, identity + 1);
        identity++;
        nettest::sendfrom(s, loopback, hostport);
      } else if (t % 8 == 1) {
        packetbegin(leavepackettype);
        nettest::sendfrom(s, loopback, hostport);
      }
      serverreceive();
      tickcount++;
      drainsocket(s);
    }
    return numofaccounts - before;
  };
  const int first = churn(600);  // ten seconds, 75 joins
  const int later = churn(1800);  // thirty more
  printf("one address: %d accounts in its first 10 s of churn, %d in the next 30 s\n", first, later);
  EXPECT_GE(first, 1) << "no account at all";
  EXPECT_LE(first, 4);
  EXPECT_GE(later, 1) << "a player still arrives later";
  EXPECT_LE(later, 3);
}

// Keyless players (a new identity each login) join and leave from 250 addresses for a
// minute of the host's ticks, each address as fast as its own share of new accounts lets
// it (a few at once, then one every 15 seconds): together they make no more accounts than
// the host makes for all addresses, 32 at once and then one every 2 seconds, where each
// address's share alone let them make about 2,000.
TEST_F(joins, ManyAddressesTogetherMakeAccountsNoFasterThanTheHostsOwnRate) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(5000000);
  constexpr int addresses = 250, minute = 3600;
  const senderset senders = sendersfrom(0x7F490001u, addresses);  // 127.73.0.1 on
  const std::vector<int> &churn = senders.socket;
  const std::vector<uint32_t> &churnaddress = senders.address;
  testing::internal::CaptureStderr();
  const int before = numofaccounts;
  int identity = 3000000, next = 0;
  std::vector<int> joined;
  for (int t = 0; t < minute; t++) {
    // Those let in last tick leave; eight more addresses (the joins the host looks at in
    // a tick) join with new logins.
    for (int k : joined) {
      packetbegin(leavepackettype);
      nettest::sendfrom(churn[size_t(k)], loopback, hostport);
    }
    joined.clear();
    std::vector<int> asked;
    for (int k = 0; k < 8; k++, next = (next + 1) % addresses) {
      if (numofpendinglogins >= maxpendinglogins) break;
      pending(identity, identity + 1, "Churn", churnaddress[size_t(next)]);
      joinpacket(identity, identity + 1);
      identity++;
      nettest::sendfrom(churn[size_t(next)], loopback, hostport);
      asked.push_back(next);
    }
    serverreceive();
    tickcount++;
    qvtest::fakeclock::advancems(16);
    for (int k : asked)
      if (findconnection(churnaddress[size_t(k)], nettest::localport(churn[size_t(k)])) >= 0) joined.push_back(k);
    for (int k : asked) drainsocket(churn[size_t(k)]);
  }
  testing::internal::GetCapturedStderr();
  const int made = numofaccounts - before;
  printf("%d addresses in a minute of ticks: %d joins made %d accounts\n", addresses, identity - 3000000, made);
  EXPECT_GE(made, 32) << "the host's room for new accounts at once";
  EXPECT_LE(made, 32 + minute / 120 + 1) << "more new accounts than the host makes in a minute";
}

// The host's room for new accounts at once is spent (32 new players came and went, four
// from each of eight addresses) and 40 new players wait, each from an address of its own,
// more than the 31 places the host has free: every refusal says what the join waits for.
// The new players wait for their turns to make an account, not for a place, and so does a
// player with an account whose turn comes after theirs (their places are kept for them);
// the newest of the new players is the connecting screen's, which shows the turn for a
// new account. Once the host is full, the join waits for a place.
TEST_F(joins, AJoinIsToldItWaitsForItsTurnToMakeAnAccountWhilePlacesAreFree) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(6000000);
  runningmaxplayers = 32;
  testing::internal::CaptureStderr();
  int identity = 4000000;
  // A join of a new login from the socket, as the master announced it.
  auto join = [&](int socket, uint32_t address) {
    pending(identity, identity + 1, "Newcomer", address);
    joinpacket(identity, identity + 1);
    identity++;
    nettest::sendfrom(socket, loopback, hostport);
  };
  // The host's last answer to the socket: the refusal's reason and, for a full refusal,
  // what it waits for (-1 none); {-1, -1} when there was none.
  auto answer = [](int socket) {
    std::pair<int, int> r = {-1, -1};
    for (std::vector<unsigned char> d = nettest::receivefrom(socket, 0); !d.empty(); d = nettest::receivefrom(socket, 0))
      if (d.size() >= 14 && d[4] == joinrefusedpacket) r = {d[5], d.size() > 14 ? d[14] : -1};
    return r;
  };
  std::vector<int> early;
  for (int k = 0; k < 32; k++) {
    early.push_back(socketat(0x7F500001u + uint32_t(k / 4)));  // 127.80.0.1 on, four each
    join(early.back(), 0x7F500001u + uint32_t(k / 4));
    if (k % 8 == 7) hosttick();  // the joins the host looks at in a tick
  }
  ASSERT_EQ(numofaccounts, 32);
  for (int s : early) {
    drainsocket(s);
    packetbegin(leavepackettype);
    nettest::sendfrom(s, loopback, hostport);
  }
  hosttick();
  hosttick();
  ASSERT_EQ(numofconnections, 0);
  localplayer = createplayer();  // the host's own player: 31 places free

  const senderset waiting = sendersfrom(0x7F510001u, 40);  // 127.81.0.1 on
  std::vector<std::pair<int, int>> told;
  for (int k = 0; k < 40; k++) {
    join(waiting.socket[size_t(k)], waiting.address[size_t(k)]);
    if (k % 8 == 7) {
      hosttick();
      for (int j = k - 7; j <= k; j++) told.push_back(answer(waiting.socket[size_t(j)]));
    }
  }
  int placewaits = 0, accountwaits = 0;
  for (const auto &t : told) {
    placewaits += t == std::make_pair(int(refusedfull), int(waitingforplace));
    accountwaits += t == std::make_pair(int(refusedfull), int(waitingforaccount));
  }
  printf("40 new players waiting with 31 places free: %d told they wait for a turn to make an account, %d for a place\n",
         accountwaits, placewaits);
  EXPECT_EQ(accountwaits, 40);
  EXPECT_EQ(numofconnections, 0);

  // The connecting screen's newest player: a new one too, from 127.0.0.1.
  currentsocketslot = 1;
  beginconnect(loopback, hostport);
  currentsocketslot = 0;
  pending(identity, identity + 1, "Screen", loopback);
  joining.haslogin = 1;
  joining.identity = identity;
  joining.jointoken = identity + 1;
  identity++;
  auto step = [&] {
    currentsocketslot = 1;
    connectstep();
    currentsocketslot = 0;
    hosttick();
    currentsocketslot = 1;
    while (receivepacket() > 0) {
      unsigned char type = 0;
      readbytes(&type, 1, 1);
      if (type == joinrefusedpacket) readjoinrefusal();
    }
    currentsocketslot = 0;
  };
  step();
  EXPECT_EQ(joinrefusalshown(), refusedaccounts) << "the screen's line is not the turn to make a new account";
  EXPECT_EQ(numofconnections, 0);

  // A player with an account (the first of those who came and went), after the new
  // players in the line.
  pending(4000000, 4000007, "Newcomer", 0x7F500001u);
  joinpacket(4000000, 4000007);
  nettest::sendfrom(early[0], loopback, hostport);
  hosttick();
  EXPECT_EQ(answer(early[0]), std::make_pair(int(refusedfull), int(waitingforaccount)))
      << "the player with an account was not told it waits for the new players' turns";

  // The host full: the screen's join waits for a place.
  for (int k = 0; k < 31; k++) createplayer();
  step();
  EXPECT_EQ(joinrefusalshown(), refusedfull) << "the full host's refusal is not the place";
  testing::internal::GetCapturedStderr();
  localplayer = -1;
}

// Keyless players (a new identity each login) join and leave from 250 addresses as fast
// as the host lets them, more accounts than the table has room for beside 65,515 that
// played (the host makes 32 new accounts at once and then one every 2 seconds, whatever
// the addresses). No address makes more than a few accounts in those ten seconds; once
// the table is full the oldest accounts that never played give way, so a new player still
// joins (once the churn's joins have stopped and the room for new accounts has come back)
// and every account that played keeps its identity, money and time. The file written and
// read again, as a restarted host reads it, keeps them, their order and the room.
TEST_F(joins, KeylessJoinChurnLeavesRoomForANewPlayerAndKeepsEveryAccountThatPlayed) {
  qvtest::scratchfolder scratch;
  qvtest::fakeclock clock;
  constexpr int played = maxaccounts - 20;
  for (int a = 0; a < played; a++) {
    account &acc = accounts[a];
    acc = {};
    acc.identity = 1 + a;
    acc.money = a % 3 == 0 ? newaccountmoney : 2000 + a;  // money, or only time kept
    acc.timeplayed = a % 3 == 0 ? 5 : 0;
    snprintf(acc.name, sizeof acc.name, "Played %d", a);
  }
  numofaccounts = played;
  auto keptplayed = [&] {
    int changed = 0;
    for (int a = 0; a < played; a++) {
      const account &acc = accounts[a];
      changed += acc.identity != 1 + a || acc.money != (a % 3 == 0 ? newaccountmoney : 2000 + a) ||
                 acc.timeplayed != (a % 3 == 0 ? 5 : 0);
    }
    return changed;
  };
  auto hasaccount = [](int identity) {
    for (int a = 0; a < numofaccounts; a++)
      if (accounts[a].identity == identity) return true;
    return false;
  };
  auto tick = [&] {
    serverreceive();
    tickcount++;
  };

  constexpr int addresses = 250, tries = 6;
  const senderset senders = sendersfrom(0x7F470001u, addresses);  // 127.71.0.1 on
  const std::vector<int> &churn = senders.socket;
  const std::vector<uint32_t> &churnaddress = senders.address;
  std::vector<int> accepted(addresses, 0);
  std::vector<int> made;  // the identities let in, in order
  int identity = 1000000;
  for (int t = 0; t < tries; t++)
    for (int first = 0; first < addresses; first += 8) {
      const int last = std::min(first + 8, addresses);  // the joins the host looks at in a tick
      std::vector<int> asked;
      for (int k = first; k < last && numofpendinglogins < maxpendinglogins; k++) {
        pending(identity, identity + 1, "Churn", churnaddress[size_t(k)]);
        joinpacket(identity, identity + 1);
        nettest::sendfrom(churn[size_t(k)], loopback, hostport);
        asked.push_back(identity++);
      }
      tick();
      for (int k = first; k < last; k++) {
        if (findconnection(churnaddress[size_t(k)], nettest::localport(churn[size_t(k)])) >= 0) {
          accepted[size_t(k)]++;
          made.push_back(asked[size_t(k - first)]);
        }
        packetbegin(leavepackettype);
        nettest::sendfrom(churn[size_t(k)], loopback, hostport);
      }
      tick();
      tick();
      for (int k = first; k < last; k++) drainsocket(churn[size_t(k)]);
    }
  const int most = *std::max_element(accepted.begin(), accepted.end());
  printf("churn: %d joins from %d addresses in %d ticks made %zu accounts, at most %d from one address; %d accounts\n",
         identity - 1000000, addresses, tries * ((addresses + 7) / 8) * 3, made.size(), most, numofaccounts);
  EXPECT_LE(most, 4) << "new accounts from one address in the churn's 576 ticks of the host's count";
  EXPECT_GT(int(made.size()), maxaccounts - played) << "the churn did not go on past a full table";
  EXPECT_EQ(numofaccounts, maxaccounts);
  EXPECT_EQ(keptplayed(), 0) << "accounts that played were changed or given away";
  EXPECT_TRUE(hasaccount(made.back())) << "the newest account that never played";
  EXPECT_FALSE(hasaccount(made.front())) << "the oldest that never played gave way first";

  // A new player joins and sees the host's packets, once the churn's waiting joins are
  // forgotten and there is room for a new account again.
  qvtest::fakeclock::advancems(10000);
  tickcount += 600;
  numofpendinglogins = 0;  // the churn's logins are 20 seconds old
  EXPECT_GE(joinfrom(1, 900001, "Newcomer"), 0) << "a new player was refused";
  packetbuild();
  EXPECT_GT(drain(1), 0);

  // The host ends and starts again: the file holds every account in the order made.
  while (numofconnections > 0) dropconnection(numofconnections - 1);
  saveaccounts();
  numofaccounts = 0;
  loadaccounts();
  ASSERT_EQ(numofaccounts, maxaccounts) << "the file was not read back";
  EXPECT_EQ(keptplayed(), 0);
  EXPECT_EQ(accounts[maxaccounts - 1].identity, 900001) << "the newest account last";
  resethost();
  EXPECT_GE(joinfrom(2, 900002, "After restart"), 0) << "a new player was refused after the restart";
  EXPECT_EQ(keptplayed(), 0);
}

}  // namespace

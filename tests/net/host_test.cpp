// The host's connections over loopback: info queries, joins matched against pending
// logins, silence and leaves, rejoins, the byte budgets and the event part of world
// updates, and the listed mends (reply and join limits, name locks, event serials,
// client updates that must not rewind the request ring).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "gameplay/rounds.h"
#include "net/masterserver.h"
#include "tests/net/hostfixture.h"
#include "tests/net/nettest.h"
#include "tests/net/rawudp.h"
#include "tests/support/testsupport.h"

using namespace qv;
using hosttest::announcements;
using hosttest::loopback;

namespace {

class hostconnections : public hosttest::hostfixture {
 protected:
  // An info query of a version; the reply's length (0 when none came).
  int query(int slot, int version) {
    packetbegin(infoquerypacket);
    writebits(uint32_t(version), 8);
    int clock = 4242;
    writebytes(&clock, 4, 1);
    sendfrom(slot);
    serverreceive();
    int type = receiveat(slot);
    if (type != inforeplypacket) return 0;
    return receivebuffer.length;
  }
};

TEST_F(hostconnections, InfoRepliesCarryTheServerIdentityOnlyAboveVersion6) {
  serverid = 0xA1B2C3D4u;
  EXPECT_EQ(query(1, 6), 5 + 1 + 4 + 3 + 32) << "magic and type, then b8 I (b4 b8 b8) S32";
  EXPECT_EQ(query(1, protocolversion), 49) << "and the identity";
  // The reply echoes the clock and names the server.
  receivebuffer.position = 5;
  receivebuffer.bit = 0;
  receivebuffer.failed = 0;
  uint32_t version = 0, mode = 0, count = 0, most = 0;
  int clock = 0;
  char name[32];
  uint32_t id = 0;
  readbits(&version, 8);
  readbytes(&clock, 4, 1);
  readbits(&mode, 4);
  readbits(&count, 8);
  readbits(&most, 8);
  readbytes(name, 1, 32);
  readbytes(&id, 4, 1);
  EXPECT_EQ(version, 25u);
  EXPECT_EQ(clock, 4242);
  EXPECT_EQ(mode, 3u);
  EXPECT_EQ(most, 16u);
  EXPECT_STREQ(name, "Test host");
  EXPECT_EQ(id, 0xA1B2C3D4u);
}

// A kicked address's browser still lists the host (its join is then refused, saying why):
// its info queries are answered as anyone's, from the same budget. A flood of queries from
// one address gets a few replies, then silence until the window passes.
TEST_F(hostconnections, AKickedAddressIsAnsweredItsInfoAndFloodsGetNoReply) {
  EXPECT_GT(query(1, 25), 0);
  addkick(loopback);
  EXPECT_EQ(query(1, 25), 49) << "a kicked address was not answered its query";
  int replies = 0;
  for (int i = 0; i < 20; i++) replies += query(2, 25) > 0;
  EXPECT_GE(replies, 1);
  EXPECT_LE(replies, 2) << "the kicked address's queries beyond its budget of 4 in 60 ticks";
  numofkicks = 0;
  tickcount += 61;
  EXPECT_GT(query(2, 25), 0) << "the address is answered again later";
  replies = 0;
  for (int i = 0; i < 20; i++) replies += query(2, 25) > 0;
  EXPECT_LE(replies, 3) << "an address's queries beyond its budget of 4 in 60 ticks";
}

// The host's answer to a join it did not take: the reason and the pair it echoes.
struct refusal {
  int reason = -1, identity = 0, token = 0;
};
refusal readrefusal() {
  refusal r;
  if (!readbits(&r.reason, 8) || !readbytes(&r.identity, 4, 1) || !readbytes(&r.token, 4, 1)) r.reason = -2;
  return r;
}

TEST_F(hostconnections, JoinsNeedAPendingLoginOfTheRightVersion) {
  joinpacket(77, 99);
  sendfrom(1);
  serverreceive();
  EXPECT_EQ(numofconnections, 0) << "no pending login";
  ASSERT_EQ(receiveat(1), joinrefusedpacket) << "the client is told, so it asks the master for a new login";
  const int joinlength = 5 + 1 + 1 + 4 + 4 + 32;
  EXPECT_LE(receivebuffer.length, joinlength) << "no larger than the join";
  refusal r = readrefusal();
  EXPECT_EQ(r.reason, refusedlogin);
  EXPECT_EQ(r.identity, 77);
  EXPECT_EQ(r.token, 99);

  pending(77, 99, "Vera");
  joinpacket(77, 99, 24);
  sendfrom(1);
  serverreceive();
  EXPECT_EQ(numofconnections, 0) << "another protocol version";
  ASSERT_EQ(receiveat(1), joinrefusedpacket) << "is told so, in the refusal's layout every version reads";
  EXPECT_LE(receivebuffer.length, joinlength) << "no larger than the join";
  r = readrefusal();
  EXPECT_EQ(r.reason, refusedversion);
  EXPECT_EQ(r.identity, 77);
  EXPECT_EQ(r.token, 99);
  int hostversion = 0;
  EXPECT_EQ(readbits(&hostversion, 8), 1);
  EXPECT_EQ(hostversion, protocolversion) << "the host's version follows";
  packetstart();
  const unsigned char shortjoin[2] = {qv::joinpacket, 24};  // the version alone
  writebytes(shortjoin, 1, 2);
  sendfrom(1);
  serverreceive();
  EXPECT_EQ(drain(1), 0) << "a join shorter than the answer is not answered";

  joinpacket(77, 98);
  sendfrom(1);
  serverreceive();
  EXPECT_EQ(numofconnections, 0) << "a wrong join token";
  ASSERT_EQ(receiveat(1), joinrefusedpacket);
  EXPECT_EQ(readrefusal().reason, refusedlogin);

  joinpacket(77, 99);
  sendfrom(1);
  serverreceive();
  ASSERT_EQ(numofconnections, 1);
  const connection &c = connections[0];
  EXPECT_EQ(c.round, -1);
  EXPECT_EQ(c.admin, 0);
  ASSERT_GE(c.player, 0);
  EXPECT_STREQ(players[c.player].name, "Vera");
  EXPECT_EQ(players[c.player].money, 1000) << "a new account's money";
  ASSERT_EQ(announcements().size(), 1u);
  EXPECT_EQ(announcements()[0], "Vera Joined");
  EXPECT_EQ(drain(1), 0) << "an accepted join is answered by the host's packets, not a refusal";
}

TEST_F(hostconnections, TheFullGameRefusesTheNextHumanWithAReplyAndLetsItInLater) {
  runningmaxplayers = 2;
  localplayer = createplayer();  // the host's own player counts
  EXPECT_GE(joinfrom(1, 10, "One"), 0);
  drain(1);
  EXPECT_EQ(joinfrom(2, 11, "Two"), -1);
  EXPECT_EQ(numofconnections, 1);
  ASSERT_EQ(receiveat(2), joinrefusedpacket) << "a join to a full host is answered";
  refusal r = readrefusal();
  EXPECT_EQ(r.reason, refusedfull);
  EXPECT_EQ(r.identity, 11);
  EXPECT_EQ(r.token, 77);
  EXPECT_EQ(numofpendinglogins, 1) << "the login waits for a free place";

  // "One" leaves; the same join, sent again, is let in.
  packetbegin(leavepackettype);
  sendfrom(1);
  serverreceive();
  serverreceive();
  ASSERT_EQ(numofconnections, 0);
  joinpacket(11, 77);
  sendfrom(2);
  serverreceive();
  EXPECT_GE(findconnection(loopback, clientport(2)), 0);
  EXPECT_EQ(drain(2), 0);
  localplayer = -1;
}

TEST_F(hostconnections, ABannedAccountIsToldSoAndItsLoginIsUsedUp) {
  ASSERT_EQ(joinfrom(1, 10, "Bad"), 0);
  int a = players[connections[0].player].account;
  packetbegin(leavepackettype);
  sendfrom(1);
  serverreceive();
  serverreceive();
  ASSERT_EQ(numofconnections, 0);
  accounts[a].ban = 600;
  drain(1);
  EXPECT_EQ(joinfrom(1, 10, "Bad"), -1);
  ASSERT_EQ(receiveat(1), joinrefusedpacket);
  EXPECT_EQ(readrefusal().reason, refusedbanned);
  EXPECT_EQ(numofpendinglogins, 0);
}

TEST_F(hostconnections, OneAddressHoldsAtMostFourPlaces) {
  for (int slot = 3; slot < 7; slot++) ASSERT_EQ(openclientsocket(slot), 1);
  for (int slot = 1; slot <= 4; slot++) EXPECT_GE(joinfrom(slot, 10 + slot, "Same"), 0) << slot;
  EXPECT_EQ(joinfrom(5, 15, "Fifth"), -1);
  EXPECT_EQ(numofconnections, 4);
  ASSERT_EQ(receiveat(5), joinrefusedpacket);
  EXPECT_EQ(readrefusal().reason, refusedaddress);
  // A player of the four rejoining from a new port takes its own place back.
  EXPECT_GE(joinfrom(6, 12, "Same"), 0);
  serverreceive();
  EXPECT_EQ(numofconnections, 4);
  for (int slot = 3; slot < 7; slot++) closegamesocket(slot);
}

TEST_F(hostconnections, OnlyClientUpdatesKeepAConnection) {
  qvtest::fakeclock clock;
  ASSERT_EQ(joinfrom(1, 10, "Squat"), 0);
  ASSERT_EQ(joinfrom(2, 11, "Real"), 1);
  // "Squat" sends its join again and again, "Real" its updates, having built the round;
  // "Squat" might be building it as long as the build's allowance.
  for (int t = 0; t * 16 <= int(buildallowancems) + 16 * silentticks; t += 10) {
    joinpacket(10, 70);
    sendfrom(1);
    packetbegin(clientupdatepacket);
    int round = roundnumber;
    writebytes(&round, 4, 1);
    sendfrom(2);
    serverreceive();
    qvtest::fakeclock::advancems(160);
    for (int k = 0; k < 9; k++) serverreceive();
  }
  ASSERT_EQ(numofconnections, 1) << "joins keep no place";
  EXPECT_EQ(connections[0].port, clientport(2));
}

// A host full of joiners that never build the round, each sending a keep-alive now and
// then (a client update naming another round), on a host that ticks once a second: each
// holds its place as long as the build's allowance on the program's clock, then the real
// player who keeps asking gets in.
TEST_F(hostconnections, SquattersWhoNeverBuildTheRoundHoldNoPlaceBeyondTheBuildAllowance) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(7000000);
  runningmaxplayers = 32;
  const int own = createplayer();  // the host's own player takes a place
  ASSERT_GE(own, 0);
  // 31 squatters, four to an address (the most one address may hold).
  std::vector<int> squatters;
  for (int k = 0; k < 31; k++) {
    const uint32_t address = loopback + 1 + uint32_t(k / maxconnectionsperaddress);
    const int s = nettest::udpsocketat(address);
    ASSERT_GE(s, 0);
    squatters.push_back(s);
    pending(100 + k, 7, "Squatter", address);
    joinpacket(100 + k, 7);
    nettest::sendfrom(s, loopback, hostport);
    serverreceive();
    tickcount++;
    ASSERT_EQ(numofconnections, k + 1) << "squatter " << k;
  }
  const uint32_t joined = getticks();
  uint32_t realin = 0;
  int real = -1;
  constexpr int stepms = 1000, keepaliveticks = 240, tryticks = 10;
  for (int t = 1; t <= int(2 * buildallowancems / stepms) && real < 0; t++) {
    qvtest::fakeclock::advancems(stepms);
    if (t % keepaliveticks == 0)
      for (int s : squatters) {
        packetbegin(clientupdatepacket);
        int round = roundnumber - 1;
        writebytes(&round, 4, 1);
        nettest::sendfrom(s, loopback, hostport);
      }
    if (t % tryticks == 0) {
      pending(50, 51, "Real");
      joinpacket(50, 51);
      sendfrom(1);
    }
    serverreceive();
    tickcount++;
    real = findconnection(loopback, clientport(1));
    if (real >= 0) realin = getticks();
  }
  ASSERT_GE(real, 0) << "the real player never got in";
  EXPECT_LE(realin - joined, buildallowancems + tryticks * stepms);
  EXPECT_EQ(numofconnections, 1) << "every squatter went at the end of its allowance";
  // The real player's game hears the round's settings, its cue to build it.
  drain(1);
  serverbandwidthtick();
  packetbuild();
  EXPECT_EQ(receiveat(1), settingspacket);
  for (int s : squatters) close(s);
  removeplayer(own);
}

// Squatters on a host with 1-minute rounds (a round starts every 8,460 ticks, as the
// round game's pre-round, round and intermission at Round Length 1 make it): joiners that
// never build the round, each sending a keep-alive (a client update naming another round)
// now and then, and one that reported the round once and since keeps itself alive the
// same way. Whatever rounds start, each that never built is dropped the build's allowance
// after its own join, and the one that built after 20 seconds without an update of the
// host's round. The host ticks at 16 ms of its clock; the squatters join 9 s apart.
TEST_F(hostconnections, SquattersOnAHostWithOneMinuteRoundsAreDroppedWithinTheAllowanceOfTheirJoin) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(7000000);
  constexpr int tickms = 16, roundticks = 3600 + 3600 + 1260, apartticks = 9000 / tickms, squatters = 31;
  runningmaxplayers = 32;
  const int own = createplayer();  // the host's own player takes a place
  ASSERT_GE(own, 0);
  struct squatter {
    int socket;
    uint32_t address;
    int joined, dropped;  // ticks, -1 not yet
  };
  std::vector<squatter> squat;
  for (int k = 0; k < squatters; k++) {
    const uint32_t address = loopback + 1 + uint32_t(k / maxconnectionsperaddress);
    squat.push_back({nettest::udpsocketat(address), address, -1, -1});
    ASSERT_GE(squat.back().socket, 0);
  }
  auto update = [&](const squatter &q, int round) {
    packetbegin(clientupdatepacket);
    writebytes(&round, 4, 1);
    nettest::sendfrom(q.socket, loopback, hostport);
  };
  const int builder = squatters - 1;  // the one that reports the round once
  const int limit = squatters * apartticks + 2 * int(buildallowancems) / tickms;
  int tick = 0, roundstarts = 0;
  for (; tick < limit; tick++) {
    qvtest::fakeclock::advancems(tickms);
    if (tick > 0 && tick % roundticks == 0) {
      roundnumber++;  // a round start (as startround makes it on the host)
      roundstarts++;
    }
    const int k = tick / apartticks;
    if (tick % apartticks == 0 && k < squatters) {
      pending(100 + k, 7, "Squatter", squat[size_t(k)].address);
      joinpacket(100 + k, 7);
      nettest::sendfrom(squat[size_t(k)].socket, loopback, hostport);
    }
    if (tick == squat[size_t(builder)].joined + 60) update(squat[size_t(builder)], roundnumber);
    if (tick % 240 == 0)
      for (const squatter &q : squat)
        if (q.joined >= 0 && q.dropped < 0) update(q, roundnumber - 1);
    serverreceive();
    tickcount++;
    int left = 0;
    for (squatter &q : squat) {
      const int held = findconnection(q.address, nettest::localport(q.socket)) >= 0;
      if (held && q.joined < 0) q.joined = tick;
      if (!held && q.joined >= 0 && q.dropped < 0) q.dropped = tick;
      left += q.joined < 0 || q.dropped < 0;
      nettest::receivefrom(q.socket, 0);
    }
    if (left == 0) break;
  }
  int longest = 0, kept = 0;
  for (int k = 0; k < squatters; k++) {
    const squatter &q = squat[size_t(k)];
    ASSERT_GE(q.joined, 0) << "squatter " << k << " never got a place";
    if (q.dropped < 0) {
      kept++;
      continue;
    }
    if (k != builder) longest = std::max(longest, q.dropped - q.joined);
  }
  const squatter &b = squat[size_t(builder)];
  printf("1-minute rounds: %d round starts; %d of %d squatters still held places after %d s; the longest held "
         "%d s; the one that built held %d s\n",
         roundstarts, kept, squatters, tick * tickms / 1000, longest * tickms / 1000,
         b.dropped < 0 ? -1 : (b.dropped - b.joined) * tickms / 1000);
  EXPECT_EQ(kept, 0) << "squatters kept their places";
  EXPECT_LE(longest * tickms, int(buildallowancems) + tickms) << "a squatter held its place past its allowance";
  ASSERT_GE(b.dropped, 0);
  EXPECT_LE(b.dropped - b.joined, 60 + silentticks + 1) << "the squatter that built once held its place";
  EXPECT_GE(roundstarts, 2);
  for (const squatter &q : squat) close(q.socket);
  removeplayer(own);
}

// A full host (32 places, the host's own player among them) squatted by joiners that never
// build, with 60 more squatters' addresses waiting and every squatter that loses its place
// trying again: each sends a join every 100 ms (the real player one every 200 ms) with a
// keyless login, a new one every 7.5 s (the master's 8 logins a minute). A real player who
// starts trying 312 s in, with its key (one identity from login to login, a new login as
// each expires), gets in within one build allowance of its first try: the places freed go
// to those who waited longest. Rounds of a minute go on meanwhile.
TEST_F(hostconnections, ARealPlayerWhoKeepsTryingGetsInWithinOneAllowanceWhileSquattersRotate) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(9000000);
  constexpr int tickms = 16, roundticks = 3600 + 3600 + 1260, apartticks = 9000 / tickms;
  constexpr int placed = 31, waiting = 60, loginticks = 7500 / tickms;
  runningmaxplayers = 32;
  const int own = createplayer();
  ASSERT_GE(own, 0);
  struct squatter {
    int socket;
    uint32_t address;
    int identity, token, loginat;
    int joinedat;  // -1 while it holds no place
  };
  std::vector<squatter> squat;
  for (int k = 0; k < placed + waiting; k++) {
    const uint32_t address =
        k < placed ? 0x7F500001u + uint32_t(k / maxconnectionsperaddress) : 0x7F510001u + uint32_t(k);
    squat.push_back({nettest::udpsocketat(address), address, 0, 0, -1000000, -1});
    ASSERT_GE(squat.back().socket, 0);
  }
  int identity = 100000;
  auto newlogin = [&](squatter &q, int tick) {
    q.identity = identity++;
    q.token = q.identity * 3;
    q.loginat = tick;
    pending(q.identity, q.token, "Squatter", q.address);
  };
  const int realstart = 312000 / tickms, limit = realstart + 2 * int(buildallowancems) / tickms;
  int realidentity = 77, realtoken = 0, realloginat = -1000000, realin = -1, squattersin = 0;
  int tick = 0;
  for (; tick < limit && realin < 0; tick++) {
    qvtest::fakeclock::advancems(tickms);
    if (tick > 0 && tick % roundticks == 0) roundnumber++;
    for (size_t k = 0; k < squat.size(); k++) {
      squatter &q = squat[k];
      // The first 31 join 9 s apart; the rest wait from the start.
      if (k < placed && tick < int(k) * apartticks) continue;
      if (q.joinedat >= 0 || (tick + int(k)) % 6 != 0) continue;
      if (tick - q.loginat >= loginticks) newlogin(q, tick);
      joinpacket(q.identity, q.token);
      nettest::sendfrom(q.socket, loopback, hostport);
    }
    if (tick >= realstart && tick % 12 == 0) {
      if (tick - realloginat >= silentticks) {  // its last login expired: the master's next
        realtoken++;
        realloginat = tick;
        pending(realidentity, realtoken, "Real");
      }
      joinpacket(realidentity, realtoken);
      sendfrom(1);
    }
    serverreceive();
    tickcount++;
    for (squatter &q : squat) {
      const int held = findconnection(q.address, nettest::localport(q.socket)) >= 0;
      if (held && q.joinedat < 0) {
        q.joinedat = tick;
        if (tick >= realstart) squattersin++;
      }
      if (!held && q.joinedat >= 0) q.joinedat = -1;  // dropped: it tries again
      while (!nettest::receivefrom(q.socket, 0).empty()) {
      }
    }
    if (findconnection(loopback, clientport(1)) >= 0) realin = tick;
    drain(1);
  }
  printf("squatters rotating from %d waiting addresses: the real player %s %d s after its first try; %d squatters "
         "took places meanwhile\n",
         waiting, realin >= 0 ? "got in" : "was still out", ((realin >= 0 ? realin : tick) - realstart) * tickms / 1000,
         squattersin);
  ASSERT_GE(realin, 0) << "the real player never got in";
  EXPECT_LE((realin - realstart) * tickms, int(buildallowancems)) << "not within one allowance of its first try";
  for (const squatter &q : squat) close(q.socket);
  removeplayer(own);
}

// 256 addresses of one network (127.90.0.0/24) hold the line's 1,024 places: four players
// each, each with its own key (one identity from login to login), every one asking once a
// second with a login the master announced (a new one as each expires). A full host of 16
// places (the host's own player among them) frees them one at a time, the next once the
// last was taken. A real player from elsewhere who keeps trying (a join every 200 ms, its
// join anywhere among the tick's, a new login as each expires) gets into the full line and
// is in within two freed places: the line takes the networks in turn, one place each at a
// time.
TEST_F(hostconnections, ARealPlayerWhoKeepsTryingIsInWithinTwoFreedPlacesWhile256AddressesHoldTheLine) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(11000000);
  constexpr int tickms = 16, addresses = 256, each = 4, crowd = addresses * each;
  runningmaxplayers = 16;
  std::vector<int> fillers;
  for (int k = 0; k < runningmaxplayers; k++) fillers.push_back(createplayer());  // the host's own first
  const int master = nettest::udpsocketat(loopback);  // speaks for the master
  ASSERT_GE(master, 0);
  masteraddress = {loopback, nettest::localport(master)};
  struct waiting {
    int socket;
    uint32_t address;
    int identity, token, loginat;
    int waits;  // 1 once the host answered it that it waits for a place
  };
  std::vector<int> sockets;
  std::vector<waiting> line;
  for (int a = 0; a < addresses; a++) {
    const uint32_t address = 0x7F5A0000u + uint32_t(a);  // 127.90.0.a
    sockets.push_back(nettest::udpsocketat(address));
    ASSERT_GE(sockets.back(), 0) << a;
    for (int k = 0; k < each; k++) {
      const int n = int(line.size());  // its first login at tick n % 60: the master's announcements spread
      line.push_back({sockets.back(), address, 5000000 + n, 0, n % 60 - silentticks, 0});
    }
  }
  int realtoken = 0, realloginat = -1000000, realin = -1;
  int freed = 0, othersin = 0, held = 0;
  auto announce = [&](int identity, int token, const char *name, uint32_t asker) {
    hosttest::writeannouncement(identity, token, name, asker);
    nettest::sendfrom(master, loopback, hostport);
  };
  constexpr int realstart = 600, firstfree = realstart + 120, limit = firstfree + 40 * 150;
  testing::internal::CaptureStderr();
  int tick = 0;
  for (; tick < limit && realin < 0; tick++) {
    qvtest::fakeclock::advancems(tickms);
    // The master announces the logins asked for, each as the last expired.
    for (waiting &w : line)
      if (tick - w.loginat >= silentticks) {
        w.token++;
        w.loginat = tick;
        announce(w.identity, w.token, "Crowd", w.address);
      }
    const int realtries = tick >= realstart && tick % 12 == 0;
    if (realtries && tick - realloginat >= silentticks) {
      realtoken++;
      realloginat = tick;
      announce(77, realtoken, "Real", loopback);
    }
    // The crowd's joins of this tick, in an order that turns from second to second (the
    // host looks at 8 joins a tick), the real player's somewhere among them.
    std::vector<int> senders;
    for (int k = 0; k < crowd; k++)
      if ((tick + k) % 60 == 0 && line[size_t(k)].token > 0) senders.push_back(k);
    if (!senders.empty()) std::rotate(senders.begin(), senders.begin() + (tick / 60 * 8) % senders.size(), senders.end());
    const size_t realplace = size_t(tick / 12 * 7) % (senders.size() + 1);
    for (size_t i = 0; i <= senders.size(); i++) {
      if (realtries && i == realplace) {
        joinpacket(77, realtoken);
        sendfrom(1);
      }
      if (i == senders.size()) break;
      const waiting &w = line[size_t(senders[i])];
      joinpacket(w.identity, w.token);
      nettest::sendfrom(w.socket, loopback, hostport);
    }
    const int connectionsbefore = numofconnections;
    serverreceive();
    tickcount++;
    drain(1);
    for (int k : senders)
      for (std::vector<unsigned char> d = nettest::receivefrom(line[size_t(k)].socket, 0); !d.empty();
           d = nettest::receivefrom(line[size_t(k)].socket, 0)) {
        int identity = 0;
        if (d.size() < 14 || d[4] != joinrefusedpacket || d[5] != refusedfull) continue;
        memcpy(&identity, &d[6], 4);
        if (identity >= 5000000 && identity < 5000000 + crowd) line[size_t(identity - 5000000)].waits = 1;
      }
    if (tick == realstart - 1)
      for (const waiting &w : line) held += w.waits;
    if (findconnection(loopback, clientport(1)) >= 0) realin = tick;
    if (numofconnections > connectionsbefore && realin < 0) othersin += numofconnections - connectionsbefore;
    // A place frees once the last was taken.
    if (realin < 0 && tick >= firstfree && freed < runningmaxplayers - 1 && numofconnections >= freed) {
      removeplayer(fillers[size_t(runningmaxplayers - 1 - freed)]);
      freed++;
    }
  }
  testing::internal::GetCapturedStderr();
  printf("%d of the crowd's %d players waited in the line; the real player %s after %d freed places (%d taken by "
         "others before it), %d s after its first try\n",
         held, crowd, realin >= 0 ? "got in" : "was still out", freed, othersin,
         ((realin >= 0 ? realin : tick) - realstart) * tickms / 1000);
  EXPECT_EQ(held, crowd) << "the crowd did not fill the line";
  ASSERT_GE(realin, 0) << "the real player never got in";
  EXPECT_LE(freed, 2) << "the real player waited for more than two freed places";
  EXPECT_LE(othersin, 1);
  for (int s : sockets) close(s);
  close(master);
  masteraddress = {0, 0};
}

// Three new players wait for a full host's places, A, B and C in that order, each from an
// address of its own; A's address made four new accounts just before (its share at once).
// The first place that frees goes to B: A, whose address may not make a new account yet,
// is passed over (and told it waits for its turn to make one), holding nobody up. The next
// place, once A's address may make one again, goes to A before C: A kept its turn.
TEST_F(hostconnections, AJoinPassedOverForItsAddresssNewAccountsKeepsItsTurn) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(12000000);
  constexpr int tickms = 16;
  struct newplayer {
    const char *name;
    uint32_t address;
    int socket, identity, token, loginat;
    int lastrefusal;     // the host's last answer to it
    int toldaccountwait;  // 1 once it was told it waits for its turn to make a new account
  };
  newplayer players3[3] = {{"A", 0x7F5B0001u, -1, 10, 0, 0, -1, 0},
                           {"B", 0x7F5C0001u, -1, 11, 0, 0, -1, 0},
                           {"C", 0x7F5D0001u, -1, 12, 0, 0, -1, 0}};
  for (newplayer &n : players3) {
    n.socket = nettest::udpsocketat(n.address);
    ASSERT_GE(n.socket, 0);
  }
  newplayer &a = players3[0], &b = players3[1], &c = players3[2];
  // A's address makes its share of new accounts: players who join and leave at once.
  int made = 0;
  for (int k = 0; k < 16 && made < 16; k++) {
    pending(900 + k, 1, "Earlier", a.address);
    joinpacket(900 + k, 1);
    nettest::sendfrom(a.socket, loopback, hostport);
    serverreceive();
    tickcount++;
    const int c0 = findconnection(a.address, nettest::localport(a.socket));
    while (!nettest::receivefrom(a.socket, 0).empty()) {
    }
    if (c0 < 0) break;
    made++;
    packetbegin(leavepackettype);
    nettest::sendfrom(a.socket, loopback, hostport);
    serverreceive();
    serverreceive();
    tickcount++;
  }
  ASSERT_GE(made, 1);
  ASSERT_LT(made, 16) << "the address never ran out of new accounts";
  qvtest::fakeclock::advancems(6000);  // the refused one, asking no more, has left the line
  runningmaxplayers = 4;
  std::vector<int> fillers;
  for (int k = 0; k < runningmaxplayers; k++) fillers.push_back(createplayer());
  auto held = [&](const newplayer &n) { return findconnection(n.address, nettest::localport(n.socket)) >= 0; };
  // Each asks every 200 ms, its join a tick after the one before it the first time, a new
  // login as each expires; the ticks run until `until` says stop or `most` passed.
  int tick = 0;
  auto run = [&](int most, auto until) {
    for (int t = 0; t < most; t++, tick++) {
      qvtest::fakeclock::advancems(tickms);
      for (int k = 0; k < 3; k++) {
        newplayer &n = players3[k];
        if (tick < k || (tick - k) % 12 != 0 || held(n)) continue;
        if (n.token == 0 || tick - n.loginat >= silentticks - 12) {
          n.token++;
          n.loginat = tick;
          pending(n.identity, n.token, n.name, n.address);
        }
        joinpacket(n.identity, n.token);
        nettest::sendfrom(n.socket, loopback, hostport);
      }
      serverreceive();
      tickcount++;
      for (newplayer &n : players3)
        for (std::vector<unsigned char> d = nettest::receivefrom(n.socket, 0); !d.empty(); d = nettest::receivefrom(n.socket, 0))
          if (d.size() >= 14 && d[4] == joinrefusedpacket) {
            n.lastrefusal = d[5];
            n.toldaccountwait |= d[5] == refusedfull && d.size() > 14 && d[14] == waitingforaccount;
          }
      if (until()) return true;
    }
    return false;
  };
  testing::internal::CaptureStderr();
  run(60, [] { return false; });
  EXPECT_FALSE(held(a) || held(b) || held(c));
  EXPECT_EQ(a.lastrefusal, refusedfull);
  removeplayer(fillers[3]);
  ASSERT_TRUE(run(240, [&] { return held(a) || held(b) || held(c); })) << "the freed place was not taken";
  printf("the first freed place went to %s; A was %stold it waits for its turn to make a new account\n",
         held(a) ? "A" : held(b) ? "B" : "C", a.toldaccountwait ? "" : "not ");
  EXPECT_TRUE(held(b)) << "A, passed over, held up B";
  EXPECT_EQ(a.lastrefusal, refusedfull);
  EXPECT_EQ(a.toldaccountwait, 1) << "A was not told it waits for its turn to make a new account";
  // A's address may make a new account again within 15 s; then the next place frees.
  run(960, [] { return false; });
  EXPECT_FALSE(held(a) || held(c));
  removeplayer(fillers[2]);
  ASSERT_TRUE(run(240, [&] { return held(a) || held(c); })) << "the freed place was not taken";
  testing::internal::GetCapturedStderr();
  printf("the second freed place went to %s\n", held(a) ? "A" : "C");
  EXPECT_TRUE(held(a)) << "A lost its turn to C";
  EXPECT_FALSE(held(c));
  for (const newplayer &n : players3) close(n.socket);
}

TEST_F(hostconnections, ADroppedClientIsToldWhy) {
  struct {
    const char *name;
    void (*cause)(int connection);
    int told;  // the leave packet's reason, -1 for no leave packet
  } cases[] = {
      {"silence in the round", [](int c) {
         connections[c].builtround = connections[c].round = roundnumber;
         connections[c].silent = silentticks - 1;
       }, leavetimedout},
      {"silence while it builds the round", [](int c) { connections[c].buildsince = getticks() - buildallowancems; },
       leavetimedout},
      {"kicked", [](int c) {
         addkick(connections[c].address);
         const int a = players[connections[c].player].account;
         addkickedplayer(a, accounts[a].identity);
       }, leaveremoved},
      {"silence in the round at a kicked player's address", [](int c) {
         addkick(connections[c].address);
         connections[c].builtround = connections[c].round = roundnumber;
         connections[c].silent = silentticks - 1;
       }, leavetimedout},
      {"banned", [](int c) { accounts[players[connections[c].player].account].ban = 10; }, leavebanned},
      {"its own leave", [](int c) { connections[c].silent = leavesilence; }, -1},
      {"its player taken over by a rejoin", [](int c) { connections[c].player = -1; }, -1},
  };
  int identity = 20;
  for (const auto &k : cases) {
    clearkicks();
    tickcount += 900;  // an address makes new accounts a few at once, then one in 15 s
    int c = joinfrom(1, identity++, "Told");
    ASSERT_EQ(c, 0) << k.name;
    drain(1);
    k.cause(c);
    serverreceive();
    EXPECT_EQ(numofconnections, 0) << k.name;
    int type = receiveat(1);
    if (k.told < 0) {
      EXPECT_EQ(type, -1) << k.name;
      continue;
    }
    ASSERT_EQ(type, leavepackettype) << k.name;
    int reason = -1;
    EXPECT_EQ(readbits(&reason, 8), 1) << k.name;
    EXPECT_EQ(reason, k.told) << k.name;
  }
  numofkicks = 0;
}

TEST_F(hostconnections, TheHostsEndTellsEveryClient) {
  ASSERT_EQ(joinfrom(1, 10, "One"), 0);
  ASSERT_EQ(joinfrom(2, 11, "Two"), 1);
  drain(1);
  drain(2);
  endhosting();
  EXPECT_EQ(numofconnections, 0);
  for (int slot : {1, 2}) {
    ASSERT_EQ(receiveat(slot), leavepackettype) << slot;
    int reason = -1;
    readbits(&reason, 8);
    EXPECT_EQ(reason, leavehostquit) << slot;
  }
}

// Refusals are logged, but a sender repeating itself, or many senders at once, cannot
// fill the log: one line per sender and kind a minute, ten a second in all.
TEST_F(hostconnections, RefusalsAreLoggedOncePerSenderAndMinute) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(5000000);
  masteraddress = {loopback, 1};  // not a client's port
  auto forged = [] {
    packetbegin(pendingloginpacket);
    char body[48] = {};
    writebytes(body, 1, sizeof body);
  };
  auto lines = [](const std::string &log, const char *what) {
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
    return n;
  };

  // One sender: fifty forged announcements and twenty joins to a full host, a line each.
  runningmaxplayers = 2;
  localplayer = createplayer();
  ASSERT_EQ(joinfrom(1, 10, "One"), 0);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 50; i++) {
    forged();
    sendfrom(2);
  }
  pending(11, 77, "Two");
  for (int i = 0; i < 20; i++) {
    joinpacket(11, 77);
    sendfrom(2);
    serverreceive();
    tickcount += 61;  // past the join limit's window
  }
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines(log, "login announcement not from the master server"), 1) << log;
  EXPECT_EQ(lines(log, "join refused: the game is full"), 1) << log;
  EXPECT_EQ(drain(2), 20) << "every refused join is still answered";

  // A minute on: the next repeats are logged again, with the count of those held back.
  qvtest::fakeclock::advancems(60000);
  testing::internal::CaptureStderr();
  forged();
  sendfrom(2);
  serverreceive();
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines(log, "login announcement not from the master server"), 1) << log;
  EXPECT_NE(log.find("49 times more"), std::string::npos) << log;

  // Forty senders at once: ten lines, and the rest counted in the next second's first line.
  qvtest::fakeclock::advancems(2000);
  std::vector<int> senders;
  for (uint32_t k = 0; k < 41; k++) senders.push_back(nettest::udpsocketat(loopback + 0x101u + k));
  testing::internal::CaptureStderr();
  forged();
  for (int k = 0; k < 40; k++) nettest::sendfrom(senders[size_t(k)], loopback, hostport);
  serverreceive();
  qvtest::fakeclock::advancems(1000);
  nettest::sendfrom(senders[40], loopback, hostport);
  serverreceive();
  log = testing::internal::GetCapturedStderr();
  for (int s : senders) close(s);
  EXPECT_EQ(lines(log, "login announcement not from the master server"), 10 + 1) << log;
  EXPECT_NE(log.find("30 more refusals not logged"), std::string::npos) << log;
  masteraddress = {0, 0};
  localplayer = -1;
}

// A client in the host's round is dropped after 1200 silent ticks; one that has not
// reported the round yet builds it (a build sends nothing, and a loaded machine takes
// longer than 1200 ticks for the demo city) and is dropped only when the build's
// allowance on the program's clock has passed, however few ticks the host ran.
TEST_F(hostconnections, SilenceDropsWithExitedAt1200TicksInTheRoundAndLaterWhileBuilding) {
  qvtest::fakeclock clock;
  struct {
    const char *name;
    int inround;
    int ticks;
    int stepms;  // the program's clock between ticks
    const char *player;
  } cases[] = {{"in the round", 1, silentticks, 16, "Milo"},
               {"building the round", 0, int(buildallowancems / 16), 16, "Nell"},
               {"building the round on a host at 4 ticks a second", 0, int(buildallowancems / 250), 250, "Olga"}};
  int identity = 10;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    int c = joinfrom(1, identity++, k.player);
    ASSERT_EQ(c, 0);
    if (k.inround) connections[c].builtround = connections[c].round = roundnumber;
    int p = connections[0].player;
    int a = players[p].account;
    announcements().clear();
    for (int t = 0; t < k.ticks - 1; t++) {
      qvtest::fakeclock::advancems(uint64_t(k.stepms));
      serverreceive();
    }
    EXPECT_EQ(numofconnections, 1) << "one silent tick short";
    EXPECT_TRUE(announcements().empty());
    qvtest::fakeclock::advancems(uint64_t(k.stepms));
    serverreceive();
    EXPECT_EQ(numofconnections, 0);
    ASSERT_EQ(announcements().size(), 1u);
    EXPECT_EQ(announcements()[0], std::string(k.player) + " Exited");
    EXPECT_EQ(players[p].active, 0);
    EXPECT_EQ(accounts[a].namelock, 2);
  }
}

TEST_F(hostconnections, ALeaveDropsTheClientOnTheNextTick) {
  ASSERT_EQ(joinfrom(1, 10, "Ada"), 0);
  packetbegin(leavepackettype);
  sendfrom(1);
  serverreceive();
  EXPECT_EQ(numofconnections, 1) << "still there this tick";
  announcements().clear();
  serverreceive();
  EXPECT_EQ(numofconnections, 0);
  ASSERT_EQ(announcements().size(), 1u);
  EXPECT_EQ(announcements()[0], "Ada Exited");
}

TEST_F(hostconnections, ARejoinTakesOverThePlayerWithoutExited) {
  ASSERT_EQ(joinfrom(1, 10, "Rex"), 0);
  int p = connections[0].player;
  players[p].money = 777;
  announcements().clear();
  // The same account from a new port, through a fresh pending login.
  pending(10, 70, "Rex");
  joinpacket(10, 70);
  sendfrom(2);
  serverreceive();
  ASSERT_EQ(numofconnections, 2);
  int fresh = findconnection(loopback, clientport(2));
  ASSERT_GE(fresh, 0);
  EXPECT_EQ(connections[fresh].player, p);
  EXPECT_EQ(players[p].money, 777) << "the player is kept, money and all";
  serverreceive();
  EXPECT_EQ(numofconnections, 1) << "the old connection goes a tick later";
  EXPECT_EQ(connections[0].player, p);
  EXPECT_TRUE(announcements().empty()) << "no Exited, no Joined";
  int players_ = 0;
  for (const player &pl : players) players_ += pl.active;
  EXPECT_EQ(players_, 1);
}

TEST_F(hostconnections, AJoinWithoutItsOwnLoginTakesNothingOver) {
  ASSERT_EQ(joinfrom(1, 10, "Rex"), 0);
  int p = connections[0].player;
  // The stranger knows the identity but no login was announced for this join.
  joinpacket(10, 70);
  sendfrom(2);
  serverreceive();
  EXPECT_EQ(numofconnections, 1);
  EXPECT_EQ(connections[0].player, p);
}

TEST_F(hostconnections, JoinsFromOneAddressAreRateLimited) {
  // Many joins with made-up logins from one address: only a few reach the account table.
  for (int i = 0; i < 30; i++) {
    pending(100 + i, 5, "Flood");
    joinpacket(100 + i, 6);  // never matches
    sendfrom(1);
  }
  serverreceive();
  EXPECT_GE(numofpendinglogins, 30 - 8) << "most floods were not even looked at";
}

TEST_F(hostconnections, DroppingAPlayerWithoutAnAccountLocksNoName) {
  int c = addconnection(loopback, 4000);
  connections[c].player = createplayer();
  players[connections[c].player].account = -1;
  accounts[0] = {};
  numofaccounts = 1;
  serverreceive();  // no account: dropped
  EXPECT_EQ(numofconnections, 0);
  EXPECT_EQ(accounts[0].namelock, 0);
}

TEST_F(hostconnections, LoginAnnouncementsOnlyFromTheMasterServer) {
  masteraddress.address = 0x7f000001u;
  hosttest::writeannouncement(5, 6, "Zed", 0x7f000002u);
  int length = sendbuffer.length;
  masteraddress.port = 1;  // not the sender's port
  sendfrom(1);
  serverreceive();
  EXPECT_EQ(numofpendinglogins, 0);
  masteraddress.port = clientport(1);
  sendbuffer.length = length;
  sendfrom(1);
  serverreceive();
  ASSERT_EQ(numofpendinglogins, 1);
  EXPECT_EQ(pendinglogins[0].identity, 5);
  EXPECT_EQ(pendinglogins[0].jointoken, 6);
  EXPECT_STREQ(pendinglogins[0].name, "Zed");
  masteraddress = {0, 0};
}

// ---------------------------------------------------------------------------
// Client updates as the host reads them.

struct updatefields {
  int round = 5;
  float words[8] = {0.5f, -1, 0, 1, 1.5f, -0.5f, 2, 0.25f};
  int inputword = 0x801;
  int kind = 1, speed = 1, acked = 0;
  float eye[3] = {10, 2, 30};
  uint32_t first = 0;  // the serial of the first request
  std::vector<playerrequest> requests;
  int voiceindex[6] = {10, 11, 12, 13, 14, 15};
  int voicemode = 2;
  int quiet = 0;
  int spectated = 7;
};

void writeupdate(const updatefields &u) {
  packetbegin(clientupdatepacket);
  writebytes(&u.round, 4, 1);
  writebytes(u.words, 4, 8);
  writebytes(&u.inputword, 4, 1);
  writebits(uint32_t(u.kind), 8);
  writebits(uint32_t(u.speed), 4);
  writebits(uint32_t(u.acked), 16);
  writevec3raw(u.eye);
  writebits(uint32_t(u.requests.size()), 4);
  writebytes(&u.first, 4, 1);
  for (const playerrequest &r : u.requests) {
    writebits(uint32_t(r.kind), 4);
    int length = int(strlen(r.text));
    writebits(uint32_t(length), 6);
    writebytes(r.text, 1, length);
    writebits(1, 4);
  }
  for (int f = 0; f < 6; f++) {
    writebits(uint32_t(u.voiceindex[f]), 8);
    writebits(3, 8);
    writebits(uint32_t(u.voicemode), 2);
    unsigned char data[3] = {1, 2, 3};
    writebytes(data, 1, 3);
  }
  writebits(uint32_t(u.quiet), 1);
  writebitsigned(u.spectated, 8);
}

playerrequest chat(const char *text) {
  playerrequest r = {};
  r.kind = 1;
  memcpy(r.text, text, strnlen(text, sizeof r.text - 1));  // a longer line is cut, as the wire cuts it
  return r;
}

class clientupdates : public hosttest::hostfixture {
 protected:
  int c = -1, p = -1;
  void SetUp() override {
    hostfixture::SetUp();
    c = joinfrom(1, 10, "Una");
    ASSERT_EQ(c, 0);
    p = connections[c].player;
  }
  void send(const updatefields &u) {
    writeupdate(u);
    sendfrom(1);
    serverreceive();
  }
};

TEST_F(clientupdates, AnUpdateFillsThePlayerAndTheConnection) {
  updatefields u;
  u.requests = {chat("hello"), chat("there")};
  send(u);
  const player &pl = players[p];
  EXPECT_EQ(connections[c].round, 5);
  EXPECT_FLOAT_EQ(pl.controls[0], 0.5f);
  EXPECT_FLOAT_EQ(pl.controls[4], 1.5f);
  EXPECT_EQ(pl.inputbits, 0x801);
  EXPECT_EQ(pl.controlkind, 1);
  EXPECT_EQ(pl.speedmode, 1);
  EXPECT_FLOAT_EQ(connections[c].eye[2], 30);
  EXPECT_EQ(pl.requests.write, 2);
  EXPECT_STREQ(pl.requests.entries[0].text, "hello");
  EXPECT_STREQ(pl.requests.entries[1].text, "there");
  EXPECT_EQ(pl.requests.entries[1].value1, 5);
  const voicerecord *v = getvoicerecord(p);
  EXPECT_EQ(v->writeposition, 16);
  EXPECT_EQ(v->lengths[12], 3);
  EXPECT_EQ(v->modes[12], 2);
  EXPECT_EQ(v->silent, 0);
  EXPECT_EQ(listeners[c].spectatedhuman, 7);
}

TEST_F(clientupdates, AnUpdateOfAnotherRoundOnlyRefreshesTheConnection) {
  updatefields u;
  u.round = 4;
  u.requests = {chat("early")};
  connections[c].silent = 100;
  send(u);
  EXPECT_EQ(connections[c].round, 4);
  EXPECT_EQ(connections[c].silent, 0);
  EXPECT_EQ(players[p].requests.write, 0);
  EXPECT_EQ(players[p].inputbits, 0);
}

// A client's updates beyond a few in one tick are not taken: ten in a tick leave the
// player with the fourth's controls; the next tick takes the next one.
TEST_F(clientupdates, AFewUpdatesATickAreTakenFromAClient) {
  updatefields u;
  for (int k = 1; k <= 10; k++) {
    u.words[0] = 0.05f * float(k);
    writeupdate(u);
    sendfrom(1);
  }
  serverreceive();
  EXPECT_FLOAT_EQ(players[p].controls[0], 0.05f * float(clientupdatespertick));
  u.words[0] = 0.55f;
  send(u);
  EXPECT_FLOAT_EQ(players[p].controls[0], 0.55f);
}

TEST_F(clientupdates, ARepeatedRequestIsStoredOnce) {
  updatefields u;
  u.requests = {chat("once")};
  send(u);
  send(u);  // the client repeats it until confirmed
  EXPECT_EQ(players[p].requests.write, 1);
}

TEST_F(clientupdates, AReorderedOldUpdateNeverMovesTheWriteIndexBack) {
  updatefields newer;
  newer.first = 0;
  for (int i = 0; i < 5; i++) newer.requests.push_back(chat("buy"));
  send(newer);
  ASSERT_EQ(players[p].requests.write, 5);
  players[p].requests.read = 5;  // the game step took them
  updatefields older;
  older.first = 0;
  older.requests = {chat("buy"), chat("buy")};
  send(older);
  EXPECT_EQ(players[p].requests.write, 5) << "no replay of requests 0 and 1";
  // Wrapped round the ring: an update from serial 60 with 6 requests, 62 taken, ends at
  // ring position 2.
  players[p].requests.write = players[p].requests.read = 62;
  players[p].requests.serial = 62;
  updatefields wrapped;
  wrapped.first = 60;
  for (int i = 0; i < 6; i++) wrapped.requests.push_back(chat(i < 2 ? "old" : "new"));
  send(wrapped);
  EXPECT_EQ(players[p].requests.write, 2);
  EXPECT_STREQ(players[p].requests.entries[63].text, "new");
  EXPECT_STREQ(players[p].requests.entries[1].text, "new");
}

TEST_F(clientupdates, FaultyFieldsAreRefusedOrReduced) {
  players[p].controls[3] = 0.25f;
  players[p].controls[4] = 0.5f;
  players[p].controls[5] = 0.125f;
  updatefields u;
  u.words[3] = std::numeric_limits<float>::quiet_NaN();
  u.words[4] = std::numeric_limits<float>::infinity();
  u.words[5] = 100.0f;
  for (int f = 0; f < 6; f++) u.voiceindex[f] = 200 + f;  // 200 & 63 = 8
  u.voicemode = 3;
  send(u);
  EXPECT_FLOAT_EQ(players[p].controls[3], 0.25f);
  EXPECT_FLOAT_EQ(players[p].controls[4], 0.5f);
  EXPECT_FLOAT_EQ(players[p].controls[5], 0.125f);
  EXPECT_FLOAT_EQ(players[p].controls[0], 0.5f) << "the good words still arrive";
  const voicerecord *v = getvoicerecord(p);
  EXPECT_EQ(v->lengths[8], 3);
  EXPECT_EQ(v->modes[8], 1) << "a mode of 3 is taken as say";
  EXPECT_EQ(v->writeposition, (205 + 1) & 63);
}

TEST_F(clientupdates, RequestsAreTakenBySerialAtTheWriteIndex) {
  players[p].requests.write = players[p].requests.read = 10;
  players[p].requests.serial = 64 + 10;
  updatefields u;
  u.first = 64 + 10;
  u.requests = {chat("wrapped")};
  send(u);
  EXPECT_EQ(players[p].requests.write, 11);
  EXPECT_EQ(players[p].requests.serial, 64u + 11);
  EXPECT_STREQ(players[p].requests.entries[10].text, "wrapped");
  // A serial beyond the ring's leaves a gap: nothing is taken until the missing ones come.
  u.first = 64 + 12;
  send(u);
  EXPECT_EQ(players[p].requests.write, 11);
}

// A client update captured and sent again, however many newer requests the ring has
// taken since (so that the ring positions have gone round), runs none of its requests.
TEST_F(clientupdates, AReplayedUpdateChangesNothing) {
  for (int newer : {60, 64, 120}) {
    SCOPED_TRACE(newer);
    requestring &ring = players[p].requests;
    ring = {};
    updatefields captured;
    for (int i = 0; i < 15; i++) captured.requests.push_back(chat("take"));
    send(captured);
    ring.read = ring.write;  // the game step takes them
    updatefields later;
    later.first = 15;
    while (int(later.first) < 15 + newer) {
      later.requests.clear();
      int n = 15 + newer - int(later.first) < 15 ? 15 + newer - int(later.first) : 15;
      for (int i = 0; i < n; i++) later.requests.push_back(chat("later"));
      send(later);
      ring.read = ring.write;
      later.first += uint32_t(n);
    }
    ASSERT_EQ(ring.serial, uint32_t(15 + newer));
    requestring before = ring;
    send(captured);
    EXPECT_EQ(ring.write, before.write);
    EXPECT_EQ(ring.serial, before.serial);
    EXPECT_EQ(memcmp(ring.entries, before.entries, sizeof ring.entries), 0) << "no entry written";
  }
}

// Requests the game step has not yet taken are never overwritten: the host takes no more
// than the ring has room for, and the client repeats the rest.
TEST_F(clientupdates, AFullRingTakesNoMoreUntilTheGameStepCatchesUp) {
  requestring &ring = players[p].requests;
  updatefields u;
  for (uint32_t first = 0; first < 75; first += 15) {
    u.first = first;
    u.requests.assign(15, chat("wait"));
    send(u);
  }
  EXPECT_EQ(ring.serial, 63u) << "63 waiting: the ring is full";
  EXPECT_EQ(ring.read, 0);
  ring.read = 20;  // the game step took 20
  u.first = 63;
  u.requests.assign(12, chat("more"));
  send(u);
  EXPECT_EQ(ring.serial, 75u);
  EXPECT_EQ(ring.write, 75 & 63);
}

// ---------------------------------------------------------------------------
// Budgets and events.

class budgets : public hosttest::hostfixture {
 protected:
  void SetUp() override {
    hostfixture::SetUp();
    registereventwriters();
    isserver = 1;
    resetevents();
  }
  void TearDown() override {
    hostfixture::TearDown();
  }
  // An event ring of n long chat lines.
  static void writemessages(int n) {
    for (int i = 0; i < n; i++)
      eventmessage(0, "a long line of the newspaper that takes up room in every update!", -1, 0);
  }
  static int eventsin(int connection) {
    clearsendbuffer();
    return buildworldupdate(connection);
  }
  // The client update of slot 1, taken by the host's receive step.
  void sendupdate(const updatefields &u) {
    writeupdate(u);
    sendfrom(1);
    serverreceive();
  }
  // A client joined through slot 1 that has built the round (its events start).
  int joinbuilt(const char *name) {
    int c = joinfrom(1, 10, name);
    sendupdate(updatefields{});
    return c;
  }
};

TEST_F(budgets, AllowanceAndDebtFollowTheByteRate) {
  for (int i = 0; i < 4; i++) addconnection(loopback, 5000 + i);
  connections[1].debt = 1500;
  serverbandwidthtick();
  EXPECT_EQ(connections[0].allowance, 25000);
  EXPECT_EQ(connections[0].debt, -416) << "paid off by 25000 / 60 a tick, at most one tick ahead";
  serverbandwidthtick();
  EXPECT_EQ(connections[0].debt, -416) << "the floor";
  EXPECT_EQ(connections[1].debt, 1500 - 2 * 416);
  openport = 0;
  serverbandwidthtick();
  EXPECT_EQ(connections[1].debt, 1500 - 2 * 416) << "nothing without the Host option";
}

TEST_F(budgets, AConnectionInDebtGetsNothing) {
  int c = joinfrom(1, 10, "Deb");
  connections[c].round = roundnumber;
  drain(1);
  connections[c].debt = 1;
  packetbuild();
  EXPECT_EQ(drain(1), 0);
  connections[c].debt = 0;
  packetbuild();
  EXPECT_EQ(drain(1), 2) << "the world update and the voice packet";
  EXPECT_GT(connections[c].debt, 0);
}

TEST_F(budgets, AClientOfAnotherRoundGetsSettings) {
  int c = joinfrom(1, 10, "Old");
  connections[c].round = 4;
  packetbuild();
  EXPECT_EQ(receiveat(1), settingspacket);
  int round = 0;
  readbytes(&round, 4, 1);
  EXPECT_EQ(round, 5);
  EXPECT_EQ(receiveat(1), -1) << "no world update";
}

TEST_F(budgets, AHundredWaitingEventsStopAt63OrTheByteLimit) {
  int c = addconnection(loopback, 5000);
  connections[c].round = roundnumber;
  // Short events: 63 of them fit.
  for (int i = 0; i < 100; i++) eventdoor(1, i & 1);
  EXPECT_EQ(eventsin(c), 63);
  EXPECT_LE(sendbuffer.length, maxdatagram);
  // Long ones: the update stops near 1468 bytes, never past 1472.
  resetevents();
  writemessages(100);
  int n = eventsin(c);
  EXPECT_GT(n, 2);
  EXPECT_LT(n, 63);
  EXPECT_LE(sendbuffer.length + (sendbuffer.bit > 0), maxdatagram);
}

TEST_F(budgets, TwoWaitingEventsAlwaysGo) {
  int c = addconnection(loopback, 5000);
  connections[c].round = roundnumber;
  // A full world state: 128 props fill the packet on their own.
  for (int i = 0; i < 128; i++) {
    props[i].active = 1;
    props[i].position[0] = float(i);
    props[i].rotation[0] = props[i].rotation[4] = props[i].rotation[8] = 1;
  }
  writemessages(2);
  EXPECT_EQ(eventsin(c), 2);
  EXPECT_LE(sendbuffer.length + (sendbuffer.bit > 0), maxdatagram);
  writemessages(20);
  EXPECT_GE(eventsin(c), 2);
  EXPECT_LE(sendbuffer.length + (sendbuffer.bit > 0), maxdatagram) << "the others wait for room";
}

// A backlog goes on past the events sent while the acknowledgements follow, back to the
// first unacknowledged event when they stop (a lost datagram), and in several world
// updates a tick while the budget allows.
TEST_F(budgets, ABacklogGoesOnPastWhatWasSentAndBackWhenTheAcknowledgementsStop) {
  int c = joinbuilt("Pipe");
  ASSERT_EQ(c, 0);
  updatefields u;
  for (int i = 0; i < 1000; i++) eventdoor(1, i & 1);
  auto firstsent = [&]() {
    int n = eventsin(c);
    EXPECT_EQ(n, maxeventsperupdate);
    return int(connections[c].sendserial) - n;
  };
  EXPECT_EQ(firstsent(), 0);
  EXPECT_EQ(firstsent(), 0) << "nothing acknowledged: where the client's ring starts is not known to be heard";
  u.acked = maxeventsperupdate;
  sendupdate(u);
  EXPECT_EQ(firstsent(), maxeventsperupdate);
  EXPECT_EQ(firstsent(), 2 * maxeventsperupdate) << "on past what was sent";
  for (int t = 0; t < resendticks; t++) serverreceive();
  EXPECT_EQ(firstsent(), maxeventsperupdate) << "back to the first unacknowledged";
  u.acked = 2 * maxeventsperupdate;
  sendupdate(u);
  drain(1);
  servermaxbytespersecond = 4000000;
  serverbandwidthtick();
  packetbuild();
  EXPECT_EQ(drain(1), maxupdatespertick + 1) << "world updates and the voice packet in one tick";
  servermaxbytespersecond = 100000;
  serverbandwidthtick();
  connections[c].debt = 0;
  packetbuild();
  EXPECT_LT(drain(1), maxupdatespertick + 1) << "as many as the budget pays for";
}

// A world update the acknowledgement does not reach within about a round trip was lost
// (or overtaken): its events go again at once, not after the stall's bound, and the
// updates sent after it are not sent again with it (the client keeps what came after a
// gap); when they too stay unacknowledged a round trip after the resend, they follow.
TEST_F(budgets, AnUpdateNotAcknowledgedWithinARoundTripGoesAgainAtOnce) {
  int c = joinbuilt("Lost");
  ASSERT_EQ(c, 0);
  updatefields u;
  for (int i = 0; i < 1000; i++) eventdoor(1, i & 1);
  const int n = maxeventsperupdate;
  // The first event of the update built: a resend moves its own cursor, not the new events'.
  auto firstsent = [&]() {
    const uint32_t sending = connections[c].sendserial;
    EXPECT_EQ(eventsin(c), n);
    return int(connections[c].sendserial != sending ? connections[c].sendserial : connections[c].resendfrom) - n;
  };
  EXPECT_EQ(firstsent(), 0);
  tickcount += 2;
  u.acked = n;  // the first update arrived: a round trip of 2 ticks
  sendupdate(u);
  EXPECT_EQ(firstsent(), n) << "update A";
  tickcount++;
  EXPECT_EQ(firstsent(), 2 * n) << "update B";
  // A is lost: the acknowledgement stays where it was while the client keeps answering.
  int resentafter = -1, first = -1;
  for (int t = 1; t <= resendticks && resentafter < 0; t++) {
    tickcount++;
    sendupdate(u);
    first = firstsent();
    if (first == n) resentafter = t;
  }
  EXPECT_GT(resentafter, 0) << "A sent again";
  EXPECT_LE(resentafter, 6) << "about a round trip after it went, not " << resendticks << " ticks";
  tickcount++;
  const int newest = int(connections[c].sendserial);
  EXPECT_EQ(firstsent(), newest) << "then on with new events: B is not sent again with A";
  // B was lost too: the acknowledgement stops at it once A's resend has arrived.
  u.acked = 2 * n;
  tickcount++;
  sendupdate(u);
  resentafter = -1;
  for (int t = 1; t <= resendticks && resentafter < 0; t++) {
    tickcount++;
    sendupdate(u);
    if (firstsent() == 2 * n) resentafter = t;
  }
  EXPECT_GT(resentafter, 0) << "B sent again";
  EXPECT_LE(resentafter, 6);
}

TEST_F(budgets, AcknowledgementsOnlyMoveForward) {
  int c = joinfrom(1, 10, "Ack");
  int p = connections[c].player;
  for (int i = 0; i < 40; i++) eventdoor(1, i & 1);
  // Only what was sent can be acknowledged: 20 more events written are not sent yet.
  connections[c].builtround = connections[c].round = roundnumber;
  clearsendbuffer();
  ASSERT_EQ(buildworldupdate(c), nextevent);
  for (int i = 0; i < 20; i++) eventdoor(1, i & 1);
  updatefields u;
  u.requests = {};
  u.acked = nextevent - 10;  // written, not sent
  writeupdate(u);
  sendfrom(1);
  serverreceive();
  EXPECT_EQ(connections[c].firstunacked, 0);
  u.acked = 30;
  writeupdate(u);
  sendfrom(1);
  serverreceive();
  EXPECT_EQ(connections[c].firstunacked, 30);
  u.acked = 20;  // a late datagram
  writeupdate(u);
  sendfrom(1);
  serverreceive();
  EXPECT_EQ(connections[c].firstunacked, 30);
  u.acked = 60000;  // more than was ever written
  writeupdate(u);
  sendfrom(1);
  serverreceive();
  EXPECT_EQ(connections[c].firstunacked, 30);
  EXPECT_EQ(players[p].active, 1);
}

TEST_F(budgets, AClientAWholeRingBehindIsDropped) {
  int c = joinbuilt("Slow");
  ASSERT_EQ(c, 0);
  announcements().clear();
  eventwriters.message = hosttest::recordmessage;
  // Written by the ring's own writers: the serial counts every event.
  registereventwriters();
  for (int i = 0; i < numofevents - 200; i++) eventsound(1, connections[c].eye, 1, 1);
  connections[c].silent = 0;
  serverreceive();
  EXPECT_EQ(numofconnections, 1) << "still within the ring";
  for (int i = 0; i < 200; i++) eventsound(1, connections[c].eye, 1, 1);
  drain(1);
  serverreceive();
  EXPECT_EQ(numofconnections, 0);
  // Told why, once: not that the host heard nothing from it.
  ASSERT_EQ(receiveat(1), leavepackettype);
  int reason = -1;
  ASSERT_TRUE(readbits(&reason, 8));
  EXPECT_EQ(reason, leavefellbehind);
  EXPECT_EQ(receiveat(1), -1);
}

// One player flooding the chat (fifteen new lines in every client update) does not freeze
// the world for the others: the host takes its lines at a typist's pace, and every world
// update another client receives (as often as the host's default byte rate allows)
// carries humans and objects.
TEST_F(budgets, AChatFloodLeavesTheOthersWorldUpdatesFlowing) {
  qvtest::fakeclock clock;  // the host's ticks 16 ms apart on its clock, as a game runs them
  qvtest::fakeclock::setms(4000000);
  servermaxbytespersecond = 100000;
  gamemode = 0;
  int flooder = joinfrom(1, 10, "Loud");
  int other = joinfrom(2, 11, "Calm");
  ASSERT_GE(flooder, 0);
  ASSERT_GE(other, 0);
  const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int h = 0; h < 4; h++) {
    humans[h] = {};
    humans[h].active = 1;
    humans[h].object = humans[h].player = -1;
    humans[h].health = 100;
    humans[h].position[0] = humans[h].bones[0].position[0] = float(h);
    for (humanbone &b : humans[h].bones) memcpy(b.rows, rows, sizeof rows);
  }
  for (int o = 0; o < 3; o++) {
    objects[o] = {};
    objects[o].active = 1;
    objects[o].kind = objectcar;
    objects[o].position[0] = 5.0f + float(o);
    memcpy(objects[o].rows, rows, sizeof rows);
  }
  updatefields flood, calm;
  int acked = 0;
  int withhumans = 0, withobjects = 0, updates = 0, floodlines = 0;
  for (int t = 0; t < 300; t++) {
    qvtest::fakeclock::advancems(16);
    flood.round = calm.round = roundnumber;
    flood.requests.assign(15, chat("spam spam spam spam spam spam spam spam spam spam spam spam spam"));
    writeupdate(flood);
    sendfrom(1);
    flood.first += 15;  // a new line every time: nothing is a repeat
    calm.acked = acked;
    calm.requests.clear();
    writeupdate(calm);
    sendfrom(2);
    serverbandwidthtick();
    serverreceive();
    updategame();
    packetbuild();
    tickcount++;
    drain(1);
    for (int type = receiveat(2); type >= 0; type = receiveat(2)) {
      if (type != worldupdatepacket) continue;
      nettest::worldupdateseen seen = nettest::readworldupdate();
      updates++;
      withhumans += !seen.section.humans.empty();
      withobjects += !seen.section.objects.empty();
      if (seen.events > 0) acked = (seen.firstevent + seen.events) & (numofevents - 1);
    }
  }
  for (int e = 0; e < nextevent; e++)
    floodlines += eventring[e].kind == messageevent && strncmp(eventring[e].text, "spam", 4) == 0;
  EXPECT_GE(updates, 100);
  EXPECT_EQ(withhumans, updates) << "humans in every world update";
  EXPECT_EQ(withobjects, updates) << "objects in every world update";
  EXPECT_LE(floodlines, 4 + 5 + 1) << "four at once, then one a second";
  EXPECT_EQ(numofconnections, 2);
  gamemode = 3;
}

// A joined client that names another round and then the host's again and again, in a
// round of more events than a late joiner gets: its events start once, at its first
// update of the round (one log line), and the flips after it restart nothing.
TEST_F(budgets, NamingAnotherRoundAndThisOneAgainStartsTheEventsOnce) {
  for (int corporation = 0; corporation < 4; corporation++) eventdoor(corporation, 1);  // state to restate
  for (int i = 0; i < latejoinbacklog + 4000; i++) eventdoor(4 + i % 3, (i / 3) & 1);
  updatefields here, away;
  away.round = roundnumber - 1;
  testing::internal::CaptureStderr();
  const int c = joinfrom(1, 10, "Una");
  ASSERT_EQ(c, 0);
  sendupdate(here);
  const connection first = connections[c];
  connections[c].ackserial += 5;  // the client acknowledged some events since
  connections[c].sentserial += 9;
  const uint32_t acked = connections[c].ackserial, sent = connections[c].sentserial;
  for (int tick = 0; tick < 20; tick++) {
    for (int pair = 0; pair < 2; pair++) {
      writeupdate(away);
      sendfrom(1);
      writeupdate(here);
      sendfrom(1);
    }
    serverreceive();
    tickcount++;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_GT(first.restateend, first.restatestart) << "a late joiner's start, with state restated";
  size_t lines = 0;
  const std::string line = "net: Una starts after";
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) lines++;
  EXPECT_EQ(lines, 1u) << log.substr(0, 2000);
  EXPECT_EQ(connections[c].ackserial, acked) << "no restart";
  EXPECT_EQ(connections[c].sentserial, sent);
  EXPECT_EQ(connections[c].restatestart, first.restatestart);
  EXPECT_EQ(numofconnections, 1);
}

// A player who joins a long round after 70,000 events (more than the ring holds) builds
// the round first, acknowledging nothing, while the round writes an event a tick; its
// events start at the oldest the ring holds when it has built the round: its world updates
// name its player from the first, it catches up with the events, and it stays connected.
TEST_F(budgets, ALateJoinerAfter70000EventsStaysAndCatchesUp) {
  qvtest::fakeclock clock;  // the host's ticks 16 ms apart on its clock, as a game runs them
  qvtest::fakeclock::setms(4000000);
  servermaxbytespersecond = 200000;
  for (int i = 0; i < 70000; i++) eventsound(1, nullptr, 1, 1);
  ASSERT_EQ(eventserial, 70000u);
  int c = joinfrom(1, 10, "Late");
  ASSERT_EQ(c, 0);
  const int p = connections[c].player;
  const int buildticks = 7 * 63;  // the demo city takes up to 7 seconds to build
  updatefields u;
  int start = -1, expected = -1, updates = 0, named = 0, caughtup = -1, builtnext = -1;
  for (int t = 0; t < buildticks + 4000 && caughtup < 0; t++) {
    qvtest::fakeclock::advancems(16);
    const bool built = t >= buildticks;
    if (built && builtnext < 0) builtnext = nextevent;
    u.round = built ? roundnumber : -1;
    u.acked = expected < 0 ? 0 : expected;
    writeupdate(u);
    sendfrom(1);
    eventdoor(1, t & 1);  // the round goes on: an event a tick
    serverbandwidthtick();
    serverreceive();
    ASSERT_EQ(numofconnections, 1) << "dropped at tick " << t;
    packetbuild();
    tickcount++;
    for (int type = receiveat(1); type >= 0; type = receiveat(1)) {
      if (type != worldupdatepacket) continue;
      nettest::worldupdateseen seen = nettest::readworldupdate();
      updates++;
      named += seen.player == p;
      if (start < 0) start = expected = seen.firstevent;
      if (seen.firstevent == expected) expected = (expected + seen.events) & (numofevents - 1);
    }
    if (!built) {
      EXPECT_EQ(updates, 0) << "no world update before the client has built the round";
    }
    if (expected == nextevent) caughtup = t;
  }
  // The update of the built round is read after that tick's event.
  EXPECT_EQ(start, (builtnext + 1 - latejoinbacklog) & (numofevents - 1)) << "the oldest the ring holds, with room";
  EXPECT_GT(updates, 0);
  EXPECT_EQ(named, updates) << "every world update names the player";
  EXPECT_GE(caughtup, 0) << "the events caught up";
  EXPECT_EQ(numofconnections, 1);
  EXPECT_EQ(connections[0].player, p);
}

}  // namespace

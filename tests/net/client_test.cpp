// The client's traffic: its update carries at most 15 unconfirmed requests, the host's
// world update confirms them; events arriving out of order; world updates of another
// round or older than the last; link loss; and packets that do not come from the host.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "frame/camera.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "tests/net/hostfixture.h"
#include "net/browser.h"
#include "tests/net/nettest.h"
#include "tests/support/testsupport.h"

using namespace qv;
using hosttest::loopback;

namespace {

class clienttraffic : public hosttest::hostfixture {
 protected:
  int p = 0;
  void SetUp() override {
    hostfixture::SetUp();
    registereventwriters();
    resetevents();
    resetclient();
    p = createplayer();
    localplayer = p;
    hostaddress = loopback;
    qv::hostport = hostport;
    gamestate = 0;
  }
  void TearDown() override {
    localplayer = -1;
    hostaddress = 0;
    qv::hostport = 0;
    gamestate = 0;
    hostfixture::TearDown();
  }
  // The client's update as the host's socket receives it: the request count and the
  // first position.
  std::pair<int, int> sentrequests() {
    currentsocketslot = 1;
    sendtoserver();
    currentsocketslot = 0;
    EXPECT_GT(receivepacket(), 0);
    unsigned char type = 0;
    readbytes(&type, 1, 1);
    EXPECT_EQ(type, clientupdatepacket);
    int round = 0, words[9];
    uint32_t kind, speed, acked, n = 0, first = 0;
    float eye[3];
    readbytes(&round, 4, 1);
    readbytes(words, 4, 9);
    readbits(&kind, 8);
    readbits(&speed, 4);
    readbits(&acked, 16);
    readvec3raw(eye);
    readbits(&n, 4);
    readbytes(&first, 4, 1);
    return {int(n), int(first)};
  }
  // A world update built by this process as a host for a connection of player p, read
  // back as the client. A case that changes the client's tables between the two steps
  // calls the halves.
  void deliverworldupdate(int connection) {
    buildhostworldupdate(connection);
    receivehostworldupdate();
  }
  static void buildhostworldupdate(int connection) {
    clearsendbuffer();
    isserver = 1;
    buildworldupdate(connection);
    isserver = 0;
  }
  void receivehostworldupdate() { receivehostworldupdatenaming(nullptr); }
  // The same with the update's tick (after the magic, the type and the round) replaced
  // by *tick.
  void receivehostworldupdatenaming(const int *tick) {
    nettest::loopback();
    if (tick) memcpy(receivebuffer.bytes + 4 + 1 + 4, tick, 4);
    senderaddress = hostaddress;
    senderport = qv::hostport;
    receivebuffer.position = 4;
    handleclientdatagram();
  }
};

TEST_F(clienttraffic, SixteenRequestsTakeTwoTicks) {
  for (int i = 0; i < 16; i++) queuerequest(p, requestchat, 2, 1, "hi");
  auto first = sentrequests();
  EXPECT_EQ(first.first, 15);
  EXPECT_EQ(first.second, 0);
  // The host stored the first 15: its serial comes back in the world update.
  int c = addconnection(0x0A000001u, 1);
  connections[c].player = p;
  players[p].requests.serial = 15;
  buildhostworldupdate(c);
  players[p].requests.serial = 16;  // the client's own ring again
  receivehostworldupdate();
  EXPECT_EQ(players[p].requests.read, 15) << "confirmed";
  EXPECT_EQ(players[p].requests.write, 16);
  auto second = sentrequests();
  EXPECT_EQ(second.first, 1);
  EXPECT_EQ(second.second, 15);
}

// The synchronising screen's counts go on for as many events as a host sends in a round,
// with no end a host could run them to: a client that has already taken more than 2^31 - 9
// events (a host sending update after update of them) takes the next ones whole, its count
// stays a count, and the screen sees every announced event received.
TEST_F(clienttraffic, TheEventCountsGoOnHoweverManyEventsAHostSends) {
  isserver = 1;
  for (int i = 0; i < 20; i++) eventdoor(i % 5, i & 1);
  isserver = 0;
  int c = addconnection(0x0A000001u, 1);
  connections[c].player = p;
  for (int received : {0, 1000, (1 << 30) - 5, INT_MAX - 8}) {
    SCOPED_TRACE(received);
    connections[c].firstunacked = 0;
    connections[c].ackserial = connections[c].sentserial = connections[c].sendserial = 0;
    nextevent = 20;
    buildhostworldupdate(c);
    clientringstarted = 1;
    nextevent = appliedevent = 0;
    eventsreceived = received;
    eventsannounced = received;
    receivehostworldupdate();
    EXPECT_EQ(nextevent, 20) << "every event taken";
    EXPECT_GT(eventsreceived, 0);
    EXPECT_LT(eventsreceived, INT_MAX - numofevents) << "room left for the next updates";
    EXPECT_EQ(eventsannounced, eventsreceived) << "all that was announced has come";
    if (received < 1 << 30) {
      EXPECT_EQ(eventsreceived, received + 20);
    }
    EXPECT_EQ(synchronising(), 0);
  }
}

TEST_F(clienttraffic, EventsOutOfOrderAdvanceOnlyOverWhatArrivedInOrder) {
  isserver = 1;
  for (int i = 0; i < 13; i++) eventdoor(i % 5, i & 1);
  int c = addconnection(0x0A000001u, 1);
  connections[c].player = p;
  connections[c].firstunacked = 10;
  event sent10 = eventring[10];
  isserver = 0;
  // The client has 0..10 and expects 11.
  buildhostworldupdate(c);
  eventring[10] = {};
  eventring[12] = {};
  nextevent = 11;
  receivehostworldupdate();
  EXPECT_EQ(nextevent, 13);
  EXPECT_EQ(eventring[10].value1, sent10.value1) << "event 10 stored again";
  EXPECT_EQ(eventring[12].kind, updatedoorevent);
  // The ring started at the first event sent (10), and the host announced 13: three, all here.
  EXPECT_EQ(eventsannounced, 3);
  EXPECT_EQ(eventsreceived, 3);
  EXPECT_EQ(packetreceived, 1);
  EXPECT_EQ(synchronising(), 0);
  // A gap: events 12.. while 11 is missing leave nextevent where it is...
  connections[c].firstunacked = 12;
  nextevent = 11;
  deliverworldupdate(c);
  EXPECT_EQ(nextevent, 11);
  // How far the host's ring the update reached (as many as the datagram held).
  const int reached = (12 + int(connections[c].sentserial - connections[c].ackserial)) & (numofevents - 1);
  EXPECT_GT(reached, 12 + maxeventsperupdate / 2);
  // ...and once 11 arrives alone (the update that carried it came late, or again), the
  // client has those from 12 on too: nextevent passes them without their being sent again.
  connections[c].firstunacked = 11;
  connections[c].ackserial = connections[c].sentserial = connections[c].sendserial = 11;
  nextevent = 12;  // the host's ring: the update carries event 11 only
  buildhostworldupdate(c);
  nextevent = 11;
  receivehostworldupdate();
  EXPECT_EQ(nextevent, reached) << "the events that came before 11 are kept";
}

// An update of another round is dropped whole; one older than the last (overtaken on the
// way) gives its events, which the client may lack, but none of its stale state.
TEST_F(clienttraffic, WorldUpdatesOfAnotherRoundAreDroppedAndOlderOnesGiveOnlyTheirEvents) {
  int c = addconnection(0x0A000001u, 1);
  connections[c].player = p;
  isserver = 1;
  eventdoor(1, 1);
  isserver = 0;
  players[p].money = 5;
  int hostmoney = 5;
  // Another round: nothing read, the events included.
  clearsendbuffer();
  isserver = 1;
  players[p].money = 900;
  buildworldupdate(c);
  isserver = 0;
  players[p].money = hostmoney;
  roundnumber = 4;
  nextevent = 0;
  nettest::loopback();
  senderaddress = hostaddress;
  senderport = qv::hostport;
  receivebuffer.position = 4;
  handleclientdatagram();
  EXPECT_EQ(players[p].money, 5);
  EXPECT_EQ(nextevent, 0);
  EXPECT_EQ(clientsilence, 0) << "but it was heard";
  // An older one of the round (host tick behind the local tick).
  packetreceived = 0;
  roundnumber = 5;
  tickcount = 2000;
  receivebuffer.position = 4;
  receivebuffer.bit = 0;
  receivebuffer.failed = 0;
  handleclientdatagram();
  EXPECT_EQ(players[p].money, 5);
  EXPECT_EQ(tickcount, 2000);
  EXPECT_EQ(nextevent, 1) << "its event is taken";
  EXPECT_EQ(packetreceived, 0) << "the tick still waits for a current update";
  nextevent = 0;
  // The current one.
  tickcount = 900;
  receivebuffer.position = 4;
  receivebuffer.bit = 0;
  receivebuffer.failed = 0;
  handleclientdatagram();
  EXPECT_EQ(players[p].money, 900);
  EXPECT_EQ(tickcount, 1000) << "the client's tick follows the host's";
  EXPECT_EQ(nextevent, 1);
}

TEST_F(clienttraffic, PacketsFromAnyoneButTheHostChangeNothing) {
  // A stranger's admin list and settings.
  adminlist.count = 0;
  rebuildadminlist();
  buildadminlist();
  nettest::loopback();
  senderaddress = loopback;
  senderport = qv::hostport + 1;
  receivebuffer.position = 4;
  handleclientdatagram();
  EXPECT_EQ(players[p].admin, 0);
  int round = ClientRound;
  roundnumber = 77;
  buildsettings();
  nettest::loopback();
  receivebuffer.position = 4;
  handleclientdatagram();
  EXPECT_EQ(ClientRound, round);
  // The same from the host's address and port.
  senderport = qv::hostport;
  receivebuffer.position = 4;
  receivebuffer.bit = 0;
  receivebuffer.failed = 0;
  handleclientdatagram();
  EXPECT_EQ(ClientRound, 77);
  buildadminlist();
  nettest::loopback();
  receivebuffer.position = 4;
  handleclientdatagram();
  EXPECT_EQ(players[p].admin, 1);
  roundnumber = 5;
}

TEST_F(clienttraffic, TwentySecondsOfSilenceLoseTheLink) {
  currentsocketslot = 1;
  for (int t = 0; t < 1199; t++) recvserverpackets();
  EXPECT_EQ(gamestate, 0);
  recvserverpackets();
  EXPECT_EQ(gamestate, 3);
  currentsocketslot = 0;
}

TEST_F(clienttraffic, ALostUpdateDoesNotDuplicateAChatLine) {
  // The host side of this process: the client's player joined as connection 0.
  int c = addconnection(loopback, 0);
  connections[c].player = p;
  players[p].account = 0;
  numofaccounts = 1;
  accounts[0] = {};
  queuerequest(p, requestchat, 5, 1, "ready");
  currentsocketslot = 1;
  sendtoserver();  // this one is lost
  currentsocketslot = 0;
  drain(0);
  queuerequest(p, requestchat, 5, 1, "ready");
  currentsocketslot = 1;
  sendtoserver();
  currentsocketslot = 0;
  connections[c].port = clientport(1);
  // The host's copy of the ring (the same record here) before it reads.
  players[p].requests.write = players[p].requests.read = 0;
  players[p].requests.serial = 0;
  serverreceive();
  EXPECT_EQ(players[p].requests.write, 2) << "both lines, each once";
  EXPECT_STREQ(players[p].requests.entries[0].text, "ready");
  EXPECT_STREQ(players[p].requests.entries[1].text, "ready");
}

}  // namespace

namespace {

TEST_F(clienttraffic, ARejoinedClientStartsItsRingFromTheHosts) {
  // The player taken over already had 37 requests on the host; the new client has none.
  int c = addconnection(0x0A000001u, 1);
  connections[c].player = p;
  players[p].requests.serial = 37;
  clearsendbuffer();
  isserver = 1;
  buildworldupdate(c);
  isserver = 0;
  players[p].requests.write = players[p].requests.read = 0;  // the client's own ring
  players[p].requests.serial = 0;
  nettest::loopback();
  senderaddress = hostaddress;
  senderport = qv::hostport;
  receivebuffer.position = 4;
  handleclientdatagram();
  EXPECT_EQ(players[p].requests.read, 37);
  EXPECT_EQ(players[p].requests.write, 37) << "no stale entries go out as requests";
  EXPECT_EQ(sentrequests().first, 0);
  queuerequest(p, requestchat, 2, 1, "hi");
  auto next = sentrequests();
  EXPECT_EQ(next.first, 1);
  EXPECT_EQ(next.second, 37);
}

// The round timer travels whole: a 30-minute round (108000 ticks) shows its full time on
// a client from its first tick.
TEST_F(clienttraffic, TheRoundTimerTravelsWhole) {
  int c = addconnection(0x0A000001u, 1);
  connections[c].player = p;
  const int cases[][2] = {{0, 0}, {65535, 65535}, {65536, 65536}, {108000, 108000}, {-5, 0}};
  for (const auto &k : cases) {
    roundtimer = k[0];
    buildhostworldupdate(c);
    roundtimer = 77;
    tickcount = 0;
    receivehostworldupdate();
    EXPECT_EQ(roundtimer, k[1]) << k[0];
  }
}

// A world update naming a tick no host's game reaches (below 0, or so near the int's end
// that counting on from it would overflow) is malformed: nothing of it is taken, neither
// its state nor its events, and it is not word from the host. The host's updates go on
// being taken after it, from the tick the client had.
TEST_F(clienttraffic, AWorldUpdateNamingATickNoGameReachesIsDroppedWhole) {
  int c = addconnection(0x0A000001u, 1);
  connections[c].player = p;
  // The host's update carries an item on the ground (the client places it at the tick
  // after the update's), the player's money and an event.
  item &it = items[9];
  it = {};
  it.active = 1;
  it.holder = it.container = -1;
  it.position[0] = 2.0f;
  it.rows[0] = it.rows[4] = it.rows[8] = 1;
  isserver = 1;
  eventdoor(1, 1);
  isserver = 0;
  players[p].money = 900;
  roundstate = 2;
  tickcount = 1000;
  buildhostworldupdate(c);
  const struct {
    int tick, taken;
  } cases[] = {
      {INT_MAX, 0}, {INT_MIN, 0}, {-1, 0}, {lasthosttick + 1, 0}, {lasthosttick, 1}, {0, 1}, {123456, 1},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.tick);
    tickcount = 0;
    roundstate = 1;
    players[p].money = 5;
    it.position[0] = 7.0f;
    it.placedtick = 3;
    nextevent = 0;
    packetreceived = 0;
    clientsilence = 30;
    receivehostworldupdatenaming(&k.tick);
    if (!k.taken) {
      EXPECT_EQ(tickcount, 0);
      EXPECT_EQ(roundstate, 1);
      EXPECT_EQ(players[p].money, 5);
      EXPECT_EQ(it.position[0], 7.0f);
      EXPECT_EQ(it.placedtick, 3);
      EXPECT_EQ(nextevent, 0) << "no event of it is taken";
      EXPECT_EQ(packetreceived, 0);
      EXPECT_EQ(clientsilence, 30) << "not word from the host";
      continue;
    }
    EXPECT_EQ(tickcount, k.tick);
    EXPECT_EQ(roundstate, 2);
    EXPECT_EQ(players[p].money, 900);
    EXPECT_EQ(it.position[0], 2.0f);
    EXPECT_EQ(it.placedtick, k.tick + 1);
    EXPECT_EQ(nextevent, 1);
    EXPECT_EQ(packetreceived, 1);
    EXPECT_EQ(clientsilence, 0);
  }
  // After a refused update the host's next one is taken as ever.
  tickcount = 500;
  const int huge = INT_MAX;
  receivehostworldupdatenaming(&huge);
  ASSERT_EQ(tickcount, 500);
  players[p].money = 900;
  tickcount = 1000;
  buildhostworldupdate(c);
  players[p].money = 5;
  tickcount = 500;
  receivehostworldupdate();
  EXPECT_EQ(tickcount, 1000);
  EXPECT_EQ(players[p].money, 900);
}

}  // namespace

namespace {

// What the host sends, read by this process as its client from the host's address.
void readashost() {
  nettest::loopback();
  senderaddress = hostaddress;
  senderport = qv::hostport;
  receivebuffer.position = 4;
  receivebuffer.bit = 0;
  receivebuffer.failed = 0;
  handleclientdatagram();
}

TEST_F(clienttraffic, EverySettingsPacketNamesTheGame) {
  // The host's game as its settings packets name it round after round: the client plays
  // it from the next round start on. The building editor's mode (another city) and
  // numbers no game has are not taken.
  struct {
    int hostmode, taken;
  } cases[] = {{3, 1}, {4, 1}, {3, 1}, {1, 0}, {9, 0}, {0, 1}};
  int round = 10;
  for (const auto &c : cases) {
    gamemode = c.hostmode;
    roundnumber = ++round;
    buildsettings();
    gamemode = -1;  // the client's own before the packet
    roundnumber = round - 1;
    readashost();
    EXPECT_EQ(ClientRound, round) << c.hostmode;
    EXPECT_EQ(clientgamemode, c.hostmode);
    EXPECT_EQ(gamemode, c.taken ? c.hostmode : -1) << "mode " << c.hostmode;
  }
  roundnumber = 5;
  gamemode = 3;
}

TEST_F(clienttraffic, TheHostsLeaveEndsTheGameAndSaysWhy) {
  struct {
    const char *name;
    int sentreason;  // -1: a leave without a reason
    int fromhost;
    int gamestatebefore;
    int gamestate, reason;
  } cases[] = {
      {"the host ended its game", leavehostquit, 1, 0, 3, leavehostquit},
      {"kicked", leaveremoved, 1, 0, 3, leaveremoved},
      {"banned", leavebanned, 1, 1, 3, leavebanned},
      {"timed out at the host", leavetimedout, 1, 0, 3, leavetimedout},
      {"a whole event ring behind", leavefellbehind, 1, 0, 3, leavefellbehind},
      {"no reason", -1, 1, 0, 3, leavehostquit},
      {"an unknown reason", 77, 1, 0, 3, leavehostquit},
      {"from a stranger", leaveremoved, 0, 0, 0, leavehostsilent},
      {"while leaving already", leaveremoved, 1, 2, 2, leavehostsilent},
  };
  for (const auto &c : cases) {
    resetclient();
    linklostreason = leavehostsilent;  // to see whether it is set
    gamestate = c.gamestatebefore;
    packetbegin(leavepackettype);
    if (c.sentreason >= 0) writebits(uint32_t(c.sentreason), 8);
    nettest::loopback();
    senderaddress = hostaddress;
    senderport = c.fromhost ? qv::hostport : qv::hostport + 1;
    receivebuffer.position = 4;
    handleclientdatagram();
    EXPECT_EQ(gamestate, c.gamestate) << c.name;
    EXPECT_EQ(linklostreason, c.reason) << c.name;
  }
  gamestate = 0;
  resetclient();
  currentsocketslot = 1;
  for (int t = 0; t < 1200; t++) recvserverpackets();
  currentsocketslot = 0;
  EXPECT_EQ(gamestate, 3);
  EXPECT_EQ(linklostreason, leavehostsilent) << "the client's own count of silence";
}

// A full host's refusal says what the join waits for after the pair: a free place, or its
// turn to make a new account, which the screen shows as a refusal of its own. A host of
// before sends the pair alone, and what this screen does not know reads as a place (a
// screen of before reads every one of them as full: it reads no further than the pair). A
// reason this screen does not know is not taken at all.
TEST_F(clienttraffic, AFullRefusalSaysWhatTheJoinWaitsFor) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(2100000);
  const struct {
    const char *what;
    int reason, waitingfor;  // waitingfor -1: nothing after the pair
    int shown;
  } cases[] = {
      {"a host of before", refusedfull, -1, refusedfull},
      {"waiting for a place", refusedfull, waitingforplace, refusedfull},
      {"waiting for a turn to make a new account", refusedfull, waitingforaccount, refusedaccounts},
      {"a wait this screen does not know", refusedfull, 77, refusedfull},
      {"a reason this screen does not know", 40, waitingforaccount, 0},
      {"the screen's own reading, sent", refusedaccounts, -1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    currentsocketslot = 1;
    beginconnect(loopback, hostport);
    currentsocketslot = 0;
    joining.haslogin = 1;
    joining.identity = 41;
    joining.jointoken = 410;
    currentsocketslot = 1;
    connectstep();  // the join, to the host's socket (which reads it no further)
    currentsocketslot = 0;
    while (receivepacket() > 0) {
    }
    packetbegin(joinrefusedpacket);
    writebits(uint32_t(c.reason), 8);
    writebytes(&joining.identity, 4, 1);
    writebytes(&joining.jointoken, 4, 1);
    if (c.waitingfor >= 0) writebits(uint32_t(c.waitingfor), 8);
    sendpacket(loopback, clientport(1));
    currentsocketslot = 1;
    connectreceive();
    currentsocketslot = 0;
    EXPECT_EQ(joinrefusalshown(), c.shown);
    EXPECT_EQ(joining.answered, c.shown != 0) << "whether the screen took it as the host's answer";
    EXPECT_FALSE(joinstopped()) << "the join goes on";
  }
}

// The connecting screen's steps against this process's host: a full host answers the
// join, the screen shows why and goes on joining, and is let in once a place is free; an
// expired login has a new one asked of the master.
TEST_F(clienttraffic, AFullHostIsWaitedForOnTheConnectingScreen) {
  qvtest::fakeclock clock;
  qvtest::fakeclock::setms(2000000);
  runningmaxplayers = 2;  // the fixture's player, as the host's own, and "Other"
  ASSERT_EQ(joinfrom(2, 30, "Other"), 0);
  auto hoststep = [] {
    currentsocketslot = 0;
    isserver = 1;
    serverreceive();
    packetbuild();
    tickcount += 12;  // the host's ticks in the screen's 200 ms
    isserver = 0;
  };
  static int clientslot;
  clientslot = 1;
  auto clientstep = [] {
    currentsocketslot = clientslot;
    connectstep();
    int answered = connectreceive();
    currentsocketslot = 0;
    qvtest::fakeclock::advancems(200);
    return answered;
  };
  currentsocketslot = 1;
  beginconnect(loopback, hostport);
  currentsocketslot = 0;
  pending(31, 217, "Waiting");
  joining.haslogin = 1;  // the master's pair
  joining.identity = 31;
  joining.jointoken = 217;
  int answered = 0;
  for (int k = 0; k < 5 && !answered; k++) {
    answered = clientstep();
    hoststep();
  }
  answered = clientstep();
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(joinrefusalshown(), refusedfull) << "the screen says the host is full";
  EXPECT_EQ(joining.haslogin, 1) << "and keeps the login for the place it waits for";

  // "Other" leaves: the next join gets the place.
  connections[0].silent = leavesilence;
  for (int k = 0; k < 10 && !answered; k++) {
    hoststep();
    answered = clientstep();
  }
  EXPECT_EQ(answered, 1) << "let in without leaving the screen";
  EXPECT_EQ(numofconnections, 1);

  // A login that expired while the host was full: the master is asked for a new pair.
  ASSERT_EQ(openclientsocket(3), 1);
  clientslot = 3;
  currentsocketslot = 3;
  beginconnect(loopback, hostport);
  currentsocketslot = 0;
  pending(32, 224, "Later");
  joining.haslogin = 1;
  joining.identity = 32;
  joining.jointoken = 224;
  clientstep();
  hoststep();
  clientstep();
  EXPECT_EQ(joinrefusalshown(), refusedfull) << "the host is full again";
  numofpendinglogins = 0;  // the login's 20 seconds are over
  for (int k = 0; k < 3; k++) {
    clientstep();
    hoststep();
  }
  clientstep();
  EXPECT_EQ(joining.haslogin, 0);
  EXPECT_EQ(joinrefusalshown(), 0) << "nothing to show: the screen asks the master again";
  closegamesocket(3);
}

}  // namespace

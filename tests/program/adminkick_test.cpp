// An administrator's "/kick" and "/clearkick" as the game runs them, with the hooks the
// start-up registers: the chat line goes through the player's request ring and the
// host's chat commands; the named player's connection is dropped in the next receive with
// "<name> Exited", its client is told an administrator removed it, and its address gets
// no answer but the refusal of its joins and the host's info until "/clearkick".
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "frame/config.h"
#include "gameplay/requests.h"
#include "program/hooks.h"
#include "tests/net/hostfixture.h"
#include "tests/support/testsupport.h"

using namespace qv;
using hosttest::announcements;
using hosttest::loopback;

namespace {

class adminkick : public hosttest::hostfixture {
 protected:
  char savedpassword[serverpasswordsize] = {};
  void SetUp() override {
    hostfixture::SetUp();
    memcpy(savedpassword, serverpassword, sizeof savedpassword);
    registerprogramhooks();
    eventwriters.message = hosttest::recordmessage;  // the announcements, as the fixture keeps them
    snprintf(serverpassword, sizeof serverpassword, "%s", "s3cret");
  }
  void TearDown() override {
    memcpy(serverpassword, savedpassword, sizeof savedpassword);
    hostfixture::TearDown();
  }
  static void type(int p, const char *line) {
    queuechatrequest(p, line, 1);
    processplayerrequests(p);
  }
};

TEST_F(adminkick, AKickedPlayerIsDroppedToldWhyAndShutOutUntilClearkick) {
  ASSERT_EQ(joinfrom(1, 10, "Eve"), 0);
  int host = createplayer();  // the host's own player logs in as the administrator
  snprintf(players[host].name, sizeof players[host].name, "%s", "Hoster");
  type(host, "/admin s3cret");
  ASSERT_EQ(players[host].admin, 1);
  drain(1);
  announcements().clear();

  type(host, "/kick Eve");
  EXPECT_EQ(numofconnections, 1) << "dropped in the next receive";
  serverreceive();
  EXPECT_EQ(numofconnections, 0);
  EXPECT_EQ(announcements(), std::vector<std::string>{"Eve Exited"});

  // What Eve's game hears: the host's leave, and why.
  qv::hostaddress = loopback;
  qv::hostport = hostport;
  gamestate = 0;
  currentsocketslot = 1;
  ASSERT_GT(receivepacket(), 0);
  currentsocketslot = 0;
  handleclientdatagram();
  EXPECT_EQ(gamestate, 3);
  EXPECT_EQ(linklostreason, leaveremoved);
  gamestate = 0;

  // The address is shut out: its joins are refused, saying why. Its browser still lists
  // the host (its info query is answered), so a join from there ends at that refusal.
  EXPECT_EQ(joinfrom(2, 11, "Eve"), -1);
  ASSERT_EQ(receiveat(2), joinrefusedpacket);
  int reason = 0;
  EXPECT_EQ(readbits(&reason, 8), 1);
  EXPECT_EQ(reason, refusedkicked);
  packetbegin(infoquerypacket);
  writebits(uint32_t(protocolversion), 8);
  int clock = 1;
  writebytes(&clock, 4, 1);
  sendfrom(2);
  serverreceive();
  EXPECT_EQ(receiveat(2), inforeplypacket);
  EXPECT_EQ(drain(2), 0);

  type(host, "/clearkick");
  joinpacket(11, 77);
  sendfrom(2);
  serverreceive();
  EXPECT_EQ(numofconnections, 1) << "let in again";
  removeplayer(host);
}

// A kick removes the player kicked and shuts its address out of new joins; a player who
// was already playing from the same address (the same machine, or behind one router)
// stays, heard and answered, long past the silence that drops a connection, and is never
// told it was removed.
TEST_F(adminkick, APlayerAlreadyPlayingFromAKickedAddressStays) {
  qvtest::fakeclock clock;  // the host's ticks 16 ms apart on its clock, as a game runs them
  qvtest::fakeclock::setms(4000000);
  ASSERT_EQ(joinfrom(1, 10, "Eve"), 0);
  ASSERT_EQ(joinfrom(2, 11, "Ann"), 1);
  const int ann = connections[1].player;
  auto update = [this] {  // Ann's game: an update of the round
    packetbegin(clientupdatepacket);
    writebytes(&roundnumber, 4, 1);
    sendfrom(2);
  };
  update();  // she has built the round and plays
  serverreceive();
  int host = createplayer();
  snprintf(players[host].name, sizeof players[host].name, "%s", "Hoster");
  type(host, "/admin s3cret");
  ASSERT_EQ(players[host].admin, 1);
  drain(1);
  drain(2);
  announcements().clear();

  type(host, "/kick Eve");
  int leaves = 0, worldupdates = 0;
  for (int t = 0; t < 2 * silentticks; t++) {
    update();  // Ann's game goes on: an update each tick
    qvtest::fakeclock::advancems(16);
    serverbandwidthtick();
    serverreceive();
    packetbuild();
    tickcount++;
    for (int type = receiveat(2); type >= 0; type = receiveat(2)) {
      leaves += type == leavepackettype;
      worldupdates += type == worldupdatepacket;
    }
  }
  ASSERT_EQ(numofconnections, 1);
  EXPECT_EQ(connections[0].port, clientport(2));
  EXPECT_EQ(connections[0].player, ann);
  EXPECT_EQ(players[ann].active, 1);
  EXPECT_EQ(leaves, 0) << "Ann is never told she was removed";
  EXPECT_GT(worldupdates, silentticks) << "and hears the world all along";
  EXPECT_EQ(announcements(), std::vector<std::string>{"Eve Exited"});
  // A new join from the address is refused all the same.
  drain(1);
  EXPECT_EQ(joinfrom(1, 12, "Newcomer"), -1);
  ASSERT_EQ(receiveat(1), joinrefusedpacket);
  int reason = 0;
  EXPECT_EQ(readbits(&reason, 8), 1);
  EXPECT_EQ(reason, refusedkicked);
  removeplayer(host);
}

}  // namespace

// The host's password as a new host finds it: the start-up's read of config.txt in a
// fresh documents folder makes it and writes it at once, so it is in the file while the
// game hosts. A joined player's "/admin" with the password read from that file makes it
// an administrator, and its game gets the administrators' list of players from then on.
TEST_F(adminkick, ThePasswordInAFreshConfigFileLogsAPlayerIn) {
  qvtest::scratchfolder documents;
  setconfigfolder(documents.path().c_str());
  configfile(0);  // as the start-up reads it
  setconfigfolder(nullptr);
  std::ifstream in(documents.path() + "/config.txt", std::ios::binary);
  std::string line, password;
  while (std::getline(in, line))
    if (line.rfind("serverpassword=", 0) == 0) password = line.substr(15, line.find('\r') - 15);
  ASSERT_EQ(password.size(), 16u) << "no password in config.txt while the game runs";

  ASSERT_EQ(joinfrom(1, 10, "Eve"), 0);
  const int eve = connections[0].player;
  ASSERT_GE(eve, 0);
  drain(1);
  type(eve, "/admin wrong");
  EXPECT_EQ(players[eve].admin, 0);
  type(eve, ("/admin " + password).c_str());
  EXPECT_EQ(players[eve].admin, 1);
  EXPECT_EQ(connections[0].admin, 1);
  int lists = 0;
  for (int t = 0; t < 130; t++) {
    packetbuild();
    tickcount++;
    for (int kind = receiveat(1); kind >= 0; kind = receiveat(1)) lists += kind == adminlistpacket;
  }
  EXPECT_GE(lists, 1) << "Eve's game was sent no administrators' list";
}

// Accounts that played are never given away: a player who came into a round, played a
// while and left with the money it came with keeps its account (its look, its money, its
// place in the file) however many new accounts the host makes after it, across restarts;
// only accounts that never joined a round give way, each in its turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/state.h"
#include "gameplay/players.h"
#include "net/accounts.h"
#include "tests/net/hostfixture.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

class accountreuse : public hosttest::hostfixture {
 protected:
  void SetUp() override {
    hostfixture::SetUp();
    savedplayerhooks = playerhooks;
    registeraccounthooks();  // as the start-up does: a leaving player's money goes to its account
  }
  void TearDown() override {
    playerhooks = savedplayerhooks;
    numofaccounts = 0;
    numofpendinglogins = 0;
    hostfixture::TearDown();
  }
  playerhookrecord savedplayerhooks{};
  qvtest::scratchfolder scratch;

  // A client update from a client slot that names a round: all a client that has built
  // that round must say for the host to count it in the round (the rest of an update is
  // read only after it).
  void roundupdate(int slot, int round) {
    packetbegin(clientupdatepacket);
    writebytes(&round, 4, 1);
    sendfrom(slot);
  }
  void leave(int slot) {
    packetbegin(leavepackettype);
    sendfrom(slot);
  }
  // Host ticks: what came in, what goes out.
  void hostticks(int n) {
    for (int t = 0; t < n; t++) {
      serverreceive();
      packetbuild();
      tickcount++;
      drain(1);
      drain(2);
    }
  }
  // A new account as a join makes one (the master's login and the host's claim).
  static int newaccount(int identity) {
    pending(identity, identity ^ 0x5a5a, "Newcomer");
    return claimaccount(identity, identity ^ 0x5a5a);
  }
  static int accountof(int identity) {
    for (int a = 0; a < numofaccounts; a++)
      if (accounts[a].identity == identity) return a;
    return -1;
  }
};

struct lookofaccount {
  int eyecolour, skin, hair, money;
  std::string name;
  bool operator==(const lookofaccount &o) const {
    return eyecolour == o.eyecolour && skin == o.skin && hair == o.hair && money == o.money && name == o.name;
  }
};
lookofaccount lookof(const account &a) { return {a.eyecolour, a.skin, a.hair, a.money, a.name}; }

// A player joins, comes into the round (its client reports the host's round), plays 89
// seconds of host ticks without spending a dollar and leaves; then the host makes 70,000
// new accounts (more than its table holds, so accounts give way), ending and starting
// again halfway. The player's account is still there, with its look and its $1,000, and
// when the player joins again it is its own player's account.
TEST_F(accountreuse, APlayerWhoPlayedUnderFiveMinutesKeepsItsAccountThrough70000NewAccounts) {
  constexpr int me = 4242;
  const int c = joinfrom(1, me, "Stayer");
  ASSERT_GE(c, 0);
  const int a = players[connections[c].player].account;
  ASSERT_GE(a, 0);
  for (int t = 0; t < 89 * 60; t++) {
    if (t % 2 == 0) roundupdate(1, roundnumber);  // the client in the round (and a datagram lost now and then)
    hostticks(1);
  }
  ASSERT_EQ(numofconnections, 1) << "the player played on";
  EXPECT_EQ(players[connections[c].player].money, newaccountmoney) << "its money unchanged";
  leave(1);
  hostticks(2);
  ASSERT_EQ(numofconnections, 0) << "the player left";
  EXPECT_EQ(accounts[a].timeplayed, 0) << "under the five minutes the time played counts in";
  EXPECT_EQ(accounts[a].money, newaccountmoney);
  const lookofaccount mine = lookof(accounts[a]);

  int identity = 10000000, made = 0, refused = 0;
  auto makeaccounts = [&](int n) {
    for (int k = 0; k < n; k++, identity++) {
      if (newaccount(identity) >= 0)
        made++;
      else
        refused++;
    }
  };
  makeaccounts(40000);
  // The host ends and starts again: its file is read back.
  saveaccounts();
  numofaccounts = 0;
  loadaccounts();
  ASSERT_EQ(numofaccounts, 40001) << "the file was not read back";
  makeaccounts(30000);
  printf("new accounts: %d made, %d refused; %d accounts in the table\n", made, refused, numofaccounts);
  EXPECT_EQ(made, 70000);
  EXPECT_EQ(numofaccounts, maxaccounts);
  EXPECT_LT(accountof(10000000), 0) << "the oldest account that never played gave way";
  EXPECT_GE(accountof(identity - 1), 0) << "the newest is there";
  const int kept = accountof(me);
  ASSERT_GE(kept, 0) << "the account of the player who played was given away";
  EXPECT_TRUE(lookof(accounts[kept]) == mine) << "its look, money or name changed";

  // The player comes back: its own account, its own look.
  const int again = joinfrom(1, me, "Stayer");
  ASSERT_GE(again, 0);
  const player &back = players[connections[again].player];
  EXPECT_EQ(back.account, kept);
  EXPECT_EQ(back.eyecolour, mine.eyecolour);
  EXPECT_EQ(back.skin, mine.skin);
  EXPECT_EQ(back.hair, mine.hair);
  EXPECT_EQ(back.money, newaccountmoney);
}

// What counts as having joined a round: a client that reports the host's round (once,
// however briefly), and the host's own player; not a join that leaves again before its
// client reports the round, nor one that reports another round only. In a full table the
// accounts that never joined a round give way, the others stay, through a restart too.
TEST_F(accountreuse, OnlyAnAccountThatJoinedARoundIsKeptForItsPlayer) {
  const struct {
    const char *what;
    int identity;
    int reported;  // the round its client reports, -1 none
    bool played;
  } cases[] = {
      {"joined and left before its client reported a round", 501, -1, false},
      {"reported another round only", 502, 4, false},
      {"reported the host's round once", 503, 5, true},
  };
  std::vector<int> made;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    const int c = joinfrom(1, k.identity, "Joiner");
    ASSERT_GE(c, 0);
    made.push_back(players[connections[c].player].account);
    if (k.reported >= 0) roundupdate(1, k.reported);
    hostticks(30);
    leave(1);
    hostticks(2);
    ASSERT_EQ(numofconnections, 0);
    EXPECT_EQ(accounts[made.back()].played, k.played ? 1 : 0);
  }
  // The host's own player, bound by its login pair at the game's set-up.
  const int host = createplayer();
  ASSERT_GE(host, 0);
  players[host].loginid = 77;
  players[host].loginkey = 78;
  snprintf(players[host].name, sizeof players[host].name, "Host");
  const int own = registerplayeraccount(host);
  ASSERT_GE(own, 0);
  EXPECT_EQ(accounts[own].played, 1);
  removeplayer(host);

  // Saved and read again, then more new accounts than the table holds.
  saveaccounts();
  numofaccounts = 0;
  loadaccounts();
  for (int k = 0; k < maxaccounts; k++) ASSERT_GE(newaccount(20000000 + k), 0) << "new account " << k;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    const int a = accountof(k.identity);
    EXPECT_EQ(a >= 0, k.played) << (k.played ? "given away" : "kept");
    if (a >= 0) {
      EXPECT_EQ(accounts[a].played, 1);
    }
  }
  EXPECT_EQ(accounts[own].loginid, 77) << "the host's own player's account";
}

}  // namespace

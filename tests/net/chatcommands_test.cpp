// Chat filter and commands: the "/admin" login and its failure limits (per account and per
// address), bans with confirmation, giving money, kicking by name, the lists, the filter.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/config.h"
#include "frame/eventwriters.h"
#include "gameplay/gameplay.h"
#include "gameplay/requests.h"
#include "gameplay/rounds.h"
#include "humans/items.h"
#include "net/accounts.h"
#include "net/chatcommands.h"
#include "net/connections.h"
#include "net/hostlocal.h"
#include "physics/bodies.h"
#include "tests/items/itemfixture.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

struct message {
  int source;
  std::string text;
};
// Every message written during a case; reset clears it, so each case of a loop starts from an
// empty record.
std::vector<message> messages;

// Installed as eventwriters.message by reset; it keeps the source and text of each message and
// drops the two trailing int arguments.
void recordmessage(int source, const char *text, int, int) { messages.push_back({source, text}); }

// Keeps only the messages of source 4; the tests compare these with the replies they expect, so a
// message of another source, such as the source 0 of "/message", is left out of them.
std::vector<std::string> replies() {
  std::vector<std::string> out;
  for (const message &m : messages)
    if (m.source == 4) out.push_back(m.text);
  return out;
}

// Indexed by account number; join names a player after its account, or "Extra" for accounts 4 and
// up.
const char *const accountnames[] = {"Alice", "Bob", "Carl", "Dora"};

// Four accounts; players 1..3 on connections 0..2 (accounts 0..2, addresses 10.0.0.1..3);
// the server password "s3cret".
class chatcommands : public ::testing::Test {
 protected:
  // The event writers, request hooks and server password are saved before reset overwrites them,
  // so TearDown can put them back for other tests.
  void SetUp() override {
    savedwriters = eventwriters;
    savedrequests = requesthooks;
    memcpy(savedpassword, serverpassword, sizeof savedpassword);
    reset();
  }
  // A fresh table for each case of a loop.
  void reset() {
    // Clearing the table first leaves every writer but the message one at its empty value.
    eventwriters = {};
    eventwriters.message = recordmessage;
    messages.clear();
    numofkicks = 0;
    snprintf(serverpassword, sizeof serverpassword, "s3cret");
    // Clears the command state between cases; the loops rely on this, for instance the ban cases
    // expect pendingban at -1 when no ban waits.
    resetchatcommands();
    memset(players, 0, sizeof players);
    memset(humans, 0, sizeof humans);
    // Four accounts with 1000 money each; the gift test counts from this, so "/give 2 -500" leaves
    // 500.
    numofaccounts = 4;
    for (int a = 0; a < 4; a++) {
      accounts[a] = {};
      snprintf(accounts[a].name, sizeof accounts[a].name, "%s", accountnames[a]);
      accounts[a].money = 1000;
    }
    numofconnections = 0;
    // Players 1..3 join at 0x0a000001..3 (10.0.0.1..3); the tests take connection p-1 to carry
    // player p, so player 2 is on connection 1.
    for (int k = 0; k < 3; k++) join(1 + k, k, 0x0a000001u + uint32_t(k));
  }
  // The saved globals come back and the counts are zeroed so later tests see none of these
  // players, connections or a restart request.
  void TearDown() override {
    eventwriters = savedwriters;
    requesthooks = savedrequests;
    numofkicks = 0;
    memcpy(serverpassword, savedpassword, sizeof savedpassword);
    resetchatcommands();
    memset(players, 0, sizeof players);
    numofaccounts = 0;
    numofconnections = 0;
    restartrequest = 0;
  }
  // Player p of the account joins from the address on a new connection.
  static int join(int p, int account, uint32_t address) {
    player &pl = players[p];
    pl = {};
    pl.active = 1;
    pl.account = account;
    // Human -1 means the player has no human; the cheat commands do nothing for such a player.
    pl.human = -1;
    pl.money = 500;
    snprintf(pl.name, sizeof pl.name, "%s", account < 4 ? accountnames[account] : "Extra");
    // The port is 4000+p; the returned connection index lets a test read the connection's admin
    // and silent fields.
    int c = addconnection(address, 4000 + p);
    connections[c].player = p;
    return c;
  }
  // The line is copied into a buffer of requesttextsize because hostchatcommand may rewrite the
  // text in place, as the filter test shows; it returns 1 for a swallowed line.
  static int say(int p, const char *line) {
    char text[requesttextsize];
    snprintf(text, sizeof text, "%s", line);
    return hostchatcommand(p, text);
  }
  eventwriterrecord savedwriters;
  requesthookrecord savedrequests;
  char savedpassword[serverpasswordsize];
};

// The password must match exactly after "/admin ": a prefix, a trailing blank or a missing blank
// fails. Four wrong tries block the fifth, and an empty server password never logs in.
TEST_F(chatcommands, AdminLogin) {
  struct {
    const char *name;
    std::vector<const char *> lines;
    const char *password;
    int admin;
  } cases[] = {
      {"right password", {"/admin s3cret"}, "s3cret", 1},
      {"right on the fourth attempt", {"/admin a", "/admin b", "/admin c", "/admin s3cret"}, "s3cret", 1},
      {"right on the fifth attempt", {"/admin a", "/admin b", "/admin c", "/admin d", "/admin s3cret"}, "s3cret", 0},
      {"capital A is no command", {"/Admin s3cret"}, "s3cret", 0},
      {"no blank", {"/admins3cret"}, "s3cret", 0},
      {"a prefix of the password", {"/admin s3cre"}, "s3cret", 0},
      {"trailing blank", {"/admin s3cret "}, "s3cret", 0},
      {"empty password and a bare command", {"/admin "}, "", 0},
      {"empty password and any word", {"/admin x"}, "", 0},
  };
  for (const auto &c : cases) {
    reset();
    snprintf(serverpassword, sizeof serverpassword, "%s", c.password);
    // Every line starting with "/" is swallowed, including failed logins and the unknown "/Admin".
    for (const char *line : c.lines) EXPECT_EQ(say(2, line), 1) << c.name << ": every / line is swallowed";
    EXPECT_EQ(players[2].admin, c.admin) << c.name;
    // A login marks both the player and the connection carrying it, and no other connection.
    EXPECT_EQ(connections[1].admin, c.admin) << c.name << ": the connection carrying the player";
    EXPECT_EQ(connections[0].admin + connections[2].admin, 0) << c.name;
    // A success replies "<name> admin" alone; a failure replies nothing.
    EXPECT_EQ(replies(), c.admin ? std::vector<std::string>{"Bob admin"} : std::vector<std::string>{}) << c.name;
    // Equal sizes mean no message of another source was written, so nothing was broadcast.
    EXPECT_TRUE(messages.size() == replies().size()) << c.name << ": nothing said aloud";
  }
}

TEST_F(chatcommands, AdminFailuresAreCountedPerAccountAndAddressAndForgottenOnSuccess) {
  qvtest::fakeclock clock;
  // The fake clock starts at 1000000 ms so the ten-minute case can move it forward by 600000 ms.
  qvtest::fakeclock::setms(1000000);
  const char *wrong[] = {"/admin a", "/admin b", "/admin c", "/admin d"};
  // Cycles through four wrong words; fail(p, 4) is the smallest run that blocks the account.
  auto fail = [&](int p, int n) {
    for (int k = 0; k < n; k++) say(p, wrong[k % 4]);
  };
  // Accounts 4..7 each fail four times from the address; account 8 is left to try.
  auto fourfailingaccounts = [&](uint32_t address) {
    // Nine accounts: accounts 4..7, as players 14..17, each fail four times from one address, 16
    // failures there; account 8 has none of its own.
    numofaccounts = 9;
    for (int a = 4; a < 9; a++) accounts[a] = {};
    for (int a = 4; a < 8; a++) {
      join(10 + a, a, address);
      fail(10 + a, 4);
    }
  };
  // The player comes back on a new connection; its old one has gone.
  auto rejoin = [&](int p, int account, uint32_t address) {
    // Drops every connection still carrying p before the new join, so the player is on one
    // connection only.
    for (int k = numofconnections - 1; k >= 0; k--)
      if (connections[k].player == p) removeconnection(k);
    join(p, account, address);
  };
  // Bob is player 2, account 1, at 10.0.0.2; each case ends with a "/admin s3cret" of the
  // player it returns.
  struct admincase {
    const char *name;
    std::function<int()> run;
    int admin;
  } cases[] = {
      {"a login counts as no failure: the fifth rejoin still logs in",
       [&] {
         // Five right logins over five rejoins: were a success counted as a failure, the fifth
         // would already be past the limit of four.
         for (int k = 0; k < 5; k++) {
           rejoin(7, 1, 0x0a000002u);
           say(7, "/admin s3cret");
         }
         rejoin(7, 1, 0x0a000002u);
         return 7;
       },
       1},
      {"three failures, then the password", [&] {
         fail(2, 3);
         return 2;
       }, 1},
      {"a success forgets the failures before it",
       [&] {
         // Three failures, a success, then three more on a new connection; were the first three
         // kept, the count would reach six and block the login.
         fail(2, 3);
         say(2, "/admin s3cret");
         rejoin(7, 1, 0x0a000002u);
         fail(7, 3);
         return 7;
       },
       1},
      {"four failures: the password is not compared", [&] {
         // After four failures the right password is refused.
         fail(2, 4);
         return 2;
       }, 0},
      {"four failures hold for the account on a rejoin from elsewhere",
       [&] {
         // The account's four failures follow it to a new address, 10.0.0.9.
         fail(2, 4);
         rejoin(7, 1, 0x0a000009u);
         return 7;
       },
       0},
      {"and are forgotten after ten minutes",
       [&] {
         fail(2, 4);
         // 600000 ms is ten minutes; after it the four failures no longer block.
         qvtest::fakeclock::advancems(600000);
         return 2;
       },
       1},
      {"a second player behind the same address has its own tries",
       [&] {
         // Dora (account 3) behind Bob's address: Bob's four failures block neither her account
         // nor the address, which has only four of sixteen.
         fail(2, 4);
         join(8, 3, 0x0a000002u);
         return 8;
       },
       1},
      {"an address has sixteen failures for all its players",
       [&] {
         // Sixteen failures at 0x0a000020 block account 8 even though it never failed.
         fourfailingaccounts(0x0a000020u);
         join(20, 8, 0x0a000020u);
         return 20;
       },
       0},
      {"which others elsewhere do not share",
       [&] {
         fourfailingaccounts(0x0a000020u);
         // The same account joining from 0x0a000021 logs in, since the sixteen stay with the other
         // address.
         join(20, 8, 0x0a000021u);
         return 20;
       },
       1},
      {"the host's own player, with no account and no connection",
       [&] {
         // Player 20 has account -1 and no connection, yet four failures still block it.
         players[20] = {};
         players[20].active = 1;
         players[20].account = -1;
         fail(20, 4);
         return 20;
       },
       0},
  };
  for (const auto &c : cases) {
    reset();
    // Each case returns the player to test; the right password then decides the expected flag.
    int p = c.run();
    say(p, "/admin s3cret");
    EXPECT_EQ(players[p].admin, c.admin) << c.name;
    int carrying = -1;
    for (int k = 0; k < numofconnections; k++)
      if (connections[k].player == p) carrying = k;
    // The host's player has no connection, so only its player flag is checked.
    if (carrying >= 0) {
      EXPECT_EQ(connections[carrying].admin, c.admin) << c.name;
    }
  }
}

// "/ban n" asks "<name> n ban?" and holds n as the pending ban; "/bany v" writes v into that
// account's ban and replies; "/bann" cancels. Only accounts 0..3 are accepted here, and only
// administrators.
TEST_F(chatcommands, BansGiftsAndCheats) {
  struct {
    const char *name;
    int admin;
    std::vector<const char *> lines;
    int bannedaccount, banvalue;
    std::vector<std::string> replies;
    // A "/bany" with no number leaves the ban waiting, as in the case with pending 2.
    int pending = -1;  // the ban still waiting for its confirmation
  } cases[] = {
      {"ban then confirm", 1, {"/ban 3", "/bany 600"}, 3, 600, {"Dora 3 ban?", "Dora 3 banned 600"}},
      {"cancelled", 1, {"/ban 3", "/bann", "/bany 600"}, -1, 0, {"Dora 3 ban?"}},
      {"confirm without a ban", 1, {"/bany 600"}, -1, 0, {}},
      {"account out of range", 1, {"/ban 4", "/bany 600"}, -1, 0, {}},
      {"negative account", 1, {"/ban -1", "/bany 600"}, -1, 0, {}},
      {"no number", 1, {"/ban x", "/bany 600"}, -1, 0, {}},
      {"confirm without a number", 1, {"/ban 2", "/bany", "/bany x"}, -1, 0, {"Carl 2 ban?"}, 2},
      {"not an administrator", 0, {"/ban 3", "/bany 600"}, -1, 0, {}},
      {"confirmed once only", 1, {"/ban 1", "/bany 5", "/bany 9"}, 1, 5, {"Bob 1 ban?", "Bob 1 banned 5"}},
      {"godmode", 1, {"/godmode", "/godmode"}, -1, 0, {"godmode on", "godmode off"}},
  };
  for (const auto &c : cases) {
    reset();
    players[2].admin = c.admin;
    for (const char *line : c.lines) EXPECT_EQ(say(2, line), 1) << c.name;
    // Every account but the banned one must keep a ban of 0.
    for (int a = 0; a < 4; a++) EXPECT_EQ(accounts[a].ban, a == c.bannedaccount ? c.banvalue : 0) << c.name << " " << a;
    EXPECT_EQ(replies(), c.replies) << c.name;
    EXPECT_EQ(pendingban, c.pending) << c.name;
  }
}

TEST_F(chatcommands, GiveCashAndRestart) {
  players[1].admin = 1;
  join(5, 2, 0x0a000005u);  // a second player bound to account 2
  players[6] = players[5];
  players[6].active = 0;  // a left player is not paid
  // Account 2 goes from 1000 to 500 and replies "Carl(2) -500 cash"; the active players bound to
  // it, 3 and 5, end with 0 money, while inactive player 6 and the giver keep 500.
  say(1, "/give 2 -500");
  EXPECT_EQ(accounts[2].money, 500);
  EXPECT_EQ(players[3].money, 0);
  EXPECT_EQ(players[5].money, 0);
  EXPECT_EQ(players[6].money, 500);
  EXPECT_EQ(players[1].money, 500);
  EXPECT_EQ(replies(), std::vector<std::string>{"Carl(2) -500 cash"});

  messages.clear();
  // "/give " takes account 0 and amount 0, replying "Alice(0) 0 cash"; account 7 is outside the
  // four accounts and gets no reply.
  say(1, "/give ");  // missing numbers count as 0
  say(1, "/give 7 100");
  EXPECT_EQ(replies(), std::vector<std::string>{"Alice(0) 0 cash"});
  // 2147483000 + 1000000 would overflow an int, so the sum stops at 2147483647.
  accounts[1].money = 2147483000;
  say(1, "/give 1 1000000");
  EXPECT_EQ(accounts[1].money, 2147483647) << "held within the 32-bit range";

  // "/cash" adds 100000 to the administrator's money: 500 becomes 100500.
  say(1, "/cash");
  EXPECT_EQ(players[1].money, 100500);
  // A non-administrator's "/cash" is still swallowed but pays nothing.
  EXPECT_EQ(say(3, "/cash"), 1);
  EXPECT_EQ(players[3].money, 0) << "not an administrator";
  restartrequest = 0;
  say(1, "/resetgame");
  EXPECT_EQ(restartrequest, 1);

  messages.clear();
  // "/message" writes the rest of the line with source 0, so replies() stays empty while messages
  // holds it.
  say(1, "/message Round over soon");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].source, 0);
  EXPECT_EQ(messages[0].text, "Round over soon");
}

TEST_F(chatcommands, KickTakesTheLaterOfTwoSharedNames) {
  players[1].admin = 1;
  int first = join(5, 3, 0x0a000005u);
  int second = join(6, 3, 0x0a000006u);
  join(7, 2, 0x0a000007u);
  ASSERT_LT(first, second);
  auto kicks = [] { return std::vector<uint32_t>(kicklist, kicklist + numofkicks); };
  say(1, "/kick Dora");
  EXPECT_EQ(kicks(), std::vector<uint32_t>{0x0a000006u});
  EXPECT_GE(connections[second].silent, silentticks) << "dropped in the next tick's receive";
  EXPECT_EQ(connections[first].silent, 0);
  say(1, "/kick Dor");
  say(1, "/kick dora");
  say(3, "/kick Carl");
  EXPECT_EQ(kicks(), std::vector<uint32_t>{0x0a000006u}) << "exact names, administrators only";
  say(3, "/clearkick");
  EXPECT_EQ(numofkicks, 1) << "administrators only";
  say(1, "/clearkick");
  EXPECT_EQ(numofkicks, 0);
}

TEST_F(chatcommands, ListsOfConnectionsAndHumans) {
  players[1].admin = 1;
  // Players 13..44 take connections 3..34 with accounts k%4, so connection k carries account k%4.
  for (int k = 3; k < 35; k++) join(10 + k, k % 4, 0x0b000000u + uint32_t(k));
  connections[32].player = -1;  // a connection being dropped is not listed
  say(1, "/list4");
  // A page n lists connections 10(n-1)..10n-1: page 4 is 30 (Carl 2), 31 (Dora 3), 32 skipped, 33
  // (Bob 1), 34 (Carl 2), in the form "name  account".
  EXPECT_EQ(replies(), (std::vector<std::string>{"Carl  2", "Dora  3", "Bob  1", "Carl  2"}));
  messages.clear();
  say(1, "/list1");
  EXPECT_EQ(replies().size(), 10u);
  EXPECT_EQ(replies()[0], "Alice  0");

  messages.clear();
  humans[0].active = 1;
  humans[0].player = -1;
  humans[4].active = 1;
  humans[4].player = 2;
  humans[12].active = 1;
  say(1, "/hlist");
  // Humans 0 and 4 appear as "index:player", with the player's name after it when the player is 0
  // or above.
  EXPECT_EQ(replies(), (std::vector<std::string>{"0:-1", "4:2 Bob"}));
}

TEST_F(chatcommands, TheFilterReplacesTheWordAndCutsTheLine) {
  char text[requesttextsize];
  snprintf(text, sizeof text, "you WANKER, you wanker");
  // The line holds "wanker" in some case, so it returns 0 to be said aloud, but as "i'm an idiot",
  // the original kept in the speaker's typedline.
  EXPECT_EQ(hostchatcommand(2, text), 0);
  EXPECT_STREQ(text, "i'm an idiot");
  EXPECT_STREQ(players[2].typedline, "you WANKER, you wanker") << "kept for its speaker";

  snprintf(text, sizeof text, "hello");
  EXPECT_EQ(hostchatcommand(2, text), 0);
  EXPECT_STREQ(text, "hello");
  EXPECT_STREQ(players[2].typedline, "") << "a clean line clears it";

  // "wanke" lacks the final letter and passes unchanged.
  snprintf(text, sizeof text, "wanke");
  hostchatcommand(2, text);
  EXPECT_STREQ(text, "wanke");

  char longline[80];
  memset(longline, 'a', sizeof longline);
  longline[sizeof longline - 1] = 0;
  hostchatcommand(2, longline);
  // A line of 79 letters comes back cut to 63.
  EXPECT_EQ(strlen(longline), 63u);

  snprintf(text, sizeof text, "/cash");
  // Player -1's "/cash" is neither swallowed nor answered.
  EXPECT_EQ(hostchatcommand(-1, text), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(chatcommands, ChatRequestsPassTheFilterAndTheCommands) {
  // With the commands registered, chat requests pass through the commands and the filter: "/cash"
  // pays 100000 and writes nothing, and the filtered line is the one message.
  registerchatcommands();
  players[2].admin = 1;
  queuerequest(2, requestchat, 5, 1, "/cash");
  queuerequest(2, requestchat, 10, 1, "you wanker");
  processplayerrequests(2);
  EXPECT_EQ(players[2].money, 100500);
  ASSERT_EQ(messages.size(), 1u) << "the command is not said";
  EXPECT_EQ(messages[0].text, "i'm an idiot");
}

}  // namespace

namespace {

// The cheats that act on the administrator's human: player 2 (admin) with a human at the
// origin on flat ground, the item and helicopter types filled.
class chatcheats : public itemtest::itemfixture {
 protected:
  void SetUp() override {
    itemfixture::SetUp();
    inithelicoptertype();
    // Player 2 is an administrator with account -1 and a human standing at the origin.
    memset(players, 0, sizeof players);
    players[2].active = 1;
    players[2].admin = 1;
    players[2].account = -1;
    players[2].human = standinghuman(0, 0, 2);
    ASSERT_GE(players[2].human, 0);
  }
  void TearDown() override {
    // Command state, players and objects are cleared before the item fixture tears down, so the
    // spawned helicopter does not reach the next test.
    resetchatcommands();
    memset(players, 0, sizeof players);
    memset(objects, 0, sizeof objects);
    itemfixture::TearDown();
  }
  static void say(const char *line) {
    char text[requesttextsize];
    snprintf(text, sizeof text, "%s", line);
    hostchatcommand(2, text);
  }
};

TEST_F(chatcheats, ArmPhoneAndHelicopter) {
  const human &hu = humans[players[2].human];
  // "/arm" puts one M16 in slot list 0 and four M16 magazines in the other slot lists.
  say("/arm");
  ASSERT_EQ(hu.slotlists[0].count, 1);
  EXPECT_EQ(items[hu.slotlists[0].items[0]].type, itemm16);
  int magazines = 0;
  for (int s = 1; s < numofslotlists; s++)
    for (int k = 0; k < hu.slotlists[s].count; k++) magazines += items[hu.slotlists[s].items[k]].type == itemm16magazine;
  EXPECT_EQ(magazines, 4);

  // An earlier test phone in a call: the call ends at the other end, the old phone goes.
  int old = make(itemcellphone, 5, 1, 5), other = make(itemcellphone, 9, 1, 9);
  items[old].phonenumber = 6666;
  items[old].callpartner = other;
  items[old].phonestate = items[other].phonestate = 3;
  items[other].callpartner = old;
  items[other].shownnumber = 6666;
  itemtest::infoevents.clear();
  // A new phone in slot list 6 takes number 6666 from the earlier phone; that phone's partner
  // leaves the call (state 0, partner -1, shown number 0) with one info event.
  say("/phone");
  EXPECT_EQ(items[old].despawn, 0);
  EXPECT_EQ(items[other].phonestate, 0);
  EXPECT_EQ(items[other].callpartner, -1);
  EXPECT_EQ(items[other].shownnumber, 0);
  EXPECT_EQ(itemtest::infoevents, std::vector<int>{other});
  ASSERT_EQ(hu.slotlists[6].count, 1);
  int phone = hu.slotlists[6].items[0];
  EXPECT_NE(phone, old);
  EXPECT_EQ(items[phone].type, itemcellphone);
  EXPECT_EQ(items[phone].phonenumber, 6666);

  say("/heli");
  int heli = -1;
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active) heli = o;
  ASSERT_GE(heli, 0);
  EXPECT_EQ(objects[heli].type, helicopter);
  const humanbone &pelvis = hu.bones[0];
  float expected[3];
  // The helicopter is expected within 1 unit of the pelvis position less 4 times rows 6..8 of the
  // pelvis bone.
  for (int k = 0; k < 3; k++) expected[k] = pelvis.position[k] - 4 * pelvis.rows[6 + k];
  EXPECT_LT(distance(objects[heli].position, expected), 1.0f);

  // Without a human the three do nothing.
  players[2].human = -1;
  // With no human, "/arm" and "/phone" leave the count of active items unchanged.
  int before = 0, after = 0;
  for (const item &it : items) before += it.active;
  say("/arm");
  say("/phone");
  for (const item &it : items) after += it.active;
  EXPECT_EQ(after, before);
}

}  // namespace

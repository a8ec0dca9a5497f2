// Player requests: stale menu choices, the team menu (a change of team only from the
// civilians), the purchase limits, the banks (small notes, deposits, the corporation's
// funds and handing in a disk), the keys at a held Cash bundle and Cell Phone, chat lines
// and bans.
#include "frame/inputstate.h"
#include "tests/gameplay/gamefixture.h"

using namespace qv;
using namespace gametest;

namespace {

class requests : public gamefixture {
 protected:
  int p = -1, h = -1;
  void SetUp() override {
    gamefixture::SetUp();
    float at[3];
    hqcentre(0, at);
    p = addplayer(0, at);
    h = players[p].human;
    ASSERT_GE(h, 0);
    roundstate = 2;
  }
  // One click or key at a person's pace, then the game step takes it.
  void menu(int id, int choice, const char *text = "") {
    players[p].requestcooldown = 0;
    queuerequest(p, requestmenu, id, choice, text);
    processplayerrequests(p);
  }
  void key(int item, int code) {
    players[p].requestcooldown = 0;
    queuerequest(p, requestkey, item, code, "");
    processplayerrequests(p);
  }
  int inhand(int type, int hand) {
    int i = createitem(type, humans[h].position, nullptr, gametest::identity);
    EXPECT_EQ(moveitem(i, -1, h, hand), 1);
    return i;
  }
  int held(int hand) { return humans[h].slotlists[hand].count ? humans[h].slotlists[hand].items[0] : -1; }
};

TEST_F(requests, AChoiceOfAMenuThatIsNotOpenIsDropped) {
  players[p].menuid = 3;
  menu(9, 1);
  EXPECT_EQ(players[p].menuid, 3);
  menu(3, 2);
  EXPECT_EQ(players[p].menuid, 5);
  menu(3, 1);  // stale: menu 5 is open now
  EXPECT_EQ(players[p].menuid, 5);
  menu(5, 16);
  EXPECT_EQ(players[p].menuid, 3);
}

TEST_F(requests, TeamMenuChangesTeamOnlyFromTheCivilians) {
  deletehuman(h);
  roundstate = 1;
  players[p].team = 0;
  players[p].shares = 50;
  players[p].menuid = 2;
  menu(2, 2);
  EXPECT_EQ(players[p].team, 0) << "a member would carry its shares into another corporation";
  EXPECT_EQ(players[p].shares, 50);
  menu(2, 4);
  EXPECT_EQ(players[p].team, civilianteam);
  EXPECT_EQ(players[p].shares, 0) << "choice 4 sells first";
  menu(2, 3);
  EXPECT_EQ(players[p].team, 2);
  menu(2, 5);
  EXPECT_EQ(players[p].ready, 1);
  roundstate = 2;
  players[p].team = civilianteam;
  menu(2, 1);
  EXPECT_EQ(players[p].team, civilianteam) << "only during the pre-round";
}

TEST_F(requests, TheTenthPurchaseOfAPeriodWorksAndTheEleventhIsRefused) {
  struct testcase {
    int menuid, choice, type;
  } cases[] = {
      {4, 1, item9mm}, {4, 4, itemm16}, {5, 2, itemmp5magazine}, {7, 1, itembandage},
  };
  for (const testcase &c : cases) {
    clearitems();
    for (slotlist &l : humans[h].slotlists) l.count = 0;
    players[p].purchases = 8;
    players[p].money = 1000000;
    int before = players[p].money;
    players[p].menuid = c.menuid;
    menu(c.menuid, c.choice);
    menu(c.menuid, c.choice);
    EXPECT_EQ(players[p].purchases, 10) << c.type;
    int price = itemtypes[c.type].price;
    EXPECT_EQ(players[p].money, before - 2 * price) << c.type;
    EXPECT_EQ(countitems(c.type), 2) << c.type;
    menu(c.menuid, c.choice);
    EXPECT_EQ(countitems(c.type), 2) << "the eleventh " << c.type;
    EXPECT_EQ(players[p].money, before - 2 * price);
  }
}

TEST_F(requests, EquipmentOnlyInsideTheOwnBaseAndNotOnDebt) {
  players[p].menuid = 7;
  players[p].money = 5000;
  menu(7, 2);
  EXPECT_EQ(countitems(itembriefcase), 1);
  EXPECT_EQ(held(0) >= 0 && items[held(0)].type == itembriefcase, true) << "a Briefcase goes to the hands";
  players[p].team = 1;  // now outside its base
  menu(7, 1);
  EXPECT_EQ(countitems(itembandage), 0);
  players[p].team = 0;
  players[p].money = -5;
  menu(7, 1);
  EXPECT_EQ(countitems(itembandage), 0);
}

TEST_F(requests, BankWithdrawalsKeepTheSmallNoteLimit) {
  players[p].menuid = 13;
  players[p].money = 10000;
  players[p].smallnotes = 39;
  menu(13, 1);  // $5 into the empty right hand
  ASSERT_GE(held(0), 0);
  EXPECT_EQ(cashvalue(held(0)), 5);
  EXPECT_EQ(players[p].money, 9995);
  EXPECT_EQ(players[p].smallnotes, 40);
  menu(13, 1);  // refused
  EXPECT_EQ(cashvalue(held(0)), 5);
  EXPECT_EQ(players[p].money, 9995);
  menu(13, 3);  // $20 goes into the held bundle at position 0
  EXPECT_EQ(cashvalue(held(0)), 25);
  EXPECT_EQ(players[p].money, 9975);
  menu(13, 6);
  EXPECT_EQ(cashvalue(held(0)), 1025);
  players[p].money = 50;
  menu(13, 6);  // not enough money
  EXPECT_EQ(cashvalue(held(0)), 1025);
  // With anything else in the right hand nothing happens.
  int bundle = held(0);
  removeitemfromslot(bundle, h, 0);
  inhand(itembandage, 0);
  menu(13, 3);
  EXPECT_EQ(players[p].money, 50);
  deleteitem(bundle);
}

TEST_F(requests, DepositingABundleOfAFiveAndAThousandAdds1005) {
  int bundle = inhand(itemcash2, 0);
  items[bundle].billcodes = 1u | (6u << 3);
  items[bundle].lastbill = 1;
  ASSERT_EQ(cashvalue(bundle), 1005);
  players[p].menuid = 13;
  players[p].money = 100;
  menu(13, 7);
  EXPECT_EQ(players[p].money, 1105);
  EXPECT_FALSE(items[bundle].active);
}

TEST_F(requests, CorporationBankingPaysFromTheFundsTakesCashAsIncomeAndHandsInADisk) {
  players[p].menuid = 12;
  stocks[0].funds = 30;
  menu(12, 3);
  EXPECT_EQ(stocks[0].funds, 10);
  EXPECT_EQ(cashvalue(held(0)), 20);
  menu(12, 3);
  EXPECT_EQ(stocks[0].funds, 10) << "not enough funds";
  float before = stocks[0].price;
  menu(12, 7);  // the $20 bill becomes the corporation's income
  EXPECT_EQ(held(0), -1);
  EXPECT_GT(stocks[0].price, before);
  // A disk of an open mission completes the deal.
  int disk = inhand(itemgreendisk, 0);
  mission &m = corporations[0].missions[2];
  m = {};
  m.active = 1;
  m.dealid = 9;
  m.disk = disk;
  m.value = 1000;
  int money = players[p].money;
  menu(12, 7);
  EXPECT_EQ(m.active, 0);
  EXPECT_EQ(players[p].money, money + 1000);
  EXPECT_EQ(items[disk].despawn, 0);
}

TEST_F(requests, KeysAtAHeldCashBundleMoveTheCursorAndTakeBillsOut) {
  int bundle = inhand(itemcash2, 0);
  items[bundle].billcodes = 1u | (3u << 3) | (6u << 6);  // $5, $20, $1000
  items[bundle].lastbill = 2;
  key(bundle, 0);
  EXPECT_EQ(items[bundle].selectedbill, 1);
  key(bundle, 0);
  key(bundle, 0);
  EXPECT_EQ(items[bundle].selectedbill, 2) << "held at the last bill";
  key(bundle, 2);  // the $1000 bill into the empty left hand
  ASSERT_GE(held(1), 0);
  EXPECT_EQ(cashvalue(held(1)), 1000);
  EXPECT_EQ(cashvalue(bundle), 25);
  EXPECT_EQ(items[bundle].selectedbill, 1);
  key(bundle, 1);
  key(bundle, 1);
  EXPECT_EQ(items[bundle].selectedbill, 0);
  key(bundle, 2);  // the $5 bill joins the bundle in the left hand
  EXPECT_EQ(cashvalue(held(1)), 1005);
  EXPECT_EQ(cashvalue(bundle), 20);
  key(bundle, 2);  // the last bill: the bundle goes
  EXPECT_FALSE(items[bundle].active);
  EXPECT_EQ(cashvalue(held(1)), 1025);
  // An item that is not held first in a hand is ignored.
  const float there[3] = {0, 0, 0};
  int loose = createitem(itemcash2, there, nullptr, gametest::identity);
  key(loose, 2);
  EXPECT_TRUE(items[loose].active);
}

TEST_F(requests, DigitsAtAPhoneCountOnlyWhileDialling) {
  dialtonesound = 40;
  int phone = inhand(itemcellphone, 1);
  items[phone].phonestate = 0;
  key(phone, 4);
  EXPECT_EQ(items[phone].dialled, 0);
  EXPECT_TRUE(events().sounds.empty());
  items[phone].phonestate = 1;
  items[phone].cooldown = 3;
  key(phone, 4);
  EXPECT_EQ(items[phone].dialled, 0) << "the cooldown refuses digits";
  items[phone].cooldown = 0;
  key(phone, 4);
  key(phone, 2);
  key(phone, 12);
  EXPECT_EQ(items[phone].dialled, 42);
  EXPECT_EQ(items[phone].shownnumber, 42);
  ASSERT_EQ(events().sounds.size(), 2u);
  EXPECT_EQ(events().sounds[1].sound, 42);
  EXPECT_EQ(events().iteminfos.size(), 2u);
  dialtonesound = -1;
}

// A client may queue a whole ring of digits in one tick: the number keeps its four
// digits (the phone's step takes it at 1000 or more) and later digits are refused, so
// the field never overflows.
TEST_F(requests, APhoneTakesFourDigitsAndRefusesTheRestOfATick) {
  dialtonesound = 40;
  int phone = inhand(itemcellphone, 0);
  items[phone].phonestate = 1;
  for (int digit : {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9}) queuerequest(p, requestkey, phone, digit, "");
  // The host takes them at a person's pace, over a few ticks before the phone's step runs.
  for (int tick = 0; tick < 4; tick++) {
    players[p].requestcooldown = 0;
    processplayerrequests(p);
  }
  EXPECT_EQ(players[p].requests.read, players[p].requests.write) << "every digit was taken or refused";
  EXPECT_EQ(items[phone].dialled, 1234);
  EXPECT_EQ(items[phone].shownnumber, 1234);
  EXPECT_EQ(events().sounds.size(), 4u) << "a tone for each digit taken";
  EXPECT_EQ(events().iteminfos.size(), 4u);
  // The phone's step takes the number; the lock over, the next number starts afresh.
  updateitemstates();
  EXPECT_EQ(items[phone].dialled, 0);
  items[phone].cooldown = 0;
  key(phone, 7);
  EXPECT_EQ(items[phone].dialled, 7);
  dialtonesound = -1;
}

TEST_F(requests, ChatLinesAreSpokenByTheHumanTheCallerOrThePlayer) {
  auto say = [&](const char *line) {
    events().messages.clear();
    queuerequest(p, requestchat, 0, 2, line);
    processplayerrequests(p);
  };
  say("hello");
  ASSERT_EQ(events().messages.size(), 1u);
  EXPECT_EQ(events().messages[0].source, 1);
  EXPECT_EQ(events().messages[0].speaker, h);
  EXPECT_EQ(events().messages[0].volume, 2);
  // On a call the line is heard at the other end too.
  int phone = inhand(itemcellphone, 0);
  const float there[3] = {100, 30, 100};
  int other = createitem(itemcellphone, there, nullptr, gametest::identity);
  items[phone].callpartner = other;
  items[other].callpartner = phone;
  say("on the phone");
  ASSERT_EQ(events().messages.size(), 2u);
  EXPECT_EQ(events().messages[1].source, 2);
  EXPECT_EQ(events().messages[1].speaker, other);
  // The dead and everybody during an intermission speak as the player.
  roundstate = 3;
  say("gg");
  ASSERT_EQ(events().messages.size(), 1u);
  EXPECT_EQ(events().messages[0].source, 0);
  EXPECT_EQ(events().messages[0].speaker, p);
  roundstate = 2;
  humans[h].health = 0;
  say("ugh");
  EXPECT_EQ(events().messages[0].source, 0);
  // A chat command takes its line.
  requesthooks.chatcommand = [](int, char *line) { return line[0] == '/' ? 1 : 0; };
  say("/kick");
  EXPECT_TRUE(events().messages.empty());
}

int bans[8];
TEST_F(requests, BansOnlyFromAnAdministratorAndOnlyForAnExistingAccount) {
  requesthooks.accountcount = [] { return 3; };
  requesthooks.accountname = [](int) { return "Zed"; };
  requesthooks.setban = [](int a, int t) { bans[a] = t; };
  struct testcase {
    int admin, account, time, banned;
  } cases[] = {
      {0, 1, 5, 0}, {1, 1, 5, 1}, {1, 3, 5, 0}, {1, -1, 5, 0}, {1, 2, -1, 0}, {1, 0, 0, 1},
  };
  for (const testcase &c : cases) {
    for (int &b : bans) b = -7;
    events().messages.clear();
    players[p].admin = c.admin;
    queuerequest(p, requestban, c.account, c.time, "");
    processplayerrequests(p);
    int index = c.account >= 0 && c.account < 8 ? c.account : 0;
    EXPECT_EQ(bans[index] == c.time, c.banned == 1) << c.admin << " " << c.account << " " << c.time;
    EXPECT_EQ(events().messages.size(), size_t(c.banned));
    if (c.banned) {
      EXPECT_EQ(events().messages[0].source, 4);
      EXPECT_EQ(events().messages[0].text, "Zed " + std::to_string(c.account) + " banned " + std::to_string(c.time));
    }
  }
}

TEST_F(requests, TheRingDrainsInOrderAndAFullRingRefusesMore) {
  players[p].menuid = 3;
  for (int i = 0; i < 70; i++) queuerequest(p, requestchat, 0, 0, "x");
  int queued = (players[p].requests.write - players[p].requests.read) & (numofrequests - 1);
  EXPECT_EQ(queued, numofrequests - 1);
  for (int t = 0; t < numofrequests; t++) {
    players[p].chatcooldown = 0;  // a second between lines
    processplayerrequests(p);
  }
  EXPECT_EQ(players[p].requests.read, players[p].requests.write);
  EXPECT_EQ(events().messages.size(), size_t(numofrequests - 1));
  // Positions from the wire may be anything: they are taken modulo the ring.
  players[p].requests.read = 1000;
  players[p].requests.write = 1001;
  processplayerrequests(p);
  EXPECT_EQ(players[p].requests.read, players[p].requests.write & (numofrequests - 1));
}

// The local controls' readers queue what the host's step then does: digits pressed this
// tick at a dialling phone, wheel steps and R at a Cash bundle.
TEST_F(requests, PhoneKeysAndTheCashWheelQueueRequestsTheHostCarriesOut) {
  memset(keystate, 0, sizeof keystate);
  memset(oldkeystate, 0, sizeof oldkeystate);
  int phone = inhand(itemcellphone, 1);
  items[phone].phonestate = 1;
  keystate[98] = 1;  // keypad 0
  keystate[31] = 1;  // top-row 2
  keystate[89] = 1;  // keypad 1, held since the last tick: not pressed
  oldkeystate[89] = 1;
  phonekeys(p, phone);
  processplayerrequests(p);
  EXPECT_EQ(items[phone].dialled, 2) << "0 then 2";
  EXPECT_EQ(items[phone].shownnumber, 2);
  memset(keystate, 0, sizeof keystate);
  memset(oldkeystate, 0, sizeof oldkeystate);
  int bundle = inhand(itemcash2, 0);
  items[bundle].billcodes = 1u | (2u << 3) | (3u << 6);  // $5, $10, $20
  items[bundle].lastbill = 2;
  mouse.wheelup = 2;
  mouse.wheeldown = 0;
  phonewheel(p, bundle);
  EXPECT_EQ(mouse.wheelup, 0) << "the steps are used up";
  processplayerrequests(p);
  EXPECT_EQ(items[bundle].selectedbill, 2);
  mouse.wheeldown = 1;
  keystate[21] = 1;  // R
  phonewheel(p, bundle);
  processplayerrequests(p);
  // Down to bill 1, then R with the selection the reader saw (2) takes out the bill under
  // the cursor, the $10, into the left hand... which holds the phone: nothing moves.
  EXPECT_EQ(cashvalue(bundle), 35);
  removeitemfromslot(phone, h, 1);
  keystate[21] = 0;
  phonewheel(p, bundle);
  keystate[21] = 1;
  phonewheel(p, bundle);
  processplayerrequests(p);
  EXPECT_EQ(cashvalue(held(1)), 10);
  EXPECT_EQ(cashvalue(bundle), 25);
  memset(keystate, 0, sizeof keystate);
}

TEST_F(requests, EnterCityPutsThePlayerInTheArrivalArea) {
  deletehuman(h);
  spawnarea = {{100, 30, 200}, {10, 4, 20}};
  players[p].menuid = 1;
  players[p].account = 4;
  menu(1, 1);
  int made = players[p].human;
  ASSERT_GE(made, 0);
  EXPECT_EQ(players[p].menuid, 0);
  EXPECT_EQ(humans[made].account, 4);
  EXPECT_FLOAT_EQ(humans[made].yaw, -3.14159265f / 2);
  EXPECT_GE(humans[made].position[0], 100.5f);
  EXPECT_LE(humans[made].position[0], 106);
}

// A player who floods the host is taken at a typist's pace: a burst of chat lines, then
// one a second, and a burst of clicks, then ten a second; the rest waits in the ring, in
// order, and nothing is lost that the ring holds.
TEST_F(requests, AFloodIsTakenAtThePaceOfAPerson) {
  struct pacecase {
    const char *name;
    int kind;
    int burst, persecond;
  };
  const pacecase cases[] = {{"chat lines", requestchat, 4, 1}, {"menu clicks", requestmenu, 10, 10}};
  gamemode = 0;  // no round ends meanwhile
  for (const pacecase &c : cases) {
    SCOPED_TRACE(c.name);
    players[p].chatcooldown = players[p].requestcooldown = 0;
    players[p].requests.read = players[p].requests.write = 0;
    players[p].menuid = 8;  // stocks: each click a finance event
    events() = {};
    for (int i = 0; i < 40; i++) queuerequest(p, c.kind, c.kind == requestchat ? 4 : 8, 1, "spam");
    auto taken = [&] { return (players[p].requests.read - 0) & (numofrequests - 1); };
    updategame();
    EXPECT_EQ(taken(), c.burst) << "the first tick";
    for (int t = 1; t < 120; t++) updategame();  // two seconds
    EXPECT_NEAR(taken(), c.burst + 2 * c.persecond, 1);
    for (int t = 0; t < 60 * 40; t++) updategame();
    EXPECT_EQ(taken(), 40) << "everything comes in the end";
  }
  gamemode = 3;
}

}  // namespace

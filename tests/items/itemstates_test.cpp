// Item states: the guns' trigger, chamber and cool-down rules, who may fire before a
// round runs, the phone calls, and the briefcase, burger and bandage.
#include "gameplay/gameplay.h"
#include "tests/items/itemfixture.h"
#include "world/cityrecords.h"

using namespace qv;
using itemtest::itemfixture;
using itemtest::infoevents;
using itemtest::shots;

namespace {

// The ticks of a pull (counted from 1) on which the gun fired.
std::vector<int> pull(int gun, int ticks) {
  // The trigger bit is set again before every update, so the trigger counts as held for the whole
  // pull. A tick is recorded once if the shot list grew during it, however many shots that tick
  // added.
  std::vector<int> fired;
  for (int t = 1; t <= ticks; t++) {
    size_t before = shots.size();
    items[gun].inputbits = 1;
    updateitemstates();
    if (shots.size() > before) fired.push_back(t);
  }
  return fired;
}
// Runs updates on which the test sets no input bit, so the trigger is not pressed on those ticks.
void release(int ticks) {
  for (int t = 0; t < ticks; t++) updateitemstates();
}

}  // namespace

// The field h keeps the holder made by the last call to armed, so a test can reach that human's
// player link.
class gunstest : public itemfixture {
 protected:
  int h = -1;
  // Builds a human at the origin that holds the gun in slot 0, with one magazine loaded into the
  // gun. It relies on the magazine's type coming straight after its gun's type, which the
  // type-table test checks. The chambered count is written into the gun's own rounds; the
  // automatic-fire test shows these add to the magazine's 30 rounds.
  int armed(int type, int chambered) {
    h = standinghuman(0, 0);
    int gun = make(type), mag = make(type + 1);
    moveitem(gun, -1, h, 0);
    moveitem(gun, mag, -1, 0);
    items[gun].rounds = chambered;
    return gun;
  }
};

TEST_F(gunstest, AutomaticFiresEveryIntervalWhileHeld) {
  // SetUp and TearDown are called by hand, so each case starts from a fresh world. In a worked
  // case the first shot comes on tick 2 and each later one 8 ticks after it, which is the AK-47's
  // fire interval in the type table. So 31 shots end on tick 2 + 30·8 = 242, well inside the
  // 400-tick pull.
  for (int chambered : {0, 1}) {
    SetUp();
    int gun = armed(itemak47, chambered);
    std::vector<int> fired = pull(gun, 400);
    // This is an ASSERT so that a short list stops the case before fired[0] and fired[k] are read.
    ASSERT_EQ(int(fired.size()), 30 + chambered) << "chambered " << chambered;
    EXPECT_EQ(fired[0], 2) << "the second tick of the pull";
    for (size_t k = 1; k < fired.size(); k++) EXPECT_EQ(fired[k] - fired[k - 1], 8);
    // Bullet type 0 is the AK-47's bullettype in the type table.
    EXPECT_EQ(shots[0].type, 0);
    EXPECT_EQ(shots[0].gun, gun);
    EXPECT_EQ(bulletcount, 30 + chambered) << "a bullet for every shot";
    TearDown();
  }
}

// Held for 40 ticks, each handgun fires only once: the Magnum on tick 6 and the 9mm on tick 2.
// After a one-tick release the next pull fires on the same tick again, so the delay runs from the
// start of the pull.
TEST_F(gunstest, HandgunsFireOncePerPull) {
  struct row {
    int type, tick;
  } rows[] = {{itemmagnum, 6}, {item9mm, 2}};
  for (const row &r : rows) {
    SetUp();
    int gun = armed(r.type, 0);
    EXPECT_EQ(pull(gun, 40), std::vector<int>{r.tick}) << "type " << r.type;
    release(1);
    EXPECT_EQ(pull(gun, 10), std::vector<int>{r.tick}) << "release clears the cool-down";
    TearDown();
  }
}

TEST_F(gunstest, EmptyOrUnheldGunsDoNotFire) {
  int gun = armed(itemak47, 0);
  // contents[0] is the magazine that armed loaded. A move with no container and no holder leaves
  // it loose, and with the gun's own rounds at 0 nothing is left to fire.
  moveitem(items[gun].contents[0], -1, -1, 0);
  EXPECT_TRUE(pull(gun, 30).empty()) << "no magazine";
  // This gun has a round of its own but no holder, so having ammunition alone does not let it
  // fire.
  int loose = make(itemm16);
  items[loose].rounds = 1;
  EXPECT_TRUE(pull(loose, 30).empty()) << "nobody holds it";
}

// Who may fire before a round runs, by the rule the game registers: a player with a team
// and the manager flag that the round game gives one player; a corporation's post (the
// world game's manager) is not that flag.
TEST_F(gunstest, BeforeTheRoundOnlyManagersFire) {
  // round is the value written to roundstate, team is the player's team (-1 for none), flag is the
  // player's manager field, and post sets corporations[team].manager to the player. post is only
  // set together with a team of 0 or more, because it indexes corporations by team.
  struct testcase {
    const char *name;
    int round, team, flag, post;
    bool fires;
  } cases[] = {
      {"the manager in the pre-round", 1, 0, 1, 0, true},
      {"a member in the pre-round", 1, 0, 0, 0, false},
      {"a member holding its corporation's post", 1, 1, 0, 1, false},
      {"the manager flag without a team", 1, -1, 1, 0, false},
      {"the manager in the intermission", 3, 2, 1, 0, true},
      {"a member while the round runs", 2, 0, 0, 0, true},
  };
  for (const testcase &c : cases) {
    SetUp();
    // The game's item hooks are registered for each case, because they hold the rule under test.
    // gamemode 3 is the round game.
    registeritemhooks();
    gamemode = 3;
    roundstate = c.round;
    int gun = armed(itemak47, 1);
    humans[h].player = 4;
    players[4] = player{};
    players[4].active = 1;
    players[4].team = c.team;
    players[4].manager = c.flag;
    // Every post is cleared first, so a post left over from an earlier case cannot decide this
    // one.
    for (corporation &corp : corporations) corp.manager = -1;
    if (c.post) corporations[c.team].manager = 4;
    // Three ticks are enough to cover the AK-47's first shot on tick 2 from a chambered round.
    EXPECT_EQ(!pull(gun, 3).empty(), c.fires) << c.name;
    // The player slot, the posts, and afterwards gamemode and roundstate are reset by hand,
    // because these globals outlive each case.
    players[4] = player{};
    for (corporation &corp : corporations) corp.manager = -1;
    TearDown();
  }
  gamemode = 0;
  roundstate = 0;
}

TEST_F(gunstest, ShotKicksTheGunBack) {
  // The AK-47's muzzle speed is 640/60 ≈ 10.67, so a bullet fired along -z gets a z velocity near
  // -10.67, below the -10 bound.
  int gun = armed(itemak47, 1);
  pull(gun, 2);
  ASSERT_EQ(shots.size(), 1u);
  // The barrel points along -z: the bullet flies -z and the gun is pushed +z.
  EXPECT_LT(shots[0].velocity[2], -10);
  EXPECT_GT(items[gun].velocity[2], 0);
}

// ---------------------------------------------------------------------------

class phonetest : public itemfixture {
 protected:
  // SetUp gives a and b the numbers 1111 and 1112, so each test can dial one phone from the other.
  int a = -1, b = -1;
  void SetUp() override {
    itemfixture::SetUp();
    a = make(itemcellphone);
    b = make(itemcellphone);
    items[a].phonenumber = 1111;
    items[b].phonenumber = 1112;
  }
  // One update with the bit set, then one on which the test sets none, makes a full press and
  // release.
  void press(int p) {
    items[p].inputbits = 1;
    updateitemstates();
    updateitemstates();
  }
  // A press puts an idle phone into state 1, dialling. The number is then written into dialled,
  // and one more update places the call. Because the ASSERT sits in a helper, a failure returns
  // only from the helper, not from the test.
  void dial(int p, int number) {
    press(p);
    ASSERT_EQ(items[p].phonestate, 1);
    items[p].dialled = number;
    updateitemstates();
  }
};

// The caller names its partner as soon as it dials. The ringing phone keeps -1 until it answers
// and only shows the caller's number. After the answer both phones are in state 3, and a hang-up
// from either side clears both.
TEST_F(phonetest, CallRingAnswerHangUp) {
  dial(a, 1112);
  EXPECT_EQ(items[a].phonestate, 2);
  EXPECT_EQ(items[b].phonestate, 2);
  EXPECT_EQ(items[a].callpartner, b);
  EXPECT_EQ(items[b].callpartner, -1);
  EXPECT_EQ(items[b].shownnumber, 1111) << "the called phone shows the caller";
  press(b);
  EXPECT_EQ(items[a].phonestate, 3);
  EXPECT_EQ(items[b].phonestate, 3);
  EXPECT_EQ(items[b].callpartner, a);
  EXPECT_EQ(items[a].shownnumber, 1112);
  // The events are cleared here so that the count at the end covers only the hang-up.
  infoevents.clear();
  press(a);
  for (int p : {a, b}) {
    EXPECT_EQ(items[p].phonestate, 0);
    EXPECT_EQ(items[p].callpartner, -1);
    EXPECT_EQ(items[p].shownnumber, 0);
  }
  EXPECT_GE(infoevents.size(), 2u);
}

TEST_F(phonetest, UnansweredCallGivesUp) {
  dial(a, 1112);
  int ticks = 0;
  // tickcount is advanced by hand along with each update. The cap of 2000 ends the loop if the
  // call never gives up; the check expects about 768 ticks, give or take 2.
  while (items[a].phonestate == 2 && ticks < 2000) {
    updateitemstates();
    tickcount++;
    ticks++;
  }
  EXPECT_NEAR(ticks, 768, 2);
  EXPECT_EQ(items[b].phonestate, 0);
}

TEST_F(phonetest, NoSelfCallAndFirstPhoneGetsThrough) {
  // Dialling its own number leaves the phone dialling, with a cool-down of 180.
  dial(a, 1111);
  EXPECT_EQ(items[a].phonestate, 1) << "its own number: it keeps dialling";
  EXPECT_EQ(items[a].cooldown, 180) << "digits locked";
  int c = make(itemcellphone);
  items[c].phonenumber = 1113;
  dial(b, 1113);
  // a is still dialling after the self-call, so the number is written straight in instead of
  // pressing the phone again. Phone c is already ringing for b, so a stays in state 1.
  items[a].dialled = 1113;
  updateitemstates();
  EXPECT_EQ(items[b].phonestate, 2);
  EXPECT_EQ(items[a].phonestate, 1) << "the line is busy";
}

TEST_F(phonetest, DeletedPartnerEndsTheCall) {
  dial(a, 1112);
  // The next update makes the ringing phone notice that its caller is gone.
  deleteitem(a);
  updateitemstates();
  EXPECT_EQ(items[b].phonestate, 0) << "a ringing phone whose caller went stops ringing";
  // A new phone gets the caller's old number, so the second half can test a call that was
  // answered.
  a = make(itemcellphone);
  items[a].phonenumber = 1111;
  dial(a, 1112);
  press(b);
  ASSERT_EQ(items[a].phonestate, 3);
  deleteitem(b);
  updateitemstates();
  EXPECT_EQ(items[a].phonestate, 0) << "talking to a phone that went";
}

// ---------------------------------------------------------------------------

TEST_F(itemfixture, BriefcaseBurgerAndBandage) {
  int h = standinghuman(0, 0);
  int bc = make(itembriefcase);
  // Each use on a fresh press switches the item between the closed and the open briefcase type. An
  // update with the bit still set after the first one changes nothing.
  items[bc].inputbits = 1;
  updateitemstates();
  EXPECT_EQ(items[bc].type, itemopenbriefcase);
  items[bc].inputbits = 1;
  updateitemstates();
  EXPECT_EQ(items[bc].type, itemopenbriefcase) << "held use changes nothing more";
  // This update sets no bit, so the press after it counts as new and closes the case.
  updateitemstates();
  items[bc].inputbits = 1;
  updateitemstates();
  EXPECT_EQ(items[bc].type, itembriefcase);

  int burger = make(itemburger);
  moveitem(burger, -1, h, 0);
  humans[h].food = 50;
  int bites = 0;
  // The bit is set on every other tick, so each set tick is a fresh press. eattimer is counted
  // down by hand here, and ageitems runs on every step. The loop stops once the burger's eight
  // bites are used up, or after 2560 steps.
  for (int t = 0; t < 8 * 320 && items[burger].active; t++) {
    items[burger].inputbits = (t % 2 == 0) ? 1 : 0;
    int before = humans[h].food;
    updateitemstates();
    if (humans[h].eattimer > 0) humans[h].eattimer--;
    if (humans[h].food != before) bites++;
    ageitems();
  }
  EXPECT_FALSE(items[burger].active) << "eaten up";
  EXPECT_EQ(humans[h].food, 105) << "capped";

  // The wounded human stands at x 1 and the dead one at x -0.5. The bandage is made at (0, 1, 0)
  // between them.
  int hurt = standinghuman(1, 0), dead = standinghuman(-0.5f, 0);
  humans[hurt].health = 5;
  humans[hurt].bleeding = 1;
  humans[dead].health = -10;
  int band = make(itembandage, 0, 1, 0);
  for (int use = 0; use < 2; use++) {
    // Health is set back to 5 before each use, so the final value of 10 shows the effect of one
    // use. The bandage's capacity of 2 means it is gone after the second use.
    humans[hurt].health = 5;
    items[band].inputbits = 1;
    updateitemstates();
    updateitemstates();
    ageitems();
  }
  EXPECT_EQ(humans[hurt].health, 10);
  EXPECT_EQ(humans[hurt].bleeding, 0);
  EXPECT_EQ(humans[dead].health, -10) << "the dead are not treated";
  EXPECT_FALSE(items[band].active) << "two uses";
}

// Item places: the slot rules, containers, cash bills, the weapon kit, deletion and
// ageing, and a long random walk of moves that must keep both sides of every link equal.
#include <random>
#include <string>

#include "tests/items/itemfixture.h"

using namespace qv;
using itemtest::itemfixture;
using itemtest::itemevents;

namespace {

// Every link agrees with its other side: an item's holder and slot with the human's list,
// its container and slot with the container's contents, and nothing names a free record.
std::string placeerrors() {
  // Every mismatch found is appended with a separator, so one failing assert prints all of them.
  // An empty string means every link agrees.
  std::string e;
  auto say = [&](const std::string &s) { e += s + "; "; };
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    if (!it.active) continue;
    // An item is never held and contained at the same time.
    if (it.holder >= 0 && it.container >= 0) say("item " + std::to_string(i) + " held and contained");
    if (it.holder >= 0) {
      // A holder must be an active human, and the slot must be from 0 to 7. On a bad holder the
      // list check is skipped, because it would index slotlists out of range.
      if (it.holder >= maxhumans || !humans[it.holder].active || it.slot < 0 || it.slot > 7) {
        say("item " + std::to_string(i) + " bad holder");
        continue;
      }
      const slotlist &l = humans[it.holder].slotlists[it.slot];
      int n = 0;
      // The item must appear in its holder's list exactly once; a duplicate entry counts as an
      // error too.
      for (int k = 0; k < l.count; k++) n += l.items[k] == i;
      if (n != 1) say("item " + std::to_string(i) + " in its list " + std::to_string(n) + " times");
    }
    if (it.container >= 0) {
      const item &c = items[it.container];
      if (!c.active || it.slot < 0 || it.slot >= c.contentcount || c.contents[it.slot] != i)
        say("item " + std::to_string(i) + " not at its place in its container");
    }
    // Each content must point back to this item as its container and to its own index as its slot.
    for (int k = 0; k < it.contentcount; k++) {
      int c = it.contents[k];
      if (c < 0 || c >= maxitems || !items[c].active || items[c].container != i || items[c].slot != k)
        say("content " + std::to_string(k) + " of " + std::to_string(i) + " does not name it");
    }
  }
  for (int h = 0; h < maxhumans; h++) {
    if (!humans[h].active) continue;
    for (int s = 0; s < numofslotlists; s++) {
      const slotlist &l = humans[h].slotlists[s];
      // Lists 0 and 1 hold at most one item and the others at most two. This matches the slot
      // rules and the kit test's counts.
      if (l.count > (s < 2 ? 1 : 2)) say("list " + std::to_string(s) + " overfull");
      for (int k = 0; k < l.count; k++) {
        int i = l.items[k];
        if (i < 0 || i >= maxitems || !items[i].active || items[i].holder != h || items[i].slot != s)
          say("human " + std::to_string(h) + " list " + std::to_string(s) + " names " +
              std::to_string(i) + " wrongly");
      }
    }
  }
  return e;
}

}  // namespace

TEST_F(itemfixture, SlotRulesByListAndKind) {
  // For each row, three items of the type are offered to one slot in turn, and the expected
  // results are listed. Slot 2 takes two Magnums and refuses the third. Slots 8 and -1 are out of
  // range, so they refuse every item.
  struct row {
    int slot, type;
    int firstdone, seconddone, thirddone;
  } rows[] = {
      {0, itemak47, 1, 0, 0},            {1, itemcellphone, 1, 0, 0},
      {2, itemmagnum, 1, 1, 0},          {2, itemak47magazine, 0, 0, 0},
      {3, itembandage, 1, 1, 0},         {3, itemak47, 0, 0, 0},
      {6, itemak47magazine, 1, 1, 0},    {7, itemburger, 1, 1, 0},
      {7, item9mm, 0, 0, 0},             {8, itembandage, 0, 0, 0},
      {-1, itembandage, 0, 0, 0},
  };
  for (const row &r : rows) {
    SetUp();
    int h = standinghuman(0, 0);
    int want[3] = {r.firstdone, r.seconddone, r.thirddone};
    for (int n = 0; n < 3; n++) {
      int i = make(r.type);
      EXPECT_EQ(moveitem(i, -1, h, r.slot), want[n]) << "slot " << r.slot << " type " << r.type << " item " << n;
      // A refused item must keep a holder of -1.
      if (!want[n]) {
        EXPECT_EQ(items[i].holder, -1) << "a refused item stays where it was";
      }
    }
    EXPECT_EQ(placeerrors(), "");
    TearDown();
  }
}

TEST_F(itemfixture, ContainersTakeWhatFits) {
  int gun = make(itemak47), m1 = make(itemak47magazine), m2 = make(itemak47magazine);
  // In these calls a second argument of 0 or more names the item put into the first. The
  // assertions in the tests below confirm that the magazine's container becomes the gun.
  EXPECT_EQ(moveitem(gun, m1, -1, 0), 1);
  EXPECT_EQ(moveitem(gun, m2, -1, 0), 0) << "a gun takes one magazine";
  EXPECT_EQ(moveitem(gun, make(itemm16magazine), -1, 0), 0) << "a magazine of another gun";

  int open = make(itemopenbriefcase);
  // The open briefcase takes five bundles of either cash type and refuses a sixth.
  for (int n = 0; n < 5; n++) EXPECT_EQ(moveitem(open, make(n % 2 ? itemcash : itemcash2), -1, 0), 1);
  EXPECT_EQ(moveitem(open, make(itemcash), -1, 0), 0) << "a sixth cash bundle";
  EXPECT_EQ(items[open].contentcount, 5);
  int open2 = make(itemopenbriefcase);
  EXPECT_EQ(moveitem(open2, make(itemcash), -1, 0), 1);
  EXPECT_EQ(moveitem(open2, make(itemreddisk), -1, 0), 0) << "a disk once it holds anything";
  EXPECT_EQ(moveitem(make(itembriefcase), make(itemcash), -1, 0), 0) << "a closed briefcase";
  EXPECT_EQ(placeerrors(), "");
}

TEST_F(itemfixture, FilledContainerTakesHeldItemOutOfTheHand) {
  int h = standinghuman(0, 0);
  int gun = make(itemak47), mag = make(itemak47magazine);
  ASSERT_EQ(moveitem(gun, -1, h, 0), 1);
  // The magazine is first held in slot 1. Loading it into the gun must also remove it from that
  // list.
  ASSERT_EQ(moveitem(mag, -1, h, 1), 1);
  ASSERT_EQ(moveitem(gun, mag, -1, 0), 1);
  EXPECT_EQ(humans[h].slotlists[1].count, 0) << "the magazine left the hand list";
  EXPECT_EQ(items[mag].holder, -1);
  EXPECT_EQ(items[mag].container, gun);
  EXPECT_EQ(items[mag].slot, 0);
  EXPECT_EQ(placeerrors(), "");
}

TEST_F(itemfixture, TakingContentOutRenumbersTheOneThatFillsTheGap) {
  int open = make(itemopenbriefcase);
  int c[4];
  // Removal fills the gap with the last content. Taking c1 out of [c0, c1, c2, c3] leaves [c0, c3,
  // c2], with c3's slot changed to 1.
  for (int &x : c) ASSERT_EQ(moveitem(open, x = make(itemcash), -1, 0), 1);
  ASSERT_EQ(moveitem(c[1], -1, -1, 0), 1);
  EXPECT_EQ(items[open].contents[1], c[3]);
  EXPECT_EQ(items[c[3]].slot, 1) << "the last content moved into the gap";
  EXPECT_EQ(placeerrors(), "");
}

TEST_F(itemfixture, GiveWeaponFillsHandsAndBelt) {
  int h = standinghuman(0, 0);
  // The gun goes to slot 0, and the 4 magazines fill slot 1, then slot 3 with two, then slot 4.
  // Slot 2 is skipped because it refuses magazines, as the slot rules show.
  EXPECT_EQ(giveweapon(h, itemak47, 4), 1);
  const human &hu = humans[h];
  ASSERT_EQ(hu.slotlists[0].count, 1);
  EXPECT_EQ(items[hu.slotlists[0].items[0]].type, itemak47);
  int want[8] = {1, 1, 0, 2, 1, 0, 0, 0};
  for (int s = 0; s < 8; s++) EXPECT_EQ(hu.slotlists[s].count, want[s]) << "slot " << s;
  for (int s = 1; s < 8; s++)
    for (int k = 0; k < hu.slotlists[s].count; k++) EXPECT_EQ(items[hu.slotlists[s].items[k]].type, itemak47magazine);
  EXPECT_EQ(items[hu.slotlists[1].items[0]].rounds, 30) << "magazines start full";
  EXPECT_EQ(items[hu.slotlists[0].items[0]].rounds, 0) << "a gun starts empty";

  // A count past what the lists hold stops at slot 7 instead of walking beyond.
  int g = standinghuman(3, 0);
  // A count of 40 leaves slots 3 to 7 full with two each. That is the end of the lists, where the
  // fill stops.
  giveweapon(g, itemm16, 40);
  for (int s = 3; s < 8; s++) EXPECT_EQ(humans[g].slotlists[s].count, 2) << "slot " << s;
  // A holder of -1 makes giveweapon fail with 0.
  EXPECT_EQ(giveweapon(-1, itemak47, 3), 0);
  EXPECT_EQ(placeerrors(), "");
}

TEST_F(itemfixture, CashBills) {
  int c = make(itemcash);
  EXPECT_EQ(cashvalue(c), 1) << "a new bundle holds one dollar bill";
  // Each bill takes three bits, and lastbill is the index of the last bill. The list of bills
  // below shows that codes 2, 5 and 6 stand for 10, 100 and 1000, giving 1110. A new bundle's
  // single code 0 is one dollar.
  items[c].billcodes = 2 | 5 << 3 | 6 << 6;
  items[c].lastbill = 2;
  EXPECT_EQ(cashvalue(c), 1110);

  struct row {
    int position, code, done;
    int value;
  } inserts[] = {{3, 1, 1, 1115}, {0, 3, 1, 1135}, {-1, 3, 0, 1135}, {6, 3, 0, 1135}, {2, 8, 0, 1135},
                 {5, 4, 1, 1185}};
  for (const row &r : inserts) {
    EXPECT_EQ(insertcashbill(c, r.position, r.code), r.done) << "position " << r.position;
    EXPECT_EQ(cashvalue(c), r.value) << "position " << r.position;
  }
  // Bills: 20, 10, 100, 1000, 5, 50.
  EXPECT_EQ(removecashbill(c, 6), 0) << "beyond the last bill";
  EXPECT_EQ(removecashbill(c, -1), 0);
  // Index 2 holds the 100 bill, so 1185 − 100 = 1085.
  EXPECT_EQ(removecashbill(c, 2), 1);
  EXPECT_EQ(cashvalue(c), 1085);
  while (items[c].lastbill < 9) ASSERT_EQ(insertcashbill(c, 0, 0), 1);
  unsigned codes = items[c].billcodes;
  EXPECT_EQ(insertcashbill(c, 0, 0), 0) << "ten bills at most";
  EXPECT_EQ(items[c].billcodes, codes);

  int one = make(itemcash2);
  // Removing the only bill frees the item at once.
  EXPECT_EQ(removecashbill(one, 0), 1);
  EXPECT_FALSE(items[one].active) << "the last bill empties the bundle at once";
  EXPECT_EQ(removecashbill(one, 0), 0) << "so a second request cannot take it again";
}

TEST_F(itemfixture, DeletingAContainerDropsItsContents) {
  int open = make(itemopenbriefcase);
  int a = make(itemcash), b = make(itemcash);
  moveitem(open, a, -1, 0);
  moveitem(open, b, -1, 0);
  itemevents.clear();
  deleteitem(open);
  EXPECT_EQ(items[a].container, -1);
  EXPECT_EQ(items[b].container, -1);
  // The contents are released last first, and the container's event comes after them.
  EXPECT_EQ(itemevents, (std::vector<int>{b, a, open}));
  // These indices are out of range. They are only passed in, and nothing is checked beyond the
  // calls returning.
  deleteitem(-3);
  deleteitem(maxitems);

  // The variable is static so that the capture-less lambda can reach it.
  static int despawned;
  despawned = -1;
  itemhooks.despawnobject = [](int o) { despawned = o; };
  int key = make(itemkey);
  deleteitem(key);
  EXPECT_EQ(despawned, -1) << "a key with no vehicle";
  key = make(itemkey);
  items[key].keyobject = 12;
  deleteitem(key);
  EXPECT_EQ(despawned, 12) << "a key's vehicle goes with it";
}

TEST_F(itemfixture, TableFullAndReuse) {
  // On an empty table, make hands out indices in order. Once the table is full it returns -1, and
  // giveweapon fails because it cannot make its items.
  for (int i = 0; i < maxitems; i++) ASSERT_EQ(make(itemburger), i);
  EXPECT_EQ(make(itemburger), -1);
  int h = standinghuman(0, 0);
  EXPECT_EQ(giveweapon(h, itemak47, 3), 0);
  // Index 500 is freed while all the others stay taken, so it is the lowest free index and make
  // must reuse it.
  deleteitem(500);
  EXPECT_EQ(make(itemak47), 500) << "the lowest free index";
}

TEST_F(itemfixture, DroppedGunExpiresAfterItsMagazine) {
  gamemode = 0;
  int gun = make(itemak47), mag = make(itemak47magazine);
  moveitem(gun, mag, -1, 0);
  // Each step is one despawnstep pass over the active items followed by one ageitems. The magazine
  // goes after about 9000 steps, and the gun lasts about 9000 more.
  int steps = 0;
  while (items[mag].active && steps < 20000) {
    for (int i = 0; i < maxitems; i++)
      if (items[i].active) despawnstep(i);
    ageitems();
    steps++;
  }
  EXPECT_NEAR(steps, 9000, 2) << "the magazine in a dropped gun goes first";
  EXPECT_TRUE(items[gun].active);
  int more = 0;
  while (items[gun].active && more < 20000) {
    for (int i = 0; i < maxitems; i++)
      if (items[i].active) despawnstep(i);
    ageitems();
    more++;
  }
  EXPECT_NEAR(more, 9000, 2);

  // In gamemode 3 the same steps run 20000 times and the gun must survive them.
  gamemode = 3;
  int kept = make(itemak47);
  for (int n = 0; n < 20000; n++) {
    despawnstep(kept);
    ageitems();
  }
  EXPECT_TRUE(items[kept].active) << "nothing expires in a round game";
  gamemode = 0;
}

// An item marked for deletion (despawn 0) goes at the next ageing wherever it is and in
// every game mode, round games included; a container's contents fall free.
TEST_F(itemfixture, AMarkedItemGoesAtTheNextAgeingInEveryMode) {
  int h = standinghuman(0, 0);
  // clearitems at the end of each mode empties the table, so each mode starts afresh; the human
  // made before the loop is reused.
  for (int mode : {0, 3}) {
    gamemode = mode;
    int loose = make(itemburger);
    int held = make(itemburger);
    ASSERT_EQ(moveitem(held, -1, h, 3), 1);
    int box = make(itemopenbriefcase), disk = make(itemreddisk);
    ASSERT_EQ(moveitem(box, disk, -1, 0), 1);
    int kept = make(itemburger);
    for (int i : {loose, held, box}) items[i].despawn = 0;
    for (int i = 0; i < maxitems; i++)
      if (items[i].active) despawnstep(i);
    ageitems();
    for (int i : {loose, held, box}) EXPECT_FALSE(items[i].active) << "mode " << mode << " item " << i;
    EXPECT_TRUE(items[kept].active);
    ASSERT_TRUE(items[disk].active);
    EXPECT_EQ(items[disk].container, -1) << "the briefcase's disk falls free";
    clearitems();
  }
  gamemode = 0;
}

TEST_F(itemfixture, RandomMovesKeepEveryLinkConsistent) {
  int hs[3] = {standinghuman(0, 0), standinghuman(3, 0), standinghuman(6, 0)};
  // The fixed seed makes every run take the same walk. Items are drawn from the first 64 indices,
  // and an inactive index makes a new item instead, placed at the lowest free index.
  std::mt19937 rng(1234);
  const int types[] = {itemak47, itemak47magazine, itemmagnum, itemmagnumbullets, itemcash, itemcash2,
                       itemopenbriefcase, itembriefcase, itemreddisk, itembandage, itemcellphone};
  int done = 0;
  for (int step = 0; step < 6000; step++) {
    int what = rng() % 10;
    int i = rng() % 64;
    if (!items[i].active) {
      make(types[rng() % (sizeof types / sizeof *types)]);
      continue;
    }
    // 40% of steps move the item to a random human's slot from 0 to 7. 30% put it into a random c,
    // which may be inactive or the item itself. 20% free it and 10% delete it.
    if (what < 4) {
      done += moveitem(i, -1, hs[rng() % 3], rng() % 8);
    } else if (what < 7) {
      int c = rng() % 64;
      done += moveitem(c, i, -1, 0);
    } else if (what < 9) {
      done += moveitem(i, -1, -1, 0);
    } else {
      deleteitem(i);
    }
    std::string e = placeerrors();
    ASSERT_EQ(e, "") << "after step " << step;
  }
  // Requiring more than 1000 accepted moves keeps the walk from passing with refusals alone.
  EXPECT_GT(done, 1000) << "the walk made real moves";
}

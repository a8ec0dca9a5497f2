// The hand summary's gun flags and rounds, and the carried items saved between rounds:
// guns with their magazines, magazines, Bandages and Cash come back in their places.
#include "tests/gameplay/gamefixture.h"

using namespace qv;
using namespace gametest;

namespace {

class inventory : public gamefixture {
 protected:
  int p = -1, h = -1;
  void SetUp() override {
    gamefixture::SetUp();
    float at[3] = {10, 30, 10};
    p = addplayer(0, at);
    h = players[p].human;
    ASSERT_GE(h, 0);
  }
  int give(int type, int place) {
    int i = createitem(type, humans[h].position, nullptr, identity);
    EXPECT_EQ(moveitem(i, -1, h, place), 1) << type;
    return i;
  }
  // Moves the player to a new human as a new round would.
  void newhuman() {
    deletehuman(h);
    clearitems();
    float at[3] = {20, 30, 20};
    h = players[p].human = createhuman(at, identity, p);
    ASSERT_GE(h, 0);
  }
  int placed(int place, int k = 0) {
    const slotlist &l = humans[h].slotlists[place];
    return k < l.count ? l.items[k] : -1;
  }
};

TEST_F(inventory, TheHandSummaryShowsTheMagazineAndTheRounds) {
  int gun = give(itemak47, 0);
  int magazine = createitem(itemak47magazine, humans[h].position, nullptr, identity);
  items[magazine].rounds = 0;
  int bandage = give(itembandage, 1);
  items[bandage].rounds = 2;
  int beltmagazine = give(itemm16magazine, 3);
  syncplayershumans();
  EXPECT_EQ(players[p].handslots[0].entry[0], itemak47) << "no magazine in it";
  ASSERT_EQ(moveitem(gun, magazine, -1, 0), 1);
  syncplayershumans();
  EXPECT_EQ(players[p].handslots[0].entry[0], itemak47 | 0x100 | 0x200) << "an empty magazine";
  items[magazine].rounds = 12;
  syncplayershumans();
  EXPECT_EQ(players[p].handslots[0].entry[0], itemak47 | 0x100);
  EXPECT_EQ(players[p].handslots[1].entry[0], itembandage | (2 << 8)) << "uses left";
  EXPECT_EQ(players[p].handslots[3].entry[0], itemm16magazine) << "the belt shows types only";
  (void)beltmagazine;
}

TEST_F(inventory, GunsMagazinesBandagesAndCashComeBackInTheirPlaces) {
  gamemode = 3;
  int gun = give(itemm16, 0);
  int magazine = createitem(itemm16magazine, humans[h].position, nullptr, identity);
  int capacity = itemtypes[itemm16magazine].capacity;
  ASSERT_GT(capacity, 0);
  items[magazine].rounds = capacity;
  items[gun].rounds = 1;  // a round in the chamber
  ASSERT_EQ(moveitem(gun, magazine, -1, 0), 1);
  int spare = give(itemm16magazine, 3);
  items[spare].rounds = 7;
  int bandage = give(itembandage, 4);
  items[bandage].rounds = 1;
  int cash = give(itemcash2, 1);
  items[cash].billcodes = 6u | (2u << 3) | (1u << 6);
  items[cash].lastbill = 2;
  give(itembluedisk, 5);  // not kept
  buildinventorylist(p);
  newhuman();
  restoreinventory(p);
  int newgun = placed(0);
  ASSERT_GE(newgun, 0);
  EXPECT_EQ(items[newgun].type, itemm16);
  ASSERT_EQ(items[newgun].contentcount, 1);
  EXPECT_EQ(items[items[newgun].contents[0]].rounds, capacity + 1) << "the chambered round goes into the magazine";
  ASSERT_GE(placed(3), 0);
  EXPECT_EQ(items[placed(3)].rounds, 7);
  ASSERT_GE(placed(4), 0);
  EXPECT_EQ(items[placed(4)].type, itembandage);
  EXPECT_EQ(items[placed(4)].rounds, 1);
  ASSERT_GE(placed(1), 0);
  EXPECT_EQ(cashvalue(placed(1)), 1000 + 10 + 5);
  EXPECT_EQ(placed(5), -1);
  EXPECT_EQ(countitems(itembluedisk), 0);
}

TEST_F(inventory, ASavedKeyBringsACarOnlyForTeams0To2) {
  gamemode = 3;
  int car = createobject(0, humans[h].position, nullptr, identity, 4);
  ASSERT_GE(car, 0);
  int key = give(itemkey, 3);
  items[key].keyobject = car;
  buildinventorylist(p);
  ASSERT_EQ(players[p].saved[3].count, 1);
  EXPECT_EQ(players[p].saved[3].entries[0].a, 0);
  EXPECT_EQ(players[p].saved[3].entries[0].b, 4);
  deleteobject(car);
  players[p].team = 3;
  newhuman();
  restoreinventory(p);
  EXPECT_EQ(placed(3), -1);
  EXPECT_EQ(countobjects(0), 0);
  players[p].team = 1;
  newhuman();
  restoreinventory(p);
  ASSERT_GE(placed(3), 0);
  int newcar = items[placed(3)].keyobject;
  ASSERT_GE(newcar, 0);
  EXPECT_EQ(objects[newcar].colour, 4);
}

}  // namespace

// The hand summary's gun flags and rounds, and the carried items saved between rounds:
// guns with their magazines, magazines, Bandages and Cash come back in their places, a
// kept Key brings its vehicle back, and one whose vehicle finds no room is paid for.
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

// A kept Key whose vehicle finds no room (every slot of the base taken, every helicopter
// spot of every yard taken, the object table full) is not lost: the player is paid what a
// dealer pays for the Key of that vehicle (three quarters of its price), a message says
// so, and no Key and no vehicle are made.
TEST_F(inventory, AKeptKeyWhoseVehicleFindsNoRoomIsPaidFor) {
  gamemode = 3;
  enum fill { slots, yards, table };
  const struct {
    const char *what;
    int type;
    fill full;
  } cases[] = {
      {"a Town Car, every slot of the base taken", towncar, slots},
      {"a Helicopter, every yard's spots taken", helicopter, yards},
      {"a Limo, the object table full", limo, table},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    physicstest::clearworld();
    setupcorporations();
    players[p].team = 1;
    const float at[3] = {20, 30, 20};
    h = players[p].human = createhuman(at, identity, p);
    ASSERT_GE(h, 0);
    int made = 0;
    switch (c.full) {
      case slots:
        while (spawnteamvehicle(towncar, 1, 0) >= 0) made++;
        break;
      case yards:
        for (int corp = 0; corp < maxcorporations; corp++)
          while (spawnteamvehicle(helicopter, corp, 0) >= 0) made++;
        break;
      case table:
        for (int k = 0; k < maxobjects; k++) {
          const float far[3] = {float(k % 32) * 20, 30, 400 + float(k / 32) * 20};
          if (createobject(towncar, far, nullptr, identity, 0) < 0) break;
          made++;
        }
        break;
    }
    ASSERT_GT(made, 0);
    const int before = countobjects(c.type);
    players[p].money = 1000;
    players[p].saved[3].count = 1;
    players[p].saved[3].entries[0] = {itemkey, c.type, 2};
    events() = {};
    restoreinventory(p);
    EXPECT_EQ(placed(3), -1) << "no Key";
    EXPECT_EQ(countitems(itemkey), 0);
    EXPECT_EQ(countobjects(c.type), before) << "no vehicle";
    ASSERT_GT(objecttypes[c.type].price, 0);
    EXPECT_EQ(players[p].money, int(1000 + 0.75 * double(objecttypes[c.type].price)));
    int said = 0;
    for (const recordedmessage &m : events().messages)
      said += m.text.find(objecttypes[c.type].name) != std::string::npos && m.text.find("paid") != std::string::npos;
    EXPECT_EQ(said, 1) << "a message says so";
    EXPECT_FALSE(events().finances.empty()) << "the player's finances are sent";
  }
}

}  // namespace

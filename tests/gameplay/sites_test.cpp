// Zones and the menus they open, the shops' stock and restocking, purchases (paid only
// for what exists), the billboard, cars from a dealership and selling them back, and the
// corporations' car slots.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "gameplay/sites.h"
#include "tests/physics/physicstest.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

// Items come from a stand-in that fills the item table (the full table is a switch).
bool itemtablefull = false;
// Indices of each item makeitem hands out, in creation order; tests read created.back() to find
// the Key or item a purchase made, and compare its size before and after a call to tell whether
// anything was made.
std::vector<int> created;
// Installed as playerhooks.createitem by SetUp, and also called directly to make Keys. It takes
// the lowest inactive slot of items, resets it, and marks it active with holder, container and
// keyobject at -1 and the given position; the two trailing vectors are ignored. It returns -1 when
// itemtablefull is set or every slot is active, so a test can make a purchase fail at the item
// step.
int makeitem(int type, const float *position, const float *, const float *) {
  if (itemtablefull) return -1;
  for (int i = 0; i < maxitems; i++) {
    if (items[i].active) continue;
    items[i] = {};
    items[i].active = 1;
    items[i].type = type;
    items[i].holder = -1;
    items[i].container = -1;
    items[i].keyobject = -1;
    memcpy(items[i].position, position, sizeof items[i].position);
    created.push_back(i);
    return i;
  }
  return -1;
}
// Installed as playerhooks.deleteitem. Out-of-range indices, -1 included, are ignored. It only
// clears active, so a test can still check that a sold Key's slot went inactive.
void removeitem(int i) {
  if (i >= 0 && i < maxitems) items[i].active = 0;
}
// Every text the message event writer receives, stored as "source:text", e.g. "5:CHEAP CARS TODA".
std::vector<std::string> messages;

class sites_ : public ::testing::Test {
 protected:
  // World and types are built before the item and player tables are zeroed. The hooks and writers
  // are saved before being overwritten so that TearDown can put them back. qv::srand(7) makes
  // restocks and other random draws repeat from run to run.
  void SetUp() override {
    physicstest::clearworld();
    createobjecttypes();
    inititemtypes();
    memset(items, 0, sizeof items);
    for (player &p : players) p = {};
    numofsites = 0;
    // No base has a hall or a yard but those a case lays out (another suite run before in
    // the same process may have left some).
    for (corporation &c : corporations) c.numofvehicleslots = 0;
    savedhooks = playerhooks;
    playerhooks = {};
    playerhooks.createitem = makeitem;
    playerhooks.deleteitem = removeitem;
    savedwriters = eventwriters;
    eventwriters = {};
    eventwriters.message = [](int source, const char *text, int, int) {
      messages.push_back(std::to_string(source) + ":" + text);
    };
    messages.clear();
    created.clear();
    itemtablefull = false;
    gamemode = 3;
    // Player 2 stands at (10, 1, 10) in human 4 with $100000.
    players[2].active = 1;
    players[2].human = 4;
    players[2].money = 100000;
    players[2].team = 1;
    humans[4].active = 1;
    humans[4].player = 2;
    humans[4].object = -1;
    setvector(humans[4].position, 10, 1, 10);
    qv::srand(7);
  }
  void TearDown() override {
    playerhooks = savedhooks;
    eventwriters = savedwriters;
    physicstest::clearworld();
    memset(items, 0, sizeof items);
    for (player &p : players) p = {};
    numofsites = 0;
    gamemode = 0;
  }
  static void setvector(float *v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
  }
  // The box spans x0..x1 in x, 0..8 in y and 0..20 in z. Player 2 stands at y 1, z 10, so only x
  // decides containment: addsite(kind, 5, 15) holds x 10 but not x 3.
  int addsite(int kind, float x0, float x1) {
    int s = createsite();
    sites[s].kind = kind;
    setvector(sites[s].propfields.boxmin, x0, 0, 0);
    setvector(sites[s].propfields.boxmax, x1, 8, 20);
    return s;
  }
  // Puts player 2 in menu 10 on site s, the state the purchase calls below start from, without
  // going through findzone.
  void open(int s) {
    players[2].menuid = 10;
    players[2].menusite = s;
  }
  playerhookrecord savedhooks{};
  eventwriterrecord savedwriters{};
  qvtest::scratchfolder scratch;
};

}  // namespace

// Sites get indices in creation order: bank 0, dealer 1, store 2. At x 10 all three boxes overlap
// and the dealer, the lower-indexed shop, wins. At x 3 only the bank and store overlap, and the
// store wins. At x 18 only the bank remains.
TEST_F(sites_, ZonesOpenTheirMenusOnlyWhenNoneIsOpen) {
  int bank = addsite(sitebank, 0, 20);
  int dealer = addsite(sitedealership, 5, 15);
  int store = addsite(siteconveniencestore, 0, 12);
  setvector(corporations[1].baseboxmin, 100, 0, 0);
  setvector(corporations[1].baseboxmax, 120, 8, 20);
  struct testcase {
    const char *what;
    float x;
    int menubefore, menuafter, siteafter;
  } cases[] = {
      {"the first shop in index order", 10, 0, 9, dealer},
      {"a shop before a bank", 3, 0, 10, store},
      {"a bank", 18, 0, 13, bank},
      {"the own base", 110, 0, 3, -1},
      {"menu 3 from the base stays open in a dealership", 10, 3, 3, -1},
      {"leaving every zone closes it", 50, 3, 0, -1},
      {"the box's maximum face is outside", 120, 3, 0, -1},
  };
  // Only x moves between cases. menusite is reset to -1 each time, so the -1 expectations show
  // that the base and closing cases set no site.
  for (const testcase &c : cases) {
    humans[4].position[0] = c.x;
    players[2].menuid = c.menubefore;
    players[2].menusite = -1;
    findzone(2);
    EXPECT_EQ(players[2].menuid, c.menuafter) << c.what;
    EXPECT_EQ(players[2].menusite, c.siteafter) << c.what;
  }
  // Another corporation's base opens nothing.
  players[2].team = 2;
  players[2].menuid = 0;
  humans[4].position[0] = 110;
  findzone(2);
  EXPECT_EQ(players[2].menuid, 0);
}

TEST_F(sites_, GunShopsSellTenAPeriodAndChargeOnlyForItemsMade) {
  int shop = addsite(sitegunshop, 0, 20);
  stockgunshops();
  ASSERT_EQ(sites[shop].offercount, 10);
  EXPECT_EQ(sites[shop].offers[0].type, itemmp5);
  EXPECT_EQ(sites[shop].offers[9].type, itemmagnumbullets);
  EXPECT_EQ(sites[shop].offers[2].price, itemtypes[itemak47].price);
  open(shop);
  int price = sites[shop].offers[1].price;
  ASSERT_GT(price, 0);
  // buyfromsite choice 2 buys offers[1]. Eleven tries: the first ten each charge price and raise
  // purchases, and the eleventh charges nothing, so the count stops at 10.
  for (int n = 1; n <= 11; n++) {
    int money = players[2].money;
    buyfromsite(2, 2);
    EXPECT_EQ(players[2].money, n <= 10 ? money - price : money) << "purchase " << n;
    EXPECT_EQ(players[2].purchases, n <= 10 ? n : 10);
  }
  EXPECT_EQ(created.size(), 10u);
  EXPECT_EQ(items[created[0]].type, itemmp5magazine);

  // Clearing purchases keeps the ten-item limit from masking the full-table refusal.
  players[2].purchases = 0;
  itemtablefull = true;
  int money = players[2].money;
  buyfromsite(2, 1);
  EXPECT_EQ(players[2].money, money) << "a full item table charges nothing";
  EXPECT_EQ(players[2].purchases, 0);
  itemtablefull = false;
  // Choices 0 and 11 fall outside the ten offers, and $10 does not cover offer 1; created stays at
  // 10, so none of these three calls made an item.
  buyfromsite(2, 0);
  buyfromsite(2, 11);
  players[2].money = 10;
  buyfromsite(2, 1);
  EXPECT_EQ(players[2].money, 10);
  EXPECT_EQ(created.size(), 10u);
}

TEST_F(sites_, ConvenienceStoreSuitOnceAndTheBillboardDoubles) {
  resetbillboard();
  int store = addsite(siteconveniencestore, 0, 20);
  // Each offer is {type, price, colour}, and buyservice choice n uses offers[n-1]. Money traced:
  // 100000 - 100 for the bandage = 99900, - 5000 for the suit = 94900, then glasses once for 1000
  // = 93900; the second glasses buy charges nothing.
  const siteoffer offers[4] = {{0, 100, 0}, {1, 5000, 0}, {2, 1000, 0}, {3, billboard.price, 0}};
  memcpy(sites[store].offers, offers, sizeof offers);
  sites[store].offercount = 4;
  open(store);

  buyservice(2, 1, "");
  EXPECT_EQ(players[2].money, 99900);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(items[created[0]].type, itembandage);
  EXPECT_EQ(players[2].purchases, 1);
  itemtablefull = true;
  buyservice(2, 1, "");
  EXPECT_EQ(players[2].money, 99900) << "no bandage, no charge";
  itemtablefull = false;

  buyservice(2, 2, "");
  EXPECT_EQ(players[2].money, 94900);
  EXPECT_EQ(players[2].fancysuit, 1);
  EXPECT_EQ(humans[4].suit, 1);
  buyservice(2, 2, "");
  EXPECT_EQ(players[2].money, 94900) << "a second suit is refused, not charged";
  buyservice(2, 3, "");
  buyservice(2, 3, "");
  EXPECT_EQ(players[2].money, 93900);
  EXPECT_EQ(humans[4].glasses, 1);

  // Truncates serverlog.txt so that the read at the end sees only the billboard lines written
  // here.
  FILE *log = fopen("serverlog.txt", "wb");
  fclose(log);
  players[2].money = 100000000;
  players[2].account = 6;
  snprintf(players[2].name, sizeof players[2].name, "Zed");
  // The price doubles after each sale, starting at 10000, and is capped at 1000000: 640000 doubled
  // would be 1280000. offers[3].price follows billboard.price each time.
  const int expected[] = {10000, 20000, 40000, 80000, 160000, 320000, 640000, 1000000, 1000000};
  for (int price : expected) {
    EXPECT_EQ(billboard.price, price);
    EXPECT_EQ(sites[store].offers[3].price, price);
    int money = players[2].money;
    buyservice(2, 4, "CHEAP CARS TODAY AT THE DOCKS");
    EXPECT_EQ(players[2].money, money - price);
  }
  // Only the first 15 characters of the bought text are kept.
  EXPECT_STREQ(billboard.text, "CHEAP CARS TODA");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "5:CHEAP CARS TODA");
  // The tenth purchase; its log line is cut at the line break, so only "FREE" appears and the text
  // after it never starts a second line.
  buyservice(2, 4, "FREE\n0 Admin x");
  std::string lines;
  for (int i = 0; i < 9; i++) lines += "6 Zed billboard: CHEAP CARS TODA\r\n";
  const std::string log2 = qvtest::readfile("serverlog.txt");
  EXPECT_EQ(log2, lines + "6 Zed billboard: FREE\r\n") << "a line break in the text starts no line";
  EXPECT_EQ(log2.find("0 Admin"), std::string::npos) << "a line break in the text starts no line";
}

TEST_F(sites_, BurgersAreOfferedToEveryPlace) {
  int burgers = addsite(siteburgershop, 0, 20);
  sites[burgers].offers[0] = {0, 20, 0};
  sites[burgers].offercount = 1;
  open(burgers);
  // With nine purchases made, one more is allowed: money 100000 - 20 = 99980 and purchases reach
  // 10. The next buy is refused and makes no second burger.
  players[2].purchases = 9;
  buysiteitem(2, 1);
  EXPECT_EQ(players[2].money, 99980);
  EXPECT_EQ(players[2].purchases, 10);
  buysiteitem(2, 1);
  EXPECT_EQ(players[2].money, 99980);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(items[created[0]].type, itemburger);
}

TEST_F(sites_, DealershipsRestockToEightAndDeliverInTurn) {
  int dealer = addsite(sitedealership, 0, 20);
  setvector(sites[dealer].carpoint, 40, 1, 80);
  // Kept offers keep a colour no new car gets.
  int dropped = 0, restocks = 400;
  // Before each restock, every current offer is painted colour 6, which no new car gets, so after
  // the restock colour 6 marks a kept offer and anything else a new one. The first pass starts
  // from an empty list and is left out of the drop count.
  for (int r = 0; r < restocks; r++) {
    int before = sites[dealer].offercount;
    for (int i = 0; i < before; i++) sites[dealer].offers[i].colour = 6;
    restockcardealers();
    ASSERT_EQ(sites[dealer].offercount, 8);
    int kept = 0;
    for (int i = 0; i < 8; i++) {
      const siteoffer &o = sites[dealer].offers[i];
      EXPECT_EQ(o.price, objecttypes[o.type].price);
      if (o.colour == 6)
        kept++;
      else
        EXPECT_LE(o.colour, 5);
    }
    EXPECT_LE(kept, before);
    if (r > 0) dropped += 8 - kept;
  }
  // The average is over 399 restocks, since r = 0 is excluded; a value near 1 means about one of
  // the eight offers is replaced per restock.
  double average = double(dropped) / (restocks - 1);
  EXPECT_GT(average, 0.75);
  EXPECT_LT(average, 1.25);

  open(dealer);
  players[2].money = 10000000;
  // Nine cars, each bought as the first offer of a fresh restock with cars reset. Delivery spots
  // step 4 back along -z from carpoint z 80 and wrap after eight: n = 3 gives z 68, and n = 8
  // gives z 80 again. carcounter ends at 9 mod 8 = 1.
  for (int n = 0; n < 9; n++) {
    players[2].cars = 0;
    restockcardealers();
    int type = sites[dealer].offers[0].type;
    int price = sites[dealer].offers[0].price;
    int money = players[2].money;
    size_t keysbefore = created.size();
    buycar(2, 1);
    ASSERT_EQ(created.size(), keysbefore + 1) << "car " << n;
    int key = created.back();
    EXPECT_EQ(items[key].type, itemkey);
    int car = items[key].keyobject;
    ASSERT_GE(car, 0);
    EXPECT_EQ(objects[car].type, type);
    EXPECT_EQ(players[2].money, money - price);
    EXPECT_EQ(players[2].cars, 1);
    EXPECT_EQ(sites[dealer].offercount, 7) << "the sold offer leaves the list";
    EXPECT_NEAR(items[key].position[2], 80 - 4.0f * float(n % 8), 1e-4) << "car " << n;
    EXPECT_NEAR(items[key].position[0], 40, 1e-4);
    // clearworld also resets humans[4], so the human is made active again before the next
    // purchase.
    deleteobject(car);
    physicstest::clearworld();
    humans[4].active = 1;
    humans[4].object = -1;
  }
  EXPECT_EQ(sites[dealer].carcounter, 1);

  // Three cars a period.
  restockcardealers();
  // Three cars already bought this period block a fourth at no charge.
  players[2].cars = 3;
  int money = players[2].money;
  buycar(2, 1);
  EXPECT_EQ(players[2].money, money);
  // No Key: the car goes again and nothing is charged.
  players[2].cars = 0;
  itemtablefull = true;
  buycar(2, 1);
  EXPECT_EQ(players[2].money, money);
  int active = 0;
  // With the Key refused, the car built for it is removed again, leaving no active object.
  for (const object &o : objects) active += o.active;
  EXPECT_EQ(active, 0);
  itemtablefull = false;
  // A full object table: no car, no Key, no charge.
  for (object &o : objects) o.active = 1;
  size_t keys = created.size();
  buycar(2, 1);
  EXPECT_EQ(players[2].money, money);
  EXPECT_EQ(created.size(), keys);
  EXPECT_EQ(sites[dealer].offercount, 8);
  for (object &o : objects) o.active = 0;
}

TEST_F(sites_, SellingAKeyPaysForAWholeCarAndDeletesBoth) {
  float at[3] = {0, 1, 0}, rows[9];
  identitymatrix(rows);
  struct testcase {
    const char *what;
    int health;
    int paid;
  } cases[] = {
      {"a whole car pays three quarters", 100, int(0.75 * objecttypes[0].price)},
      {"a wreck pays nothing", 0, 0},
  };
  for (const testcase &c : cases) {
    physicstest::clearworld();
    humans[4].active = 1;
    humans[4].object = -1;
    // Object type 0's price drives the expected payout: a car with health 100 pays int(0.75 *
    // price), a wreck with health 0 pays 0.
    int car = createobject(0, at, nullptr, rows, 2);
    ASSERT_GE(car, 0);
    objects[car].health = c.health;
    int key = makeitem(itemkey, at, nullptr, nullptr);
    items[key].keyobject = car;
    humans[4].slotlists[0].count = 1;
    humans[4].slotlists[0].items[0] = key;
    players[2].money = 1000;
    players[2].menuid = 11;
    // Menu 11 is open, so a choice sent for menu 10 is ignored and the Key in slot list 0
    // survives.
    shopchoice(2, 10, 1, "");
    EXPECT_EQ(items[key].active, 1) << "a choice of a menu no longer open is dropped";
    shopchoice(2, 11, 1, "");
    EXPECT_EQ(players[2].money, 1000 + c.paid) << c.what;
    EXPECT_EQ(objects[car].despawn, 0) << c.what;
    EXPECT_EQ(items[key].active, 0) << c.what;
  }
  // A Key bound to no car is deleted and pays nothing.
  int key = makeitem(itemkey, at, nullptr, nullptr);
  humans[4].slotlists[0].items[0] = key;
  players[2].money = 1000;
  sellvehiclekey(2);
  EXPECT_EQ(players[2].money, 1000);
  EXPECT_EQ(items[key].active, 0);
}

// Corporation 0's car slots afresh: count of them along x, spacing apart, facing -z.
void slotsinrow(int count, float spacing) {
  corporations[0].numofvehicleslots = 0;
  float rows[9];
  identitymatrix(rows);
  for (int i = 0; i < count; i++) {
    float at[3] = {spacing * float(i), 1, 0};
    ASSERT_EQ(addvehicleslot(0, at, rows), i);
  }
}

// Two slots, at x 0 and x 10. The first car takes slot 0 and the second takes slot 1 at x 10 with
// colour 4. A third car finds both used and gets -1, and so does corporation -1.
TEST_F(sites_, CorporationCarSlotsServeOnceEach) {
  slotsinrow(2, 10);
  int a = spawnteamvehicle(0, 0, 3);
  int b = spawnteamvehicle(0, 0, 4);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(objects[b].colour, 4);
  EXPECT_NEAR(objects[b].position[0], 10, 1.0);
  EXPECT_EQ(spawnteamvehicle(0, 0, 1), -1);
  EXPECT_EQ(spawnteamvehicle(0, -1, 1), -1);
  corporations[0].numofvehicleslots = 0;
}

// A helicopter does not fit the garage hall: it comes to the base's yard, ten units behind
// the slots' row, 12 before the first slot and then 12, 24 and 36 after it, each spot once,
// 12 or more from the others and from the round's own helicopter's spot (eight behind the
// first slot), and takes no slot from the cars; with no other base to go to, a fifth has
// none.
TEST_F(sites_, AHelicopterComesBehindTheSlotsClearOfTheOthers) {
  // Eight slots, 4 apart, run from x 0 to x 28. spots starts with the round's own helicopter at
  // (0, 8). The first new spot (-12, 10) lies hypot(12, 2) ≈ 12.2 from it.
  slotsinrow(8, 4);
  std::vector<std::array<float, 2>> spots = {{0, 8}};
  for (float along : {-12.0f, 12.0f, 24.0f, 36.0f}) {
    int heli = spawnteamvehicle(helicopter, 0, 1);
    ASSERT_GE(heli, 0) << "at " << along;
    EXPECT_EQ(objects[heli].type, int(helicopter));
    EXPECT_NEAR(objects[heli].position[0], along, 1.0f);
    EXPECT_NEAR(objects[heli].position[2], 10, 1.0f);
    for (const auto &other : spots)
      EXPECT_GE(std::hypot(objects[heli].position[0] - other[0], objects[heli].position[2] - other[1]), 12);
    spots.push_back({objects[heli].position[0], objects[heli].position[2]});
  }
  EXPECT_EQ(spawnteamvehicle(helicopter, 0, 1), -1) << "every spot taken";
  // Four helicopters did not use up car slots: a car still lands on slot 0 at (0, 0).
  int car = spawnteamvehicle(0, 0, 1);
  ASSERT_GE(car, 0);
  EXPECT_NEAR(objects[car].position[0], 0, 1.0f) << "the first slot is still free for a car";
  EXPECT_NEAR(objects[car].position[2], 0, 1.0f);
  corporations[0].numofvehicleslots = 0;
}

TEST_F(sites_, SavedKeysBringCorporationCarsBackForTeamsZeroToTwo) {
  float at[3] = {0, 1, 0}, rows[9];
  identitymatrix(rows);
  // Type 3 and colour 4 come back in the saved entry as a and b. The type-0 object becomes a wreck
  // with health 0, and its Key is left out of the saved list.
  int car = createobject(3, at, nullptr, rows, 4);
  int wreck = createobject(0, at, nullptr, rows, 1);
  ASSERT_GE(car, 0);
  ASSERT_GE(wreck, 0);
  objects[wreck].health = 0;
  int key = makeitem(itemkey, at, nullptr, nullptr), dead = makeitem(itemkey, at, nullptr, nullptr);
  items[key].keyobject = car;
  items[dead].keyobject = wreck;
  // Slot list 2 holds the two Keys, so saved[2] gets the one surviving entry and saved[0] stays
  // empty.
  humans[4].slotlists[2] = {2, {dead, key}};
  buildinventorylist(2);
  ASSERT_EQ(players[2].saved[2].count, 1) << "a wreck's Key is not saved";
  EXPECT_EQ(players[2].saved[2].entries[0].type, itemkey);
  EXPECT_EQ(players[2].saved[2].entries[0].a, 3);
  EXPECT_EQ(players[2].saved[2].entries[0].b, 4);
  EXPECT_EQ(players[2].saved[0].count, 0);

  struct testcase {
    int team;
    int cars;  // cars made by the restore
  } cases[] = {{1, 1}, {2, 1}, {3, 0}, {7, 0}};
  for (const testcase &c : cases) {
    physicstest::clearworld();
    humans[4].active = 1;
    humans[4].object = -1;
    // Team 7 has no corporation entry used here; it clears corporation 0 instead and adds no slot.
    corporations[c.team < 5 ? c.team : 0].numofvehicleslots = 0;
    if (c.team < 5) {
      float slot[3] = {50, 1, 60};
      addvehicleslot(c.team, slot, rows);
    }
    players[2].team = c.team;
    size_t before = created.size();
    restoreinventory(2);
    int made = 0;
    for (const object &o : objects) made += o.active;
    EXPECT_EQ(made, c.cars) << "team " << c.team;
    if (c.cars) {
      // A restored car comes with exactly one new Key, whose keyobject points at a car of the
      // saved type and colour.
      ASSERT_EQ(created.size(), before + 1);
      int newcar = items[created.back()].keyobject;
      ASSERT_GE(newcar, 0);
      EXPECT_EQ(objects[newcar].type, 3);
      EXPECT_EQ(objects[newcar].colour, 4);
    } else {
      EXPECT_EQ(created.size(), before);
    }
    if (c.team < 5) corporations[c.team].numofvehicleslots = 0;
  }
}

// The player menus as button lists: what each menu id shows (labels, places, shortcut
// keys, prices, disabled entries) and what a click or a key stores in the pending choice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/buttons.h"
#include "device/input.h"
#include "frame/inputstate.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "hud/hud.h"
#include "hud/playermenu.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

// Index of the one player every test builds menus for; all other players stay cleared.
constexpr int me = 3;
// Keystate indices the menus assign as shortcuts: grave to each Back button, keyr to Ready.
constexpr int grave = 53, keyr = 21;
// Keystate index of digit key d as the menus use it: 1..9 give 30..38 and 0 gives 39, so
// digit(n+1) equals entrykey(n), e.g. digit(1) = 30 = entrykey(0).
int digit(int d) { return d == 0 ? 39 : 29 + d; }

// The menu code reads and writes globals (players, car list, sites, button table, input state), so
// each test starts from and leaves behind cleared values, or buttons and keys from one test would
// act in the next.
class playermenus : public ::testing::Test {
 protected:
  // The type tables are built once for the suite; car labels read object type names and shop
  // entries read item names and prices.
  static void SetUpTestSuite() {
    createobjecttypes();
    inititemtypes();
  }
  void SetUp() override {
    for (player &p : players) p = {};
    players[me].active = 1;
    players[me].team = 0;
    // Enough money that no price in the fixed menus disables an entry; menusite -1 means no site
    // is chosen.
    players[me].money = 50000;
    players[me].menusite = -1;
    carlist = {};
    numofsites = 0;
    for (qv::site &s : sites) s = {};
    // Set so the Done test can see the click clear it.
    menuopen = 1;
    numbuttons = 0;
    for (buttonrecord &b : button) b = {};
    mouse = oldmouse = {};
    memset(keystate, 0, sizeof keystate);
    memset(oldkeystate, 0, sizeof oldkeystate);
    keyqueue = {};
    textfocus = 0;
  }
  void TearDown() override {
    for (player &p : players) p = {};
    numbuttons = 0;
    carlist = {};
    numofsites = 0;
    menuopen = 0;
  }
  // The menu of an id, built as the in-game step builds it.
  void build(int id) {
    // playermenu appends to the button table, so numbuttons is reset first; without it a second
    // build would stack its buttons after the first.
    players[me].menuid = id;
    numbuttons = 0;
    playermenu(me);
  }
  // One tick of the in-game step's button work: build, update (callbacks run), then the
  // input of this tick becomes the previous input.
  void tick() {
    // updatebuttons compares the current input with the previous input, so copying the input only
    // after the update lets the next tick see a release as a change; the key queue is emptied so
    // typed characters reach a single update.
    build(players[me].menuid);
    updatebuttons();
    memcpy(oldkeystate, keystate, sizeof keystate);
    oldmouse = mouse;
    keyqueue = {};
  }
  // Index of the first button whose label matches exactly, or -1 if none does.
  int find(const char *label) const {
    for (int i = 0; i < numbuttons; i++)
      if (std::string(button[i].label) == label) return i;
    return -1;
  }
  // Holds the key for one tick and releases it on the next, so the choice is stored whether a
  // button fires on the press or on the release; the pending choice is cleared first so a 0 result
  // means nothing fired.
  int pressing(int scancode) {
    pendingchoice(me) = 0;
    keystate[scancode] = 1;
    tick();
    keystate[scancode] = 0;
    tick();
    return pendingchoice(me);
  }
  // Presses 10 units inside the button's top-left corner, which lies inside every button here
  // since all are at least 32 tall and 192 wide.
  int clicking(int index) {
    pendingchoice(me) = 0;
    mouse.x = int(button[index].x + 10);
    mouse.y = int(button[index].y + 10);
    mouse.left = 1;
    tick();
    mouse.left = 0;
    tick();
    return pendingchoice(me);
  }
  // Appends a site of the given kind with its offers and points the player's menusite at it, so
  // menus 10 and 11 build from this site; returns its index.
  int makesite(int kind, std::initializer_list<siteoffer> offers) {
    int s = numofsites++;
    sites[s].kind = kind;
    for (const siteoffer &o : offers) sites[s].offers[sites[s].offercount++] = o;
    players[me].menusite = s;
    return s;
  }
};

// One expected button: its label, top y, the value it stores in the pending choice, and its
// shortcut key.
struct entry {
  std::string label;
  float y;
  int choice;  // 0: "Done", which stores nothing
  int key;
};
struct menucase {
  int id;
  std::vector<entry> entries;
};

// The two banking menus differ only in their closing button.
std::vector<entry> bankentries(entry closing) {
  // Deposit stores 7 on key 1, while withdrawal n stores n+1 on key n+2 at y = 160 + 32n; e.g.
  // "$1000" is n = 5: value 6, key digit(7), y 320. The closing button then sits at 416, one empty
  // row below.
  std::vector<entry> entries = {{"Deposit", 128, 7, digit(1)}};
  const char *amounts[6] = {"$5", "$10", "$20", "$50", "$100", "$1000"};
  for (int n = 0; n < 6; n++)
    entries.push_back({std::string("Withdrawl ") + amounts[n], 160 + 32.0f * float(n), n + 1,
                       digit(n + 2)});
  entries.push_back(closing);
  return entries;
}

}  // namespace

// Entries start at y 128 and step 32, and the closing button skips one row, e.g. menu 3's Stocks
// at 256 and Done at 320. Every fixed menu shares x 4, width 252, height 32 and text size 16; ids
// 0 and 14 show only Done.
TEST_F(playermenus, FixedMenusListTheirEntriesInPlaceWithChoicesAndKeys) {
  const std::vector<menucase> cases = {
      {1, {{"Enter City", 128, 1, digit(1)}}},
      {3,
       {{"Weapons", 128, 1, digit(1)},
        {"Ammo", 160, 2, digit(2)},
        {"Equipment", 192, 3, digit(3)},
        {"Banking", 224, 4, digit(4)},
        {"Stocks", 256, 5, digit(5)},
        {"Done", 320, 0, 0}}},
      {4,
       {{"9mm", 128, 1, digit(1)},
        {"MP5", 160, 2, digit(2)},
        {"AK-47", 192, 3, digit(3)},
        {"M-16", 224, 4, digit(4)},
        {"Back", 288, 16, grave}}},
      {5,
       {{"9mm Magazine", 128, 1, digit(1)},
        {"MP5 Magazine", 160, 2, digit(2)},
        {"AK-47 Magazine", 192, 3, digit(3)},
        {"M-16 Magazine", 224, 4, digit(4)},
        {"Back", 288, 16, grave}}},
      {7, {{"Bandage", 128, 1, digit(1)}, {"Briefcase", 160, 2, digit(2)}, {"Back", 256, 16, grave}}},
      {8,
       {{"Buy Share", 128, 1, digit(1)},
        {"Sell Share", 160, 2, digit(2)},
        {"Buy 10 Shares", 192, 3, digit(3)},
        {"Sell 10 Shares", 224, 4, digit(4)},
        {"Buy 100 Shares", 256, 5, digit(5)},
        {"Sell 100 Shares", 288, 6, digit(6)},
        {"Buy 5000 Shares", 320, 7, digit(7)},
        {"Sell 5000 Shares", 352, 8, digit(8)},
        {"Back", 448, 16, grave}}},
      {9, {{"Buy", 128, 1, digit(1)}, {"Sell", 160, 2, digit(2)}, {"Done", 224, 0, 0}}},
      {12, bankentries({"Back", 416, 16, grave})},
      {13, bankentries({"Done", 416, 0, 0})},
      {0, {{"Done", 128, 0, 0}}},
      {14, {{"Done", 128, 0, 0}}},
  };
  for (const menucase &c : cases) {
    SCOPED_TRACE("menu " + std::to_string(c.id));
    build(c.id);
    ASSERT_EQ(numbuttons, int(c.entries.size()));
    for (int i = 0; i < numbuttons; i++) {
      const buttonrecord &b = button[i];
      const entry &e = c.entries[size_t(i)];
      EXPECT_EQ(e.label, b.label);
      EXPECT_EQ(b.x, 4);
      EXPECT_EQ(b.y, e.y) << e.label;
      EXPECT_EQ(b.width, 252);
      EXPECT_EQ(b.height, 32);
      EXPECT_EQ(b.size, 16);
      EXPECT_EQ(b.key, e.key) << e.label;
      EXPECT_FALSE(b.disabled);
      // A choice entry is a set-value button writing its value into the player's pending choice;
      // Done has no target.
      if (e.choice) {
        EXPECT_EQ(b.kind, button_setvalue) << e.label;
        EXPECT_EQ(b.target, &pendingchoice(me));
        EXPECT_EQ(b.value, e.choice) << e.label;
      } else {
        EXPECT_EQ(b.target, nullptr) << "Done stores no choice";
      }
    }
  }
}

// Each shop entry carries one price label at x 6, two below the button's top, text size 14.
TEST_F(playermenus, ShopMenusShowTheItemPricesUnderTheEntries) {
  build(4);
  const int types[4] = {item9mm, itemmp5, itemak47, itemm16};
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(button[i].numlabels, 1);
    const buttonlabel &l = button[i].labels[0];
    EXPECT_EQ("$" + std::to_string(itemtypes[types[i]].price), l.text);
    EXPECT_EQ(l.x, 6);
    EXPECT_EQ(l.y, button[i].y + 2);
    EXPECT_EQ(l.size, 14);
  }
  // A zero price table would also satisfy the comparisons above, so one price is required to be
  // positive.
  EXPECT_GT(itemtypes[itemak47].price, 0);
  EXPECT_EQ(button[4].numlabels, 0) << "Back has no price";
  build(7);
  EXPECT_EQ("$" + std::to_string(itemtypes[itembriefcase].price), button[1].labels[0].text);
}

// A civilian sees three unlabelled corporation buttons 252 apart (x 4, 256, 508) storing 1..3,
// plus Ready at 1020 - 192 = 828 storing 5 on key r. A member of team 1 sees only Observer (4, key
// 4) and Ready.
TEST_F(playermenus, TeamMenuOffersTheCorporationsOnlyToAPlayerWithoutOne) {
  players[me].team = civilianteam;
  build(2);
  ASSERT_EQ(numbuttons, 4);
  const float xs[3] = {4, 256, 508};
  for (int t = 0; t < 3; t++) {
    EXPECT_STREQ(button[t].label, "");
    EXPECT_EQ(button[t].x, xs[t]);
    EXPECT_EQ(button[t].y, 96);
    EXPECT_EQ(button[t].width, 252);
    EXPECT_EQ(button[t].value, t + 1);
    EXPECT_EQ(button[t].key, digit(t + 1));
  }
  EXPECT_EQ(find("Observer"), -1);
  int ready = find("Ready");
  ASSERT_GE(ready, 0);
  EXPECT_EQ(button[ready].x, 1020 - 192) << "right-aligned on 1020";
  EXPECT_EQ(button[ready].y, 32);
  EXPECT_EQ(button[ready].width, 192);
  EXPECT_EQ(button[ready].key, keyr);
  EXPECT_EQ(pressing(keyr), 5);
  EXPECT_EQ(pressing(digit(2)), 2);

  players[me].team = 1;
  build(2);
  ASSERT_EQ(numbuttons, 2);
  EXPECT_STREQ(button[0].label, "Observer");
  EXPECT_EQ(button[0].x, 760);
  EXPECT_EQ(button[0].y, 96);
  EXPECT_EQ(button[0].key, digit(4));
  EXPECT_STREQ(button[1].label, "Ready");
  EXPECT_EQ(pressing(digit(4)), 4);
  // Key 1 stores nothing because the member's menu has no button with that key.
  EXPECT_EQ(pressing(digit(1)), 0) << "no team button for a member";
}

// Back sits two rows below the last car row: with no cars at row 2 (y 192), with three cars at row
// 5 (128 + 32*5 = 288). With 20000 money, the 30000 car is too dear and the 0-priced car is
// disabled as unpriced.
TEST_F(playermenus, CarListEntriesAreNamedPricedAndDisabledBeyondTheMoney) {
  build(6);
  ASSERT_EQ(numbuttons, 1);
  EXPECT_STREQ(button[0].label, "Back");
  EXPECT_EQ(button[0].y, 192) << "an empty car list shows only Back";

  players[me].money = 20000;
  carlist.count = 3;
  carlist.entries[0] = {0, 1, 15000};
  carlist.entries[1] = {0, 7, 30000};
  carlist.entries[2] = {0, 5, 0};
  build(6);
  ASSERT_EQ(numbuttons, 4);
  const std::string type = objecttypes[0].name;
  ASSERT_FALSE(type.empty());
  EXPECT_EQ("Red " + type, button[0].label);
  // Colour 7 has no name, so the label is the space and the type name alone.
  EXPECT_EQ(" " + type, button[1].label) << "a colour beyond the names has none";
  EXPECT_EQ("Gold " + type, button[2].label);
  EXPECT_STREQ(button[0].labels[0].text, "$15000");
  EXPECT_FALSE(button[0].disabled);
  EXPECT_TRUE(button[1].disabled) << "above the money";
  EXPECT_TRUE(button[2].disabled) << "no price";
  EXPECT_EQ(button[2].y, 192);
  EXPECT_EQ(button[3].y, 128 + 32 * 5);
  EXPECT_EQ(pressing(digit(1)), 1);
  // A disabled button ignores both its key and a click on it.
  EXPECT_EQ(pressing(digit(2)), 0) << "a disabled entry ignores its key";
  EXPECT_EQ(clicking(1), 0) << "and the mouse";
}

// The first four rows have fixed labels, each storing its row number plus one on the matching
// digit key; the text field sits in row 4 (y 256) and writes into the player's billboard text.
TEST_F(playermenus, ConvenienceStoreGuardsItsOffersAndEditsTheBillboardText) {
  makesite(siteconveniencestore, {{itembandage, 50, 0}, {0, 500, 0}, {0, 200, 0}, {0, 10000, 0}});
  players[me].sunglasses = 1;
  build(10);
  ASSERT_EQ(numbuttons, 6);
  const char *labels[4] = {"Bandage", "Fancy Suit", "Sunglasses", "Billboard"};
  for (int n = 0; n < 4; n++) {
    EXPECT_STREQ(button[n].label, labels[n]);
    EXPECT_EQ(button[n].y, 128 + 32 * n);
    EXPECT_EQ(button[n].value, n + 1);
    EXPECT_EQ(button[n].key, digit(n + 1));
  }
  EXPECT_FALSE(button[1].disabled);
  EXPECT_TRUE(button[2].disabled) << "the player already wears sunglasses";
  EXPECT_TRUE(button[3].disabled) << "nothing typed for the billboard";
  const buttonrecord &field = button[4];
  EXPECT_EQ(field.kind, button_textfield);
  EXPECT_EQ(field.y, 256);
  EXPECT_EQ(field.size, 20);
  EXPECT_EQ(field.target, players[me].billboardtext);
  EXPECT_STREQ(button[5].label, "Done");
  EXPECT_EQ(button[5].y, 320);

  // Typing more than the field holds: 15 characters and the terminator stay inside the
  // 16-byte text; the request ring's write position behind it is untouched.
  players[me].requests.write = 0x5a5a5a5a;
  // A press at y 270 lands inside the text field, whose top is at 256, giving it the keyboard.
  mouse.x = 20, mouse.y = 270, mouse.left = 1;
  tick();
  mouse.left = 0;
  // Twenty characters a..t are queued; only the first 15 fit with the terminator.
  for (int i = 0; i < 20; i++) keyqueue.keys[keyqueue.count++] = {4 + i % 26, 'a' + i % 26, 0};
  build(10);
  updatebuttons();
  EXPECT_EQ(strnlen(players[me].billboardtext, sizeof players[me].billboardtext), 15u);
  EXPECT_STREQ(players[me].billboardtext, "abcdefghijklmno");
  EXPECT_EQ(players[me].requests.write, 0x5a5a5a5a);
  build(10);
  EXPECT_FALSE(button[3].disabled) << "text typed: the billboard can be bought";

  // With 100 money the 50 bandage stays enabled while the 10000 billboard is too dear.
  players[me].money = 100;
  players[me].fancysuit = 1;
  build(10);
  EXPECT_FALSE(button[0].disabled);
  EXPECT_TRUE(button[1].disabled);
  EXPECT_TRUE(button[3].disabled) << "too dear";
}

// Site menus place their closing button one row below the last entry: two gun shop entries put
// Done in row 3 (y 224), one dealership car puts Back in row 2 (y 192), and the bank's empty list
// puts Done in row 1 (y 160).
TEST_F(playermenus, SiteMenusByKind) {
  players[me].money = 1000;
  // A gun shop lists its item types by name; one entry too dear.
  makesite(sitegunshop, {{itemak47, 900, 0}, {item9mmmagazine, 1200, 0}});
  build(10);
  ASSERT_EQ(numbuttons, 3);
  EXPECT_STREQ(button[0].label, itemtypes[itemak47].name);
  EXPECT_STREQ(button[1].label, itemtypes[item9mmmagazine].name);
  EXPECT_STREQ(button[1].labels[0].text, "$1200");
  EXPECT_TRUE(button[1].disabled);
  EXPECT_STREQ(button[2].label, "Done");
  EXPECT_EQ(button[2].y, 224);
  EXPECT_EQ(pressing(digit(1)), 1);

  // A dealership names its cars and closes with Back.
  makesite(sitedealership, {{0, 800, 3}});
  build(10);
  ASSERT_EQ(numbuttons, 2);
  EXPECT_EQ("Silver " + std::string(objecttypes[0].name), button[0].label);
  EXPECT_STREQ(button[1].label, "Back");
  EXPECT_EQ(button[1].y, 192);
  EXPECT_EQ(pressing(grave), 16);

  // A burger restaurant; a bank site has no entries but still a Done.
  makesite(siteburgershop, {{itemburger, 5, 0}});
  build(10);
  EXPECT_STREQ(button[0].label, "Burger");
  makesite(sitebank, {{0, 5, 0}});
  build(10);
  ASSERT_EQ(numbuttons, 1);
  EXPECT_STREQ(button[0].label, "Done");
  EXPECT_EQ(button[0].y, 160);

  // No site, or a site index outside the table: nothing at all.
  for (int bad : {-1, maxsites, 100000}) {
    players[me].menusite = bad;
    build(10);
    EXPECT_EQ(numbuttons, 0) << bad;
    build(11);
    ASSERT_EQ(numbuttons, 1);
    EXPECT_STREQ(button[0].label, "Done");
  }
}

// Menu 11 offers Sell Car only when the site is a dealership; other kinds show Done alone, at y
// 160.
TEST_F(playermenus, SellCarOnlyAtADealership) {
  makesite(sitedealership, {});
  build(11);
  ASSERT_EQ(numbuttons, 2);
  EXPECT_STREQ(button[0].label, "Sell Car");
  EXPECT_EQ(button[0].y, 128);
  EXPECT_STREQ(button[1].label, "Back");
  EXPECT_EQ(button[1].y, 192);
  makesite(sitegunshop, {});
  build(11);
  ASSERT_EQ(numbuttons, 1);
  EXPECT_STREQ(button[0].label, "Done");
  EXPECT_EQ(button[0].y, 160);
}

// Setting menuid is enough before pressing, since each tick rebuilds that menu.
TEST_F(playermenus, KeysAndClicksStoreTheChoiceAndDoneClosesTheMenu) {
  players[me].menuid = 8;
  EXPECT_EQ(pressing(digit(5)), 5) << "Buy 100 Shares";
  EXPECT_EQ(pressing(digit(7)), 7) << "Buy 5000 Shares";
  EXPECT_EQ(pressing(grave), 16);
  build(8);
  EXPECT_EQ(clicking(find("Sell 10 Shares")), 4);

  players[me].menuid = 12;
  EXPECT_EQ(pressing(digit(1)), 7) << "key 1 deposits";
  EXPECT_EQ(pressing(digit(7)), 6) << "key 7 withdraws $1000";

  // While a text field has the keyboard the digits type instead of choosing.
  players[me].menuid = 12;
  // With textfocus set, a held digit reaches the text field instead of any menu button, so no
  // choice is stored.
  pendingchoice(me) = 0;
  textfocus = 1;
  keystate[digit(2)] = 1;
  build(12);
  updatebuttons();
  EXPECT_EQ(pendingchoice(me), 0);
  keystate[digit(2)] = 0;

  players[me].menuid = 3;
  build(3);
  int done = find("Done");
  ASSERT_GE(done, 0);
  // Reset so the click shows Done clearing it, apart from any earlier effect.
  menuopen = 1;
  EXPECT_EQ(clicking(done), 0) << "Done makes no request";
  EXPECT_EQ(menuopen, 0);
}

// carlabel writes the colour name, a space and the type name, cut to the buffer size: Silver into
// four bytes keeps "Sil" and the terminator. An out-of-range colour or type contributes an empty
// string, so (-1, -1) gives " ". entrykey maps entry indices 0..9 to the digit keys 1..9 and 0,
// and any other index to 0.
TEST(playermenulabels, CarLabelsAndEntryKeys) {
  createobjecttypes();
  char out[64];
  carlabel(0, 4, out, sizeof out);
  EXPECT_EQ("White " + std::string(objecttypes[0].name), out);
  carlabel(-1, -1, out, sizeof out);
  EXPECT_STREQ(out, " ");
  carlabel(maxobjecttypes, 2, out, sizeof out);
  EXPECT_STREQ(out, "Blue ");
  char tiny[4];
  carlabel(0, 3, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "Sil");
  EXPECT_EQ(entrykey(0), 30);
  EXPECT_EQ(entrykey(8), 38);
  EXPECT_EQ(entrykey(9), 39) << "the tenth entry has key 0";
  EXPECT_EQ(entrykey(10), 0);
  EXPECT_EQ(entrykey(-1), 0);
}

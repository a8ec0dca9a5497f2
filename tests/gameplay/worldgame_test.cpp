// The world game: the start of the day, the 12:00 whistle and Burger, deadlines, the
// periodic resets, the announcements, the quit hold, joining a corporation and becoming
// its manager, expiring bots, the newspapers, and the day's end with the next day's
// restore of players and their cars.
#include <algorithm>

#include "tests/gameplay/gamefixture.h"
#include "tests/support/testsupport.h"

using namespace qv;
using namespace gametest;

namespace {

// The round hooks below are captureless lambdas, so what they record lives at namespace scope;
// SetUp empties these before each test so counts never carry over.
std::vector<int> toplistrows;
int banticks = 0, periods = 0, saves = 0;

// Each test starts a running day at daystart with hooks that only count their calls. The tests
// then step updateworld() and read the shared world tables it changes.
class worldgame : public gamefixture {
 protected:
  // roundstate 2 is the running day: TheDayStartsAt0800 shows one tick in state 1 moving to 2, and
  // runto stops as soon as the state leaves 2, as at the day's end.
  void SetUp() override {
    gamefixture::SetUp();
    gamemode = 4;
    roundstate = 2;
    roundnumber = 1;
    worldclock = daystart;
    toplistrows.clear();
    banticks = periods = saves = 0;
    roundhooks.announcetoplist = [](int row) { toplistrows.push_back(row); };
    roundhooks.decaybans = [] { banticks++; };
    roundhooks.accountperiod = [] { periods++; };
    roundhooks.saveaccounts = [] { saves++; };
    // The arrival area; the debug-kit test expects every active item within 12 units of this
    // centre in x and z.
    spawnarea = {{200, 30, 200}, {10, 4, 20}};
  }
  // Runs the world step until the clock reaches the time.
  static void runto(int clock) {
    while (worldclock < clock && roundstate == 2) updateworld();
  }
  // A spot away from any base: the quit hold counts only outside the base, and the day's-end
  // restore brings back players standing here.
  static float outside[3];
};
float worldgame::outside[3] = {400, 30, 400};

// From roundstate 1, a single tick opens the day, sets the clock, the round timer and a clock step
// of 10 units per tick.
TEST_F(worldgame, TheDayStartsAt0800) {
  roundstate = 1;
  worldclock = 0;
  updateworld();
  EXPECT_EQ(roundstate, 2);
  EXPECT_EQ(worldclock, daystart);
  EXPECT_EQ(roundtimer, roundlength);
  EXPECT_EQ(worldclockstep, 10);
}

// With a step of 10, noon - 20 takes two ticks to reach 12:00: the first clears the shop's 3
// offers, the second plays one whistle per factory, the second one slightly lower, and sets the
// single Burger offer at price 20.
TEST_F(worldgame, NoonBringsTheWhistleAndTheBurger) {
  factorywhistles.count = 2;
  factorywhistles.sound = 9;
  numofsites = 1;
  sites[0] = {};
  sites[0].kind = siteburgershop;
  sites[0].offercount = 3;
  worldclock = noon - 20;
  updateworld();
  EXPECT_EQ(sites[0].offercount, 0) << "nothing before 12:00";
  EXPECT_TRUE(events().sounds.empty());
  updateworld();
  ASSERT_EQ(events().sounds.size(), 2u);
  EXPECT_EQ(events().sounds[0].sound, 9);
  EXPECT_FLOAT_EQ(events().sounds[0].pitch, 1.0f);
  EXPECT_FLOAT_EQ(events().sounds[1].pitch, 0.984375f);
  ASSERT_EQ(sites[0].offercount, 1);
  EXPECT_EQ(sites[0].offers[0].type, 0);
  EXPECT_EQ(sites[0].offers[0].price, 20);
  updateworld();
  EXPECT_EQ(events().sounds.size(), 2u) << "once";
}

// From latestdeadline - 10 the first tick lands exactly on the deadline and the deal survives;
// only the next tick, past it, cancels the deal.
TEST_F(worldgame, ADealPastItsDeadlineIsCancelled) {
  mission &m = corporations[2].missions[3];
  m = {};
  m.active = 1;
  m.dealid = 4;
  m.disk = -1;
  m.deadline = latestdeadline;
  worldclock = latestdeadline - 10;
  updateworld();
  EXPECT_EQ(m.active, 1) << "at the deadline it still runs";
  updateworld();
  EXPECT_EQ(m.active, 0);
}

// One tick from 9 * worldhour - 10 lands on 09:00, which fires the ban decay, the account period
// and the save together, takes one food from each human, zeroes purchases and small notes, and
// takes one car from a player holding 2.
TEST_F(worldgame, PeriodicResetsAndAnnouncements) {
  int p = addplayer(0);
  players[p].purchases = 9;
  players[p].smallnotes = 12;
  players[p].cars = 2;
  corporations[1].manager = p;
  snprintf(players[p].name, sizeof players[p].name, "Mia");
  stocks[1].pool = 1234;
  stocks[1].price = 1000.5f;
  float at[3] = {0, 30, 0};
  int h = createhuman(at, identity, -1);
  humans[h].food = 3;
  worldclock = 9 * worldhour - 10;  // 09:00 is a full hour and a half-hour mark
  updateworld();
  EXPECT_EQ(banticks, 1);
  EXPECT_EQ(periods, 1);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(humans[h].food, 2);
  EXPECT_EQ(players[p].purchases, 0);
  EXPECT_EQ(players[p].smallnotes, 0);
  EXPECT_EQ(players[p].cars, 1);
  ASSERT_GE(events().messages.size(), 1u);
  EXPECT_EQ(events().messages[0].text, std::string(teamnames[0]) + " open");
  // The next corporation 120 units later: its manager and its market cap.
  events().messages.clear();
  // Twelve ticks of 10 units are the 120 between two corporations' announcements.
  for (int t = 0; t < 12; t++) updateworld();
  ASSERT_EQ(events().messages.size(), 2u);
  EXPECT_EQ(events().messages[0].text, std::string(teamnames[1]) + " manager: Mia");
  // The market cap is pool times price: 1234 x 1000.5 = 1,234,617, printed with thousands
  // separators.
  EXPECT_EQ(events().messages[1].text, std::string(teamnames[1]) + " market cap: $1,234,617");
  // Half past: the top list, title and ten rows, one every 120 units.
  runto(9 * worldhour + worldhour / 2 + 1300);
  EXPECT_EQ(toplistrows, (std::vector<int>{-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// The quit key must be held for 180 ticks in a row: after 179 the player is unchanged; the 180th
// drops team, shares and the manager post and makes the human civilian.
TEST_F(worldgame, HoldingQuitFor180TicksOutsideTheBaseLeavesTheCorporation) {
  int p = addplayer(1, outside);
  players[p].shares = 30;
  stocks[1].pool = 130;
  corporations[1].manager = p;
  players[p].inputbits = quitinputbit;
  for (int t = 0; t < 179; t++) updateworld();
  EXPECT_EQ(players[p].team, 1);
  EXPECT_EQ(players[p].shares, 30);
  updateworld();
  EXPECT_EQ(players[p].team, civilianteam);
  EXPECT_EQ(players[p].shares, 0);
  EXPECT_EQ(corporations[1].manager, -1);
  EXPECT_EQ(humans[players[p].human].corporation, civilianteam);
  // Releasing the key starts the count again; inside the base it never counts.
  int q = addplayer(2, outside);
  players[q].inputbits = quitinputbit;
  // 100 held ticks, one released tick, then 100 more never reach 180 in a row, so q keeps team 2.
  for (int t = 0; t < 100; t++) updateworld();
  players[q].inputbits = 0;
  updateworld();
  players[q].inputbits = quitinputbit;
  for (int t = 0; t < 100; t++) updateworld();
  EXPECT_EQ(players[q].team, 2);
}

// A civilian at a headquarters joins only when the manager stands there too. The tick that refuses
// the join still zeroes the civilian's innocence timer.
TEST_F(worldgame, ACivilianJoinsAtTheHeadquartersOnlyWithTheManagerThereOrNone) {
  float hq[3];
  hqcentre(2, hq);
  int manager = addplayer(2, outside);
  corporations[2].manager = manager;
  int civilian = addplayer(civilianteam, hq);
  humans[players[civilian].human].innocencetimer = 50;
  updateworld();
  EXPECT_EQ(players[civilian].team, civilianteam) << "the manager is elsewhere";
  EXPECT_EQ(humans[players[civilian].human].innocencetimer, 0);
  // Moving the manager 0.5 units from the centre counts as being at the headquarters.
  humans[players[manager].human].position[0] = hq[0] + 0.5f;
  humans[players[manager].human].position[1] = hq[1];
  humans[players[manager].human].position[2] = hq[2];
  updateworld();
  EXPECT_EQ(players[civilian].team, 2);
  EXPECT_EQ(humans[players[civilian].human].corporation, 2);
}

// A member standing in a headquarters with no manager takes the post. The phone made at the origin
// goes, and two phones numbered 4444 and 4445 exist afterwards; every active phone then lies off x
// = 0.
TEST_F(worldgame, AMemberStandingInAManagerlessHeadquartersBecomesManagerWithNewPhones) {
  float hq[3];
  hqcentre(3, hq);
  const float elsewhere[3] = {0, 0, 0};
  // The corporation's old phones go (their records may be reused by the new ones).
  int old = createitem(itemcellphone, elsewhere, nullptr, identity);
  items[old].phonenumber = 4444;
  int p = addplayer(3, hq);
  updateworld();
  EXPECT_EQ(corporations[3].manager, p);
  (void)old;
  int phones = 0;
  for (const item &it : items)
    if (it.active && it.type == itemcellphone && (it.phonenumber == 4444 || it.phonenumber == 4445)) phones++;
  EXPECT_EQ(phones, 2);
  for (const item &it : items)
    if (it.active && it.type == itemcellphone) {
      EXPECT_NE(it.position[0], 0.0f) << "the old phone is gone";
    }
}

// A bot whose player has no human is removed on the first tick. A bot with a human stays until the
// clock passes its deadline, then goes with its items, the magazine inside its gun included, and
// its human is unlinked and gets a corpse timer of 0.
TEST_F(worldgame, BotsGoAtTheirDeadlineWithTheirThings) {
  int bot = addplayer(6, outside);
  players[bot].bot = 1;
  players[bot].botdeadline = daystart + 5;
  int h = players[bot].human;
  int gun = createitem(item9mm, outside, nullptr, identity);
  int magazine = createitem(item9mmmagazine, outside, nullptr, identity);
  moveitem(gun, magazine, -1, 0);
  moveitem(gun, -1, h, 0);
  int idle = addplayer(6);
  players[idle].bot = 1;
  updateworld();
  EXPECT_EQ(players[idle].active, 0) << "a bot without a human goes";
  EXPECT_EQ(players[bot].active, 1);
  worldclock = daystart + 10;
  updateworld();
  EXPECT_EQ(players[bot].active, 0);
  EXPECT_FALSE(items[gun].active);
  EXPECT_FALSE(items[magazine].active);
  EXPECT_EQ(humans[h].player, -1);
  EXPECT_EQ(humans[h].corpsetimer, 0);
}

// A tick tops the newspaper count up to 8, so from 5 it creates 3 newspaper items. A player with
// no human is shown menu 1.
TEST_F(worldgame, EightNewspapersLieAtTheArrivalArea) {
  newspapercount = 5;
  updateworld();
  EXPECT_EQ(newspapercount, 8);
  EXPECT_EQ(countitems(itemnewspaper), 3);
  int p = addplayer(0);
  updateworld();
  EXPECT_EQ(players[p].menuid, 1) << "Enter City for a player without a human";
}

// One tick from dayend - 10 ends the day: a save, round 2, state 1. Players with a human come back
// with new humans, and the driver's car comes back as a new object.
TEST_F(worldgame, AtTheDaysEndPlayersAndTheirCarsComeBackTheNextMorning) {
  int driver = addplayer(0, outside);
  int walker = addplayer(civilianteam, outside);
  int away = addplayer(1);
  int car = createobject(0, outside, nullptr, identity, 3);
  ASSERT_GE(car, 0);
  int h = players[driver].human;
  humans[h].object = car;
  humans[h].seat = 1;
  int key = createitem(itemkey, outside, nullptr, identity);
  items[key].keyobject = car;
  // The key goes into slot list 3, which is where the restored human is checked for it.
  ASSERT_EQ(moveitem(key, -1, h, 3), 1);
  humans[players[walker].human].yaw = 1.25f;
  worldclock = dayend - 10;
  updateworld();
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(roundnumber, 2);
  EXPECT_EQ(roundstate, 1) << "the next day waits for its first tick";
  EXPECT_EQ(keptcars.count, 1);
  // The car is back with its colour, the driver on the same seat with its Key.
  int newcar = keptcars.cars[0].newobject;
  ASSERT_GE(newcar, 0);
  EXPECT_EQ(objects[newcar].colour, 3);
  int nh = players[driver].human;
  ASSERT_GE(nh, 0);
  EXPECT_EQ(humans[nh].object, newcar);
  EXPECT_EQ(humans[nh].seat, 1);
  // The restored key must point at the new car, not at the old object's index.
  ASSERT_EQ(humans[nh].slotlists[3].count, 1);
  EXPECT_EQ(items[humans[nh].slotlists[3].items[0]].keyobject, newcar);
  ASSERT_GE(players[walker].human, 0);
  EXPECT_FLOAT_EQ(humans[players[walker].human].yaw, 1.25f);
  // A player added with no position has no human at the day's end, so none is made and it is not
  // in the city.
  EXPECT_LT(players[away].human, 0);
  EXPECT_EQ(players[away].incity, 0);
  EXPECT_EQ(players[driver].team, 0) << "teams carry over to the next day";
  // The first tick of the new day, in state 1, resets the clock to daystart.
  updateworld();
  EXPECT_EQ(worldclock, daystart);
}

// The seat's side of the link comes back too: the vehicles ask their seat record who sits
// in seat 0, so a restored pilot winds the rotor up and a restored driver runs the engine.
TEST_F(worldgame, ARestoredPilotFliesAndARestoredDriverDrives) {
  // The helicopter is object kind 11 and the car kind 0, each with its driver in seat 0 and its
  // key in slot list 3. keptcars pairs each old object with its new one.
  const float pad[3] = {300, 30, 300};
  int pilot = addplayer(0, pad), driver = addplayer(1, outside);
  int helicopter = createobject(11, pad, nullptr, identity, 2);
  int car = createobject(0, outside, nullptr, identity, 3);
  ASSERT_GE(helicopter, 0);
  ASSERT_GE(car, 0);
  ASSERT_EQ(seathuman(players[pilot].human, helicopter, 0), 1);
  ASSERT_EQ(seathuman(players[driver].human, car, 0), 1);
  for (int p : {pilot, driver}) {
    int key = createitem(itemkey, outside, nullptr, identity);
    items[key].keyobject = p == pilot ? helicopter : car;
    ASSERT_EQ(moveitem(key, -1, players[p].human, 3), 1);
  }
  worldclock = dayend - 10;
  updateworld();
  ASSERT_EQ(keptcars.count, 2);
  for (int p : {pilot, driver}) {
    int oldobject = p == pilot ? helicopter : car;
    int newobject = -1;
    for (int k = 0; k < keptcars.count; k++)
      if (keptcars.cars[k].oldobject == oldobject) newobject = keptcars.cars[k].newobject;
    ASSERT_GE(newobject, 0) << "player " << p;
    int h = players[p].human;
    ASSERT_GE(h, 0);
    EXPECT_EQ(humans[h].object, newobject);
    EXPECT_EQ(humans[h].seat, 0);
    EXPECT_EQ(seatzerohuman(newobject), h) << "the seat knows its human";
    // Five updates are enough for a nonzero rpm when the restored seat-0 human counts as present.
    for (int t = 0; t < 5; t++) p == pilot ? updatehelicopter(newobject) : updatecar(newobject);
    EXPECT_GT(objects[newobject].rpm, 0) << (p == pilot ? "the rotor winds up" : "the engine runs");
  }
}

// The debug build lays a test kit at the arrival area when the day starts; a release
// build lays nothing there.
TEST_F(worldgame, TheDebugBuildLaysATestKitAtTheArrivalArea) {
  // The first tick in state 1 lays the kit. Each item is also counted by kind: the two phones 9001
  // and 9002, guns holding one magazine that has rounds, loose AK-47 or 9mm magazines, and cash
  // with value.
  roundstate = 1;
  updateworld();
  ASSERT_EQ(roundstate, 2);
  int phones = 0, loaded = 0, spare = 0, cash = 0;
  for (const item &it : items) {
    if (!it.active) continue;
    float dx = it.position[0] - spawnarea.position[0], dz = it.position[2] - spawnarea.position[2];
    EXPECT_LT(dx * dx + dz * dz, 12.0f * 12.0f) << "item type " << it.type << " lies at the arrival area";
    if (it.type == itemcellphone && (it.phonenumber == 9001 || it.phonenumber == 9002)) phones++;
    // The item's index is its offset from the start of the items table.
    if (isgun(int(&it - items)) && it.contentcount == 1 && items[it.contents[0]].rounds > 0) loaded++;
    if ((it.type == itemak47magazine || it.type == item9mmmagazine) && it.container < 0) spare++;
    if (it.type == itemcash2 && cashvalue(int(&it - items)) > 0) cash++;
  }
  // Expected counts depend on whether the build has debug on; a release build must lay none of
  // them.
  EXPECT_EQ(phones, qvtest::debugon() ? 2 : 0);
  EXPECT_EQ(loaded, qvtest::debugon() ? 2 : 0);
  EXPECT_EQ(spare, qvtest::debugon() ? 2 : 0);
  EXPECT_EQ(cash, qvtest::debugon() ? 1 : 0);
}

}  // namespace

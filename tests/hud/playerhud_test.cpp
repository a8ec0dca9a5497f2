// The player HUD laid out for a scripted player and human: status lines, hands, belt,
// phone hints, the car's and helicopter's instruments, the held door, the crosshair and
// the city map's view; indices that point outside their tables show nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "frame/inputstate.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "hud/hud.h"
#include "hud/playerhud.h"
#include "humans/humans.h"
#include "physics/bodies.h"
#include "world/city.h"
#include "world/cityrecords.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

// Expected dial angles and the door line are written as multiples of this value.
constexpr float pi = 3.14159265358979f;
// What spectated() returns; clear() puts it back to -1, and CityMapOfTheInfoPage sets it before
// each layout.
int spectatedforhook = -1;
int spectated() { return spectatedforhook; }

// Each test starts from cleared global tables, with player 0 active, its human 3 on foot at (600,
// 600, 600) and health 87. Every lay() refills the one shared layout, so each check reads only the
// most recent layout.
class playerhud : public ::testing::Test {
 protected:
  playerhudlayout layout;
  void SetUp() override {
    // The static flag survives between tests, so bullet and item types are set up only once for
    // the whole test binary.
    static int typesready = 0;
    if (!typesready) {
      initbullettypes();
      inititemtypes();
      typesready = 1;
    }
    // Clearing first means the setup below does not depend on what an earlier test left in the
    // global tables.
    clear();
    // In round state 2 the HUD is laid out; NothingDuringTheIntermissionOrWithoutAPlayer shows
    // that state 3 lays out nothing.
    roundstate = 2;
    // In chat mode 1 neither "Whisper" nor "Yell" is shown; StatusLines shows mode 0 giving
    // "Whisper" and mode 2 giving "Yell".
    chatmode = 1;
    // The crosshair's strokes scale as 8 / zoom, so zoom 1 gives the plain 8-to-16 unit strokes.
    camera.zoom = 1;
    players[0].active = 1;
    players[0].human = 3;
    players[0].health = 87;
    humans[3].active = 1;
    // No vehicle, so no dials, boxes or seat line unless a test puts the human in object 9.
    humans[3].object = -1;
    for (int k = 0; k < 3; k++) humans[3].position[k] = 600;
  }
  void TearDown() override { clear(); }
  // Static so both SetUp and TearDown can call it. Besides the tables it zeroes every key (Left
  // Shift, H), the hooks and the spectated value, so none of them carries into the next test.
  static void clear() {
    for (player &p : players) p = {};
    for (human &h : humans) h = {};
    for (item &i : items) i = {};
    for (object &o : objects) o = {};
    memset(keystate, 0, sizeof keystate);
    roundstate = 0;
    chatmode = 1;
    infopage = 0;
    menuopen = 0;
    playerhudhooks = {};
    spectatedforhook = -1;
  }
  // Sets the count to the number of codes given and copies them. An empty list leaves a count of
  // 0, and entries past the count keep their old values. Bits from 8 up carry a number:
  // itemm16magazine | (30 << 8) is laid out with "30".
  void hold(int place, std::vector<int> codes) {
    handslot &s = players[0].handslots[place];
    s.count = int(codes.size());
    for (size_t i = 0; i < codes.size(); i++) s.entry[i] = codes[i];
  }
  // Player 0 unless a test passes another index, including invalid ones.
  void lay(int p = 0) { layoutplayerhud(p, layout); }
  // With no text, every primitive of that kind matches. Results keep layout order, so checks such
  // as boxes[4] or lines[3] rely on the order in which the layout emits them.
  std::vector<const hudprimitive *> find(int kind, const char *text = nullptr) {
    std::vector<const hudprimitive *> out;
    for (int i = 0; i < layout.count; i++) {
      const hudprimitive &e = layout.entries[i];
      if (e.kind == kind && (!text || std::string(e.text) == text)) out.push_back(&e);
    }
    return out;
  }
  // Gives a pointer only for exactly one match; a duplicated string also gives nullptr, so an
  // EXPECT_EQ(…, nullptr) here also passes when the text appears twice.
  const hudprimitive *text(const char *s) {
    auto found = find(hudtextkind, s);
    return found.size() == 1 ? found[0] : nullptr;
  }
  // The phone in the right hand, as the human holds it.
  item &phone(int state, int number) {
    // Item 40 becomes an active cellphone placed first in the human's slot list 0. The returned
    // reference lets a test read the shown number back.
    items[40].active = 1;
    items[40].type = itemcellphone;
    items[40].phonestate = state;
    items[40].shownnumber = number;
    humans[3].slotlists[0].count = 1;
    humans[3].slotlists[0].items[0] = 40;
    return items[40];
  }
};

// The first assertion proves the default setup does lay something out, so the zero counts that
// follow come from the round state or the player index.
TEST_F(playerhud, NothingDuringTheIntermissionOrWithoutAPlayer) {
  lay();
  ASSERT_GT(layout.count, 0);
  roundstate = 3;
  lay();
  EXPECT_EQ(layout.count, 0);
  EXPECT_EQ(layout.mapshown, 0);
  roundstate = 2;
  // Negative indices, 256 and 100000 lie outside the player table; player 1 is inside it but was
  // left inactive by clear().
  for (int p : {-1, -7, 256, 100000, 1}) {
    lay(p);
    EXPECT_EQ(layout.count, 0) << p;
  }
}

TEST_F(playerhud, StatusLines) {
  struct row {
    int crouch, bleeding, speedmode, chat, menu;
    std::vector<const char *> shown, hidden;
  };
  // Speed mode 0 shows "Run", 1 "Walk" and 2 "Aim". A nonzero menu id shows the Tab hint. In the
  // third row, bleeding turns the health to r 0.75, g 0.
  const row rows[] = {
      {0, 0, 0, 1, 0, {"87", "Run"}, {"Crouch", "Whisper", "Yell", "Press Tab for Menu"}},
      {1, 0, 1, 0, 0, {"Crouch", "Walk", "Whisper"}, {"Yell", "Run"}},
      {0, 1, 2, 2, 5, {"Aim", "Yell", "Press Tab for Menu"}, {"Whisper", "Crouch"}},
  };
  for (const row &r : rows) {
    players[0].crouchtoggle = r.crouch;
    humans[3].bleeding = r.bleeding;
    players[0].speedmode = r.speedmode;
    chatmode = r.chat;
    players[0].menuid = r.menu;
    lay();
    for (const char *s : r.shown) EXPECT_NE(text(s), nullptr) << s;
    for (const char *s : r.hidden) EXPECT_EQ(text(s), nullptr) << s;
    const hudprimitive *health = text("87");
    ASSERT_NE(health, nullptr);
    EXPECT_EQ(health->x, 4);
    EXPECT_EQ(health->y, 636);
    EXPECT_EQ(health->size, 24);
    // Flag 0x8 is bottom alignment, so y 636 is the text's lower edge.
    EXPECT_TRUE(health->flags & 0x8) << "bottom-aligned";
    EXPECT_FLOAT_EQ(health->r, r.bleeding ? 0.75f : 1);
    EXPECT_FLOAT_EQ(health->g, r.bleeding ? 0 : 1);
  }
  // These checks read the third row's layout, the last one laid out.
  const hudprimitive *gait = text("Aim");
  EXPECT_EQ(gait->x, 64);
  EXPECT_EQ(text("Yell")->y, 588);
  const hudprimitive *menu = text("Press Tab for Menu");
  EXPECT_EQ(menu->y, 24);
  // Neither 0x4 nor 0x8 is set, so y 24 is the hint's top edge.
  EXPECT_EQ(menu->flags & 0xc, 0) << "top-aligned";
}

// The enter key held in a seat the body cannot leave yet: the line says why, in the
// middle of the screen under the crosshair, the driver's instruments and a passenger's
// alike; nothing while it slides out or on foot.
TEST_F(playerhud, WhyTheBodyWaitsInItsSeat) {
  const char *const steadies = "Wait until the vehicle steadies to get out";
  const char *const noroom = "No room to get out on either side";
  struct waitrow {
    int object, seat, waiting;
    const char *shown;
  };
  // Seats 0, 1 and 2 of object 9 show the line. The not-waiting state shows nothing, and so does
  // object -1 (on foot), even while its state says to wait.
  const waitrow rows[] = {
      {9, 0, exitwaitsteady, steadies}, {9, 1, exitwaitsteady, steadies}, {9, 2, exitwaitroom, noroom},
      {9, 0, exitnotwaiting, nullptr},  {-1, 0, exitwaitsteady, nullptr},
  };
  objects[9].active = 1;
  players[0].controlkind = 2;
  for (const waitrow &r : rows) {
    humans[3].object = r.object;
    humans[3].seat = r.seat;
    humans[3].exitwaiting = r.waiting;
    lay();
    for (const char *line : {steadies, noroom}) {
      const hudprimitive *e = text(line);
      // Comparing pointers works because shown holds one of the two constants above; a row with
      // nullptr expects both lines absent.
      if (line != r.shown) {
        EXPECT_EQ(e, nullptr) << line << " in seat " << r.seat << " of " << r.object;
        continue;
      }
      ASSERT_NE(e, nullptr) << line << " in seat " << r.seat << " of " << r.object;
      EXPECT_EQ(e->x, 512);
      EXPECT_GT(e->y, 320) << "under the crosshair";
      EXPECT_LT(e->y, 500) << "over the instruments";
      EXPECT_TRUE(e->flags & 0x1) << "centred";
    }
  }
}

// Place 0 is the right hand, centred at x 584, and place 1 the left hand at x 456. The active hand
// gets size 18 and r 1, the other size 16 and r 0.5.
TEST_F(playerhud, HandsShowTheActiveHandLargerAndTheMagazines) {
  hold(0, {itemm16 | 0x100});
  hold(1, {itemm16magazine | (30 << 8)});
  lay();
  const hudprimitive *gun = text("M-16"), *magazine = text("M-16 Magazine");
  ASSERT_TRUE(gun && magazine);
  EXPECT_EQ(gun->x, 584);
  EXPECT_EQ(gun->y, 588);
  EXPECT_EQ(gun->size, 18);
  EXPECT_EQ(gun->r, 1);
  // 0x29 combines 0x1 (centred), 0x8 (bottom-aligned) and 0x20 (shadowed).
  EXPECT_EQ(gun->flags & 0x29, 0x29) << "centred, bottom-aligned, shadowed";
  EXPECT_EQ(magazine->x, 456);
  EXPECT_EQ(magazine->size, 16);
  EXPECT_EQ(magazine->r, 0.5f);
  const hudprimitive *loaded = text("+magazine"), *rounds = text("30");
  ASSERT_TRUE(loaded && rounds);
  // The line under a name at 0.65 of its size, its top clear of the name's descenders.
  EXPECT_EQ(loaded->y, 588 + 9);
  EXPECT_FLOAT_EQ(loaded->size, 0.65f * 18);
  EXPECT_EQ(rounds->y, 588 + 8);
  EXPECT_FLOAT_EQ(rounds->size, 0.65f * 16);

  // Left Shift: the left hand is the active one.
  keystate[key_leftshift] = 1;
  // The magazine now carries no number above bit 8. The layout then shows "+empty magazine"
  // instead of "+magazine", plus a "0" in pure red.
  hold(0, {itemm16 | 0x300});
  hold(1, {itemm16magazine});
  lay();
  EXPECT_EQ(text("M-16")->size, 16);
  EXPECT_EQ(text("M-16 Magazine")->size, 18);
  EXPECT_EQ(text("M-16 Magazine")->r, 1);
  ASSERT_NE(text("+empty magazine"), nullptr);
  EXPECT_EQ(text("+magazine"), nullptr);
  const hudprimitive *none = text("0");
  ASSERT_NE(none, nullptr) << "an empty magazine shows 0";
  EXPECT_EQ(none->r, 1);
  EXPECT_EQ(none->g, 0);
  EXPECT_EQ(none->bl, 0);

  // A gun without a magazine shows no second line.
  hold(0, {itemak47});
  // Place 1 emptied (count 0), so the AK-47 is the only named item.
  hold(1, {});
  lay();
  EXPECT_NE(text("AK-47"), nullptr);
  EXPECT_EQ(text("+magazine"), nullptr);
  EXPECT_EQ(text("+empty magazine"), nullptr);
}

// Place 2 is belt slot 1 and place 6 is slot 5. Each item's name sits 8 units right of its slot
// number, starting at y 612 and 16 units lower for each further item: Bandage at y 612, Burger at
// 628.
TEST_F(playerhud, BeltSlotsWithNumbersAndNames) {
  hold(2, {itemak47 | 0x100});
  hold(6, {itembandage | (2 << 8), itemburger | (8 << 8)});
  lay();
  // Slot numbers step by 128 from x 212.
  const float xs[5] = {212, 340, 468, 596, 724};
  for (int s = 0; s < 5; s++) {
    const hudprimitive *n = text(std::to_string(s + 1).c_str());
    ASSERT_NE(n, nullptr) << s;
    EXPECT_EQ(n->x, xs[s]);
    EXPECT_EQ(n->y, 596);
    EXPECT_EQ(n->size, 12);
  }
  EXPECT_EQ(text("AK-47")->x, 220);
  EXPECT_EQ(text("AK-47")->y, 612);
  EXPECT_EQ(text("Bandage")->x, 732);
  EXPECT_EQ(text("Burger")->y, 628);
  EXPECT_EQ(text("+magazine"), nullptr) << "the belt lists names only";
}

// The number line is expected only where numbery is nonzero. Dialing state 1 lists the directory
// when the number is 0, or shows the number at y 520 otherwise. Ringing state 2 with a number
// shows the answer hint and the number at y 344, and without one the hang-up hint.
TEST_F(playerhud, PhoneHintsByState) {
  struct row {
    int state, number;
    std::vector<const char *> shown;
    float numbery;
  };
  const row rows[] = {
      {0, 0, {"Left-click to dial"}, 0},
      {1, 0, {"Use Numpad or number keys", "1111 - Goldmen", "3333 - OXS", "4444 - Nexaco", "5555 - Pentacom"}, 0},
      {1, 55, {"Use Numpad or number keys"}, 520},
      {2, 2222, {"Left-click to answer"}, 344},
      {2, 0, {"Left-click to hang up"}, 0},
      {3, 1111, {"In Use"}, 0},
  };
  for (const row &r : rows) {
    item &p = phone(r.state, r.number);
    lay();
    for (const char *s : r.shown) EXPECT_NE(text(s), nullptr) << r.state << " " << s;
    char number[32];
    // The expected string is built from the item's own shown number.
    snprintf(number, sizeof number, "Number:%d", p.shownnumber);
    const hudprimitive *n = text(number);
    if (r.numbery > 0) {
      ASSERT_NE(n, nullptr) << r.state;
      EXPECT_EQ(n->y, r.numbery);
      EXPECT_EQ(n->x, 640);
    } else {
      EXPECT_EQ(n, nullptr) << r.state;
    }
  }
  // The loop ended with state 3, so the directory is gone; dialing with number 0 brings it back
  // with its last line at y 480.
  EXPECT_EQ(text("5555 - Pentacom"), nullptr);
  phone(1, 0);
  lay();
  EXPECT_EQ(text("5555 - Pentacom")->y, 480);
  phone(3, 0);
  lay();
  EXPECT_EQ(text("In Use")->g, 1);
  EXPECT_EQ(text("In Use")->r, 0);
}

// Control kind 2 in seat 0 is the driver. The layout gives two dials: the first at x 548 with size
// 36 and its needle at -3π/4 at rest, the second at x 480 with size 32. It also gives five boxes.
TEST_F(playerhud, CarInstrumentsAndGearKnob) {
  objects[9].active = 1;
  humans[3].object = 9;
  humans[3].seat = 0;
  players[0].controlkind = 2;
  players[0].controls[0] = 1;
  players[0].controls[2] = -1;
  lay();
  auto dials = find(huddial);
  ASSERT_EQ(dials.size(), 2u);
  EXPECT_EQ(dials[0]->x, 548);
  EXPECT_EQ(dials[0]->a, 36);
  EXPECT_FLOAT_EQ(dials[0]->b, -3 * pi / 4) << "at rest the needle points lower left";
  EXPECT_EQ(dials[1]->x, 480);
  EXPECT_EQ(dials[1]->a, 32);
  auto boxes = find(hudbox);
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[4]->x, 850);
  EXPECT_EQ(boxes[4]->y, 480);
  EXPECT_EQ(boxes[4]->r, 1);

  // A passenger sees none of it.
  humans[3].seat = 1;
  lay();
  EXPECT_TRUE(find(huddial).empty());
  EXPECT_TRUE(find(hudbox).empty());
  // A vehicle index outside the table, or a vehicle that is gone, shows none either.
  humans[3].seat = 0;
  // 1024 and 5000 lie past the object table and -2 is negative. After that, the valid index 9 is
  // switched inactive.
  for (int o : {1024, 5000, -2}) {
    humans[3].object = o;
    lay();
    EXPECT_TRUE(find(huddial).empty()) << o;
  }
  humans[3].object = 9;
  objects[9].active = 0;
  lay();
  EXPECT_TRUE(find(huddial).empty());
}

// 180 mph divided by 0.6213712 gives km/h; times 1000, divided by 216000 (60 × 3600), it gives
// units per tick.
TEST_F(playerhud, DialAngles) {
  // 180 mph is a full turn; one unit per tick is 134.2 mph.
  const float unitsfor180 = 180 * 1000 / (216000 * 0.6213712f);
  // The needle turns 2π per 180 mph from -3π/4. Minus half that speed lands on π - 3π/4, the same
  // as plus half, so the sign of the speed is dropped.
  EXPECT_NEAR(speedometerangle(unitsfor180), 2 * pi - 3 * pi / 4, 1e-4);
  EXPECT_NEAR(speedometerangle(-unitsfor180 / 2), pi - 3 * pi / 4, 1e-4);
  // 5000 rpm turns the needle by π, from -3π/4 to π/4.
  EXPECT_NEAR(revcounterangle(5000), pi / 4, 1e-5);
  EXPECT_NEAR(revcounterangle(0), -3 * pi / 4, 1e-6);
  // The engine's speed in radians per tick becomes revolutions per minute.
  objects[9].active = 1;
  // 5000 / 3600 revolutions per tick, times 3600 ticks a minute, is 5000 rpm.
  objects[9].enginespeed = 2 * pi * 5000 / 3600;
  // The parts 0.6 and 0.8 form a 3-4-5 triangle, so the speed is exactly unitsfor180 and the
  // needle makes a full turn.
  objects[9].velocity[0] = unitsfor180 * 0.6f;
  objects[9].velocity[2] = unitsfor180 * 0.8f;
  humans[3].object = 9;
  players[0].controlkind = 2;
  lay();
  auto dials = find(huddial);
  ASSERT_EQ(dials.size(), 2u);
  EXPECT_NEAR(dials[0]->b, 2 * pi - 3 * pi / 4, 1e-4);
  EXPECT_NEAR(dials[1]->b, pi / 4, 1e-4);
  // The disc's point: 1.75 radii at the start, back to the circle after three steps.
  const float expected[] = {1.75f, 1.5f, 1.25f, 1, 1, 1, 1.25f, 1.5f, 1.75f};
  const int steps[] = {0, 1, 2, 3, 32, 61, 62, 63, 64};
  // The radius drops 0.25 per step from 1.75 to 1 at step 3, stays at 1 through step 61, and
  // climbs back to 1.75 at step 64.
  for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(discpointradius(steps[i]), expected[i]) << steps[i];
}

// With control kind 3 the layout gives two boxes (the first 16 × 80 with r 0, the second at (818,
// 496)) and no dials.
TEST_F(playerhud, HelicopterCollective) {
  objects[9].active = 1;
  humans[3].object = 9;
  players[0].controlkind = 3;
  players[0].controls[3] = 0.5f;
  lay();
  auto boxes = find(hudbox);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]->a, 16);
  EXPECT_EQ(boxes[0]->b, 80);
  EXPECT_EQ(boxes[0]->r, 0);
  EXPECT_EQ(boxes[1]->x, 818);
  EXPECT_EQ(boxes[1]->y, 496);
  EXPECT_TRUE(find(huddial).empty());
}

TEST_F(playerhud, CrosshairAndHeldDoor) {
  hold(0, {itemmp5 | 0x100});
  camera.zoom = 0.5f;
  lay();
  auto lines = find(hudline);
  ASSERT_EQ(lines.size(), 4u);
  // l = 8 / zoom = 16: from 32 to 16 units off the centre on each side.
  EXPECT_EQ(lines[0]->x, 512);
  EXPECT_EQ(lines[0]->y, 320 - 32);
  EXPECT_EQ(lines[0]->b, 320 - 16);
  EXPECT_EQ(lines[3]->x, 512 + 16);
  EXPECT_EQ(lines[3]->a, 512 + 32);
  EXPECT_EQ(lines[3]->alpha, 0.5f);
  // The other hand (Left Shift) hides it, and so does anything but a gun.
  players[0].inputbits = 0x10;
  lay();
  EXPECT_TRUE(find(hudline).empty());
  players[0].inputbits = 0;
  // A magazine is not a gun, so no crosshair is drawn.
  hold(0, {itemak47magazine | (3 << 8)});
  lay();
  EXPECT_TRUE(find(hudline).empty());

  // Holding a door with these two controls gives a single line whose end (a, b) lands at (512,
  // 464).
  hold(0, {itemdoor});
  players[0].controls[0] = 1.0f;
  players[0].controls[4] = 1.0f - pi / 2;
  lay();
  lines = find(hudline);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0]->a, 512, 1e-3);
  EXPECT_NEAR(lines[0]->b, 464, 1e-3);
}

// A host's human may carry eight items in every place: everything still fits the layout,
// the crosshair, the instruments and the line saying why the body waits in its seat included.
TEST_F(playerhud, FullPlacesKeepEveryInstrument) {
  // Place 0 gets eight M-16s. The left hand and five belt places get eight Uzi magazines each,
  // which accounts for the 8 + 5 × 8 names expected below. The phone dials 123, so its number line
  // must still fit.
  for (int place = 0; place < numofhandslots; place++)
    hold(place, std::vector<int>(8, place == 0 ? itemm16 | 0x100 : itemuzimagazine | (3 << 8)));
  phone(1, 123);
  objects[9].active = 1;
  humans[3].object = 9;
  players[0].controlkind = 2;
  players[0].crouchtoggle = 1;
  players[0].menuid = 2;
  chatmode = 2;
  humans[3].exitwaiting = exitwaitsteady;
  lay();
  EXPECT_LE(layout.count, maxhudprimitives);
  EXPECT_NE(text("Wait until the vehicle steadies to get out"), nullptr);
  EXPECT_EQ(find(huddial).size(), 2u);
  EXPECT_EQ(find(hudbox).size(), 5u);
  EXPECT_EQ(find(hudline).size(), 4u) << "the crosshair";
  EXPECT_EQ(find(hudtextkind, "Uzi Magazine").size(), 8u + 5 * 8);
  EXPECT_NE(text("Number:123"), nullptr);
}

// Indices from the host (the player's human, its held items, the mirrored codes and their
// counts) that point outside their tables show nothing and read nothing out of range.
TEST_F(playerhud, BadIndicesShowNothing) {
  // Negative and oversized item indices in the slot list must not produce a phone hint.
  humans[3].slotlists[0].count = 1;
  for (int i : {-1, 1024, 70000, -70000}) {
    humans[3].slotlists[0].items[0] = i;
    lay();
    EXPECT_EQ(text("Left-click to dial"), nullptr) << i;
  }
  // Not active, because clear() reset the items and phone() was not called.
  humans[3].slotlists[0].items[0] = 40;  // an inactive item
  lay();
  EXPECT_EQ(text("Left-click to dial"), nullptr);

  // Unknown type codes, a count of 99 past the entries, a negative count and oversized codes. None
  // gives a crosshair, and no text grows to 60 characters.
  hold(0, {200, 255 | 0x100, -1});
  players[0].handslots[1].count = 99;
  players[0].handslots[4].count = -3;
  for (int &e : players[0].handslots[1].entry) e = 0x7fffff1f;
  lay();
  for (int i = 0; i < layout.count; i++) EXPECT_LT(strlen(layout.entries[i].text), 60u);
  EXPECT_TRUE(find(hudline).empty());

  // With a human index outside the table nothing is laid out, but the map is still shown, with no
  // marked human.
  for (int h : {512, -2, 4096}) {
    players[0].human = h;
    infopage = 1;
    lay();
    EXPECT_EQ(layout.count, 0) << h;
    EXPECT_EQ(layout.mapshown, 1);
    EXPECT_EQ(layout.maphuman, -1);
  }
  // heldcode returns -1 for player -1, player 256 and place 7.
  EXPECT_EQ(heldcode(-1, 0), -1);
  EXPECT_EQ(heldcode(0, 7), -1);
  EXPECT_EQ(heldcode(256, 0), -1);
}

// The map is shown only with the info page on and no menu open, and it marks the player's own
// human.
TEST_F(playerhud, CityMapOfTheInfoPage) {
  lay();
  EXPECT_EQ(layout.mapshown, 0);
  infopage = 1;
  lay();
  EXPECT_EQ(layout.mapshown, 1);
  EXPECT_EQ(layout.maphuman, 3);
  EXPECT_GT(layout.count, 0) << "the HUD is drawn over the map";
  menuopen = 1;
  lay();
  EXPECT_EQ(layout.mapshown, 0) << "not while a menu is open";
  menuopen = 0;

  // Without a human: the spectated human, checked against the table.
  players[0].human = -1;
  // Without a human of its own, the player gets the hook's human. Only 3 is active; 7 was cleared,
  // and 512 and -1 are out of range.
  playerhudhooks.spectatedhuman = spectated;
  for (int s : {3, 7, 512, -1}) {
    spectatedforhook = s;
    lay();
    EXPECT_EQ(layout.count, 0);
    EXPECT_EQ(layout.maphuman, s == 3 ? 3 : -1) << s;
  }
}

TEST_F(playerhud, CityMapViewStopsAtTheEdgeAndHHalvesIt) {
  struct row {
    float x, z;
    int closer;
    float scale, cx, cy;
  };
  // A world x or z maps to (value - 128) / 4, so 128 + 4 × 160 gives 160. At scale 0.25 the centre
  // is kept to x 128..192 with y 128. At scale 0.125 it is kept to x 64..256 and y 64..192.
  const row rows[] = {
      {128 + 4 * 160, 128 + 4 * 128, 0, 0.25f, 160, 128},
      {0, 0, 0, 0.25f, 128, 128},
      {5000, 5000, 0, 0.25f, 192, 128},
      {128 + 4 * 160, 128 + 4 * 100, 1, 0.125f, 160, 100},
      {0, 5000, 1, 0.125f, 64, 192},
      {5000, 0, 1, 0.125f, 256, 64},
  };
  for (const row &r : rows) {
    citymapview v = citymapviewat(r.x, r.z, r.closer);
    EXPECT_EQ(v.scale, r.scale);
    EXPECT_EQ(v.extent, 512 * r.scale);
    EXPECT_FLOAT_EQ(v.centre[0], r.cx) << r.x << "," << r.z;
    EXPECT_FLOAT_EQ(v.centre[1], r.cy) << r.x << "," << r.z;
  }
  float p[2];
  // (2176 - 128) / 4 = 512 and (128 - 128) / 4 = 0.
  citymappoint(2176, 128, p);
  EXPECT_EQ(p[0], 512);
  EXPECT_EQ(p[1], 0);
}

TEST_F(playerhud, CityMapRoadLabelsAndMembers) {
  const int savedroads = numofroads, savedintersections = numofintersections;
  // Intersection coordinates are multiplied by 4 to get world units. Road 0's midpoint (40, 60)
  // becomes world (160, 240), then map point (8, 28). Equal x values make it vertical.
  intersections[0].x = 40;
  intersections[0].z = 40;
  intersections[1].x = 40;
  intersections[1].z = 80;
  intersections[2].x = 100;
  intersections[2].z = 80;
  numofintersections = 3;
  roads[0].from = 0;
  roads[0].to = 1;
  roads[1].from = 1;
  roads[1].to = 2;
  roads[2].from = 1;
  // Roads 2 and 3 name intersections outside 0..2, and 4 and -1 lie outside the road count, so all
  // four give no label.
  roads[2].to = 3;  // no such intersection
  roads[3].from = -1;
  roads[3].to = 0;
  numofroads = 4;
  float p[2];
  int vertical = -1;
  ASSERT_TRUE(citymaproadlabel(0, p, &vertical));
  EXPECT_EQ(vertical, 1);
  EXPECT_FLOAT_EQ(p[0], (160 - 128) / 4.0f);
  EXPECT_FLOAT_EQ(p[1], (240 - 128) / 4.0f);
  ASSERT_TRUE(citymaproadlabel(1, p, &vertical));
  EXPECT_EQ(vertical, 0);
  EXPECT_FALSE(citymaproadlabel(2, p, &vertical));
  EXPECT_FALSE(citymaproadlabel(3, p, &vertical));
  EXPECT_FALSE(citymaproadlabel(4, p, &vertical));
  EXPECT_FALSE(citymaproadlabel(-1, p, &vertical));
  numofroads = savedroads;
  numofintersections = savedintersections;

  // Members: active players in teams 0..4, with or without a human.
  const int teams[] = {0, 0, 4, 5, 7, -1, 2};
  for (int i = 0; i < 7; i++) {
    players[10 + i].active = 1;
    players[10 + i].team = teams[i];
  }
  players[20].team = 1;  // not active
  // This preset count must read 0 afterwards, so citymapmembers does not add onto earlier counts.
  corporations[6].membercount = 9;
  citymapmembers();
  EXPECT_EQ(corporations[0].membercount, 3) << "players 0, 10 and 11";
  EXPECT_EQ(corporations[1].membercount, 0);
  EXPECT_EQ(corporations[2].membercount, 1);
  EXPECT_EQ(corporations[4].membercount, 1);
  EXPECT_EQ(corporations[5].membercount, 0);
  EXPECT_EQ(corporations[6].membercount, 0);
}

}  // namespace

// Applying events: each kind changes exactly the fields it names on a client, nothing on
// the simulating process, makes its effects on both (read back from the sprite tables),
// and never indexes past a table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/mathlib.h"
#include "frame/services.h"
#include "frame/state.h"
#include "gameplay/corporations.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "net/applyevents.h"
#include "net/chatlines.h"
#include "net/events.h"
#include "physics/sprites.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"
#include "world/blocks.h"
#include "world/world.h"

using namespace qv;

namespace {

// Collects what the installed sound and effect hooks receive during one applied event, in call
// order, so a case can compare slots, pitches, newspaper lines and billboard changes against its
// expectations.
struct effectlog {
  std::vector<int> sounds;  // slots
  std::vector<float> pitches;
  int billboards = 0;
  std::vector<std::string> newspaper;
};
// Shared by the hook functions below, which are plain function pointers and have no other way to
// reach the test; SetUp and each message case reset it to empty.
effectlog effects;

// Stands in as the sound service's play hook: only the slot and pitch are kept, position,
// direction and gain are ignored, and it always returns 0.
int playsound(int slot, const float *, const float *, float, float pitch) {
  effects.sounds.push_back(slot);
  effects.pitches.push_back(pitch);
  return 0;
}
// Every vehicle model has one window pane, on face 6: a unit square in the vehicle's frame.
int onewindow(int, spritewindow *windows, int max) {
  // Returns no windows when the caller has no room, so a zero-sized buffer is never written.
  if (max < 1) return 0;
  windows[0] = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 6};
  return 1;
}
// These counts are the numbers of glass sprites the cases expect from one broken vehicle window
// and one broken building quad.
constexpr int vehicleshards = 81;  // a 9 by 9 grid over the pane
constexpr int buildingshards = 4;  // one triangle from each corner of the quad

// The kinds of the sprites and sprite models made, in the order they were made.
std::vector<int> spritekinds() {
  // Reads sprites 0 to numofsprites - 1, so the list is empty after clearsprites and the order is
  // the order they were spawned.
  std::vector<int> kinds;
  for (int s = 0; s < numofsprites; s++) kinds.push_back(sprites[s].kind);
  return kinds;
}
std::vector<int> spritemodelkinds() {
  std::vector<int> kinds;
  for (int s = 0; s < numofspritemodels; s++) kinds.push_back(spritemodelrecords[s].kind);
  return kinds;
}
void newspaperline(const char *text, int line, int column) {
  effects.newspaper.push_back(std::to_string(line) + "/" + std::to_string(column) + ":" + text);
}
void billboardchanged() { effects.billboards++; }

// Every table an event may write, copied whole; of the (large) object records the first
// 16, where the events of these tests point.
constexpr int comparedobjects = 16;
// Each member's initializer copies its global table when a tables is constructed, so constructing
// one takes a snapshot; a case then edits the snapshot into the state it expects and compares it
// with the live tables.
struct tables {
  std::vector<player> p{players, players + maxplayers};
  std::vector<human> h{humans, humans + maxhumans};
  std::vector<object> o{objects, objects + comparedobjects};
  std::vector<item> i{items, items + maxitems};
  std::vector<corporation> c{corporations, corporations + maxcorporations};
  std::vector<stock> s{stocks, stocks + numofstocks};
  // The billboard is a single record, copied by value rather than as a table.
  billboardrecord b = billboard;
};

template <class T>
bool same(const std::vector<T> &a, const T *b) {
  // Compares raw bytes of a.size() records, so every byte of each record counts, not only the
  // fields an event names.
  return memcmp(a.data(), b, a.size() * sizeof(T)) == 0;
}
// The streamed table name is printed only on failure, to tell which table differed.
void expectsame(const tables &t) {
  EXPECT_TRUE(same(t.p, players)) << "players";
  EXPECT_TRUE(same(t.h, humans)) << "humans";
  EXPECT_TRUE(same(t.o, objects)) << "objects";
  EXPECT_TRUE(same(t.i, items)) << "items";
  EXPECT_TRUE(same(t.c, corporations)) << "corporations";
  EXPECT_TRUE(same(t.s, stocks)) << "stocks";
  EXPECT_EQ(memcmp(&t.b, &billboard, sizeof billboard), 0) << "billboard";
}

// Builds an event stamped with the current tick so it counts as fresh and makes its sounds; the
// set position, downward vector, gain and pitch give effect code a defined place and direction,
// and text is truncated by snprintf to the event's buffer.
event make(int kind, int v1, int v2 = 0, int v3 = 0, int v4 = 0, const char *text = "") {
  event e{};
  e.kind = kind;
  e.tick = tickcount;
  e.value1 = v1;
  e.value2 = v2;
  e.value3 = v3;
  e.value4 = v4;
  e.position[0] = 10;
  e.vector[2] = -1;
  e.gain = 1;
  e.pitch = 1;
  snprintf(e.text, sizeof e.text, "%s", text);
  return e;
}

// Each test starts with the hooks replaced by the recorders above, every written table zeroed, the
// type tables built, and the clock at tick 5000 on a client (isserver 0).
class applying : public ::testing::Test {
 protected:
  void SetUp() override {
    savedsound = soundservice;
    savedeffects = effecthooks;
    // The sprite hooks are replaced before clearsprites runs, and only the window lookup is
    // installed, so vehicle glass breaks into the one pane from onewindow.
    savedspritehooks = spritehooks;
    spritehooks = {};
    spritehooks.objectwindows = onewindow;
    clearsprites();
    savedsounds = eventsounds;
    soundservice = {};
    soundservice.play = playsound;
    savedaudio = hasaudiodevice;
    hasaudiodevice = 1;
    effecthooks = {newspaperline, billboardchanged};
    // Distinct slot numbers for each sound; soundmatches relies on 11 to 18, 21 and 22, and 31 and
    // 32 being the ricochet, body-hit and metal-hit groups, and the window cases expect 40.
    eventsounds = {1, 2, 3, {11, 12, 13, 14, 15, 16, 17, 18}, {21, 22}, {31, 32}, 40};
    for (player &p : players) p = {};
    memset(humans, 0, sizeof humans);
    memset(objects, 0, sizeof objects);
    for (corporation &c : corporations) c = {};
    for (stock &s : stocks) s = {};
    billboard = {};
    createobjecttypes();
    initbullettypes();
    inititemtypes();
    clearitems();
    clearchatlines();
    bulletcount = 0;
    isserver = 0;
    // At 5000 an event stamped 100 ticks earlier is already old, as the old-events test checks.
    tickcount = 5000;
    effects = {};
    // A few records to change: an MP5 (item 5), player 3 with human 7, object 2.
    items[5].active = 1;
    items[5].type = itemmp5;
    identitymatrix(items[5].rows);
    players[3].active = 1;
    players[3].human = 7;
    players[3].team = 1;
    players[3].skin = 5;
    players[3].hair = 2;
    players[3].eyecolour = 1;
    players[3].faceoffsets[0][0] = 0.5f;
    players[3].facescales[1][2] = 2;
    humans[7].active = 1;
    humans[7].player = 3;
    objects[2].active = 1;
    objects[2].type = towncar;
    objects[2].health = 100;
    // Face 6 is the pane onewindow reports, so breaking it spawns vehicle glass; its health 8 is
    // what the mended case expects back.
    objects[2].faces[6].facehealth = 8;
    objects[2].wheels[1].wheelradius = 0.5f;
  }
  // Restores every hook and global saved or changed in SetUp, and resets the ring indices and
  // tick, so later tests see none of this fixture's state.
  void TearDown() override {
    soundservice = savedsound;
    hasaudiodevice = savedaudio;
    effecthooks = savedeffects;
    spritehooks = savedspritehooks;
    clearsprites();
    eventsounds = savedsounds;
    isserver = 0;
    tickcount = 0;
    appliedevent = nextevent = 0;
    clearitems();
    clearchatlines();
  }
  soundservicerecord savedsound{};
  int savedaudio = 0;
  effecthookrecord savedeffects{};
  spritehookrecord savedspritehooks{};
  eventsoundrecord savedsounds{};
};

// One event kind: the event, the edit that turns a snapshot into the client's expected tables, and
// the sounds, sprite kinds and sprite model kinds it must produce.
struct kindcase {
  const char *name;
  event e;
  std::function<void(tables &)> change;  // what the client's tables must become
  std::vector<int> sounds;               // slots played when fresh
  std::vector<int> sprites, spritemodels;
};

std::vector<kindcase> kindcases() {
  // Per the expected change below, the word carries item index 9 in its low bits, the active flag
  // at bit 10 and the item type from bit 11; the out-of-range test reuses this layout.
  const int itemword = 9 + (1 << 10) + (itemcellphone << 11);
  // Per the expected change, player 3 in the low byte, with bits 8 and 9 set; the field from bit
  // 10 holds 3 and the case expects team 2 and corporation 2.
  const int playerword = 3 + (1 << 8) + (1 << 9) + ((2 + 1) << 10);
  // Laid out so the case expects eye colour 2, skin 3, hair 1, and the fancy suit and sunglasses
  // flags set, as the player case's change spells out.
  const int look = 2 + 3 * 4 + 1 * 32 + 128 + 256;
  const int missionword = 1 + (5 << 1) + (2 << 4) + (3 << 8) + (itemgolddisk << 16) + (1 << 24);
  // Sounds list the slots played for a fresh event, with negative entries resolved by
  // soundmatches; sprites and spritemodels list kinds in spawn order and must match exactly.
  return {
      {"sound", make(soundevent, 9), [](tables &) {}, {9}, {}, {}},
      {"bullet", make(bulletevent, 1, 5), [](tables &t) { t.i[5].flash = 4; }, {2}, {}, {0}},
      {"object face broken", make(updateobjectevent, 2, 4, 6), [](tables &t) { t.o[2].faces[6].facehealth = 0; }, {}, {}, {}},
      {"object face mended", make(updateobjectevent, 2, 5, 6), [](tables &t) { t.o[2].faces[6].facehealth = 8; }, {}, {}, {}},
      {"object window broken", make(updateobjectevent, 2, 0, 6), [](tables &t) { t.o[2].faces[6].facehealth = 0; }, {40},
       std::vector<int>(vehicleshards, spritevehicleglass), {}},
      {"object wheel burst", make(updateobjectevent, 2, 1, 1),
       [](tables &t) {
         // A burst wheel is flagged flat and its radius halved, from 0.5 to 0.25.
         t.o[2].wheels[1].flat = 1;
         t.o[2].wheels[1].wheelradius = 0.25f;
       },
       {}, {}, {}},
      {"object health", make(updateobjectevent, 2, 2, 37), [](tables &t) { t.o[2].health = 37; }, {}, {}, {}},
      {"object removed", make(updateobjectevent, 2, 3, 0), [](tables &t) { t.o[2].active = 0; }, {}, {}, {}},
      {"object created", make(createobjectevent, 9, metro, 4),
       [](tables &t) {
         // A created object takes its geometry, faces, wheels and seats from its type; every face
         // starts at health 100 and every seat starts empty (human -1).
         object &o = t.o[9];
         const objecttype &ty = objecttypes[metro];
         o.active = 1;
         o.health = 100;
         o.type = metro;
         o.kind = ty.kind;
         o.colour = 4;
         o.numoffaces = ty.numoffaces;
         for (int f = 0; f < ty.numoffaces; f++) {
           o.faces[f].kind = ty.faces[f].kind;
           memcpy(o.faces[f].corners, ty.faces[f].corners, sizeof o.faces[f].corners);
           memcpy(o.faces[f].splitpoints, ty.faces[f].splitpoints, sizeof o.faces[f].splitpoints);
           memcpy(o.faces[f].splitfractions, ty.faces[f].splitfractions, sizeof o.faces[f].splitfractions);
           o.faces[f].strength = ty.faces[f].strength;
           o.faces[f].glass = ty.faces[f].glass;
           o.faces[f].facehealth = 100;
         }
         o.numofwheels = ty.numofwheels;
         for (int w = 0; w < ty.numofwheels; w++) {
           o.wheels[w].flat = ty.wheels[w].flat;
           o.wheels[w].wheelradius = ty.wheels[w].wheelradius;
         }
         o.numofseats = ty.numofseats;
         for (int s = 0; s < ty.numofseats; s++) o.seats[s] = {ty.seats[s].x, ty.seats[s].y, ty.seats[s].z, -1};
       },
       {}, {}, {}},
      {"item", make(updateitemevent, itemword, 7, -1, 2),
       [](tables &t) {
         // The item goes to human 7 in slot list 2, so the expected change appends index 9 to that
         // list as well as filling the item record.
         item &it = t.i[9];
         it.active = 1;
         it.type = itemcellphone;
         it.holder = 7;
         it.container = -1;
         it.slot = 2;
         slotlist &belt = t.h[7].slotlists[2];
         belt.items[belt.count++] = 9;
       },
       {}, {}, {}},
      {"item info", make(updateiteminfoevent, 5, 3, 4711, 1),
       [](tables &t) {
         t.i[5].phonestate = 3;
         t.i[5].shownnumber = 4711;
         t.i[5].phoneline = 1;
       },
       {}, {}, {}},
      {"player", make(updateplayerevent, playerword, 7, 1234, look, "Agent"),
       [](tables &t) {
         // The human id 7 and money 1234 come from the event's second and third values, and the
         // name from its text.
         player &p = t.p[3];
         p.bot = 1;
         p.team = 2;
         p.human = 7;
         p.money = 1234;
         p.eyecolour = 2;
         p.skin = 3;
         p.hair = 1;
         p.fancysuit = 1;
         p.sunglasses = 1;
         // The expected face offsets are these fixed values and every face scale becomes 1,
         // replacing the 0.5 and 2 that SetUp wrote into player 3.
         static const float eyes[2][3] = {{0.046875f, 0.046875f, -0.15f}, {-0.046875f, 0.046875f, -0.15f}};
         memcpy(p.faceoffsets, eyes, sizeof eyes);
         for (auto &s : p.facescales) s[0] = s[1] = s[2] = 1;
         strcpy(p.name, "Agent");
         t.h[7].corporation = 2;
         t.h[7].suit = 1;
         t.h[7].glasses = 1;
       },
       {}, {}, {}},
      // Its body (human 7) stays in the world, nobody's.
      {"player gone", make(updateplayerevent, 3, 7, 99, 0, "x"),
       [](tables &t) {
         // Without the active bit the player record is switched off and its body is unlinked, but
         // the human record itself stays active.
         t.p[3].active = 0;
         t.h[7].player = -1;
       },
       {}, {}, {}},
      {"human bound", make(updatehumanevent, 11, 1, 3),
       [](tables &t) {
         // Binding copies player 3's face offsets and scales into the human's face rows, takes the
         // corporation from team 1 and the appearance from skin 5, hair 2 and eye colour 1 as
         // SetUp set them, and points the player back at human 11.
         human &h = t.h[11];
         h.active = 1;
         h.player = 3;
         t.p[3].human = 11;
         memcpy(h.face[0], t.p[3].faceoffsets[0], sizeof h.face[0]);
         memcpy(h.face[1], t.p[3].faceoffsets[1], sizeof h.face[1]);
         memcpy(h.face[2], t.p[3].facescales[0], sizeof h.face[2]);
         memcpy(h.face[3], t.p[3].facescales[1], sizeof h.face[3]);
         h.corporation = 1;
         h.appearance[0] = 5;
         h.appearance[1] = 2;
         h.appearance[2] = 1;
       },
       {}, {}, {}},
      {"human gone", make(updatehumanevent, 7, 0, 3),
       [](tables &t) {
         t.h[7].active = 0;
         t.p[3].human = -1;
       },
       {}, {}, {}},
      {"finance", make(updateplayerfinanceevent, 3, 777, 12),
       [](tables &t) {
         t.p[3].money = 777;
         t.p[3].shares = 12;
       },
       {}, {}, {}},
      {"mission", make(updatemissionevent, missionword, 1 + (2 << 4) + (-2500 * 256), 50 + (4 << 16), 900),
       [](tables &t) {
         // The expected mission is number 13 of corporation 2, with the fields the three event
         // values carry.
         mission &m = t.c[2].missions[13];
         m.active = 1;
         m.kind = 3;
         m.disktype = itemgolddisk;
         m.firstcorporation = 1;
         m.secondcorporation = 2;
         m.value = -2500;
         m.deadline = 3000;
         m.site = 3;
         m.cash = 900;
       },
       {}, {}, {}},
      {"stocks", make(updatestocksevent, 10 + (20 << 16), 30 + (40 << 16), 50),
       [](tables &t) {
         // Each value holds two prices in its low and high 16 bits, and the third value one more:
         // 10 + (20 << 16) gives 10 and 20.
         const int prices[5] = {10, 20, 30, 40, 50};
         for (int s = 0; s < 5; s++) t.s[s].shownprice = prices[s];
       },
       {}, {}, {}},
      {"hit world", make(bullethitevent, 0, 0), [](tables &) {}, {-1}, {0}, {1, 1, 1}},
      {"hit human", make(bullethitevent, 0, 1), [](tables &) {}, {-2}, std::vector<int>(16, 1), {}},
      {"hit object", make(bullethitevent, 0, 2), [](tables &) {}, {-3}, std::vector<int>(8, 2), {}},
      {"bleeding", make(bullethitevent, 0, 3), [](tables &) {}, {}, std::vector<int>(4, 1), {}},
      {"scenario", make(updatescenarioevent, 1, 2, 3, 4), [](tables &) {}, {}, {}, {}},
      {"car offer", make(carofferevent, 1, 2, 3, 4), [](tables &) {}, {}, {}, {}},
      {"block interior", make(updateblockinteriorevent, 0, 0, 5, 0), [](tables &) {}, {}, {}, {}},
      {"marker", make(skipmarker, 1, 2, 3, 4), [](tables &) {}, {}, {}, {}},
  };
}

// Sound -1, -2, -3 in a case stand for "one of the ricochets", "a body hit", "a metal hit".
bool soundmatches(int expected, int played) {
  // Accepts any slot of the group SetUp put in eventsounds, since the effect code may pick any one
  // of them.
  if (expected == -1) return played >= 11 && played <= 18;
  if (expected == -2) return played == 21 || played == 22;
  if (expected == -3) return played == 31 || played == 32;
  return expected == played;
}

// Every case is checked from a fresh fixture state: SetUp and TearDown run around each one because
// gtest runs them only once per test.
TEST_F(applying, EveryKindChangesExactlyItsFieldsOnAClient) {
  for (const kindcase &c : kindcases()) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The snapshot is taken before the event is applied, so after change it describes exactly the
    // intended edits and nothing else.
    tables expected;
    c.change(expected);
    int bullets = bulletcount;
    applyevent(c.e);
    expectsame(expected);
    ASSERT_EQ(effects.sounds.size(), c.sounds.size());
    for (size_t n = 0; n < c.sounds.size(); n++) EXPECT_TRUE(soundmatches(c.sounds[n], effects.sounds[n])) << effects.sounds[n];
    EXPECT_EQ(spritekinds(), c.sprites);
    EXPECT_EQ(spritemodelkinds(), c.spritemodels);
    // On a client only a bullet event adds a bullet; no other kind may.
    EXPECT_EQ(bulletcount, bullets + (c.e.kind == bulletevent ? 1 : 0));
    TearDown();
  }
}

// With isserver set the tables must stay as they were, except for the muzzle flash, yet the sounds
// and sprites must match what a client makes.
TEST_F(applying, TheSimulatingSideMakesOnlyTheEffects) {
  for (const kindcase &c : kindcases()) {
    SCOPED_TRACE(c.name);
    SetUp();
    isserver = 1;
    tables before;
    if (c.e.kind == bulletevent) before.i[5].flash = 4;  // the muzzle flash is an effect
    applyevent(c.e);
    expectsame(before);
    EXPECT_EQ(effects.sounds.size(), c.sounds.size());
    EXPECT_EQ(spritekinds(), c.sprites);
    EXPECT_EQ(spritemodelkinds(), c.spritemodels);
    // On the host bulletcount stays 0 even for a bullet event.
    EXPECT_EQ(bulletcount, 0) << "no second bullet on the host";
    TearDown();
  }
}

// Freshness decides only sound: an event 100 ticks old still spawns its casing and sets the muzzle
// flash.
TEST_F(applying, OldEventsMakeNoSoundButKeepTheirOtherEffects) {
  tickcount = 5000;
  event shot = make(bulletevent, 1, 5);
  shot.tick = 5000 - 100;
  applyevent(shot);
  EXPECT_TRUE(effects.sounds.empty());
  EXPECT_EQ(spritemodelkinds(), std::vector<int>{spritemodelcase}) << "the casing";
  EXPECT_EQ(items[5].flash, 4);
  // 99 ticks old still counts as fresh, so exactly one sound is played.
  shot.tick = 5000 - 99;
  applyevent(shot);
  EXPECT_EQ(effects.sounds.size(), 1u);
  // The tick difference is taken unsigned: an event stamped after the present is old.
  shot.tick = 5001;
  applyevent(shot);
  EXPECT_EQ(effects.sounds.size(), 1u);
}

// Each case gives a source, the event's third and fourth values, whether the event is old, and how
// many chat lines, newspaper lines and billboard changes it must make.
TEST_F(applying, MessagesByTheirSource) {
  struct testcase {
    int source, line, column;
    bool old;
    int chatlines, newspaper, billboards;
  } cases[] = {
      {announcementmessage, -1, 0, false, 1, 0, 0}, {humanmessage, 7, 1, false, 1, 0, 0},
      {phonemessage, 5, 1, false, 1, 0, 0},         {adminmessage, 3, 0, false, 1, 0, 0},
      {humanmessage, 7, 1, true, 0, 0, 0},          {newspapermessage, 12, 1, true, 0, 1, 0},
      {billboardmessage, 0, 0, true, 0, 0, 1},      {newspapermessage, 1024, 0, false, 0, 0, 0},
      {newspapermessage, 5, 2, false, 0, 0, 0},     {humanmessage, 7, 9, false, 1, 0, 0},
  };
  for (const testcase &c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.source << " old " << c.old);
    effects = {};
    clearchatlines();
    event e = make(messageevent, 0, c.source, c.line, c.column, "Quarterly results beat every estimate");
    // Subtracting 5000 leaves a tick of 0, far older than the 100-tick limit seen above.
    if (c.old) e.tick -= 5000;
    applyevent(e);
    EXPECT_EQ(chatlinenext, c.chatlines);
    if (c.chatlines) {
      EXPECT_STREQ(chatlines[0].text, "Quarterly results beat every estimate");
      EXPECT_EQ(chatlines[0].kind, c.source);
      // Column values above 2 are capped at 2 in the chat line's volume, so the column 9 case
      // expects 2.
      EXPECT_EQ(chatlines[0].volume, c.column > 2 ? 2 : c.column) << "a volume the chat knows";
    }
    EXPECT_EQ(int(effects.newspaper.size()), c.newspaper);
    if (c.newspaper) {
      EXPECT_EQ(effects.newspaper[0], "12/1:Quarterly results beat every estimate");
    }
    EXPECT_EQ(effects.billboards, c.billboards);
    if (c.billboards) {
      // The billboard keeps only the first 15 characters of the text.
      EXPECT_STREQ(billboard.text, "Quarterly resul");
    }
  }
}

// A placed piece in a cell is marked broken on a client and shatters into building glass on both
// sides; cells without a piece and coordinates outside every chunk change nothing.
TEST_F(applying, BlockQuadBreaksOnlyAPlacedPiece) {
  qvtest::emptyworlds();
  // Block model 5: a pane across the cell at z 0.5, every one of its seven quads.
  const blockmodel savedmodel = blockmodels[5];
  // One quad across the cell at half height; all seven quads reuse these four corners, so
  // whichever quad index an event names has the same geometry.
  float corners[12] = {0, 0, 0.5f, 1, 0, 0.5f, 1, 1, 0.5f, 0, 1, 0.5f};
  int quads[7 * 4];
  for (int k = 0; k < 7 * 4; k++) quads[k] = k % 4;
  blockmodels[5] = {};
  blockmodels[5].vertexcount = 4;
  blockmodels[5].positions = corners;
  blockmodels[5].quadcount = 7;
  blockmodels[5].quads = quads;
  // Counts only building glass, so sprites of other kinds would not change the result.
  auto shards = [] {
    int n = 0;
    for (int s = 0; s < numofsprites; s++) n += sprites[s].kind == spritebuildingglass;
    return n;
  };
  // A structure cell has to exist first so the cell lies in a chunk; the assertion confirms the
  // object cell below has somewhere to be stored.
  setstructurecell(0, 40, 12, 40, int(structurecell | 1));
  ASSERT_GE(findcellchunk(0, 40, 12, 40), 0);
  const int piece = int(0x90000005u);
  setobjectcell(0, 40, 12, 40, piece);
  // The first two values pack a small field in the low 16 bits and the cell's third coordinate in
  // the high 16 bits; the fourth value names quad 6.
  event e = make(updateblockquadevent, 0 + (40 << 16), 12 + (40 << 16), 0, 6);
  applyevent(e);
  // On a client the cell keeps its piece with extra bits set, as the expected value shows.
  EXPECT_EQ(getobjectcell(0, 40, 12, 40), int(uint32_t(piece) | (3u << 6 << 16)));
  EXPECT_EQ(shards(), buildingshards);
  // World coordinates are cell plus corner, times 4: cell (40, 12, 40) with corner (0, 0, 0.5)
  // gives (160, 48, 162).
  const float first[3] = {40 * 4, 12 * 4, 40.5f * 4};  // the quad's first corner in the world
  for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(sprites[0].axis1[k], first[k]);
  EXPECT_EQ(effects.sounds, std::vector<int>{40});
  ASSERT_EQ(effects.pitches.size(), 1u);
  // Pitch is expected anywhere in [0.75, 1.25), so the test checks only its range.
  EXPECT_GE(effects.pitches[0], 0.75f);
  EXPECT_LT(effects.pitches[0], 1.25f);
  // The host keeps its cell (its world already changed) but breaks the glass too.
  isserver = 1;
  // The cell is reset first so the host's result can be told apart from the client's edit above.
  setobjectcell(0, 40, 12, 40, piece);
  applyevent(e);
  EXPECT_EQ(getobjectcell(0, 40, 12, 40), piece);
  EXPECT_EQ(shards(), 2 * buildingshards);
  // A cell that holds no placed piece any more changes nothing.
  isserver = 0;
  // A value without the piece marking is left as it is and breaks nothing, so the shard count
  // stays at two sets.
  setobjectcell(0, 40, 12, 40, 0x1234);
  applyevent(e);
  EXPECT_EQ(getobjectcell(0, 40, 12, 40), 0x1234);
  EXPECT_EQ(shards(), 2 * buildingshards);
  // Far outside every chunk: nothing, and nothing read past a table.
  applyevent(make(updateblockquadevent, 3 + (65535 << 16), 65535 + (65535 << 16), 0, 2));
  applyevent(make(updateblockquadevent, 9, 0, 0, 2));
  EXPECT_EQ(shards(), 2 * buildingshards);
  // Restores the shared model table, whose saved copy points at its own arrays rather than these
  // locals.
  blockmodels[5] = savedmodel;
}

// Events whose indices lie outside their tables are dropped whole (the decoder drops them
// too; the applier must hold for a ring filled any other way).
TEST_F(applying, IndicesOutsideTheTablesChangeNothing) {
  // Each event has one value just outside its range (max, -1, or an out-of-range packed field) or
  // an unknown kind, as in the last entry.
  const event bad[] = {
      make(bulletevent, 1, maxitems),          make(bulletevent, 1, -1),
      make(bulletevent, 9, 5),                 make(updateobjectevent, maxobjects, 3, 0),
      make(updateobjectevent, -1, 2, 5),       make(updateobjectevent, 2, 0, maxobjectfaces),
      make(updateobjectevent, 2, 4, -1),       make(updateobjectevent, 2, 1, maxobjectwheels),
      make(createobjectevent, maxobjects, 0),  make(createobjectevent, 3, maxobjecttypes),
      make(createobjectevent, 3, -1),          make(updateitemevent, 9 + (1 << 10) + (40 << 11)),
      make(updateitemevent, 9 + (1 << 10), maxhumans, -1, 0),
      make(updateitemevent, 9 + (1 << 10), -1, maxitems, 0),
      make(updateitemevent, 9 + (1 << 10), -1, 9, 0),
      make(updateitemevent, 9 + (1 << 10), 7, -1, numofslotlists),
      make(updateplayerevent, 3 + (1 << 9) + (12 << 10), 7),
      make(updateplayerevent, 3 + (1 << 9) + (2 << 10), maxhumans),
      make(updateplayerevent, 3 + (1 << 9) + (2 << 10), -2),
      make(updatehumanevent, maxhumans, 1, 3), make(updatehumanevent, 7, 1, maxplayers),
      make(updatehumanevent, 7, 0, -2),        make(updateplayerfinanceevent, maxplayers, 1, 1),
      make(updateplayerfinanceevent, -1, 1, 1), make(updatemissionevent, 1 + (9 << 4)),
      make(updatedoorevent, maxcorporations, 1), make(updatedoorevent, -1, 0),
      make(bullethitevent, 0, 4),              make(bullethitevent, 0, -1),
      make(messageevent, 0, 6, 0, 0, "x"),     make(messageevent, 0, -1, 0, 0, "x"),
      make(40, 1, 2, 3, 4),
  };
  for (const event &e : bad) {
    SCOPED_TRACE(testing::Message() << "kind " << e.kind << " " << e.value1 << " " << e.value2 << " " << e.value3);
    // A new snapshot is taken for each event, but the sprite, sprite model and bullet counts must
    // stay 0 across the whole loop, so one bad event that leaked an effect fails every later
    // check.
    tables before;
    applyevent(e);
    expectsame(before);
    EXPECT_EQ(numofsprites, 0);
    EXPECT_EQ(numofspritemodels, 0);
    EXPECT_EQ(bulletcount, 0);
  }
}

// Events are applied from appliedevent up to nextevent, wrapping at numofevents, and appliedevent
// ends equal to nextevent.
TEST_F(applying, TheRingIsAppliedInOrderAcrossItsEnd) {
  appliedevent = numofevents - 2;
  nextevent = 2;
  eventring[numofevents - 2] = make(updateplayerfinanceevent, 3, 100, 1);
  eventring[numofevents - 1] = make(updateplayerfinanceevent, 3, 200, 2);
  // A skip marker inside the run is passed over without stopping the walk, so the event after it
  // still applies.
  eventring[0] = make(skipmarker, 0);
  eventring[1] = make(updateplayerfinanceevent, 3, 300, 3);
  applyevents();
  EXPECT_EQ(appliedevent, 2);
  // Money 300 and shares 3 are the last event's values, so the three finance events were applied
  // in ring order.
  EXPECT_EQ(players[3].money, 300);
  EXPECT_EQ(players[3].shares, 3);
  // With appliedevent equal to nextevent the walk applies nothing.
  applyevents();  // nothing new
  EXPECT_EQ(players[3].money, 300);
}

// A car made by an event has its type's seats on a client, and a driver the world state
// put in it before the event arrived takes its seat: it sits with bent legs, not standing
// through the floor.
TEST_F(applying, ACreatedObjectHasItsTypesSeatsAndItsDriverSits) {
  // The driver already names car 9, seat 0 before the car exists, as a world state arriving first
  // would leave him.
  human &driver = humans[7];
  driver.object = 9;
  driver.seat = 0;
  for (humanbone &b : driver.bones) identitymatrix(b.rows);
  // The create event fills seat 0 with human 7 because that human already names this object and
  // seat; the other seats stay -1.
  applyevent(make(createobjectevent, 9, towncar, 1));
  const object &car = objects[9];
  const objecttype &ty = objecttypes[towncar];
  ASSERT_GT(ty.numofseats, 1);
  ASSERT_EQ(car.numofseats, ty.numofseats);
  for (int s = 0; s < ty.numofseats; s++) {
    EXPECT_EQ(car.seats[s].x, ty.seats[s].x) << s;
    EXPECT_EQ(car.seats[s].z, ty.seats[s].z) << s;
    EXPECT_EQ(car.seats[s].human, s == 0 ? 7 : -1) << s;
  }
  // Position and orientation are set by hand after creation so placeseatedhumans has a known car
  // pose to seat the driver in.
  objects[9].position[1] = 20;
  identitymatrix(objects[9].rows);
  // The pelvis is expected 0.25 above the seat's height in the car, which stands at y 20.
  placeseatedhumans();
  EXPECT_NEAR(driver.position[1], 20 + ty.seats[0].y + 0.25f, 1e-5f) << "the pelvis sits on the seat";
  EXPECT_NEAR(std::fabs(driver.bones[leftthighbone].rows[5]), 1, 1e-5f) << "the thigh is bent a quarter";
  EXPECT_NEAR(std::fabs(driver.bones[rightthighbone].rows[5]), 1, 1e-5f);
  // Gone again: the seat is free.
  applyevent(make(updatehumanevent, 7, 0, 3));
  EXPECT_EQ(objects[9].seats[0].human, -1);
}

// The hands and the belt follow an item event in the tick it is applied: a gun taken from
// the right hand into the left, then onto the belt, then dropped.
TEST_F(applying, HandsAndBeltFollowAnItemEventAtOnce) {
  // Item 9 with the active bit and the MP5 type, in the same layout as itemword.
  const int gun = 9 + (1 << 10) + (itemmp5 << 11);
  // Slot list 0 is where the gun is expected after going into the right hand.
  applyevent(make(updateitemevent, gun, 7, -1, 0));
  EXPECT_EQ(humans[7].slotlists[0].count, 1);
  EXPECT_EQ(humans[7].slotlists[0].items[0], 9);
  // Moving to list 1 must also remove it from list 0, leaving one entry in all.
  applyevent(make(updateitemevent, gun, 7, -1, 1));
  EXPECT_EQ(humans[7].slotlists[0].count, 0);
  ASSERT_EQ(humans[7].slotlists[1].count, 1);
  EXPECT_EQ(humans[7].slotlists[1].items[0], 9);
  applyevent(make(updateitemevent, gun, 7, -1, 4));
  EXPECT_EQ(humans[7].slotlists[1].count, 0);
  EXPECT_EQ(humans[7].slotlists[4].count, 1);
  // A holder of -1 takes the item out of every one of the human's lists.
  applyevent(make(updateitemevent, gun, -1, -1, 0));
  for (const slotlist &list : humans[7].slotlists) EXPECT_EQ(list.count, 0);
}

// An item brought into the world by an event never stands at (0, 0, 0): it stays where a
// world state as new as the event put it, else it is in its holder's hand or at its
// container until a world state places it; on the ground it waits for that world state.
TEST_F(applying, AnItemBroughtInByAnEventStandsWhereItIs) {
  // Distinct positions for the hand and chest bones, the briefcase and a world-state place, so
  // each case can show which one the item took.
  const float hand[3] = {3, 4, 5}, chest[3] = {3, 5, 5}, box[3] = {-7, 2, 9}, placed[3] = {40, 1, 60};
  memcpy(humans[7].bones[righthandbone].position, hand, sizeof hand);
  memcpy(humans[7].bones[chestbone].position, chest, sizeof chest);
  items[20].active = 1;
  items[20].type = itembriefcase;
  items[20].holder = items[20].container = -1;
  memcpy(items[20].position, box, sizeof box);
  struct placecase {
    const char *name;
    int holder, container, slot, placedtick;
    const float *expected;
  };
  // A placedtick of 0 marks an item no world state has placed, and its position is zeroed; a
  // placedtick newer than the event's tick 5000 keeps the placed position, an older one does not.
  const placecase cases[] = {
      {"in the right hand", 7, -1, 0, 0, hand},
      {"on the belt", 7, -1, 3, 0, chest},
      {"in a briefcase on the ground", -1, 20, 0, 0, box},
      {"placed by this tick's world state", 7, -1, 0, 5000 + 1, placed},
      {"placed by a world state older than the event", 7, -1, 0, 4000 + 1, hand},
  };
  // Item 9 is cleared for each case, so nothing carries over from the one before.
  for (const placecase &c : cases) {
    items[9] = {};
    memcpy(items[9].position, placed, sizeof placed);
    items[9].placedtick = c.placedtick;
    if (c.placedtick == 0) memset(items[9].position, 0, sizeof items[9].position);
    // The slot picks the bone: slot 0 puts the item at the right hand, slot 3 at the chest, and a
    // container puts it at the container's position.
    applyevent(make(updateitemevent, 9 + (1 << 10) + (itemmagnumbullets << 11), c.holder, c.container, c.slot));
    EXPECT_EQ(items[9].active, 1) << c.name;
    for (int k = 0; k < 3; k++) EXPECT_EQ(items[9].position[k], c.expected[k]) << c.name;
  }
  // On the ground before any world state placed it: it waits, not shown, for its place;
  // an event that takes it away again ends the wait.
  items[9] = {};
  // No holder, no container and never placed: the item stays inactive and is marked unplaced.
  applyevent(make(updateitemevent, 9 + (1 << 10) + (itemmagnumbullets << 11), -1, -1, 0));
  EXPECT_EQ(items[9].active, 0);
  EXPECT_EQ(items[9].unplaced, 1);
  // Being taken into a hand makes the item active at once, at the hand, and clears the unplaced
  // mark.
  applyevent(make(updateitemevent, 9 + (1 << 10) + (itemmagnumbullets << 11), 7, -1, 0));
  EXPECT_EQ(items[9].active, 1) << "taken into a hand: it stands there";
  EXPECT_EQ(items[9].unplaced, 0);
  for (int k = 0; k < 3; k++) EXPECT_EQ(items[9].position[k], hand[k]);
  items[9] = {};
  applyevent(make(updateitemevent, 9 + (1 << 10) + (itemmagnumbullets << 11), -1, -1, 0));
  // Without the active bit (bit 10) the event removes the item and clears the unplaced mark.
  applyevent(make(updateitemevent, 9 + (itemmagnumbullets << 11), -1, -1, 0));
  EXPECT_EQ(items[9].active, 0);
  EXPECT_EQ(items[9].unplaced, 0);
}

}  // namespace

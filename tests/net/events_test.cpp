// The event ring: what each writer stores, every kind through a stream and back, the
// range checks of the decoder, and the per-connection filter.
#include <gtest/gtest.h>

#include <vector>

#include <cstring>
#include <string>

#include "frame/eventwriters.h"
#include "frame/state.h"
#include "gameplay/players.h"
#include "net/bitstream.h"
#include "net/connections.h"
#include "net/events.h"
#include "gameplay/corporations.h"
#include "humans/items.h"
#include "tests/net/nettest.h"
#include "tools/netcorpus.h"

using namespace qv;

namespace {

// A host at tick 12345 with the ring's writers registered and a few records to write
// from: player 9 with human 40, object 5, item 77, missions, stocks and a car list.
class events : public ::testing::Test {
 protected:
  // The writer table is copied before registering so TearDown can put back whatever was registered
  // before this test; the connection count is zeroed so no test starts with a peer.
  void SetUp() override {
    saved = eventwriters;
    registereventwriters();
    fillsamplehost();
    numofconnections = 0;
  }
  // Writers are restored first, then the process goes back to client mode at tick 0 and the ring
  // and items are emptied, so the next test starts with nextevent at 0.
  void TearDown() override {
    eventwriters = saved;
    isserver = 0;
    tickcount = 0;
    resetevents();
    numofconnections = 0;
    clearitems();
  }
  // The writer table as it was before SetUp registered the ring's writers.
  eventwriterrecord saved;
};

// Each coordinate here and in along is a sum of powers of two, so it is exact in a float and a
// round trip that keeps its bits compares equal byte for byte.
const float here[3] = {10.5f, 2.25f, -300.125f};
const float along[3] = {0.25f, -1.0f, 0.5f};

// Writes one event of each kind through its writer (kinds 11 and 15 have none and are
// filled in place). Returns the number of the first.
int writeeverykind() {
  // The writers below are called in kind order, so kind k lands at first + k;
  // WritersStoreTheFieldsOfTheirKind relies on that.
  int first = nextevent;
  eventbullet(2, here, along, 77);
  eventbullethit(0, 1, here, along);
  eventmessage(humanmessage, "hello there", 40, 2);
  eventcreateobject(5);
  eventupdateobject(5, 0, 17, here, along);
  eventitem(77);
  eventiteminfo(77);
  eventplayer(9);
  eventplayerfinance(9);
  eventsound(12, here, 0.5f, 1.25f);
  eventdoor(3, 1);
  // Kind 11 has no writer: the slot is filled with the current tick, and nextevent is advanced by
  // hand as a writer would.
  eventring[nextevent] = {updatescenarioevent, tickcount, {0, 0, 0}, {0, 0, 0}, 1, -2, 3, 400000, 0, 0, ""};
  nextevent++;
  eventmission(2, 5);
  eventstocks();
  eventcaroffer(1);
  // Kind 15 packs two numbers per value, low and high 16 bits: 1 + 100 * 65536 = 6553601 holds 1
  // and 100, matching the block quad's pairs below.
  eventring[nextevent] = {updateblockinteriorevent, tickcount, {0, 0, 0}, {0, 0, 0}, 1 + 100 * 65536, 6 + 200 * 65536,
                          -7, 0, 0, 0, ""};
  nextevent++;
  // The cast passes a value with its top bit set, so the stored int is negative and the layout
  // must carry it whole.
  eventblockquad(0, 100, 6, 200, int(0xA0001234u), 2, here, along);
  eventhuman(40);
  return first;
}

// The host keeps the latest event of each piece of state for a client that joins after
// the ring let it go: in the order written, without shots, hits, sounds, chat or car
// offers; a piece written again keeps only its newer event, and its older place is taken
// by none (the ring carries the newer one).
TEST_F(events, TheLatestEventOfEachPieceOfStateIsKeptInOrder) {
  // The ring and the kept pieces start empty, so serials and kept entries come only from the
  // writes below.
  resetevents();
  writeeverykind();
  // Every event written after this point has a serial at or above again, which separates the first
  // pass from the rewrites.
  const uint32_t again = eventserial;
  // A changed holder makes the rewritten item event tell apart from the first: its value2 becomes
  // -1, checked at the end.
  items[77].holder = -1;
  eventitem(77);
  eventdoor(3, 0);
  // Three more messages are written, but the expected list below keeps only two of them.
  eventmessage(newspapermessage, "Front page", 3, 1);
  eventmessage(announcementmessage, "Ada Joined", -1, 0);
  eventmessage(billboardmessage, "Buy Stuff", -1, 0);
  // Static so the captureless lambda can use them; both are filled by keptstateevents up to
  // maxstatekeys entries.
  static uint16_t numbers[maxstatekeys];
  static uint32_t serials[maxstatekeys];
  auto keptkinds = [](uint32_t before) {
    std::vector<int> kinds;
    // keptstateevents gives the ring numbers and serials of the pieces kept before the given
    // serial; each number is then looked up as an event.
    int n = keptstateevents(before, numbers, serials, maxstatekeys);
    for (int k = 0; k < n; k++) {
      const event *e = keptstateevent(numbers[k], before);
      EXPECT_NE(e, nullptr);
      if (k > 0) {
        // Serials must rise strictly, which is what "in the order written" means here.
        EXPECT_LT(serials[k - 1], serials[k]);
      }
      kinds.push_back(e ? e->kind : -1);
    }
    return kinds;
  };
  const std::vector<int> all = {createobjectevent, updateobjectevent, updateiteminfoevent, updateplayerevent,
                                updateplayerfinanceevent, updatemissionevent, updatestocksevent, updateblockquadevent,
                                updatehumanevent, updateitemevent, updatedoorevent, messageevent, messageevent};
  EXPECT_EQ(keptkinds(eventserial), all);
  // Before again the last four entries (item, door and the two messages) are absent: the item and
  // door had their older places emptied and the messages did not exist yet.
  std::vector<int> older(all.begin(), all.end() - 4);
  EXPECT_EQ(keptkinds(again), older) << "the item and the door were written again since";
  int n = keptstateevents(eventserial, numbers, serials, maxstatekeys);
  ASSERT_EQ(n, int(all.size()));
  // numbers[n - 4] is the item's entry; asked for events older than again, it has none, since only
  // its newer event is kept.
  EXPECT_EQ(keptstateevent(numbers[n - 4], again), nullptr) << "the item's newer event is not older than that";
  EXPECT_EQ(keptstateevent(numbers[n - 4], eventserial)->value2, -1) << "the item's newer event";
  resetevents();
  EXPECT_EQ(keptstateevents(eventserial, numbers, serials, maxstatekeys), 0) << "a round start forgets them";
}

TEST_F(events, WritersStoreTheFieldsOfTheirKind) {
  int first = writeeverykind();
  // 18 events were written (kinds 0 to 17), one per kind, so this also pins numofeventkinds at 18.
  ASSERT_EQ(nextevent - first, numofeventkinds);
  for (int k = 0; k < numofeventkinds; k++) {
    EXPECT_EQ(eventring[first + k].kind, k);
    EXPECT_EQ(eventring[first + k].tick, 12345);
  }
  const event *e = &eventring[first];
  // value1 is the text's length: "hello there" has 11 characters.
  EXPECT_EQ(e[messageevent].value1, 11);
  EXPECT_STREQ(e[messageevent].text, "hello there");
  EXPECT_EQ(e[createobjectevent].value2, 11);
  EXPECT_EQ(e[createobjectevent].value3, 3);
  // The item index sits in the low 10 bits (1024 is refused by the writer), 1024 is a flag bit,
  // and 23 starts at bit 11: 77 + 1024 + 47104 = 48205.
  EXPECT_EQ(e[updateitemevent].value1, 77 + 1024 + 23 * 2048);
  EXPECT_EQ(e[updateitemevent].value2, 40);
  EXPECT_EQ(e[updateitemevent].value3, -1);
  EXPECT_EQ(e[updateitemevent].value4, 6);
  EXPECT_EQ(e[updateiteminfoevent].value3, 6666);
  // Player 9 in the low bits, a flag at 512 and 3 from bit 10: 9 + 512 + 3072 = 3593.
  EXPECT_EQ(e[updateplayerevent].value1, 9 + 512 + 3 * 1024);
  EXPECT_EQ(e[updateplayerevent].value4, 2 + 3 * 4 + 32 + 128 + 256);
  EXPECT_STREQ(e[updateplayerevent].text, "Agent Orange");
  EXPECT_EQ(e[updateplayerfinanceevent].value3, 250);
  EXPECT_EQ(e[soundevent].gain, 0.5f);
  // eventmission(2, 5) packs a low flag bit, slot 5 from bit 1, corporation 2 from bit 4, then 4
  // from bit 8 and 19 from bit 16.
  EXPECT_EQ(e[updatemissionevent].value1, 1 + 5 * 2 + 2 * 16 + 4 * 256 + 19 * 65536);
  // From bit 8 up value2 holds a signed amount (5000 here, -50 in
  // MissionSlotsAbove7KeepTheirCorporation), so it is read back with a right shift.
  EXPECT_EQ(e[updatemissionevent].value2, 1 + 3 * 16 + 5000 * 256);
  EXPECT_EQ(e[updatemissionevent].value3, 600 + 13 * 65536);
  EXPECT_EQ(e[updatemissionevent].value4, 20000);
  // Stocks pack two numbers per value in 16-bit halves: 12 and 40, then 7 and 100.
  EXPECT_EQ(e[updatestocksevent].value1, 12 + 40 * 65536);
  EXPECT_EQ(e[updatestocksevent].value2, 7 + 100 * 65536);
  EXPECT_EQ(e[updatestocksevent].value3, 55);
  EXPECT_EQ(stocks[3].shownprice, 100) << "the writer sets the shown prices";
  // Offer 1 from bit 4 and 3 in the low four bits.
  EXPECT_EQ(e[carofferevent].value1, 1 * 16 + 3);
  EXPECT_EQ(e[updateblockquadevent].value1, 0 + 100 * 65536);
  EXPECT_EQ(e[updateblockquadevent].value2, 6 + 200 * 65536);
  EXPECT_EQ(e[updatehumanevent].value3, 9);
}

TEST_F(events, EveryKindTravelsThroughAStream) {
  int first = writeeverykind();
  clearsendbuffer();
  // Connection -1 applies no filter, so every event is written whole; eventfilter(0, -1) gives
  // sendevent in the filter test.
  for (int k = 0; k < numofeventkinds; k++) writeevent(first + k, -1);
  // A bare skip marker after the 18 events checks that a marker's bits end where the next event
  // would start.
  event marker = {};
  marker.kind = skipmarker;
  writeeventdata(marker);
  // loopback hands the bytes just written to the receive side.
  nettest::loopback();
  const int target = 30000;
  for (int k = 0; k <= numofeventkinds; k++) {
    // Each target slot is zeroed and seeded with 555 in value1, so a field the decoder does not
    // fill shows up in the comparison.
    eventring[target + k] = {};
    eventring[target + k].value1 = 555;
    ASSERT_EQ(readevent(target + k), 1) << "kind " << k;
  }
  for (int k = 0; k < numofeventkinds; k++)
    EXPECT_EQ(memcmp(&eventring[target + k], &eventring[first + k], sizeof(event)), 0) << "kind " << k;
  EXPECT_EQ(eventring[target + numofeventkinds].kind, skipmarker);
  EXPECT_EQ(eventring[target + numofeventkinds].value1, 555) << "a marker reads nothing more";
  EXPECT_EQ(receivebuffer.failed, 0);
}

TEST_F(events, AnEventsBitsAsTheLayoutGivesThem) {
  // Door: b6 kind 10, b28 tick, b8 corporation, b1 open.
  tickcount = 0x0abcdef;
  eventdoor(6, 1);
  clearsendbuffer();
  writeevent(0, -1);
  // kind 10 at bit 0 (6 bits), tick from bit 6 (28), corporation 6 from bit 34 (8), open from bit
  // 42: 43 bits in all.
  uint64_t bits = 10ull | (uint64_t(0x0abcdef) << 6) | (6ull << 34) | (1ull << 42);
  // 43 bits round up to 6 bytes; the mask of 7 below keeps byte 5's three bits 40 to 42.
  ASSERT_EQ(nettest::writtenbytes(), 6);
  // 43 bits: the last byte's top five bits are whatever the buffer held.
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(sendbuffer.bytes[i] & (i == 5 ? 7 : 0xff), (bits >> (8 * i)) & 0xff) << "byte " << i;
}

TEST_F(events, MessagesCarryAtMost63Characters) {
  std::string longtext(100, 'q');
  // Index 62 is the last character kept, so a cut one character short would lose the Z.
  longtext[62] = 'Z';
  eventmessage(announcementmessage, longtext.c_str(), -1, 1);
  // The length field is 6 bits wide, so 63 is the most it can hold.
  EXPECT_EQ(eventring[0].value1, 63);
  EXPECT_EQ(strlen(eventring[0].text), 63u);
  clearsendbuffer();
  writeevent(0, -1);
  // b6 kind, b28 tick, b6 length, b4 source, s10 speaker, b4 volume, 63 x b7.
  EXPECT_EQ(sendbuffer.length * 8 + sendbuffer.bit, 6 + 28 + 6 + 4 + 10 + 4 + 63 * 7);
  nettest::loopback();
  ASSERT_EQ(readevent(100), 1);
  EXPECT_EQ(eventring[100].value1, 63);
  EXPECT_EQ(std::string(eventring[100].text), longtext.substr(0, 63));
  // Characters travel in 7 bits.
  eventmessage(announcementmessage, "\xe9t\xe9", -1, 1);
  clearsendbuffer();
  writeevent(1, -1);
  nettest::loopback();
  ASSERT_EQ(readevent(101), 1);
  EXPECT_STREQ(eventring[101].text, "iti");
}

TEST_F(events, WritersRefuseIndicesOutsideTheirTables) {
  // Writers return 0 and write nothing for an index past their table, and for a negative one.
  EXPECT_EQ(eventitem(1024), 0);
  EXPECT_EQ(eventitem(-1), 0);
  eventiteminfo(1024);
  eventplayer(256);
  eventplayerfinance(-1);
  eventhuman(512);
  eventcreateobject(1024);
  eventmission(8, 0);
  eventmission(0, 16);
  // Each call below names an index its writer refuses, so nextevent must stay at 0.
  eventcaroffer(3);
  EXPECT_EQ(nextevent, 0) << "nothing was written";
  // 1023 is the highest item index taken.
  EXPECT_EQ(eventitem(1023), 1);
  EXPECT_EQ(nextevent, 1);
}

TEST_F(events, ClientsWriteNothing) {
  // With isserver 0 the writers store nothing; only the two kinds filled in place by
  // writeeverykind advance nextevent.
  isserver = 0;
  nextevent = 7;
  writeeverykind();
  EXPECT_EQ(nextevent, 7 + 2) << "only the two events filled in place";
  EXPECT_EQ(eventsound(1, here, 1, 1), 9) << "the sound writer returns the ring's next number";
  EXPECT_EQ(eventitem(3), 0);
}

TEST_F(events, TheRingWraps) {
  // 65535 is the last slot: the sound is written there and the writer returns the next number,
  // which wraps to 0.
  nextevent = 65535;
  EXPECT_EQ(eventsound(1, here, 1, 1), 0);
  EXPECT_EQ(eventring[65535].kind, soundevent);
  eventdoor(1, 0);
  EXPECT_EQ(nextevent, 1);
  EXPECT_EQ(eventring[0].kind, updatedoorevent);
  // A connection with a nonzero firstunacked shows that resetevents also rewinds each connection's
  // acknowledgement point.
  int c = addconnection(0x7f000001, 4000);
  connections[c].firstunacked = 99;
  appliedevent = 5;
  resetevents();
  EXPECT_EQ(nextevent, 0);
  EXPECT_EQ(appliedevent, 0);
  EXPECT_EQ(connections[c].firstunacked, 0);
}

TEST_F(events, MissionSlotsAbove7KeepTheirCorporation) {
  // Slot 13 needs the slot field's fourth bit, which must not spill into the corporation from bit
  // 4.
  corporations[3].missions[13] = {1, 2, 17, 0, 1, -50, 6000, -1, 0, 0, 0, 0, 0.0f, 0.0f};
  eventmission(3, 13);
  EXPECT_EQ(missioneventslot(eventring[0].value1), 13);
  EXPECT_EQ(missioneventcorporation(eventring[0].value1), 3);
  EXPECT_EQ(eventring[0].value3, 100) << "no site";
  // The shift is arithmetic, so -50 comes back with its sign.
  EXPECT_EQ(eventring[0].value2 >> 8, -50) << "the value keeps its sign";
}

// An event with an index outside its table, then a valid one: the first becomes the
// marker, its bits are read all the same, and the second arrives whole.
TEST_F(events, TheDecoderChecksIndicesByKind) {
  // Each case has exactly one field out of range for its kind; the assertion below checks that
  // eventindicesvalid agrees.
  struct testcase {
    const char *name;
    event e;
  } cases[] = {
      {"bullet type", {bulletevent, 1, {}, {}, 4, 3, 0, 0, 0, 0, ""}},
      {"human speaker", {messageevent, 1, {}, {}, 2, humanmessage, 600, 1, 0, 0, "hi"}},
      {"player speaker", {messageevent, 1, {}, {}, 2, announcementmessage, 300, 1, 0, 0, "hi"}},
      {"newspaper half", {messageevent, 1, {}, {}, 2, newspapermessage, 4, 2, 0, 0, "hi"}},
      {"newspaper line", {messageevent, 1, {}, {}, 2, newspapermessage, -1, 0, 0, 0, "hi"}},
      {"object type", {createobjectevent, 1, {}, {}, 5, 16, 0, 0, 0, 0, ""}},
      {"face", {updateobjectevent, 1, {}, {}, 5, 0, 256, 0, 0, 0, ""}},
      {"wheel", {updateobjectevent, 1, {}, {}, 5, 1, 32, 0, 0, 0, ""}},
      {"item type", {updateitemevent, 1, {}, {}, 5 + 30 * 2048, -1, -1, 0, 0, 0, ""}},
      {"item holder", {updateitemevent, 1, {}, {}, 5, 512, -1, 0, 0, 0, ""}},
      {"team colour", {updateplayerevent, 1, {}, {}, 9 + 9 * 1024, -1, 0, 0, 0, 0, "x"}},
      {"player's human", {updateplayerevent, 1, {}, {}, 9 + 1024, 700, 0, 0, 0, 0, "x"}},
      {"door corporation", {updatedoorevent, 1, {}, {}, 8, 1, 0, 0, 0, 0, ""}},
      {"mission corporation", {updatemissionevent, 1, {}, {}, 1 + 8 * 16, 0, 0, 0, 0, 0, ""}},
      {"car offer type", {carofferevent, 1, {}, {}, 3, 16, 0, 0, 0, 0, ""}},
      {"block world", {updateblockquadevent, 1, {}, {}, 4 + 3 * 65536, 0, 0, 1, 0, 0, ""}},
      {"interior world", {updateblockinteriorevent, 1, {}, {}, 9, 0, 0, 0, 0, 0, ""}},
      {"human", {updatehumanevent, 1, {}, {}, 512, 1, 3, 0, 0, 0, ""}},
  };
  // A valid door that follows each bad event; it arrives whole only if the bad event's bits were
  // all consumed.
  event door = {updatedoorevent, 77, {}, {}, 2, 1, 0, 0, 0, 0, ""};
  for (const testcase &c : cases) {
    ASSERT_FALSE(eventindicesvalid(c.e)) << c.name;
    clearsendbuffer();
    // writeeventdata writes the fields as given, without the range checks of the writers.
    writeeventdata(c.e);
    writeeventdata(door);
    nettest::loopback();
    // Both slots are zeroed so the comparison sees only what the decoder wrote.
    eventring[200] = {};
    eventring[201] = {};
    ASSERT_EQ(readevent(200), 1) << c.name;
    // A bad index turns the event into a skip marker rather than failing the read, so the stream
    // stays aligned.
    EXPECT_EQ(eventring[200].kind, skipmarker) << c.name;
    ASSERT_EQ(readevent(201), 1) << c.name;
    EXPECT_EQ(memcmp(&eventring[201], &door, sizeof door), 0) << c.name;
  }
}

TEST_F(events, AShortOrUnknownEventLeavesItsSlot) {
  eventsound(3, here, 1, 1);
  clearsendbuffer();
  writeevent(0, -1);
  int whole = nettest::writtenbytes();
  // Every cut short of the whole event, down to 0 bytes, must fail.
  for (int size = 0; size < whole; size++) {
    setreceivebuffer(sendbuffer.bytes, size);
    eventring[300] = {};
    // value1 is seeded with 42 so a partial decode that wrote some fields would show.
    eventring[300].value1 = 42;
    EXPECT_EQ(readevent(300), 0) << size;
    EXPECT_EQ(eventring[300].value1, 42) << size;
    EXPECT_EQ(eventring[300].kind, 0) << size;
    EXPECT_EQ(receivebuffer.failed, 1) << size;
  }
  clearsendbuffer();
  // Kind 19 is past the 18 kinds written by writeeverykind; with a tick after it, the read still
  // fails rather than skipping.
  writebits(19, 6);
  writebits(0, 28);
  nettest::loopback();
  EXPECT_EQ(readevent(300), 0) << "kind 19 has no layout";
  EXPECT_EQ(receivebuffer.failed, 1);
}

// ---------------------------------------------------------------------------
// The filter.

// Connection 0: player 1 (human 10, at the origin), not an admin. Connection 1: an
// admin. Connection 2: player 2 without a human. The speaker is human 20, whose head
// stands `d` units along x from the origin; phone item 30 likewise.
class eventfilter_ : public events {
 protected:
  void SetUp() override {
    events::SetUp();
    // Base SetUp zeroed the connection count, so these three are connections 0, 1 and 2 on ports
    // 5000 to 5002.
    for (int c = 0; c < 3; c++) addconnection(0x7f000001, 5000 + c);
    connections[0].player = 1;
    connections[1].player = 3;
    connections[1].admin = 1;
    connections[2].player = 2;
    players[1] = {};
    players[1].active = 1;
    players[1].human = 10;
    players[2] = {};
    players[2].active = 1;
    players[2].human = -1;
    humans[10].active = 1;
    humans[10].player = 1;
    humans[20].active = 1;
    // Zeroed bones and views put the listener at the origin, so each distance equals the speaker's
    // x offset.
    memset(humans[10].bones, 0, sizeof humans[10].bones);
    for (int c = 0; c < 3; c++) memset(connections[c].view, 0, sizeof connections[c].view);
  }
  void placespeaker(float d) {
    memset(humans[20].bones, 0, sizeof humans[20].bones);
    // Only bones[2] is moved; the filter test's distances depend on it and on the phone item's
    // position.
    humans[20].bones[2].position[0] = d;
    items[30].position[0] = d;
    items[30].position[1] = 0;
    items[30].position[2] = 0;
  }
};

TEST_F(eventfilter_, MarkersByAgeAdminAndDistance) {
  struct testcase {
    const char *name;
    int kind, source, volume;
    unsigned age;
    float d;
    int plain, admin;  // what connections 2 and 1 get
  } cases[] = {
      {"sound at 600 ticks", soundevent, 0, 0, 600, 0, sendevent, sendevent},
      {"sound at 601 ticks", soundevent, 0, 0, 601, 0, sendmarker, sendmarker},
      {"newspaper line at 601", messageevent, newspapermessage, 0, 601, 0, sendevent, sendevent},
      {"billboard at 5000", messageevent, billboardmessage, 0, 5000, 0, sendevent, sendevent},
      {"announcement at 601", messageevent, announcementmessage, 0, 601, 0, sendmarker, sendmarker},
      {"speech at 601", messageevent, humanmessage, 1, 601, 1, sendmarker, sendmarker},
      {"door at any age", updatedoorevent, 0, 0, 100000, 0, sendevent, sendevent},
      {"announcement far away", messageevent, announcementmessage, 1, 0, 1000, sendevent, sendevent},
      {"admin reply", messageevent, adminmessage, 1, 0, 0, sendmarker, sendevent},
      {"whisper at 16", messageevent, humanmessage, 0, 0, 16, sendevent, sendevent},
      {"whisper at 17", messageevent, humanmessage, 0, 0, 17, sendmarker, sendevent},
      {"say at 64", messageevent, humanmessage, 1, 0, 64, sendevent, sendevent},
      {"say at 65", messageevent, humanmessage, 1, 0, 65, sendmarker, sendevent},
      {"yell at 120", messageevent, humanmessage, 2, 0, 120, sendevent, sendevent},
      {"yell at 129", messageevent, humanmessage, 2, 0, 129, sendmarker, sendevent},
      {"phone say at 16", messageevent, phonemessage, 1, 0, 16, sendevent, sendevent},
      {"phone say at 17", messageevent, phonemessage, 1, 0, 17, sendmarker, sendevent},
      {"phone whisper at 4.5", messageevent, phonemessage, 0, 0, 4.5f, sendmarker, sendevent},
      {"phone yell at 32", messageevent, phonemessage, 2, 0, 32, sendevent, sendevent},
  };
  // By source: the human, the phone, the newspaper line; none for the others.
  const int speakers[6] = {-1, 20, 30, 5, -1, -1};
  for (const testcase &c : cases) {
    placespeaker(c.d);
    // Each case writes its event into slot 0 at tick 1000, then ages it by moving tickcount
    // forward.
    nextevent = 0;
    tickcount = 1000;
    if (c.kind == soundevent)
      eventsound(4, here, 1, 1);
    else if (c.kind == messageevent)
      eventmessage(c.source, "words", speakers[c.source], c.volume);
    else
      eventdoor(1, 1);
    tickcount = 1000 + int(c.age);
    // Connection 2 is a plain player without a human, connection 1 an admin; the case boundaries
    // are 600 ticks, 16, 64 and 128 units for human speech and 16 for a phone's say: a say at 65
    // is one unit past 64.
    EXPECT_EQ(eventfilter(0, 2), c.plain) << c.name;
    EXPECT_EQ(eventfilter(0, 1), c.admin) << c.name;
    EXPECT_EQ(eventfilter(0, -1), sendevent) << c.name;
    clearsendbuffer();
    // writeevent with a connection applies the filter: a refused event travels as a skip marker.
    writeevent(0, 2);
    nettest::loopback();
    ASSERT_EQ(readevent(500), 1) << c.name;
    EXPECT_EQ(eventring[500].kind, c.plain == sendmarker ? int(skipmarker) : c.kind) << c.name;
  }
}

TEST_F(eventfilter_, AReplacedLineReachesItsSpeakerAsTyped) {
  // The chat filter saved player 1's words and its human says the replacement.
  cleartypedline(1);
  savetypedline(1, "you are all fools");
  eventmessage(humanmessage, "i'm an idiot", 10, 1);
  // Player 1 speaks again: this line was not replaced.
  eventmessage(humanmessage, "sorry", 10, 1);

  struct expect {
    int number, connection;
    const char *text;
  } cases[] = {
      {0, 0, "you are all fools"}, {0, 2, "i'm an idiot"}, {0, 1, "i'm an idiot"},
      {1, 0, "sorry"},             {1, 2, "sorry"},
  };
  for (const expect &c : cases) {
    clearsendbuffer();
    writeevent(c.number, c.connection);
    nettest::loopback();
    ASSERT_EQ(readevent(600), 1);
    EXPECT_EQ(eventring[600].kind, messageevent);
    EXPECT_STREQ(eventring[600].text, c.text) << "event " << c.number << " to connection " << c.connection;
    // The sent length follows the sent text: 17 for the typed words, 12 for the replacement.
    EXPECT_EQ(eventring[600].value1, int(strlen(c.text)));
    EXPECT_EQ(eventring[600].value3, 10);
  }
  EXPECT_STREQ(eventring[0].text, "i'm an idiot") << "the ring keeps the replacement";

  // The next line of the player clears the saved words.
  cleartypedline(1);
  // With the saved words cleared, player 1's connection gets the event plainly.
  EXPECT_EQ(eventfilter(0, 0), sendevent);
}

}  // namespace

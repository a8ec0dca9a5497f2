// Voice relay: who hears whom by distance and mode, over a phone call, with voice chat
// off, dead or quiet speakers, full slots; the voice packet and the client's frames
// through a stream and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/config.h"
#include "frame/voicerecords.h"
#include "gameplay/gameplay.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "net/bitstream.h"
#include "net/screens.h"
#include "net/voicerelay.h"
#include "physics/bodies.h"
#include "tests/net/nettest.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

constexpr int slot = 3;     // the listener's connection
constexpr int listener = 0;  // the listening player, with human 0 at the origin

class voicerelay : public ::testing::Test {
 protected:
  void SetUp() override {
    savedchat = voicechat;
    voicechat = 1;
    memset(players, 0, sizeof players);
    memset(humans, 0, sizeof humans);
    clearitems();
    clearvoicerecords();
    clearvoicerouting();
    listeners[slot].spectatedhuman = -1;
    addplayer(listener, 0, 0, 1);
    voicerecords[listener].silent = 1;
  }
  void TearDown() override {
    voicechat = savedchat;
    voicerelayhooks = {};
    memset(players, 0, sizeof players);
    memset(humans, 0, sizeof humans);
    clearitems();
    clearvoicerecords();
    clearvoicerouting();
  }
  // Player p with human h (or none for -1) whose head is x units along the x axis,
  // speaking in the mode.
  static void addplayer(int p, int h, float x, int mode) {
    players[p].active = 1;
    players[p].human = h;
    if (h >= 0) {
      humans[h].active = 1;
      humans[h].player = p;
      humans[h].health = 100;
      humans[h].bones[headbone].position[0] = x;
      humans[h].bones[headbone].position[1] = 1.7f;
    }
    voicerecords[p].silent = 0;
    voicerecords[p].lastmode = mode;
  }
  static std::vector<int> heard() {
    std::vector<int> speakers;
    for (const voiceslot &v : listeners[slot].voices)
      if (v.active) speakers.push_back(v.player);
    return speakers;
  }
  int savedchat = 0;
};

TEST_F(voicerelay, ModesAreHeardWithinTheirRange) {
  struct {
    const char *name;
    int mode;
    float distance;
    int heard;
  } cases[] = {
      {"yell at 100", 2, 100, 1},     {"yell at 127.9", 2, 127.9f, 1}, {"yell at 128.5", 2, 128.5f, 0},
      {"say at 63.9", 1, 63.9f, 1},   {"say at 65", 1, 65, 0},         {"whisper at 7.9", 0, 7.9f, 1},
      {"whisper at 8.1", 0, 8.1f, 0}, {"mode 3 says at 63", 3, 63, 1}, {"mode 3 says, no yell, at 65", 3, 65, 0},
  };
  for (const auto &c : cases) {
    clearvoicerouting();
    addplayer(5, 9, c.distance, c.mode);
    updatevoicerouting(slot, listener);
    EXPECT_EQ(heard(), c.heard ? std::vector<int>{5} : std::vector<int>{}) << c.name;
    if (c.heard) {
      const voiceslot &v = listeners[slot].voices[0];
      EXPECT_EQ(v.human, 9) << c.name;
      EXPECT_EQ(v.phone, -1) << c.name;
      EXPECT_NEAR(v.priority, c.distance, 1e-3) << c.name;
    }
  }
}

TEST_F(voicerelay, AHeardSpeakerIsDroppedWhenItDiesFallsQuietOrWalksAway) {
  addplayer(5, 9, 30, 1);
  updatevoicerouting(slot, listener);
  ASSERT_EQ(heard(), std::vector<int>{5});
  updatevoicerouting(slot, listener);
  EXPECT_EQ(heard(), std::vector<int>{5}) << "held once, not twice";

  humans[9].health = 0;
  updatevoicerouting(slot, listener);
  EXPECT_TRUE(heard().empty()) << "a dead speaker";

  humans[9].health = 50;
  updatevoicerouting(slot, listener);
  ASSERT_EQ(heard(), std::vector<int>{5});
  voicerecords[5].silent = 1;
  updatevoicerouting(slot, listener);
  EXPECT_TRUE(heard().empty()) << "a quiet speaker";

  voicerecords[5].silent = 0;
  updatevoicerouting(slot, listener);
  humans[9].bones[headbone].position[0] = 70;
  updatevoicerouting(slot, listener);
  EXPECT_TRUE(heard().empty()) << "a speaker out of range";

  humans[9].bones[headbone].position[0] = 10;
  updatevoicerouting(slot, listener);
  players[5].active = 0;
  updatevoicerouting(slot, listener);
  EXPECT_TRUE(heard().empty()) << "a speaker who left";
}

TEST_F(voicerelay, VoiceChatOffSilencesEverySlot) {
  addplayer(5, 9, 10, 1);
  addplayer(6, 10, 20, 2);
  updatevoicerouting(slot, listener);
  ASSERT_EQ(heard().size(), 2u);
  voicechat = 0;
  updatevoicerouting(slot, listener);
  EXPECT_TRUE(heard().empty());
  clearsendbuffer();
  ASSERT_TRUE(writevoicepacket(slot));
  EXPECT_EQ(sendbuffer.length, 1) << "eight inactive bits";
  EXPECT_EQ(sendbuffer.bytes[0], 0);
}

TEST_F(voicerelay, ListenersWithoutHumansAndSpeakersWithout) {
  // A speaker without a human is heard at distance 8 by listeners without one.
  addplayer(5, -1, 0, 1);
  updatevoicerouting(slot, listener);
  EXPECT_TRUE(heard().empty()) << "a listener with a human does not hear a bodiless speaker";

  players[listener].human = -1;
  humans[0].active = 0;
  updatevoicerouting(slot, listener);
  EXPECT_EQ(heard(), std::vector<int>{5});
  voicerecords[5].lastmode = 0;
  clearvoicerouting();
  updatevoicerouting(slot, listener);
  EXPECT_TRUE(heard().empty()) << "a whisper does not reach 8";

  // A spectator listens at its spectated human's head.
  voicerecords[5].silent = 1;
  addplayer(6, 20, 500, 0);
  addplayer(7, 21, 505, 0);
  updatevoicerouting(slot, listener);
  EXPECT_TRUE(heard().empty());
  listeners[slot].spectatedhuman = 20;
  updatevoicerouting(slot, listener);
  EXPECT_EQ(heard(), (std::vector<int>{6, 7}));
}

TEST_F(voicerelay, ANearerSpeakerTakesTheFarthestSlotWhenAllAreTaken) {
  for (int k = 0; k < numvoiceslots; k++) addplayer(10 + k, 10 + k, 10.0f + float(k), 2);
  updatevoicerouting(slot, listener);
  ASSERT_EQ(heard().size(), 8u);
  addplayer(30, 30, 50, 2);
  updatevoicerouting(slot, listener);
  EXPECT_EQ(heard().size(), 8u) << "a farther speaker waits";
  EXPECT_EQ(choosevoiceslot(slot, 100), -1);
  humans[30].bones[headbone].position[0] = 1;
  updatevoicerouting(slot, listener);
  std::vector<int> now = heard();
  ASSERT_EQ(now.size(), 8u);
  EXPECT_NE(std::find(now.begin(), now.end(), 30), now.end());
  EXPECT_EQ(std::find(now.begin(), now.end(), 17), now.end()) << "the farthest gave way";
}

// Player 5 (human 9, far away) talks into phone 40 in its right hand; phone 41, in the
// hand of quiet player 6, is the one called.
class phonerelay : public voicerelay {
 protected:
  void SetUp() override {
    voicerelay::SetUp();
    addplayer(5, 9, 1000, 1);
    addplayer(6, 10, 900, 1);
    voicerecords[6].silent = 1;
    phone(40, 9, 41);
    phone(41, 10, 40);
  }
  static void phone(int i, int holder, int partner) {
    item &it = items[i];
    it.active = 1;
    it.type = itemcellphone;
    it.holder = holder;
    it.slot = 0;
    it.callpartner = partner;
    it.phonestate = 3;
    memcpy(it.position, humans[holder].bones[headbone].position, sizeof it.position);
  }
  static void placecalled(float x) {
    items[41].position[0] = x;
    items[41].position[1] = 1.7f;
  }
};

TEST_F(phonerelay, TheCallerIsHeardWithinHalfAUnitOfTheCalledPhone) {
  placecalled(0.6f);
  updatevoicerouting(slot, listener);
  EXPECT_TRUE(heard().empty()) << "0.6 from the phone";

  placecalled(0.4f);
  updatevoicerouting(slot, listener);
  ASSERT_EQ(heard(), std::vector<int>{5}) << "0.4 from the phone";
  const voiceslot &v = listeners[slot].voices[0];
  EXPECT_EQ(v.human, -1);
  EXPECT_EQ(v.phone, 41);
  EXPECT_NEAR(v.priority, 1.6f, 1e-4);
  updatevoicerouting(slot, listener);
  EXPECT_EQ(heard(), std::vector<int>{5}) << "kept, not doubled";

  placecalled(0.6f);
  updatevoicerouting(slot, listener);
  EXPECT_TRUE(heard().empty()) << "walked away from the phone";
}

TEST_F(phonerelay, AnEndedOrPocketedCallIsDropped) {
  placecalled(0.2f);
  struct {
    const char *name;
    void (*change)();
  } cases[] = {
      {"hung up", [] { items[40].callpartner = -1; }},
      {"not talking", [] { items[40].phonestate = 2; }},
      {"out of the right hand", [] { items[40].slot = 2; }},
      {"dropped", [] { items[40].holder = -1; }},
      {"the speaker falls quiet", [] { voicerecords[5].silent = 1; }},
      {"the called phone calls another", [] { items[41].callpartner = 7; }},
  };
  for (const auto &c : cases) {
    phone(40, 9, 41);
    items[41].callpartner = 40;
    voicerecords[5].silent = 0;
    clearvoicerouting();
    updatevoicerouting(slot, listener);
    ASSERT_EQ(heard(), std::vector<int>{5}) << c.name;
    c.change();
    updatevoicerouting(slot, listener);
    EXPECT_TRUE(heard().empty()) << c.name;
  }
}

TEST_F(phonerelay, NobodyHearsTheirOwnVoiceThroughAPhone) {
  placecalled(1000.2f);
  updatevoicerouting(slot, 5);
  EXPECT_TRUE(heard().empty()) << "the caller beside the called phone";
  humans[0].bones[headbone].position[0] = 1000;
  updatevoicerouting(slot, listener);
  // Anyone else there hears it, directly and over the phone.
  EXPECT_EQ(heard(), (std::vector<int>{5, 5}));
  EXPECT_EQ(listeners[slot].voices[1].phone, 41);
}

// A speaker's record with frames 0..63 holding distinct bytes; write position 2.
void fillrecord(int p) {
  voicerecord &r = voicerecords[p];
  for (int f = 0; f < voiceframes; f++) {
    r.lengths[f] = 3 + f % 5;
    r.modes[f] = f % 3;
    for (int b = 0; b < r.lengths[f]; b++) r.frames[f][b] = uint8_t(f * 7 + b);
  }
  r.modes[63] = 3;
  r.lengths[0] = 0;
  r.writeposition = 2;
}

std::vector<voicepacketslot> received;
void receive(int channel, const voicepacketslot *s) {
  if (int(received.size()) <= channel) received.resize(size_t(channel) + 1);
  received[size_t(channel)] = *s;
}

TEST_F(voicerelay, TheVoicePacketCarriesEachSlotsLatestFourFrames) {
  fillrecord(5);
  players[5].active = 1;
  players[6].active = 1;
  listeners[slot].voices[1] = {1, 5, 300, -1, 4};  // a human the b8 field cannot name
  listeners[slot].voices[4] = {1, 6, -1, 41, 1};
  clearsendbuffer();
  ASSERT_TRUE(writevoicepacket(slot));
  nettest::loopback();
  received.clear();
  voicerelayhooks.receiveslot = receive;
  ASSERT_TRUE(readvoicepacket());
  ASSERT_EQ(received.size(), 8u);
  for (int v : {0, 2, 3, 5, 6, 7}) EXPECT_FALSE(received[size_t(v)].active) << v;
  const voicepacketslot &a = received[1];
  ASSERT_TRUE(a.active);
  EXPECT_EQ(a.human, -1);
  EXPECT_EQ(a.phone, -1);
  const int expected[4] = {62, 63, 0, 1};
  for (int k = 0; k < 4; k++) {
    const voicepacketframe &f = a.frames[k];
    int i = expected[k];
    EXPECT_EQ(f.index, i);
    EXPECT_EQ(f.length, i == 0 ? 0 : 3 + i % 5);
    EXPECT_EQ(f.mode, i == 63 ? 1 : i % 3) << "a stored mode 3 goes as say";
    for (int b = 0; b < f.length; b++) EXPECT_EQ(f.data[b], uint8_t(i * 7 + b));
  }
  EXPECT_TRUE(received[4].active);
  EXPECT_EQ(received[4].human, -1);
  EXPECT_EQ(received[4].phone, 41);

  // Cut short anywhere, the packet hands nothing on.
  int whole = nettest::writtenbytes();
  for (int cut = 0; cut < whole; cut += 3) {
    received.clear();
    setreceivebuffer(sendbuffer.bytes, cut);
    EXPECT_FALSE(readvoicepacket()) << cut;
    EXPECT_TRUE(received.empty()) << cut;
  }
}

TEST_F(voicerelay, TheHostStoresClientFramesModulo64WithUnknownModesAsSay) {
  fillrecord(5);
  clearsendbuffer();
  ASSERT_TRUE(writevoiceframes(5, clientvoiceframes));
  nettest::loopback();
  clearvoicerecord(7);
  ASSERT_TRUE(readvoiceframes(7, clientvoiceframes));
  const voicerecord &got = voicerecords[7], &sent = voicerecords[5];
  EXPECT_EQ(got.writeposition, 2);
  EXPECT_EQ(got.lastmode, 1);  // frame 1
  for (int f : {60, 61, 62, 63, 0, 1}) {
    EXPECT_EQ(got.lengths[f], voiceframelength(&sent, f)) << f;
    EXPECT_EQ(got.modes[f], f == 63 ? 1 : f % 3) << f;
    EXPECT_EQ(memcmp(got.frames[f], sent.frames[f], size_t(got.lengths[f])), 0) << f;
  }
  EXPECT_EQ(got.lengths[59], 0);

  // Indices above 63 (the b8 field allows them) wrap; mode 3 is say.
  clearsendbuffer();
  const uint8_t data[2] = {9, 8};
  for (int index : {70, 255}) {
    writebits(uint32_t(index), 8);
    writebits(2, 8);
    writebits(3, 2);
    writebytes(data, 1, 2);
  }
  nettest::loopback();
  clearvoicerecord(7);
  ASSERT_TRUE(readvoiceframes(7, 2));
  EXPECT_EQ(got.lengths[6], 2);
  EXPECT_EQ(got.modes[6], 1);
  EXPECT_EQ(got.lengths[63], 2);
  EXPECT_EQ(got.frames[63][1], 8);
  EXPECT_EQ(got.writeposition, 0);
  EXPECT_EQ(got.lastmode, 1);

  // A datagram cut inside the second frame keeps the first.
  setreceivebuffer(sendbuffer.bytes, 6);
  clearvoicerecord(7);
  EXPECT_FALSE(readvoiceframes(7, 2));
  EXPECT_EQ(got.lengths[6], 2);
  EXPECT_EQ(got.lengths[63], 0);
  EXPECT_EQ(got.writeposition, 7);
}

}  // namespace

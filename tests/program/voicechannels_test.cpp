// The start-up's network receivers: a client's voice packet reaches the voice channels,
// and chat requests pass the host's chat commands.
#include <gtest/gtest.h>

#include <cstring>

#include "device/sound.h"
#include "gameplay/gameplay.h"
#include "gameplay/requests.h"
#include "net/bitstream.h"
#include "net/chatcommands.h"
#include "net/voicerelay.h"
#include "program/hooks.h"
#include "tests/net/nettest.h"

using namespace qv;

TEST(voicechannels, AVoicePacketFillsTheChannelsOfTheSameNumber) {
  // Both hook records are saved before registerprogramhooks overwrites them and restored at the
  // end.
  const voicerelayhookrecord savedvoice = voicerelayhooks;
  const requesthookrecord savedrequests = requesthooks;
  registerprogramhooks();
  EXPECT_EQ(requesthooks.chatcommand, hostchatcommand);

  memset(players, 0, sizeof players);
  players[4].active = 1;
  clearvoicerecord(4);
  voicerecord &r = voicerecords[4];
  // Frames 9 to 12 of player 4's record each hold two bytes, the first its frame number and the
  // second 0x5a; the write position stands just after them.
  for (int f : {9, 10, 11, 12}) {
    r.lengths[f] = 2;
    r.modes[f] = 2;
    r.frames[f][0] = uint8_t(f);
    r.frames[f][1] = 0x5a;
  }
  r.writeposition = 13;
  clearvoicerouting();
  // Listener 7's route in slot 2 holds player 4, human 33 and phone -1 among its values.
  listeners[7].voices[2] = {1, 4, 33, -1, 5};
  // Every channel starts active, so the check after reading shows the packet leaves only channel 2
  // active.
  for (voicechannel &c : voicechannels) c.active = 1;

  clearsendbuffer();
  ASSERT_TRUE(writevoicepacket(7));
  // Hands the bytes written for listener 7 to the receiving side, which readvoicepacket then
  // reads.
  nettest::loopback();
  ASSERT_TRUE(readvoicepacket());
  for (int c = 0; c < numvoicechannels; c++) EXPECT_EQ(voicechannels[c].active, c == 2) << c;
  const voicechannel &ch = voicechannels[2];
  EXPECT_EQ(ch.human, 33);
  EXPECT_EQ(ch.phone, -1);
  EXPECT_EQ(ch.writeposition, 13);
  for (int f : {9, 10, 11, 12}) {
    EXPECT_EQ(ch.lengths[f], 2) << f;
    EXPECT_EQ(ch.modes[f], 2) << f;
    EXPECT_EQ(ch.frames[f][0], f) << f;
    EXPECT_EQ(ch.frames[f][1], 0x5a) << f;
  }

  for (voicechannel &c : voicechannels) c.active = 0;
  clearvoicerouting();
  clearvoicerecord(4);
  memset(players, 0, sizeof players);
  voicerelayhooks = savedvoice;
  requesthooks = savedrequests;
}

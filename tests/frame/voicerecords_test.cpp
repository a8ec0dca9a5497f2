/*
 * Checks the bounds rules of the per-player voice records. getvoicerecord gives null for any
 * player outside 0 to maxvoicerecords - 1, and each reader turns a stored field into a value that
 * can be used as is. A length outside 1 to 256 reads as 0, and a mode is clamped to 0 to 2. A
 * frame index outside 0 to 63 reads as length 0 or mode 1, and the write position comes back as a
 * ring index. Tests write the global records directly and then read them back through the
 * accessors.
 */
#include <gtest/gtest.h>

#include <climits>

#include "frame/voicerecords.h"

using namespace qv;

TEST(VoiceRecords, PlayerOutsideTheTableHasNoRecord) {
  EXPECT_EQ(getvoicerecord(-1), nullptr);
  EXPECT_EQ(getvoicerecord(maxvoicerecords), nullptr);
  EXPECT_EQ(getvoicerecord(INT_MIN), nullptr);
  EXPECT_EQ(getvoicerecord(0), &voicerecords[0]);
  EXPECT_EQ(getvoicerecord(255), &voicerecords[255]);
  // Out-of-range clears only have to return without touching any record.
  clearvoicerecord(-1);  // nothing to clear, nothing written
  clearvoicerecord(256);
}

TEST(VoiceRecords, LengthsFromAPeerAreAcceptedOnlyFrom1To256) {
  voicerecord *record = getvoicerecord(7);
  ASSERT_NE(record, nullptr);
  struct {
    int stored, read;
  } cases[] = {{0, 0}, {1, 1}, {38, 38}, {200, 200}, {256, 256}, {257, 0},
               {-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}};
  for (const auto &c : cases) {
    record->lengths[10] = c.stored;
    EXPECT_EQ(voiceframelength(record, 10), c.read) << "stored " << c.stored;
    // validvoicelength agrees with the reader: a length is valid exactly when it reads as
    // non-zero.
    EXPECT_EQ(validvoicelength(c.stored), c.read != 0) << "stored " << c.stored;
  }
  record->lengths[0] = 40;
  record->lengths[63] = 40;
  EXPECT_EQ(voiceframelength(record, 0), 40);
  EXPECT_EQ(voiceframelength(record, 63), 40);
  // Frame 64 is one past the ring and, like -1 and a null record, gives 0.
  EXPECT_EQ(voiceframelength(record, 64), 0);
  EXPECT_EQ(voiceframelength(record, -1), 0);
  EXPECT_EQ(voiceframelength(nullptr, 0), 0);
}

TEST(VoiceRecords, ModesClampToWhisperSayYell) {
  voicerecord *record = getvoicerecord(3);
  struct {
    int stored, read;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {INT_MAX, 2}, {-1, 0}, {INT_MIN, 0}};
  for (const auto &c : cases) {
    record->modes[5] = c.stored;
    EXPECT_EQ(voiceframemode(record, 5), c.read) << "stored " << c.stored;
    EXPECT_EQ(clampvoicemode(c.stored), c.read);
  }
  // An out-of-range frame reads as mode 1, not 0.
  EXPECT_EQ(voiceframemode(record, 64), 1);
  EXPECT_EQ(voiceframemode(record, -7), 1);
}

TEST(VoiceRecords, WritePositionIsAlwaysARingIndex) {
  voicerecord *record = getvoicerecord(200);
  struct {
    int stored, read;
  } cases[] = {{0, 0}, {63, 63}, {64, 0}, {65, 1}, {-1, 63}, {INT_MAX, 63}, {INT_MIN, 0}};
  for (const auto &c : cases) {
    record->writeposition = c.stored;
    EXPECT_EQ(voicewriteposition(record), c.read) << "stored " << c.stored;
  }
}

TEST(VoiceRecords, ClearingLeavesEverySilentAndEmpty) {
  for (int p = 0; p < maxvoicerecords; p++) {
    // Each record gets one non-zero length, at a frame that varies with the player, so the clear
    // has to reach every frame.
    voicerecords[p].lengths[p % voiceframes] = 99;
    voicerecords[p].silent = 0;
    voicerecords[p].writeposition = 17;
    voicerecords[p].hangover = 3;
  }
  clearvoicerecords();
  for (int p = 0; p < maxvoicerecords; p++) {
    const voicerecord &r = voicerecords[p];
    EXPECT_EQ(r.silent, 1);
    EXPECT_EQ(r.writeposition, 0);
    EXPECT_EQ(r.hangover, 0);
    for (int f = 0; f < voiceframes; f++) ASSERT_EQ(r.lengths[f], 0);
  }
}

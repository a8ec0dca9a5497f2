/*
 * Checks the sound tool. writesounds writes every generated sound into a scratch folder, and
 * readwav parses each file back chunk by chunk, so its format, rate and samples can be compared
 * with makesound's output for the same index. Each GeneratedSounds test gets its own folder and a
 * fresh write in SetUp, while the shape tests call makesound directly and write nothing. Loudness,
 * clipping, loop joins, rest at the ends, repeatability and decay are all measured from the
 * samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"
#include "tools/sounds.h"

using namespace qv;

namespace {

struct wavfile {
  int ok = 0;
  int format = 0, channels = 0, rate = 0, bits = 0;
  std::vector<int16_t> samples;
  std::vector<uint8_t> bytes;
};

// Little-endian reads; the top byte is widened to uint32_t before the shift by 24, so that shift
// is done unsigned rather than in int.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// Reads a RIFF WAVE file by its chunks.
wavfile readwav(const std::string &path) {
  // ok stays 0 unless a data chunk follows a fmt chunk; bytes keeps the whole file for
  // byte-for-byte comparisons.
  wavfile w;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return w;
  uint8_t buffer[1 << 16];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) w.bytes.insert(w.bytes.end(), buffer, buffer + n);
  fclose(f);
  const std::vector<uint8_t> &b = w.bytes;
  if (b.size() < 12 || memcmp(b.data(), "RIFF", 4) || memcmp(b.data() + 8, "WAVE", 4)) return w;
  // The RIFF size must equal the file's length minus the 8-byte header, so a file with extra or
  // missing bytes is refused.
  if (le32(b.data() + 4) != b.size() - 8) return w;
  size_t at = 12;
  int havefmt = 0;
  while (at + 8 <= b.size()) {
    uint32_t size = le32(b.data() + at + 4);
    const uint8_t *body = b.data() + at + 8;
    // A chunk that claims more bytes than remain ends the parse, keeping whatever was read so far.
    if (at + 8 + size > b.size()) return w;
    // In the fmt body, format is at offset 0, channels at 2, rate at 4 and bits per sample at 14.
    if (!memcmp(b.data() + at, "fmt ", 4) && size >= 16) {
      w.format = le16(body);
      w.channels = le16(body + 2);
      w.rate = int(le32(body + 4));
      w.bits = le16(body + 14);
      havefmt = 1;
    } else if (!memcmp(b.data() + at, "data", 4) && havefmt) {
      // Samples are read as 16-bit little-endian pairs; an odd last byte is dropped.
      for (uint32_t i = 0; i + 1 < size; i += 2) w.samples.push_back(int16_t(le16(body + i)));
      w.ok = 1;
    }
    // Chunks are padded to an even length, so an odd size skips one extra byte. For example, size
    // 5 advances 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  return w;
}

class GeneratedSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(writesounds(folder.path().c_str()), 1);
  }
  qvtest::scratchfolder folder;
};

TEST_F(GeneratedSounds, EveryFileIsMono16BitPcm) {
  std::set<std::string> names;
  for (int i = 0; i < numgeneratedsounds; i++) {
    const char *name = generatedsounds[i].file;
    names.insert(name);
    wavfile w = readwav(folder.path() + "/sound/" + name);
    ASSERT_EQ(w.ok, 1) << name;
    EXPECT_EQ(w.format, 1) << name;
    EXPECT_EQ(w.channels, 1) << name;
    EXPECT_EQ(w.bits, 16) << name;
    EXPECT_EQ(w.rate, soundfilerate) << name;
    // The samples in the file must equal makesound's output for the same index, sample for sample.
    EXPECT_EQ(w.samples, makesound(i)) << name;
    // Heard, and not clipped flat.
    int peak = 0, atpeak = 0;
    double sum = 0;
    for (int16_t s : w.samples) {
      peak = std::max(peak, std::abs(int(s)));
      sum += double(s) * s;
    }
    // Clipping shows as flat tops: three equal samples at the peak.
    for (size_t k = 2; k < w.samples.size(); k++)
      atpeak += std::abs(int(w.samples[k])) == peak && w.samples[k] == w.samples[k - 1] &&
                w.samples[k] == w.samples[k - 2];
    // More than a tenth of a second of samples.
    EXPECT_GT(w.samples.size(), size_t(soundfilerate / 10)) << name;
    EXPECT_GT(peak, 16000) << name;
    EXPECT_LE(peak, 32767) << name;
    EXPECT_EQ(atpeak, 0) << name << " is clipped";
    // The root mean square over the whole sound must exceed 500.
    EXPECT_GT(sqrt(sum / double(w.samples.size())), 500) << name;
  }
  // A repeated file name collapses in the set, which would make its size smaller than the count.
  EXPECT_EQ(names.size(), size_t(numgeneratedsounds)) << "no name twice";
  static const char *const wanted[] = {
      "44magnum.wav", "submachinegun01.wav", "rifle01.wav", "4cylinder.wav", "tiresqueal.wav",
      "ricochet01.wav", "ricochet08.wav", "carcrash01.wav", "carcrash02.wav",
      "bullethitbody01.wav", "bullethitbody02.wav", "bullethitmetal01.wav",
      "bullethitmetal02.wav", "glassbreak01.wav", "phonering01.wav", "reload01.wav",
      "shell_hit_cement.wav", "gearshift01.wav", "helicopter02.wav", "factorywhistle.wav"};
  for (const char *name : wanted) EXPECT_TRUE(names.count(name)) << name;
}

// The sample-to-sample step across a loop's join is no larger than the steps inside it,
// and the slope runs on across the join as it does inside.
TEST_F(GeneratedSounds, LoopsJoinWithoutAClick) {
  int loops = 0;
  for (int i = 0; i < numgeneratedsounds; i++) {
    if (!generatedsounds[i].looped) continue;
    loops++;
    std::vector<int16_t> s = makesound(i);
    size_t n = s.size();
    ASSERT_GT(n, 1000u);
    int largest = 0;
    long curvature = 0;
    for (size_t k = 2; k < n; k++) {
      // The largest first difference and the largest second difference anywhere in the sound set
      // the bounds the join must meet.
      largest = std::max(largest, std::abs(s[k] - s[k - 1]));
      curvature = std::max(curvature, long(std::abs(s[k] - 2 * s[k - 1] + s[k - 2])));
    }
    int join = std::abs(s[0] - s[n - 1]);
    EXPECT_LE(join, largest) << generatedsounds[i].file;
    // The two second differences that straddle the join, treating the sound as wrapping from
    // sample n-1 back to sample 0.
    long bend1 = std::abs(s[0] - 2 * s[n - 1] + s[n - 2]);
    long bend2 = std::abs(s[1] - 2 * s[0] + s[n - 1]);
    EXPECT_LE(bend1, curvature) << generatedsounds[i].file;
    EXPECT_LE(bend2, curvature) << generatedsounds[i].file;
  }
  EXPECT_EQ(loops, 3) << "engine, tyre squeal and helicopter";
}

TEST_F(GeneratedSounds, OneShotsStartAndEndAtRest) {
  for (int i = 0; i < numgeneratedsounds; i++) {
    if (generatedsounds[i].looped) continue;
    std::vector<int16_t> s = makesound(i);
    // Each one-shot's first and last samples must lie within 63 of silence.
    EXPECT_LT(std::abs(int(s.front())), 64) << generatedsounds[i].file;
    EXPECT_LT(std::abs(int(s.back())), 64) << generatedsounds[i].file;
  }
}

TEST_F(GeneratedSounds, SameFilesEveryRunAndRewrittenWhole) {
  std::string first = folder.path() + "/sound/ricochet03.wav";
  wavfile before = readwav(first);
  ASSERT_EQ(writesounds(folder.path().c_str()), 1);
  wavfile after = readwav(first);
  EXPECT_EQ(before.bytes, after.bytes);
  // An index below 0 or at numgeneratedsounds gives an empty sound.
  EXPECT_TRUE(makesound(-1).empty());
  EXPECT_TRUE(makesound(numgeneratedsounds).empty());
  // No two sounds are alike.
  std::set<std::vector<int16_t>> distinct;
  for (int i = 0; i < numgeneratedsounds; i++) distinct.insert(makesound(i));
  EXPECT_EQ(distinct.size(), size_t(numgeneratedsounds));
}

int zerocrossings(const std::vector<int16_t> &s, size_t from, size_t to) {
  int n = 0;
  // Counts changes of sign between neighbouring samples, with 0 counted as positive.
  for (size_t k = from + 1; k < to; k++) n += (s[k - 1] < 0) != (s[k] < 0);
  return n;
}

double level(const std::vector<int16_t> &s, size_t from, size_t to) {
  double sum = 0;
  for (size_t k = from; k < to; k++) sum += double(s[k]) * s[k];
  // Root mean square of the samples from from to to - 1.
  return sqrt(sum / double(to - from));
}

TEST(GeneratedSoundShapes, RicochetsFallAndHitsDecay) {
  int ricochets = 0;
  for (int i = 0; i < numgeneratedsounds; i++) {
    std::string name = generatedsounds[i].file;
    std::vector<int16_t> s = makesound(i);
    size_t n = s.size(), fifth = n / 5;
    if (name.rfind("ricochet", 0) == 0) {
      ricochets++;
      // A ricochet's pitch falls: its first fifth must cross zero more than twice as often as its
      // last fifth.
      EXPECT_GT(zerocrossings(s, 0, fifth), 2 * zerocrossings(s, n - fifth, n)) << name;
    }
    if (generatedsounds[i].looped || name == "phonering01.wav" || name == "factorywhistle.wav")
      continue;
    // Every non-looping sound other than the phone ring and the whistle must end at under a
    // quarter of its opening level.
    EXPECT_GT(level(s, 0, fifth), 4 * level(s, n - fifth, n)) << name << " dies away";
  }
  EXPECT_EQ(ricochets, 8);
}

TEST(GeneratedSoundsFolder, MissingStartFolderFails) {
  EXPECT_EQ(writesounds("/nonexistent-quorvane-folder/deeper"), 0);
  // Both a missing parent folder and a null pointer return 0.
  EXPECT_EQ(writesounds(nullptr), 0);
}

}  // namespace

// The bit stream: golden bytes of the bit order, refused writes and reads at the ends of
// the buffers, and the quantised coders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "net/bitstream.h"
#include "tests/net/nettest.h"

using namespace qv;

namespace {

// Each field goes in from the lowest free bit upward: 5 fills bits 0..2 of byte 0, and the low
// five bits of 0x55 (0x15) fill bits 3..7, so byte 0 is 0x15 << 3 | 5 = 0xAD; the two bits left
// over (0x55 >> 5 = 2) start byte 1 as 0x02.
TEST(bitstream, BitsArePackedLeastSignificantFirst) {
  clearsendbuffer();
  // A write keeps the bits outside its field (the next test): what earlier tests left in
  // the buffer would show in the last byte's unwritten bits.
  memset(sendbuffer.bytes, 0, 8);
  ASSERT_EQ(writebits(5, 3), 1);
  ASSERT_EQ(writebits(0x55, 7), 1);
  ASSERT_EQ(nettest::writtenbytes(), 2);
  EXPECT_EQ(sendbuffer.bytes[0], 0xAD);
  EXPECT_EQ(sendbuffer.bytes[1], 0x02);

  // A byte block closes the partly used byte; the bits after it start at bit 0.
  int32_t value = 0x01020304;
  // After 10 bits the block starts at byte 2, and the test expects 0x01020304 as 04 03 02 01. The
  // single bit after it then opens byte 6, so seven bytes are written.
  ASSERT_EQ(writebytes(&value, 4, 1), 1);
  ASSERT_EQ(writebits(1, 1), 1);
  ASSERT_EQ(nettest::writtenbytes(), 7);
  const unsigned char expected[] = {0xAD, 0x02, 0x04, 0x03, 0x02, 0x01, 0x01};
  EXPECT_EQ(memcmp(sendbuffer.bytes, expected, sizeof expected), 0);

  // Reading back with the same widths, in the same order, must give each value, including the
  // block after a partly read byte, without setting the failed flag.
  nettest::loopback();
  uint32_t a = 0, b = 0, c = 0;
  int32_t block = 0;
  EXPECT_EQ(readbits(&a, 3), 1);
  EXPECT_EQ(readbits(&b, 7), 1);
  EXPECT_EQ(readbytes(&block, 4, 1), 1);
  EXPECT_EQ(readbits(&c, 1), 1);
  EXPECT_EQ(a, 5u);
  EXPECT_EQ(b, 0x55u);
  EXPECT_EQ(block, value);
  EXPECT_EQ(c, 1u);
  EXPECT_EQ(receivebuffer.failed, 0);
}

TEST(bitstream, WritingOverStaleBitsClearsOnlyTheFieldsRange) {
  clearsendbuffer();
  memset(sendbuffer.bytes, 0xff, 4);
  // Bits 0..2 become 0 and bits 3..4 become binary 10, so the masked byte is 0x10; bits 5..7 are
  // never written and keep the stale 1s.
  writebits(0, 3);
  writebits(2, 2);
  EXPECT_EQ(sendbuffer.bytes[0] & 0x1f, 0x10) << "bits 0..4 are exactly the fields written";
}

// A count written as a placeholder and filled in after its entries, an entry dropped by
// going back to its mark: the bytes are those of writing the final values in one pass.
TEST(bitstream, APatchedCountAndARewoundEntryLeaveTheBytesOfOnePass) {
  clearsendbuffer();
  writebits(3, 2);
  // The mark lies at byte 0, bit 2, so the 6-bit placeholder fills bits 2..7 and the 7-bit 0x2A
  // fills bits 0..6 of byte 1.
  sendmark count = marksend();
  writebits(0, 6);
  writebits(0x2A, 7);
  // The entry mark falls on bit 7 of byte 1. Rewinding to it must drop the later 7 bits and the
  // two bytes, and must also clear that one used bit of the shared byte.
  sendmark entry = marksend();
  writebits(0x7F, 7);
  writebytes("xy", 1, 2);
  rewindsend(entry);
  EXPECT_EQ(sentbytes(), 2) << "15 bits written after the rewind";
  EXPECT_EQ(sendbuffer.bytes[1] & 0x80, 0) << "the dropped entry's bits of the mark's byte are cleared";
  // The patch overwrites only the six placeholder bits and leaves the write position at the
  // rewound mark.
  ASSERT_EQ(patchbits(count, 1, 6), 1);
  EXPECT_EQ(marksend().length, entry.length);
  EXPECT_EQ(marksend().bit, entry.bit);
  unsigned char patched[2] = {sendbuffer.bytes[0], sendbuffer.bytes[1]};

  clearsendbuffer();
  writebits(3, 2);
  writebits(1, 6);
  writebits(0x2A, 7);
  EXPECT_EQ(sentbytes(), 2);
  EXPECT_EQ(patched[0], sendbuffer.bytes[0]);
  EXPECT_EQ(patched[1], sendbuffer.bytes[1]);

  // Patching bits not yet written, or at a mark that is no place in the buffer, is refused.
  sendmark end = marksend();
  // The end mark points at bits not yet written; bit 9 is no bit of a byte, and a negative length
  // is no place. After these refusals a valid patch still succeeds, and the position does not
  // move.
  EXPECT_EQ(patchbits(end, 1, 1), 0);
  EXPECT_EQ(patchbits(sendmark{0, 9}, 1, 1), 0);
  EXPECT_EQ(patchbits(sendmark{-1, 0}, 1, 1), 0);
  EXPECT_EQ(patchbits(count, 1, 6), 1);
  EXPECT_EQ(marksend().length, end.length);
  EXPECT_EQ(marksend().bit, end.bit);
}

TEST(bitstream, AWriteIsRefusedUnlessTheWholeFieldFits) {
  clearsendbuffer();
  // Only 3 bits remain: 5 used plus 4 asked makes 9, more than the byte holds.
  sendbuffer.length = packetbuffersize - 1;
  sendbuffer.bit = 5;
  sendbuffer.bytes[packetbuffersize - 1] = 0;
  EXPECT_EQ(writebits(0xf, 4), 0) << "9 bits would pass the buffer's end";
  EXPECT_EQ(sendbuffer.length, packetbuffersize - 1);
  EXPECT_EQ(sendbuffer.bit, 5);
  EXPECT_EQ(sendbuffer.bytes[packetbuffersize - 1], 0);
  // Three bits reach bit 8, which closes the byte, so the length becomes packetbuffersize with no
  // room left.
  EXPECT_EQ(writebits(0x7, 3), 1) << "exactly the last three bits";
  EXPECT_EQ(sendbuffer.length, packetbuffersize);
  EXPECT_EQ(writebits(1, 1), 0);

  clearsendbuffer();
  sendbuffer.length = packetbuffersize - 3;
  int32_t value = 7;
  // Four bytes are refused as a whole when only three remain, and the length is unchanged; three
  // one-byte entries then fill the buffer exactly.
  EXPECT_EQ(writebytes(&value, 4, 1), 0);
  EXPECT_EQ(sendbuffer.length, packetbuffersize - 3);
  EXPECT_EQ(writebytes(&value, 1, 3), 1);
  EXPECT_EQ(writebytes(&value, 1, 1), 0) << "the buffer is full";
  EXPECT_EQ(writebytes(&value, -1, 1), 0);
}

TEST(bitstream, AShortReadIsRefusedAndTheStreamFails) {
  const unsigned char datagram[] = {0x12, 0x34, 0x56};
  setreceivebuffer(datagram, 3);
  uint32_t first = 0;
  // Reading least significant first, 0x12 becomes bits 0..7 and 0x34 bits 8..15, giving 0x3412.
  ASSERT_EQ(readbits(&first, 16), 1);
  EXPECT_EQ(first, 0x3412u);

  uint32_t destination = 0xdeadbeef;
  EXPECT_EQ(readbits(&destination, 16), 0) << "one byte left";
  EXPECT_EQ(destination, 0xdeadbeefu);
  EXPECT_EQ(receivebuffer.failed, 1);
  EXPECT_EQ(receivebuffer.position, 2) << "the read position stays";
  // The rest of the datagram is dropped: even the byte that is there is no longer read.
  uint32_t after = 99;
  EXPECT_EQ(readbits(&after, 8), 0);
  EXPECT_EQ(after, 99u);

  // Every reader leaves its destination as it was.
  struct reader {
    const char *name;
    int (*read)(float *);
  } readers[] = {
      {"angle", [](float *d) { return readangle(d, 16); }},
      {"range", [](float *d) { return readfloatrange(d, 1, 8); }},
      {"unit vector", [](float *d) { return readunitvector(d, 31); }},
      {"vec3", [](float *d) { return readvec3raw(d); }},
      {"bytes", [](float *d) { return readbytes(d, 4, 1); }},
  };
  // Each datagram is one byte with one bit already read, so 7 bits remain. Every reader here needs
  // more: 8 bits for the range, 16, 31 or 96 for the others, and a byte block needs a whole next
  // byte that is not there.
  for (const reader &r : readers) {
    setreceivebuffer(datagram, 1);
    uint32_t first;
    ASSERT_EQ(readbits(&first, 1), 1);
    float values[3] = {1.5f, 2.5f, 3.5f};
    EXPECT_EQ(r.read(values), 0) << r.name;
    EXPECT_EQ(values[0], 1.5f) << r.name;
    EXPECT_EQ(values[2], 3.5f) << r.name;
    EXPECT_EQ(receivebuffer.failed, 1) << r.name;
  }
  int signedvalue = 42;
  setreceivebuffer(datagram, 1);
  // A 10-bit signed field does not fit in one byte, so the read is refused and the value keeps 42.
  EXPECT_EQ(readbitsigned(&signedvalue, 10), 0);
  EXPECT_EQ(signedvalue, 42);

  // A byte block after a partly read byte starts at the next whole byte.
  setreceivebuffer(datagram, 3);
  uint32_t bit;
  readbits(&bit, 1);
  unsigned char two[2] = {0, 0};
  EXPECT_EQ(readbytes(two, 1, 2), 1);
  EXPECT_EQ(two[0], 0x34);
  EXPECT_EQ(two[1], 0x56);
  setreceivebuffer(datagram, 3);
  readbits(&bit, 1);
  unsigned char three[3] = {0, 0, 0};
  // After the skipped partial byte only bytes 1 and 2 remain, so a three-byte block is refused and
  // nothing is copied.
  EXPECT_EQ(readbytes(three, 1, 3), 0);
  EXPECT_EQ(three[0], 0);
}

TEST(bitstream, SignedFieldsCarryMinusOneAsAllOnes) {
  struct testcase {
    int written;
    bool plain;  // written through writebits
    int read;
  } cases[] = {{-1, false, -1}, {1022, false, 1022}, {0, false, 0}, {1023, true, -1}, {5, true, 5}};
  for (const testcase &c : cases) {
    clearsendbuffer();
    if (c.plain)
      writebits(uint32_t(c.written), 10);
    else
      writebitsigned(c.written, 10);
    nettest::loopback();
    int value = 12345;
    ASSERT_EQ(readbitsigned(&value, 10), 1);
    EXPECT_EQ(value, c.read) << c.written;
  }
}

TEST(bitstream, AnglesAndRangesAsTheCodersQuantiseThem) {
  struct testcase {
    const char *name;
    bool angle;
    float value, range;
    int bits;
    uint32_t stored;
    float read, tolerance;
  } cases[] = {
      {"-pi/2 in 16 bits", true, -1.5707964f, 0, 16, 0xA000, -1.5707963f, 2e-7f},
      {"7.0 in 8 bits loses its whole turn", true, 7.0f, 0, 8, 14, 0.68722f, 1e-5f},
      {"-0 is positive", true, -0.0f, 0, 8, 0, 0, 0},
      {"2.0 clamps in 6 bits", false, 2.0f, 1, 6, 31, 0.96875f, 0},
      {"-0.5 in 6 bits", false, -0.5f, 1, 6, 32 | 16, -0.5f, 0},
      {"+1 returns a little less", false, 1.0f, 1, 8, 127, 127.0f / 128, 0},
      {"-2 clamps with its sign", false, -2.0f, 1, 8, 255, -127.0f / 128, 0},
      {"NaN range value reads 0", false, NAN, 1, 8, 0, 0, 0},
      {"NaN angle reads 0", true, NAN, 0, 16, 0, 0, 0},
      {"huge angle reads 0", true, 1e30f, 0, 16, 0, 0, 0},
  };
  for (const testcase &c : cases) {
    clearsendbuffer();
    ASSERT_EQ(c.angle ? writeangle(c.value, c.bits) : writefloatrange(c.value, c.range, c.bits), 1) << c.name;
    nettest::loopback();
    uint32_t stored;
    ASSERT_EQ(readbits(&stored, c.bits), 1);
    EXPECT_EQ(stored, c.stored) << c.name;
    nettest::loopback();
    float read = 99;
    ASSERT_EQ(c.angle ? readangle(&read, c.bits) : readfloatrange(&read, c.range, c.bits), 1) << c.name;
    EXPECT_NEAR(read, c.read, c.tolerance) << c.name;
  }
}

// Taking atan2 of the cross product's length and the dot product, in doubles, keeps small angles
// accurate where acos of the dot product would lose them near 1.
float anglebetween(const float *a, const float *b) {
  double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
  double cross[3] = {double(a[1]) * b[2] - double(a[2]) * b[1], double(a[2]) * b[0] - double(a[0]) * b[2],
                     double(a[0]) * b[1] - double(a[1]) * b[0]};
  return float(std::atan2(std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]), dot));
}

// Reads the written field twice: once as the raw code, for the octant and level checks, and once
// decoded into out.
bool roundtripunit(const float *v, int bits, float *out, uint32_t *code) {
  clearsendbuffer();
  if (!writeunitvector(v, bits)) return false;
  nettest::loopback();
  if (!readbits(code, bits)) return false;
  nettest::loopback();
  return readunitvector(out, bits) == 1;
}

TEST(bitstream, UnitVectorsKeepTheirDirection) {
  float out[3];
  uint32_t code;
  const float axis[3] = {1, 0, 0};
  ASSERT_TRUE(roundtripunit(axis, 31, out, &code));
  EXPECT_NEAR(out[0], 1, 5e-5);
  EXPECT_NEAR(out[1], 0, 5e-5);
  EXPECT_NEAR(out[2], 0, 5e-5);

  const float zero[3] = {0, 0, 0};
  ASSERT_TRUE(roundtripunit(zero, 31, out, &code));
  EXPECT_EQ(code & 7, 0u) << "octant 0";
  // A 31-bit code is 3 octant bits and 14 two-bit levels at bits 3, 5, ..., 29; the zero vector
  // gives level 3 everywhere and decodes to the diagonal (1,1,1)/sqrt(3).
  for (int i = 3; i < 31; i += 2) EXPECT_EQ((code >> i) & 3, 3u) << "level at bit " << i;
  float third = 1 / std::sqrt(3.0f);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(out[k], third, 1e-6);

  // Every octant, and the worst error over many random directions.
  std::mt19937 generator(12345);
  std::normal_distribution<float> normal;
  struct width {
    int bits;
    float tolerance;
  } widths[] = {{31, 1e-4f}, {21, 3e-3f}};
  for (const width &w : widths) {
    float worst = 0;
    int octants = 0;
    for (int i = 0; i < 20000; i++) {
      float v[3] = {normal(generator), normal(generator), normal(generator)};
      float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (len < 1e-3f) continue;
      for (float &c : v) c /= len;
      ASSERT_TRUE(roundtripunit(v, w.bits, out, &code));
      octants |= 1 << (code & 7);
      float error = anglebetween(v, out);
      if (error > worst) worst = error;
    }
    EXPECT_EQ(octants, 255);
    EXPECT_LT(worst, w.tolerance) << w.bits << " bits";
  }

  // The octant's sign bits: x in bit 0, z in bit 1, y in bit 2.
  const float down[3] = {-0.6f, -0.48f, -0.64f};
  // All three components are negative, so all three sign bits are set.
  ASSERT_TRUE(roundtripunit(down, 21, out, &code));
  EXPECT_EQ(code & 7, 7u);
  EXPECT_EQ(writeunitvector(axis, 30), 0) << "widths are odd";
}

TEST(bitstream, RawVectorsAreLittleEndianFloats) {
  clearsendbuffer();
  writebits(1, 1);
  const float v[3] = {1.0f, -2.5f, 1e-3f};
  ASSERT_EQ(writevec3raw(v), 1);
  // One bit and then three 4-byte floats make 13 bytes, so the floats start on byte 1 like a byte
  // block. The bytes 00 00 80 3f are 1.0f in little-endian IEEE form.
  EXPECT_EQ(nettest::writtenbytes(), 13);
  const unsigned char one[4] = {0x00, 0x00, 0x80, 0x3f};
  EXPECT_EQ(memcmp(sendbuffer.bytes + 1, one, 4), 0);
  nettest::loopback();
  uint32_t bit;
  readbits(&bit, 1);
  float back[3];
  ASSERT_EQ(readvec3raw(back), 1);
  // Comparing bit patterns rather than values shows the floats come back unchanged.
  EXPECT_EQ(memcmp(back, v, sizeof v), 0);
}

}  // namespace

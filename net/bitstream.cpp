/*
 * Packs datagram bodies into the global send buffer and unpacks them from the global receive
 * buffer, with bit fields least significant bit first. A byte block starts at the next whole byte:
 * a write moves past a started byte, and a read skips the rest of one. Reads share a failed flag
 * that only setreceivebuffer clears, so a datagram is read by one setreceivebuffer call followed
 * by reads, and the first refusal refuses every read after it. The angle, range and unit-vector
 * coders turn floats into writebits fields and back through readbits, and marks let a caller
 * rewind or patch what it has written.
 */
#include "net/bitstream.h"

#include <cmath>
#include <cstring>

namespace qv {

sendbufferrecord sendbuffer;
receivebufferrecord receivebuffer;

// Only the counters are reset. The old bytes stay, and writebits replaces them bit by bit as it
// writes.
void clearsendbuffer() {
  sendbuffer.length = 0;
  sendbuffer.bit = 0;
}

void setreceivebuffer(const void *data, int size) {
  // A negative size gives an empty datagram and a larger one is cut to the buffer. Clearing failed
  // lets the new datagram be read.
  if (size < 0) size = 0;
  if (size > packetbuffersize) size = packetbuffersize;
  if (size > 0) memcpy(receivebuffer.bytes, data, size_t(size));
  receivebuffer.length = size;
  receivebuffer.position = 0;
  receivebuffer.bit = 0;
  receivebuffer.failed = 0;
}

// ---------------------------------------------------------------------------
// Bytes and bits.

static int64_t blocksize(int size, int count) {
  if (size < 0 || count < 0) return -1;
  // The 64-bit product cannot overflow for any pair of ints; a negative size or count gives -1,
  // which both callers refuse.
  return int64_t(size) * int64_t(count);
}

int writebytes(const void *source, int size, int count) {
  int64_t bytes = blocksize(size, count);
  int64_t start = sentbytes();
  // For example, length 10 at bit 3 starts the block at byte 11, so a 4-byte block ends at 15 and
  // must fit within 65536.
  if (bytes < 0 || sendbuffer.length >= packetbuffersize || start + bytes > packetbuffersize) return 0;
  sendbuffer.length = int(start);
  sendbuffer.bit = 0;
  if (bytes > 0) memcpy(sendbuffer.bytes + start, source, size_t(bytes));
  sendbuffer.length += int(bytes);
  return 1;
}

static int refuseread() {
  receivebuffer.failed = 1;
  return 0;
}

int readbytes(void *destination, int size, int count) {
  receivebufferrecord &r = receivebuffer;
  if (r.failed) return 0;
  int64_t bytes = blocksize(size, count);
  // A started byte is skipped: position 10 at bit 3 reads from byte 11.
  int64_t start = r.position + (r.bit > 0 ? 1 : 0);
  if (bytes < 0 || r.position >= packetbuffersize || start + bytes > r.length) return refuseread();
  if (bytes > 0) memcpy(destination, r.bytes + start, size_t(bytes));
  r.position = int(start + bytes);
  r.bit = 0;
  return 1;
}

int writebits(uint32_t value, int n) {
  sendbufferrecord &s = sendbuffer;
  if (n < 1 || n > 32) return 0;
  // The fit is checked in bits, so a refused write changes nothing.
  if (int64_t(s.length) * 8 + s.bit + n > int64_t(packetbuffersize) * 8) return 0;
  // n = 32 keeps value whole, because 1u << 32 would be undefined.
  uint64_t v = n == 32 ? value : value & ((1u << n) - 1);
  while (n > 0) {
    // Each pass fills from s.bit to the end of the byte. For example, at bit 5 with n = 6, bits
    // 5..7 take 3 bits, and bits 0..2 of the next byte take the other 3.
    int take = 8 - s.bit < n ? 8 - s.bit : n;
    unsigned mask = ((1u << take) - 1) << s.bit;
    // Bits outside the mask are kept, so an earlier field in the same byte survives.
    s.bytes[s.length] = (unsigned char)((s.bytes[s.length] & ~mask) | ((unsigned(v) << s.bit) & mask));
    v >>= take;
    n -= take;
    s.bit += take;
    if (s.bit == 8) {
      s.bit = 0;
      s.length++;
    }
  }
  return 1;
}

int readbits(uint32_t *destination, int n) {
  receivebufferrecord &r = receivebuffer;
  if (r.failed) return 0;
  if (n < 1 || n > 32 || r.position >= packetbuffersize ||
      int64_t(r.position) * 8 + r.bit + n > int64_t(r.length) * 8)
    return refuseread();
  uint64_t v = 0;
  int done = 0;
  while (done < n) {
    int take = 8 - r.bit < n - done ? 8 - r.bit : n - done;
    // The bits from r.bit up are taken and placed at offset done in the result.
    uint64_t part = (r.bytes[r.position] >> r.bit) & ((1u << take) - 1);
    v |= part << done;
    done += take;
    r.bit += take;
    if (r.bit == 8) {
      r.bit = 0;
      r.position++;
    }
  }
  *destination = uint32_t(v);
  return 1;
}

// The bits are reinterpreted, so a 32-bit field with its top bit set reads as negative.
int readbits(int *destination, int n) {
  uint32_t v;
  if (!readbits(&v, n)) return 0;
  *destination = int(v);
  return 1;
}

sendmark marksend() { return {sendbuffer.length, sendbuffer.bit}; }

int sentbytes() { return sendbuffer.length + (sendbuffer.bit > 0 ? 1 : 0); }

void rewindsend(sendmark mark) {
  sendbuffer.length = mark.length;
  sendbuffer.bit = mark.bit;
  // Clears the bits at and above mark.bit in the mark's byte, so a partly dropped byte carries no
  // stale bits into sentbytes or later writes.
  if (mark.bit) sendbuffer.bytes[mark.length] &= uint8_t((1u << mark.bit) - 1);
}

int patchbits(sendmark mark, uint32_t value, int n) {
  sendmark end = marksend();
  // The patched bits must end at or before the current write position. An invalid n is refused by
  // writebits, after which the position is restored all the same.
  if (mark.length < 0 || mark.bit < 0 || mark.bit > 7 ||
      int64_t(mark.length) * 8 + mark.bit + n > int64_t(end.length) * 8 + end.bit)
    return 0;
  sendbuffer.length = mark.length;
  sendbuffer.bit = mark.bit;
  int ok = writebits(value, n);
  sendbuffer.length = end.length;
  sendbuffer.bit = end.bit;
  return ok;
}

// -1 becomes all ones, and writebits keeps the low n bits.
int writebitsigned(int value, int n) { return writebits(uint32_t(value), n); }

int readbitsigned(int *destination, int n) {
  uint32_t v;
  // n above 31 is refused and sets failed. With n = 4, 15 reads as -1 and 14 as 14.
  if (n > 31 || !readbits(&v, n)) return n > 31 ? refuseread() : 0;
  *destination = v == (1u << n) - 1 ? -1 : int(v);
  return 1;
}

// ---------------------------------------------------------------------------
// Angles and bounded floats.

// The integer part of x >= 0, wrapped to its low 32 bits. A float of 2^63 or more is a
// multiple of 2^40, so its low bits are 0; NaN counts as 0.
static uint32_t wrappedinteger(float x) {
  if (!(x < 9.2233720e18f)) return 0;
  // The 64-bit conversion followed by truncation keeps the low 32 bits, wrapping large magnitudes.
  return uint32_t(uint64_t(x));
}

// Steps per radian that map a full turn of 2π onto half. For example, with n = 10 (half 512), π
// gives 256 and 2π gives 512 & 511 = 0.
static float anglescale(uint32_t half) { return float(half) / 6.28318530718f; }

int writeangle(float angle, int n) {
  if (n < 2 || n > 32) return 0;
  uint32_t half = 1u << (n - 1);
  uint32_t m = wrappedinteger(std::fabs(angle) * anglescale(half)) & (half - 1);
  // The magnitude is coded alone, and the sign goes in the top bit.
  if (angle < 0) m |= half;
  return writebits(m, n);
}

int readangle(float *destination, int n) {
  uint32_t v;
  if (n < 2 || n > 32) return refuseread();
  if (!readbits(&v, n)) return 0;
  uint32_t half = 1u << (n - 1);
  float a = float(v & (half - 1)) / anglescale(half);
  *destination = (v & half) ? -a : a;
  return 1;
}

int writefloatrange(float value, float range, int n) {
  // half / range steps per unit. For example, with n = 8 and range 10 (12.8 steps), 3.7 gives 47
  // and reads back as 3.671875, while 20 clamps to 127 and reads back as 9.921875. NaN is written
  // as 0.
  if (n < 2 || n > 25 || !(range > 0)) return 0;
  uint32_t half = 1u << (n - 1);
  float x = std::fabs(value) * (float(half) / range);
  uint32_t m;
  if (x != x)
    m = 0;
  else if (x >= float(half - 1))
    m = half - 1;
  else
    m = uint32_t(x);
  if (value < 0) m |= half;
  return writebits(m, n);
}

int readfloatrange(float *destination, float range, int n) {
  uint32_t v;
  if (n < 2 || n > 25 || !(range > 0)) return refuseread();
  if (!readbits(&v, n)) return 0;
  uint32_t half = 1u << (n - 1);
  float x = float(v & (half - 1)) / (float(half) / range);
  *destination = (v & half) ? -x : x;
  return 1;
}

// ---------------------------------------------------------------------------
// Unit vectors: the octant's triangle of three axes, split into four at each level.

static const float unitaxes[6][3] = {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1},
                                     {1, 0, 0},  {0, 0, 1},  {0, 1, 0}};
static const int octanttriangles[8][3] = {{5, 3, 4}, {5, 4, 1}, {5, 2, 3}, {5, 1, 2},
                                          {4, 3, 0}, {1, 4, 0}, {3, 2, 0}, {2, 1, 0}};

struct triangle {
  float c[3][3];
};

static triangle octanttriangle(int octant) {
  triangle t;
  for (int i = 0; i < 3; i++) memcpy(t.c[i], unitaxes[octanttriangles[octant][i]], sizeof t.c[i]);
  return t;
}

static void midpoint(float *out, const float *a, const float *b) {
  float sum[3] = {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
  // The normalised sum lies on the unit sphere; a zero sum gives the zero vector.
  float len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  float inv = len == 0 ? 0 : 1 / len;
  out[0] = sum[0] * inv;
  out[1] = sum[1] * inv;
  out[2] = sum[2] * inv;
}

// Sub-triangle 0 (c0, m01, m20), 1 (m01, c1, m12), 2 (m20, m12, c2) or 3 (m01, m12, m20).
static void subdivide(triangle &t, int sub, float (*mids)[3]) {
  float m01[3], m12[3], m20[3];
  midpoint(m01, t.c[0], t.c[1]);
  midpoint(m12, t.c[1], t.c[2]);
  midpoint(m20, t.c[2], t.c[0]);
  const float *corners[4][3] = {{t.c[0], m01, m20}, {m01, t.c[1], m12}, {m20, m12, t.c[2]}, {m01, m12, m20}};
  // With mids given, only the three midpoints are written and t is left unchanged.
  if (mids) {
    memcpy(mids[0], m01, sizeof m01);
    memcpy(mids[1], m12, sizeof m12);
    memcpy(mids[2], m20, sizeof m20);
    return;
  }
  triangle next;
  for (int i = 0; i < 3; i++) memcpy(next.c[i], corners[sub][i], sizeof next.c[i]);
  t = next;
}

// ((a - b) x (v - b)) . v > 0: v lies on the inner side of the edge from b to a.
static bool insideedge(const float *a, const float *b, const float *v) {
  float e[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  float w[3] = {v[0] - b[0], v[1] - b[1], v[2] - b[2]};
  float c[3] = {e[1] * w[2] - e[2] * w[1], e[2] * w[0] - e[0] * w[2], e[0] * w[1] - e[1] * w[0]};
  return c[0] * v[0] + c[1] * v[1] + c[2] * v[2] > 0;
}

// Odd widths only: three octant bits plus two bits per subdivision level.
static bool validunitbits(int n) { return n >= 3 && n <= 31 && (n & 1); }

int writeunitvector(const float *v, int n) {
  if (!validunitbits(n)) return 0;
  uint32_t code = (v[0] < 0 ? 1u : 0u) | (v[2] < 0 ? 2u : 0u) | (v[1] < 0 ? 4u : 0u);
  triangle t = octanttriangle(int(code));
  for (int i = 3; i < n; i += 2) {
    float mids[3][3];
    subdivide(t, 0, mids);
    // The vector is tested against the three corner triangles' inner edges, and one inside none of
    // them is in the centre triangle 3. For example, n = 7 codes two levels, in bits 3..4 and
    // 5..6.
    int sub = insideedge(mids[0], mids[2], v)   ? 0
              : insideedge(mids[1], mids[0], v) ? 1
              : insideedge(mids[2], mids[1], v) ? 2
                                                : 3;
    code |= uint32_t(sub) << i;
    subdivide(t, sub, nullptr);
  }
  return writebits(code, n);
}

int readunitvector(float *destination, int n) {
  if (!validunitbits(n)) return refuseread();
  uint32_t code;
  if (!readbits(&code, n)) return 0;
  triangle t = octanttriangle(int(code & 7));
  // Reading retraces the same subdivisions, and the vector returned is the normalised centroid of
  // the last triangle.
  for (int i = 3; i < n; i += 2) subdivide(t, int((code >> i) & 3), nullptr);
  float sum[3];
  for (int k = 0; k < 3; k++) sum[k] = t.c[0][k] + t.c[1][k] + t.c[2][k];
  float len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  for (int k = 0; k < 3; k++) destination[k] = sum[k] / len;
  return 1;
}

// Twelve bytes in host byte order, byte aligned through writebytes and readbytes.
int writevec3raw(const float *vector) { return writebytes(vector, 4, 3); }
int readvec3raw(float *destination) { return readbytes(destination, 4, 3); }

}  // namespace qv

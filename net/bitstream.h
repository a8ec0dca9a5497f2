// The bit stream every datagram body is written with and read from: bit fields packed
// least significant bit first, byte-aligned blocks, and the quantised coders for angles,
// bounded floats and unit vectors.
//
// Field notation used by the packet and event layouts: bN unsigned N bits, sN N bits
// holding a number or -1 (all ones), aN angle, rN/R float in [-R, R], uN unit vector,
// I 4-byte integer, F 4-byte float, V three floats, S32 32 bytes of text, B one byte.
#pragma once
#include <cstdint>

namespace qv {

constexpr int packetbuffersize = 65536;

// Bits are written into byte `length` starting at bit `bit`.
struct sendbufferrecord {
  unsigned char bytes[packetbuffersize];
  int length;
  int bit;  // 0..7
};
// The datagram now held: `length` bytes; the read position and bit. `failed` is set by
// the first refused read and refuses every later one, so a short or foreign datagram
// leaves every field after the refusal as it was; the caller drops the rest of it.
struct receivebufferrecord {
  unsigned char bytes[packetbuffersize];
  int length;
  int position;
  int bit;  // 0..7
  int failed;
};
extern sendbufferrecord sendbuffer;
extern receivebufferrecord receivebuffer;

// Every routine returns 1 on success and 0 when refused. A refused write leaves the
// buffer as it was; a refused read leaves its destination and the read position as they
// were.

// Empties the send buffer.
void clearsendbuffer();
// Makes the receive buffer hold these bytes, read from the start (at most 65536 taken).
void setreceivebuffer(const void *data, int size);

int writebytes(const void *source, int size, int count);
int readbytes(void *destination, int size, int count);
// The low n bits of value, 1 <= n <= 32; refused unless the whole field fits.
int writebits(uint32_t value, int n);
int readbits(uint32_t *destination, int n);
int readbits(int *destination, int n);
// A number 0 .. 2^n - 2, or -1 stored as all ones.
int writebitsigned(int value, int n);
int readbitsigned(int *destination, int n);
// aN: the magnitude in n - 1 bits of a half turn scale, wrapping whole turns; bit n - 1
// the sign.
int writeangle(float angle, int n);
int readangle(float *destination, int n);
// rN/R: the magnitude clamped to (2^(n-1) - 1) / 2^(n-1) of the range; bit n - 1 the sign.
int writefloatrange(float value, float range, int n);
int readfloatrange(float *destination, float range, int n);
// uN (n odd, 3..31): the octant in bits 0..2, then two bits per level of triangle
// subdivision.
int writeunitvector(const float *vector, int n);
int readunitvector(float *destination, int n);
int writevec3raw(const float *vector);
int readvec3raw(float *destination);

// A place in the send buffer, to go back to or to fill in a field written there later
// (a count written as a placeholder before its entries).
struct sendmark {
  int length;
  int bit;
};
sendmark marksend();
// Bytes the datagram holds so far; a started byte counts whole.
int sentbytes();
// Drops everything written after the mark (the dropped bits of its byte cleared).
void rewindsend(sendmark mark);
// Writes the low n bits of value over the n bits written at the mark; the write position
// stays where it is. Refused unless those n bits were written.
int patchbits(sendmark mark, uint32_t value, int n);

}  // namespace qv

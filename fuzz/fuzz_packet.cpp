// Datagram bodies from any bytes, through the event decoder and every stream reader. The
// readers must stay inside the datagram, refuse for good after the first short read,
// leave a refused destination as it was, and store only events whose indices fit their
// tables; an event they accept must come out of the writer bit for bit the same, and
// applying it on a client must stay inside every table.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzzsupport.h"
#include "frame/state.h"
#include "net/applyevents.h"
#include "net/bitstream.h"
#include "net/events.h"

using namespace qv;

namespace {

void checkstream() {
  const receivebufferrecord &r = receivebuffer;
  fuzzsupport::expect(r.position >= 0 && r.position <= r.length && r.bit >= 0 && r.bit < 8, "read position outside the datagram");
  fuzzsupport::expect(r.position < r.length || r.bit == 0, "read position past the end");
}

// The first byte chooses the path: events, or a run of the coders chosen by the bytes.
void readevents(const uint8_t *data, size_t size) {
  setreceivebuffer(data, int(size));
  for (int n = 0; n < 64; n++) {
    int number = (60000 + n) & (numofevents - 1);
    event before = eventring[number];
    int read = readevent(number);
    checkstream();
    const event &e = eventring[number];
    if (!read) {
      fuzzsupport::expect(memcmp(&before, &e, sizeof e) == 0, "a refused event changed its slot");
      fuzzsupport::expect(receivebuffer.failed == 1, "a refused event left the stream going");
      return;
    }
    fuzzsupport::expect(e.kind >= 0 && e.kind <= skipmarker, "stored kind out of range");
    if (e.kind == skipmarker) continue;
    fuzzsupport::expect(eventindicesvalid(e), "stored an event with an index out of range");
    fuzzsupport::expect(memchr(e.text, 0, sizeof e.text) != nullptr, "event text not terminated");
    // Out through the writer and back: the same event.
    receivebufferrecord saved = receivebuffer;
    event copy = e;
    clearsendbuffer();
    writeeventdata(copy);
    setreceivebuffer(sendbuffer.bytes, sentbytes());
    int again = readevent(number);
    fuzzsupport::expect(again == 1 && memcmp(&copy, &eventring[number], sizeof copy) == 0, "event changed through the writer");
    receivebuffer = saved;
    // Applied as a client applies it: nothing may be read or written past a table.
    isserver = 0;
    applyevent(copy);
  }
}

void readcoders(const uint8_t *data, size_t size) {
  setreceivebuffer(data, int(size));
  uint32_t choice = 0;
  for (int step = 0; step < 256 && !receivebuffer.failed; step++) {
    if (!readbits(&choice, 8)) break;
    float values[3] = {7, 7, 7};
    int ok = 0, number = 7;
    uint32_t bits = 7;
    switch (choice % 8) {
      case 0: ok = readbits(&bits, int(choice >> 3) % 32 + 1); break;
      case 1: ok = readbitsigned(&number, int(choice >> 3) % 31 + 1); break;
      case 2: ok = readangle(values, (choice & 8) ? 16 : 8); break;
      case 3: ok = readfloatrange(values, 1, (choice & 8) ? 8 : 6); break;
      case 4:
        ok = readunitvector(values, (choice & 8) ? 31 : 21);
        if (ok) {
          float len = std::sqrt(values[0] * values[0] + values[1] * values[1] + values[2] * values[2]);
          fuzzsupport::expect(std::fabs(len - 1) < 1e-4f, "unit vector not of unit length");
        }
        break;
      case 5: ok = readvec3raw(values); break;
      case 6: {
        unsigned char block[32];
        memset(block, 7, sizeof block);
        ok = readbytes(block, 1, int(choice >> 3) + 1);
        if (!ok) fuzzsupport::expect(block[0] == 7 && block[31] == 7, "refused block changed");
        break;
      }
      default: ok = readbits(&bits, 1); break;
    }
    checkstream();
    if (!ok) {
      fuzzsupport::expect(receivebuffer.failed == 1, "a refused read left the stream going");
      fuzzsupport::expect(values[0] == 7 && values[1] == 7 && values[2] == 7 && number == 7, "refused read changed its destination");
      if (choice % 8 == 0 || choice % 8 == 7) fuzzsupport::expect(bits == 7, "refused bits changed their destination");
    } else if (choice % 8 == 2 || choice % 8 == 3) {
      fuzzsupport::expect(std::isfinite(values[0]), "coder gave a value that is not finite");
    }
  }
  // After a refusal nothing more is read.
  if (receivebuffer.failed) {
    uint32_t bits = 5;
    fuzzsupport::expect(readbits(&bits, 1) == 0 && bits == 5, "read after the stream failed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1)
    readevents(data + 1, size - 1);
  else
    readcoders(data + 1, size - 1);
  return 0;
}

// Voice from any bytes: a client's voice packet and the frames of a client update. The
// readers must stay inside the datagram, hand on only whole packets with every field in
// range, and leave the host's record with indices, lengths and modes its ring can hold.
#include <cstdint>

#include "fuzz/fuzzsupport.h"
#include "frame/voicerecords.h"
#include "net/bitstream.h"
#include "net/voicerelay.h"

using namespace qv;

namespace {

using fuzzsupport::expect;

int slotsseen = 0;
void receiveslot(int channel, const voicepacketslot *s) {
  expect(channel == slotsseen++ && channel < 8, "slots handed on out of order");
  if (!s->active) return;
  expect(s->human >= -1 && s->human < 255 && s->phone >= -1 && s->phone < 255, "a slot names a number out of range");
  for (const voicepacketframe &f : s->frames)
    expect(f.index >= 0 && f.index < voiceframes && f.length >= 0 && f.length <= 255 && f.mode >= 0 && f.mode <= 2,
          "a frame field out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::quietlogs();
  if (size < 1) return 0;
  setreceivebuffer(data + 1, int(size - 1));
  if (data[0] & 1) {
    clearvoicerecord(7);
    readvoiceframes(7, clientvoiceframes);
    const voicerecord &r = voicerecords[7];
    expect(r.writeposition >= 0 && r.writeposition < voiceframes, "write position outside the ring");
    expect(r.lastmode >= 0 && r.lastmode <= 2, "mode out of range");
    for (int f = 0; f < voiceframes; f++)
      expect(r.lengths[f] >= 0 && r.lengths[f] <= 255 && r.modes[f] >= 0 && r.modes[f] <= 2, "a stored frame out of range");
  } else {
    voicerelayhooks.receiveslot = receiveslot;
    slotsseen = 0;
    int whole = readvoicepacket();
    expect(slotsseen == (whole ? 8 : 0), "a cut packet handed slots on");
  }
  const receivebufferrecord &r = receivebuffer;
  expect(r.position >= 0 && r.position <= r.length && r.bit >= 0 && r.bit < 8, "read position outside the datagram");
  return 0;
}

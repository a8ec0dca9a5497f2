/*
 * Builds the seed files for the voice fuzz target by staging a voice record and routing in slot 3,
 * running the relay's packet and frame writers into sendbuffer, and saving each result behind a
 * one-byte reader tag. Every staged piece of shared state is undone before returning, including
 * player 3's earlier active flag.
 */
#include "tools/voicecorpus.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "frame/voicerecords.h"
#include "gameplay/gameplay.h"
#include "net/bitstream.h"
#include "net/voicerelay.h"

namespace qv {

// The first byte chooses the reader: 0 a voice packet, 1 a client update's frames.
static bool writesample(const std::string &folder, const char *name, unsigned char path) {
  FILE *f = fopen((folder + "/" + name).c_str(), "wb");
  if (!f) return false;
  // A partly filled last byte (bit > 0) still holds written bits, so it is counted as one more
  // whole byte.
  int length = sendbuffer.length + (sendbuffer.bit > 0 ? 1 : 0);
  bool ok = fputc(path, f) != EOF && fwrite(sendbuffer.bytes, 1, size_t(length), f) == size_t(length);
  return fclose(f) == 0 && ok;
}

bool writevoicecorpus(const char *folderpath) {
  const std::string folder = folderpath;
  clearvoicerecord(3);
  voicerecord &r = voicerecords[3];
  for (int f = 0; f < voiceframes; f++) {
    r.lengths[f] = 20 + f % 7;
    r.modes[f] = f % 3;
    for (int b = 0; b < r.lengths[f]; b++) r.frames[f][b] = uint8_t(f + 3 * b);
  }
  r.writeposition = 2;
  r.silent = 0;
  int wasactive = players[3].active;
  players[3].active = 1;
  clearvoicerouting();
  // Slot 0 carries a direct voice and slot 5 a phone one, both from player 3.
  listeners[0].voices[0] = {1, 3, 12, -1, 10};
  listeners[0].voices[5] = {1, 3, -1, 40, 1};
  clearsendbuffer();
  bool ok = writevoicepacket(0) && writesample(folder, "packet.bin", 0);
  clearsendbuffer();
  ok = ok && writevoiceframes(3, clientvoiceframes) && writesample(folder, "frames.bin", 1);
  clearvoicerouting();
  clearvoicerecord(3);
  players[3].active = wasactive;
  return ok;
}

}  // namespace qv

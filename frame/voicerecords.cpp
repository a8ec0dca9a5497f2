/*
 * Holds one voice record per player and accessors that turn any record contents, even bytes from
 * packets, into in-range values.
 */
#include "frame/voicerecords.h"

#include "frame/config.h"

#include <cstring>

namespace qv {

voicerecord voicerecords[maxvoicerecords];

void clearvoicerecord(int player) {
  voicerecord *record = getvoicerecord(player);
  if (!record) return;
  memset(record, 0, sizeof *record);
  // A cleared record reads as say (1) and silent, not whisper (0) as the memset alone leaves it.
  for (int i = 0; i < voiceframes; i++) record->modes[i] = 1;
  record->silent = 1;
  record->lastmode = 1;
}

void clearvoicerecords() {
  for (int i = 0; i < maxvoicerecords; i++) clearvoicerecord(i);
}

voicerecord *getvoicerecord(int player) {
  if (player < 0 || player >= maxvoicerecords) return nullptr;
  return &voicerecords[player];
}

int voicewriteposition(const voicerecord *record) {
  if (!record) return 0;
  // voiceframes is 64, a power of two, so the mask wraps any value: 70 gives 6, -1 gives 63.
  return record->writeposition & (voiceframes - 1);
}

int voiceframelength(const voicerecord *record, int frame) {
  if (!record || frame < 0 || frame >= voiceframes) return 0;
  int length = record->lengths[frame];
  return validvoicelength(length) ? length : 0;
}

int clampvoicemode(int mode) {
  if (mode < 0) return 0;
  if (mode > 2) return 2;
  return mode;
}

int voiceframemode(const voicerecord *record, int frame) {
  if (!record || frame < 0 || frame >= voiceframes) return 1;
  return clampvoicemode(record->modes[frame]);
}

float voicegain = 1.0f;

float voicegainfromboost(int boost) {
  // Percent to gain: 50 gives 0.5, 5 gives 0.05 raised to 0.125, 1000 gives 10 cut to 4.
  float gain = float(boost) / 100.0f;
  if (gain < 0.125f) gain = 0.125f;
  if (gain > 4.0f) gain = 4.0f;
  return gain;
}

}  // namespace qv

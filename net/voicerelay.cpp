/*
 * Decides which speakers each listener hears and moves their voice frames over the wire.
 * updatevoicerouting re-tests the listener's occupied voice slots, then offers every free speaker,
 * direct and by phone, to choosevoiceslot, which evicts the farthest when all slots are full.
 * writevoicepacket then sends the latest frames of each slotted speaker's voice record. On the
 * other side, readvoicepacket reads a whole packet before handing its slots to `voicerelayhooks`.
 * readvoiceframes stores a client update's frames in the player's record, which the next voice
 * packet sends on.
 */
#include "net/voicerelay.h"

#include <cstring>

#include "frame/config.h"
#include "frame/mathlib.h"
#include "gameplay/gameplay.h"
#include "humans/humans.h"
#include "net/bitstream.h"
#include "physics/bodies.h"
#include "world/itemtypes.h"

namespace qv {

voicerelayhookrecord voicerelayhooks;

// Goes through peervoicemode, so any mode outside 0..2 gets the say range of 64.
float voicemoderange(int mode) { return voiceranges[peervoicemode(mode)]; }

int peervoicemode(int mode) { return mode >= 0 && mode <= 2 ? mode : 1; }

static int validslot(int slot) { return slot >= 0 && slot < numconnectionslots; }

// Only the active flag is tested; callers check health themselves.
static const human *livinghuman(int h) {
  if (h < 0 || h >= maxhumans || !humans[h].active) return nullptr;
  return &humans[h];
}

static int activeplayer(int p) { return p >= 0 && p < maxplayers && players[p].active; }

static int playerhuman(int p) {
  if (!activeplayer(p)) return -1;
  return livinghuman(players[p].human) ? players[p].human : -1;
}

static const item *activeitem(int i) {
  if (i < 0 || i >= maxitems || !items[i].active) return nullptr;
  return &items[i];
}

// The phone is held in its holder's right hand and talking to a partner.
static int talkingphone(const item &it) {
  return it.type == itemcellphone && it.callpartner >= 0 && it.holder >= 0 && it.holder < maxhumans &&
         humans[it.holder].active && it.slot == 0 && it.phonestate == 3;
}

// A player without a voice record counts as silent.
static int quiet(int p) {
  const voicerecord *record = getvoicerecord(p);
  return !record || record->silent;
}

static int currentmode(int p) {
  const voicerecord *record = getvoicerecord(p);
  return record ? record->lastmode : 1;
}

// The listener's ears: its human's head, else the spectated human's, else human 0's.
static const float *listeningpoint(int slot, int player) {
  static const float origin[3] = {0, 0, 0};
  int h = playerhuman(player);
  if (h < 0) h = livinghuman(listeners[slot].spectatedhuman) ? listeners[slot].spectatedhuman : -1;
  if (h < 0) h = livinghuman(0) ? 0 : -1;
  return h < 0 ? origin : humans[h].bones[headbone].position;
}

void clearvoicerouting() {
  for (listenerrecord &l : listeners)
    for (voiceslot &v : l.voices) v = {};
}

// Priority is a distance, so smaller is nearer. Example: full slots at 10, 30 and 20 with a new
// priority of 15: 10 is nearer and stays, 30 is taken, and 20 is not farther than 30, so slot 1 is
// returned. Among equal farthest priorities the first slot wins.
int choosevoiceslot(int slot, float priority) {
  if (!validslot(slot)) return -1;
  const voiceslot *voices = listeners[slot].voices;
  for (int v = 0; v < numvoiceslots; v++)
    if (!voices[v].active) return v;
  // All taken: the farthest speaker gives way to a nearer one.
  int chosen = -1;
  float bound = farthestvoicepriority;
  for (int v = 0; v < numvoiceslots; v++) {
    if (priority < voices[v].priority && (chosen < 0 || voices[v].priority > bound)) {
      chosen = v;
      bound = voices[v].priority;
    }
  }
  return chosen;
}

void addvoiceslot(int slot, int player, int human, int phone, float priority) {
  int v = choosevoiceslot(slot, priority);
  if (v < 0) return;
  listeners[slot].voices[v] = {1, player, human, phone, priority};
}

// The test of a slot that holds a speaker: 1 while the listener still hears it.
static int keepdirect(voiceslot &v, int listenerhuman, const float *ear) {
  int keep = 1;
  float range = voicemoderange(currentmode(v.player));
  v.human = activeplayer(v.player) ? players[v.player].human : -1;
  if (quiet(v.player)) keep = 0;
  const human *speaker = livinghuman(v.human);
  if (!speaker) v.human = -1;
  // A listener that has its own human no longer hears humanless speakers. A listener without one
  // still does.
  if (listenerhuman >= 0 && v.human < 0) keep = 0;
  if (speaker && speaker->health <= 0) keep = 0;
  if (speaker) v.priority = distance(speaker->bones[headbone].position, ear);
  return keep && !(range < v.priority);
}

// v.phone is the phone near the listener. Its partner must be the speaking phone, held and
// talking, and pointing back at it.
static int keepphone(voiceslot &v, const float *ear) {
  const item *heard = activeitem(v.phone);
  if (!heard || heard->type != itemcellphone || quiet(v.player)) return 0;
  const item *speaking = activeitem(heard->callpartner);
  if (!speaking || !talkingphone(*speaking) || speaking->callpartner != v.phone) return 0;
  // The phone changed hands: another voice speaks into it now.
  if (humans[speaking->holder].player != v.player) return 0;
  // Kept while four times the distance is at most 2, i.e. within half a unit of the phone.
  v.priority = distance(ear, heard->position) * phonedistancefactor;
  return !(phonevoicerange < v.priority);
}

static int heldby(const voiceslot *voices, int player, int human, int phone) {
  for (int v = 0; v < numvoiceslots; v++) {
    const voiceslot &s = voices[v];
    // A direct entry matches on human with no phone. A phone entry matches on the phone alone,
    // whoever speaks.
    if (s.active && s.player == player && (phone < 0 ? s.phone < 0 && s.human == human : s.phone == phone))
      return 1;
  }
  return 0;
}

void updatevoicerouting(int slot, int player) {
  if (!validslot(slot)) return;
  voiceslot *voices = listeners[slot].voices;
  if (!voicechat) {
    for (int v = 0; v < numvoiceslots; v++) voices[v].active = 0;
    return;
  }
  const float *ear = listeningpoint(slot, player);
  int listenerhuman = playerhuman(player);

  // Existing slots are re-tested first, so freed slots and current distances are in place before
  // new speakers compete for eviction.
  for (int v = 0; v < numvoiceslots; v++) {
    voiceslot &s = voices[v];
    if (!s.active) continue;
    if (!activeplayer(s.player))
      s.active = 0;
    else
      s.active = s.phone < 0 ? keepdirect(s, listenerhuman, ear) : keepphone(s, ear);
  }

  for (int p = 0; p < maxplayers; p++) {
    if (p == player || !activeplayer(p) || quiet(p)) continue;
    int h = playerhuman(p);
    if (heldby(voices, p, h, -1)) continue;
    if (listenerhuman >= 0 && h < 0) continue;
    // Only a listener without a human gets here with a humanless speaker. At distance 8 it is
    // heard when saying or yelling, but not whispering (8 > 8 fails).
    float d = humanlessspeakerdistance;
    if (h >= 0) {
      if (humans[h].health <= 0) continue;
      d = distance(humans[h].bones[headbone].position, ear);
    }
    if (voicemoderange(currentmode(p)) > d) addvoiceslot(slot, p, h, -1, d);
  }

  // Scans the speaking phones. The slot records the partner phone near the listener and no human,
  // matching keepphone's tests.
  for (int i = 0; i < maxitems; i++) {
    const item &speaking = items[i];
    if (!speaking.active || !talkingphone(speaking)) continue;
    int speaker = humans[speaking.holder].player;
    const item *heard = activeitem(speaking.callpartner);
    // Nobody hears their own voice come back through a phone beside them.
    if (!activeplayer(speaker) || speaker == player || quiet(speaker) || !heard) continue;
    if (heard->callpartner != i || heldby(voices, speaker, -1, speaking.callpartner)) continue;
    float d = distance(ear, heard->position) * phonedistancefactor;
    if (d < phonevoicerange) addvoiceslot(slot, speaker, -1, speaking.callpartner, d);
  }
}

// The number a b8 field can name: 0..254, anything else none.
static int nameable(int n) { return n >= 0 && n < 255 ? n : -1; }

// One frame of a record: index in indexbits, b8 length, b2 mode, the bytes. A length the
// b8 field cannot carry goes as no data.
static int writeframe(const voicerecord *record, int frame, int indexbits) {
  int length = voiceframelength(record, frame);
  if (length > 255) length = 0;
  int mode = record ? peervoicemode(record->modes[frame]) : 1;
  return writebits(uint32_t(frame), indexbits) && writebits(uint32_t(length), 8) && writebits(uint32_t(mode), 2) &&
         (length == 0 || writebytes(record->frames[frame], 1, length));
}

// Writes the fields in order; on a refusal the send buffer goes back to where it was.
static int writelatestframes(const voicerecord *record, int count, int indexbits) {
  // Frames go oldest first. Example: write position 2 and count 4 send frames 62, 63, 0, 1.
  int write = voicewriteposition(record);
  for (int k = count; k > 0; k--)
    if (!writeframe(record, (write - k) & (voiceframes - 1), indexbits)) return 0;
  return 1;
}

int writevoicepacket(int slot) {
  if (!validslot(slot)) return 0;
  // The mark covers every slot, so any refusal rewinds the whole body and no half-written packet
  // stays.
  const sendmark start = marksend();
  int ok = 1;
  for (int v = 0; v < numvoiceslots && ok; v++) {
    const voiceslot &s = listeners[slot].voices[v];
    // A speaker whose player left since the routing pass is sent as inactive.
    int active = s.active && activeplayer(s.player);
    ok = writebits(uint32_t(active), 1);
    if (!ok || !active) continue;
    // The 6-bit index of a voice packet is enough for 64 frames. A client update uses 8 bits.
    ok = writebitsigned(nameable(s.human), 8) && writebitsigned(nameable(s.phone), 8) &&
         writelatestframes(getvoicerecord(s.player), voicepacketframes, 6);
  }
  if (!ok) rewindsend(start);
  return ok;
}

int writevoiceframes(int player, int count) {
  return writelatestframes(getvoicerecord(player), count, 8);
}

// One frame as sent: index (taken modulo 64), length, mode (above 2: say), bytes.
static int readframe(voicepacketframe *frame, int indexbits) {
  uint32_t index = 0, length = 0, mode = 0;
  if (!readbits(&index, indexbits) || !readbits(&length, 8) || !readbits(&mode, 2)) return 0;
  if (length && !readbytes(frame->data, 1, int(length))) return 0;
  // The index is masked, so a value of 64 or more sent in 8 bits still lands inside the record.
  frame->index = int(index) & (voiceframes - 1);
  frame->length = int(length);
  frame->mode = peervoicemode(int(mode));
  return 1;
}

int readvoiceframes(int player, int count) {
  voicerecord *record = getvoicerecord(player);
  static voicepacketframe frame;
  for (int k = 0; k < count; k++) {
    if (!readframe(&frame, 8)) return 0;
    // Without a record the frames are still read, so the bits after them stay aligned.
    if (!record) continue;
    record->lengths[frame.index] = frame.length;
    record->modes[frame.index] = frame.mode;
    if (frame.length) memcpy(record->frames[frame.index], frame.data, size_t(frame.length));
    record->lastmode = frame.mode;
    // The write position becomes one past the last index read. Example: 63 wraps to 0, so
    // writevoicepacket later sends the frames that end with it.
    record->writeposition = (frame.index + 1) & (voiceframes - 1);
  }
  return 1;
}

int readvoicepacket() {
  static voicepacketslot slots[numvoiceslots];
  for (voicepacketslot &s : slots) {
    uint32_t active = 0;
    if (!readbits(&active, 1)) return 0;
    s.active = int(active);
    // Frames of an inactive slot are not read and keep whatever the previous packet left in them.
    s.human = s.phone = -1;
    if (!active) continue;
    if (!readbitsigned(&s.human, 8) || !readbitsigned(&s.phone, 8)) return 0;
    for (voicepacketframe &f : s.frames)
      if (!readframe(&f, 6)) return 0;
  }
  // Reached only after every slot was read, so a short datagram hands nothing on.
  if (voicerelayhooks.receiveslot)
    for (int v = 0; v < numvoiceslots; v++) voicerelayhooks.receiveslot(v, &slots[v]);
  return 1;
}

}  // namespace qv

// Voice relay: the host decides for every listener which speakers it hears (by distance
// and voice mode, or through a phone call it stands next to), keeps the choice in the
// listener's eight voice slots (`listeners`, net/screens.h) and sends the latest frames of
// every slotted speaker in a voice packet. The client hands each received slot to the
// sound side through `voicerelayhooks`.
//
// Listener slot c is connection c (the host's traffic copies the connection's spectated
// human into listeners[c].spectatedhuman); slot 255 is the host's own player.
#pragma once
#include <cstdint>

#include "frame/voicerecords.h"
#include "net/screens.h"

namespace qv {

// Hearing ranges of whisper, say and yell; over a phone the distance to the phone counts
// four times and must stay below 2 (half a unit).
constexpr float voiceranges[3] = {8, 64, 128};
constexpr float phonevoicerange = 2;
constexpr float phonedistancefactor = 4;
constexpr float humanlessspeakerdistance = 8;
constexpr float farthestvoicepriority = 65536;
constexpr int voicepacketframes = 4;  // the latest frames of each slot in a voice packet
constexpr int clientvoiceframes = 6;  // the latest frames of a client update

// The range of a voice mode: 0 whisper, 1 say, 2 yell; any other mode counts as say.
float voicemoderange(int mode);
// A mode read from a peer: 0..2 as sent, anything else say (1).
int peervoicemode(int mode);

// updatevoicerouting(slot, player) is declared in net/screens.h.
// The first free voice slot of the listener; with all eight taken, the slot of the
// farthest speaker when the new priority is smaller than its, else -1.
int choosevoiceslot(int slot, float priority);
// The speaker takes the slot choosevoiceslot gives (nothing when -1).
void addvoiceslot(int slot, int player, int human, int phone, float priority);
// Every slot of every listener inactive (a new game).
void clearvoicerouting();

// The voice packet's body (after the magic and the type byte) for the listener slot:
// per voice slot b1 active; when active s8 speaker's human, s8 phone item (255 and above
// sent as none) and the speaker's four latest frames, each b6 index, b8 length, b2 mode,
// length x B. 1 when written, 0 when the send buffer refused it (the buffer as it was).
int writevoicepacket(int slot);

// The frames of a client update: the count latest frames of the player's record, each b8
// index, b8 length, b2 mode, length x B. 1 when written.
int writevoiceframes(int player, int count);
// The host's reading of those frames into the player's record: each index is taken
// modulo 64 and a mode above 2 counts as say (a b8 length always fits a frame). The
// record's mode becomes the last frame's and its write
// position follows the last index. 1 when every frame was read; on a short datagram the
// frames read so far are kept and 0 returned.
int readvoiceframes(int player, int count);

// One slot of a received voice packet.
struct voicepacketframe {
  int index;   // 0..63
  int length;  // 0 no data, else 1..255
  int mode;    // 0..2
  uint8_t data[voiceframebytes];
};
struct voicepacketslot {
  int active;
  int human;  // -1 none
  int phone;  // -1 for direct speech
  voicepacketframe frames[voicepacketframes];
};
// The sound side's receiver of the slots (registered by the program; empty: ignored).
struct voicerelayhookrecord {
  void (*receiveslot)(int channel, const voicepacketslot *slot);
};
extern voicerelayhookrecord voicerelayhooks;
// The client's reading of a voice packet's body: all eight slots are read first and handed
// on only when the whole packet was read (1), else nothing changes (0).
int readvoicepacket();

}  // namespace qv

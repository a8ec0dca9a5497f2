// The event ring: everything that happens once in the world and that every peer must see,
// recorded by the simulating process through the event writers (frame/eventwriters.h,
// which registereventwriters fills with the writers of this ring), sent to each client
// in number order and applied in order on every peer.
#pragma once
#include <cstdint>

namespace qv {

enum eventkind : int {
  bulletevent = 0, bullethitevent = 1, messageevent = 2, createobjectevent = 3,
  updateobjectevent = 4, updateitemevent = 5, updateiteminfoevent = 6, updateplayerevent = 7,
  updateplayerfinanceevent = 8, soundevent = 9, updatedoorevent = 10, updatescenarioevent = 11,
  updatemissionevent = 12, updatestocksevent = 13, carofferevent = 14,
  updateblockinteriorevent = 15, updateblockquadevent = 16, updatehumanevent = 17,
  numofeventkinds = 18,
  skipmarker = 18,  // sent in place of an event a connection must not get
};

// The source of a message event.
enum messagekind : int {
  announcementmessage = 0, humanmessage = 1, phonemessage = 2, newspapermessage = 3,
  adminmessage = 4, billboardmessage = 5,
};

constexpr int eventtextsize = 64;
struct event {
  int kind;  // eventkind
  int tick;  // host tick at which it was written (28 bits on the wire)
  float position[3];
  float vector[3];
  int value1, value2, value3, value4;
  float gain, pitch;
  char text[eventtextsize];  // a message (63 characters) or a player's name (31)
};

constexpr int numofevents = 65536;
extern event eventring[numofevents];
// On the simulating process the number the next writer uses; on a client the next event
// it expects. Both indices wrap from 65535 to 0.
extern int nextevent;
// The next event to apply; a client sends it back as its acknowledgement.
extern int appliedevent;
// On the simulating process: the events written since the round start, not wrapping.
extern uint32_t eventserial;
// On a client: 1 once the round's first world update with events has set where its ring
// starts (the host starts a late joiner at the oldest event its ring still holds).
extern int clientringstarted;

// The latest event of each piece of state the events set (an object's creation or
// removal, its health, a face, a wheel; an item's place and its phone; a player's record
// and finances; a human; a door; a mission; the share prices; a newspaper line; the
// billboard; a broken window), kept on the simulating process for the round. A client
// that joins after the ring has let such an event go is told it again before the ring's
// events (the host's start of a late joiner). Shots, hits, sounds, chat and car offers
// set nothing a client keeps.
constexpr int maxstatekeys = 16384;
// The kept events, as their numbers in the table, in the order they were written: those
// written before serial `before`, at most `max`. Returns the count; serials[k] is the
// serial of numbers[k].
int keptstateevents(uint32_t before, uint16_t *numbers, uint32_t *serials, int max);
// Kept event `number` while it is the latest of its piece of state and was written before
// serial `before`; else nullptr (a newer event of that piece was written since).
const event *keptstateevent(int number, uint32_t before);

// Fills the event writers' hook record with the writers of this ring.
void registereventwriters();
// Round start: the ring's indices and every connection's acknowledgement back to 0.
void resetevents();

// How one event goes to one connection.
enum eventsend : int {
  sendevent = 0,      // in full
  sendmarker = 1,     // as the skip marker
  sendtypedline = 2,  // a replaced chat line, to its own speaker: with the words as typed
};
// The filter: age (sounds and most messages older than 600 ticks), admin-only replies,
// speech heard only within the range of its volume, a replaced line back to its speaker
// as typed. Connection -1 gets every event in full.
int eventfilter(int number, int connection);
// Writes event `number` into the send buffer as it goes to the connection.
void writeevent(int number, int connection);
// Writes an event in full (kind, tick and body), or the marker when its kind is 18.
void writeeventdata(const event &e);
// Reads one event from the receive buffer into slot `number`. Returns 1 when the slot was
// written: the event, or the marker for an event whose indices are out of range (its bits
// are read all the same). Returns 0 when the stream ran out or named an unknown kind:
// the stream is then failed and the slot keeps what it held.
int readevent(int number);
// Checks the indices of an event received from a peer against their tables.
bool eventindicesvalid(const event &e);

// The chat filter's saved line: `typed` is what the player typed, and the next message
// its human says (the replacement) goes back to the player with these words. Cleared at
// the player's next line.
void savetypedline(int player, const char *typed);
void cleartypedline(int player);

// The mission packing: slot bits 0..2 at bits 1..3 of value1, slot bit 3 at bit 24.
int missioneventslot(int value1);
int missioneventcorporation(int value1);

}  // namespace qv

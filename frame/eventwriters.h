// The event writers: the only way the simulating process records something that happens
// once in the world and that every peer must see (a shot, a hit, a message, an object or
// item changing state, a player's money, a door, a mission, share prices, a broken pane).
// Every subsystem calls these; the network subsystem owns the event ring and registers
// the routines that fill it (net/). With nothing registered a writer does nothing, so a
// subsystem's step runs alone in a test; a test may register its own recorders.
#pragma once

namespace qv {

struct eventwriterrecord {
  void (*bullet)(int bullettype, const float *position, const float *velocity, int gunitem);
  void (*bullethit)(int reserved, int hitkind, const float *position, const float *normal);
  void (*message)(int source, const char *text, int speaker, int volume);
  void (*createobject)(int object);
  void (*updateobject)(int object, int subkind, int value, const float *position,
                       const float *vector);
  int (*item)(int item);
  void (*iteminfo)(int item);
  void (*player)(int player);
  void (*playerfinance)(int player);
  int (*sound)(int sound, const float *position, float gain, float pitch);
  void (*door)(int corporation, int open);
  void (*mission)(int corporation, int slot);
  void (*stocks)();
  void (*caroffer)(int entry);
  void (*blockquad)(int world, int x, int y, int z, int value, int group,
                    const float *position, const float *vector);
  void (*human)(int human);
};
extern eventwriterrecord eventwriters;

// Position and vector arguments may be null (written as zero). eventitem returns 0 when
// nothing was written; eventsound returns the ring's next event number (0 when nothing is
// registered).
void eventbullet(int bullettype, const float *position, const float *velocity, int gunitem);
void eventbullethit(int reserved, int hitkind, const float *position, const float *normal);
void eventmessage(int source, const char *text, int speaker, int volume);
void eventcreateobject(int object);
void eventupdateobject(int object, int subkind, int value, const float *position,
                       const float *vector);
int eventitem(int item);
void eventiteminfo(int item);
void eventplayer(int player);
void eventplayerfinance(int player);
int eventsound(int sound, const float *position, float gain, float pitch);
void eventdoor(int corporation, int open);
void eventmission(int corporation, int slot);
void eventstocks();
void eventcaroffer(int entry);
void eventblockquad(int world, int x, int y, int z, int value, int group, const float *position,
                    const float *vector);
void eventhuman(int human);

}  // namespace qv

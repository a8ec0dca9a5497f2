/*
 * Routes every event writer call through the function pointer of the same name in eventwriters.
 * When that pointer is null, the call does nothing and returns no value. Each wrapper passes its
 * arguments on untouched, so null position or vector pointers reach the registered routine as
 * given. Only eventitem and eventsound give back a result, and each returns 0 when nothing is
 * registered.
 */
#include "frame/eventwriters.h"

namespace qv {

// Zero-initialised, so every pointer starts null and each writer is a no-op until its routine is
// registered.
eventwriterrecord eventwriters = {};

void eventbullet(int bullettype, const float *position, const float *velocity, int gunitem) {
  if (eventwriters.bullet) eventwriters.bullet(bullettype, position, velocity, gunitem);
}
void eventbullethit(int reserved, int hitkind, const float *position, const float *normal) {
  if (eventwriters.bullethit) eventwriters.bullethit(reserved, hitkind, position, normal);
}
void eventmessage(int source, const char *text, int speaker, int volume) {
  if (eventwriters.message) eventwriters.message(source, text, speaker, volume);
}
void eventcreateobject(int object) {
  if (eventwriters.createobject) eventwriters.createobject(object);
}
void eventupdateobject(int object, int subkind, int value, const float *position,
                       const float *vector) {
  if (eventwriters.updateobject) eventwriters.updateobject(object, subkind, value, position, vector);
}
// Returns the registered routine's result, or 0 when none is set.
int eventitem(int item) { return eventwriters.item ? eventwriters.item(item) : 0; }
void eventiteminfo(int item) {
  if (eventwriters.iteminfo) eventwriters.iteminfo(item);
}
void eventplayer(int player) {
  if (eventwriters.player) eventwriters.player(player);
}
void eventplayerfinance(int player) {
  if (eventwriters.playerfinance) eventwriters.playerfinance(player);
}
// Returns the registered routine's result, or 0 when none is set; the sound's gain and pitch are
// forwarded unchanged.
int eventsound(int sound, const float *position, float gain, float pitch) {
  return eventwriters.sound ? eventwriters.sound(sound, position, gain, pitch) : 0;
}
void eventdoor(int corporation, int open) {
  if (eventwriters.door) eventwriters.door(corporation, open);
}
void eventmission(int corporation, int slot) {
  if (eventwriters.mission) eventwriters.mission(corporation, slot);
}
void eventstocks() {
  if (eventwriters.stocks) eventwriters.stocks();
}
void eventcaroffer(int entry) {
  if (eventwriters.caroffer) eventwriters.caroffer(entry);
}
void eventblockquad(int world, int x, int y, int z, int value, int group, const float *position,
                    const float *vector) {
  if (eventwriters.blockquad) eventwriters.blockquad(world, x, y, z, value, group, position, vector);
}
void eventhuman(int human) {
  if (eventwriters.human) eventwriters.human(human);
}

}  // namespace qv

#include "humans/humans.h"

namespace qv {

// Seats (entering, riding and leaving vehicles) arrive with the seat code; until then a
// human never sits and these do nothing.
void placeseatedhumans() {}
void seatstep(int) {}
void seatsearch(int) {}

// Hands and held items arrive with the item code; until then nobody holds anything.
void poseholditems(int) {}
void updatehumanhands(int) {}
int moveitem(int, int, int, int) { return 0; }

// Takes an entry out of a human's item place. The item's own side (its holder, where it
// lies) arrives with the item code.
void removeitemfromslot(int h, int list, int entry) {
  if (h < 0 || h >= maxhumans || list < 0 || list >= numofslotlists) return;
  slotlist &s = humans[h].slotlists[list];
  if (entry < 0 || entry >= s.count || entry >= maxslotitems) return;
  for (int k = entry; k + 1 < s.count && k + 1 < maxslotitems; k++) s.items[k] = s.items[k + 1];
  s.count--;
}

// The item and bullet steps arrive with the item code; until then the tick runs them as
// empty stages.
void simitems() {}
void updateitemstates() {}
void ageitems() {}
void bulletdamage() {}
void agebullets() {}
void findpickupitem() {}
void updateattacheditems() {}

}  // namespace qv

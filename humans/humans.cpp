#include "frame/eventwriters.h"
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

void removeitemfromslot(int item, int h, int list) {
  if (h < 0 || h >= maxhumans || list < 0 || list >= numofslotlists) return;
  slotlist &s = humans[h].slotlists[list];
  if (s.count > maxslotitems) s.count = maxslotitems;
  int k = 0;
  while (k < s.count) {
    if (s.items[k] != item) {
      k++;
      continue;
    }
    s.items[k] = s.items[s.count - 1];
    s.count--;
    if (item >= 0 && item < maxitems) {
      items[item].holder = -1;
      eventitem(item);
    }
  }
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

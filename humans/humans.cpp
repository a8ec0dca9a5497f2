#include "humans/humans.h"

namespace qv {

human humans[maxhumans];

// The human and item steps arrive with the humans subsystem; until then the tick
// runs them as empty stages.
void humansim() {}
void placeseatedhumans() {}
void simitems() {}
void updateitemstates() {}
void ageitems() {}
void bulletdamage() {}
void agebullets() {}
void findpickupitem() {}
void updateattacheditems() {}

}  // namespace qv

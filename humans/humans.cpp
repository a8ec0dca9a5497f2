#include "humans/humans.h"

namespace qv {

// The human and item steps arrive with the humans subsystem; until then the tick
// runs them as empty stages.
void initskeleton() {}  // the skeleton table arrives with the humans subsystem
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

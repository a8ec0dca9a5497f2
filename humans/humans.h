// Humans and items: the human step, items, bullets. The human record itself is in
// physics/bodies.h, where the solver works on it.
#pragma once
#include "physics/bodies.h"
#include "world/itemtypes.h"

namespace qv {


// The start-up build of the skeleton table (run by the asset load).
void initskeleton();

void humansim();
void placeseatedhumans();
void simitems();
void updateitemstates();
void ageitems();
void bulletdamage();
void agebullets();
void findpickupitem();
void updateattacheditems();

}  // namespace qv

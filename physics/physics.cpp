#include "physics/physics.h"

namespace qv {

int numofbonds = 0;
int numofpermanentbonds = 0;

// The physics arrives with its own subsystem; until then these are empty stages.
void integrateparticles() {}
void bondsim() { numofbonds = numofpermanentbonds; }
void ageparticles() {}
void agebonds() {}
void simsprites() {}
void simspritemodels() {}
void agesprites() {}

}  // namespace qv

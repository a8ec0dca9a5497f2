#include "physics/physics.h"

namespace qv {

// The effects arrive with their own Parts; until then these are empty stages.
void simsprites() {}
void simspritemodels() {}
void agesprites() {}

}  // namespace qv

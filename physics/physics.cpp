#include "physics/physics.h"

namespace qv {

physicshookrecord physicshooks = {};

// The effects arrive with the effects code; until then these are empty stages.
void simsprites() {}
void simspritemodels() {}
void agesprites() {}

}  // namespace qv

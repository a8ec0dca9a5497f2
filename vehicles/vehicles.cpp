#include "vehicles/vehicles.h"

namespace qv {

// The vehicle step arrives with the vehicles subsystem.
void objectsim() {}
void ageobjects() {}

}  // namespace qv

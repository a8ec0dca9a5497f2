#include "vehicles/vehicles.h"

namespace qv {

// The vehicle step arrives with the vehicles subsystem.
void createobjecttypes() {}  // the vehicle types arrive with the vehicles subsystem
void objectsim() {}
void ageobjects() {}
// The drivetrain arrives with the vehicles subsystem; the solver already calls it through
// its hook.
void bondenginesim() {}

}  // namespace qv

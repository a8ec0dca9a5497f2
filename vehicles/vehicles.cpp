#include "vehicles/vehicles.h"

namespace qv {

object objects[maxobjects];

// The vehicle step arrives with the vehicles subsystem.
void objectsim() {}
void ageobjects() {}
// The drivetrain arrives with the vehicles subsystem; the solver already calls it.
void bondenginesim() {}

}  // namespace qv

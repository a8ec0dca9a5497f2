// Vehicles: object types, objects and their per-tick simulation.
#pragma once

namespace qv {

void objectsim();
void ageobjects();

}  // namespace qv

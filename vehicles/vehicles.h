// Vehicles: object types and the objects' per-tick simulation. The object record is in
// physics/bodies.h, where the solver works on it.
#pragma once
#include "physics/bodies.h"

namespace qv {


// The start-up build of the vehicle types (run by the asset load).
void createobjecttypes();

void objectsim();
void ageobjects();
// The drivetrain step, run by the bond solver once in each of its iterations after the
// bond solves (through physicshooks): turns the gathered wheel torques into wheel spin
// and drives the engine.
void bondenginesim();

}  // namespace qv

// The vehicles' internals shared by their files.
#pragma once
#include "frame/mathlib.h"
#include "vehicles/vehicles.h"

namespace qv {

// An angular speed in radians per tick as revolutions per minute.
inline float rpmof(float speed) { return speed * 3600 / float(twopi); }

// The object step's parts: the body pass of one object (frame, impact, drag) and the
// contacts of one object with the level and of one pair of objects.
void objectbody(int object);
void worldcontacts(int object);
void objectpaircontacts();

}  // namespace qv

// The fields of records whose subsystems are not built yet (items), as far as the event
// writers and the event filter read them. The owner takes its record over when it is
// built and the writers then read it there.
#pragma once
#include "physics/bodies.h"

namespace qv {

// The item record is in physics/bodies.h.

// Empties every interim record.
void clearinterimrecords();

}  // namespace qv

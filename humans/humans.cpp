#include "frame/eventwriters.h"
#include "humans/humans.h"

namespace qv {

// Seats (entering, riding and leaving vehicles) arrive with the seat code; until then a
// human never sits and these do nothing.
void placeseatedhumans() {}
void seatstep(int) {}
void seatsearch(int) {}

}  // namespace qv

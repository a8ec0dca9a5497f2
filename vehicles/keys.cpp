// Keys: a Key item holds its car by the object's index.
#include "vehicles/vehiclelocal.h"

namespace qv {

void unbindobjectkeys(int) {}

}  // namespace qv

#include "physics/physics.h"

namespace qv {

physicshookrecord physicshooks = {};

}  // namespace qv

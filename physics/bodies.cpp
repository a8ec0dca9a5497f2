// The human and object tables.
#include "physics/bodies.h"

namespace qv {

human humans[maxhumans];
object objects[maxobjects];
item items[maxitems];

}  // namespace qv

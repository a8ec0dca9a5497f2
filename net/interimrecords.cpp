#include "net/interimrecords.h"

#include <cstring>

namespace qv {

void clearinterimrecords() { memset(items, 0, sizeof items); }

}  // namespace qv

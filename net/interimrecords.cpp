#include "net/interimrecords.h"

#include <cstring>

namespace qv {

int objectcolours[maxobjects];

void clearinterimrecords() {
  memset(items, 0, sizeof items);
  memset(objectcolours, 0, sizeof objectcolours);
}

}  // namespace qv

#include "net/screens.h"

namespace qv {

void updatevoicerouting(int, int) {}  // networking: voice routing

}  // namespace qv

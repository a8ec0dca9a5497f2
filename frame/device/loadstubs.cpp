// Empty until their subsystems land.
#include "frame/device/loadstubs.h"

namespace qv {

void initskeleton() {}                 // humans
void createobjecttypes() {}            // vehicles

}  // namespace qv

// Empty until their subsystems land.
#include "frame/device/loadstubs.h"

namespace qv {

void initskeleton() {}                 // humans
void createobjecttypes() {}            // vehicles
void debugvalue(const char *, int) {}  // debug aids

}  // namespace qv

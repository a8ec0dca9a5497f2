/*
 * Storage for the second pair of event-ring trace counters and the packet-arrived flag.
 */
#include "net/net.h"

namespace qv {

int eventloc2 = 0;
int eventnum2 = 0;
int packetreceived = 0;

}  // namespace qv

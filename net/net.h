// Networking: the event ring, the host's and the client's per-tick network steps.
#pragma once
#include "net/events.h"

namespace qv {

extern int ClientRound;  // the host's round number as a client last heard it
// The second pair of event-ring counters written to the tick trace (the first pair is
// appliedevent and nextevent, net/events.h).
extern int eventloc2;
extern int eventnum2;

// Set by the client's receive step when a state packet arrived; the frame's ticks wait
// for it.
extern int packetreceived;

void serverbandwidthtick();
void serverreceive();
void packetbuild();
void sendtoserver();
void recvserverpackets();
void applyevents();

}  // namespace qv

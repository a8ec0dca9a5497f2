// Networking: the event ring, the host's and the client's per-tick network steps.
#pragma once
#include "gameplay/gameplay.h"
#include "net/events.h"

namespace qv {

// ClientRound, the host's round number as a client last heard it: gameplay/gameplay.h.
// The second pair of event-ring counters written to the tick trace (the first pair is
// appliedevent and nextevent, net/events.h).
extern int eventloc2;
extern int eventnum2;

// Set by the client's receive step when a state packet arrived; the frame's ticks wait
// for it.
extern int packetreceived;

// What the client update names as the human its spectator camera follows (-1 none).
extern int clientspectatedhuman;

// The host's steps, once a tick: the byte budgets and the heartbeat, then everything
// received (before the world step); the packets to every client (after the game rules).
void serverbandwidthtick();
void serverreceive();
void packetbuild();
// The host's game is over: every client is told so (a leave packet, leavehostquit) and
// the connection table is emptied.
void endhosting();
// The client's steps, once a tick: its update to the host, then the host's packets.
void sendtoserver();
void recvserverpackets();
void applyevents();

}  // namespace qv

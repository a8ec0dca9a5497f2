// What the main menu and the game loop need of the network side: the protocol version,
// the master server, the accounts and login keys, the running server settings, the
// host's own voice listener, the client's event counts and the leave packet.
#pragma once
#include <cstdint>

#include "net/accounts.h"
#include "net/bitstream.h"
#include "net/sockets.h"

namespace qv {

constexpr int protocolversion = 25;

// The master server. querymasterserver sets it from the master's web page; without an
// answer the main menu takes the fixed fallback.
constexpr int fallbackmasterport = 27590;
extern const char *const fallbackmasterhost;
struct masteraddressrecord {
  char host[64];
  int port;
};
extern masteraddressrecord masteraddress;
// Non-zero when the master server's web page answered and masteraddress was set.
int querymasterserver();

// Accounts and login keys are in net/accounts.h.

// The running server's settings, set by the practice game and the host screen.
extern int openport;         // 1: the game socket accepts clients
extern int announceserver;   // 1: the server announces itself to the master
extern char runningservername[50];
extern int runningmaxplayers;
extern int runningroundlength;  // ticks

// Connection slot 255 is the host's own listener: the human it spectates and the 8
// voices it hears.
constexpr int numconnectionslots = 256;
constexpr int hostlistenerslot = 255;
constexpr int numvoiceslots = 8;
struct voiceslot {
  int active;
  int player;  // the speaking player
  int human;   // the speaker's human, -1 none
  int phone;   // the phone item, -1 for direct speech
  float priority;  // the speaker's distance (over a phone: to the phone, times 4); smaller first
};
struct listenerrecord {
  int spectatedhuman;
  voiceslot voices[numvoiceslots];
};
extern listenerrecord listeners[numconnectionslots];
// Refreshes the listener slot's voices for the listening player (net/voicerelay.h).
void updatevoicerouting(int slot, int player);

// The client's count of received events and the count the host announced (65536 until
// announced).
extern int eventsreceived;
extern int eventsannounced;

// The host a client plays on.
extern uint32_t hostaddress;  // IPv4 in host order
extern int hostport;

}  // namespace qv

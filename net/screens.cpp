/*
 * Storage for the running server's settings, the listener slots, the client's event counts and its
 * host. eventsannounced starts at 65536 and linklostreason at leavehostquit.
 */
#include "net/screens.h"

#include <cstring>

namespace qv {

int openport = 0;
int announceserver = 0;
char runningservername[50];
int runningmaxplayers = 0;
int runningroundlength = 0;
listenerrecord listeners[numconnectionslots];
int eventsreceived = 0;
int eventsannounced = 65536;
uint32_t hostaddress = 0;
int hostport = 0;
int linklostreason = leavehostquit;

}  // namespace qv

#include "net/screens.h"

#include <cstring>

namespace qv {

const char *const fallbackmasterhost = "master.quorvane.net";
masteraddressrecord masteraddress = {"", 0};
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

int querymasterserver() { return 0; }  // networking: master server

}  // namespace qv

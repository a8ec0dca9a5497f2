// Stand-ins for the master-server routines until they land: the same names and meaning.
#pragma once
#include <cstdint>

namespace qv {

void requestserverlist();
int readserverlist();
extern int masterlistarrived;
extern int numofmasterrows;

constexpr int loginrequestpacket = 75;
struct joinrecord {
  uint32_t hostaddress;
  int hostport;
  int haslogin;
  int identity, jointoken;
};
extern joinrecord joining;
void beginjoin(uint32_t address, int port);
void joinstep();
int readloginreply();

// The master's UDP address in host order, 0 while not known.
uint32_t masteripv4();

}  // namespace qv

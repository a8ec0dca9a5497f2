#include "net/connections.h"

namespace qv {

connection connections[maxconnections];
int numofconnections = 0;
adminlistrecord adminlist;

int addconnection(uint32_t address, int port) {
  if (numofconnections >= maxconnections - 1) return -1;
  int index = numofconnections++;
  connections[index] = {};
  connections[index].address = address;
  connections[index].port = port;
  connections[index].round = -1;
  connections[index].player = -1;
  return index;
}

}  // namespace qv

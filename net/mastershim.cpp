// Stand-ins for the master-server routines until they land.
#include "net/mastershim.h"

#include <cstring>

#include "frame/config.h"
#include "frame/state.h"
#include "net/bitstream.h"
#include "net/screens.h"
#include "net/sockets.h"

namespace qv {

// masterlistarrived becomes 1 once readserverlist takes a reply from the master. numofmasterrows
// counts the rows that reply appended.
int masterlistarrived = 0;
int numofmasterrows = 0;
joinrecord joining;

// The master's host text is parsed as a dotted IPv4 address by parseipv4. Text that is not such an
// address gives 0, which every caller here treats as "master unknown" and sends nothing.
uint32_t masteripv4() { return parseipv4(masteraddress.host); }

// Compares the datagram being read (senderaddress and senderport, set by receivepacket) with the
// master's address and port. A master of 0 never matches.
static int frommaster() {
  uint32_t master = masteripv4();
  return master != 0 && senderaddress == master && senderport == masteraddress.port;
}

void requestserverlist() {
  uint32_t master = masteripv4();
  if (master == 0) return;
  packetbegin(serverlistpacket);
  sendpacket(master, masteraddress.port);
}

// The count is read as 4 raw bytes. The list is cut back to the LAN rows before the count is
// checked, so a count below 0 or of 8192 and more still clears the earlier master rows and returns
// 1. Each entry is 6 bytes, little-endian: bytes 1 0 0 10 54 107 give address 0x0a000001 and port
// 27446. The loop stops at capacity or at a short read.
int readserverlist() {
  if (!frommaster()) return 0;
  int count = 0;
  if (!readbytes(&count, 4, 1)) return 0;
  numaddressrows = numlanrows;
  masterlistarrived = 1;
  numofmasterrows = 0;
  if (count < 0 || count >= 8192) return 1;
  for (int k = 0; k < count && numaddressrows < maxaddressrows; k++) {
    unsigned char e[6];
    if (!readbytes(e, 1, 6)) break;
    uint32_t address = uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24;
    addresslist[numaddressrows++] = {address, e[4] | e[5] << 8};
    numofmasterrows++;
  }
  return 1;
}

// Starts a fresh join: no login pair yet, identity and token 0.
void beginjoin(uint32_t address, int port_) { joining = {address, port_, 0, 0, 0}; }

// The name is cut to 31 characters and zero-padded to 32, so the fixed field always ends in a nul.
// Without a pair, a login request naming the host goes to the master. With one, the join goes
// straight to the host.
void joinstep() {
  char name[32] = {};
  memcpy(name, playername, strnlen(playername, 31));
  if (!joining.haslogin) {
    uint32_t master = masteripv4();
    if (master == 0) return;
    packetbegin(loginrequestpacket);
    writebytes(&joining.hostaddress, 4, 1);
    writebits(uint32_t(joining.hostport) & 0xffff, 16);
    writebytes(name, 1, 32);
    sendpacket(master, masteraddress.port);
    return;
  }
  packetbegin(joinpacket);
  writebits(uint32_t(protocolversion), 8);
  writebytes(&joining.identity, 4, 1);
  writebytes(&joining.jointoken, 4, 1);
  writebytes(name, 1, 32);
  sendpacket(joining.hostaddress, joining.hostport);
}

// Taken only from the master, only while a join is set up, and only before a pair arrived. Nothing
// changes unless both fields read fully.
int readloginreply() {
  if (!frommaster() || joining.hostaddress == 0 || joining.haslogin) return 0;
  int identity = 0, token = 0;
  if (!readbytes(&identity, 4, 1) || !readbytes(&token, 4, 1)) return 0;
  joining.identity = identity;
  joining.jointoken = token;
  joining.haslogin = 1;
  return 1;
}

}  // namespace qv

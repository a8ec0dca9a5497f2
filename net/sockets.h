// The game's UDP sockets (IPv4, non-blocking, polled by the loop that owns them) and the
// datagram framing: the four bytes "7DFP", one type byte, then the bit-stream body.
// Addresses are 32-bit IPv4 numbers in host byte order (first octet in the top byte) with
// a 16-bit port; network order appears only at the socket calls.
#pragma once
#include <cstdint>

namespace qv {

constexpr int numsocketslots = 8;
struct socketslot {
  int open;    // 1 open
  int handle;  // -1 none
};
extern socketslot socketslots[numsocketslots];
extern int currentsocketslot;  // the slot packetstart, sendpacket and receivepacket use

// Copied from the `port` setting each time a socket is opened; the host binds it, and
// LAN and direct-IP rows of the server browser use it as the destination port.
extern int gameport;

// The sender of the datagram last received.
extern uint32_t senderaddress;
extern int senderport;
// The address of this machine it came to, when its socket tells (receivingaddresses);
// 0 otherwise.
extern uint32_t receiveraddress;

// Traffic through the game sockets since the program started (the receive side counts
// every datagram taken from a socket; `dropped` those without the magic or the type byte).
struct nettrafficrecord {
  int64_t datagramssent, bytessent;
  int64_t datagramsreceived, bytesreceived;
  int64_t datagramsdropped;
  int64_t bytessentfrom[numsocketslots];  // the bytes sent, by the slot they left from
};
extern nettrafficrecord nettraffic;

// The packet types (the byte after the magic).
enum packettype : int {
  infoquerypacket = 0, inforeplypacket = 1, joinpacket = 2, joinrefusedpacket = 3,
  clientupdatepacket = 4, worldupdatepacket = 5, settingspacket = 6, leavepackettype = 7,
  voicepacket = 8, adminlistpacket = 9, heartbeatpacket = 64, pendingloginpacket = 66, serverlistpacket = 74,
};

// Opens an IPv4 UDP socket in the slot bound to any local address and `gameport`
// (the `port` setting; port 0 lets the system choose, and gameport then holds the port
// it chose). When the socket cannot be made or bound the slot stays closed and errno
// says why. Returns the slot's open flag.
int openserversocket(int slot);
// Why a socket could not be opened (an errno value), in the words the screens use: "it is
// in use", "permission denied", else the system's own text.
const char *socketerrortext(int error);
// The same bound to one address of this machine (0: any). When the bind fails the slot
// stays closed and errno says why.
int openserversocketat(int slot, uint32_t address);
// Makes the slot's socket (one bound to any address) tell the address each datagram came
// to (receiveraddress), so its answers can go from there: 1 when the system does.
int receivingaddresses(int slot);
// Opens an unbound socket (the system chooses the local port at the first send).
int openclientsocket(int slot);
void closegamesocket(int slot);
// The local port of the slot's socket, 0 when it has none.
int socketport(int slot);

// Empties the send buffer and writes the magic; the caller writes the type byte and body.
void packetstart();
// Starts a datagram of the given type (packetstart and the type byte).
void packetbegin(int type);
// Sends the send buffer (a partly filled last byte counted) from the current slot.
void sendpacket(uint32_t address, int port);
// The same from the given address of this machine (0: the one the system picks), for a
// socket bound to any address.
void sendpacketfrom(uint32_t source, uint32_t address, int port);
// One non-blocking receive into the receive buffer. Returns the datagram's length with
// the read position after the magic, or 0 when nothing was waiting, the slot is closed,
// or the datagram is not ours (no magic, or no type byte after it: such a datagram is
// dropped and counted).
int receivepacket();

// The IPv4 address of a dotted text ("192.168.1.20"), 0 when it is not one.
uint32_t parseipv4(const char *text);

// The rows of the server browser: addresses to query. The first `numlanrows` are this
// machine's LAN broadcast addresses.
constexpr int maxaddressrows = 1024;
struct addressrow {
  uint32_t address;
  int port;
};
extern addressrow addresslist[maxaddressrows];
extern int numaddressrows;
extern int numlanrows;
// Appends the broadcast address (last octet 255) of each of at most 16 IPv4 addresses
// of this machine's interfaces that are up (loopback excepted) with `gameport`, then sets
// the LAN row count to the list's length. The debug switch adds 127.0.0.1 first.
void findlocaladdresses();
// 1 when the address is one of this machine's interfaces' IPv4 addresses, loopback
// excepted.
int isinterfaceaddress(uint32_t address);

}  // namespace qv

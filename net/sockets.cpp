/*
 * Opens UDP sockets in a fixed table of slots, and sends and receives game datagrams through the
 * slot named by currentsocketslot. On the send path, packetbegin writes the four-byte marker and a
 * type byte into the send buffer, and sendpacketfrom sends the buffer. receivepacket fills
 * receivebuffer, skips datagrams without the marker, and records the sender. When
 * receivingaddresses was called for that slot, it also records the local address each datagram
 * arrived at. Traffic totals accumulate in nettraffic. findlocaladdresses appends broadcast rows
 * to addresslist and marks where the LAN rows end.
 */
#include "net/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/config.h"
#include "frame/debugrecords.h"
#include "frame/logs.h"
#include "net/bitstream.h"

namespace qv {

// A slot is closed with handle -1. closegamesocket returns a slot to this state.
socketslot socketslots[numsocketslots] = {{0, -1}, {0, -1}, {0, -1}, {0, -1},
                                          {0, -1}, {0, -1}, {0, -1}, {0, -1}};
int currentsocketslot = 0;
int gameport = 0;
uint32_t senderaddress = 0;
int senderport = 0;
// Stays 0 when the slot does not report destinations or no IP_PKTINFO came with the datagram.
uint32_t receiveraddress = 0;
// The slots whose sockets tell the address each datagram came to.
static int telldestination[numsocketslots];
nettrafficrecord nettraffic;
addressrow addresslist[maxaddressrows];
int numaddressrows = 0;
int numlanrows = 0;

// Every game datagram begins with these bytes. packetstart writes them and receivepacket drops
// datagrams without them.
static const unsigned char packetmagic[4] = {'7', 'D', 'F', 'P'};

static bool validslot(int slot) { return slot >= 0 && slot < numsocketslots; }

// Whatever the slot held is closed first, and destination reporting is cleared, so
// receivingaddresses must be called again. gameport is the port setting masked to 16 bits: 70000
// becomes 4464.
static int makesocket(int slot) {
  if (!validslot(slot)) return -1;
  closegamesocket(slot);
  gameport = port & 0xffff;
  telldestination[slot] = 0;
  return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

static bool setnonblocking(int handle) {
  int flags = fcntl(handle, F_GETFL, 0);
  return flags >= 0 && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A server socket binds to address (any by default) at gameport, and a port of 0 lets the system
// choose one. A client socket stays unbound and may broadcast. On failure the slot's earlier
// socket is already closed, 0 is returned and errno holds the failing call's code.
static int opensocket(int slot, bool bind_, uint32_t address = INADDR_ANY) {
  int handle = makesocket(slot);
  if (handle < 0) return 0;
  if (bind_) {
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(uint16_t(gameport));
    // errno is kept across close so the caller can describe the bind failure with socketerrortext.
    if (bind(handle, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
      const int error = errno;
      close(handle);
      errno = error;
      return 0;
    }
  }
  // The server browser's info queries go to the LAN's broadcast addresses.
  int broadcast = 1;
  if (!bind_) setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast);
  // A host reads its datagrams once a tick: room for what a flood of others sends between
  // two ticks, so a player's join or login is not crowded out before it is read (the
  // system may allow less).
  int receiveroom = 4 << 20;
  // Only bound sockets get the larger receive room, and a refusal of it is ignored.
  if (bind_) setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &receiveroom, sizeof receiveroom);
  if (!setnonblocking(handle)) {
    const int error = errno;
    close(handle);
    errno = error;
    return 0;
  }
  socketslots[slot].handle = handle;
  socketslots[slot].open = 1;
  // Read back from the socket, so a system-chosen port is what gameport then holds.
  if (bind_) gameport = socketport(slot);
  return 1;
}

int openserversocket(int slot) { return opensocket(slot, true); }

// Two common bind errors get short texts; any other code goes through strerror.
const char *socketerrortext(int error) {
  switch (error) {
    case EADDRINUSE: return "it is in use";
    case EACCES: return "permission denied";
    default: return strerror(error);
  }
}
int openserversocketat(int slot, uint32_t address) { return opensocket(slot, true, address); }

// Needs an open slot. The flag lasts until the slot is reopened, and while it is set receivepacket
// fills receiveraddress.
int receivingaddresses(int slot) {
  if (!validslot(slot) || !socketslots[slot].open) return 0;
  int on = 1;
  if (setsockopt(socketslots[slot].handle, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) return 0;
  telldestination[slot] = 1;
  return 1;
}
int openclientsocket(int slot) { return opensocket(slot, false); }

// Out-of-range slots are ignored; an already closed slot only has its fields reset.
void closegamesocket(int slot) {
  if (!validslot(slot)) return;
  if (socketslots[slot].handle >= 0) close(socketslots[slot].handle);
  socketslots[slot].handle = -1;
  socketslots[slot].open = 0;
}

// Host-order port of the slot's socket. Returns 0 for an invalid slot, no handle, or a getsockname
// failure.
int socketport(int slot) {
  if (!validslot(slot) || socketslots[slot].handle < 0) return 0;
  sockaddr_in local = {};
  socklen_t size = sizeof local;
  if (getsockname(socketslots[slot].handle, reinterpret_cast<sockaddr *>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

// Whatever the send buffer held is discarded.
void packetstart() {
  clearsendbuffer();
  writebytes(packetmagic, 1, 4);
}

// Only the low 8 bits of type are written, so types above 255 wrap.
void packetbegin(int type) {
  packetstart();
  unsigned char byte = (unsigned char)type;
  writebytes(&byte, 1, 1);
}

void sendpacket(uint32_t address, int port_) { sendpacketfrom(0, address, port_); }

// Does nothing when the current slot is not open. Send errors are neither counted nor reported.
void sendpacketfrom(uint32_t source, uint32_t address, int port_) {
  if (!validslot(currentsocketslot) || !socketslots[currentsocketslot].open) return;
  // A partly written last byte (bit above 0) is counted into the length so it is sent too.
  if (sendbuffer.bit > 0) {
    sendbuffer.length++;
    sendbuffer.bit = 0;
  }
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(uint16_t(port_));
  iovec data = {sendbuffer.bytes, size_t(sendbuffer.length)};
  msghdr message = {};
  message.msg_name = &to;
  message.msg_namelen = sizeof to;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  // A nonzero source asks the system to send from that local address through IP_PKTINFO.
  // sendpacket passes 0, leaving the choice to the system.
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  if (source != 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info = {};
    info.ipi_spec_dst.s_addr = htonl(source);
    memcpy(CMSG_DATA(c), &info, sizeof info);
  }
  ssize_t sent = sendmsg(socketslots[currentsocketslot].handle, &message, MSG_NOSIGNAL);
  if (sent < 0) return;
  nettraffic.datagramssent++;
  nettraffic.bytessent += sent;
  // Byte totals are also kept per slot. netcounters keeps the last datagram's size and the largest
  // so far.
  nettraffic.bytessentfrom[currentsocketslot] += sent;
  netcounters.packetsize = int(sent);
  if (netcounters.packetsize > netcounters.maxpacketsize) netcounters.maxpacketsize = netcounters.packetsize;
}

// Datagrams that are not ours are dropped here, so a stream of foreign bytes cannot hold
// up the valid datagrams queued behind it; a bounded number per call.
constexpr int maxdroppedpercall = 64;

// Returns the datagram's length including the marker. Returns 0 when nothing is waiting (the
// socket is non-blocking) or after 65 foreign datagrams in one call. Position 4 leaves the reader
// at the type byte.
int receivepacket() {
  if (!validslot(currentsocketslot) || !socketslots[currentsocketslot].open) return 0;
  // tries runs from 0 to 64, so at most 65 datagrams are read and dropped per call.
  for (int tries = 0; tries <= maxdroppedpercall; tries++) {
    sockaddr_in from = {};
    iovec data = {receivebuffer.bytes, size_t(packetbuffersize)};
    msghdr message = {};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
    if (telldestination[currentsocketslot]) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
    }
    ssize_t got = recvmsg(socketslots[currentsocketslot].handle, &message, 0);
    if (got < 0) return 0;
    // Reset for every datagram so a destination from an earlier one does not carry over.
    receiveraddress = 0;
    for (cmsghdr *c = message.msg_controllen ? CMSG_FIRSTHDR(&message) : nullptr; c; c = CMSG_NXTHDR(&message, c))
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO && c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
        in_pktinfo info;
        memcpy(&info, CMSG_DATA(c), sizeof info);
        receiveraddress = ntohl(info.ipi_spec_dst.s_addr);
      }
    nettraffic.datagramsreceived++;
    nettraffic.bytesreceived += got;
    // At least one byte must follow the marker, so a datagram of only the marker is dropped.
    if (got > 4 && memcmp(receivebuffer.bytes, packetmagic, 4) == 0) {
      senderaddress = ntohl(from.sin_addr.s_addr);
      senderport = ntohs(from.sin_port);
      receivebuffer.length = int(got);
      receivebuffer.position = 4;
      receivebuffer.bit = 0;
      receivebuffer.failed = 0;
      return int(got);
    }
    nettraffic.datagramsdropped++;
    if (QUORVANE_DEBUG) {
      char line[96];
      uint32_t a = ntohl(from.sin_addr.s_addr);
      snprintf(line, sizeof line, "dropped a datagram of %d bytes from %u.%u.%u.%u:%d: not a game datagram",
               int(got), a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255, int(ntohs(from.sin_port)));
      devlog(line);
    }
    // After a drop the buffer is marked failed, so reads after a 0 return fail.
    receivebuffer.length = 0;
    receivebuffer.position = 0;
    receivebuffer.failed = 1;
  }
  return 0;
}

uint32_t parseipv4(const char *text) {
  in_addr address;
  if (!text || inet_pton(AF_INET, text, &address) != 1) return 0;
  return ntohl(address.s_addr);
}

// Rows past capacity are dropped without notice.
static void appendaddressrow(uint32_t address, int port_) {
  if (numaddressrows >= maxaddressrows) return;
  addresslist[numaddressrows++] = {address, port_};
}

void findlocaladdresses() {
  if (QUORVANE_DEBUG) appendaddressrow(0x7f000001u, gameport);
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) == 0) {
    int found = 0;
    for (ifaddrs *a = list; a && found < 16; a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
      if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
      uint32_t address = ntohl(reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr);
      appendaddressrow(address | 0xffu, gameport);
      found++;
    }
    freeifaddrs(list);
  }
  numlanrows = numaddressrows;
}

// Loopback is excluded, and unlike findlocaladdresses the interface need not be up. Returns 0 when
// the interface list cannot be read.
int isinterfaceaddress(uint32_t address) {
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int own = 0;
  for (ifaddrs *a = list; a && !own; a = a->ifa_next)
    own = a->ifa_addr && a->ifa_addr->sa_family == AF_INET && !(a->ifa_flags & IFF_LOOPBACK) &&
          ntohl(reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr) == address;
  freeifaddrs(list);
  return own;
}

}  // namespace qv

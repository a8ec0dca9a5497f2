// Plain sockets the network tests stand beside the game's own with: a peer the code under
// test does not own (a master, a stranger, a host on another address), sending what the
// send buffer holds and taking datagrams with their sender's port.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

#include "net/bitstream.h"

namespace nettest {

// The port a socket is bound to.
inline int localport(int handle) {
  sockaddr_in local = {};
  socklen_t size = sizeof local;
  getsockname(handle, reinterpret_cast<sockaddr *>(&local), &size);
  return ntohs(local.sin_port);
}

// A UDP socket bound to a loopback address (all of 127/8 is this machine) and a free port.
inline int udpsocketat(uint32_t address) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(address);
  bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local);
  return s;
}

// The next datagram within the wait (empty when none) and its sender's port.
inline std::vector<unsigned char> receivefrom(int s, int waitms, int *fromport = nullptr) {
  pollfd p = {s, POLLIN, 0};
  if (poll(&p, 1, waitms) <= 0) return {};
  std::vector<unsigned char> bytes(65536);
  sockaddr_in from = {};
  socklen_t size = sizeof from;
  ssize_t n = recvfrom(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&from), &size);
  if (fromport) *fromport = ntohs(from.sin_port);
  bytes.resize(n > 0 ? size_t(n) : 0);
  return bytes;
}

// Sends what the send buffer holds (packetbegin and a body written) from the socket.
inline void sendfrom(int s, uint32_t address, int port) {
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(uint16_t(port));
  sendto(s, qv::sendbuffer.bytes, size_t(qv::sentbytes()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

}  // namespace nettest

// The master server's own records and datagram handler (the program tools/qvmaster runs
// them): the hosts that send heartbeats, the list it answers with, and the login pairs it
// hands clients and announces to the host they named.
//
// Datagrams it takes (the game's framing, "7DFP" and the type byte):
//   64 heartbeat, no body: the sender is a host; it is listed until it falls silent.
//   74 list request, no body: answered with 74: I count, then count times I address and
//      a 2-byte port (little-endian), the listed hosts.
//   75 login request: I host address, b16 host port, S32 player name. When that host is
//      listed, a fresh identity number and join token from the kernel's random source go
//      to the host as a pending login (66: I identity, 8 bytes 64-bit identity, I join
//      token, S32 name) and to the client (75: I identity, I join token). A host that is
//      not listed gets nothing and neither does the client: the master announces only to
//      hosts that asked to be listed.
#pragma once
#include <cstdint>

namespace qv {

constexpr int maxmasterhosts = 4096;
struct masterhostrow {
  uint32_t address;
  int port;
  int64_t heardms;  // when its last heartbeat came
};
struct masterrecord {
  masterhostrow hosts[maxmasterhosts];
  int numofhosts;
  int64_t forgetms;  // a host silent this long is forgotten
  int64_t loginsissued;
};
extern masterrecord master;

// An empty table; hosts are forgotten after forgetms of silence.
void resetmaster(int64_t forgetms);
// Drops the hosts whose last heartbeat is older than the forget time.
void forgetsilenthosts(int64_t nowms);
// Handles the datagram in the receive buffer (read position after the magic) from the
// sender; answers through the current socket slot.
void masterdatagram(uint32_t sender, int senderport_, int64_t nowms);
// The page the master's web host serves: the fields after a TAB, the master's UDP
// address and its port - 1, as the game's lookup reads them. Returns the length.
int masterwebpage(char *page, int size, uint32_t address, int udpport);

}  // namespace qv

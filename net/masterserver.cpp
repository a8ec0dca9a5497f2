#include "net/masterserver.h"

#include <cstdio>
#include <cstring>

#include "frame/platform.h"
#include "net/bitstream.h"
#include "net/screens.h"
#include "net/sockets.h"

namespace qv {

masterrecord master;

void resetmaster(int64_t forgetms) {
  master.numofhosts = 0;
  master.forgetms = forgetms;
  master.loginsissued = 0;
}

void forgetsilenthosts(int64_t nowms) {
  for (int i = 0; i < master.numofhosts;) {
    if (nowms - master.hosts[i].heardms > master.forgetms) {
      master.hosts[i] = master.hosts[--master.numofhosts];
      continue;
    }
    i++;
  }
}

static int findhost(uint32_t address, int port) {
  for (int i = 0; i < master.numofhosts; i++)
    if (master.hosts[i].address == address && master.hosts[i].port == port) return i;
  return -1;
}

static void heartbeat(uint32_t sender, int port, int64_t nowms) {
  int i = findhost(sender, port);
  if (i < 0) {
    if (master.numofhosts >= maxmasterhosts) {
      fprintf(stderr, "qvmaster: the host table is full; a heartbeat is not listed\n");
      return;
    }
    i = master.numofhosts++;
    master.hosts[i] = {sender, port, nowms};
  }
  master.hosts[i].heardms = nowms;
}

static void sendlist(uint32_t sender, int port) {
  packetbegin(serverlistpacket);
  int count = master.numofhosts;
  writebytes(&count, 4, 1);
  for (int i = 0; i < count; i++) {
    const masterhostrow &h = master.hosts[i];
    unsigned char p[2] = {uint8_t(h.port & 255), uint8_t((h.port >> 8) & 255)};
    writebytes(&h.address, 4, 1);
    writebytes(p, 1, 2);
  }
  sendpacket(sender, port);
}

static void login(uint32_t sender, int port) {
  uint32_t hostaddress_ = 0, hostport_ = 0;
  char name[32];
  if (!readbytes(&hostaddress_, 4, 1) || !readbits(&hostport_, 16) || !readbytes(name, 1, 32)) return;
  name[31] = 0;
  if (findhost(hostaddress_, int(hostport_)) < 0) {
    fprintf(stderr, "qvmaster: a login request names a host that is not listed\n");
    return;
  }
  int pair[2];
  unsigned char identity64[8];
  if (!securerandom(pair, sizeof pair) || !securerandom(identity64, sizeof identity64)) {
    fprintf(stderr, "qvmaster: no random source; the login request is not answered\n");
    return;
  }
  pair[0] &= 0x7fffffff;
  if (pair[0] == 0) pair[0] = 1;
  packetbegin(pendingloginpacket);
  writebytes(&pair[0], 4, 1);
  writebytes(identity64, 1, 8);
  writebytes(&pair[1], 4, 1);
  writebytes(name, 1, 32);
  sendpacket(hostaddress_, int(hostport_));
  packetbegin(loginrequestpacket);
  writebytes(&pair[0], 4, 1);
  writebytes(&pair[1], 4, 1);
  sendpacket(sender, port);
  master.loginsissued++;
}

void masterdatagram(uint32_t sender, int port, int64_t nowms) {
  unsigned char type = 0;
  if (!readbytes(&type, 1, 1)) return;
  switch (type) {
    case heartbeatpacket: heartbeat(sender, port, nowms); break;
    case serverlistpacket: sendlist(sender, port); break;
    case loginrequestpacket: login(sender, port); break;
    default: break;
  }
}

int masterwebpage(char *page, int size, uint32_t address, int udpport) {
  int n = snprintf(page, size_t(size), "\t1\t%u.%u.%u.%u\t%d\tQuorvane\t\t\t\t\t\t\t\t\n", address >> 24,
                   (address >> 16) & 255, (address >> 8) & 255, address & 255, udpport - 1);
  return n < 0 || n >= size ? 0 : n;
}

}  // namespace qv

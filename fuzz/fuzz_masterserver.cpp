// qvmaster's datagram handler from any bytes: the first byte picks the sender's port and
// address and the clock step, the rest is the datagram after the magic. The host table
// stays within its bounds and its per-address cap, and a login is announced only to a
// listed host: the announcement's address and port are a listed row's. A login reply
// repeats the host the request named, byte for byte, and is a pair only when the login was
// announced.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzzsupport.h"
#include "net/bitstream.h"
#include "net/masterserver.h"

using namespace qv;

static bool islisted(uint32_t address, int port) {
  for (int i = 0; i < master.numofhosts; i++)
    if (master.hosts[i].address == address && master.hosts[i].port == port) return true;
  return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::quietlogs();
  if (size < 1) return 0;
  static int64_t now = 0;
  if (now == 0) {
    resetmaster(60000);
    for (int i = 0; i < mastersecretsize; i++) mastersecret[i] = uint8_t(i * 7);
  }
  now += data[0] & 3 ? 1000 : 70000;
  forgetsilenthosts(now);
  const int64_t issued = master.loginsissued;
  master.announcedaddress = 0;
  master.announcedport = 0;
  setreceivebuffer(data + 1, int(size - 1));
  clearsendbuffer();
  masterdatagram(0x0a000002u + (data[0] & 4 ? 1 : 0), 27584 + (data[0] >> 3), now);
  // The last datagram written stays in the send buffer (no socket is open here).
  if (sentbytes() > 4 && sendbuffer.bytes[4] == loginrequestpacket) {
    fuzzsupport::expect(size >= 1 + 1 + 6 && data[1] == loginrequestpacket,
                        "a login reply to something else than a login request");
    fuzzsupport::expect(sentbytes() == 5 + 8 + 6, "a login reply of the wrong size");
    if (sentbytes() == 5 + 8 + 6 && size >= 8) {
      fuzzsupport::expect(memcmp(sendbuffer.bytes + 13, data + 2, 6) == 0,
                          "the login reply does not repeat the named host");
      int identity, token;
      memcpy(&identity, sendbuffer.bytes + 5, 4);
      memcpy(&token, sendbuffer.bytes + 9, 4);
      const bool pair = identity != 0 || token != 0;
      fuzzsupport::expect(pair == (master.loginsissued != issued),
                          "a login pair without an announcement or the reverse");
      fuzzsupport::expect(!pair || (identity > 0 && token != 0), "a login pair with a zero or negative part");
    }
  }
  fuzzsupport::expect(master.numofhosts >= 0 && master.numofhosts <= maxmasterhosts, "host table out of range");
  fuzzsupport::expect(master.loginsissued == issued || master.loginsissued == issued + 1, "more than one login issued");
  if (master.loginsissued != issued)
    fuzzsupport::expect(islisted(master.announcedaddress, master.announcedport),
                        "a login was announced to an address and port that is not listed");
  else
    fuzzsupport::expect(master.announcedaddress == 0 && master.announcedport == 0,
                        "a login was announced but not counted");
  int fromsender[2] = {0, 0};
  for (int i = 0; i < master.numofhosts; i++) {
    fuzzsupport::expect(now - master.hosts[i].heardms <= master.forgetms, "a silent host is still listed");
    if (master.hosts[i].address - 0x0a000002u < 2) fromsender[master.hosts[i].address - 0x0a000002u]++;
  }
  fuzzsupport::expect(fromsender[0] <= maxhostsperaddress && fromsender[1] <= maxhostsperaddress,
                      "more hosts listed from one address than the cap");
  return 0;
}

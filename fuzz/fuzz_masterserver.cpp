// qvmaster's datagram handler from any bytes: the first byte picks the sender's port and
// the clock step, the rest is the datagram after the magic. The host table stays within
// its bounds, and a login is announced only to a listed host.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzzsupport.h"
#include "net/bitstream.h"
#include "net/masterserver.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::quietlogs();
  if (size < 1) return 0;
  static int64_t now = 0;
  if (now == 0) resetmaster(60000);
  now += data[0] & 15 ? 1000 : 70000;
  forgetsilenthosts(now);
  const int64_t issued = master.loginsissued;
  const int listed = master.numofhosts;
  setreceivebuffer(data + 1, int(size - 1));
  masterdatagram(0x0a000002u, 27584 + (data[0] >> 4), now);
  fuzzsupport::expect(master.numofhosts >= 0 && master.numofhosts <= maxmasterhosts, "host table out of range");
  fuzzsupport::expect(master.loginsissued == issued || (listed > 0 && master.loginsissued == issued + 1),
                      "a login was issued with no host listed");
  for (int i = 0; i < master.numofhosts; i++)
    fuzzsupport::expect(now - master.hosts[i].heardms <= master.forgetms, "a silent host is still listed");
  return 0;
}

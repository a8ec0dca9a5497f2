// The master server's web reply from any bytes: the lookup always ends with an address
// and a port that the game can send to, and never reads past the reply.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzzsupport.h"
#include "frame/config.h"
#include "net/screens.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzsupport::quietlogs();
  snprintf(masterfallback, sizeof masterfallback, "%s", "10.9.8.7");
  // An exact-size copy, so a read past the reply is caught.
  char *reply = static_cast<char *>(malloc(size ? size : 1));
  if (size) memcpy(reply, data, size);
  int result = parsemasterreply(reply, int(size));
  free(reply);
  fuzzsupport::expect(result == 1, "the reply was not taken");
  fuzzsupport::expect(masteraddress.address != 0, "no master address");
  fuzzsupport::expect(masteraddress.port >= 1 && masteraddress.port <= 65535, "master port out of range");
  return 0;
}

// The Steam client glue. No Steam client exists on this platform: the game runs with
// the configured name, a Steam ID of 0 and no callbacks.
#include "device/steam.h"

namespace qv {

int steamon = 0;

int startsteam() {
  steamon = 0;
  return 0;
}

void stopsteam() { steamon = 0; }

void runsteamcallbacks() {}

int steampersonaname(char *) { return 0; }

void steamid(uint64_t *) {}

}  // namespace qv

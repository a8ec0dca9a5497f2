// The bots and the street traffic the round start and the deals call. They arrive with
// the bot code, which replaces this file; until then nothing is spawned, and a deal that
// needs a guarded or carried disk is not made.
#include "gameplay/rounds.h"

namespace qv {

void spawntraffic(int) {}
int spawnmissionguards(int, int, int) { return -1; }
int spawnlimo(int, int) { return -1; }
int spawnobjectonstreet(int, int, int, int, int, float) { return -1; }

}  // namespace qv

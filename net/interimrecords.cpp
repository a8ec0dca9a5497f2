/*
 * Defines the interim record tables, and clearinterimrecords empties them all and the car-offer
 * count, then sets each player's typed-line event to -1.
 */
#include "net/interimrecords.h"

#include <cstring>

namespace qv {

playerextra playerextras[maxplayers];
mission missions[maxcorporations][missionspercorporation];
stock stocks[maxcorporations];
caroffer caroffers[maxcaroffers];
int numofcaroffers = 0;

void clearinterimrecords() {
  memset(playerextras, 0, sizeof playerextras);
  // This runs after the memset, because -1, not the memset's 0, means no replacement event has
  // been written yet.
  for (playerextra &p : playerextras) p.typedlineevent = -1;
  memset(missions, 0, sizeof missions);
  memset(stocks, 0, sizeof stocks);
  memset(caroffers, 0, sizeof caroffers);
  numofcaroffers = 0;
}

}  // namespace qv

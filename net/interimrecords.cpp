#include "net/interimrecords.h"

#include <cstring>

#include "world/itemtypes.h"

namespace qv {

item items[maxitems];
playerextra playerextras[maxplayers];
mission missions[maxcorporations][missionspercorporation];
stock stocks[maxcorporations];
caroffer caroffers[maxcaroffers];
int numofcaroffers = 0;

void clearinterimrecords() {
  memset(items, 0, sizeof items);
  for (item &it : items) it.keyobject = -1;
  memset(playerextras, 0, sizeof playerextras);
  for (playerextra &p : playerextras) p.typedlineevent = -1;
  memset(missions, 0, sizeof missions);
  memset(stocks, 0, sizeof stocks);
  memset(caroffers, 0, sizeof caroffers);
  numofcaroffers = 0;
}

void unbindkeys(int object) {
  for (item &it : items)
    if (it.active && it.type == itemkey && it.keyobject == object) it.keyobject = -1;
}

}  // namespace qv

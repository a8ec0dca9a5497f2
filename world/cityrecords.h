// The game records that the city build fills: lots, the corporations' bases and vehicle
// spawn slots, the factory points and the billboard's price. The game rules that use
// them live elsewhere in gameplay.
#pragma once
#include "world/props.h"

namespace qv {

enum lotkind : int {
  lotnone = 0,
  lotdealership = 2,
  lotoffice = 3,
  lotconveniencestore = 4,
  lotbank = 5,
  lothospital = 6,
  lotgunshop = 7,
  lotburgershop = 8,
};

constexpr int maxlots = 256;
constexpr int maxlotspawnpoints = 64;
constexpr int maxlotoffers = 8;

struct lotspawnpoint {
  float position[3];
  int kind;
};
struct lotoffer {
  int type;
  int price;
  int colour;
};
struct lot {
  int kind;  // lotkind
  float corner[3];  // the reference corner
  // The box, the lot's prop (-1 none), the prop's cell and its level count, laid out as
  // getlotprop (world/props.h) reads them.
  lotpropfields propfields;
  int roads[2];  // the two nearby roads, -1 none
  int spawncount;
  lotspawnpoint spawnpoints[maxlotspawnpoints];
  float itempoint[3];
  int offercount;
  lotoffer offers[maxlotoffers];
  float carpoint[3];  // the dealership's
};
extern lot lots[maxlots];
extern int numoflots;
// The next lot, cleared with its prop -1 and its roads -1: its index, or -1 when full.
int createlot();

constexpr int maxcorporations = 8;
constexpr int maxvehicleslots = 64;
struct vehicleslot {
  int used;  // 0 until a vehicle is parked there
  float position[3];
  float rows[9];
};
// The base fields of a corporation; its two door cells are corporationdoors
// (world/world.h).
struct corporation {
  float baseboxmin[3], baseboxmax[3];
  float hqboxmin[3], hqboxmax[3];
  float baseangle;  // radians
  int numofvehicleslots;
  vehicleslot vehicleslots[maxvehicleslots];
  int manager;  // player, -1 none
};
extern corporation corporations[maxcorporations];
// Appends a vehicle spawn slot to a corporation: its index, or -1 when the corporation
// does not exist or its slots are full.
int addvehicleslot(int corp, const float *position, const float *rows);

constexpr int maxfactorypoints = 2;
struct factorypointlist {
  int count;
  float positions[maxfactorypoints][3];
};
extern factorypointlist factorypoints;

struct billboardrecord {
  char text[17];
  int price;  // the convenience store's fourth offer
};
extern billboardrecord billboard;

}  // namespace qv

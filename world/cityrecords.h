// The game records that the city build fills: sites, the corporations' bases and vehicle
// spawn slots, the factory points and the billboard's price. The game rules that use
// them live elsewhere in gameplay.
#pragma once
#include "world/props.h"

namespace qv {

enum sitekind : int {
  sitenone = 0,
  sitedealership = 2,
  siteoffice = 3,
  siteconveniencestore = 4,
  sitebank = 5,
  sitehospital = 6,
  sitegunshop = 7,
  siteburgershop = 8,
};

constexpr int maxsites = 256;
constexpr int maxsitespawnpoints = 64;
constexpr int maxsiteoffers = 16;

struct sitespawnpoint {
  float position[3];
  int kind;  // facing 0..3: yaw 0, pi/2, pi, -pi/2
};
// An item type, or for a dealership an object type, with its price and colour.
struct siteoffer {
  int type;
  int price;
  int colour;
};
struct site {
  int kind;  // sitekind
  float corner[3];  // the reference corner
  // The box, the site's prop (-1 none), the prop's cell and its level count, laid out as
  // getsiteprop (world/props.h) reads them.
  sitepropfields propfields;
  int roads[2];  // the two nearby roads, -1 none
  int spawncount;
  sitespawnpoint spawnpoints[maxsitespawnpoints];
  float itempoint[3];
  int offercount;
  siteoffer offers[maxsiteoffers];  // what the shop menu sells (entry n = offer n - 1)
  int carcounter;     // dealership: 0..7, the next delivery place
  float carpoint[3];  // dealership: the first delivery place
};
extern site sites[maxsites];
extern int numofsites;
// The next site, cleared with its prop -1 and its roads -1: its index, or -1 when the
// table is full (the city build then makes no more sites).
int createsite();

constexpr int maxcorporations = 8;
constexpr int maxvehicleslots = 64;
struct vehicleslot {
  int used;  // 0 until a vehicle is parked there
  float position[3];
  float rows[9];
};
constexpr int missionspercorporation = 16;
struct mission {
  int active, kind, disktype;
  int firstcorporation, secondcorporation;  // the holder corporation; the second unused (0)
  int value;
  int deadline;  // world-clock time
  int site;      // -1 none; an office site, or 255 for a limousine
  int cash;      // the cash the mission provides
  int dealid;    // shared by the missions of one deal
  int disk;      // the disk item
  int cashcap;   // a bidder's cash limit on completion
  float completerfactor, otherfactor;  // price changes of the completer and the other parties
};
// A corporation: its base, filled by the city build, and what the game rules keep of it.
// Its two door cells are corporationdoors (world/world.h).
struct corporation {
  float baseboxmin[3], baseboxmax[3];
  float hqboxmin[3], hqboxmax[3];
  float baseangle;  // radians; spawns face baseangle - pi/2
  int membercount;  // players of its team with a human, recounted every tick
  int manager;      // the world game's manager player, -1 none
  mission missions[missionspercorporation];
  int numofvehicleslots;
  vehicleslot vehicleslots[maxvehicleslots];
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

constexpr int billboardtextsize = 16;  // 15 characters and a terminator
struct billboardrecord {
  char text[billboardtextsize];
  int price;  // the convenience store's fourth offer; 10000 at the first round, at most 1000000
};
extern billboardrecord billboard;

}  // namespace qv

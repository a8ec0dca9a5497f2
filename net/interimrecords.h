// The fields of records whose subsystems are not built yet (items, the player's look,
// shares and saved typed line, missions, stocks, the dealership's car
// list), as far as the event writers and the event filter read them. Each owner takes
// its record over when it is built and the writers then read it there.
#pragma once
#include "gameplay/gameplay.h"
#include "physics/bodies.h"
#include "world/cityrecords.h"

namespace qv {

constexpr int maxitems = 1024;
struct item {
  int active;
  int type;       // item type, 0..29
  int holder;     // human, -1 none
  int container;  // item, -1 none
  int slot;
  float position[3];
  int phonestate;    // 0 idle, 1 dialling, 2 ringing or calling, 3 talking
  int shownnumber;   // the number the phone shows
  int phonedisplay;  // the phone's two-bit display field
  int keyobject;     // a Key's car, -1 none
};
extern item items[maxitems];

constexpr int typedlinesize = 64;
struct playerextra {
  int eyecolour, skin, hair, fancysuit, sunglasses;
  int shares;
  // The line as typed when the chat filter replaced it (empty: none), and the message
  // event that carries the replacement (its number and tick; number -1 until written).
  char typedline[typedlinesize];
  int typedlineevent, typedlinetick;
};
extern playerextra playerextras[maxplayers];

constexpr int missionspercorporation = 16;
struct mission {
  int active, kind, disktype;
  int firstcorporation, secondcorporation;
  int value;
  int deadline;  // ticks
  int site;      // -1 none
  int cash;      // the cash the mission provides
};
extern mission missions[maxcorporations][missionspercorporation];

constexpr int numofstocks = 5;
struct stock {
  float price;
  int shownprice;
};
extern stock stocks[maxcorporations];

constexpr int maxcaroffers = 16;
struct caroffer {
  int objecttype, colour, price;
};
extern caroffer caroffers[maxcaroffers];
extern int numofcaroffers;

// Empties every interim record (typed-line events -1, Keys bound to no car).
void clearinterimrecords();

// Every Key bound to the object is left bound to no car (the vehicles' unbindkeys hook).
void unbindkeys(int object);

}  // namespace qv

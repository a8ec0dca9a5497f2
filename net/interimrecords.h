// The fields of records whose subsystems are not built yet (the player's look,
// shares and saved typed line, missions, stocks, the dealership's car
// list), as far as the event writers and the event filter read them. Each owner takes
// its record over when it is built and the writers then read it there.
#pragma once
#include "gameplay/gameplay.h"
#include "physics/bodies.h"
#include "world/cityrecords.h"

namespace qv {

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

// Empties every interim record (typed-line events -1).
void clearinterimrecords();

}  // namespace qv

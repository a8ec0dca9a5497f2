// Corporations and their stocks: the share trade, income and the 5-for-1 split, the
// penalties for a death and for hurting an innocent, the world game's manager posts and
// the money board's rows. The corporation record itself is filled by the city build
// (world/cityrecords.h).
#pragma once
#include "gameplay/gameplay.h"
#include "world/cityrecords.h"

namespace qv {

constexpr int numofstocks = 5;
constexpr int numofteams = 8;
constexpr int civilianteam = 7;
extern const char *const teamnames[numofteams];
extern const float teamcolours[numofteams][3];

struct stock {
  int pool;      // issued shares
  float price;   // dollars per share
  float roundstartprice;  // the shown price at the round's start
  int shownprice;  // the price truncated, refreshed with every stock event
  int funds;       // the corporation's cash from its Transaction bids
};
extern stock stocks[numofstocks];

// The corporation car list (a menu no choice opens yet; the car-offer event reads it).
constexpr int maxcaroffers = 16;
struct caroffer {
  int objecttype, colour, price;
};
struct carlistrecord {
  int count;
  caroffer entries[maxcaroffers];
};
extern carlistrecord carlist;
// Missions scheduled so far (the statistics file reports it).
extern int numofmissions;

// 1 for a player in corporations 0..4.
int ismember(int player);
// The largest share cap: 10 times the second-largest pool, at least 10000.
int sharecap();
void buystock(int player, int n);
void sellstock(int player, int n);
void sellallstock(int player);
// The price one share sells at: the price less the cash the corporation's open missions
// have promised beyond its funds, never below 0.
float sellingprice(int corporation);
void corporationincome(int corporation, int amount);
// Above 500 the price splits 5 for 1: the price falls to a fifth and every member's
// shares (and the pool) grow fivefold; not while the pool or a member's shares would then
// pass what an int holds.
void splitstock(int corporation);
void deathpenalty(int player);
void shooterpenalty(int player, int damage);
// The member count of every corporation: its players with a human.
void recountmembers();
// The world game's manager post of a corporation without one.
void setmanager(int corporation, int player);

// The money board: the rows of one column (0..2 the corporations, 3 the civilians),
// sorted by worth from high to low, ties in index order; the worth drawn is stored in
// each player's board worth. Returns the row count.
struct boardrow {
  int player;
  int worth;
};
int moneyboardcolumn(int column, boardrow *rows, int maxrows);
// The price text of a column's header ("$/i", "$/i(+/i%)", "$/i(/i%)", "$/i(Split)")
// into out with the figures as text; the intermission shows the change.
void moneyboardprice(int column, char *out, int size);

}  // namespace qv

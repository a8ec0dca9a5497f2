// What the game rules do with the sites the city build made: the zone tests and the
// server menus they open, the shops' offers and restocking, purchases, selling a car
// back and the corporations' cars.
#pragma once
#include "world/cityrecords.h"

namespace qv {

constexpr int maxbillboardprice = 1000000;
constexpr int maxpurchases = 10;  // per period
constexpr int maxcars = 3;        // per period
constexpr int carsperdealership = 8;

// 1 when min - margin <= p < max + margin on x, y and z.
int inbase(const float *point, int corporation, float margin);
int insitebox(int site, const float *point, float margin);
int inheadquarters(const float *point, int corporation, float margin);

// Opens the menu of the zone the player's human stands in (menu 9 a dealership, 10 a
// shop, 13 a bank, 3 the own base) when no menu is open; outside every zone the menu
// closes.
void findzone(int player);
void restockcardealers();
void stockgunshops();
// The billboard of the first round: "Buy Stuff" at 10000, and every convenience store's
// billboard offer at that price.
void resetbillboard();

// Purchases from the menu site's offers (entry 1-based). Nothing is charged unless what
// was bought exists.
void buyservice(int player, int entry, const char *text);
void buyfromsite(int player, int entry);
void buysiteitem(int player, int entry);
void buycar(int player, int entry);
// A menu choice of the shop menu (10) or the key menu (11): dropped unless menuid is the
// player's open menu.
void shopchoice(int player, int menuid, int choice, const char *text);
void sellvehiclekey(int player);
// What a dealer pays for the Key of a whole vehicle of the type.
double vehiclekeyvalue(int objecttype);
// A corporation vehicle on the first free slot of its base's garage hall; a helicopter on
// the first free helicopter spot of its base's yard instead, or when those are all taken on
// the free spot nearest its base in the yard of a base no team of the round has, and only
// with none left there in another team's yard. The object, or -1.
int spawnteamvehicle(int objecttype, int corporation, int colour);
// Tells every peer of a player's money after it changed hands (and of its finances in the
// game that keeps them).
void paid(int player);
// Offers the item to the human's places first..last in order; left where it is when none
// takes it.
void offeritem(int item, int human, int first, int last);

}  // namespace qv

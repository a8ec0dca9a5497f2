// Bots: player records with the bot flag whose control record the simulating process
// writes every tick (updatebotinput, gameplay/gameplay.h), exactly where a client's packet
// would. Three kinds, all in team 6: traffic drivers, the guards of an office
// acquisition and the crew of a limousine carrying a disk. The street drivers' road
// following is here too.
#pragma once
#include "gameplay/gameplay.h"

namespace qv {

constexpr int botteam = 6;

// Guards (2 to 5, never more than the office's spawn points) and the disk at an office
// site: the disk item, or -1 when nothing was made (a site that is not an office, an
// office without spawn points, a full item table); the caller then makes no deal.
int spawnmissionguards(int site, int disktype, int deadline);
// n traffic drivers in cars on random roads (nothing without roads).
void spawntraffic(int n);
// A limousine with its driver, a Key, the disk in a Briefcase and 1 to 3 armed passengers
// on a random road: the disk item, or -1 when nothing was made (no roads, full tables).
int spawnlimo(int disktype, int deadline);

// Perception of the bot's human h: tracks the enemies it sees, lets the unseen fade and
// picks the current target.
void botspotenemies(int player, int human);

// The street driver: writes the control record of a bot in seat 0 of a car for this tick
// (gear column and lever, steering, throttle or brake) from its route.
void updatebotdriver(int player, int object);
// Plans the route point after the current one: the exit to take at the intersection
// ahead, toward the target intersection (redrawn at random when reached).
void chooseturn(int player);

// The control record's words as a car reads them.
enum botcontrolword : int {
  controlcolumn = 0, controlsteering = 1, controllever = 2, controlthrottle = 3,
  controlyaw = 4, controlpitch = 5,
};

}  // namespace qv

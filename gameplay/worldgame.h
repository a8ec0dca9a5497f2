// The world game: working days from 08:00 to 18:00 on the game clock, players and their
// cars kept over the night, joining and quitting corporations, managers, deals through
// the day and the half-hourly announcements.
#pragma once

namespace qv {

constexpr int worldhour = 216000;
constexpr int daystart = 1728000;  // 08:00
constexpr int noon = 2592000;
constexpr int dayend = 3888000;    // 18:00
constexpr int quitholdticks = 180;
constexpr int quitinputbit = 0x40000;
constexpr int maxnewspapers = 8;

// The cars kept over the night: filled at the day's end with the cars whose Keys are
// carried, recreated at the next day's start.
constexpr int maxkeptcars = 256;
struct keptcar {
  int type, colour;
  int newobject, oldobject;
  float position[3];
  float rows[9];
};
struct keptcarlist {
  int count;
  keptcar cars[maxkeptcars];
};
extern keptcarlist keptcars;
extern int worldclockstep;  // clock units per tick, 10

void resetworldgame();
// Keeps the car (once) for the next day: 0 when the list is full.
int keepcar(int object);
void updateworld();
// The world game's part of the round start on the host: kept cars and players back,
// managers re-announced, doors.
void worldgamestartround();

}  // namespace qv

// Who simulates and the state of the running game: the process's role, the game and
// round counters, the world clock and the device capability flags.
#pragma once

namespace qv {

// ---- Per program ----

extern int quit;  // set by a quit event; ends every screen loop
// Device capabilities. Code reached from a tick that would touch GL or AL does nothing
// while the matching flag is 0, so the simulation runs without a window.
extern int hasglcontext;
extern int hasaudiodevice;

// ---- Per game ----

extern int isserver;     // 1 when this process simulates the world
extern int gamemode;     // 0 practice, 1 building editor, 2 practice variant, 3 rounds, 4 world game
extern int insession;    // 1 between the start and the end of a game
extern int gamestate;    // 0 playing, 1 in-game menu, 2 leaving, 3 link lost
extern int localplayer;  // the player this process controls, -1 the free camera

// ---- Per round ----

extern int tickcount;    // the host's tick counter
extern int roundticks;   // ticks since the round began
extern int worldclock;   // the game clock, 216000 units per game hour
extern float sunangles[2];

}  // namespace qv

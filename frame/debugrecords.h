// Developer records that every subsystem may write: the watch table, the debug line and
// point lists the renderer draws, the flags the hot keys toggle and the network counters.
// Everything records only when the build's debug switch is on; the routines stay callable
// from everywhere.
#pragma once

namespace qv {

constexpr int debugswitch = QUORVANE_DEBUG;

// Watch table.
constexpr int maxwatches = 128;
constexpr int watchnamesize = 32;
struct watchrecord {
  int kind;  // 0 integer, 1 float
  int value;
  float fvalue;
  char name[watchnamesize];
};
extern watchrecord watches[maxwatches];
extern int numwatches;
void debugvalue(const char *name, int value);
void debugfloat(const char *name, float value);

// Line and point lists, emptied at the start of every tick body.
constexpr int maxdebuglines = 4096;
constexpr int maxdebugpoints = 8191;
struct debugline {
  float from[3], to[3];
};
struct debugpoint {
  float position[3];
  float r, g, b;
  float radius;
};
extern debugline debuglines[maxdebuglines];
extern debugpoint debugpoints[maxdebugpoints];
extern int numofdebuglines, numofdebugpoints;
// Three segments through the point along x, y and z; refused from 4093 lines on.
void debugbox(const float *point, float size);
// A point with the colour 0xRRGGBB; refused when 8191 points are held.
void emptystub(const float *point, float radius, int colour);

// Flags the hot keys toggle.
extern int debugpage;        // 0 no overlay, 1..5
extern int debugdraw;        // debug drawing in the 3D view
extern int renderdebug;      // the second render debug flag
extern int debugtoggle1;     // "Toggle 1"
extern int debugtoggle2, debugtoggle3;
extern int cheat;            // "Cheat", read by the game HUD
constexpr int numdebugints = 16;
extern int debugints[numdebugints];

// Network counters for overlay page 5, kept by the network code.
struct debugnetcounters {
  int connections, packetsize, maxpacketsize, objpacketsize, conn0bytes;
};
extern debugnetcounters netcounters;

}  // namespace qv

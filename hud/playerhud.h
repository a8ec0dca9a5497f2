// The local player's HUD: hands, belt, status lines, phone hints, vehicle instruments,
// the held door and the crosshair; the city map of the info page; the chat bubbles over
// speakers and the help hints. Every routine here first lays out what it draws (texts,
// boxes, lines, dials) in a plain record that a test reads without a window, then draws
// that record with the 2D routines.
#pragma once
#include "hud/hud.h"  // infopage

namespace qv {

// The HUD's team colours, by team (the money board has its own).
extern const float teamcolour[8][3];

// What the HUD needs of the program above it: the human the spectator camera follows
// (-1 none). Filled at start-up; an empty entry means none.
struct playerhudhookrecord {
  int (*spectatedhuman)();
};
extern playerhudhookrecord playerhudhooks;

// The item codes the game rules mirror into a player's places (0 right hand, 1 left
// hand, 2..6 belt slots): bits 0..7 the item type, above them a gun's magazine state or
// a magazine's rounds. heldcode: the first code of a place, -1 when it is empty, the
// player or place is out of range or the type unknown.
int itemtypeofcode(int code);
int heldcode(int player, int place);
int codeisgun(int code);

// ---------------------------------------------------------------------------
// The player HUD as a list of primitives on the 1024 x 640 virtual screen.

enum : int { hudtextkind, hudbox, hudline, huddial };
struct hudprimitive {
  int kind;
  float x, y;
  // hudbox: width, height; hudline: the end point; huddial: radius, needle angle.
  float a, b;
  float size;  // text size
  int flags;   // printtext / drawimage alignment flags
  float r, g, bl, alpha;
  char text[64];  // printed as it stands (no "/" codes)
};
constexpr int maxhudprimitives = 128;  // room for full hands and belt slots and every instrument
struct playerhudlayout {
  int mapshown;  // 1: the city map is drawn first, centred on maphuman
  int maphuman;  // -1 none
  int count;
  hudprimitive entries[maxhudprimitives];
};
// Lays out the HUD of player p as drawplayerhud draws it. Indices read from the tables
// (the player's human, its items, vehicle and item types) are checked: anything out of
// range or inactive is treated as absent.
void layoutplayerhud(int p, playerhudlayout &out);

// The needle angles of the car's dials (radians from straight up, clockwise): the
// speedometer from the vehicle's speed in units per tick (a full turn per 180 mph, zero
// at -3/4 pi) and the rev counter from the engine's revolutions per minute (half a turn
// per 5000).
float speedometerangle(float unitspertick);
float revcounterangle(float revolutions);
// The distance of drawdisc's point k (0..64) from its centre, in radii: 1.75 at the start
// angle, tapering back to the circle over three steps on each side.
float discpointradius(int k);

// Segment k (0..63) of drawcircle's circle, from its point k to its point k + 1 (x0, y0,
// x1, y1); point k lies at angle k 2 pi / 64.
void circlesegment(float x, float y, float radius, int k, float out[4]);
// Line segments (x0, y0, x1, y1 each) in one colour, smoothed, as drawcircle draws.
void drawsegments(const float (*segments)[4], int count, float r, float g, float b, float a);
void drawcircle(float x, float y, float radius, float r, float g, float b, float a);
void drawdisc(float x, float y, float radius, float r, float g, float b, float a, float start);
void drawdial(float x, float y, float radius, float angle);

// ---------------------------------------------------------------------------
// The city map.

struct citymapview {
  float scale;      // 0.25, or 0.125 while H is held
  float extent;     // half the visible side in map units (512 x scale)
  float centre[2];  // map point at the middle of the view, clamped
};
// Map point of a world point: ((x - 128) / 4, (z - 128) / 4).
void citymappoint(float x, float z, float out[2]);
// The view centred on a world point (x, z), closer while `closer` is set.
citymapview citymapviewat(float x, float z, int closer);
// A road's label: its map point and whether it is written vertically; 0 when the road or
// one of its intersections is out of range. The name is written centred on the point at
// this size in map units.
constexpr float citymapstreetnamesize = 6;
int citymaproadlabel(int road, float point[2], int *vertical);
// The street names as the map writes them: each name's box in map units (x0, y0, x1, y1:
// its text size across, its width along the road) and the road it names.
constexpr int maxcitymapnames = 512;
struct citymapnamerecord {
  int count;
  float boxes[maxcitymapnames][4];
  int roads[maxcitymapnames];
};
void citymapnames(citymapnamerecord &out);
// Whether the segment from a to b passes through the box (x0, y0, x1, y1) grown by `room`.
int segmentmeetsbox(const float *a, const float *b, const float *box, float room);
// A base's rings: the outer one always, the inner one while its corporation has members.
constexpr float citymapouterring = 16, citymapinnerring = 12;
// How far (map units) a ring keeps from a street name's box.
constexpr float citymapnamegap = 1;
// The ring of `radius` about a map point as the map draws it: drawcircle's 64 segments
// less those that come within citymapnamegap of a street name, so that the name is
// written on the map's ground, whole. Fills up to 64 segments; returns the count.
int citymapring(const float centre[2], float radius, const citymapnamerecord &names, float out[64][4]);
// The map point of corporation c's base: its base box's middle.
void citymapbasepoint(int c, float out[2]);
// Recounts the members of corporations 0..7 from the active players in teams 0..4.
void citymapmembers();
// Draws the map centred on human h (-1: on the camera, without a marker).
void drawcitymap(int h);
// Whether the frame draws the local player's city map (the info page shown, no menu
// over it, the HUD on, a round state that shows the HUD): the hints at the left ("Press
// Tab for Menu" and the help lines) then keep off the screen, which the map and the
// info page fill above the status lines.
int citymaponscreen();

// ---------------------------------------------------------------------------
// Chat bubbles and help hints.

struct chatbubble {
  int line;          // the chat ring slot
  float x, y;        // centre on the virtual screen
  float size;        // text size
  float width;       // text width at that size
  float r, g, b, a;  // the text's colour and alpha
  float boxshade;    // 1 white (speaker in front), 0.75 grey (behind, pinned to the edge)
  float boxalpha;
};
constexpr int maxchatbubbles = 256;
// The bubbles of the chat ring from the newest line to the oldest, for the current
// camera. A line whose speaker (human or phone item) is out of range or inactive shows
// nothing. Returns the count.
int layoutchatbubbles(chatbubble *out, int max);

// The help lines for the local player: the first is "Press F1 to toggle help" at y 64,
// the hints follow from y 112 one every 24, at x 16. Returns the count (0 without a local
// player).
struct helpline {
  const char *text;
  float x, y;
};
constexpr int maxhelplines = 8;
constexpr float helplinesize = 24;
// The lines where they stand without the map or a menu; layouthelphints gives none while
// the city map is on the screen, and moves them right of the buttons on the screen (the
// server menu's column) when a line would meet one and the column fits the screen there.
int helphintlines(helpline *out, int max);
int layouthelphints(helpline *out, int max);

}  // namespace qv

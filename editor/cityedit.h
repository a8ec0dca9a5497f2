// The city editor's state and its edit operations on the city description (street nodes,
// streets, the ground map and the building placements). Each operation takes the cursor
// in view units, so it runs without the editor's window loop.
#pragma once
#include <cstdint>

#include "world/citydesc.h"

namespace qv {

enum cityeditstate : int { citystatestreet = 0, citystatesidewalk = 1, citystatebuilding = 2 };

constexpr int cityeditmessagesize = 96;

struct cityeditorrecord {
  int state;
  int firstnode, hovernode;  // street nodes, -1 none
  int selectedstreet;        // the street the "Name" field edits, -1 none
  int shape;                 // 0..8, the sidewalk shape buttons
  int selectionactive;
  int selection[2][2];  // two corner tiles (x, z)
  int buildingtype;     // index into the building type table
  int buildingturns;    // 0..3
  int view[4];          // x, y, width, height on the virtual screen
  float centre[3];      // camera centre
  float zoom;           // half the visible width in view units, 2..256
  float aspect;
  int previewshown;  // the placement after the last one holds a preview this frame
  int savefailed;    // the last leave could not write the city file
  char message[cityeditmessagesize];  // a line shown under the title, "" none
};
extern cityeditorrecord cityedit;

// A building file the placements can name: its name and the sizes its header gives.
constexpr int maxbuildingtypes = 1024;
struct citybuildingtype {
  char name[citybuildingnamesize];
  int32_t sizex, sizez, floors;
};
extern citybuildingtype buildingtypes[maxbuildingtypes];
extern int numofbuildingtypes;

// Lists "data/building/*.qvb" into the type table (headers only) and gives every placement
// the type whose name equals its own (the last match; unmatched ones keep theirs).
void loadbuildingtypes();
// Gives every placement its type by name from the current table.
void matchbuildingtypes();

// The first street node whose ground distance from (x, z) is at most radius, or -1.
int findnodenear(float x, float y, float z, float radius);
// Removes a node, every street at it, and renumbers the last node into its place.
void deletestreetnode(int node);
// The last street whose midpoint lies within 2 of (x, z) in both axes, or -1.
int streetnear(float x, float z);
// Street s takes the name of every street that continues it in a straight line (the last wins).
void namecontinuedstreet(int s);

// Where a street's name (width by height on the screen) is printed in the view rectangle
// view (x, y, w, h): at the middle of the part of the street from a to b (screen points)
// that lies in the view, moved inward until the whole name lies in the view. 0 when no
// part of the street lies in the view.
int streetlabelplace(const float *a, const float *b, float width, float height, const int *view, float *out);

// Street state, with the cursor already moved by the camera centre plus 0.5.
void streethover(float x, float z);
void streetleftpress(float x, float z, int dotheld);
void streetrightpress(float x, float z);

// Sidewalk state. Surface 2 with key 5, else 1 with key 6, else 0.
int sidewalksurface(int key5held, int key6held);
// The tile a left click paints: piece 0 none or the first of keys 1, 2, 3, 4, 7 held
// (1..4, 7), shape 0..8.
int sidewalktile(int piece, int shape, int surface);
// The selection's tiles from the smaller corner up to (not including) the larger corner's
// row and column: painted (E) with the current shape and surface, or cleared.
void paintselection(int surface);
void clearselectiontiles();
// The selection's corners in tile order; 0 when no selection is active.
int selectionbounds(int *x0, int *z0, int *x1, int *z1);

// Building state: the footprint size of a placement (its type's sizes, exchanged for odd
// turns; 0 for an unknown type).
void placementsize(const citybuilding &b, int *sizex, int *sizez);
// Fills the record after the last placement as the preview at (trunc x, 6, trunc z): 1
// when shown; 0 (no preview) without building types or when the table has no spare record.
int setbuildingpreview(float x, float z);
// Makes the preview a placement: 1 when placed (its type has a footprint).
int placepreviewbuilding();
// Removes every placement whose footprint holds (x, z): the number removed.
int removebuildingsat(float x, float z);
// Raises or lowers the building type (kept in the table) and the quarter turn (wraps).
void stepbuildingtype(int step);
void stepbuildingturn(int step);

// Wheel notches: up zooms in, down out, by 1 each, kept in 2..256.
void zoomcityview(int wheelup, int wheeldown);
// The cursor relative to the camera centre, for a mouse position on the virtual screen.
void cityviewcursor(int mousex, int mousey, float *x, float *z);
int mouseincityview(int mousex, int mousey);

// Writes the city file on leaving: 1 when written; else the message line says so and
// savefailed is set.
int savecityedits();

}  // namespace qv

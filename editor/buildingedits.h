// The building editor's state and its edit operations on the edited template: the brush,
// placing and erasing cells, floors, sizes, the selection, the pickers, spots and the
// material and piece name lists. Nothing here draws; the screen loop, the views and the
// tests call these.
#pragma once
#include <cstdint>

#include "world/buildingfile.h"

namespace qv {

// One picker beside the view: the wheel over it steps its target through min..max-1.
struct pickertile {
  int kind;  // 0 building material, 2 building piece, 3 library material, 4 library piece
  float x, y, w, h;
  int *target;
  int min, max;
  int value;
};
constexpr int maxpickertiles = 16;

enum buildingeditorstates : int { editblock = 0, editedge = 1, editarea = 2, editobject = 3 };
enum buildingblockmodes : int { blocksolid = 0, blockinteriorspec = 1, blockexteriorspec = 2 };

// The longest building file name the editor takes: a listed name fits whole.
constexpr int buildingfilenamesize = buildingnamesize;

struct buildingeditorstate {
  int state;
  char filename[buildingfilenamesize];
  int blockmode;
  int exteriorpiece, interiorpiece;
  int turn;  // 0..3
  int edgebrush;
  int edgeorientation;  // 1 along z (a column line), 0 along x (a row line)
  int texset;
  int decorcolours[4];
  int palette;
  int brush[16];  // material name indices per cell slot
  int floorflag;
  int selecting;
  int selection[4];  // column, row of the first corner; column, row of the second
  int column, floor, row;
  float columnfraction, rowfraction;  // folded distances to the nearest cell lines
  int area;
  int view[4];  // x, y, w, h on the virtual screen
  float centre[3];
  float rows[9];
  float zoom, aspect;
  int numpickers;
  pickertile pickers[maxpickertiles];
  int piecemap[maxbuildingpieces];  // piece name index -> block model id
  int holdoff;                      // the left button counts as up until released
  uint32_t stepclock;
  int leftpress;  // left button went down this frame (after the hold-off)
  char message[160];  // a line shown over the view (a failed save)
};
extern buildingeditorstate buildingedit;

// Defaults of the view and the brush, and the edited template's sizes 24, 24, 32.
void initbuildingeditorview();

// The brush's value and interior for the block mode.
void buildingbrush(uint32_t *value, uint32_t *interior);
// Writes the brush into one cell / empties it, keeping the walls around it sound.
void placebuildingcell(int column, int floor, int row, uint32_t value, uint32_t interior);
void erasebuildingcell(int column, int floor, int row);
// The world position of a cell's corner as the editor game stamps the building.
void buildingcellposition(int column, int floor, int row, float *position);

// Size and floor changes; sizes stay in 1..63 and floors in 1..63.
void setbuildingsize(int sizex, int sizez);
void setbuildingfloors(int floors);
// The current floor one down (up 0) or up (up 1); with copy the floor just left is
// copied onto the new one (never onto floor 63).
void changebuildingfloor(int up, int copy);
void copybuildingfloor(int from, int to);

// Over every selected cell of the current floor: 'E' places the brush, 'T' takes the
// brush materials, 'U' the brush decor, 'D' erases.
void editbuildingselection(int what);
// G: the cell's piece, texture set, materials and decor into the brush.
void pickbuildingcell(int column, int floor, int row);
// A left click on a spot: item spot (spawn 0) or arrival spot (spawn 1) 1, 2, 3, 4, 1.
void advancebuildingspot(int column, int floor, int row, int spawn);
void clearbuildingspot(int column, int floor, int row, int spawn);
// The brush decor word.
uint32_t buildingbrushdecor();

// The picker list of the state, rebuilt every frame.
void buildbuildingpickers();
// The mouse's pickers, cursor, sizes, edge orientation, area drag and zoom of one frame.
void updatebuildingcursor();

// The material and piece maps of the editor.
void mapbuildingpieces();
// Name list edits: 1 when done, 0 when refused (index out of range, list full or empty).
int insertbuildingmaterial(const char *name, int index);
int deletebuildingmaterial(int index);
int replacebuildingmaterial(const char *name, int index);
int appendbuildingpiece(const char *name);

// The keys of one frame (states, floors, sizes, turns, texture sets, decor, the
// selection keys); F5 and F6 are left to the screen.
void buildingeditorkeys();
// The mouse over the view in one frame, by state.
void buildingeditormouse();
// The panning steps due by now.
void buildingeditorpan(uint32_t now);

// "New Building": file name "newbuilding", sizes 24, 24, 4, no cells, no pieces and the
// material list "concrete".
void newbuildingtemplate();
// A listed file picked in the building menu: 1 when the name is taken into the file name
// field and the file read (a name too long or holding "/", "\\" or ".." is refused).
int pickbuildingfile(const char *name);

// Leaving: saves under the file name field and stamps the building into world 0 again.
// 1 when the file was written; 0 leaves a line in buildingedit.message (the building is
// stamped either way).
int savebuildingedit();
void restampbuilding();

}  // namespace qv

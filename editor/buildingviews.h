// The building editor's drawing: the view of one floor, the cells as tiles, the piece
// preview and the overlays; and the two list pages (materials, pieces).
#pragma once

namespace qv {

void drawbuildingeditorframe();
void drawbuildinggrid();
void drawbuildingcell(int column, int floor, int row);
void drawtilepreview(int model, int interior, int column, int floor, int row, float r, float g, float b, float a);
void drawmodelpreview(int model, int interior, float x, float z, float r, float g, float b, float a);
void drawfloorquad(int slot, float x, float z, float width, float depth, float r, float g, float b, float a);

// The building menu's place of listed file i: columns of 23 from (4, 64), 224 apart.
void buildingfileplace(int index, float *x, float *y);

// The list pages: each runs until "Exit" (or Escape) or quit.
void editmateriallist();
void editpiecelist();

// Called after every frame of the building editor, the list pages and the building menu
// with the frame's number; tests drive the screens through them.
extern void (*buildingeditorhook)(int pass);
extern void (*buildinglisthook)(int pass);
extern void (*buildingmenuhook)(int pass);

}  // namespace qv

// The editors and debug screens the main menu and the game loop open.
#pragma once

namespace qv {

void initbuildingeditorview();
void initcityeditorview();
void buildingmenu();
void buildingeditor();
void cityeditor();
void modeltestmenu();
void accountlistmenu();

// ---- Building editor ----
// The game loop the building menu runs for the editor game (the program shell sets it;
// with none set, picking a building only loads it).
extern void (*editorgameloop)();

// City editor and debug screens: called every pass after the screen read the keyboard
// and mouse and before its buttons update (tests script the input here); empty does
// nothing.
extern void (*editorscreenhook)(int pass);
// The city editor's leave: the city file written (1), then the city, its map texture and
// its shadows rebuilt. A failed write keeps the editor open with a line saying so.
int leavecityeditor(int force);
// The game modes the city editor opens in: practice games only, so that a host's city
// never parts from its clients'.
int cityeditorallowed(int mode);
// The model test screen's picking and dragging of one frame, from the mouse.
void modeltestdragvertices();
// The city editor's per-frame input, and its frame (drawn, not swapped).
void cityeditorinput();
void drawcityeditor();

}  // namespace qv

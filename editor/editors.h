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

}  // namespace qv

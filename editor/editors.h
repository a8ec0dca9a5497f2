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

}  // namespace qv

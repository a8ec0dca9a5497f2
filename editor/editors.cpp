#include "editor/editors.h"

namespace qv {

// Empty until the editors land.
void initbuildingeditorview() {}  // editors: building editor view defaults
void initcityeditorview() {}      // editors: city editor view defaults
void buildingmenu() {}            // editors: the building list
void buildingeditor() {}          // editors: the building editor
void cityeditor() {}              // editors: the city editor
void modeltestmenu() {}           // debug screens: model test
void accountlistmenu() {}         // debug screens: account list

}  // namespace qv

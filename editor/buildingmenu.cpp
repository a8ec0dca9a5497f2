#include "editor/editors.h"

namespace qv {

void buildingmenu() {}  // editors: the building list

}  // namespace qv

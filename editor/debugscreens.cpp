#include "editor/editors.h"

namespace qv {

void modeltestmenu() {}    // debug screens: model test
void accountlistmenu() {}  // debug screens: account list

}  // namespace qv

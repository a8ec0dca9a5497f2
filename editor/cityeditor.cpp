#include "editor/editors.h"

namespace qv {

void initcityeditorview() {}  // editors: city editor view defaults
void cityeditor() {}          // editors: the city editor

}  // namespace qv

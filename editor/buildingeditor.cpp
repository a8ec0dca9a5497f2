#include "editor/editors.h"

namespace qv {

void initbuildingeditorview() {}  // editors: building editor view defaults
void buildingeditor() {}          // editors: the building editor

}  // namespace qv

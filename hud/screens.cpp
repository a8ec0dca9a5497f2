#include "hud/hud.h"

namespace qv {

hudeffectrecord hudeffects;

}  // namespace qv

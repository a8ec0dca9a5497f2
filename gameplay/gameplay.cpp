#include "gameplay/gameplay.h"

namespace qv {

// The bots' input arrives with the bots.
void updatebotinput(int) {}

}  // namespace qv

// Wheels and rigid wheel bodies in the solver: the suspension coupling of every
// iteration and the level contacts of types 5 and 15. They arrive with the vehicles in
// the solver; until then the solver runs them as empty steps.
#include "physics/solver.h"

namespace qv {

void bondwheelsim() {}
void solvewheellevel(int b) {}
void solvewheelbody(int b) {}

}  // namespace qv

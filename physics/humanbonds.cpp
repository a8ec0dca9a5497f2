// The bonds of human body parts and held items (types 4, 7, 8, 9, 10, 11, 13, 14) and the
// upright controller of standing humans. They arrive with the humans in the solver; until
// then the solver runs them as empty steps.
#include "physics/solver.h"

namespace qv {

void preparebodybody(int b) {}
void preparebodyrotbody(int b) {}
void preparebodyitem(int b) {}
void solvebodytriangle(int b) {}
void solvebodylevel(int b) {}
void solvebodybody(int b) {}
void solvebodyrotbody(int b) {}
void solvebodyitem(int b) {}
void solvebodyitemrot(int b) {}
void solvebodyhuman(int b) {}
void solvebodydoor(int b) {}
void bondhuman() {}

}  // namespace qv

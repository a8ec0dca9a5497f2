// The bond solver's working records and steps, shared by the solver's files. Only
// physics (and its tests and benchmarks) include it; other subsystems use physics.h.
#pragma once
#include <cstdint>

#include "physics/physics.h"

namespace qv {

constexpr int solveriterations = 32;
constexpr int maxsolverhumans = 512;
constexpr int numofsolverparts = 15;

// The per-bond working record the preparation builds and the iterations read.
struct bondscratch {
  uint16_t index[3];  // type 0: particles a and b; types 8, 9: human, part, second part
  int mask;
  int type;
  float error[3];
  float lengtherror;
  float arma[3];
  float armb[3];
  float weighta;
  float weightb;
  float strength;
};
extern bondscratch bondscratches[maxbonds];

// Working velocity and change of a particle, two aligned four-float quantities.
struct particlework {
  alignas(16) float velocity[4];
  alignas(16) float delta[4];
};
extern particlework particleworks[maxparticles];

// Working copy of one human body part; every vector takes four floats, and each
// rotation row is followed by the inverse inertia per unit mass about it.
struct bodypartcopy {
  alignas(16) float velocity[4];
  alignas(16) float velocitydelta[4];
  alignas(16) float angularmomentum[4];
  alignas(16) float spin[4];
  alignas(16) float angulardelta[4];
  alignas(16) float rows[3][4];
};
struct humanbodycopy {
  int active;    // the human is active and in the solver this step
  int partmask;  // bit p: part p takes part in the solve
  bodypartcopy parts[16];
};
extern humanbodycopy humanbodycopies[maxsolverhumans];

extern int solveriteration;  // the running iteration, 0..31

// What the iterations visit, listed once per solve by copyin: the human copies in the
// solve, the items in the solver (insolver) and the active objects (their wheels and
// rigid wheel bodies), each in index order. An idle step visits nothing 32 times over.
struct solverlistrecord {
  int humans[maxsolverhumans];
  int numofhumans;
  int items[maxitems];
  int numofitems;
  int objects[maxobjects];
  int numofobjects;
};
extern solverlistrecord solverlists;

// The working copies of the step: every active human in the solver, every particle's
// velocity, every bond's mask and type; lists what the iterations visit.
void copyin();
void clearbonddeltas();
void applybonddeltas();
void clearbonddeltassse();
void applybonddeltassse();


// The preparations and solves of the bond types, each a step of bondsim.
void preparepartpart(int b);
void solvepartpart(int b);
void solveparticlelevel(int b);
void solveparticletriangle(int b);
void preparebodybody(int b);
void preparebodyrotbody(int b);
void preparebodyitem(int b);
void solvebodytriangle(int b);
void solvebodylevel(int b);
void solvebodybody(int b);
void solvebodyrotbody(int b);
void solvebodyitem(int b);
void solvebodyitemrot(int b);
void solvebodyhuman(int b);
void solvebodydoor(int b);
void solvewheellevel(int b);
void solvewheelbody(int b);
// Run once in every iteration before the bonds: the upright controller of standing
// humans, and the coupling of wheels and rigid wheel bodies to their vehicles.
void bondhuman();
void bondwheelsim();

}  // namespace qv

// Physics and effects: particles, bonds, the bond solver, sprites and sprite models.
#pragma once
#include <cstdint>

#include "physics/queries.h"

namespace qv {

// ---------------------------------------------------------------------------
// Particles and bonds. The records in use are the first numofparticles and numofbonds;
// removal moves the last record into the hole and repairs every index that named it.

constexpr int maxparticles = 16384;
constexpr int maxbonds = 16384;
constexpr int permanentlife = 65536;      // a life that never counts down
constexpr int maxparticlebondlinks = 31;  // bonds a particle ever lists
constexpr int maxparticleobjectlinks = 6;
constexpr float particlegravity = 0.0027222224f;  // 9.8 / 3600 per tick

struct particle {
  int owner;  // the creator's tag; the physics never reads it
  int life;
  float mass;
  float gravity;  // velocity lost along y per tick
  float position[3];
  float oldposition[3];  // before the last integration
  float velocity[3];
  float oldvelocity[3];     // of the last integration, before gravity
  float impactvelocity[3];  // kept by the object step to measure impacts
  int numofbondlinks;
  int bondlinks[32];  // the permanent bonds naming this particle
  int numofobjectlinks;
  int objectlinks[maxparticleobjectlinks];  // objects whose particle lists hold it
};
extern particle particles[maxparticles];
extern int numofparticles;

enum bondtype : int {
  bonddistance = 0,       // two particles
  bondparticlelevel = 1,  // a particle against a support of the level or the railway
  bondparticletriangle = 3,  // a particle against a triangle of another vehicle
  bondbodytriangle = 4,   // a body part against a vehicle triangle
  bondwheellevel = 5,     // a vehicle wheel against the level
  bondbodylevel = 7,      // a body part against the level
  bondpointjoint = 8,     // two parts of one human
  bondangularjoint = 9,   // two parts of one human: pose drive and limits
  bonditempoint = 10,     // a hand and its held item
  bonditemangular = 11,   // a hand and its held item
  bondbodyhuman = 13,     // a part of one human against a part of another
  bondbodydoor = 14,      // a body part against a door item
  bondwheelbody = 15,     // a rigid wheel body against the level
};

struct bond {
  int type;
  int subkind;
  int life;
  int mask;  // solved in iteration i when (i & mask) == mask; above 255 never
  int numofparticlerefs;  // entries of particles unlinked on removal
  int particles[4];       // a, b, c, d; -1 none
  float arm[3];
  float anchora[3];
  float anchorb[3];
  float weights[3];
  float depth;  // rest length of a distance bond, penetration of a contact
  float stiffness;
  float strength;
  float normal[3];
  float friction;
  int numofowners;  // objects whose bond lists hold the bond
  int owners[8];
  float rolldirection[3];
  float targetvelocity[3];
};
extern bond bonds[maxbonds];
extern int numofbonds;
extern int numofpermanentbonds;  // the bond count at the start of the world step
extern int dynabonds;            // bonds the last solve handled, contacts included

// A new permanent particle, or -1 when the table is full. velocity may be null (at rest);
// object -1 links it to no object.
int createparticle(int owner, const float *position, const float *velocity, float mass,
                   int object);
// A new permanent distance bond at the pair's present distance, or -1 when refused.
int createbond(int subkind, int a, int b, int object);
// Every bond is appended through this one routine: a zeroed record at numofbonds, or -1
// when the table is full, in which case the caller makes no bond. A one-step contact is
// filled in by its maker and never linked into a particle's or owner's list.
int appendbond();
void removebond(int b);
void removeparticle(int p);
void agebonds();
void ageparticles();
void integrateparticles();

// ---------------------------------------------------------------------------
// The bond solver.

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

void bondsim();
void clearbonddeltas();
void applybonddeltas();
void clearbonddeltassse();
void applybonddeltassse();

// The friction cone applied to a velocity change v (changed in place) against the unit
// normal n; returns the skid measure.
float clampfriction(float *v, const float *n, float mu);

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

// ---------------------------------------------------------------------------
// Effects.
void simsprites();
void simspritemodels();
void agesprites();

}  // namespace qv

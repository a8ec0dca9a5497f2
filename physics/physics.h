// Physics and effects: particles, bonds, the bond solver, sprites and sprite models.
#pragma once
#include <cstdint>

#include "physics/bodies.h"
#include "physics/queries.h"
#include "physics/sprites.h"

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
// A one-step contact (type 1) of particle p against a plane of the level or the railway:
// the depth capped at 0.25, the plane's unit normal, no surface velocity. Returns the bond,
// or -1 (nothing made) when the table is full.
int appendlevelcontact(int p, float depth, const float *normal, float stiffness, float strength,
                       float friction);
void removeparticle(int p);
void agebonds();
void ageparticles();
void integrateparticles();

// ---------------------------------------------------------------------------
// The bond solver (its working records are in physics/solver.h, inside physics only).

// The 32-iteration solve of every bond; once per world step.
void bondsim();

// What the solver asks of the subsystems above it, registered at start-up; an empty
// entry does nothing.
struct physicshookrecord {
  // The drivetrain step, once in each solver iteration after the bond solves (vehicles).
  void (*bondenginesim)();
  // The friction of a material (the material table is the window side's); empty: 1.2,
  // and 0.9 for the landscape's grass.
  float (*materialfriction)(int material);
};
extern physicshookrecord physicshooks;

float materialfriction(int material);
// The friction cone applied to a velocity change v (changed in place) against the unit
// normal n; returns the skid measure.
float clampfriction(float *v, const float *n, float mu);
// Appends a one-step contact bond of the type between owners[0] and owners[1]: its index,
// or -1 when the table is full (no contact is made).
int appendcontact(int type, int owner0, int owner1);

// ---------------------------------------------------------------------------
// Contact bonds and joints made for the human and vehicle steps, and rigid-body helpers.
// The contact makers append one-step bonds and stop at a full table.

// The contacts (type 13) between human a's parts and those of every human after it that
// stands near (pelvises within 2.25 on each axis); lower legs and feet take no part.
void humancontacts(int a);
// A wheel's level contact (type 5), from the disc query at the wheel's centre.
void wheelcontact(int object, int wheel);
// Up to two level contacts (type 15) of a rigid wheel body, one at each end of its axle.
void objectbodycontacts(int object, int body);
// A permanent joint bond of a human (types 8 and 9) between two of its parts, stiffness
// 0.0625 and strength 0.125: its index, or -1 when the table is full.
int appendjoint(int type, int h, int parent, int child);
// A permanent point joint (type 8) pinning part c of human h to part b at p (in b's own
// axes); childoffset is c's centre offset from b's in the skeleton. Entered in the
// human's pin list. Returns the bond, or -1 (nothing made) when the bond table or the
// pin list is full.
int addpointjoint(int h, int b, int c, const float *p, const float *childoffset);
// Adds a rotation of rate amount about axis through centre to every particle velocity.
void applyobjectspin(int object, const float *centre, const float *axis, float amount);
// The angular velocity of a vehicle's particles about centre.
void objectangularvelocity(float *out, int object, const float *centre);
// The rate at which a vehicle body turns about each of its rows, from its eight corners.
void bodyaxisspin(float *out, int object);
// The weights of p against the corners a, b, c (each the ratio of distances from the
// opposite edge, in the triangle's plane).
void barycentric(float *out, const float *p, const float *a, const float *b, const float *c);
// A sphere against a vehicle's faces: the nearest contact's point, normal, distance, face,
// the triangle's three particles and the point's weights in it. 1 on a contact.
int collidesphereobject(int object, const float *centre, float radius);

// Fills the solver's working entry of a hand's angular item bond (type 11), which its
// maker computes: the angular error, the inertia factor, the two weights and the strength.
void setitemangularbond(int bond, const float *error, float inertiafactor, float weighta,
                        float weightb, float strength);

// Segment against the spheres of a human's body parts (radius of the part plus
// extraradius): point, outward normal, fraction and particles[0] := the part.
extern const float bodypartradius[numofbones];
int raycasthuman(int human, const float *from, const float *to, float extraradius);
// Segment against a vehicle's faces (from either side; broken ones let it through) and,
// with withwheels set, its wheels. Rejected by the bounding box before anything else.
int raycastobject(int object, const float *from, const float *to, int withwheels);

// Appends the one-step contact bonds of a train object's four wheel particles against
// every railway segment near it that its branch follows (branch 0 or 1). Returns the last
// segment whose bed a wheel touched, or -1: the vehicle code makes it the current segment
// of the object and of the object linked to it.
int railwaycontacts(int object, int branch);

// ---------------------------------------------------------------------------
// Effects: physics/sprites.h.

}  // namespace qv

// The records the physics works on: the human (body parts, joints and pins) and the
// object (a vehicle's particles, wheels, rigid wheel bodies). The humans and vehicles
// subsystems keep their routines in their own folders and add their fields here.
#pragma once

namespace qv {

// ---------------------------------------------------------------------------
// Humans.

constexpr int numofbones = 15;
constexpr int maxhumanjoints = 14;

// One rigid body part of a human.
struct humanbone {
  float position[3];
  float previousposition[3];
  float velocity[3];  // per tick
  float rows[9];      // the part's x, y and z axes in world space
  float angularmomentum[3];  // per unit mass
  float angularvelocity[3];  // axis times angle per tick
  float halfsize[3];
  float mass;
  float inertia[3];     // per unit mass
  float invinertia[3];  // per unit mass, the reciprocals of inertia
  float targetrotation[9];
  float solverweight;  // 1 solved by the bond solver, 0 placed directly
  float jointangles[3];
  int jointbond;  // the angular joint (type 9) to the parent
};

// A joint of the skeleton: the angular joint's bond and the two parts it joins.
struct humanjoint {
  int bond;
  int parent, child;
  float point[3];  // in the parent's frame
};
// A point joint: the type-8 bond that pins the child part to its parent.
struct humanpin {
  int bond;
  int parent, child;
};

constexpr int maxhumans = 512;
struct human {
  int active;
  int insolver;  // 1 when the bond solver works on the body this tick
  int player;    // -1 none
  int object;    // the vehicle it sits in, -1 on foot
  int seat;
  int health;
  float yaw, pitch;              // view on foot
  float viewoffsetyaw, viewoffsetpitch;
  float vehicleyaw, vehiclepitch;  // view while seated
  humanbone bones[numofbones];
  int numofjoints;
  humanjoint joints[maxhumanjoints];
  int numofpins;
  humanpin pins[maxhumanjoints];
};
extern human humans[maxhumans];

// ---------------------------------------------------------------------------
// Objects (vehicles).

// A wheel of a vehicle: a small point mass of its own, hung from the axle point between
// two of the vehicle's particles by a suspension. The bond solver couples it to the axle
// and to its level contacts (type 5).
struct objectwheel {
  int flat;         // 1 burst; the level contact then grips with friction 0.3
  int flatshown;    // drawn flat
  int wheelhealth;  // 8 at creation
  int a, b;         // object-local indices (into the particle list) of the axle particles
  float fraction0, fraction1;  // their weights; the axle point is a + (b - a) * fraction1
  float wheelmass;
  float wheelradius;  // 0.375, 0.25 when flat
  float inverseinertia;
  float torque;  // gathered in each solver iteration
  float spin;    // radians per tick about the axle
  float angle;   // rolling angle
  float steer;   // radians about the up axis; wheels 0 and 1 steer
  float point[3];          // the wheel's centre
  float velocity[3];       // kept from step to step
  float pointvelocity[3];  // snapshot taken at the start of every solver iteration
  float travel;            // suspension offset along the up axis
  float hubdrop;
  float suspension[3];  // rest offset, horizontal stiffness, damping
  float verticalfactor;
  float skid;  // friction excess of the wheel's contacts in the last solver iteration
  // Cached in iteration 0 of every step: the axle's and the wheel's mass shares and the
  // suspension error.
  float axleshare, wheelshare;
  float suspensionerror[3];
};

// A rigid wheel body (the vehicle type with rigid-body wheels): solved in place, its
// velocity and angular changes cleared and applied by the bond solver.
struct objectbodypart {
  float position[3];
  float velocity[3];
  float velocitydelta[3];
  float rows[9];  // row 0 the axle
  float angularmomentum[3];  // per unit mass
  float angularvelocity[3];
  float angulardelta[3];
  float alignment;
  float inertia[3];
  float inverseinertia[3];  // per unit mass about the three rows
  float wheelmass;
  float wheelradius;
  float width;  // half width along the axle
  int anchorparticles[4];  // object-local indices of the four suspension particles
  float anchorweights[4];
};

constexpr int maxobjects = 1024;
constexpr int maxobjectparticles = 64;
constexpr int maxobjectbonds = 127;
constexpr int maxobjectwheels = 32;
constexpr int maxobjectbodyparts = 16;

// One vehicle. The fields the physics works on; the vehicle code adds the rest here.
struct object {
  int active;
  int type;
  int kind;  // 3 a train bogie
  int health;
  float position[3];
  float rows[9];  // x, up, z; forward is -z
  float velocity[3];
  float boundsmin[3], boundsmax[3];
  int numofparticles;
  int particles[maxobjectparticles];  // indices into the particle table, in point order
  int numofbonds;
  int bonds[maxobjectbonds];  // bonds registered with this object as owner
  int numofwheels;
  objectwheel wheels[maxobjectwheels];
  int numofbodyparts;
  objectbodypart bodyparts[maxobjectbodyparts];
};
extern object objects[maxobjects];

}  // namespace qv

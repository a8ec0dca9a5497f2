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
  float poseerror[3];  // arm parts (3 to 8): the pose's angular error for this tick's solve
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
constexpr int numofslotlists = 8;  // 0 right hand, 1 left hand, 2..6 belt slots 1..5, 7 pockets
constexpr int maxslotitems = 8;
// One of a human's item places: a count and the items in it.
struct slotlist {
  int count;
  int items[maxslotitems];
};

struct humannetstate {
  int tick;
  float position[3];
};

struct human {
  int active;
  int insolver;  // 1 when the bond solver works on the body this tick
  int player;    // -1 none
  int account;   // -1 none
  int shares;    // the player's share count, copied each tick
  int food;      // 105 at creation; health is capped at food + 50
  int eattimer;
  int object;  // the vehicle it sits in, -1 on foot
  int seat;
  int lastobject;  // the vehicle last sat in, -1 once lastobjecttimer has run out
  int lastobjecttimer;
  int corpsetimer;  // counts down for the dead and the player-less; at 0 the human goes
  int health;       // below 1 down, below -4 dead
  int exittimer;
  int innocencetimer;
  int onground;  // stood on walkable ground this tick
  int gait;      // 0 run, 1 walk, 2 slow
  int pain;
  float position[3];  // the pelvis, refreshed each tick
  float velocity[3];  // the pelvis velocity, refreshed each tick
  float yaw, pitch;          // view on foot
  float seatyaw, seatpitch;  // view relative to the vehicle while seated
  float stance;              // 1 standing, eases to 0.625 while crouching
  // 0, 2 vehicle levers (on foot 0 is a held door's swing); 1 strafe or steering;
  // 3 forward or throttle; 4 view yaw; 5 view pitch; 6, 7 aiming offsets
  float controls[8];
  int inputbits;
  int previnputbits;
  humanbone bones[numofbones];
  int numofjoints;
  humanjoint joints[maxhumanjoints];
  int numofpins;
  humanpin pins[maxhumanjoints];
  float stridephase;  // walking phase in [0, 2 pi)
  slotlist slotlists[numofslotlists];
  float doortarget[2][3];
  int doorside[2];  // per hand: 1 when the held door was taken from its +z side
  float face[4][3];  // two feature positions and their two scales
  int bleeding;
  float injury;  // 1 when healthy; the sway factor below 25 health
  int chattimer;
  int corporation;
  int appearance[3];
  int suit, glasses;
  humannetstate netstate[2];  // the latest and the previous state a client received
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
constexpr int maxobjectpoints = 128;
constexpr int maxobjectfaces = 256;

// A point of a vehicle's shape: where it is now and the particle (object-local index
// into the particle list) that carries it.
struct objectpoint {
  float position[3];
  int particle;
};
// A face of a vehicle's shape: a triangle or a quad of points.
struct objectface {
  int corners;    // 3 or 4
  int points[4];  // indices into the point list
  int kind;       // 1 a glass pane
  float strength;  // glass of 8 or more stops bullets
  int health;      // 8 at creation; 0 or below: broken pane or open door, not solid
};
// The driver's control block, read by the vehicle's handler in the next object pass.
struct objectcontrol {
  float column, steering, lever, throttle;
  int inputbits;  // 4 the handbrake
};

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
  int numofpoints;
  objectpoint points[maxobjectpoints];
  int numoffaces;
  objectface faces[maxobjectfaces];
  int driver;  // the driving player, -1 none
  objectcontrol control;
};
extern object objects[maxobjects];

// ---------------------------------------------------------------------------
// Items: every carried or lying thing, one record of a fixed table addressed by index.
// The solver works on a held item through the hand bonds and on a door pushed by body
// parts; the items code (humans/) owns the rest.

constexpr int maxitems = 1024;
constexpr int maxcontents = 8;
struct item {
  int active;
  int insolver;  // 1 when the bond solver moves it this step
  int asleep;    // 1 while it rests and is not simulated
  int type;      // item type, 0..29
  float mass;
  int despawn;    // ticks until deletion; 65535 never; 0 or less: deleted at the next ageing
  int holder;     // human, -1 none
  int container;  // item, -1 none
  int slot;       // with a holder its list 0..7; in a container its place in the list
  int contentcount;
  int contents[maxcontents];
  float position[3];
  float oldposition[3];
  float oldvelocity[3];
  float velocity[3];
  float velocitydelta[3];  // gathered by the hand and door bonds in each iteration
  float rows[9];           // the item's x, y and z axes in world space
  float angularmomentum[3];  // per unit mass
  float angularvelocity[3];
  float oldangularvelocity[3];
  float angulardelta[3];
  int cooldown;     // gun: ticks to the next shot; phone: ticks during which digits are refused
  int rounds;       // gun: chambered (0 or 1); magazine: left; bandage and burger: uses left
  int triggerhold;  // gun: ticks the trigger has been held
  int inputbits;    // this tick's bits from the holding hand: 1 use or fire, 2 combine
  int oldinputbits;
  int flash;  // ticks of muzzle flash left
  int callpartner;  // phone: the other phone of the call, -1 none
  int phonenumber;
  int ringtime;     // ticks the outgoing call has rung
  int shownnumber;  // the number the phone shows
  int dialled;      // digits entered so far
  int phoneline;    // which of a corporation's two phones
  int phonestate;   // 0 idle, 1 dialling, 2 ringing or calling, 3 talking
  int keyobject;    // key: its vehicle, -1 none
  float inertia[3];     // per unit mass about the local axes
  float invinertia[3];
  int selectedbill;  // cash: the bill its holder has selected
  int lastbill;      // cash: bills - 1
  unsigned billcodes;  // cash: three bits per bill, bill 0 lowest
  float anchor[3];     // door: the hinge point
};
extern item items[maxitems];

}  // namespace qv

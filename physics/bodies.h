// The records the physics works on: the human (body parts, joints and pins) and the
// object (a vehicle's particles, wheels, rigid wheel bodies). The humans and vehicles
// subsystems keep their routines in their own folders and add their fields here.
#pragma once
#include <cstdint>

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
  int unsettled;      // seated: ticks until the vehicle counts as settled (it tipped lately)
  float settledup[3];  // seated: the vehicle's up axis (row 1) when it last tipped
  int exitside;  // while leaving a seat: the vehicle's side the body gets out on (+1 along
                 // row 0, -1 against it), 0 when neither is clear
  float exitplace[3];  // while leaving a seat: where the pelvis stands up outside, in the
                       // vehicle's axes from its position (a client: for another player's
                       // human, where its last state put the pelvis)
  int exitslid;     // while leaving a seat: how far the body has slid out, in ticks of the hold
  int exitwaiting;  // while the key is held in a seat: why the body stays in it (exitwait)
  // Seated: the vehicle's frame as last seen (seatframeseen 0 before the first): its rows
  // and position, the vehicle, and on a client the tick of the state that carried them;
  // and its velocity and spin from the frame before to it (units and right-handed radians
  // a tick).
  int seatframeseen, seatframeobject, seatframetick;
  float seatframerows[9], seatframeposition[3];
  float seatvelocity[3], seatspin[3];
  int untipped;  // seated: ticks since the vehicle last tipped or swung too fast to get out
                 // of (capped)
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
// Objects (vehicles). The vehicles subsystem creates and steps them; the bond solver
// couples their wheels and rigid wheel bodies.

// A wheel of a vehicle: a small point mass of its own, hung from the axle point between
// two of the vehicle's particles by a suspension. The bond solver couples it to the axle
// and to its level contacts (type 5).
struct objectwheel {
  int flat;         // 1 burst; the level contact then grips with friction 0.3
  int flatshown;    // drawn flat
  int wheelhealth;  // 8 at creation
  int a, b;         // object-local indices (into the particle list) of the axle particles
  // Weights of a and b; the axle point is a + (b - a) * fraction1, and fraction0 is
  // 1 - fraction1 in every type.
  float fraction0, fraction1;
  float wheelmass;
  float wheelradius;
  float inverseinertia;  // per unit mass
  float torque;  // gathered in each solver iteration
  float spin;    // radians per tick about the axle
  float angle;   // rolling angle
  float steer;   // radians about the up axis; wheels 0 and 1 steer
  float point[3];          // the wheel's centre
  float pointvelocity[3];  // kept from step to step
  float velocitysnapshot[3];  // taken at the start of every solver iteration
  float travel;   // suspension offset along the up axis
  float hubdrop;  // the suspension's rest offset along the up axis (the hub below the axle)
  float suspension[3];  // horizontal stiffness, damping, vertical factor
  float skid;  // friction excess of the wheel's contacts in the last solver iteration
  // Cached in iteration 0 of every step: the axle's and the wheel's mass shares and the
  // suspension error.
  float axleshare, wheelshare;
  float suspensionerror[3];
};

// Four of the vehicle's particles (object-local indices) with weights, and the offset
// along the body's axle of the end they hold.
struct objectbodyanchor {
  int particles[4];
  float weights[4];
  float lateral;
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
  float inertia[3];         // per unit mass about the three rows
  float inverseinertia[3];
  float wheelmass;
  float wheelradius;
  float width;  // half width along the axle
  // The two ends' suspension anchors; the steering moves the second of a front body.
  objectbodyanchor anchors[2];
};

// A face of a vehicle: a quad (kind 4) or triangle (kind 3) of face vertices. A split
// corner k lies at splitfractions[k] of the way from corners[k] to splitpoints[k].
struct objectface {
  int kind;
  int corners[4];
  int splitpoints[4];  // -1 none
  float splitfractions[4];
  float strength;  // a bullet takes 8 - strength from a glass pane
  int glass;       // 1 a breakable pane
  int facehealth;  // 8 at creation; 0 a broken pane or an open door
};

// Where a point of the vehicle is now: its particle's position, or for a derived point the
// weighted sum of four particles; pointindex is the (first) particle's object-local index.
struct objectfacevertex {
  float position[3];
  int pointindex;
};

// The driver's controls, copied each tick from the human in seat 0; a helicopter reads
// column and lever as the cyclic, steering as the yaw and throttle as the collective.
struct objectcontrol {
  float column;    // gear-lever column 0, 1 or 2
  float steering;  // -1..1
  float lever;     // gear lever -1, 0 or 1
  float throttle;  // above 0 throttle, below 0 brake
  int inputbits;   // the driver's input word; 4 (the handbrake) when nobody drives
};

// A seat: its offset along the object's rows from its centre, and who sits there.
struct objectseat {
  float x, y, z;
  int human;  // -1 empty
};

constexpr int maxobjects = 1024;
constexpr int maxobjectparticles = 64;
constexpr int maxobjectbonds = 127;
constexpr int maxobjectwheels = 32;
constexpr int maxobjectbodyparts = 16;
constexpr int maxobjectfaces = 256;
constexpr int maxobjectfacevertices = 256;
constexpr int maxobjectseats = 8;
constexpr int maxobjectlinks = 8;
constexpr int neverdespawn = 65535;

enum objectkind : int { objectunpowered = 0, objectcar = 1, objecthelicopter = 2, objectbogie = 3 };

// One vehicle: a car, the truck, a trailer, the helicopter, the train carriage or a
// bogie. The index is the object's identity everywhere, on the wire included.
struct object {
  int active;
  int type;  // the object type number
  int kind;  // objectkind, from the type
  int health;       // 100 at creation; 0 or less wrecked
  int driver;       // the driving player, -1 none
  int colour;       // paint colour index
  int despawn;      // neverdespawn, or ticks left
  int immobilised;  // nonzero while its Key holds it: the engine stops
  float position[3];      // the mean particle position
  float freeposition[3];  // the last centre from which no particle lay behind the level
  float rows[9];  // x, up, z; forward is -z
  float velocity[3];
  float oldvelocity[3];
  float boundsmin[3], boundsmax[3];  // around every particle and wheel
  int numofparticles;
  int particles[maxobjectparticles];  // indices into the particle table, in point order
  int numofhullpoints;
  float hullweightsx[maxobjectparticles];
  float hullweightsz[maxobjectparticles];
  int numofbonds;
  int bonds[maxobjectbonds];  // bonds registered with this object as owner
  int numoffaces;
  objectface faces[maxobjectfaces];
  int numoffacevertices;
  objectfacevertex facevertices[maxobjectfacevertices];
  objectcontrol controls;
  int links[maxobjectlinks];  // -1 none; a carriage's bogies, a bogie's carriage
  // Drivetrain.
  float engineaccel;  // the engine-speed change of one solver iteration
  float enginespeed;  // radians per tick
  float throttlelevel;
  float power;
  float differential;
  float engineinertia;
  float enginemass;
  float inverseenginemass;
  int gear;  // -1 reverse, 0 neutral, 1..4
  int lastgear;
  float ratio, inverseratio;
  float clutch;  // 1 engaged, 0 open
  float brake;   // 0 none, up to 1 the foot brake, 2 the handbrake
  int numofdriven;
  int driven[2];
  int rpm;  // engine revolutions per minute; the rotor's speed; the train's speed
  int automatic;
  int numofwheels;
  objectwheel wheels[maxobjectwheels];
  int numofbodyparts;
  objectbodypart bodyparts[maxobjectbodyparts];
  // Trains.
  int standtimer;
  int segment;    // the railway segment the bogies last touched
  int direction;  // 0 or 1: which branch of the railway is followed
  int targetnode;
  float ackermannterm, wheelbase;
  int numofseats;
  objectseat seats[maxobjectseats];
  float crashlevel;  // the collision-sound accumulator
  humannetstate netstate[2];  // the latest and the previous state a client received
  int fullstatetick;          // client: the tick of the latest state that carried rows and wheels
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
  // Client: 1 + the host tick of the latest world state that placed it, 0 none.
  int placedtick;
  // Client: 1 while an event has brought it onto the ground (no holder, no container)
  // before a world state placed it; it stays inactive until one does.
  int unplaced;
};
extern item items[maxitems];

// ---------------------------------------------------------------------------
// The records in use during a world step.

// One bit per human, object and item. The world step marks every active record as it
// starts (markbodiesinuse) and the creators mark the records they make while it runs, so
// the step's stages visit the marked records only instead of the whole tables (whose
// records are large: an idle step visits next to nothing). A visitor still checks the
// record's active flag: a record deleted during the step stays marked until the next.
// Outside a world step (live 0) the visits go over the whole tables.
struct bodiesinuserecord {
  int live;
  uint64_t humans[maxhumans / 64];
  uint64_t objects[maxobjects / 64];
  uint64_t items[maxitems / 64];
};
extern bodiesinuserecord bodiesinuse;
void markbodiesinuse();
void endbodiesinuse();
// A creator's mark for the record it made (nothing outside a world step).
inline void markinuse(uint64_t *bits, int index) {
  if (bodiesinuse.live) bits[index >> 6] |= uint64_t(1) << (index & 63);
}
// Calls visit(i) for every index i of the table (size n, bits its marks) in ascending
// order: the marked ones during a world step, all of them outside it. A mark set during
// the walk (a record made by a visit) ahead of the walk is visited, as a walk over the
// whole table would.
template <typename visitor>
inline void visitinuse(const uint64_t *bits, int n, visitor visit) {
  if (!bodiesinuse.live) {
    for (int i = 0; i < n; i++) visit(i);
    return;
  }
  for (int i = 0; i < n;) {
    const uint64_t ahead = bits[i >> 6] >> (i & 63);
    if (!ahead) {
      i = (i | 63) + 1;
      continue;
    }
    i += __builtin_ctzll(ahead);
    visit(i);
    i++;
  }
}

}  // namespace qv

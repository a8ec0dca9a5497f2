// Vehicles: the object types and their catalogue, creating, damaging and removing objects,
// the drivetrain, car, helicopter and train handling and the per-tick object step. The
// object record is in physics/bodies.h, where the solver works on it. Everything here
// runs on the simulating process only.
#pragma once
#include "physics/bodies.h"

namespace qv {

// ---------------------------------------------------------------------------
// Object types: the templates objects are made from, built at start-up.

constexpr int maxobjecttypes = 16;
constexpr int numofvehicletypes = 14;
constexpr int maxtypepoints = 63;
constexpr int maxtypehullpoints = 64;
constexpr int maxtypebonds = 256;
constexpr int maxtypefaces = 256;
constexpr int maxtypeallpoints = 288;
constexpr int maxtypewheels = 32;
constexpr int maxtypeseats = 43;

enum objecttypenumber : int {
  towncar = 0,
  towncar2 = 1,
  metro = 2,
  limo = 3,
  turbo = 4,
  turbos = 5,
  beamer = 6,
  van = 7,
  minivan = 8,
  truck = 9,
  trailer = 10,
  helicopter = 11,
  traincarriage = 12,
  trainbogie = 13,
};

struct objecttypepoint {
  float x, y, z;
  float massshare;  // a relative weight until finishobjecttype makes it a fraction
};
struct objecttypebond {
  int bondkind;  // the subkind handed to createbond
  int a, b;
};
struct objecttypeface {
  int kind;  // 4 a quad, 3 a triangle
  int corners[4];
  int splitpoints[4];  // -1 none
  float splitfractions[4];
  float strength;
  int glass;
};
// A point without a particle: the weighted sum of four real points.
struct derivedpoint {
  int indices[4];
  float weights[4];
};
struct objecttypewheel {
  int flat;
  int a, b;
  float fraction0, fraction1;
  float wheelmass;
  float wheelradius;
  float inverseinertia;
  float hub[3];  // relative to the mean of the points after finishobjecttype
  float hubdrop;
  float suspension[3];  // horizontal stiffness, damping, vertical factor
  int flatshown;
};
struct objecttypeseat {
  float x, y, z;
};

struct objecttype {
  int kind;  // objectkind
  char name[32];
  int price;
  float mass;
  float radius;
  int numofpoints;
  objecttypepoint points[maxtypepoints];
  int numofhullpoints;
  float hullweightsx[maxtypehullpoints];
  float hullweightsz[maxtypehullpoints];
  int numofbonds;
  objecttypebond bonds[maxtypebonds];
  int numoffaces;
  objecttypeface faces[maxtypefaces];
  int numofallpoints;
  derivedpoint derivedpoints[maxtypeallpoints];  // entries below numofpoints unused
  float powerfactor;
  int numofwheels;
  objecttypewheel wheels[maxtypewheels];
  float ackermannterm, wheelbase;
  int numofseats;
  objecttypeseat seats[maxtypeseats];
  int doorface;
};
extern objecttype objecttypes[maxobjecttypes];

// Builds types 0 to 13 (once, at start-up; again after a reset).
void createobjecttypes();
void initcartypes();
void inithelicoptertype();
void inittraintypes();

// The adders refuse (and log) an entry beyond the list's room.
void addobjecttypepoint(int type, float x, float y, float z, float massshare);
// Nothing when a bond between the same two points exists, in either order.
void addobjecttypebond(int type, int bondkind, int a, int b);
void addobjecttypeface(int type, int kind, int c0, int c1, int c2, int c3, float strength);
void addobjecttypewheel(int type, int flat, int a, int b, const float *fractions, float wheelradius,
                        float wheelmass, float inverseinertia, float hubdrop, const float *suspension);
// Normalises the mass shares, places the hubs, and gives the radius and hull weights.
void finishobjecttype(int type);
// Generalised barycentric weights of target over n points (n at most 64).
void pointweights(float *weights, int n, const float (*points)[3], const float *target);
// The same for four points in one plane.
void quadweights(float *weights, const float *target, const float (*corners)[3]);

// ---------------------------------------------------------------------------
// Objects.

int findfreeobject();
// The new object's index, or -1 (nothing made) when no record is free or the particle or
// bond table cannot hold the whole body. velocity may be null.
int createobject(int type, const float *position, const float *velocity, const float *rows, int colour);
// The type's faces (at most the object's room) copied into the object, each with that health.
void copytypefaces(object &ob, const objecttype &ty, int health);
void deleteobject(int object);
void ageobjects();
void damageobject(int object, int damage);
// A Key's immobiliser: nonzero holds the engine stopped, 0 lets it run.
void immobiliseobject(int object, int immobilised);
// Removes the object at the next despawn pass (ageobjects).
void despawnobject(int object);
// The human in the object's seat 0 when it is active and sits there, else -1.
int seatzerohuman(int object);

// ---------------------------------------------------------------------------
// Drivetrain, handling and the object step.

float enginetorque(int object);
// The drivetrain, once in each solver iteration after the bond solves.
void bondenginesim();
void updatecar(int object);
void updatehelicopter(int object);
// The wheel records whose roll angle means something: the object's wheels, and for the
// helicopter the two it lends its main and tail rotors. What is drawn and sent of them.
int anglerecords(const object &ob);
// The train: created for line 0 only. Returns the carriage or -1.
int spawntrain(int line, const float *position, const float *rows);
void updatetrain(int object);
extern int trainnear;  // 1 in a tick in which a train approaches the level crossing

void objectsim();
// A client's vehicles, which it moves by their received frames and not by particles: every
// point and derived point where the frame puts the type's point, and the bounds around
// them and the wheels, so that what a client asks of a vehicle's faces (the side a body
// gets out on) finds them where it shows the vehicle.
void placereceivedfaces();

// A new object on a lane of road r: side 0 drives from its `from` to its `to` intersection,
// side 1 the other way; lane n lies 4 n + 2 from the centre line; dist along the road from
// the starting end. The object, or -1 (a road that does not exist, or no free record).
int spawnobjectonstreet(int type, int colour, int road, int side, int lane, float distance);

// The "carcrash02.wav" and "gearshift01.wav" slots the vehicle step names in its sound
// events; the asset load sets them.
struct vehiclesoundslots {
  int crash;
  int gearshift;
};
extern vehiclesoundslots vehiclesounds;

// What the engine and skid loops of an object sound like: 0 when the object is not there.
// kind: 0 a car, 1 the helicopter, 2 the train carriage, 3 a bogie; enginespeed is the
// engine's revolutions per minute (0 off); skid is the skid of wheels 0 to 3.
struct vehiclesound {
  int kind;
  float enginespeed;
  float skid[4];
};
int readvehiclesound(int object, vehiclesound *out);

}  // namespace qv

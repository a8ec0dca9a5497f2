// The stages of the human step, shared by the humans folder's files.
#pragma once
#include "humans/humans.h"

namespace qv {

constexpr float humangravity = 0.0027222224f;  // 9.8 / 3600 per tick
constexpr float deaddamping = 0.99609375f;
constexpr float stancerate = 0.015625f;
constexpr float crouchedstance = 0.625f;
constexpr float tunnelpushout = 0.0625f;
constexpr float worldfloor = -32;
constexpr float standingheight = 1.125f;
// Seats.
constexpr float seatsearchradius = 1.5f;   // from the human's position to a seat's point
constexpr float seatpelvisheight = 0.25f;  // the pelvis above the seat point, along row 1
constexpr int seatedinnocence = 900;       // the innocence timer's cap while seated
constexpr float seatedthighangle = -1.5707964f;  // the thighs about their own x axis
constexpr float wallpushout = 0.0625f;     // a part found beyond a wall on leaving
constexpr float seatedslumpangle = -0.375f;  // a body down in its seat: chest and head forward

// The vehicles humans stand on and touch this tick (active, not train bogies), listed
// once at the start of the step in index order.
extern int numofsolidobjects;
extern int solidobjects[maxobjects];

// What the ground search found under a human this tick.
struct groundsupport {
  int supported;  // stands on something and did not jump: it may walk
  float point[3];
  float velocity[3];  // of what it stands on
};

// Standing: ground search, support spring and jump (alive only).
groundsupport standhuman(int h);
// Walking on the support found.
void walkhuman(int h, const groundsupport &g);
// Contacts with the level and the fall damage.
void levelcontacts(int h);
// Contacts with the vehicles near the pelvis and the run-over damage.
void vehiclecontacts(int h);
// The radius with which a body part touches the level, 0 for none (alive: the lower legs,
// feet and hands).
float humanlevelradius(int bone, int health);
// The radius with which a body part touches vehicles, 0 for none (alive: the lower legs
// and feet; a body that is down rests on them).
float humanvehicleradius(int bone, int health);
// Bleeding (step of the tick where its turn comes).
void bleedhuman(int h);
// Death, bodies without a player, hospitals and deletion.
void deathstep(int h);

// Where a bone of a body standing straight, its pelvis at pelvis and every part in the
// frame rows, has its centre.
void standingplace(float *out, int bone, const float *pelvis, const float *rows);

// A seat's point in the world: the object's position plus the seat's offset along its
// rows, with extra added along row 1.
void seatpoint(float *out, const object &o, const objectseat &s, float extra);
// How long the enter key is held to get out of a vehicle moving at velocity: int(s x 60 +
// 1) + 30 ticks, s its length.
int exitholdticks(const float *velocity);
// A point given in the vehicle's axes from its position, in the world; and a point of the
// world in the vehicle's axes.
void vehiclepoint(float *out, const object &ob, const float *local);
void vehicleaxes(float *out, const object &ob, const float *p);
// The pelvis of a body leaving the seat that has slid for ticks of the hold's: on the
// straight way, in the vehicle's axes, from the seat's pelvis point (0.25 above the seat
// point along row 1) to place, where it stands up outside (there from the hold on).
void slidingpelvis(float *out, const object &ob, const objectseat &seat, const float *place, int ticks, int hold);
// The pelvis of a seated human as its seat and its slide out put it.
void seatedpelvis(float *out, const human &hu, int hold);
// The vehicle's frame as a seated human sees it this tick, ticks after the frame before
// (0: no new frame): the vehicle's velocity and spin over those ticks (seatvelocity,
// seatspin) from its position and rows, whether it tips or swings too fast for a body to
// get out (untipped), and whether it has tipped lately (settledup, unsettled). The first
// frame in a vehicle gives no motion. The simulating side sees a frame every tick; a
// client sees the frames its states carry.
void notevehicleframe(human &hu, int ticks);
// One tick of a living seated human's enter key, bits its input word this tick, hold the
// ticks the key is held to get out: the press starts the hold; while the key is held the
// exit is checked every tick, and while it would be refused (the vehicle tips, has tipped
// within the last few ticks, or no side is clear of where the hull goes next) the body
// stays in its seat and exitwaiting says why; else it slides out toward the side and
// place the check found (exitside, exitplace, exitslid), by one tick of the hold a tick,
// or over a few ticks once the key has been held for the hold. Returns 1 in the tick the
// slide is through, with the body's parts standing outside in p: the simulating side then
// puts the body there. Simulating side and client step it by this one rule, each on its
// own level and vehicles.
int holdexit(human &hu, int bits, int hold, float (*p)[3]);
// The bone's rows turned about their own axis (0 x, 1 y, 2 z) by angle.
void turnbone(humanbone &bone, int axis, float angle);
// Bone b placed from its parent: the parent's position plus the bone's own rows times the
// skeleton's centre offset.
void hangbone(human &hu, int b);

// What rests on a moving prop (the lift car) moves with it. 1 when a prop moved in this
// tick's lift step, which comes before the human and item steps.
int propsmoved();
// 1 when the ray straight down from just above the point to reach below it meets the floor
// of a prop that moved in this tick's lift step, with that prop's move of the tick in motion.
int movingsupport(const float *point, float reach, float *motion);

}  // namespace qv

// Humans and items: the skeleton, creating and deleting humans, the human step (standing,
// walking, jumping, body contacts, health and death), items and bullets. The human record
// itself is in physics/bodies.h, where the solver works on it.
#pragma once
#include "physics/bodies.h"
#include "humans/items.h"
#include "world/itemtypes.h"

namespace qv {

// ---------------------------------------------------------------------------
// The skeleton.

enum bonenumber : int {
  pelvisbone = 0, chestbone, headbone, leftupperarmbone, leftforearmbone, lefthandbone,
  rightupperarmbone, rightforearmbone, righthandbone, leftthighbone, leftshinbone,
  leftfootbone, rightthighbone, rightshinbone, rightfootbone,
};

// One row per bone: offsets and joint points in the parent's frame.
struct skeletonbone {
  int parent;  // the pelvis names itself
  float offset[3];      // centre offset from the parent's centre
  float jointpoint[3];  // where the joint lies
  float radius;
  float halfsize[3];
  float mass;
  float invinertia[3];  // per unit mass
};
// Constant data, complete before any code runs: no human can be built from an empty
// table, whatever the start-up did or did not do.
extern const skeletonbone skeleton[numofbones];

// The input word's bits that the human step reads.
constexpr int inputjump = 4;
constexpr int inputcrouch = 8;
constexpr int inputenter = 0x800;

// ---------------------------------------------------------------------------
// Creating and deleting humans.

// The first record not in use, or -1.
int findfreehuman();
// A new human with its pelvis at position, every part turned by rotation (three rows),
// owned by player (-1 none). Returns -1, creating nothing, when the table is full or the
// bond table has no room for its 28 joint bonds.
int createhuman(const float *position, const float *rotation, int player);
// The 14 joints of a new human, in the order of the pin and joint lists.
void createhumanjoints(int human);
// One joint: a point joint and an angular joint between parent and child. Returns 0, or
// -1 (nothing made) when the bond table or the joint lists are full.
int addjointbond(int human, int parent, int child, const float *jointpoint);
// Unlinks the human from its player, empties its item places, marks its joint bonds for
// removal at the end of the world step and frees the record. Indices outside the table
// are ignored.
void deletehuman(int human);
// Moves every body out of a seat and every loose item out of the leaves of the
// corporation's garage doors, once they have shut (the door event's apply calls it), each
// whole, to the side of the leaf its pelvis or centre is on.
void clearclosingdoor(int corporation);
// Whether a vehicle stands in the leaf of one of the corporation's garage doors, shut or
// open.
int vehicleindoorway(int corporation);
// Shuts the corporation's garage doors (the door event) unless a vehicle stands in a
// leaf: a garage door does not come down on a vehicle, it stays open. 1 when shut.
int closebasedoors(int corporation);

// What the human step needs of the game rules. The game rules register the entries at
// start-up (gameplay's registerhumanhooks); an empty entry does nothing (playerteam: -1).
struct humanhookrecord {
  // A new human of a player takes its face, team and appearance.
  void (*copyplayerlook)(int player, int human);
  // The player's human link becomes -1 when it names human.
  void (*unlinkplayer)(int player, int human);
  // The player's team (7 civilians), -1 none.
  int (*playerteam)(int player);
  // A dead player's human is released: in the world game its shares are sold, then its
  // death penalty, then in the world game its manager posts go and its team becomes 7.
  void (*playerdeath)(int player);
  // A player who hurt an innocent pays.
  void (*shooterpenalty)(int player, int amount);
  // A player-less body's account is charged the death tax.
  void (*taxaccount)(int account);
  // The player's input word (0 for none).
  int (*playerinputbits)(int player);
};
extern humanhookrecord humanhooks;

// The sound number of the second body-hit sound (the asset load gives it).
extern int bodyhitsound2;

// ---------------------------------------------------------------------------
// The human step.

void humansim();
// The leg targets from the stride phase and the stance.
void poselegs(int human);
// The rows of a part rebuilt from its parent's rows and the three joint angles the step
// records: turns about the part's own x, then new y, then new z axis.
void jointrows(float *rows, const float *parentrows, const float *angles);
// The three joint angles of rows relative to parentrows.
void jointangles(float *angles, const float *rows, const float *parentrows);

// ---------------------------------------------------------------------------
// Seats. The item routines are in humans/items.h.

// A human on foot who has just pressed the enter key takes the nearest free seat within
// 1.5 of its position (objects and seats in index order; ties keep the earlier one).
void seatsearch(int human);
// Seats the human in the object's seat, both sides of the link (the human's object and
// seat, the seat's human): 1 done, 0 refused (no such active object or seat, or another
// human sits there).
int seathuman(int human, int object, int seat);
// One tick of a seated human: the body placed in the seat, the driver's controls passed
// to the vehicle, and leaving when the key has been held long enough or the human goes
// down.
void seatstep(int human);
// Why a human holding the enter key in its seat stays in it (the human's exitwaiting), on
// the simulating side and, for the local player's own human, on a client: it is not
// waiting (the key is up, or the body slides out), the vehicle tips, rocks or slides too
// fast to get out of, or neither side has room for the body.
enum exitwait : int { exitnotwaiting = 0, exitwaitsteady = 1, exitwaitroom = 2 };

// ---------------------------------------------------------------------------
// Client-side humans: a client runs no world step, so its bodies are rebuilt from the
// received states.

// The longest a received state is carried forward.
constexpr int maxextrapolationticks = 64;
// Moves each human's pelvis and each object forward from their last two received states
// (a newer tick that is not later than the older one gives no velocity) and rebuilds every
// human's limbs from the received joint angles. Run by the state reader.
void extrapolatehumanbones();
// Puts the seated humans into their seats (once a tick on a client, after receiving). The
// object and seat come from the host: a human whose object is not an active record of the
// table or whose seat is not one of the object's is treated as on foot.
void placeseatedhumans();
}  // namespace qv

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
// Bleeding (step of the tick where its turn comes).
void bleedhuman(int h);
// Death, bodies without a player, hospitals and deletion.
void deathstep(int h);

}  // namespace qv

// Humans and items: the human record, the human step, items, bullets.
#pragma once
#include "humans/itemtypes.h"

namespace qv {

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

void humansim();
void placeseatedhumans();
void simitems();
void updateitemstates();
void ageitems();
void bulletdamage();
void agebullets();
void findpickupitem();
void updateattacheditems();

}  // namespace qv

// Humans and items: the human record, the human step, items, bullets.
#pragma once

namespace qv {

constexpr int maxhumans = 512;
struct human {
  int active;
  int player;   // -1 none
  int object;   // the vehicle it sits in, -1 on foot
  int seat;
  int health;
  float yaw, pitch;              // view on foot
  float viewoffsetyaw, viewoffsetpitch;
  float vehicleyaw, vehiclepitch;  // view while seated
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

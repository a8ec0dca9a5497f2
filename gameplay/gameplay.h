// Players, game modes and rounds: the game rules of a simulating process.
#pragma once

// The game mode (frame/state.h) says which rules run.

namespace qv {

extern int roundstate;   // 0 none, 1 pre-round, 2 running, 3 intermission
extern int roundnumber;

constexpr int maxplayers = 256;
struct player {
  int active;
  int bot;
  int human;         // -1 none
  float controls[8]; // 0, 2 levers; 1 strafe or steering; 3 forward; 4 view yaw; 5 view pitch; 6, 7 aiming offsets
  int inputbits;
  int controlkind;   // 0 none, 1 on foot, 2 car or passenger seat, 3 pilot of a vehicle that is not a car
  int lastcontrolkind;  // the control kind of the previous tick (the in-game interface keeps it)
  int gait;             // 0 run, 1 walk, 2 slow
};
extern player players[maxplayers];

// Fills the hooks through which the human step reaches the player rules (humanhooks);
// called at start-up and by tests that need the rules.
void registerhumanhooks();
// Fills the hooks through which the item code reaches the game rules (itemhooks).
void registeritemhooks();
// The rules a human's death or an attack on an innocent calls.
void sellallstock(int player);
void deathpenalty(int player);
void shooterpenalty(int player, int amount);

// The local player's pilot controls (control kind 3), once a tick from the in-game
// interface: the mouse, wheel and keys into the player's control words.
void updateplayerview(int player);

void updatebotinput(int player);
void syncplayershumans();
void updategame();
void startround();

}  // namespace qv

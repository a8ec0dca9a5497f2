// The loop of one game (practice, hosted, client or editor game): set-up, the client's
// synchronising screen, the frames with their camera choice, and the teardown.
#pragma once
#include <cstdint>

#include "hud/hud.h"        // the death camera's countdown and the spectated human
#include "humans/humans.h"  // the bone numbers

namespace qv {

constexpr float cameraheadoffset = 0.0625f;
constexpr float viewcorrection = 0.75f;

// Frame durations in milliseconds (shown by the debug overlay).
constexpr int frametimesize = 32;
extern int frametimes[frametimesize];
extern int frametimeposition;
extern int framemaxms;
extern float framemeanms;
// Puts the duration of the frame that began at `start` into the ring and recomputes the
// maximum and the mean; holding F3 clears the maximum.
void noteframetime(uint32_t start);

// Runs one game until it ends. gamemode and isserver must be set; a client must be
// connected and have told the host it joins.
void gameloop();
// The parts of a game, in the order gameloop runs them.
void startgame();
void synchronisescreen();  // client only
void gameframe();          // one frame: draw, then the ticks, then the swap
void endgame();
// Step 6 of a frame: the head, free or spectator camera into `camera`.
void choosecamera();
// Steps 8 to 10 of a frame: on a simulating process the host's own voice listening (the
// voices routed to its player copied into the voice channels), the sound update with the
// camera, and the local player's voice capture.
void framesound();
// 1 while the frame is seen through the free camera (flycamera 0), which the tick moves.
int usesfreecamera();
// The round game's spectator lines while the local player has no human and the death
// camera is over: "Spectating", the followed player's name in its team's colour, and the
// keys.
void drawspectatortext();

// Called at the end of each frame with the number of ticks that frame ran.
extern void (*gameframehook)(int ticks);
extern int lastframeticks;

}  // namespace qv

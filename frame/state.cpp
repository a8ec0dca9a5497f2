/*
 * Defines the shared program, game and round globals, current and previous key and mouse
 * snapshots, and the camera records; keypressed reports a key only while it is down now but was up
 * in oldkeystate.
 */
#include "frame/state.h"

#include "frame/camera.h"
#include "frame/inputstate.h"

namespace qv {

int quit = 0;
int hasglcontext = 0;
int hasaudiodevice = 0;

int isserver = 0;
int gamemode = 0;
int insession = 0;
int gamestate = 0;
int localplayer = 0;

int tickcount = 0;
int roundticks = 0;
int worldclock = 0;
float sunangles[2] = {0, 0};

uint8_t keystate[numscancodes];
uint8_t oldkeystate[numscancodes];
mousestate mouse;
mousestate oldmouse;

int keypressed(int scancode) {
  // An out-of-range scancode reads as not pressed instead of indexing past the arrays.
  if (scancode < 0 || scancode >= numscancodes) return 0;
  return keystate[scancode] && !oldkeystate[scancode];
}

camerarecord camera;
flycamerarecord flycameras[numflycameras];
int spectatedhuman = -1;
int deathcamtimer = deathcamframes;

}  // namespace qv

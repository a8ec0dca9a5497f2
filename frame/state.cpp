#include "frame/state.h"

namespace qv {

int isserver = 0;
int gamestate = 0;
int quit = 0;
int localplayer = 0;
int tickcount = 0;
int roundticks = 0;
int hasglcontext = 0;
int hasaudiodevice = 0;
windowhooks window = {};

uint8_t keystate[numscancodes];
uint8_t oldkeystate[numscancodes];
mousestate mouse;
mousestate oldmouse;

int keypressed(int scancode) {
  if (scancode < 0 || scancode >= numscancodes) return 0;
  return keystate[scancode] && !oldkeystate[scancode];
}

camerarecord camera;
flycamerarecord flycameras[numflycameras];

float sunangles[2] = {0, 0};
int worldclock = 0;
int numofdebuglines = 0;
int numofdebugpoints = 0;

}  // namespace qv

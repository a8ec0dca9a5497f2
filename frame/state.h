// Process-wide state of the program frame: who simulates, the game and tick state, the
// device capability flags, the input state that screens and ticks read, and the tick.
#pragma once
#include <cstdint>

namespace qv {

extern int isserver;     // 1 when this process simulates the world
extern int gamestate;    // 0 playing, 1 in-game menu, 2 leaving, 3 link lost
extern int quit;         // set by a quit event; ends every screen loop
extern int localplayer;  // the player this process controls, -1 the free camera
extern int tickcount;    // the host's tick counter
extern int roundticks;   // ticks since the round began

// Device capabilities. Code reached from a tick that would touch GL or AL does nothing
// while the matching flag is 0, so the simulation runs without a window.
extern int hasglcontext;
extern int hasaudiodevice;

// Window-side routines that the tick calls. The game program fills them at start-up; a
// process without a window leaves them empty and the tick skips them.
struct windowhooks {
  void (*ingamemenu)(int player);
};
extern windowhooks window;

// Keyboard and mouse state, filled once per frame (and per tick by the in-game menu)
// by the window side and read by screens and controls.
constexpr int numscancodes = 323;
extern uint8_t keystate[numscancodes];
extern uint8_t oldkeystate[numscancodes];
struct mousestate {
  int x, y, dx, dy;
  int left, right, leftreleased, rightreleased;
  int wheelup, wheeldown;
  int buttons;
};
extern mousestate mouse;
extern mousestate oldmouse;
// Pressed now and not at the previous refresh.
int keypressed(int scancode);

// Scancodes the frame uses.
enum : int {
  key_a = 4, key_d = 7, key_q = 20, key_s = 22, key_w = 26, key_z = 29,
  key_return = 40, key_escape = 41, key_tab = 43, key_space = 44,
  key_equals = 46, key_leftbracket = 47, key_rightbracket = 48,
  key_f1 = 58, key_f4 = 61, key_f5 = 62,
  key_pageup = 75, key_delete = 76, key_pagedown = 78,
  key_leftctrl = 224, key_leftshift = 225, key_rightshift = 229,
};

// The frame's camera (the game loop chooses it every frame) and the free cameras.
struct camerarecord {
  float position[3];
  float rows[9];  // right, up, back
  float fov;      // horizontal field-of-view tangent
  float zoom;
  float velocity[3];
};
extern camerarecord camera;
// Record 0 is the free camera, record 1 the spectator camera (whose zoom is its distance
// behind the point it looks at).
struct flycamerarecord {
  float position[3];
  float yaw, pitch;
  float zoom, zoomtarget;
};
constexpr int numflycameras = 2;
extern flycamerarecord flycameras[numflycameras];
void updateflycamera(int index);

// Tick pacing and the tick's own state.
constexpr uint32_t tickperiod = 16;
constexpr uint32_t slowtickperiod = 100;
constexpr uint32_t resyncthreshold = 250;
extern uint32_t lasttick;
extern int paused, singlestep, slowmotion;
extern int hidehud;
extern float voicegain;
extern float voiceboostdisplay;
extern int lasthealth;
extern float damageflash;
extern float deathfade;
extern float sunangles[2];
extern int worldclock;  // the game clock, 216000 units per game hour
extern int numofdebuglines, numofdebugpoints;
constexpr int ticktimesize = 32;
extern int ticktimes[ticktimesize];
extern int ticktimeposition;
extern float meantickms;
float voicegainfromboost(int boost);

// Runs one 16 ms tick when one is due: 1 when a tick ran, 0 when none was due.
int simtick(int withinput);
// The ticks of one frame: attempts until a tick runs (sleeping 1 ms after each miss, at
// most 20 misses), then 4 more attempts; a client then waits, 1 ms at a time and at most
// 50 times, for the host's state packet. Returns the number of ticks run (0 to 5, more
// only on a client that waits for its packet).
int runframeticks();
extern int packetreceived;  // set by the client's receive step when a state packet arrived
void worldsim();
void emptystep();
void emptyroundstep();

// When set, the tick reports the name of every stage it enters, in order.
extern void (*stagetrace)(const char *stage);

}  // namespace qv

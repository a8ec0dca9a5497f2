// HUD, menus and controls.
#pragma once
#include "frame/camera.h"
#include "net/chatlines.h"

namespace qv {

// The in-game interface, once per tick with input: events, keyboard and mouse, chat
// entry, menus, spectator keys and the local player's controls (-1: no local player).
// It rebuilds the tick's button list; the frame draws it.
void ingamemenu(int player);

// The interface's state at the start of a game: chat closed in the "say" mode, no menu
// panel, the spectator camera free.
void startingamemenu();

// Where the in-game interface reads its input. The window's readers by default; a test
// puts in its own to script keys and mouse without a window. capturemouse switches the
// window's relative mouse mode (1 while playing, 0 while the Escape menu is open).
struct ingamereaderrecord {
  void (*pollevents)();
  void (*updatekeyboard)();
  void (*updatemouse)();
  void (*updatemouserelative)();
  void (*capturemouse)(int on);
};
extern ingamereaderrecord ingamereaders;
// The window's readers (what ingamereaders holds at start-up).
ingamereaderrecord windowreaders();

// The Escape menu's requests for the options dialogs; the frame runs the dialog and
// clears the flag.
extern int optionsrequested;
extern int voiceoptionsrequested;
// The admin ban panel: 1 while it replaces the Escape menu; the selected row of the
// admin list (-1 none) and the typed ban value.
extern int adminpanel;
extern int adminrow;
extern int bantime;
// The server menu's value at the end of the previous tick, and the block on firing: set
// while a menu is open, cleared once the left button is up (a click that closed a menu
// never fires).
extern int menuwasopen;
extern int fireblock;
// C flips the info page and city map.
extern int infopage;
// The spectated human and the death camera's countdown are camera state (frame/camera.h).
// The chat line being typed: at most 60 characters and the terminator.
constexpr int chattextlength = 60;
extern char chattext[chattextlength + 1];
// The player's pending menu choice (0 none): the player menus store a choice here and
// the in-game interface queues it as a request, then clears it.
int &pendingchoice(int player);

// What the HUD shows of the last ticks: the hidden-HUD switch, the microphone level's
// display time, the damage flash and the death fade. The tick keeps them up; one record,
// so a reset is one assignment.
struct hudeffectrecord {
  int hidehud = 0;
  float voiceboostdisplay = 0;  // seconds the microphone level stays shown
  int lasthealth = 0;           // the local human's health at the last tick
  float damageflash = 0;
  float deathfade = 0;
};
extern hudeffectrecord hudeffects;

// The chat entry: open flag and the chat mode (0 whisper, 1 say, 2 yell).
extern int chatopen;
extern int chatmode;

// The lines about files the program could not read or did not understand (frame/files.h),
// in red from y down, one every 20 units: the main menu and the host screen show them.
void drawfilenotices(float y);

// The "Start" and "Join" screens of the main menu, and the connecting screen the browser
// opens for the chosen host. "Start" on the host screen loads the host's files first and
// stays on the screen, showing why, when one of them cannot be read. The connecting
// screen says why a host does not take the join yet, and when the joined game ends with
// its link lost, "Connection lost" and why (linklosttext of the reason) until "Back" or
// Escape.
void hostmenu();
void serverbrowser();
void connectmenu();
const char *linklosttext(int leavereason);
// The line under "Connecting..." for a refusal (joinrefusal), null for none.
const char *joinrefusaltext(int refusal);
// The game loop the screens run a hosted or joined game in (the program fills it).
struct netscreenhookrecord {
  void (*gameloop)();
};
extern netscreenhookrecord netscreenhooks;

// The HUD layers of a frame's 2D pass.
void drawplayerhud(int player);
void drawchatbubbles();
void drawgamehud();
void drawhelphints();

}  // namespace qv

// HUD, menus and controls.
#pragma once
#include "net/chatlines.h"

namespace qv {

// The in-game interface, once per tick with input: events, keyboard and mouse, chat
// entry, menus, spectator keys and the local player's controls.
void ingamemenu(int player);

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

// The "Start" and "Join" screens of the main menu.
void hostmenu();
void serverbrowser();

// The HUD layers of a frame's 2D pass.
void drawplayerhud(int player);
void drawchatbubbles();
void drawgamehud();

// The info page (share prices, the mission page and, while no menu is open, the city map)
// is shown while set; the C key flips it. Defined with the game HUD.
extern int infopage;
void drawhelphints();

}  // namespace qv

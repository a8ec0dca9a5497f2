// HUD, menus and controls.
#pragma once
#include "hud/sim/chatlines.h"

namespace qv {

// The in-game interface, once per tick with input: events, keyboard and mouse, chat
// entry, menus, spectator keys and the local player's controls.
void ingamemenu(int player);

// The chat entry: open flag and the chat mode (0 whisper, 1 say, 2 yell).
extern int chatopen;
extern int chatmode;

// The HUD layers of a frame's 2D pass.
void drawplayerhud(int player);
void drawvoiceicons();
void drawchatbubbles();
void drawgamehud();
void drawhelphints();

}  // namespace qv

// The options dialog, the voice options dialog and the "OpenGL 2.0 required" screen.
// Each runs its own loop and returns when the player leaves it. While a game is in
// session the world keeps going behind them: every pass runs the tick without input
// (through dialogtick, which the program sets to its tick at start-up).
#pragma once

namespace qv {

void optionsmenu();
void voiceoptionsmenu();
void openglrequiredmenu();

// The display mode the options dialog shows first: the index of the mode with the live
// window's width, height and colour depth, or -1.
int currentdisplaymode();

// Called once per pass of every dialog, after the input was read and before the buttons
// take it, with the pass number (0 for the first). Tests drive the dialogs through it.
extern void (*dialogpasshook)(int pass);
// Called once per pass after the dialog is drawn and before the swap.
extern void (*dialogframehook)(int pass);
// The tick a dialog runs once per pass while a game is in session; null runs none.
extern int (*dialogtick)(int withinput);

// The parts every dialog screen's pass shares: reading the devices (the pass hook runs
// between that and the buttons' update), clearing the frame for 2D, and the cursor, the
// frame hook, the swap and the in-session tick. takeclick handles a plain button's click
// once and returns 1 when it was clicked.
void readdialoginput(int pass);
void begindialogframe();
void enddialogframe(int pass);
int takeclick(int index);

// The driver pages the three vendor buttons open (through `openurl`), in button order.
constexpr int numvendorpages = 3;
extern const char *const vendorpages[numvendorpages];

}  // namespace qv

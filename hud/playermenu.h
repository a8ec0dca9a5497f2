// The server-driven player menus: the host writes a player's menu id (and for a shop its
// site); while the server menu is open the menu of that id is added to the tick's button
// list. A click or a shortcut key stores a choice number in the player's pending choice,
// which the in-game step turns into a menu-choice request. The menus never change the
// game state themselves.
#pragma once

namespace qv {

// The menu ids the host writes into a player's record.
enum menuid : int {
  menunone = 0,
  menuentercityid = 1,
  menuchooseteamid = 2,
  menubuyid = 3,
  menuweaponsid = 4,
  menuammoid = 5,
  menucarsid = 6,
  menuequipmentid = 7,
  menustocksid = 8,
  menubuysellid = 9,
  menusiteid = 10,
  menusellcarid = 11,
  menucorporationbankid = 12,
  menuownbankid = 13,
};

// The choice "Back" stores in every menu.
constexpr int backchoice = 16;
// The billboard text field edits at most 15 characters of the player's 16-byte text, so
// the terminator always fits.
constexpr int billboardfieldlength = 15;

// The menus' buttons store into the player's pending choice (pendingchoice, hud/hud.h);
// the in-game step queues it and clears it.

// Car colour names for colours 0..5; any other colour has no name ("").
constexpr int numcarcolours = 6;
extern const char *const carcolournames[numcarcolours];
// "<colour> <object type name>" into out (the colour part empty for an unnamed colour).
void carlabel(int objecttype, int colour, char *out, int size);

// The shortcut scancode of a menu's entry n (from 0): digits 1..9, then 0; none (0) from
// the eleventh entry on.
int entrykey(int entry);

// Adds the buttons of the player's current menu while the server menu is open.
void playermenu(int player);

// One routine per menu, each for a player index.
void menuentercity(int player);
void menuchooseteam(int player);
void menubuy(int player);
void menuweapons(int player);
void menuammo(int player);
void menucars(int player);
void menuequipment(int player);
void menustocks(int player);
void menubuysell(int player);
void menusite(int player);
void menusellcar(int player);
void menubanking(int player);

}  // namespace qv

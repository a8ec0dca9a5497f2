// The main menu: the start-up steps that need a GL context, then the menu loop with the
// practice game, the host and join screens, the two option dialogs and the web links.
#pragma once
#include <cstdint>

namespace qv {

// Button indices of the main menu.
enum : int {
  menuexit = 0, menuoptions = 1, menuvoiceoptions = 2, menujoin = 3, menustart = 4,
  menupracticevariant = 5, menupractice = 6, menueditor = 7, menusocial = 8, menumaker = 9,
};
constexpr float menubackground[3] = {42 / 255.0f, 68 / 255.0f, 90 / 255.0f};
constexpr int practiceroundlength = 25200;  // 7 minutes of ticks
extern const char *const socialpageurl;
extern const char *const makerpageurl;

// The Steam ID fetched before the loop (0 without Steam).
extern uint64_t steamuserid;

// The start-up pictures: the three fonts (virtual screen 1024 x 640, cursor icon 0) in
// slots 1000 to 1002, and the mouse cursor in slot 1008. The current font is 0 after.
void loadfontsandcursor();

// Returns when the program is to end.
void mainmenu();

// Called once per pass of the menu loop after the menu is drawn and before the swap.
extern void (*mainmenuhook)(int pass);

}  // namespace qv

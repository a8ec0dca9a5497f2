// The building editor: one floor of the edited building seen from above, edited with
// the mouse and keys; leaving saves the file and stamps the building again.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "editor/buildingedits.h"
#include "editor/buildingviews.h"
#include "editor/editors.h"
#include "frame/debugrecords.h"
#include "device/device.h"
#include "frame/inputstate.h"
#include "frame/platform.h"
#include "frame/state.h"

namespace qv {

static const struct {
  const char *label;
  int brush;
  int key;
} edgebuttons[10] = {{"Wall", edgewall, SDL_SCANCODE_1},      {"Door", edgedoor, SDL_SCANCODE_2},
                     {"OutDoor", edgeoutdoor, SDL_SCANCODE_3}, {"Window0", 1, SDL_SCANCODE_4},
                     {"Window1", 2, SDL_SCANCODE_5},          {"Window2", 3, SDL_SCANCODE_6},
                     {"Window3", 4, SDL_SCANCODE_7},          {"Window4", 5, SDL_SCANCODE_8},
                     {"Window5", 6, SDL_SCANCODE_9},          {"Window6", 7, SDL_SCANCODE_0}};

// The buttons of one frame; the index of the first edge button in *edgefirst (-1 none).
static int buildeditorbuttons(int *edgefirst) {
  buildingeditorstate &e = buildingedit;
  numbuttons = 0;
  int exitbutton = addbutton("Exit", 0, 0, 128, 20, 12, 0, 1, 1, 1, 1);
  buttonoption(option_key, key_escape);
  addbutton("Name", 200, 0, 192, 16, 12, 0, 1, 1, 1, 1);
  buttonoption(option_textfield, e.filename, buildingfilenamesize - 1);
  buttonoption(option_key, key_return);
  *edgefirst = -1;
  if (e.state == editedge)
    for (int i = 0; i < 10; i++) {
      int b = addbutton(edgebuttons[i].label, 832, 32 + 24 * float(i), 160, 24, 16, 0, 1, 1, 1, 1);
      buttonoption(option_key, edgebuttons[i].key);
      if (i == 0) *edgefirst = b;
    }
  return exitbutton;
}

static void enterbuildingeditor() {
  buildingeditorstate &e = buildingedit;
  mapbuildingmaterials();
  mapbuildingpieces();
  e.holdoff = mouse.left ? 1 : 0;
  e.selecting = 0;
  e.message[0] = 0;
  e.stepclock = getticks();
  clearbuttonclicks();
}

void buildingeditor() {
  if (!debugswitch) return;
  buildingeditorstate &e = buildingedit;
  // The game holds the pointer for looking around; the editor needs it free.
  const int captured = mousecaptured && sdlwindow();
  if (captured) SDL_SetRelativeMouseMode(SDL_FALSE);
  updatemouse();
  enterbuildingeditor();
  int refused = 0;  // a save failed and Exit was not pressed again yet
  for (int pass = 0;; pass++) {
    int edgefirst;
    int exitbutton = buildeditorbuttons(&edgefirst);
    buildbuildingpickers();
    pollevents();
    updatekeyboard();
    updatemouse();
    if (e.holdoff) {
      if (!mouse.left) e.holdoff = 0;
      mouse.left = 0;
    }
    updatebuttons();
    if (edgefirst >= 0)
      for (int i = 0; i < 10; i++)
        if (button[edgefirst + i].clicked) {
          e.edgebrush = edgebuttons[i].brush;
          button[edgefirst + i].clicked = 0;
        }
    updatebuildingcursor();
    drawbuildingeditorframe();
    swapwindow();

    buildingeditorpan(getticks());
    if (!textfocus && keypressed(SDL_SCANCODE_F5)) {
      editmateriallist();
      e.stepclock = getticks();
    }
    if (!textfocus && keypressed(SDL_SCANCODE_F6)) {
      editpiecelist();
      e.stepclock = getticks();
    }
    buildingeditorkeys();
    buildingeditormouse();
    if (buildingeditorhook) buildingeditorhook(pass);

    int leaving = quit || (exitbutton >= 0 && button[exitbutton].clicked);
    if (!leaving) continue;
    button[exitbutton].clicked = 0;
    // A save that fails keeps the editor open with its line; Exit again leaves unsaved.
    if (savebuildingedit() || refused || quit) break;
    refused = 1;
    snprintf(e.message + strlen(e.message), sizeof e.message - strlen(e.message), "%s",
             " (Exit again to leave unsaved)");
  }
  restampbuilding();
  clearbuttonclicks();
  if (captured) SDL_SetRelativeMouseMode(SDL_TRUE);
}

}  // namespace qv

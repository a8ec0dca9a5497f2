// The building menu: the building files to edit, and "New Building".
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

#include "editor/buildingedits.h"
#include "editor/buildingviews.h"
#include "editor/editors.h"
#include "frame/config.h"
#include "device/device.h"
#include "frame/files.h"
#include "frame/inputstate.h"
#include "frame/state.h"
#include "net/screens.h"

namespace qv {

// Run by runeditorgame between entering and leaving a template; when null, picking a file or "New
// Building" only loads the template and relists the files.
void (*editorgameloop)() = nullptr;

// Set as runningroundlength before the menu opens.
constexpr int editorroundlength = 25200;  // as a practice game

// The listed building files, taken out of the shared list (a game may list other folders).
static int numbuildingfiles;
// A private copy of the listed names, so later listings into namelists[0] leave the menu's buttons
// as they were; it holds at most maxlistnames names.
static char buildingfiles[maxlistnames][listnamesize];

static void listbuildingfiles() {
  numbuildingfiles = 0;
  // A failed listing counts as no files, so the menu then shows only Exit and "New Building".
  if (!listdirectory("data/building/*.qvb", 0, 0)) namelists[0].count = 0;
  stripextensions(0);
  // The shared count is clamped to 0..maxlistnames before copying, so a negative or oversized
  // count cannot overrun buildingfiles.
  int count = namelists[0].count < 0 ? 0 : namelists[0].count > maxlistnames ? maxlistnames : namelists[0].count;
  for (int i = 0; i < count; i++) {
    memcpy(buildingfiles[numbuildingfiles], namelists[0].names[i], listnamesize);
    // Forces a terminator even when a listed name fills all listnamesize bytes.
    buildingfiles[numbuildingfiles][listnamesize - 1] = 0;
    numbuildingfiles++;
  }
}

// Index 0 goes to (4, 64), index 22 to (4, 592) and index 23 starts the next column at (228, 64).
void buildingfileplace(int index, float *x, float *y) {
  // Columns of 23 buttons from y 64 down to 592, 224 apart.
  const int percolumn = 23;
  *x = 4 + 224 * float(index / percolumn);
  *y = 64 + 24 * float(index % percolumn);
}

// The file list is read again after the game returns so a file written while editing shows up, and
// clicks are dropped so the click that ended the game cannot also press a menu button.
static void runeditorgame() {
  updatemouse();
  if (editorgameloop) editorgameloop();
  listbuildingfiles();
  clearbuttonclicks();
}

void buildingmenu() {
  // The menu opens only when debugswitch is set.
  if (!debugswitch) return;
  runningroundlength = editorroundlength;
  snprintf(runningservername, sizeof runningservername, "%s", servername);
  // Runs as its own server for one player, with no open port and no announcement.
  isserver = 1;
  runningmaxplayers = 1;
  openport = 0;
  announceserver = 0;
  listbuildingfiles();
  clearbuttonclicks();
  for (int pass = 0; !quit; pass++) {
    numbuttons = 0;
    int exitbutton = addbutton("Exit", 0, 0, 128, 20, 12, 0, 1, 1, 1, 1);
    buttonoption(option_key, key_escape);
    int newbutton = addbutton("New Building", 1024, 0, 192, 24, 16, text_right, 1, 1, 1, 1);
    // The file buttons come right after Exit and "New Building", so file i is button firstfile +
    // i.
    int firstfile = numbuttons;
    for (int i = 0; i < numbuildingfiles; i++) {
      float x, y;
      buildingfileplace(i, &x, &y);
      addbutton(buildingfiles[i], x, y, 192, 24, 16, 0, 1, 1, 1, 1);
    }
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    pollevents();
    updatekeyboard();
    updatemouse();
    updatebuttons();
    begin2d();
    if (buildingedit.message[0]) printtext(buildingedit.message, 512, 612, 16, text_centre | text_raw, 1, 0.25f, 0.25f, 1);
    drawbuttons();
    drawcursor(float(mouse.x), float(mouse.y), 16, 1, 1, 1, 1);
    swapwindow();
    // Called once per pass, after the frame is shown and before its clicks are acted on.
    if (buildingmenuhook) buildingmenuhook(pass);

    if (exitbutton >= 0 && button[exitbutton].clicked) break;
    int picked = -1;
    // If several file buttons report a click, the last one wins.
    for (int i = 0; i < numbuildingfiles && firstfile + i < numbuttons; i++)
      if (button[firstfile + i].clicked) picked = i;
    if (picked >= 0) {
      clearbuttonclicks();
      buildingedit.message[0] = 0;
      // A refused name leaves the message in buildingedit.message, which the next passes print
      // above the buttons.
      if (pickbuildingfile(buildingfiles[picked]))
        runeditorgame();
      else
        snprintf(buildingedit.message, sizeof buildingedit.message, "%s",
                 "That name cannot be edited: it is too long or holds \"/\", \"\\\" or \"..\"");
    } else if (newbutton >= 0 && button[newbutton].clicked) {
      clearbuttonclicks();
      buildingedit.message[0] = 0;
      newbuildingtemplate();
      runeditorgame();
    }
  }
  clearbuttonclicks();
}

}  // namespace qv

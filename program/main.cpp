// Program entry: start-up in a fixed order, the main menu, then shut-down.
#include <cstdio>

#include "device/device.h"
#include "device/sound.h"
#include "frame/frame.h"
#include "program/hooks.h"
#include "program/mainmenu.h"
#include "program/termination.h"

int main(int, char **) {
  using namespace qv;
  openlog();
  inittimer();
  detectsse41();
  setendianness();
  // Without a documents folder the save-folder layer keeps config.txt in the start folder.
  setupsavefolder();
  configfile(0);
  startsteam();

  // Every later step draws into the window's GL context.
  if (!openwindow()) {
    fprintf(stderr, "Quorvane needs a window with an OpenGL context and could not get one.\n");
    stopsteam();
    return 1;
  }
  listdisplaymodes();
  registerprogramhooks();
  watchtermination();

  gentexturenames();
  loadfontsandcursor();
  makecornertexture();
  initkeynames();
  hasaudiodevice = openaudio();

  mainmenu();

  // The configuration takes back the live colour depth, depth bits and stencil bits.
  saveprogramsettings();
  closeaudio();
  closewindow();
  stopsteam();
  reporttermination();
  return 0;
}

// qvcitymap: writes the README's picture of the demo city (docs/citymap.png) from the
// game's own city-map drawing. It writes the start folder's data into a folder of its
// own, opens the game's window, builds the city as a practice game does, draws the map
// with every site labelled and prints the labels, one a line: "<key> <legend line>".
//
//   qvcitymap [picture.png]     (scripts/citymap.sh runs it under Xvfb)
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <epoxy/gl.h>

#include "device/device.h"
#include "device/gentextures.h"
#include "device/textures.h"
#include "device/window.h"
#include "frame/frame.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/sites.h"
#include "program/assets.h"
#include "program/citymappicture.h"
#include "program/hooks.h"
#include "program/mainmenu.h"
#include "render/frame.h"
#include "render/programs.h"
#include "render/scene.h"
#include "program/gameloop.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "tools/pictures.h"
#include "tools/sounds.h"
#include "world/citydesc.h"
#include "world/city.h"
#include "world/world.h"

namespace {

int removeentry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

}  // namespace

int main(int argc, char **argv) {
  using namespace qv;
  char here[4096];
  if (!getcwd(here, sizeof here)) return 1;
  std::string output = argc > 1 ? argv[1] : "docs/citymap.png";
  if (output[0] != '/') output = std::string(here) + "/" + output;

  char folder[] = "/tmp/qvcitymap-XXXXXX";
  if (!mkdtemp(folder)) {
    perror("qvcitymap: no folder for the start data");
    return 1;
  }
  int status = 1;
  if (!writepictures(folder) || !writesounds(folder) || !writeblockfiles(folder) || !writecitydata(folder)) {
    fprintf(stderr, "qvcitymap: the start data could not be written into %s\n", folder);
  } else if (chdir(folder) != 0) {
    perror("qvcitymap: the start folder");
  } else {
    configdefaults();
    if (!openwindow()) {
      fprintf(stderr, "qvcitymap: no window with an OpenGL context\n");
    } else {
      checkglextensions();
      if (!hasvbo || !hasshaderobjects) {
        fprintf(stderr, "qvcitymap: the driver has no buffers or shaders\n");
      } else {
        rendertargetswitch = 1;
        createprograms();
        for (bufferpair &pair : buffers) {
          glGenBuffers(1, &pair.vertices);
          glGenBuffers(1, &pair.indices);
        }
        createframebuffers();
        gentexturenames();
        buildprograms();
        numberbuffers();
        loadresources();
        loadfontsandcursor();
        makecornertexture();
        registerprogramhooks();
        // A practice game as the main menu starts one: the city, its map texture, the
        // stocked shops, the player's body and the helicopter.
        gamemode = 0;
        isserver = 1;
        quit = 0;
        gamestate = 0;
        worlds[0].active = 0;
        if (loadcity() != 1) {
          fprintf(stderr, "qvcitymap: the city description could not be read\n");
        } else if (startgame(), !worlds[0].active) {
          fprintf(stderr, "qvcitymap: the practice game built no city\n");
          endgame();
        } else {
          static citymaplabel labels[maxcitymaplabels];
          const int count = citymaplabels(labels, maxcitymaplabels);
          const int placed = writecitymappicture(output.c_str(), labels, count);
          if (placed < 0) {
            fprintf(stderr, "qvcitymap: %s could not be written\n", output.c_str());
          } else {
            if (placed < count)
              fprintf(stderr, "qvcitymap: %d of the labels found no room on the map clear of the others\n",
                      count - placed);
            for (int i = 0; i < count; i++) printf("%s %s\n", labels[i].key, labels[i].text);
            status = placed == count ? 0 : 1;
          }
          endgame();
        }
      }
      closewindow();
    }
  }
  if (chdir(here) != 0) status = 1;
  // The folder and everything in it are this program's own.
  nftw(folder, removeentry, 16, FTW_DEPTH | FTW_PHYS);
  return status;
}

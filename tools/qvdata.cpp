// The data tool: writes the game's start folder (pictures, sounds, block, model, building
// and city files, and the newspaper's "readme.txt") with the game's own writers.
#include <cstdio>

#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "tools/modeldata.h"
#include "tools/newspapertext.h"
#include "tools/pictures.h"
#include "tools/sounds.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: qvdata <start folder>\n");
    return 2;
  }
  const char *folder = argv[1];
  struct {
    const char *what;
    int (*write)(const char *);
  } steps[] = {
      {"pictures", qv::writepictures},
      {"sounds", qv::writesounds},
      {"block files", qv::writeblockfiles},
      {"model files", qv::writemodelfiles},
      {"city and building files", qv::writecitydata},
      {"newspaper text", qv::writereadme},
  };
  for (auto &step : steps)
    if (!step.write(folder)) {
      fprintf(stderr, "qvdata: the %s could not be written into %s\n", step.what, folder);
      return 1;
    }
  return 0;
}

// The block files of the game's buildings: the garage door, the car-park ramp, the two
// stairwell pieces and a shop-front awning.
#include "tools/blockdata.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/qvl.h"

namespace qv {

const char *const blockdatanames[numblockdatafiles] = {"garagedoor", "parkingramp", "astairwell",
                                                       "astairwellfloor", "awning", "yardfloor"};

static int makefolder(const char *path) {
  if (mkdir(path, 0755) == 0 || errno == EEXIST) return 1;
  fprintf(stderr, "cannot make folder %s\n", path);
  return 0;
}

static qvldescription emptydescription(int version, int sx, int sy, int sz) {
  qvldescription d;
  memset(&d, 0, sizeof d);
  d.version = version;
  d.sizex = sx;
  d.sizey = sy;
  d.sizez = sz;
  return d;
}

// The frame of a garage doorway two cells wide across the +z boundary: the floor of both
// cells, a lintel over the opening, as deep as the closed door is thick and a little more,
// and the ceiling behind it. The door leaf that closes the opening is not part of the
// piece: it is the closed-door collision model that the base's door cells hold while the
// doors are shut, a quarter cell thick just inside the +z boundary (the placement turns the
// door half a turn from the piece: the model's leaf stands on its -z side), so that it
// stands under the lintel and fills the opening.
static int writegaragedoor(const char *path) {
  blockbox lintel;
  qvlbox(&lintel, 0, 0.875f, 0.875f, 2, 0.125f, 0.125f, 1, 63);
  qvldescription d = emptydescription(2, 2, 1, 1);
  d.floorside = 1;
  d.ceilingside = 1;
  d.boxcount = 1;
  d.boxes = &lintel;
  return writeqvl(path, &d);
}

// A car-park ramp climbing one floor over two cells, walled on both sides.
static int writeparkingramp(const char *path) {
  blockpatch ramp;
  memset(&ramp, 0, sizeof ramp);
  ramp.uorder = 1;
  ramp.usegments = 1;
  ramp.vorder = 3;
  ramp.vsegments = 8;
  ramp.flags = 0;
  ramp.autoface = 1;
  const float rowz[4] = {0, 0.5f, 1.5f, 2};
  const float rowy[4] = {0.0625f, 0.0625f, 1.0625f, 1.0625f};
  for (int j = 0; j < 4; j++)
    for (int k = 0; k < 4; k++) {
      float *p = ramp.points[j * 4 + k];
      p[0] = k / 3.0f;
      p[1] = rowy[j];
      p[2] = rowz[j];
      p[3] = p[0];
      p[4] = p[2] * 0.5f;
    }
  blockbox walls[2];
  qvlbox(&walls[0], 0, 0, 0, 0.0625f, 2, 2, 1, 63);
  qvlbox(&walls[1], 0.9375f, 0, 0, 0.0625f, 2, 2, 3, 63);
  qvldescription d = emptydescription(2, 1, 2, 2);
  d.patchcount = 1;
  d.patches = &ramp;
  d.boxcount = 2;
  d.boxes = walls;
  return writeqvl(path, &d);
}

// A straight flight of eight steps up one floor over two cells, walls left and right.
static int writestairwell(const char *path) {
  blockbox steps[8];
  for (int k = 0; k < 8; k++)
    qvlbox(&steps[k], 0.0625f, 0, 0.25f * k, 0.875f, 0.0625f + (k + 1) * (0.9375f / 8), 0.25f, 6, 63);
  qvldescription d = emptydescription(2, 1, 1, 2);
  d.minusxside = 1;
  d.plusxside = 1;
  d.boxcount = 8;
  d.boxes = steps;
  return writeqvl(path, &d);
}

// The landing at the foot of a stairwell.
static int writestairwellfloor(const char *path) {
  blockbox landing;
  qvlbox(&landing, 0.0625f, 0.0625f, 1.5f, 0.875f, 0.0625f, 0.5f, 6, 63);
  qvldescription d = emptydescription(2, 1, 1, 2);
  d.floorside = 1;
  d.minusxside = 1;
  d.plusxside = 1;
  d.boxcount = 1;
  d.boxes = &landing;
  return writeqvl(path, &d);
}

// A slanted awning over a shop front: one patch, no boxes (an old version-1 file).
static int writeawning(const char *path) {
  const float top[4][3] = {{0, 0.75f, 0.0625f}, {1, 0.75f, 0.0625f}, {1, 0.625f, 0.5f}, {0, 0.625f, 0.5f}};
  const float under[4][3] = {{0, 0.625f, 0.5f}, {1, 0.625f, 0.5f}, {1, 0.75f, 0.0625f}, {0, 0.75f, 0.0625f}};
  blockpatch patches[2];
  qvlflatpatch(&patches[0], top, 7, 1);
  qvlflatpatch(&patches[1], under, 7, 1);
  qvldescription d = emptydescription(1, 1, 1, 1);
  d.patchcount = 2;
  d.patches = patches;
  return writeqvl(path, &d);
}

// A floor and nothing over it: the ground of a base's yard, level with the hall's floor
// beside it, open to the sky.
static int writeyardfloor(const char *path) {
  qvldescription d = emptydescription(2, 1, 1, 1);
  d.floorside = 1;
  return writeqvl(path, &d);
}

int writeblockfiles(const char *startfolder) {
  char path[1024];
  snprintf(path, sizeof path, "%s/data", startfolder);
  if (!makefolder(path)) return 0;
  snprintf(path, sizeof path, "%s/data/block", startfolder);
  if (!makefolder(path)) return 0;
  int (*const writers[numblockdatafiles])(const char *) = {writegaragedoor, writeparkingramp, writestairwell,
                                                           writestairwellfloor, writeawning, writeyardfloor};
  int ok = 1;
  for (int i = 0; i < numblockdatafiles; i++) {
    int n = snprintf(path, sizeof path, "%s/data/block/%s.qvl", startfolder, blockdatanames[i]);
    if (n < 0 || size_t(n) >= sizeof path) {
      ok = 0;
      continue;
    }
    if (!writers[i](path)) ok = 0;
  }
  return ok;
}

}  // namespace qv

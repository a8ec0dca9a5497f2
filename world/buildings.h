// Building files: the reader and the placement grid that building placement stamps.
#pragma once
#include <cstdint>
#include <cstdio>

#include "world/buildingfile.h"

namespace qv {

// One cell of the placement grid, ready to stamp.
struct placementcell {
  uint32_t value;
  uint32_t interior;
  int32_t edgex;  // wall on the -z side
  int32_t edgez;  // wall on the -x side
  int32_t texset;
  int32_t floorflag;
  int32_t ceiling;               // 1: nothing stands on top, so the cell gets a ceiling
  uint16_t facematerials[8];     // facade words filled in on window walls
  uint16_t piecematerials[8];
  uint32_t decor;
  int32_t spawnmarker;  // m > 0: a spawn point of kind m - 1
  int32_t itemmarker;   // nonzero: the site's item point
};

// The placement grid of the prepared template, [floor][row z][column x]; the sizes are
// the prepared template's when it was set up.
struct placementgrid {
  int32_t sizex, sizez, floors;
  int32_t usedfloors, usedrows, usedcolumns;
  placementcell cells[maxbuildingfloors][buildinggridsize][buildinggridsize];
};
extern placementgrid runtimebuilding;

// Reads "data/building/<name>.qvb" into the edited template (versions 6 to 10); with
// headeronly set, only the label and sizes. 1 when the file was read whole; 0 when it is
// missing (empty 24 x 24 x 4 grid, placement grid still set up), of another version or
// refused (grid empty, one line on stderr), or the name is unsafe.
int loadbuilding(const char *name, int headeronly);
// The same from an open stream (label names the file in the log line). Does not set up
// the placement grid or clear the extra row and column; loadbuilding does.
int readbuildingstream(FILE *f, int headeronly, const char *label);

// Placement grid <- prepared template, with the facade words of window walls.
void setupbuildinggrid();

// The facade pair number 0..63 of (wall material, window pattern), over the pair table of
// world/placement.h (texturepairs, numoftexturepairs): the first of the first min(count, 63)
// pairs that matches; otherwise the pair goes in at min(count, 63) and the count becomes
// that index + 1. Defined in world/buildings.cpp.
int findtextureset(int material, int pattern);

}  // namespace qv

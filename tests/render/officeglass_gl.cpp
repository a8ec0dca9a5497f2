// The office's glass front seen from the street: in a practice game on the demo city, the
// frame the game draws shows every floor of the front as its cells are built, the glass
// (the facade's clear glass, mirroring the sky) with the band of the floor's outside strips
// over it at each floor's top, whole across the front. The facade face and the strips lie
// in one plane; drawn at the same depth they broke through each other, and the front
// showed ragged streaks where the bands are. The picture is kept in the test's build folder
// as officeglass.png.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "frame/mathlib.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "program/gameloop.h"
#include "render/frame.h"
#include "render/targets.h"
#include "tests/render/glrenderer.h"
#include "tests/render/scenestart.h"
#include "tests/render/streetview.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"
#include "tools/pictures.h"
#include "vehicles/vehicles.h"
#include "world/citydesc.h"
#include "world/world.h"

using namespace qv;
using namespace qvtest;

namespace {

TEST(officeglass, EachFloorsBandRunsWholeAcrossTheGlassFront) {
  streetpractice street;
  ASSERT_EQ("", street.start());

  // The office: 16 x 16 cells, four floors from level 6, turned to face the street south
  // of it; its front is the +z side of its last row of cells.
  int office = -1;
  for (int b = 0; b < numofcitybuildings; b++)
    if (strcmp(citybuildings[b].name, "aoffice1") == 0) office = b;
  ASSERT_GE(office, 0);
  const citybuilding &cb = citybuildings[office];
  ASSERT_EQ(cb.turns, 2);
  const int floors = 4, columns = 16, doorcolumn = 7;
  const float cs = 4, frontz = cs * float(cb.z + 16), floory = cs * 6;
  // The front's cells hold glass on their street side: the facade's clear glass.
  for (int c = 0; c < columns; c++)
    ASSERT_NE(getfacematerial(0, cb.x + c, 6, cb.z + 15, 1) & 0x8000, 0) << "column " << c;

  // The view from the far pavement, the street emptied.
  emptystreets();
  const float midx = cs * (float(cb.x) + 8);
  const float eye[3] = {midx, floory + 2, frontz + 30};
  const float target[3] = {midx, floory + 8, frontz};
  lookfrom(eye, target);

  int w = 0, h = 0;
  std::vector<unsigned char> picture = drawstreetframes(&w, &h);
  ASSERT_TRUE(usesfreecamera());
  ASSERT_GT(w, 0);
  keepstreetpicture(street.build + "/officeglass.png", picture, w, h);

  // Each floor's band (its cells' top strips, 0.875 to 1 of a cell, over the glass) in the
  // middle of its height, and the glass in the middle of the floor, at every column's
  // middle in the picture (the ground floor's door column aside: its doorway).
  int sampled = 0;
  for (int f = 0; f < floors; f++) {
    SCOPED_TRACE("floor " + std::to_string(f));
    std::vector<colour> bands;
    for (int c = 0; c < columns; c++) {
      const float x = cs * (float(cb.x + c) + 0.5f), base = floory + cs * float(f);
      const float bandpoint[3] = {x, base + cs * 0.9375f, frontz}, glasspoint[3] = {x, base + cs * 0.5f, frontz};
      colour band, glass;
      if (!colourat(picture, w, h, bandpoint, &band) || !colourat(picture, w, h, glasspoint, &glass)) continue;
      if (!bands.empty()) {
        EXPECT_LE(band.differs(bands[0]), 12) << "column " << c << ": the band broken by the glass behind it";
      }
      if (f > 0 || c != doorcolumn) {
        EXPECT_GT(band.differs(glass), 20) << "column " << c << ": the band drawn as the glass";
      }
      bands.push_back(band);
      sampled++;
    }
    EXPECT_GE(bands.size(), 8u) << "too little of the front in the picture";
  }
  EXPECT_GE(sampled, 32);
}

}  // namespace

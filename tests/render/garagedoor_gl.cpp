// A base's garage door seen from the street: in a practice game on the demo city, the frame
// the game draws shows the doorway in the base's front wall as an opening, the closed door
// filling it and the hall behind it when the door is open. The facade's picture of the
// wall (a window) drew over the door cells' street side, and the door was not seen from
// outside, open or closed. The two pictures are kept in the test's build folder as
// garagedoor_open.png and garagedoor_closed.png. The front doorways of the shops and the
// office follow the same rule and are seen the same way (below).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "tests/render/streetview.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/blocks.h"
#include "world/buildingfile.h"
#include "world/cityrecords.h"
#include "world/placement.h"
#include "world/world.h"

using namespace qv;
using namespace qvtest;

namespace {

TEST(garagedoor, TheClosedDoorFillsItsOpeningSeenFromTheStreet) {
  // Nothing the door's faces are built or drawn by reads the debug switch: the build with
  // it off shows them, and the build with it on leaves the picture's cost out.
  if (qvtest::debugon()) GTEST_SKIP() << "built and drawn alike with the debug switch on";

  streetpractice street;
  ASSERT_EQ("", street.start());

  // Base 1's door cells: two cells along x in the front wall, the street on their -z side.
  const doorcell *d = corporationdoors[0];
  ASSERT_EQ(d[0].z, d[1].z);
  ASSERT_EQ(d[0].x + 1, d[1].x);
  ASSERT_EQ(cellkind(getcell(0, d[0].x, d[0].y, d[0].z)), int(structurecell));
  ASSERT_NE(cellkind(getcell(0, d[0].x, d[0].y, d[0].z - 1)), int(structurecell)) << "the street before the door";
  const float cs = 4, wall = cs * float(d[0].z), floory = cs * float(d[0].y), firstx = cs * float(d[0].x);

  // The view from across the street, square to the wall, the bodies and vehicles of the
  // practice game taken away so that the free camera shows it.
  emptystreets();
  const float eye[3] = {firstx + cs, floory + 1.75f, wall - 14};
  const float target[3] = {firstx + cs, floory + 1.75f, wall};
  lookfrom(eye, target);

  std::vector<unsigned char> pictures[2];
  int w = 0, h = 0;
  for (int open = 0; open < 2; open++) {
    eventdoor(0, open);
    pictures[open] = drawstreetframes(&w, &h);
    ASSERT_TRUE(usesfreecamera());
    ASSERT_GT(w, 0);
    EXPECT_EQ(getmodelcell(0, d[0].x, d[0].y, d[0].z) == 0, open == 1);
    keepstreetpicture(street.build + (open ? "/garagedoor_open.png" : "/garagedoor_closed.png"), pictures[open], w, h);
  }

  // Points of the opening below the lintel (the top eighth of the cell), on the door's
  // outer face a little inside the wall's line: closed, one colour (the door's face)
  // everywhere; open, something else behind it (the hall) at nearly every point.
  std::vector<colour> closed;
  int differing = 0, sampled = 0;
  for (float y : {0.5f, 1.25f, 2.0f, 2.75f, 3.25f})
    for (float across : {0.75f, 2.0f, 3.25f, 4.75f, 6.0f, 7.25f}) {
      const float point[3] = {firstx + across, floory + y, wall + 0.3f};
      colour shut, open;
      ASSERT_TRUE(colourat(pictures[0], w, h, point, &shut));
      ASSERT_TRUE(colourat(pictures[1], w, h, point, &open));
      closed.push_back(shut);
      sampled++;
      if (shut.differs(open) > 24) differing++;
    }
  EXPECT_GE(differing, sampled * 9 / 10) << "the opening looks the same with the door open and shut";
  int spread = 0;
  for (const colour &k : closed) spread = std::max(spread, k.differs(closed[0]));
  EXPECT_LE(spread, 24) << "the closed opening is not one face";
  // Nor is that face the wall's: the wall beside the opening, a cell to either side at the
  // middle of the door's height (past the front door on the one side), is another colour.
  for (float across : {-6.0f, 10.0f}) {
    const float point[3] = {firstx + across, floory + 1.75f, wall};
    colour beside;
    ASSERT_TRUE(colourat(pictures[0], w, h, point, &beside));
    EXPECT_GT(beside.differs(closed[0]), 24) << "the closed opening drawn as the wall " << across << " along it";
  }
}

}  // namespace

// A shop's and the office's front doorway seen from the street, in a practice game on the
// demo city: the opening shows the inside, not the facade's window picture. The facade
// drew over the doorway cell's street side, so the doorway (0.375 of a cell wide) looked
// like one more window of the front. Each doorway is found on the ground floor of its
// site's box, by the side its cell's piece opens onto the street; what lies behind the
// opening is changed (a solid cell in the shop behind the doorway), and the points of
// the opening change with it, while they differ from the facade a cell to either side.
// The pictures are kept in the test's build folder as frontdoorway_<site>.png.
TEST(frontdoorways, AShopsAndTheOfficesDoorwayShowTheInsideFromTheStreet) {
  if (qvtest::debugon()) GTEST_SKIP() << "built and drawn alike with the debug switch on";

  streetpractice street;
  ASSERT_EQ("", street.start());
  emptystreets();

  const struct {
    int kind;
    const char *name;
  } shops[] = {{sitegunshop, "gunshop"}, {siteoffice, "office"}};
  const float cs = 4;
  for (const auto &shop : shops) {
    SCOPED_TRACE(shop.name);
    const site *found = nullptr;
    for (int s = 0; s < numofsites && !found; s++)
      if (sites[s].kind == shop.kind) found = &sites[s];
    ASSERT_NE(found, nullptr);
    const float *lo = found->propfields.boxmin, *hi = found->propfields.boxmax;

    // The lowest doorway cell of the box, and the side it opens onto, out of the box (an
    // opening onto a room or the lift shaft inside it is not the front doorway).
    const int first[3] = {int(std::floor(lo[0] / cs)), int(std::floor(lo[1] / cs)), int(std::floor(lo[2] / cs))};
    const int end[3] = {int(std::ceil(hi[0] / cs)), int(std::ceil(hi[1] / cs)), int(std::ceil(hi[2] / cs))};
    int door[3] = {0, 0, 0}, side = 0, out[3] = {0, 0, 0};
    for (int y = first[1]; y < end[1] && !side; y++)
      for (int z = first[2]; z < end[2] && !side; z++)
        for (int x = first[0]; x < end[0] && !side; x++) {
          const int piece = cellpiece(resolveobjectcell(0, x, y, z));
          if (piece < 0 || isgaragedoor(piece)) continue;
          for (const int face : {cellfaceplusx, cellfaceminusx, cellfaceplusz, cellfaceminusz}) {
            if (side || !(blockmodels[piece].opensides & face)) continue;
            const int step[3] = {face == cellfaceplusx ? 1 : face == cellfaceminusx ? -1 : 0, 0,
                                 face == cellfaceplusz ? 1 : face == cellfaceminusz ? -1 : 0};
            if (x + step[0] >= first[0] && x + step[0] < end[0] && z + step[2] >= first[2] && z + step[2] < end[2])
              continue;
            door[0] = x, door[1] = y, door[2] = z;
            side = face;
            for (int k = 0; k < 3; k++) out[k] = step[k];
          }
        }
    ASSERT_NE(side, 0) << "no front doorway in the site's box";
    // Along the wall.
    const float along[3] = {float(out[2] != 0), 0, float(out[0] != 0)};
    const float centre[3] = {cs * (float(door[0]) + 0.5f), cs * float(door[1]), cs * (float(door[2]) + 0.5f)};
    float wallpoint[3];  // the doorway's middle on the wall's outer line
    for (int k = 0; k < 3; k++) wallpoint[k] = centre[k] + float(out[k]) * cs * 0.5f;
    float eye[3], target[3];
    for (int k = 0; k < 3; k++) {
      eye[k] = wallpoint[k] + float(out[k]) * 8;
      target[k] = wallpoint[k];
    }
    eye[1] = target[1] = centre[1] + 1.5f;
    lookfrom(eye, target);

    // Points of the opening (0.3125 to 0.6875 of the cell across, up to 0.625 of its
    // height) a little inside the wall's line, above the doorway's own floor, and the same
    // points a cell to either side. The inside is dimly lit: a change of more than 12 in a
    // channel is what lies behind.
    auto point = [&](float acrossfraction, float height, float cells, float *p) {
      for (int k = 0; k < 3; k++)
        p[k] = wallpoint[k] - float(out[k]) * 0.1f + along[k] * cs * (acrossfraction - 0.5f + cells);
      p[1] = centre[1] + height * cs;
    };
    std::vector<unsigned char> pictures[2];
    int w = 0, h = 0;
    const int behind[3] = {door[0] - out[0], door[1], door[2] - out[2]};
    for (int changed = 0; changed < 2; changed++) {
      // The cell behind the doorway walled on every side, its walls of another material
      // than the shop's.
      if (changed) wallcell(behind[0], behind[1], behind[2]);
      pictures[changed] = drawstreetframes(&w, &h);
      ASSERT_GT(w, 0);
      if (!changed)
        keepstreetpicture(street.build + "/frontdoorway_" + shop.name + ".png", pictures[0], w, h);
    }
    int inside = 0, unlikefacade = 0, sampled = 0;
    for (float height : {0.3f, 0.4f, 0.5f, 0.58f})
      for (float across : {0.4f, 0.5f, 0.6f}) {
        float p[3];
        point(across, height, 0, p);
        colour before, after;
        ASSERT_TRUE(colourat(pictures[0], w, h, p, &before));
        ASSERT_TRUE(colourat(pictures[1], w, h, p, &after));
        sampled++;
        if (before.differs(after) > 12) inside++;
        int unlike = 1;
        for (float cells : {-1.0f, 1.0f}) {
          float q[3];
          point(across, height, cells, q);
          colour facade;
          ASSERT_TRUE(colourat(pictures[0], w, h, q, &facade));
          if (facade.differs(before) <= 24) unlike = 0;
        }
        unlikefacade += unlike;
      }
    EXPECT_GE(inside, sampled * 2 / 3) << "the opening does not show what lies behind it";
    EXPECT_GE(unlikefacade, sampled * 2 / 3) << "the opening looks like the facade beside it";
    if (shop.kind == sitegunshop)
      keepstreetpicture(street.build + "/frontdoorway_gunshop_walled.png", pictures[1], w, h);
  }
}

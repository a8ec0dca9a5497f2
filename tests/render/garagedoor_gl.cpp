// A base's garage door seen from the street: in a practice game on the demo city, the frame
// the game draws shows the doorway in the base's front wall as an opening, the closed door
// filling it and the hall behind it when the door is open. The facade's picture of the
// wall (a window) drew over the door cells' street side, and the door was not seen from
// outside, open or closed. The two pictures are kept in the test's build folder as
// garagedoor_open.png and garagedoor_closed.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "frame/debugrecords.h"
#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "gameplay/players.h"
#include "humans/humans.h"
#include "tests/render/streetview.h"
#include "vehicles/vehicles.h"
#include "world/world.h"

using namespace qv;
using namespace qvtest;

namespace {

TEST(garagedoor, TheClosedDoorFillsItsOpeningSeenFromTheStreet) {
  // Nothing the door's faces are built or drawn by reads the debug switch: the build with
  // it off shows them, and the build with it on leaves the picture's cost out.
  if (debugswitch) GTEST_SKIP() << "built and drawn alike with the debug switch on";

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
  for (int h = 0; h < maxhumans; h++) humans[h].active = 0;
  for (object &ob : objects) ob.active = 0;
  for (player &pl : players) pl.human = -1;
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

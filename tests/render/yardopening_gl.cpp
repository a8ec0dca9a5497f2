// A base's hall and its west yard seen from each other, in a practice game on the demo
// city. The hall's ground floor opens onto the yard along its whole west side through
// openings of the "parking" set, which walkers pass both ways and the cars' backs reach
// into. From the hall they showed the yard; from the yard the facade's picture of that side
// (a dark grey panel between each two pillars) closed them, and the back of a car on slot 0
// showed as a dark rectangle where it poked through the panel. An opening without glass is
// drawn as an opening from both sides, as the front doorways are.
//
// From each side, the eye at a walker's height ten units from the opening, the cells on the
// far side of it (a column of the hall's cells behind it, or of the yard's before it) are
// walled in another material, and nearly every point of the opening's lower part changes
// with them (from the yard, none did); from the yard a Town Car put on slot 0 as a round
// puts its team car is seen whole: every point of its box seen from behind, all but one at
// most, changes with it (the cabin behind the side's line did not). The light buffer
// keeps the sun out where the hall stands in its way and lets it in only through the
// openings: with the sun low behind the hall the yard before it lies in its shadow, and with
// the sun low over the yard the hall's floor just inside is lit between the pillars'
// shadows and is dark farther in, under the opening's head. The pictures are kept in the
// test's build folder as yardopening_<view>.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/camera.h"
#include "gameplay/sites.h"
#include "render/scene.h"
#include "tests/render/streetview.h"
#include "tests/support/testsupport.h"
#include "vehicles/vehicles.h"
#include "world/cityrecords.h"
#include "world/world.h"

using namespace qv;
using namespace qvtest;

namespace {

// The sun low over the yard (west of the hall) and low behind the hall (east of it), in the
// plane across the hall's side, so that the pillars' shadows run straight into the hall.
constexpr float sunzenith = 0.8f;
constexpr float sunoveryard = 0.0f, sunbehindhall = 3.14159265f;

TEST(yardopening, TheHallsOpenSideShowsTheHallFromTheYardAsItShowsTheYardFromTheHall) {
  if (qvtest::debugon()) GTEST_SKIP() << "built and drawn alike with the debug switch on";

  streetpractice street;
  ASSERT_EQ("", street.start());
  emptystreets();

  // Base 1's hall: on the ground floor, in the row of slot 0, the first structure cell east
  // of the yard (whose cells hold no structure) is the hall's; its west face is the side
  // that opens onto the yard.
  const float cs = 4;
  const corporation &cp = corporations[0];
  ASSERT_GT(cp.numofvehicleslots, 0);
  const vehicleslot &slot = cp.vehicleslots[0];
  const int y = int(std::floor(cp.baseboxmin[1] / cs)), row = int(std::floor(slot.position[2] / cs));
  const int westwall = int(std::floor(cp.baseboxmin[0] / cs)), east = int(std::floor(cp.baseboxmax[0] / cs));
  int hall = westwall + 1;
  while (hall < east && cellkind(getcell(0, hall, y, row)) != int(structurecell)) hall++;
  ASSERT_GT(hall, westwall + 1) << "no yard before the hall";
  ASSERT_LT(hall, east) << "no hall";
  ASSERT_GT(slot.position[0], cs * float(hall)) << "slot 0 stands in the hall";
  const float wall = cs * float(hall), floory = cs * float(y), across = slot.position[2];

  const struct {
    const char *name;
    int out;  // from the hall's side toward the eye: -1 the yard, 1 the hall
  } views[] = {{"hall", 1}, {"yard", -1}};
  for (const auto &view : views) {
    SCOPED_TRACE(std::string("seen from the ") + view.name);
    const float eye[3] = {wall + float(view.out) * 10, floory + 1.7f, across};
    const float target[3] = {wall, floory + 1.7f, across};
    lookfrom(eye, target);

    // The light buffer (red: no shadow volume covers the pixel) on the ground of the eye's
    // side: points in the opening of the slot's row (its middle) and behind its pillar (the
    // jamb at the row's -z end), near the side in the rows to either side too.
    const struct {
      float azimuth;
      float out;    // how far from the side's line, toward the eye
      float inrow;  // where in the row
      int rows;     // rows to either side of the slot's
      int lit;
      const char *what;
    } lights[] = {
        {sunoveryard, 1.0f, 2.25f, 1, 1, "just before the opening, the sun over the yard"},
        {sunoveryard, 1.0f, 0.25f, 1, view.out < 0 ? 1 : 0, "just before a pillar, the sun over the yard"},
        {sunoveryard, 6.0f, 2.25f, 0, view.out < 0 ? 1 : 0, "farther from the opening, the sun over the yard"},
        {sunbehindhall, 1.0f, 2.25f, 1, 0, "just before the opening, the sun behind the hall"},
        {sunbehindhall, 4.0f, 2.25f, 0, 0, "farther from the opening, the sun behind the hall"},
    };
    auto checklight = [&](float azimuth, int w, int h) {
      const std::vector<unsigned char> buffer = readtexture(rendertextureslot(target_lightbuffer), 0);
      for (const auto &light : lights) {
        if (light.azimuth != azimuth) continue;
        for (int r = row - light.rows; r <= row + light.rows; r++) {
          const float p[3] = {wall + float(view.out) * light.out, floory + 0.25f, cs * float(r) + light.inrow};
          colour c;
          ASSERT_TRUE(colourat(buffer, w, h, p, &c)) << light.what;
          EXPECT_EQ(c.c[0] >= 128, light.lit == 1) << light.what << ", row " << r;
        }
      }
    };

    sunangles[0] = sunzenith;
    sunangles[1] = sunoveryard;
    int w = 0, h = 0;
    const std::vector<unsigned char> plain = drawstreetframes(&w, &h);
    ASSERT_GT(w, 0);
    keepstreetpicture(street.build + "/yardopening_" + view.name + ".png", plain, w, h);
    checklight(sunoveryard, w, h);
    if (HasFatalFailure()) return;

    // The cells on the far side of the opening, three rows to either side of the slot's,
    // walled in another material: the points of the opening between the far cells' floor
    // and ceiling as the eye sees them there, on the side's line, change with them.
    std::vector<walledcell> walled;
    const int beyond = view.out < 0 ? hall + 1 : hall - 1;
    for (int r = row - 3; r <= row + 3; r++) walled.push_back(wallcell(beyond, y, r));
    const std::vector<unsigned char> changed = drawstreetframes(&w, &h);
    for (const walledcell &c : walled) c.putback();
    int seen = 0, sampled = 0;
    for (float height : {1.0f, 1.3f, 1.6f, 1.9f, 2.2f, 2.5f})
      for (float along = -4; along <= 4; along += 0.5f) {
        const float p[3] = {wall, floory + height, across + along};
        colour before, after;
        ASSERT_TRUE(colourat(plain, w, h, p, &before));
        ASSERT_TRUE(colourat(changed, w, h, p, &after));
        sampled++;
        if (before.differs(after) > 12) seen++;
      }
    std::printf("from the %s: %d of %d points of the opening show the far side's change\n", view.name, seen,
                sampled);
    EXPECT_GE(seen, sampled * 2 / 3) << "the opening does not show what lies beyond it";

    // From the yard, a Town Car on slot 0 as the round puts its team car there (white: the
    // round's black car is hard to tell from the hall's shade behind it): the points of its
    // box seen from behind, but for its rim (the body is rounder than its box), show the
    // car, all but one at most. Its back reaches past the side's line, so where the side's
    // picture was drawn, only that part showed, and the cabin behind it did not.
    if (view.out < 0) {
      const int car = spawnteamvehicle(towncar, 0, 4);
      ASSERT_GE(car, 0);
      const std::vector<unsigned char> withcar = drawstreetframes(&w, &h);
      keepstreetpicture(street.build + "/yardopening_car.png", withcar, w, h);
      const object &ob = objects[car];
      ASSERT_LT(ob.boundsmin[0], wall) << "the car's back reaches into the opening";
      int shown = 0, carpoints = 0;
      for (float up : {0.35f, 0.5f, 0.65f, 0.8f})
        for (float side : {0.2f, 0.35f, 0.5f, 0.65f, 0.8f}) {
          const float p[3] = {ob.boundsmin[0], ob.boundsmin[1] + up * (ob.boundsmax[1] - ob.boundsmin[1]),
                              ob.boundsmin[2] + side * (ob.boundsmax[2] - ob.boundsmin[2])};
          colour without, with;
          ASSERT_TRUE(colourat(plain, w, h, p, &without));
          ASSERT_TRUE(colourat(withcar, w, h, p, &with));
          carpoints++;
          if (without.differs(with) > 12) shown++;
        }
      std::printf("from the yard: %d of %d points of the car's box show the car\n", shown, carpoints);
      EXPECT_GE(shown, carpoints - 1) << "the car on slot 0 is not drawn whole";
      deleteobject(car);
    }

    sunangles[1] = sunbehindhall;
    drawstreetframes(&w, &h);
    checklight(sunbehindhall, w, h);
    if (HasFatalFailure()) return;
  }
}

}  // namespace

// Getting out of vehicles on the demo city as the game builds it (the start-up's tables
// and hooks, the object types, the whole world step): every seat of every vehicle type is
// left on a flat road, across a slope of the landscape and parked 0.3 from a wall on
// either side or on both. The body never has a part inside the level or the vehicle, from
// the key's press until it has walked 10 units away upright and unhurt; between two walls
// it stays seated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "frame/mathlib.h"
#include "humans/humans.h"
#include "physics/physics.h"
#include "physics/queries.h"
#include "program/tick.h"
#include "tests/physics/physicstest.h"
#include "tests/support/democitygame.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/world.h"

using namespace qv;

namespace {

enum exitplace { flatroad, slope, wallminus, wallplus, wallsboth, numofexitplaces };
const char *const exitplacenames[numofexitplaces] = {"on the flat road", "across a slope",
                                                     "0.3 from a wall on its -x side", "0.3 from a wall on its +x side",
                                                     "0.3 from walls on both sides"};

// The middle of road 0's lane (it runs along x): the flat place and the walls'.
const float roadpoint[3] = {448, 24, 190};
// A place of the landscape outside the city sloping by 0.15 to 0.3 (9 to 17 degrees),
// nearly planar around it, and its downhill direction; found once.
float slopepoint[3], slopedown[3];

// How far under the level a point lies: the depth below the first surface a ray from 20
// above meets (a point inside a wall lies under its top, one in the road under the road);
// 0 when nothing of the level is above it.
float underlevel(const float *p) {
  const float from[3] = {p[0], p[1] + 20, p[2]};
  if (!raycastworld(from, p, 0)) return 0;
  return hitrecord.point[1] - p[1];
}

// The parts of a living body that touch nothing: its hands, lower legs and feet.
int swinglimb(int b) {
  return b == lefthandbone || b == righthandbone || b == leftshinbone || b == rightshinbone || b == leftfootbone ||
         b == rightfootbone;
}

// A point is inside a vehicle when the vehicle's faces lie on both sides of it along each
// of the vehicle's three axes.
int insidevehicle(int o, const float *p) {
  for (int axis = 0; axis < 3; axis++)
    for (float sign : {-1.0f, 1.0f}) {
      float to[3];
      vectormultiplyadd(to, p, objects[o].rows + 3 * axis, 12 * sign);
      if (!raycastobject(o, p, to, 0)) return 0;
    }
  return 1;
}

class seatexits : public qvtest::democitygame<> {
 protected:
  static void SetUpTestSuite() {
    qvtest::democitygame<>::SetUpTestSuite();
    buildcity();
    findslope();
  }
  void TearDown() override { removewalls(); }
  static void removewalls() {
    for (int w = 1; w <= 2; w++) worlds[w].active = 0;
  }
  static float landscapeat(int i, int j) { return landscape.heights[i * landscapesize + j]; }
  static void findslope() {
    slopepoint[1] = -1;
    for (int i = 8; i < landscapesize - 8 && slopepoint[1] < 0; i += 3)
      for (int j = 8; j < landscapesize - 8 && slopepoint[1] < 0; j += 3) {
        const float x = landscape.origin[0] + 8 * float(j), z = landscape.origin[2] + 8 * float(i);
        if (x > -64 && z > -64 && x < 2112 && z < 2112) continue;  // the city
        const float gx = (landscapeat(i, j + 1) - landscapeat(i, j - 1)) / 16;
        const float gz = (landscapeat(i + 1, j) - landscapeat(i - 1, j)) / 16;
        const float g = std::hypot(gx, gz);
        if (g < 0.15f || g > 0.3f) continue;
        float worst = 0;
        for (int di = -2; di <= 2; di++)
          for (int dj = -2; dj <= 2; dj++)
            worst = std::max(worst, std::fabs(landscapeat(i + di, j + dj) -
                                              (landscapeat(i, j) + gx * 8 * float(dj) + gz * 8 * float(di))));
        if (worst > 0.25f) continue;
        const float from[3] = {x, 1000, z}, to[3] = {x, -1000, z};
        if (!raycastworld(from, to, 0)) continue;
        memcpy(slopepoint, hitrecord.point, sizeof slopepoint);
        slopedown[0] = -gx / g, slopedown[1] = 0, slopedown[2] = -gz / g;
      }
  }
  // A wall of world w, 3 high and 21 long along x, whose face toward the vehicle stands at
  // z = face, on the side given (+1: the wall lies at larger z).
  static void wall(int w, float face, int side) {
    const float origin[3] = {roadpoint[0] - 10.5f, roadpoint[1], side > 0 ? face : face - 1.5f};
    initworld(w, origin, 1, 1, 1, 1.5f);
    static const uint16_t plain[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    for (int x = 0; x < 14; x++)
      for (int y = 0; y < 2; y++) setcell(w, x, y, 0, int(structurecell) | 0x3F | (0xFF << 6), plain);
  }
  // The widest of a type's points across it (along its row 0), all of them or only those
  // below the helicopter's rotor; and the lowest.
  static float halfwidth(int type, int belowrotor = 0) {
    float hw = 0;
    const objecttype &ty = objecttypes[type];
    for (int p = 0; p < ty.numofpoints; p++)
      if (!belowrotor || ty.points[p].y < 1.5f) hw = std::max(hw, std::fabs(ty.points[p].x));
    return hw;
  }
  static float lowest(int type) {
    float y = 0;
    const objecttype &ty = objecttypes[type];
    for (int p = 0; p < ty.numofpoints; p++) y = std::min(y, ty.points[p].y);
    return y;
  }
  // The vehicle of the type standing at the place, settled on its wheels.
  static int parked(int type, exitplace at) {
    physicstest::clearworld();
    removewalls();
    const float hw = halfwidth(type);
    if (at == wallminus || at == wallsboth) wall(1, roadpoint[2] - hw - 0.3f, -1);
    if (at == wallplus || at == wallsboth) wall(2, roadpoint[2] + hw + 0.3f, 1);
    float p[3], rows[9];
    if (at == slope) {
      // Across the slope: row 0 downhill, so one side gets out uphill and one downhill.
      memcpy(p, slopepoint, sizeof p);
      const float *d = slopedown;
      const float r[9] = {d[0], 0, d[2], 0, 1, 0, -d[2], 0, d[0]};
      memcpy(rows, r, sizeof rows);
    } else {
      // Along the road (+x), row 0 across it (+z).
      memcpy(p, roadpoint, sizeof p);
      const float r[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
      memcpy(rows, r, sizeof rows);
    }
    p[1] += 0.75f - lowest(type);
    int o = createobject(type, p, nullptr, rows, 0);
    for (int t = 0; t < 40 && o >= 0; t++) worldsim();
    return o;
  }
};

TEST_F(seatexits, every_seat_is_left_clear_of_the_level_and_the_vehicle_or_not_at_all) {
  ASSERT_GE(slopepoint[1], 0) << "no slope in the landscape";
  int cases = 0;
  for (int type = 0; type < numofvehicletypes; type++)
    for (int at = 0; at < numofexitplaces; at++)
      for (int s = 0; s < objecttypes[type].numofseats; s++) {
        SCOPED_TRACE(testing::Message() << objecttypes[type].name << " seat " << s << " " << exitplacenames[at]);
        const int o = parked(type, exitplace(at));
        ASSERT_GE(o, 0);
        const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const float away[3] = {roadpoint[0], roadpoint[1] + 2, roadpoint[2] + 20};
        const int h = createhuman(away, rows, -1);
        ASSERT_GE(h, 0);
        ASSERT_EQ(seathuman(h, o, s), 1);
        human &hu = humans[h];
        worldsim();
        worldsim();
        // No part under or inside the level, tick by tick: worst depth and where.
        float worst = 0;
        std::string where;
        auto look = [&](const char *when, int tick, int limbs = 1) {
          for (int b = 0; b < numofbones; b++) {
            if (!limbs && swinglimb(b)) continue;
            const float d = underlevel(hu.bones[b].position);
            if (d > worst + 1e-3f)
              worst = d, where = std::string(when) + " tick " + std::to_string(tick) + ", bone " + std::to_string(b);
          }
        };
        // E held until it gets out, at most 60 ticks (31 at rest).
        int held = 0;
        for (; held < 60 && hu.object == o; held++) {
          hu.inputbits = inputenter;
          worldsim();
          look("holding E", held);
        }
        hu.inputbits = 0;
        // Parked 0.3 from its widest part, the helicopter has room beside its cabin under
        // the rotor.
        if (at == wallsboth && halfwidth(type) - halfwidth(type, 1) < 1) {
          EXPECT_EQ(hu.object, o) << "no side is clear: it stays seated";
          EXPECT_EQ(worst, 0) << "a part " << worst << " inside the level, " << where;
          cases++;
          continue;
        }
        ASSERT_NE(hu.object, o) << "E held gets out";
        // Out: clear of the vehicle, and standing. Once it stands (after 10 ticks) its hands,
        // lower legs and feet are left out: alive, they touch nothing, and on a slope the
        // uphill foot of a body standing still rests at the ground's surface.
        int inside = -1;
        for (int t = 0; t < 20; t++) {
          for (int b = 0; b < numofbones && inside < 0; b++)
            if (insidevehicle(o, hu.bones[b].position)) inside = b;
          look("out", t, t < 10);
          worldsim();
        }
        EXPECT_EQ(inside, -1) << "a part inside the vehicle";
        EXPECT_GT(hu.bones[pelvisbone].rows[4], 0.9f) << "upright";
        // Along the vehicle, forward, running.
        const float *back = objects[o].rows + 6;
        hu.controls[4] = std::atan2(-back[0], back[2]);
        hu.gait = 0;
        float start[3];
        memcpy(start, hu.position, sizeof start);
        float walked = 0;
        for (int t = 0; t < 200 && walked < 10; t++) {
          hu.controls[3] = 1;
          worldsim();
          look("walking", t, 0);
          walked = std::hypot(hu.position[0] - start[0], hu.position[2] - start[2]);
        }
        EXPECT_GE(walked, 10) << "walks 10 units away";
        EXPECT_EQ(hu.health, 100);
        EXPECT_EQ(worst, 0) << "a part " << worst << " inside the level, " << where;
        cases++;
      }
  EXPECT_EQ(cases, 40 * numofexitplaces) << "the cars', the truck's and the helicopter's seats";
}

}  // namespace

// Getting out of vehicles on the demo city as the game builds it (the start-up's tables
// and hooks, the object types, the whole world step): every seat of every vehicle type is
// left on a flat road, across a slope of the landscape, and parked 0.3 from a wall or a
// parked Town Car on either side, on both, or with a wall on one side and the car on the
// other. The body never has a part inside the level or any vehicle, from the key's press
// until it has walked 10 units away upright and unhurt; with neither side clear it stays
// seated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/mathlib.h"
#include "humans/humans.h"
#include "humans/items.h"
#include "physics/physics.h"
#include "physics/queries.h"
#include "program/tick.h"
#include "tests/humans/roadside.h"
#include "tests/physics/physicstest.h"
#include "tests/support/democitygame.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/world.h"

using namespace qv;

namespace {

// What stands beside the vehicle on one side, 0.3 from its widest part (a car does not fit
// under the helicopter's rotor, whose blades would push it away).
enum besidekind { nothingbeside, wallbeside, carbeside };
struct exitplace {
  const char *name;
  int slope;          // across a slope of the landscape instead of on the flat road
  besidekind minus, plus;  // on its -x side and on its +x side
};
const exitplace exitplaces[] = {
    {"on the flat road", 0, nothingbeside, nothingbeside},
    {"across a slope", 1, nothingbeside, nothingbeside},
    {"0.3 from a wall on its -x side", 0, wallbeside, nothingbeside},
    {"0.3 from a wall on its +x side", 0, nothingbeside, wallbeside},
    {"0.3 from walls on both sides", 0, wallbeside, wallbeside},
    {"0.3 from a Town Car on its -x side", 0, carbeside, nothingbeside},
    {"0.3 from a Town Car on its +x side", 0, nothingbeside, carbeside},
    {"0.3 from Town Cars on both sides", 0, carbeside, carbeside},
    {"0.3 from a wall on its -x side and a Town Car on its +x side", 0, wallbeside, carbeside},
    {"0.3 from a Town Car on its -x side and a wall on its +x side", 0, carbeside, wallbeside},
};
constexpr int numofexitplaces = int(sizeof exitplaces / sizeof exitplaces[0]);

using seatstest::roadpoint;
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
  // The widest of a type's points across it (along its row 0), all of them or only those
  // below the helicopter's rotor.
  static float halfwidth(int type, int belowrotor = 0) {
    float hw = 0;
    const objecttype &ty = objecttypes[type];
    for (int p = 0; p < ty.numofpoints; p++)
      if (!belowrotor || ty.points[p].y < 1.5f) hw = std::max(hw, std::fabs(ty.points[p].x));
    return hw;
  }
  // A vehicle of the type with its row 0 across road 0 (+z), its centre at z on the road,
  // its lowest point 0.75 above it.
  static int onroad(int type, float z) {
    float p[3] = {roadpoint[0], roadpoint[1] + 0.75f - seatstest::lowestpoint(type), z};
    const float rows[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    return createobject(type, p, nullptr, rows, 0);
  }
  // The vehicle of the type standing at the place, settled on its wheels with what stands
  // beside it.
  static int parked(int type, const exitplace &at) {
    physicstest::clearworld();
    removewalls();
    int o = -1;
    if (at.slope) {
      // Across the slope: row 0 downhill, so one side gets out uphill and one downhill.
      float p[3];
      memcpy(p, slopepoint, sizeof p);
      p[1] += 0.75f - seatstest::lowestpoint(type);
      const float *d = slopedown;
      const float rows[9] = {d[0], 0, d[2], 0, 1, 0, -d[2], 0, d[0]};
      o = createobject(type, p, nullptr, rows, 0);
    } else {
      o = onroad(type, roadpoint[2]);
      const float hw = halfwidth(type), towncarhw = halfwidth(towncar);
      for (int side : {-1, 1}) {
        const besidekind what = side < 0 ? at.minus : at.plus;
        if (what == wallbeside) seatstest::roadsidewall(side < 0 ? 1 : 2, roadpoint[2] + float(side) * (hw + 0.3f), side);
        if (what == carbeside && onroad(towncar, roadpoint[2] + float(side) * (hw + 0.3f + towncarhw)) < 0) return -1;
      }
    }
    for (int t = 0; t < 40 && o >= 0; t++) worldsim();
    return o;
  }
  // Whether what stands beside the type blocks that side: anything 0.3 from its widest
  // part, but for the helicopter, which has room beside its cabin under the rotor.
  static int blocked(int type, besidekind what) {
    return what != nothingbeside && halfwidth(type) - halfwidth(type, 1) < 1;
  }
  // A vehicle of the type settled on road 0 with its row 0 along the road (+x), so that
  // it has the road's length to slide along sideways.
  static int alongroad(int type) {
    physicstest::clearworld();
    removewalls();
    const float p[3] = {roadpoint[0], roadpoint[1] + 0.75f - seatstest::lowestpoint(type), roadpoint[2]};
    const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int o = createobject(type, p, nullptr, rows, 0);
    for (int t = 0; t < 40 && o >= 0; t++) worldsim();
    return o;
  }
  // A human seated in seat s of vehicle o, two ticks on.
  static int seatedin(int o, int s) {
    if (o < 0) return -1;
    const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float away[3] = {roadpoint[0], roadpoint[1] + 2, roadpoint[2] + 20};
    const int h = createhuman(away, rows, -1);
    if (h < 0 || !seathuman(h, o, s)) return -1;
    worldsim();
    worldsim();
    return h;
  }
  // A human seated in seat s of the vehicle of the type parked at the place, two ticks on:
  // the human, and the vehicle in o.
  static int seatedat(int type, const exitplace &at, int s, int &o) {
    o = parked(type, at);
    return seatedin(o, s);
  }
  // The first part of the human found inside a vehicle (but the one it sits in), with the
  // vehicle in v; -1 for none.
  static int partinside(const human &hu, int &v) {
    for (v = 0; v < maxobjects; v++)
      for (int b = 0; b < numofbones && objects[v].active && v != hu.object; b++)
        if (insidevehicle(v, hu.bones[b].position)) return b;
    return -1;
  }
  // A body watched tick by tick: the worst depth of a bone under the level and where
  // (without the parts of a living body that touch nothing, unless limbs), and the first
  // bone found inside a vehicle (but the one it sits in) and which.
  struct bodywatch {
    float worst = 0;
    std::string where;
    int inside = -1, insideof = -1;
    void level(const human &hu, int tick, int limbs = 1) {
      for (int b = 0; b < numofbones; b++) {
        if (!limbs && swinglimb(b)) continue;
        const float d = underlevel(hu.bones[b].position);
        if (d > worst + 1e-3f) worst = d, where = "tick " + std::to_string(tick) + ", bone " + std::to_string(b);
      }
    }
    void hulls(const human &hu) {
      if (inside < 0) inside = partinside(hu, insideof);
    }
  };
  // Vehicle o set sliding sideways along its row 0 at 18 units a second and rolling over
  // toward where it slides at 0.08 radians a tick.
  static void slideandroll(int o) {
    const object &ob = objects[o];
    float v[3], spin[3];
    vectorscale(v, ob.rows, 0.3f);
    vectorscale(spin, ob.rows + 6, -0.08f);
    seatstest::setgoing(o, v, spin);
  }
  // The vehicle types whose every seat is left sliding and rolling, and their seats.
  static constexpr int slidingtypes[4] = {towncar, van, truck, helicopter};
  static int slidingseats() {
    int n = 0;
    for (int type : slidingtypes) n += objecttypes[type].numofseats;
    return n;
  }
};

TEST_F(seatexits, every_seat_is_left_clear_of_the_level_and_the_vehicle_or_not_at_all) {
  ASSERT_GE(slopepoint[1], 0) << "no slope in the landscape";
  int cases = 0;
  for (int type = 0; type < numofvehicletypes; type++)
    for (const exitplace &at : exitplaces)
      for (int s = 0; s < objecttypes[type].numofseats; s++) {
        SCOPED_TRACE(testing::Message() << objecttypes[type].name << " seat " << s << " " << at.name);
        int o = -1;
        const int h = seatedat(type, at, s, o);
        ASSERT_GE(h, 0);
        human &hu = humans[h];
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
        // No part inside a vehicle (but its own while it sits there): the first found.
        int inside = -1, insideof = -1;
        auto lookvehicles = [&]() {
          if (inside < 0) inside = partinside(hu, insideof);
        };
        auto inwhat = [&]() { return insideof == o ? "the vehicle" : "the parked car"; };
        // E held until it gets out, at most 60 ticks (31 at rest).
        int held = 0;
        for (; held < 60 && hu.object == o; held++) {
          hu.inputbits = inputenter;
          worldsim();
          look("holding E", held);
          lookvehicles();
        }
        hu.inputbits = 0;
        if (blocked(type, at.minus) && blocked(type, at.plus)) {
          EXPECT_EQ(hu.object, o) << "no side is clear: it stays seated";
          EXPECT_EQ(worst, 0) << "a part " << worst << " inside the level, " << where;
          EXPECT_EQ(inside, -1) << "part " << inside << " inside " << inwhat();
          cases++;
          continue;
        }
        ASSERT_NE(hu.object, o) << "E held gets out";
        // Out: clear of the vehicle, and standing. Once it stands (after 10 ticks) its hands,
        // lower legs and feet are left out: alive, they touch nothing, and on a slope the
        // uphill foot of a body standing still rests at the ground's surface.
        for (int t = 0; t < 20; t++) {
          lookvehicles();
          look("out", t, t < 10);
          worldsim();
        }
        EXPECT_EQ(inside, -1) << "part " << inside << " inside " << inwhat();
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

// An occupant of every seat of the Town Car, the Truck and the helicopter shot dead in its
// seat, with the vehicle parked on the road, moving along it (the helicopter flying 4 above
// it), parked between two walls and parked across a slope (where a body dropped on the
// upper side rolled back against the hull and wedged a foot in its lower edge); and of
// every seat of the Town Car, the Van, the Truck and the helicopter with the vehicle
// sliding sideways along the road and rolling over toward where it slides (a body dropped
// beside it at once had up to four bones inside the hull for up to 40 ticks as the
// vehicle rolled on or slowed). A body that goes down in its seat drops out onto the
// ground beside the vehicle once the vehicle has settled, clear of where the hull goes
// next: it is out within 20 seconds (a vehicle that slid and rolled takes several to
// settle), and from the shot on, for 10 seconds and until it is out, no bone has lain
// inside any vehicle's hull or under the level. Between the walls, where
// neither side is clear (the helicopter's cabin has room beside it under the rotor), it
// stays slumped in its seat, nothing of it in the level.
TEST_F(seatexits, a_body_shot_dead_in_its_seat_drops_out_beside_the_vehicle_or_stays_in_its_seat) {
  enum motion { parkedstill, moving, betweenwalls, acrossslope, slidingrolling };
  const char *const motionnames[] = {"parked", "moving", "parked between walls", "parked across a slope",
                                     "sliding sideways and rolling"};
  struct deathcase {
    int type, motion;
  };
  std::vector<deathcase> deaths;
  for (int type : {int(towncar), int(truck), int(helicopter)})
    for (int m : {parkedstill, moving, betweenwalls, acrossslope}) deaths.push_back({type, m});
  for (int type : slidingtypes) deaths.push_back({type, slidingrolling});
  int cases = 0;
  for (const deathcase &d : deaths)
    for (int s = 0; s < objecttypes[d.type].numofseats; s++) {
      const int type = d.type, m = d.motion;
      SCOPED_TRACE(testing::Message() << objecttypes[type].name << " seat " << s << " " << motionnames[m]);
      qv::srand(1);  // each case as it would go alone
      int o = -1;
      const exitplace &at = exitplaces[m == betweenwalls ? 4 : m == acrossslope ? 1 : 0];
      const int h = m == slidingrolling ? seatedin(o = alongroad(type), s) : seatedat(type, at, s, o);
      ASSERT_GE(h, 0);
      human &hu = humans[h];
      object &ob = objects[o];
      if (m == moving) {
        // 9 units a second forward, the helicopter lifted 4 above the road.
        float v[3], lift[3] = {0, type == helicopter ? 4.0f : 0.0f, 0};
        const float still[3] = {0, 0, 0};
        vectorscale(v, ob.rows + 6, -0.15f);
        for (int k = 0; k < ob.numofparticles; k++) {
          particle &pa = particles[ob.particles[k]];
          vectoradd(pa.position, pa.position, lift);
        }
        for (int w = 0; w < ob.numofwheels; w++) vectoradd(ob.wheels[w].point, ob.wheels[w].point, lift);
        seatstest::setgoing(o, v, still);
        worldsim();
        worldsim();
      }
      if (m == slidingrolling) {
        // With an occupant already wounded, whom the first shot downs as the vehicle goes.
        hu.health = 1;
        slideandroll(o);
      }
      // Shots at the chest from the vehicle's middle, across the seat, until it goes down.
      for (int t = 0; t < 120 && hu.health >= 1; t++) {
        if (t % 4 == 0) {
          const float *chest = hu.bones[chestbone].position;
          float from[3], inward[3];
          const float x = ob.seats[s].x;
          vectorscale(inward, ob.rows, x < 0 ? 1.0f : -1.0f);
          vectormultiplyadd(from, chest, inward, std::fabs(x));
          float velocity[3];
          vectorscale(velocity, inward, -12);
          createbullet(0, from, velocity, -1);
        }
        worldsim();
        bulletdamage();
        agebullets();
      }
      ASSERT_LT(hu.health, 1) << "shot down";
      // From then on, tick by tick (its own vehicle counts once it is out of the seat), for
      // 10 seconds and on until it is out, at most 20 (a vehicle that slid and rolled takes
      // a few seconds to settle).
      const int staysseated = m == betweenwalls && blocked(type, wallbeside);
      bodywatch watch;
      for (int t = 0;; t++) {
        watch.level(hu, t);
        watch.hulls(hu);
        if (t >= 600 && (hu.object != o || staysseated || t >= 1200)) break;
        worldsim();
      }
      if (staysseated) {
        EXPECT_EQ(hu.object, o) << "no side is clear: it stays in its seat";
      } else {
        EXPECT_EQ(hu.object, -1) << "it drops out";
        EXPECT_EQ(watch.inside, -1) << "part " << watch.inside << " inside vehicle " << watch.insideof;
      }
      EXPECT_EQ(watch.worst, 0) << "a part " << watch.worst << " under the level, " << watch.where;
      cases++;
    }
  EXPECT_EQ(cases, 4 * 10 + slidingseats());
}

// Every seat of the Town Car, the Van, the Truck and the helicopter left with the key as
// the vehicle slides sideways along the road and rolls over toward where it slides (a
// body that got out as the hold ended had up to four bones, a foot, a shin or a hand,
// inside the hull for up to 70 ticks as the vehicle rolled on or slowed, and two stood
// with a foot in the road). The key is held from the start and never let go: while the
// vehicle tips over or slides across too fast (no side is clear of where the hull goes)
// the body waits in its seat, and it gets out once the vehicle has steadied, within 10
// seconds; from the press on no bone lies inside any vehicle, and once out no part that
// touches the level lies under it.
TEST_F(seatexits, a_body_getting_out_of_a_vehicle_sliding_and_rolling_stands_clear_of_it) {
  int cases = 0;
  for (int type : slidingtypes)
    for (int s = 0; s < objecttypes[type].numofseats; s++) {
      SCOPED_TRACE(testing::Message() << objecttypes[type].name << " seat " << s);
      qv::srand(1);  // each case as it would go alone
      const int o = alongroad(type), h = seatedin(o, s);
      ASSERT_GE(h, 0);
      human &hu = humans[h];
      slideandroll(o);
      bodywatch watch;
      for (int t = 0; t <= 600; t++) {
        hu.inputbits = hu.object == o ? inputenter : 0;
        if (t < 600) worldsim();
        watch.hulls(hu);
        // Out, under the level with no part that touches it (alive, the hands, lower legs
        // and feet touch nothing, and a body that gets out moving stumbles).
        if (hu.object == -1) watch.level(hu, t, 0);
      }
      EXPECT_EQ(hu.object, -1) << "it gets out";
      EXPECT_EQ(watch.inside, -1) << "part " << watch.inside << " inside vehicle " << watch.insideof;
      EXPECT_EQ(watch.worst, 0) << "a part " << watch.worst << " under the level, " << watch.where;
      cases++;
    }
  EXPECT_EQ(cases, slidingseats());
}

// Every seat of the Town Car, the Van and the Truck left with the key held, and by a body
// gone down in it, as the vehicle slides sideways along the road at 3 units a second one
// way and the other, slowly enough that both sides are clear: the body gets out on the
// side the vehicle slides away from (on the other the vehicle would run into it; half of
// the cases, the seats whose own side led, got out there), and no bone of it lies inside
// the hull.
TEST_F(seatexits, a_body_leaving_a_vehicle_that_slides_across_gets_out_on_its_trailing_side) {
  int cases = 0;
  for (int type : {int(towncar), int(van), int(truck)})
    for (float way : {1.0f, -1.0f})
      for (int down : {0, 1})
        for (int s = 0; s < objecttypes[type].numofseats; s++) {
          SCOPED_TRACE(testing::Message() << objecttypes[type].name << " seat " << s << " sliding " << way
                                          << (down ? " gone down" : " getting out"));
          qv::srand(1);  // each case as it would go alone
          const int o = alongroad(type), h = seatedin(o, s);
          ASSERT_GE(h, 0);
          human &hu = humans[h];
          const object &ob = objects[o];
          float v[3];
          const float spin[3] = {0, 0, 0};
          vectorscale(v, ob.rows, 0.05f * way);
          seatstest::setgoing(o, v, spin);
          if (down) hu.health = 0;
          bodywatch watch;
          float trailing = 0;
          for (int t = 0; t < 300 && hu.object == o; t++) {
            hu.inputbits = down ? 0 : inputenter;
            worldsim();
            watch.hulls(hu);
            float d[3];
            vectorsub(d, hu.bones[pelvisbone].position, ob.position);
            trailing = -dotproduct(d, ob.rows) * way;
          }
          EXPECT_EQ(hu.object, -1) << "it gets out";
          EXPECT_GT(trailing, 0) << "on the trailing side";
          EXPECT_EQ(watch.inside, -1) << "part " << watch.inside << " inside vehicle " << watch.insideof;
          cases++;
        }
  EXPECT_EQ(cases, 2 * 2 * (objecttypes[towncar].numofseats + objecttypes[van].numofseats + objecttypes[truck].numofseats));
}

}  // namespace

// The walls of the demo city's buildings walked and driven against on the city as the game
// builds it (the start-up's tables with the collision models, the registered hooks) and
// steps it (the program's tick on the test's clock, a practice round running): the office's
// lift shaft holds a walker in from its bottom and from the car at every floor, keeps
// walkers out from the rooms round it and lets them in by its opening; a base's west wall
// along the vehicle slots is an opening drawn as one, walked through both ways, and the
// team cars reversing from every slot leave through it; a base's closed garage door stands
// in its opening, under the lintel, and a walker caught on the door's line as it closes
// ends on one side of it and walks away.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "hud/controls.h"
#include "humans/humans.h"
#include "physics/queries.h"
#include "program/tick.h"
#include "tests/city/demobuilding.h"
#include "tests/support/democitygame.h"
#include "vehicles/vehicles.h"
#include "world/buildingfile.h"
#include "world/buildings.h"
#include "world/cityrecords.h"
#include "world/placement.h"
#include "world/props.h"
#include "world/world.h"

using namespace qv;

namespace {

constexpr float groundy = 24;  // the top of the foundation under every demo building

using qvtest::findbuilding;
using qvtest::placed;

// A point of a building's template (u along its columns, v along its rows, in cells) in
// world units, turned as the city build turns the building.
void toworld(const placed &b, float u, float v, float *wx, float *wz) {
  float X = float(b.sizex), Z = float(b.sizez);
  for (int t = 0; t < b.turns; t++) {
    const float nu = Z - v, nv = u;
    u = nu;
    v = nv;
    std::swap(X, Z);
  }
  *wx = 4 * (float(b.x) + u);
  *wz = 4 * (float(b.z) + v);
}

void tick() {
  qvtest::fakeclock::sleepms(int(tickperiod));
  ASSERT_EQ(simtick(0), 1);
}

// A player of its own with a body standing at the point (its pelvis 1.25 above the floor
// given), facing -z.
int newwalker(float x, float floor, float z) {
  const int p = createplayer();
  EXPECT_GE(p, 0);
  if (p < 0) return -1;
  float rows[9];
  identitymatrix(rows);
  const float at[3] = {x, floor + 1.25f, z};
  const int h = createhuman(at, rows, p);
  EXPECT_GE(h, 0);
  players[p].human = h;
  return p;
}

// The walker's controls: running toward the point.
void runtoward(int p, float x, float z) {
  player &pl = players[p];
  const float *at = humans[pl.human].position;
  pl.controlkind = controlfoot;
  memset(pl.controls, 0, sizeof pl.controls);
  pl.controls[3] = 1;
  pl.controls[4] = std::atan2(x - at[0], -(z - at[2]));
  pl.speedmode = 0;
}

void removewalker(int p) {
  if (p < 0) return;
  if (players[p].human >= 0) deletehuman(players[p].human);
  players[p] = {};
}

// A walker running from its start toward a far point for a few seconds; where its pelvis
// went, as distances along an axis from a point: the least and the greatest.
struct run {
  int player = -1;
  float goal[2] = {0, 0};
  float origin[2] = {0, 0}, axis[2] = {0, 0};
  float least = 1e9f, most = -1e9f;
  std::string what;
  void note() {
    const float *p = humans[players[player].human].position;
    const float along = (p[0] - origin[0]) * axis[0] + (p[2] - origin[1]) * axis[1];
    least = std::fmin(least, along);
    most = std::fmax(most, along);
  }
};

// A new walker at (x, z) on the floor given, to run toward the goal; measured along the
// axis from the origin.
run startrun(const std::string &what, float x, float floor, float z, const float *goal, const float *origin,
             const float *axis) {
  run r;
  r.what = what;
  r.player = newwalker(x, floor, z);
  for (int k = 0; k < 2; k++) {
    r.goal[k] = goal[k];
    r.origin[k] = origin[k];
    r.axis[k] = axis[k];
  }
  return r;
}

// Runs the walkers together: 240 ticks, four seconds, in which a runner covers well over
// a cell.
void runall(std::vector<run> &runs) {
  for (int t = 0; t < 240; t++) {
    for (run &r : runs) {
      runtoward(r.player, r.goal[0], r.goal[1]);
      r.note();
    }
    tick();
    if (::testing::Test::HasFatalFailure()) return;
  }
  for (run &r : runs) r.note();
}

// Runs the walkers at their walls: the least distance of each along its axis from its
// origin stays above `stop` (it did not pass the wall) and comes below `near` (it ran up
// to the wall). The walkers go afterwards.
void runtowalls(std::vector<run> &runs, float stop, float near) {
  runall(runs);
  for (run &r : runs) {
    EXPECT_GT(r.least, stop) << r.what << ": through the wall";
    EXPECT_LT(r.least, near) << r.what << ": it ran up to the wall";
    removewalker(r.player);
  }
}

class citywalls : public qvtest::democitygame<> {
 protected:
  static qvtest::fakeclock *clock;
  static void SetUpTestSuite() {
    clock = new qvtest::fakeclock;
    qvtest::fakeclock::setms(7000000);
    qvtest::democitygame<>::SetUpTestSuite();
    startpracticeround();
    // The street traffic and the round's cars go: what is tested is the buildings' walls.
    for (int o = 0; o < maxobjects; o++)
      if (objects[o].active && objects[o].kind == objectcar) deleteobject(o);
    for (int p = 0; p < maxplayers; p++)
      if (players[p].active && players[p].bot) {
        if (players[p].human >= 0) deletehuman(players[p].human);
        players[p] = {};
      }
  }
  static void TearDownTestSuite() {
    qvtest::democitygame<>::TearDownTestSuite();
    delete clock;
    clock = nullptr;
  }
};
qvtest::fakeclock *citywalls::clock = nullptr;

// The office's lift shaft, one cell in column 3, row sizez - 6 of its template, open
// toward the landing in the row before it. From its middle a walker runs at each of its
// three walls: at the bottom of the shaft, and standing on the car at every floor. From
// the middle of the room beyond each wall, on every floor, a walker runs at the shaft.
// From the landing a walker runs in, on the ground floor and on the car at floor 2.
TEST_F(citywalls, the_lift_shaft_holds_walkers_in_and_out_and_is_entered_by_its_opening) {
  const placed b = findbuilding("aoffice1");
  ASSERT_GE(b.floors, 3);
  float shaft[2], landing[2];
  toworld(b, 3.5f, float(b.sizez - 6) + 0.5f, &shaft[0], &shaft[1]);
  toworld(b, 3.5f, float(b.sizez - 7) + 0.5f, &landing[0], &landing[1]);
  const float open[2] = {(landing[0] - shaft[0]) / 4, (landing[1] - shaft[1]) / 4};
  ASSERT_NEAR(std::fabs(open[0]) + std::fabs(open[1]), 1, 1e-4f);
  // The walls' outward directions: the opening's turned a quarter, a half and three
  // quarters.
  float walls[3][2];
  for (int k = 0; k < 3; k++) {
    float d[2] = {open[0], open[1]};
    for (int q = 0; q <= k; q++) {
      const float nd[2] = {-d[1], d[0]};
      d[0] = nd[0], d[1] = nd[1];
    }
    walls[k][0] = d[0], walls[k][1] = d[1];
  }
  static const char *const wallnames[3] = {"a side wall", "the back wall", "the other side wall"};

  // The office's car, made as a call makes it, put at a floor and sent there.
  const float inside[3] = {shaft[0], groundy + 1, shaft[1]};
  const int car = getsiteprop(inside, &sites[0].propfields, sizeof(site), numofsites);
  ASSERT_GE(car, 0);
  auto carat = [&](int floor) {
    props[car].position[1] = groundy + 4 * float(floor) + 2;
    props[car].target = floor;
    memset(props[car].velocity, 0, sizeof props[car].velocity);
  };
  const float carfloor = 1.875f;  // the car's floor below its position

  // Inside: a walker at a time, at the bottom (the car up at the top floor) and on the car.
  for (int level = -1; level < b.floors; level++) {
    const bool bottom = level < 0;
    carat(bottom ? b.floors - 1 : level);
    const float floor = bottom ? groundy : props[car].position[1] - carfloor;
    for (int k = 0; k < 3; k++) {
      SCOPED_TRACE(std::string(bottom ? "at the bottom of the shaft" : "on the car at floor " + std::to_string(level)) +
                   ", running at " + wallnames[k]);
      const float goal[2] = {shaft[0] + walls[k][0] * 12, shaft[1] + walls[k][1] * 12};
      run r = startrun("", shaft[0], floor, shaft[1], goal, shaft, walls[k]);
      ASSERT_GE(r.player, 0);
      std::vector<run> runs = {r};
      runall(runs);
      EXPECT_LT(runs[0].most, 1.9f) << "through the wall";
      EXPECT_GT(runs[0].most, 1.2f) << "it ran up to the wall";
      EXPECT_GT(humans[players[r.player].human].position[1], floor) << "it stood on its floor";
      removewalker(r.player);
    }
  }

  // Outside: every floor's three rooms round the shaft at once, the car at the bottom.
  carat(0);
  std::vector<run> runs;
  for (int f = 0; f < b.floors; f++)
    for (int k = 0; k < 3; k++) {
      const float goal[2] = {shaft[0] - walls[k][0] * 8, shaft[1] - walls[k][1] * 8};
      run r = startrun("floor " + std::to_string(f) + ", from beyond " + wallnames[k], shaft[0] + walls[k][0] * 4,
                       groundy + 4 * float(f) + 0.25f, shaft[1] + walls[k][1] * 4, goal, shaft, walls[k]);
      ASSERT_GE(r.player, 0);
      runs.push_back(r);
    }
  runtowalls(runs, 2.1f, 3.0f);

  // By the opening: into the shaft's bottom, and onto the car at floor 2.
  for (int level : {-1, 2}) {
    SCOPED_TRACE(level < 0 ? "into the bottom of the shaft" : "onto the car at floor 2");
    carat(level < 0 ? b.floors - 1 : level);
    const float floor = groundy + 4 * float(level < 0 ? 0 : level) + 0.25f;
    run r = startrun("", landing[0] + open[0] * 1.5f, floor, landing[1] + open[1] * 1.5f, shaft, shaft, open);
    ASSERT_GE(r.player, 0);
    std::vector<run> one = {r};
    for (int t = 0; t < 240; t++) {
      const float *p = humans[players[r.player].human].position;
      if (std::hypot(p[0] - shaft[0], p[2] - shaft[1]) < 0.5f) {
        players[r.player].controls[3] = 0;
      } else {
        runtoward(r.player, shaft[0], shaft[1]);
      }
      one[0].note();
      tick();
    }
    one[0].note();
    const float *p = humans[players[r.player].human].position;
    EXPECT_LT(std::hypot(p[0] - shaft[0], p[2] - shaft[1]), 1.0f) << "in the shaft";
    EXPECT_GT(p[1], floor) << "on its floor";
    removewalker(r.player);
  }
}

// Whether the west face of the base's cell at column 0 and the row given is drawn as an
// opening: its face word a facade word whose pattern is the "parking" set's open entry.
bool drawnasopening(const placed &b, int row) {
  const int word = getfacematerial(0, b.x, 6, b.z + row, 2);
  if (word < 0 || !(word & 0x8000)) return false;
  const int pair = (word >> 8) & 0x7f;
  return pair < maxtexturepairs && texturepairs[pair].pattern == 8 * 3 + 4;
}

// The bases' west walls along the row of vehicle slots (rows 5 to 13; it was left open
// beside the first slots, but as a wall seen from outside, which let walkers out and not
// in): drawn as an opening, and a walker inside each row runs out through it while one
// outside runs in, all bases at once.
TEST_F(citywalls, a_bases_west_wall_along_the_slots_is_an_opening_drawn_as_one_and_walked_both_ways) {
  // Out first, then in: two walkers meeting in one opening would stop each other.
  for (int outside = 0; outside < 2; outside++) {
    std::vector<run> runs;
    for (int c = 0; c < 5; c++) {
      const placed b = findbuilding(("base" + std::to_string(c + 1)).c_str());
      ASSERT_EQ(b.turns, 0);
      const float wall = 4 * float(b.x);
      for (int row = 5; row <= 13; row++) {
        if (!outside) {
          EXPECT_TRUE(drawnasopening(b, row)) << "base " << c << ", row " << row;
        }
        float at[2];
        toworld(b, outside ? -0.5f : 0.5f, float(row) + 0.5f, &at[0], &at[1]);
        // Measured from the wall's line toward where the walker goes.
        const float goal[2] = {outside ? wall + 6 : wall - 6, at[1]}, origin[2] = {wall, at[1]};
        const float axis[2] = {outside ? 1.0f : -1.0f, 0};
        run r = startrun("base " + std::to_string(c) + ", row " + std::to_string(row) +
                             (outside ? ", from outside" : ", from inside"),
                         at[0], groundy + (outside ? 0.0f : 0.25f), at[1], goal, origin, axis);
        ASSERT_GE(r.player, 0);
        runs.push_back(r);
      }
    }
    runall(runs);
    for (run &r : runs) {
      EXPECT_GT(r.most, 2) << r.what << ": it did not get through the opening";
      removewalker(r.player);
    }
  }
}

// A team car on each slot of every base, its driver in reverse with the throttle half
// open: its back stands in the west wall's line, where the wall is drawn as an opening
// behind it, and it reverses out through the opening, whole.
TEST_F(citywalls, a_team_car_reversing_from_any_slot_leaves_by_the_opening_behind_it) {
  struct drive {
    int car, player, base, slot;
    float wall;
  };
  std::vector<drive> drives;
  for (int c = 0; c < 5; c++) {
    const placed b = findbuilding(("base" + std::to_string(c + 1)).c_str());
    const corporation &cp = corporations[c];
    ASSERT_EQ(cp.numofvehicleslots, 8);
    for (int s = 0; s < cp.numofvehicleslots; s++) {
      const vehicleslot &slot = cp.vehicleslots[s];
      // The rows the car's back spans.
      for (float dz : {-1.0f, 1.0f}) {
        const int row = int(std::floor((slot.position[2] + dz) / 4)) - b.z;
        EXPECT_TRUE(drawnasopening(b, row)) << "base " << c << ", slot " << s << ", row " << row;
      }
      const int car = createobject(0, slot.position, nullptr, slot.rows, 0);
      ASSERT_GE(car, 0);
      const int p = newwalker(slot.position[0], slot.position[1] + 2, slot.position[2]);
      ASSERT_GE(p, 0);
      ASSERT_EQ(seathuman(players[p].human, car, 0), 1);
      drives.push_back({car, p, c, s, 4 * float(b.x)});
    }
  }
  for (int t = 0; t < 360; t++) {
    for (drive &d : drives) {
      player &pl = players[d.player];
      pl.controlkind = controlcar;
      memset(pl.controls, 0, sizeof pl.controls);
      // Column 2 with the lever up is reverse.
      pl.controls[0] = 2;
      pl.controls[2] = 1;
      pl.controls[3] = t < 60 ? 0 : 0.5f;
    }
    tick();
    if (HasFatalFailure()) return;
  }
  for (drive &d : drives) {
    SCOPED_TRACE("base " + std::to_string(d.base) + ", slot " + std::to_string(d.slot));
    const object &ob = objects[d.car];
    EXPECT_LT(ob.boundsmax[0], d.wall) << "the car is not out (its centre at x " << ob.position[0] << ", the wall at "
                                       << d.wall << ")";
    EXPECT_EQ(ob.gear, -1);
    EXPECT_EQ(ob.health, 100);
  }
  for (drive &d : drives) {
    removewalker(d.player);
    deleteobject(d.car);
  }
}

// Where a ray along x at the height given, from one point to another, first meets the level
// (with no hit, the end).
float firsthitx(float fromx, float tox, float y, float z) {
  const float from[3] = {fromx, y, z}, to[3] = {tox, y, z};
  return raycastworld(from, to, 0) ? hitrecord.point[0] : tox;
}

// Each base's garage door, in the east wall: open, nothing meets a ray from the street into
// the hall below the lintel; closed, the ray meets the door's face within the lintel's
// depth of the wall's line, on both door cells and at every height of the opening, and the
// ray from the hall meets the door's other face a quarter unit further in.
TEST_F(citywalls, a_closed_garage_door_stands_in_its_opening_under_the_lintel) {
  for (int c = 0; c < 5; c++) {
    const placed b = findbuilding(("base" + std::to_string(c + 1)).c_str());
    ASSERT_EQ(b.turns, 0);
    const float wall = 4 * float(b.x + b.sizex);
    float street = wall + 6, hall = wall - 8;
    eventdoor(c, 1);
    tick();
    for (const doorcell &d : corporationdoors[c]) {
      SCOPED_TRACE("base " + std::to_string(c) + ", door cell row " + std::to_string(d.z - b.z));
      ASSERT_EQ(d.x, b.x + b.sizex - 1);
      EXPECT_EQ(getmodelcell(0, d.x, d.y, d.z), 0) << "open";
      EXPECT_EQ(firsthitx(street, hall, groundy + 1.5f, 4 * float(d.z) + 2), hall) << "open: through to the hall";
    }
    eventdoor(c, 0);
    tick();
    for (const doorcell &d : corporationdoors[c]) {
      SCOPED_TRACE("base " + std::to_string(c) + ", door cell row " + std::to_string(d.z - b.z));
      EXPECT_NE(getmodelcell(0, d.x, d.y, d.z), 0) << "closed";
      for (float y : {0.5f, 1.5f, 2.5f, 3.25f})
        for (float across : {0.5f, 2.0f, 3.5f}) {
          SCOPED_TRACE("at height " + std::to_string(y) + ", " + std::to_string(across) + " across the cell");
          const float z = 4 * float(d.z) + across;
          const float outer = firsthitx(street, hall, groundy + y, z), inner = firsthitx(hall, street, groundy + y, z);
          EXPECT_LE(outer, wall);
          EXPECT_GE(outer, wall - 0.5f) << "the door stands " << wall - outer << " inside the wall's line";
          EXPECT_NEAR(outer - inner, 0.25f, 0.01f) << "the door's thickness";
        }
    }
    eventdoor(c, 1);
    tick();
  }
}

// A walker of the base's corporation stands with its pelvis on the garage door's line
// (within 0.05 of its middle, on either side of it and on it) when the door closes: a
// second later its pelvis is off the door, on one side, and it walks away from the door on
// that side.
TEST_F(citywalls, a_walker_on_a_closing_garage_doors_line_ends_on_one_side_and_walks_away) {
  const int c = 0;
  const placed b = findbuilding("base1");
  const float wall = 4 * float(b.x + b.sizex);
  eventdoor(c, 0);
  tick();
  const doorcell d = corporationdoors[c][0];
  const float z = 4 * float(d.z) + 2;
  const float outer = firsthitx(wall + 6, wall - 8, groundy + 1.5f, z), inner = firsthitx(wall - 8, wall + 6, groundy + 1.5f, z);
  ASSERT_LT(inner, outer);
  const float line = (outer + inner) / 2, half = (outer - inner) / 2;
  eventdoor(c, 1);
  tick();
  for (float off : {-0.05f, -0.02f, 0.0f, 0.02f, 0.05f}) {
    SCOPED_TRACE("the pelvis " + std::to_string(off) + " from the door's line");
    eventdoor(c, 1);
    tick();
    ASSERT_EQ(getmodelcell(0, d.x, d.y, d.z), 0);
    const int p = newwalker(line + off, groundy + 0.25f, z);
    ASSERT_GE(p, 0);
    players[p].team = c;
    for (int t = 0; t < 30; t++) tick();
    // Standing there, the pelvis put back on the line just before the door shuts.
    human &hu = humans[players[p].human];
    const float shift = line + off - hu.position[0];
    for (humanbone &bone : hu.bones) bone.position[0] += shift;
    hu.position[0] += shift;
    eventdoor(c, 0);
    for (int t = 0; t < 60; t++) tick();
    ASSERT_NE(getmodelcell(0, d.x, d.y, d.z), 0);
    const float after = hu.position[0] - line;
    EXPECT_GT(std::fabs(after), half) << "the pelvis is still in the door, " << after << " from its line";
    // Away from the door on its side, three units.
    const float away = after > 0 ? line + 6 : line - 6;
    float farthest = 0;
    for (int t = 0; t < 240; t++) {
      runtoward(p, away, z);
      tick();
      farthest = std::fmax(farthest, std::fabs(hu.position[0] - line));
    }
    EXPECT_GT(farthest, 3) << "it never walked away from the door";
    EXPECT_EQ((hu.position[0] - line > 0), (after > 0)) << "it went through the closed door";
    removewalker(p);
  }
  eventdoor(c, 1);
  tick();
}

}  // namespace

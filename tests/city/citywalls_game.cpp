// The walls of the demo city's buildings walked and driven against on the city as the game
// builds it (the start-up's tables with the collision models, the registered hooks) and
// steps it (the program's tick on the test's clock, a practice round running): the office's
// lift shaft holds a walker in from its bottom and from the car at every floor, keeps
// walkers out from the rooms round it and lets them in by its opening; a base with its
// garage door shut keeps out walkers and cars at every side and lets them in by the open
// door; a base's closed garage door stands in its opening, under the lintel; a walker, a
// briefcase, a rifle and a dead body caught in the door's leaf as it shuts end outside it,
// and the door does not come down on a car; the factory's windows are passed neither way.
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
#include "humans/items.h"
#include "physics/physics.h"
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

// A walker running from its start toward a far point for a few seconds, jumping twice a
// second when it is a jumper; where its pelvis went, as distances along an axis from a
// point: the least and the greatest.
struct run {
  int player = -1;
  bool jumper = false;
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
// a cell. A jumper holds the jump key down a quarter second of every half second.
void runall(std::vector<run> &runs) {
  for (int t = 0; t < 240; t++) {
    for (run &r : runs) {
      runtoward(r.player, r.goal[0], r.goal[1]);
      players[r.player].inputbits = r.jumper && t % 30 < 15 ? inputjump : 0;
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

// A car of its own (a Town Car unless another type is given) standing at (x, z) facing
// along (dx, dz), a driver of its own at the wheel.
struct rammer {
  int car = -1, player = -1;
  std::string what;
  float origin[2] = {0, 0}, axis[2] = {0, 0};  // measured along the axis from the origin
  float most = -1e9f;
  void note() {
    const object &ob = objects[car];
    for (int i = 0; i < ob.numofparticles; i++) {
      const float *p = particles[ob.particles[i]].position;
      most = std::fmax(most, (p[0] - origin[0]) * axis[0] + (p[2] - origin[1]) * axis[1]);
    }
  }
};

rammer newrammer(const std::string &what, float x, float z, float dx, float dz, const float *origin,
                 int type = towncar) {
  rammer r;
  r.what = what;
  float rows[9] = {0, 0, 0, 0, 1, 0, -dx, 0, -dz};
  // x = y cross z
  rows[0] = rows[4] * rows[8] - rows[5] * rows[7];
  rows[1] = rows[5] * rows[6] - rows[3] * rows[8];
  rows[2] = rows[3] * rows[7] - rows[4] * rows[6];
  const float at[3] = {x, groundy + 1.5f, z};
  r.car = createobject(type, at, nullptr, rows, 0);
  EXPECT_GE(r.car, 0) << what;
  r.player = newwalker(x, groundy + 3, z);
  if (r.car >= 0 && r.player >= 0) {
    EXPECT_EQ(seathuman(players[r.player].human, r.car, 0), 1);
  }
  r.origin[0] = origin[0];
  r.origin[1] = origin[1];
  r.axis[0] = dx;
  r.axis[1] = dz;
  return r;
}

// The driver's controls: straight on, forward, at the throttle given.
void drivestraight(const rammer &r, float throttle) {
  player &pl = players[r.player];
  pl.controlkind = controlcar;
  memset(pl.controls, 0, sizeof pl.controls);
  pl.controls[0] = 2;
  pl.controls[2] = -1;
  pl.controls[3] = throttle;
}

// Drives the cars straight on, the throttle wide open, for five seconds.
void ramall(std::vector<rammer> &cars) {
  for (int t = 0; t < 300; t++) {
    for (rammer &r : cars) {
      drivestraight(r, t < 30 ? 0 : 1);
      r.note();
    }
    tick();
    if (::testing::Test::HasFatalFailure()) return;
  }
  for (rammer &r : cars) r.note();
}

void removerammer(rammer &r) {
  removewalker(r.player);
  if (r.car >= 0) deleteobject(r.car);
}

// A base's outer sides on the ground floor, each as its cells' middles from outside: the
// wall's line, the way in (its axis) and the cells along it. The front door's cell (the
// middle of row 0) is left out: it is the way in on foot the building file places.
struct baseside {
  const char *name;
  float inward[2];
};
const baseside basesides[4] = {{"front", {0, 1}}, {"back", {0, -1}}, {"west", {1, 0}}, {"east", {-1, 0}}};

struct spot2 {
  float x, z;
};

// The cells' middles along side k of the base, on the wall's line.
std::vector<std::pair<int, spot2>> sidecells(const placed &b, int k) {
  std::vector<std::pair<int, spot2>> cells;
  const int count = k < 2 ? b.sizex : b.sizez;
  for (int i = 0; i < count; i++) {
    if (k == 0 && i == b.sizex / 2) continue;
    float u, v;
    switch (k) {
      case 0: u = float(i) + 0.5f, v = 0; break;
      case 1: u = float(i) + 0.5f, v = float(b.sizez); break;
      case 2: u = 0, v = float(i) + 0.5f; break;
      default: u = float(b.sizex), v = float(i) + 0.5f; break;
    }
    spot2 s;
    toworld(b, u, v, &s.x, &s.z);
    cells.push_back({i, s});
  }
  return cells;
}

// The middle of corporation c's garage doorway across its base b (not turned) in cells from
// the base's corner: the line between its two door cells.
float doorwaymiddle(int c, const placed &b) { return float(corporationdoors[c][1].x - b.x); }

// Every base with its garage door shut (all five at once): a walker outside the middle of
// every cell of every side of the ground floor runs at the wall (the front door's cell
// aside), and a car is driven at the middle of every side and at the shut garage door, the
// throttle wide open: nothing gets in. With the door open, a walker runs in and a car
// drives in through it.
TEST_F(citywalls, a_base_shut_keeps_walkers_and_cars_out_and_its_open_garage_door_lets_them_in) {
  std::vector<placed> bases;
  for (int c = 0; c < 5; c++) {
    bases.push_back(findbuilding(("base" + std::to_string(c + 1)).c_str()));
    ASSERT_EQ(bases.back().turns, 0);
    eventdoor(c, 0);
  }
  tick();
  for (int c = 0; c < 5; c++)
    for (const doorcell &d : corporationdoors[c]) ASSERT_NE(getmodelcell(0, d.x, d.y, d.z), 0) << "shut";
  for (int k = 0; k < 4; k++) {
    const baseside &side = basesides[k];
    std::vector<run> runs;
    for (int c = 0; c < 5; c++)
      for (const auto &cell : sidecells(bases[size_t(c)], k)) {
        const spot2 at = cell.second;
        // The shut garage door stands under its lintel, up to half a unit inside the
        // wall's line: there the line is its inner bound.
        const int column = bases[size_t(c)].x + cell.first;
        const bool door = k == 0 && (column == corporationdoors[c][0].x || column == corporationdoors[c][1].x);
        const float set = door ? 0.5f : 0;
        const float origin[2] = {at.x + side.inward[0] * set, at.z + side.inward[1] * set};
        // Measured outward, so that the least distance is how far in it came.
        const float outward[2] = {-side.inward[0], -side.inward[1]};
        const float goal[2] = {at.x + side.inward[0] * 8, at.z + side.inward[1] * 8};
        run r = startrun("base " + std::to_string(c) + ", " + side.name + " side, cell " + std::to_string(cell.first),
                         at.x - side.inward[0] * 1.5f, groundy, at.z - side.inward[1] * 1.5f, goal, origin, outward);
        ASSERT_GE(r.player, 0);
        runs.push_back(r);
      }
    runtowalls(runs, 0, 1.4f);
  }
  // The cars: one at the middle of each side and one at the garage door, eight units out.
  std::vector<rammer> cars;
  for (int c = 0; c < 5; c++) {
    const placed &b = bases[size_t(c)];
    for (int k = 0; k < 5; k++) {
      const baseside &side = basesides[k < 4 ? k : 0];
      float u = k == 2 ? 0 : k == 3 ? float(b.sizex) : k == 4 ? doorwaymiddle(c, b) : float(b.sizex) / 2 - 3;
      float v = k == 0 || k == 4 ? 0 : k == 1 ? float(b.sizez) : float(b.sizez) / 2;
      float line[2];
      toworld(b, u, v, &line[0], &line[1]);
      // At the door, its inner bound (as for the walkers).
      if (k == 4) line[1] += 0.5f;
      const float back = 8;
      cars.push_back(newrammer("base " + std::to_string(c) + (k == 4 ? ", at the garage door" : std::string(", ") + side.name + " side"),
                               line[0] - side.inward[0] * back, line[1] - side.inward[1] * back, side.inward[0],
                               side.inward[1], line));
      ASSERT_GE(cars.back().car, 0);
    }
  }
  ramall(cars);
  for (rammer &r : cars) {
    EXPECT_LT(r.most, 0.3f) << r.what << ": into the base";
    EXPECT_GT(r.most, -1.5f) << r.what << ": it drove up to the wall";
    removerammer(r);
  }

  // The doors open: in by the garage door, on foot and by car.
  for (int c = 0; c < 5; c++) eventdoor(c, 1);
  tick();
  std::vector<run> runs;
  cars.clear();
  for (int c = 0; c < 5; c++) {
    const placed &b = bases[size_t(c)];
    float line[2];
    toworld(b, doorwaymiddle(c, b), 0, &line[0], &line[1]);
    const float outward[2] = {0, -1}, goal[2] = {line[0] - 2, line[1] + 10};
    run r = startrun("base " + std::to_string(c) + " on foot", line[0] - 2, groundy, line[1] - 2, goal, line, outward);
    ASSERT_GE(r.player, 0);
    runs.push_back(r);
    cars.push_back(newrammer("base " + std::to_string(c) + " by car", line[0] + 1.5f, line[1] - 8, 0, 1, line));
  }
  for (int t = 0; t < 240; t++) {
    for (run &r : runs) {
      runtoward(r.player, r.goal[0], r.goal[1]);
      r.note();
    }
    for (rammer &r : cars) {
      drivestraight(r, t < 30 ? 0 : 0.6f);
      r.note();
    }
    tick();
    if (HasFatalFailure()) return;
  }
  for (run &r : runs) {
    EXPECT_LT(r.least, -4) << r.what << ": it did not come in by the open door";
    removewalker(r.player);
  }
  for (rammer &r : cars) {
    EXPECT_GT(r.most, 3) << r.what << ": it did not come in by the open door";
    EXPECT_EQ(objects[r.car].health, 100) << r.what;
    removerammer(r);
  }
}

// Where a ray along z at the height given, from one point to another, first meets the level
// (with no hit, the end).
float firsthitz(float fromz, float toz, float y, float x) {
  const float from[3] = {x, y, fromz}, to[3] = {x, y, toz};
  return raycastworld(from, to, 0) ? hitrecord.point[2] : toz;
}

// Each base's garage door, in the front wall: open, nothing meets a ray from the street
// into the hall below the lintel; closed, the ray meets the door's face within the
// lintel's depth of the wall's line, on both door cells and at every height of the
// opening, and the ray from the hall meets the door's other face a quarter unit further in.
TEST_F(citywalls, a_closed_garage_door_stands_in_its_opening_under_the_lintel) {
  for (int c = 0; c < 5; c++) {
    const placed b = findbuilding(("base" + std::to_string(c + 1)).c_str());
    ASSERT_EQ(b.turns, 0);
    const float wall = 4 * float(b.z);
    float street = wall - 6, hall = wall + 8;
    eventdoor(c, 1);
    tick();
    for (const doorcell &d : corporationdoors[c]) {
      SCOPED_TRACE("base " + std::to_string(c) + ", door cell column " + std::to_string(d.x - b.x));
      ASSERT_EQ(d.z, b.z);
      EXPECT_EQ(getmodelcell(0, d.x, d.y, d.z), 0) << "open";
      EXPECT_EQ(firsthitz(street, hall, groundy + 1.5f, 4 * float(d.x) + 2), hall) << "open: through to the hall";
    }
    eventdoor(c, 0);
    tick();
    for (const doorcell &d : corporationdoors[c]) {
      SCOPED_TRACE("base " + std::to_string(c) + ", door cell column " + std::to_string(d.x - b.x));
      EXPECT_NE(getmodelcell(0, d.x, d.y, d.z), 0) << "closed";
      for (float y : {0.5f, 1.5f, 2.5f, 3.25f})
        for (float across : {0.5f, 2.0f, 3.5f}) {
          SCOPED_TRACE("at height " + std::to_string(y) + ", " + std::to_string(across) + " across the cell");
          const float x = 4 * float(d.x) + across;
          const float outer = firsthitz(street, hall, groundy + y, x), inner = firsthitz(hall, street, groundy + y, x);
          EXPECT_GE(outer, wall);
          EXPECT_LE(outer, wall + 0.5f) << "the door stands " << outer - wall << " inside the wall's line";
          EXPECT_NEAR(inner - outer, 0.25f, 0.01f) << "the door's thickness";
        }
    }
    eventdoor(c, 1);
    tick();
  }
}

// The shut leaf of corporation c's first door cell, found by rays: its faces along z, and
// its span along x and up.
struct leafspan {
  float outer, inner, x0, x1, y0, y1;
  bool holds(const float *p, float radius) const {
    return p[2] + radius > outer && p[2] - radius < inner && p[0] + radius > x0 && p[0] - radius < x1 &&
           p[1] + radius > y0 && p[1] - radius < y1;
  }
};
leafspan shutleaf(int c) {
  const doorcell d = corporationdoors[c][0];
  eventdoor(c, 0);
  tick();
  const float x = 4 * float(d.x) + 2, wall = 4 * float(d.z);
  leafspan l;
  l.outer = firsthitz(wall - 6, wall + 8, groundy + 1.5f, x);
  l.inner = firsthitz(wall + 8, wall - 6, groundy + 1.5f, x);
  l.x0 = 4 * float(corporationdoors[c][0].x);
  l.x1 = 4 * float(corporationdoors[c][1].x) + 4;
  l.y0 = groundy;
  l.y1 = groundy + 3.5f;
  eventdoor(c, 1);
  tick();
  return l;
}

// A walker of the base's corporation stands with its pelvis on the garage door's line
// (within 0.05 of its middle, on either side of it and on it) when the door closes: a
// second later no part of its body is in the door, all on one side, and it walks away
// from the door on that side.
TEST_F(citywalls, a_walker_on_a_closing_garage_doors_line_ends_on_one_side_and_walks_away) {
  const int c = 0;
  const leafspan leaf = shutleaf(c);
  ASSERT_LT(leaf.outer, leaf.inner);
  const float line = (leaf.outer + leaf.inner) / 2, half = (leaf.inner - leaf.outer) / 2;
  const float x = 4 * float(corporationdoors[c][0].x) + 2;
  for (float off : {-0.05f, -0.02f, 0.0f, 0.02f, 0.05f}) {
    SCOPED_TRACE("the pelvis " + std::to_string(off) + " from the door's line");
    eventdoor(c, 1);
    tick();
    ASSERT_EQ(getmodelcell(0, corporationdoors[c][0].x, corporationdoors[c][0].y, corporationdoors[c][0].z), 0);
    const int p = newwalker(x, groundy + 0.25f, line + off);
    ASSERT_GE(p, 0);
    players[p].team = c;
    for (int t = 0; t < 30; t++) tick();
    // Standing there, the pelvis put back on the line just before the door shuts.
    human &hu = humans[players[p].human];
    const float shift = line + off - hu.position[2];
    for (humanbone &bone : hu.bones) bone.position[2] += shift;
    hu.position[2] += shift;
    ASSERT_EQ(closebasedoors(c), 1);
    for (int t = 0; t < 60; t++) tick();
    const float after = hu.position[2] - line;
    EXPECT_GT(std::fabs(after), half) << "the pelvis is still in the door, " << after << " from its line";
    for (int b = 0; b < numofbones; b++) {
      EXPECT_FALSE(leaf.holds(hu.bones[b].position, 0)) << "part " << b << " in the door";
    }
    // Away from the door on its side, three units.
    const float away = after > 0 ? line + 6 : line - 6;
    float farthest = 0;
    for (int t = 0; t < 240; t++) {
      runtoward(p, x, away);
      tick();
      farthest = std::fmax(farthest, std::fabs(hu.position[2] - line));
    }
    EXPECT_GT(farthest, 3) << "it never walked away from the door";
    EXPECT_EQ((hu.position[2] - line > 0), (after > 0)) << "it went through the closed door";
    removewalker(p);
  }
  eventdoor(c, 1);
  tick();
}

// In every base, the garage door shut (as a player's use or the round shuts it) on what
// lies in its leaf, on its line, once it lies still: briefcases and rifles along the door
// and turned across it, a dead body crumpled on the line and one lying at full length
// across it; then on a car standing across the opening. A second after the door shut,
// nothing is inside the shut leaf (no part of an item's box, no body part) and no body
// reaches through it (its parts all on one side); the car stands whole where it stood and
// the door stayed open over it; once the car has driven out of the opening the door
// shuts, and the car driven back at it stays out.
TEST_F(citywalls, a_garage_door_shuts_on_nothing_in_its_leaf_and_not_on_a_car) {
  for (int c = 0; c < 5; c++) {
    const leafspan leaf = shutleaf(c);
    const float line = (leaf.outer + leaf.inner) / 2;
    const float x = (leaf.x0 + leaf.x1) / 2;
    const doorcell d = corporationdoors[c][0];
    struct thing {
      std::string what;
      int item = -1, human = -1;
    };
    // Three loads for the door, one at a time: the items as they are made (a rifle, long
    // along its z, lies across the door), the items turned a quarter (along it), the bodies.
    for (int load = 0; load < 3; load++) {
      std::vector<thing> things;
      if (load < 2) {
        float rows[9];
        identitymatrix(rows);
        if (load == 1) {
          const float turned[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
          memcpy(rows, turned, sizeof rows);
        }
        for (int type : {int(itembriefcase), int(itemm16)})
          for (float off : {-0.06f, 0.0f, 0.05f}) {
            const float at[3] = {x + float(things.size()) * 1.3f - 3.25f, groundy + 0.6f, line + off};
            const int i = createitem(type, at, nullptr, rows);
            ASSERT_GE(i, 0);
            things.push_back({std::string(type == itembriefcase ? "a briefcase" : "a rifle") +
                                  (load == 0 ? " across the door, " : " along the door, ") + std::to_string(off) +
                                  " off the line",
                              i, -1});
          }
        // Two seconds to come down and lie there, as a thing dropped there a while ago lies
        // (most of them asleep by then, no longer moved by the world step).
        int asleep = 0;
        for (int t = 0; t < 120; t++) tick();
        for (const thing &th : things) asleep += items[th.item].asleep;
        EXPECT_GE(asleep, 4);
      } else {
        // Dead bodies, settled beside the door and then moved onto its line where they lie:
        // one fallen where it stood, one laid down at full length along z.
        for (int lying = 0; lying < 2; lying++) {
          float rows[9];
          identitymatrix(rows);
          if (lying) {
            const float onback[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
            memcpy(rows, onback, sizeof rows);
          }
          const float at[3] = {x + (lying ? 1.5f : -2.0f), groundy + (lying ? 0.5f : 1.25f), line + 2.5f};
          const int h = createhuman(at, rows, -1);
          ASSERT_GE(h, 0);
          humans[h].health = 0;
          things.push_back({lying ? "a dead body lying across the door" : "a dead body crumpled on the line", -1, h});
        }
        for (int t = 0; t < 120; t++) tick();
        for (const thing &th : things) {
          human &hu = humans[th.human];
          const float shift = line - hu.bones[pelvisbone].position[2];
          for (humanbone &bone : hu.bones) {
            bone.position[2] += shift;
            bone.previousposition[2] += shift;
          }
          hu.position[2] += shift;
          int across = 0;
          for (int b = 0; b < numofbones; b++) across += leaf.holds(hu.bones[b].position, 0);
          ASSERT_GT(across, 0) << th.what;
        }
        for (int t = 0; t < 10; t++) tick();
      }
      ASSERT_EQ(closebasedoors(c), 1) << "nothing stops the door";
      for (int t = 0; t < 60; t++) tick();
      ASSERT_NE(getmodelcell(0, d.x, d.y, d.z), 0);
      for (thing &th : things) {
        SCOPED_TRACE("base " + std::to_string(c) + ", " + th.what);
        if (th.item >= 0) {
          // The item's box, by its corners.
          const item &it = items[th.item];
          const float *h = itemtypes[it.type].halfsize;
          float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
          for (int k = 0; k < 8; k++)
            for (int a = 0; a < 3; a++) {
              const float corner = it.position[a] + it.rows[a] * (k & 1 ? h[0] : -h[0]) +
                                   it.rows[3 + a] * (k & 2 ? h[1] : -h[1]) + it.rows[6 + a] * (k & 4 ? h[2] : -h[2]);
              lo[a] = std::fmin(lo[a], corner);
              hi[a] = std::fmax(hi[a], corner);
            }
          const bool inside = hi[2] > leaf.outer && lo[2] < leaf.inner && hi[0] > leaf.x0 && lo[0] < leaf.x1 &&
                              hi[1] > leaf.y0 && lo[1] < leaf.y1;
          EXPECT_FALSE(inside) << "in the shut door: it spans " << lo[2] - line << " to " << hi[2] - line
                               << " from the door's line";
          deleteitem(th.item);
        } else {
          // Every part out of the leaf, all on one side of it: none reaches through the door.
          int before = 0, behind = 0;
          for (int b = 0; b < numofbones; b++) {
            const float *at = humans[th.human].bones[b].position;
            EXPECT_FALSE(leaf.holds(at, 0)) << "part " << b << " in the shut door";
            before += at[2] <= leaf.outer;
            behind += at[2] >= leaf.inner;
          }
          EXPECT_TRUE(before == 0 || behind == 0)
              << before << " parts before the door and " << behind << " behind it: through the shut door";
          deletehuman(th.human);
        }
      }
      eventdoor(c, 1);
      tick();
    }

    // The car across the opening, its middle on the door's line, facing the street.
    const float origin[2] = {x, line};
    rammer car = newrammer("base " + std::to_string(c) + ", a car in the doorway", x, line, 0, -1, origin);
    ASSERT_GE(car.car, 0);
    for (int t = 0; t < 60; t++) tick();
    EXPECT_EQ(closebasedoors(c), 0) << "the door came down on the car";
    for (int t = 0; t < 60; t++) tick();
    EXPECT_EQ(getmodelcell(0, d.x, d.y, d.z), 0) << "the door stayed open";
    EXPECT_EQ(objects[car.car].health, 100) << "no harm from the door";
    EXPECT_LT(std::fabs(objects[car.car].position[2] - line), 0.5f) << "the car stood where it was";
    // Out onto the street, the door shut, and back at it: it stays out.
    for (int t = 0; t < 300; t++) {
      drivestraight(car, 0.6f);
      tick();
    }
    ASSERT_LT(objects[car.car].boundsmax[2], leaf.outer - 1) << "the car drove out";
    EXPECT_EQ(closebasedoors(c), 1);
    tick();
    removerammer(car);
    std::vector<rammer> cars = {
        newrammer("base " + std::to_string(c) + ", a car at the shut door", x, line - 8, 0, 1, origin)};
    ramall(cars);
    EXPECT_LT(cars[0].most, leaf.outer - line + 0.3f) << cars[0].what << ": through the shut door";
    EXPECT_NE(getmodelcell(0, d.x, d.y, d.z), 0);
    removerammer(cars[0]);
    eventdoor(c, 1);
    tick();
  }
}

// A car of every type the bases' slots hold, stopped in the mouth of the garage doorway
// facing the street, its front wheels at the pavement, is driven on from a standstill with
// the throttle wide open: in every base it crosses the pavement and stands wholly on the
// street within six seconds, whole. (A plain kerb there held a Metro fast from a
// standstill, and a Minivan coming out at a crawl.)
TEST_F(citywalls, a_car_stopped_before_a_garage_doors_pavement_drives_onto_the_street) {
  const int types[] = {towncar, towncar2, metro, limo, turbo, beamer, van, minivan};
  for (int c = 0; c < 5; c++) eventdoor(c, 1);
  tick();
  for (int type : types) {
    std::vector<rammer> cars;
    std::vector<float> street;
    for (int c = 0; c < 5; c++) {
      const placed b = findbuilding(("base" + std::to_string(c + 1)).c_str());
      // The middle of the doorway on the wall's line; the street's edge three cells out.
      float door[2];
      toworld(b, doorwaymiddle(c, b), 0, &door[0], &door[1]);
      street.push_back(door[1] - 12);
      cars.push_back(newrammer("base " + std::to_string(c) + ", a " + objecttypes[type].name, door[0], door[1] - 2.25f,
                               0, -1, door, type));
      ASSERT_GE(cars.back().car, 0);
    }
    for (int t = 0; t < 360; t++) {
      for (rammer &r : cars) drivestraight(r, t < 30 ? 0 : 1);
      tick();
      if (HasFatalFailure()) return;
    }
    for (size_t k = 0; k < cars.size(); k++) {
      const object &ob = objects[cars[k].car];
      EXPECT_LT(ob.boundsmax[2], street[k]) << cars[k].what << ": not on the street, its middle at z "
                                            << ob.position[2] - (street[k] + 12) << " from the wall's line";
      EXPECT_EQ(ob.health, 100) << cars[k].what;
      removerammer(cars[k]);
    }
  }
}

// The factory's windows, on every side: a runner from the street at each window and one
// from inside at each, running across from 1.5, 3 and 6 units before it and jumping from
// 1.5: none passes a window either way (glazed). Raised openings, they let runners in from
// the street with a run-up of 3 at every side and of 6 at two, and jumpers out from
// inside at three.
TEST_F(citywalls, a_runner_passes_the_factorys_windows_neither_way) {
  const placed b = findbuilding("factory");
  const struct {
    const char *what;
    float runup;
    bool jumper;
  } approaches[] = {{"running from 1.5 before it", 1.5f, false},
                    {"running from 3 before it", 3, false},
                    {"running from 6 before it", 6, false},
                    {"jumping from 1.5 before it", 1.5f, true}};
  for (const auto &approach : approaches)
    for (int outside = 0; outside < 2; outside++) {
      std::vector<run> runs;
      for (int k = 0; k < 4; k++) {
        const baseside &side = basesides[k];
        for (const auto &cell : sidecells(b, k)) {
          const spot2 at = cell.second;
          // Inside: clear of the inner walls (every sixth cell).
          if (cell.first % 6 == 0) continue;
          const float origin[2] = {at.x, at.z};
          const float dir = outside ? 1.0f : -1.0f;
          const float toward[2] = {side.inward[0] * dir, side.inward[1] * dir};
          const float measure[2] = {-toward[0], -toward[1]};
          const float goal[2] = {at.x + toward[0] * 8, at.z + toward[1] * 8};
          const float back = approach.runup;
          run r = startrun(std::string(outside ? "from the street, " : "from inside, ") + side.name + " side, cell " +
                               std::to_string(cell.first) + ", " + approach.what,
                           at.x - toward[0] * back, groundy + (outside ? 0.0f : 0.25f), at.z - toward[1] * back,
                           goal, origin, measure);
          ASSERT_GE(r.player, 0);
          r.jumper = approach.jumper;
          runs.push_back(r);
        }
      }
      runtowalls(runs, -0.1f, 1.0f);
    }
}

}  // namespace

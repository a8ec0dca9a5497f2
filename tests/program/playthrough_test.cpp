// A round game played through on the demo city, built as the program builds it: the data
// written by the data tool's writers, the start-up's tables (collision models among
// them), the hooks the program registers, the round started by the game's own code and
// every tick the program's tick on the test's clock. Players of each corporation walk
// (the human step and the solver moving their bodies, the players' controls steering
// them) from their arrival spot to every headquarters and every site's item spot, the
// office's on its top floor up the stairwell, which takes them into every shop too; the car
// on every slot of every base drives out through the garage door to the street; and every
// helicopter, the round's own and the kept ones, stands clear and lifts off clear, one of
// them walked to through the base, boarded and flown.
//
// With the debug switch on, what differs in a tick is its traces and debug records around
// the same steps: that build leaves out the lift's ride (the longest case, its ticks the
// same as the walks') and plays the others.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/missions.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "gameplay/sites.h"
#include "hud/controls.h"
#include "physics/physics.h"
#include "physics/queries.h"
#include "humans/humans.h"
#include "program/assets.h"
#include "program/hooks.h"
#include "program/tick.h"
#include "tests/city/demobuilding.h"
#include "tests/support/rotorclear.h"
#include "tests/support/testsupport.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "vehicles/vehicles.h"
#include "world/buildings.h"
#include "world/buildingfile.h"
#include "world/citydesc.h"
#include "world/cityrecords.h"
#include "world/world.h"
#include "world/props.h"
#include "world/blocks.h"

using namespace qv;

namespace {

struct spot {
  float x, z;
};

using qvtest::findbuilding;
using qvtest::placed;

// A point of the building's template (u along its columns, v along its rows, in cells)
// in world units, the building turned as the city build turns it.
spot toworld(const placed &b, float u, float v) {
  float X = float(b.sizex), Z = float(b.sizez);
  for (int t = 0; t < b.turns; t++) {
    float nu = Z - v, nv = u;
    u = nu;
    v = nv;
    std::swap(X, Z);
  }
  return {4 * (float(b.x) + u), 4 * (float(b.z) + v)};
}

// The way in from the street side of the front door (the middle of row 0) to just
// inside it.
void frontdoor(const placed &b, std::vector<spot> *way) {
  float u = float(b.sizex / 2) + 0.5f;
  way->push_back(toworld(b, u, -1.0f));
  way->push_back(toworld(b, u, 1.5f));
}

// The stairwell's flights from the floor where it is entered up count floors: in at the
// front of its -x half, up toward the back, across the landing and up its +x half toward
// the front, where the next floor is.
void stairflights(const placed &b, int count, std::vector<spot> *way) {
  const float c = float(b.sizex - 3), r = float(b.sizez - 6);
  way->push_back(toworld(b, c + 0.25f, r - 0.5f));
  for (int k = 0; k < count; k++) {
    way->push_back(toworld(b, c + 0.25f, r + 0.1f));
    way->push_back(toworld(b, c + 0.25f, r + 1.3f));
    way->push_back(toworld(b, c + 0.75f, r + 1.3f));
    way->push_back(toworld(b, c + 0.75f, r + 0.1f));
  }
  way->push_back(toworld(b, c + 0.75f, r - 0.5f));
}

// ---------------------------------------------------------------------------
// The ground between the buildings: a walk from one door to another over the cells of
// level 6 that hold no building, found breadth first and straightened.

constexpr int gridx0 = 60, gridx1 = 300, gridz0 = 40, gridz1 = 120;

bool opencell(int x, int z) {
  if (x < gridx0 || x >= gridx1 || z < gridz0 || z >= gridz1) return false;
  return cellkind(getcell(0, x, 6, z)) != int(structurecell);
}

// Open with room round it: no building in the cells around either.
bool roomycell(int x, int z) {
  for (int dz = -1; dz <= 1; dz++)
    for (int dx = -1; dx <= 1; dx++)
      if (!opencell(x + dx, z + dz)) return false;
  return true;
}

bool clearline(spot a, spot b) {
  float dx = b.x - a.x, dz = b.z - a.z;
  int n = int(std::sqrt(dx * dx + dz * dz) * 2) + 1;
  for (int i = 0; i <= n; i++) {
    float t = float(i) / float(n);
    float x = a.x + dx * t, z = a.z + dz * t;
    for (float ox : {-1.5f, 1.5f})
      for (float oz : {-1.5f, 1.5f})
        if (!opencell(int(std::floor((x + ox) / 4)), int(std::floor((z + oz) / 4)))) return false;
    if (i > 0 && i < n && !roomycell(int(std::floor(x / 4)), int(std::floor(z / 4)))) return false;
  }
  return true;
}

std::vector<spot> groundwalk(spot from, spot to) {
  const int w = gridx1 - gridx0, h = gridz1 - gridz0;
  std::vector<int> previous(size_t(w * h), -2);
  auto index = [&](int x, int z) { return (z - gridz0) * w + (x - gridx0); };
  int sx = int(std::floor(from.x / 4)), sz = int(std::floor(from.z / 4));
  int tx = int(std::floor(to.x / 4)), tz = int(std::floor(to.z / 4));
  std::vector<int> queue = {index(sx, sz)};
  previous[size_t(index(sx, sz))] = -1;
  for (size_t q = 0; q < queue.size(); q++) {
    int n = queue[q], x = n % w + gridx0, z = n / w + gridz0;
    if (x == tx && z == tz) break;
    static const int steps[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (const auto &s : steps) {
      int nx = x + s[0], nz = z + s[1];
      // Away from the walls, but for the first and the last cell (before a door).
      bool end = (nx == tx && nz == tz) || n == index(sx, sz);
      if (!(end ? opencell(nx, nz) : roomycell(nx, nz)) || !opencell(x + s[0], z) || !opencell(x, z + s[1]))
        continue;
      int m = index(nx, nz);
      if (previous[size_t(m)] != -2) continue;
      previous[size_t(m)] = n;
      queue.push_back(m);
    }
  }
  std::vector<spot> cells;
  int n = index(tx, tz);
  if (tx < gridx0 || tx >= gridx1 || tz < gridz0 || tz >= gridz1 || previous[size_t(n)] == -2) {
    ADD_FAILURE() << "no way over the ground from (" << from.x << ", " << from.z << ") to (" << to.x << ", "
                  << to.z << ")";
    return {to};
  }
  for (; n >= 0; n = previous[size_t(n)]) cells.insert(cells.begin(), {4.0f * float(n % w + gridx0) + 2, 4.0f * float(n / w + gridz0) + 2});
  cells.back() = to;
  std::vector<spot> way;
  spot at = from;
  size_t k = 0;
  while (k < cells.size()) {
    size_t far = k;
    while (far + 1 < cells.size() && clearline(at, cells[far + 1])) far++;
    way.push_back(cells[far]);
    at = cells[far];
    k = far + 1;
  }
  return way;
}

// ---------------------------------------------------------------------------
// The round, the tick and the steering.

std::vector<placed> buildings;
const placed &building(const char *name) {
  for (const placed &b : buildings)
    if (b.name == name) return b;
  static placed none;
  ADD_FAILURE() << name;
  return none;
}

const char *const basenames[5] = {"base1", "base2", "base3", "base4", "base5"};

void tick() {
  qvtest::fakeclock::sleepms(int(tickperiod));
  ASSERT_EQ(simtick(0), 1);
}

float flatdistance(const float *p, spot s) { return std::hypot(p[0] - s.x, p[2] - s.z); }

// The player's controls that walk its human toward a point: the view turned to it and
// forward held, running far from it and walking near it.
// The player's controls that walk its human along the line from one point to the next:
// the view turned to a point a unit further along the line than the body, forward held,
// running far from the end, walking near it or wherever the way is narrow.
void walktoward(int p, spot from, spot to, int narrow) {
  player &pl = players[p];
  const float *at = humans[pl.human].position;
  float lx = to.x - from.x, lz = to.z - from.z, length = std::hypot(lx, lz);
  spot aim = to;
  if (length > 0.01f) {
    // On open ground a walker keeps 0.7 to the right of the line, so that two meeting
    // head on pass each other.
    float keep = narrow ? 0 : 0.7f, rx = -lz / length * keep, rz = lx / length * keep;
    float along = ((at[0] - from.x) * lx + (at[2] - from.z) * lz) / length + 1.0f;
    if (along < length) aim = {from.x + lx * along / length + rx, from.z + lz * along / length + rz};
  }
  float dx = aim.x - at[0], dz = aim.z - at[2];
  pl.controlkind = controlfoot;
  memset(pl.controls, 0, sizeof pl.controls);
  pl.controls[3] = 1;
  pl.controls[4] = std::atan2(dx, -dz);
  float d = std::hypot(to.x - at[0], to.z - at[2]);
  pl.speedmode = d > 3 && !narrow ? 0 : d > 1 ? 1 : 2;
}

void standstill(int p) {
  players[p].controls[3] = 0;
  players[p].controls[1] = 0;
}

// One walker: a player following its list of points, each reached within its reach.
struct leg {
  spot at;
  float reach;
  std::string what;  // set on a goal: what is reached there
  spot from;         // where the leg starts: the point before it
};
struct walker {
  int player = -1;
  int start = 0;  // the tick it sets off
  bool done = false;
  std::string goal;
  std::vector<leg> legs;
  size_t next = 0;
  int sincebest = 0;
  float best = 1e9f;
  std::vector<std::string> reached;
  std::string stuck;
};

void addway(walker *w, const std::vector<spot> &way, float reach = 1.0f) {
  for (spot s : way) w->legs.push_back({s, reach, "", s});
}

// Steps every walker one tick; false when all are done or stuck. A walker whose last
// point is a goal leaves the round there: its body goes, so it stands in nobody's way.
bool stepwalkers(std::vector<walker> &walkers, int now) {
  bool going = false;
  for (walker &w : walkers) {
    if (w.done || !w.stuck.empty()) continue;
    if (players[w.player].human < 0) {
      w.stuck = "no body";
      continue;
    }
    going = true;
    if (now < w.start) continue;
    if (w.next >= w.legs.size()) {
      standstill(w.player);
      w.done = true;
      continue;
    }
    const human &hu = humans[players[w.player].human];
    const leg &l = w.legs[w.next];
    float d = flatdistance(hu.position, l.at);
    // Past the point along its leg, close beside the line: as good as reached (another
    // walker may have pushed the body on).
    bool passed = false;
    if (w.next > 0) {
      spot from = w.legs[w.next - 1].at;
      float lx = l.at.x - from.x, lz = l.at.z - from.z, length = std::hypot(lx, lz);
      if (length > 0.5f) {
        float px = hu.position[0] - from.x, pz = hu.position[2] - from.z;
        float along = (px * lx + pz * lz) / length, side = std::fabs(px * lz - pz * lx) / length;
        passed = along > length && side < 0.6f && l.what.empty();
      }
    }
    if (d < l.reach || passed) {
      // A close point is left only once the body has come to rest on it.
      if (!passed && l.reach < 0.5f && std::hypot(hu.velocity[0], hu.velocity[2]) > 0.01f) {
        standstill(w.player);
        continue;
      }
      if (!l.what.empty()) w.reached.push_back(l.what);
      w.next++;
      w.best = 1e9f;
      w.sincebest = 0;
      standstill(w.player);
      if (w.next == w.legs.size() && !l.what.empty()) {
        deletehuman(players[w.player].human);
        players[w.player].human = -1;
        w.done = true;
      }
      continue;
    }
    if (d < w.best - 0.05f) {
      w.best = d;
      w.sincebest = 0;
    } else if (++w.sincebest > 600) {
      char text[256];
      snprintf(text, sizeof text, "stuck at (%.2f, %.2f, %.2f) on the way to (%.2f, %.2f), leg %zu of %zu",
               hu.position[0], hu.position[1], hu.position[2], l.at.x, l.at.z, w.next, w.legs.size());
      w.stuck = text;
      // What stands nearest: another body or a vehicle.
      float nearest = 1e9f;
      int what = -1;
      for (int h = 0; h < maxhumans; h++)
        if (humans[h].active && h != players[w.player].human) {
          float e = std::hypot(humans[h].position[0] - hu.position[0], humans[h].position[2] - hu.position[2]);
          if (e < nearest) nearest = e, what = h;
        }
      w.stuck += ", the nearest body " + std::to_string(what) + " " + std::to_string(nearest) + " away (player " +
                 std::to_string(humans[what].player) + ", health " + std::to_string(humans[what].health) + ", seat " +
                 std::to_string(humans[what].object) + ")";
      nearest = 1e9f;
      for (int o = 0; o < maxobjects; o++)
        if (objects[o].active) {
          float e = std::hypot(objects[o].position[0] - hu.position[0], objects[o].position[2] - hu.position[2]);
          if (e < nearest) nearest = e, what = o;
        }
      w.stuck += ", the nearest vehicle " + std::to_string(what) + " " + std::to_string(nearest) + " away";
      continue;
    }
    spot from = w.next > 0 ? w.legs[w.next - 1].at : l.at;
    walktoward(w.player, from, l.at, l.reach < 0.9f);
  }
  return going;
}

struct goal {
  const char *building;
  int kind;  // the site kind, or -1 - c for corporation c's headquarters
};
const goal goals[] = {{"aoffice1", siteoffice},    {"abank", sitebank},
                      {"hospital0", sitehospital}, {"gunshop", sitegunshop},
                      {"conveniencestore1", siteconveniencestore},
                      {"burgertown", siteburgershop}, {"dealership2", sitedealership},
                      {"base1", -1},               {"base2", -2},
                      {"base3", -3},               {"base4", -4},
                      {"base5", -5}};
constexpr int numofgoals = int(sizeof goals / sizeof goals[0]);

class playthrough : public ::testing::Test {
 protected:
  static qvtest::scratchfolder *scratch;
  static qvtest::fakeclock *clock;
  static int teamplayer[3];
  static int goalplayer[3][numofgoals];
  static int liftplayer;
  static constexpr int numofkeepers = 6;
  static int keptplayer[numofkeepers];

  static void SetUpTestSuite() {
    clock = new qvtest::fakeclock;
    qvtest::fakeclock::setms(5000000);
    scratch = new qvtest::scratchfolder;
    const char *folder = scratch->path().c_str();
    ASSERT_EQ(writecitydata(folder), 1);
    ASSERT_EQ(writeblockfiles(folder), 1);
    // As the program starts: the resource numbers and tables, the hooks, the city file.
    assignresourceids();
    registerprogramhooks();
    ASSERT_EQ(loadcity(), 1);
    for (const char *name : {"base1", "base2", "base3", "base4", "base5", "aoffice1", "abank", "hospital0", "gunshop",
                             "conveniencestore1", "burgertown", "dealership2"})
      buildings.push_back(findbuilding(name));

    // A hosted round game of three players, one in each corporation, all ready.
    tickstate = {};
    isserver = 1;
    gamemode = 3;
    for (player &p : players) p = {};
    newgame(3600 * 20);
    localplayer = -1;
    for (int c = 0; c < 3; c++) {
      teamplayer[c] = createplayer();
      players[teamplayer[c]].team = c;
      players[teamplayer[c]].ready = 1;
      // One more player of the corporation for each goal.
      for (int g = 0; g < numofgoals; g++) {
        int p = goalplayer[c][g] = createplayer();
        ASSERT_GE(p, 0);
        players[p].team = c;
        players[p].ready = 1;
        // Guards of the offices under a deal shoot at strangers: the walkers are not hurt.
        players[p].godmode = 1;
      }
    }
    // The office lift's rider, of the second corporation.
    liftplayer = createplayer();
    ASSERT_GE(liftplayer, 0);
    players[liftplayer].team = 1;
    players[liftplayer].ready = 1;
    players[liftplayer].godmode = 1;
    // Players who kept a helicopter's Key from the round before: four of the first
    // corporation (one of them with two), one of each other.
    for (int k = 0; k < numofkeepers; k++) {
      const int c = k < 4 ? 0 : k - 3;
      int p = keptplayer[k] = createplayer();
      ASSERT_GE(p, 0);
      players[p].team = c;
      players[p].ready = 1;
      players[p].godmode = 1;
      players[p].saved[3].count = 1;
      players[p].saved[3].entries[0] = {itemkey, helicopter, 2};
      if (k == 1) {
        players[p].saved[4].count = 1;
        players[p].saved[4].entries[0] = {itemkey, helicopter, 3};
      }
    }
    startround();
    ASSERT_EQ(roundstate, 1);
    // The round's helicopters come with a hunter's mission of each corporation.
    for (int c = 0; c < 3; c++) {
      mission &m = corporations[c].missions[0];
      m = {};
      m.active = 1;
      m.kind = missionhunter;
      m.site = -1;
      m.disk = -1;
    }
    roundtimerdrop = 1;
    for (int t = 0; t < 4000 && roundstate != 2; t++) tick();
    roundtimerdrop = 0;
    ASSERT_EQ(roundstate, 2);
    for (int c = 0; c < 3; c++) ASSERT_GE(players[teamplayer[c]].human, 0);
  }
  static void TearDownTestSuite() {
    buildings.clear();
    for (player &p : players) p = {};
    gamemode = 0;
    roundstate = 0;
    delete scratch;
    scratch = nullptr;
    delete clock;
    clock = nullptr;
  }
};

qvtest::scratchfolder *playthrough::scratch = nullptr;
qvtest::fakeclock *playthrough::clock = nullptr;
int playthrough::teamplayer[3];
int playthrough::goalplayer[3][numofgoals];
int playthrough::liftplayer = -1;
int playthrough::keptplayer[numofkeepers];

// Whether a human holds a Key of the object.
bool keptkey(int o) {
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    if (it.active && it.type == itemkey && it.keyobject == o && it.holder >= 0) return true;
  }
  return false;
}

// The headquarters' centre of corporation c.
spot hqspot(int c) {
  const corporation &cp = corporations[c];
  return {(cp.hqboxmin[0] + cp.hqboxmax[0]) / 2, (cp.hqboxmin[2] + cp.hqboxmax[2]) / 2};
}

// From inside a base's headquarters to its front door's street side, and back.
std::vector<spot> outofbase(int c) {
  const placed &b = building(basenames[c]);
  std::vector<spot> door;
  frontdoor(b, &door);
  return {toworld(b, 16.5f, 9.5f), toworld(b, 16.5f, 6.5f), door[1], door[0]};
}

// The street traffic leaves the round: its drivers run over walkers where they cross the
// avenues, and the walks are about the ways into the buildings, not about traffic.
void clearstreettraffic() {
  for (int p = 0; p < maxplayers; p++) {
    player &pl = players[p];
    if (!pl.active || !pl.bot || pl.human < 0 || humans[pl.human].object < 0) continue;
    int car = humans[pl.human].object;
    deletehuman(pl.human);
    pl.human = -1;
    pl.active = 0;
    deleteobject(car);
  }
}

// Walks the walkers until each is done or stuck, within a bound of ticks.
void walkall(std::vector<walker> &walkers, int bound) {
  for (int t = 0; t < bound && stepwalkers(walkers, t); t++) tick();
}

// Whether the ray the hands cast on use (two units along the head's -z axis) meets the
// cell of the lift call tile, or the lift car's button panel at the given floor.
bool aimsatcalltile(int h) {
  const humanbone &head = humans[h].bones[headbone];
  float to[3];
  for (int k = 0; k < 3; k++) to[k] = head.position[k] - head.rows[6 + k] * 2;
  if (!raycastall(head.position, to) || hitrecord.world < 0) return false;
  return cellpiece(resolveobjectcell(hitrecord.world, hitrecord.cell[0], hitrecord.cell[1], hitrecord.cell[2])) ==
         lifttileid;
}
bool aimsatbutton(int h, int floor) {
  const humanbone &head = humans[h].bones[headbone];
  float to[3];
  for (int k = 0; k < 3; k++) to[k] = head.position[k] - head.rows[6 + k] * 2;
  return raycastall(head.position, to) && hitrecord.world == -1 && hitrecord.buttoncolumn == floor % 8 &&
         hitrecord.buttonrow == 3 - floor / 8;
}

// The player looks about, standing, as a player finds a button with the mouse: the view
// turned toward a point and swept up and down around it until the aim holds, then use
// pressed and let go. False when the sweep never found it.
bool lookandpress(int p, const float *point, bool (*aims)(int, int), int floor) {
  player &pl = players[p];
  const int h = pl.human;
  pl.controlkind = controlfoot;
  memset(pl.controls, 0, sizeof pl.controls);
  for (int k = 0; k < 85; k++) {
    const float *head = humans[h].bones[headbone].position;
    const float dx = point[0] - head[0], dz = point[2] - head[2];
    pl.controls[4] = std::atan2(dx, -dz) + 0.02f * float((k % 5) - 2);
    pl.controls[5] = 0.0625f * float(k / 5 - 8);
    for (int t = 0; t < 20; t++) tick();
    if (!aims(h, floor)) continue;
    pl.inputbits = inputfire;
    tick();
    pl.inputbits = 0;
    tick();
    return true;
  }
  return false;
}

bool callaim(int h, int) { return aimsatcalltile(h); }

// The office's lift, in the shaft beside its front rooms: a player of the second
// corporation walks from its headquarters into the office to the landing before the
// shaft, calls the car with the call tile beside the opening, steps in, presses the top
// floor's button on the car's panel, rides up standing in the car and walks out onto the
// top floor.
TEST_F(playthrough, APlayerCallsTheOfficeLiftRidesItToTheTopFloorAndWalksOut) {
  if (qvtest::debugon()) GTEST_SKIP() << "the lift's ride is played with the debug switch off";
  clearstreettraffic();
  const placed &b = building("aoffice1");
  ASSERT_GE(b.floors, 2);
  const int p = liftplayer;
  ASSERT_GE(players[p].human, 0);
  walker w;
  w.player = p;
  std::vector<spot> way = outofbase(1);
  addway(&w, std::vector<spot>(way.begin(), way.end() - 2));
  addway(&w, {way[way.size() - 2], way.back()}, 0.3f);
  std::vector<spot> in;
  frontdoor(b, &in);
  addway(&w, groundwalk(way.back(), in[0]));
  addway(&w, {in[0], in[1]}, 0.3f);
  const float row = float(b.sizez - 6);
  const spot landing = toworld(b, 3.5f, row - 0.3f), shaft = toworld(b, 3.5f, row + 0.5f);
  addway(&w, {toworld(b, 8.5f, 4.5f), toworld(b, 4.5f, 4.5f)}, 0.5f);
  addway(&w, {landing}, 0.3f);
  std::vector<walker> walkers = {w};
  walkall(walkers, 12000);
  ASSERT_EQ(walkers[0].stuck, "");
  ASSERT_TRUE(walkers[0].done);
  const int h = players[p].human;
  const float ground = 24;
  ASSERT_LT(humans[h].position[1], ground + 4) << "on the ground floor";

  // The call: the plate on the shaft's side toward the landing, at its end.
  const int cx = int(std::floor(shaft.x / 4)), cz = int(std::floor(shaft.z / 4));
  ASSERT_EQ(cellpiece(resolveobjectcell(0, cx, 6, cz)), lifttileid) << "the shaft holds the call tile";
  float plate[3] = {0, ground + 1.75f, 0};
  float nearest = 1e9f;
  for (int turn = 0; turn < 4; turn++) {
    // The plate's middle (0.84375, 0.03125) in the cell, turned about the cell's middle.
    float u = 0.34375f, v = -0.46875f;
    for (int k = 0; k < turn; k++) {
      const float nu = -v, nv = u;
      u = nu;
      v = nv;
    }
    const float x = 4 * (float(cx) + 0.5f + u), z = 4 * (float(cz) + 0.5f + v);
    const float d = std::hypot(x - landing.x, z - landing.z);
    if (d < nearest) nearest = d, plate[0] = x, plate[2] = z;
  }
  ASSERT_TRUE(lookandpress(p, plate, callaim, 0)) << "the call plate is never in reach";
  int car = -1;
  for (int s = 0; s < numofsites; s++)
    if (sites[s].kind == siteoffice) car = sites[s].propfields.prop;
  ASSERT_GE(car, 0) << "the call made the office's lift car";
  const prop &lift = props[car];
  EXPECT_NEAR(lift.position[0], 4 * (float(cx) + 0.5f), 0.01f);
  EXPECT_NEAR(lift.position[2], 4 * (float(cz) + 0.5f), 0.01f);
  EXPECT_NEAR(lift.position[1], ground + 2, 0.01f) << "on the ground floor, where it was called";

  // In, onto the car's floor, and the top floor's button.
  walker ride;
  ride.player = p;
  addway(&ride, {landing}, 0.3f);
  addway(&ride, {shaft}, 0.3f);
  walkers = {ride};
  walkall(walkers, 3000);
  ASSERT_EQ(walkers[0].stuck, "");
  ASSERT_TRUE(walkers[0].done);
  const int top = b.floors - 1;
  const float button[3] = {lift.position[0] + 0.875f + (float(top) + 0.5f) * 0.09375f, lift.position[1] - 0.53125f,
                           lift.position[2] - 1.4375f};
  ASSERT_TRUE(lookandpress(p, button, aimsatbutton, top)) << "the panel's button is never in reach";
  EXPECT_EQ(lift.target, top);

  // The ride: the car climbs with the player standing in it.
  const float topfloor = ground + 4 * float(top);
  float lowest = 1e9f;
  int t = 0;
  for (; t < 3000 && lift.position[1] < topfloor + 2 - 0.001f; t++) {
    tick();
    lowest = std::fmin(lowest, humans[h].position[1] - (lift.position[1] - 1.875f));
  }
  ASSERT_NEAR(lift.position[1], topfloor + 2, 0.001f) << "the car reached the top floor";
  for (int k = 0; k < 60; k++) tick();
  EXPECT_GT(lowest, 0.5f) << "the rider stood on the car's floor all the way";
  EXPECT_NEAR(humans[h].position[2], shaft.z, 1.5f);
  EXPECT_NEAR(humans[h].position[0], shaft.x, 1.5f);
  EXPECT_GT(humans[h].position[1], topfloor) << "carried up";

  // Out onto the top floor and across it.
  walker out;
  out.player = p;
  addway(&out, {landing, toworld(b, 5.5f, row - 2.5f)}, 0.5f);
  walkers = {out};
  walkall(walkers, 3000);
  EXPECT_EQ(walkers[0].stuck, "");
  EXPECT_TRUE(walkers[0].done);
  EXPECT_GT(humans[h].position[1], topfloor) << "on the top floor";
  EXPECT_LT(humans[h].position[1], topfloor + 4);
  EXPECT_EQ(humans[h].health, 100);
  // The rider leaves the round there, out of the other walkers' way.
  deletehuman(h);
  players[p].human = -1;
}

TEST_F(playthrough, EachPlayerWalksToEveryHeadquartersItemSpotAndShop) {
  clearstreettraffic();
  std::vector<walker> walkers;
  for (int c = 0; c < 3; c++)
    for (int g = 0; g < numofgoals; g++) {
      const goal &gl = goals[g];
      if (gl.kind == -1 - c) continue;
      walker w;
      w.player = goalplayer[c][g];
      w.start = int(walkers.size() % (numofgoals - 1)) * 200;
      std::vector<spot> way = outofbase(c);
      addway(&w, std::vector<spot>(way.begin(), way.end() - 2));
      addway(&w, {way[way.size() - 2], way.back()}, 0.3f);
      const placed &b = building(gl.building);
      std::vector<spot> in;
      frontdoor(b, &in);
      spot target;
      std::string what = gl.building;
      if (gl.kind < 0) {
        target = hqspot(-1 - gl.kind);
        in.push_back(toworld(b, 16.5f, 6.5f));
        what += " headquarters";
      } else {
        int s = -1;
        for (int k = 0; k < numofsites; k++)
          if (sites[k].kind == gl.kind) s = k;
        ASSERT_GE(s, 0) << gl.building;
        target = {sites[s].itempoint[0], sites[s].itempoint[2]};
        int floorsup = int(std::floor((sites[s].itempoint[1] - 24) / 4));
        if (floorsup > 0) {
          // Between the office's guard posts to the stairwell, and up.
          in.push_back(toworld(b, 10, 5));
          in.push_back(toworld(b, 10, 9.5f));
          stairflights(b, floorsup, &in);
        }
        what += " item spot on floor " + std::to_string(floorsup);
      }
      // The front doorway is 1.5 units wide: it is walked through square, from a point
      // before it to a point behind it, each reached closely.
      addway(&w, groundwalk(way.back(), in[0]));
      addway(&w, {in[0], in[1]}, 0.3f);
      addway(&w, std::vector<spot>(in.begin() + 2, in.end()), 0.5f);
      w.legs.push_back({target, 2.5f, what, target});
      w.goal = what + " from corporation " + std::to_string(c) + "'s headquarters";
      walkers.push_back(w);
    }
  int ticks = 0;
  while (stepwalkers(walkers, ticks) && ticks < 30000) {
    tick();
    ticks++;
    for (walker &w : walkers) {
      if (w.done || players[w.player].human < 0) continue;
      const human &hu = humans[players[w.player].human];
      if (hu.health < 100 && w.stuck.empty()) {
        char text[160];
        snprintf(text, sizeof text, "hurt: health %d at (%.2f, %.2f, %.2f), leg %zu of %zu", hu.health, hu.position[0],
                 hu.position[1], hu.position[2], w.next, w.legs.size());
        w.stuck = text;
      }
    }
  }
  for (const walker &w : walkers) {
    SCOPED_TRACE(w.goal);
    EXPECT_EQ(w.stuck, "");
    EXPECT_TRUE(w.done);
  }
}

// The base's yard, where the helicopters stand: its columns 1..4, rows 1..18.
bool inyard(const placed &b, const float *p) {
  const spot lo = toworld(b, 1, 1), hi = toworld(b, 5, float(b.sizez - 1));
  return p[0] > lo.x && p[0] < hi.x && p[2] > lo.z && p[2] < hi.z;
}

// From the headquarters across the hall, north of the first slot, through the opening
// into the yard, to its east edge (clear of the helicopters' noses and the cars' backs)
// level with the point.
std::vector<spot> intoyard(const placed &b, spot near) {
  const spot edge = toworld(b, 4.3f, 4.5f);
  return {toworld(b, 16.5f, 9.5f), toworld(b, 16.5f, 6.5f), toworld(b, 7, 4.5f), edge, {edge.x, near.z}};
}

// Player p of corporation c walks from its headquarters into the yard to the helicopter,
// boards it with the enter key and flies it up and away.
void boardandfly(int p, int c, int heli) {
  const object &ob = objects[heli];
  const float ground = ob.position[1];
  const int landed = ob.health;
  const placed &b = building(basenames[c]);
  // Beside the cabin, at the pilot's seat, on the yard's north side of it.
  const objectseat &seat = ob.seats[0];
  spot side = {ob.position[0] + ob.rows[6] * seat.z, ob.position[2] + ob.rows[8] * seat.z};
  const float across = ob.rows[2] > 0 ? -1.6f : 1.6f;
  side.x += ob.rows[0] * across;
  side.z += ob.rows[2] * across;
  walker w;
  w.player = p;
  addway(&w, intoyard(b, side));
  addway(&w, {side}, 0.4f);
  std::vector<walker> walkers = {w};
  int ticks = 0;
  human &hu = humans[players[p].human];
  while (hu.object < 0 && ticks < 6000) {
    if (!stepwalkers(walkers, ticks) && !walkers[0].done) break;
    // Near the helicopter the enter key is pressed, let go and pressed again.
    if (walkers[0].done)
      players[p].inputbits = (ticks & 8) ? inputenter : 0;
    tick();
    ticks++;
  }
  players[p].inputbits = 0;
  ASSERT_EQ(hu.object, heli) << walkers[0].stuck << " at (" << hu.position[0] << ", " << hu.position[1] << ", "
                             << hu.position[2] << "), the helicopter at (" << ob.position[0] << ", " << ob.position[1]
                             << ", " << ob.position[2] << "), leg " << walkers[0].next << " of " << walkers[0].legs.size();
  // Full collective, then the stick forward.
  players[p].controlkind = controlpilot;
  memset(players[p].controls, 0, sizeof players[p].controls);
  const float start[3] = {ob.position[0], ob.position[1], ob.position[2]};
  float highest = ob.position[1];
  // Up well above the base's roof (8 above the ground), then the stick a little forward.
  int t = 0;
  for (; t < 6000 && ob.position[1] < ground + 30; t++) {
    players[p].controls[3] = 1;
    tick();
  }
  for (int k = 0; k < 400; k++, t++) {
    players[p].controls[3] = 1;
    players[p].controls[0] = 0.15f;
    tick();
    highest = std::fmax(highest, ob.position[1]);
  }
  highest = std::fmax(highest, ob.position[1]);
  EXPECT_GT(highest, ground + 30) << "it climbs";
  EXPECT_GT(std::hypot(ob.position[0] - start[0], ob.position[2] - start[2]), 5) << "and flies off";
  EXPECT_EQ(ob.health, landed) << "unharmed in the flight";
}

// A player of its own, with a body at the point, for a seat.
int newdriver(int team, const float *at) {
  const int p = createplayer();
  EXPECT_GE(p, 0);
  if (p < 0) return -1;
  players[p].team = team;
  players[p].godmode = 1;
  float rows[9];
  identitymatrix(rows);
  const float above[3] = {at[0], at[1] + 3, at[2]};
  const int h = createhuman(above, rows, p);
  EXPECT_GE(h, 0);
  players[p].human = h;
  return p;
}

void removedriver(int p) {
  if (p < 0) return;
  if (players[p].human >= 0) deletehuman(players[p].human);
  players[p] = {};
}

// The helicopters of the round: each corporation's own (eight behind its first slot) and
// every one a kept Key brought back.
struct roundhelicopter {
  int object, corporation;
  bool kept;
};
std::vector<roundhelicopter> roundhelicopters() {
  std::vector<roundhelicopter> list;
  for (int o = 0; o < maxobjects; o++) {
    if (!objects[o].active || objects[o].type != helicopter) continue;
    int owner = -1;
    for (int c = 0; c < 3; c++) {
      const vehicleslot &slot = corporations[c].vehicleslots[0];
      if (std::hypot(objects[o].position[0] - (slot.position[0] + slot.rows[6] * 8),
                     objects[o].position[2] - (slot.position[2] + slot.rows[8] * 8)) < 1)
        owner = c;
    }
    list.push_back({o, owner, keptkey(o)});
  }
  return list;
}

using qvtest::rotorhub;

// The round's cars on every slot of every base, all five (the round filled the first slots
// of the first three; the others get what kept Keys could bring: a Limo, a Van, a Beamer,
// ...), and a driver at the wheel of each in turn, from the first slot to the last: straight
// ahead across the hall, a left turn, out through the garage door in the front wall and
// over the pavement onto the street north of the base. The helicopters stand in the yard
// behind the slots the whole time. Each car crosses the front wall's line within the
// doorway, reaches the street and is whole: its health full and upright.
TEST_F(playthrough, EveryTeamCarOfEverySlotLeavesByTheGarageDoorToTheStreet) {
  const int types[] = {limo, van, beamer, towncar2, metro, turbo, minivan, towncar};
  const int helicoptersbefore = int(roundhelicopters().size());
  struct drive {
    int base, slot, car, player = -1, ticks = 0;
    size_t next = 0;
    float crossedat = -1;
    bool out = false;
    int health = 0;
    float up = 0, end[2] = {0, 0};
    int type = -1;
  };
  std::vector<std::vector<drive>> bases(5);
  for (int c = 0; c < 5; c++) {
    SCOPED_TRACE("base " + std::to_string(c));
    const corporation &cp = corporations[c];
    ASSERT_EQ(cp.numofvehicleslots, 8);
    for (int k = 0; k < 8 && spawnteamvehicle(types[k], c, k % 6) >= 0; k++) {
    }
    for (int s = 0; s < 8; s++) {
      const vehicleslot &slot = cp.vehicleslots[s];
      EXPECT_TRUE(slot.used);
      int car = -1;
      for (int o = 0; o < maxobjects; o++)
        if (objects[o].active && objects[o].kind == objectcar &&
            std::hypot(objects[o].position[0] - slot.position[0], objects[o].position[2] - slot.position[2]) < 1)
          car = o;
      ASSERT_GE(car, 0) << "a car on slot " << s;
      bases[size_t(c)].push_back({c, s, car});
    }
  }
  // Every rotor clear of every car on the slots.
  for (const roundhelicopter &h : roundhelicopters()) {
    const object &ob = objects[h.object];
    float hub[3];
    rotorhub(ob, hub);
    for (int o = 0; o < maxobjects; o++) {
      const object &car = objects[o];
      if (!car.active || car.kind != objectcar) continue;
      for (int i = 0; i < car.numofparticles; i++) {
        const float *q = particles[car.particles[i]].position;
        EXPECT_GT(std::hypot(q[0] - hub[0], q[2] - hub[2]), 4.5f) << "helicopter " << h.object << " by car " << o;
      }
    }
  }
  size_t slot[5] = {0, 0, 0, 0, 0};
  for (int t = 0; t < 8 * 1500; t++) {
    bool going = false;
    for (int c = 0; c < 5; c++) {
      if (slot[c] >= 8) continue;
      going = true;
      drive &d = bases[size_t(c)][slot[c]];
      const placed &b = building(basenames[c]);
      const vehicleslot &vs = corporations[c].vehicleslots[d.slot];
      object &ob = objects[d.car];
      if (d.player < 0) {
        d.player = newdriver(c, ob.position);
        ASSERT_GE(d.player, 0);
        ASSERT_EQ(seathuman(players[d.player].human, d.car, 0), 1);
        player &pl = players[d.player];
        pl.controlkind = controlcar;
        memset(pl.controls, 0, sizeof pl.controls);
        pl.controls[0] = 2;
        pl.controls[2] = -1;
      }
      const float slotv = (vs.position[2] / 4 - float(b.z));
      const spot way[] = {toworld(b, 8.5f, slotv), toworld(b, 11, 2), toworld(b, 11, -2), toworld(b, 11, -7)};
      if (d.next + 1 < std::size(way) && flatdistance(ob.position, way[d.next]) < 4) d.next++;
      const spot aim = way[d.next];
      const float dx = aim.x - ob.position[0], dz = aim.z - ob.position[2];
      const float fx = -ob.rows[6], fz = -ob.rows[8];
      const float angle = std::atan2(fx * dz - fz * dx, fx * dx + fz * dz);
      const float speed = std::hypot(ob.velocity[0], ob.velocity[2]);
      player &pl = players[d.player];
      pl.controls[1] = std::fmax(-1.0f, std::fmin(1.0f, angle * 2));
      // A crawl, the throttle wide open while the car barely moves (over a step).
      pl.controls[3] = speed < 0.05f ? 1.0f : speed < 0.15f ? 0.6f : 0;
      const float wall = 4.0f * float(b.z);
      d.ticks++;
      if (d.crossedat < 0 && ob.position[2] < wall) d.crossedat = ob.position[0];
      const bool onstreet = ob.position[2] < toworld(b, 11, -4.5f).z;
      if (onstreet || d.ticks > 1500) {
        d.out = onstreet;
        d.health = ob.health;
        d.up = ob.rows[4];
        d.end[0] = ob.position[0];
        d.end[1] = ob.position[2];
        d.type = ob.type;
        pl.controls[3] = 0;
        removedriver(d.player);
        deleteobject(d.car);
        slot[c]++;
      }
    }
    if (!going) break;
    tick();
    if (HasFatalFailure()) return;
  }
  for (int c = 0; c < 5; c++) {
    const placed &b = building(basenames[c]);
    const spot door0 = toworld(b, 10, 0), door1 = toworld(b, 12, 0);
    for (const drive &d : bases[size_t(c)]) {
      SCOPED_TRACE("base " + std::to_string(c) + ", slot " + std::to_string(d.slot));
      EXPECT_TRUE(d.out) << "it (type " << d.type << ") did not reach the street in " << d.ticks
                         << " ticks: it stopped at (" << d.end[0] << ", " << d.end[1] << ")";
      EXPECT_GT(d.crossedat, door0.x) << "it left by the garage door";
      EXPECT_LT(d.crossedat, door1.x) << "it left by the garage door";
      EXPECT_EQ(d.health, 100) << "whole";
      EXPECT_GT(d.up, 0.9f) << "upright";
    }
  }
  EXPECT_EQ(int(roundhelicopters().size()), helicoptersbefore) << "the helicopters stood by";
}

// Every corporation had a hunter's deal and players kept helicopter Keys, five in the first
// corporation: each corporation's own helicopter and the kept ones stand in the yards (the
// first corporation's fifth kept one, its own four spots taken, in the yard of a base no
// team of the round has, not in another team's), each
// where it came down, whole, on the ground, its rotor clear of the walls (no wall within
// 5.5 of its hub, from the rotor's height to well above the roof), of every car and of
// every other rotor. A pilot boards each and all lift off at once, straight up above the
// roofs and away: no helicopter is harmed. The first corporation's player walks from its
// headquarters into the yard to its corporation's own helicopter, boards it with the enter
// key and flies it.
TEST_F(playthrough, EveryHelicopterStandsClearWholeAndLiftsOffClear) {
  std::vector<roundhelicopter> helis = roundhelicopters();
  int own[3] = {-1, -1, -1}, kept[3] = {0, 0, 0};
  for (const roundhelicopter &h : helis)
    if (h.corporation >= 0 && !h.kept) own[h.corporation] = h.object;
  for (int k = 0; k < numofkeepers; k++) {
    const int p = keptplayer[k];
    ASSERT_GE(players[p].human, 0);
    const human &hu = humans[players[p].human];
    for (int s = 0; s < numofhandslots; s++)
      for (int i = 0; i < hu.slotlists[s].count; i++) {
        const item &it = items[hu.slotlists[s].items[i]];
        if (!it.active || it.type != itemkey) continue;
        ASSERT_GE(it.keyobject, 0) << "the Key came back with a vehicle";
        ASSERT_TRUE(objects[it.keyobject].active);
        EXPECT_EQ(objects[it.keyobject].type, int(helicopter));
        kept[players[p].team]++;
      }
  }
  EXPECT_EQ(kept[0], 5);
  EXPECT_EQ(kept[1], 1);
  EXPECT_EQ(kept[2], 1);
  ASSERT_EQ(helis.size(), size_t(3 + 7));
  // The kept ones: four in the first corporation's yard and one in a yard of the fourth or
  // fifth corporation's base, which no team of the round has (the first's four spots taken),
  // the other corporations' in their own.
  int elsewhere = 0, inown[3] = {0, 0, 0};
  for (const roundhelicopter &h : helis) {
    const object &ob = objects[h.object];
    SCOPED_TRACE("helicopter " + std::to_string(h.object) + " at (" + std::to_string(ob.position[0]) + ", " +
                 std::to_string(ob.position[2]) + ")");
    EXPECT_EQ(ob.health, 100) << "whole";
    EXPECT_LT(ob.position[1], 24 + 3) << "on the ground";
    int yard = -1;
    for (int c = 0; c < 5; c++)
      if (inyard(building(basenames[c]), ob.position)) yard = c;
    EXPECT_GE(yard, 0) << "in a base's yard";
    if (!h.kept) {
      EXPECT_EQ(yard, h.corporation) << "the round's own helicopter in its base's yard";
    }
    if (h.kept && yard != 0 && yard != 1 && yard != 2) elsewhere++;
    if (h.kept && yard >= 0 && yard <= 2) inown[yard]++;
    EXPECT_EQ(qvtest::wallinrotorreach(ob, 5.5f), -1) << "a wall within the rotor's reach, that high above it";
    for (const roundhelicopter &o : helis) {
      if (o.object == h.object) continue;
      EXPECT_GT(std::hypot(objects[o.object].position[0] - ob.position[0],
                           objects[o.object].position[2] - ob.position[2]),
                9)
          << "clear of helicopter " << o.object;
    }
  }
  EXPECT_EQ(elsewhere, 1);
  EXPECT_EQ(inown[0], 4);
  EXPECT_EQ(inown[1], 1);
  EXPECT_EQ(inown[2], 1);

  // The first corporation's own, walked to and flown.
  ASSERT_GE(own[0], 0);
  boardandfly(teamplayer[0], 0, own[0]);

  // A pilot in each of the others, all lifting off at once: a kept one's pilot holds its
  // Key (a vehicle with a Key is flown only by the Key's holder). Each climbs 30 above its
  // ground and flies on 400 ticks with the stick a little forward; then it goes.
  struct flight {
    int heli, player;
    float ground, start[3], highest;
    float nearest = 1e9f;
    int forward = 0, health = 0;
    float moved = 0;
  };
  std::vector<flight> flights;
  for (const roundhelicopter &h : helis) {
    if (h.object == own[0]) continue;
    const object &ob = objects[h.object];
    const int p = newdriver(h.corporation < 0 ? 0 : h.corporation, ob.position);
    ASSERT_GE(p, 0);
    for (int i = 0; i < maxitems; i++)
      if (items[i].active && items[i].type == itemkey && items[i].keyobject == h.object) {
        EXPECT_EQ(moveitem(i, -1, players[p].human, 0), 1);
        EXPECT_EQ(items[i].holder, players[p].human);
      }
    ASSERT_EQ(seathuman(players[p].human, h.object, 0), 1);
    players[p].controlkind = controlpilot;
    memset(players[p].controls, 0, sizeof players[p].controls);
    flights.push_back({h.object, p, ob.position[1], {ob.position[0], ob.position[1], ob.position[2]}, ob.position[1]});
  }
  for (int t = 0; t < 4000; t++) {
    bool going = false;
    for (flight &f : flights) {
      if (f.forward >= 400) continue;
      going = true;
      const object &ob = objects[f.heli];
      player &pl = players[f.player];
      pl.controls[3] = 1;
      if (f.forward > 0 || ob.position[1] > f.ground + 30) f.forward++;
      pl.controls[0] = f.forward > 0 ? 0.15f : 0;
      f.highest = std::fmax(f.highest, ob.position[1]);
      for (const flight &g : flights)
        if (g.heli != f.heli && g.forward < 400)
          f.nearest = std::fmin(f.nearest, std::hypot(ob.position[0] - objects[g.heli].position[0],
                                                      ob.position[2] - objects[g.heli].position[2]));
      if (f.forward >= 400) {
        f.health = ob.health;
        f.moved = std::hypot(ob.position[0] - f.start[0], ob.position[2] - f.start[2]);
        removedriver(f.player);
        deleteobject(f.heli);
      }
    }
    if (!going) break;
    tick();
    if (HasFatalFailure()) return;
  }
  for (flight &f : flights) {
    SCOPED_TRACE("helicopter " + std::to_string(f.heli));
    EXPECT_GT(f.highest, f.ground + 30) << "it climbs";
    EXPECT_GT(f.moved, 5) << "and flies off";
    EXPECT_EQ(f.health, 100) << "unharmed";
    EXPECT_GT(f.nearest, 8.5f) << "its rotor clear of the others'";
  }
}

}  // namespace

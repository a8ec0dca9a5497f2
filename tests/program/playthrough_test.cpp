// A round game played through on the demo city, built as the program builds it: the data
// written by the data tool's writers, the start-up's tables (collision models among
// them), the hooks the program registers, the round started by the game's own code and
// every tick the program's tick on the test's clock. A player of each corporation walks
// (the human step and the solver moving its body, the player's controls steering it)
// from its arrival spot to every headquarters and every site's item spot, the office's on
// its top floor up the stairs, and into every shop; each corporation's car on its first
// slot drives out through the garage door to the avenue and along it; and a player walks
// to the round's helicopter, boards it and flies it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/mathlib.h"
#include "frame/state.h"
#include "gameplay/gameplay.h"
#include "gameplay/missions.h"
#include "gameplay/players.h"
#include "gameplay/rounds.h"
#include "hud/controls.h"
#include "humans/humans.h"
#include "program/assets.h"
#include "program/hooks.h"
#include "program/tick.h"
#include "tests/support/testsupport.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "vehicles/vehicles.h"
#include "world/buildings.h"
#include "world/buildingfile.h"
#include "world/citydesc.h"
#include "world/cityrecords.h"
#include "world/world.h"

using namespace qv;

namespace {

struct spot {
  float x, z;
};

// A demo building as the city placed it: its corner cell, turns and template sizes.
struct placed {
  std::string name;
  int x = 0, z = 0, turns = 0, sizex = 0, sizez = 0, floors = 0;
};

placed findbuilding(const char *name) {
  placed b;
  b.name = name;
  for (int i = 0; i < numofcitybuildings; i++) {
    if (strcmp(citybuildings[i].name, name) != 0) continue;
    b.x = citybuildings[i].x;
    b.z = citybuildings[i].z;
    b.turns = citybuildings[i].turns & 3;
    EXPECT_EQ(loadbuilding(name, 1), 1) << name;
    b.sizex = editedbuilding.sizex;
    b.sizez = editedbuilding.sizez;
    b.floors = editedbuilding.floors;
    return b;
  }
  ADD_FAILURE() << name << " is not in the city";
  return b;
}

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

bool clearline(spot a, spot b) {
  float dx = b.x - a.x, dz = b.z - a.z;
  int n = int(std::sqrt(dx * dx + dz * dz) * 2) + 1;
  for (int i = 0; i <= n; i++) {
    float t = float(i) / float(n);
    float x = a.x + dx * t, z = a.z + dz * t;
    for (float ox : {-1.0f, 1.0f})
      for (float oz : {-1.0f, 1.0f})
        if (!opencell(int(std::floor((x + ox) / 4)), int(std::floor((z + oz) / 4)))) return false;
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
      if (!opencell(nx, nz) || !opencell(x + s[0], z) || !opencell(x, z + s[1])) continue;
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
void walktoward(int p, spot s) {
  player &pl = players[p];
  const float *at = humans[pl.human].position;
  float dx = s.x - at[0], dz = s.z - at[2];
  pl.controlkind = controlfoot;
  memset(pl.controls, 0, sizeof pl.controls);
  pl.controls[3] = 1;
  pl.controls[4] = std::atan2(dx, -dz);
  pl.speedmode = std::hypot(dx, dz) > 3 ? 0 : 1;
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
};
struct walker {
  int player = -1;
  std::vector<leg> legs;
  size_t next = 0;
  int sincebest = 0;
  float best = 1e9f;
  std::vector<std::string> reached;
  std::string stuck;
};

void addway(walker *w, const std::vector<spot> &way, float reach = 1.0f) {
  for (spot s : way) w->legs.push_back({s, reach, ""});
}

// Steps every walker one tick; false when all are done or stuck.
bool stepwalkers(std::vector<walker> &walkers) {
  bool going = false;
  for (walker &w : walkers) {
    if (w.next >= w.legs.size() || !w.stuck.empty()) {
      standstill(w.player);
      continue;
    }
    const human &hu = humans[players[w.player].human];
    const leg &l = w.legs[w.next];
    float d = flatdistance(hu.position, l.at);
    if (d < l.reach) {
      if (!l.what.empty()) w.reached.push_back(l.what);
      w.next++;
      w.best = 1e9f;
      w.sincebest = 0;
      standstill(w.player);
      going = true;
      continue;
    }
    if (d < w.best - 0.05f) {
      w.best = d;
      w.sincebest = 0;
    } else if (++w.sincebest > 600) {
      char text[256];
      snprintf(text, sizeof text, "stuck at (%.2f, %.2f, %.2f) on the way to (%.2f, %.2f), leg %zu", hu.position[0],
               hu.position[1], hu.position[2], l.at.x, l.at.z, w.next);
      w.stuck = text;
      continue;
    }
    walktoward(w.player, l.at);
    going = true;
  }
  return going;
}

class playthrough : public ::testing::Test {
 protected:
  static qvtest::scratchfolder *scratch;
  static qvtest::fakeclock *clock;
  static int teamplayer[3];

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
    }
    startround();
    ASSERT_EQ(roundstate, 1);
    // The round's helicopter comes with a hunter's mission of the first corporation.
    mission &m = corporations[0].missions[0];
    m = {};
    m.active = 1;
    m.kind = missionhunter;
    m.site = -1;
    m.disk = -1;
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
  return {toworld(b, 12, 9.5f), toworld(b, 12, 6.5f), door[1], door[0]};
}

TEST_F(playthrough, EachPlayerWalksToEveryHeadquartersItemSpotAndShop) {
  struct goal {
    const char *building;
    int kind;  // site kind, or -1 - corporation for a headquarters
  };
  const goal goals[] = {{"aoffice1", siteoffice},          {"abank", sitebank},
                        {"hospital0", sitehospital},       {"gunshop", sitegunshop},
                        {"conveniencestore1", siteconveniencestore},
                        {"burgertown", siteburgershop},    {"dealership2", sitedealership},
                        {"base1", -1},                     {"base2", -2},
                        {"base3", -3},                     {"base4", -4},
                        {"base5", -5}};
  std::vector<walker> walkers(3);
  for (int c = 0; c < 3; c++) {
    walker &w = walkers[size_t(c)];
    w.player = teamplayer[c];
    std::vector<spot> way = outofbase(c);
    addway(&w, way);
    spot street = way.back();
    for (const goal &g : goals) {
      if (g.kind == -1 - c) continue;
      const placed &b = building(g.building);
      std::vector<spot> in;
      frontdoor(b, &in);
      spot target;
      std::string what = g.building;
      int floorsup = 0;
      if (g.kind < 0) {
        target = hqspot(-1 - g.kind);
        in.push_back(toworld(b, 12, 6.5f));
        what += " headquarters";
      } else {
        int s = -1;
        for (int k = 0; k < numofsites; k++)
          if (sites[k].kind == g.kind) s = k;
        ASSERT_GE(s, 0) << g.building;
        target = {sites[s].itempoint[0], sites[s].itempoint[2]};
        floorsup = int(std::floor((sites[s].itempoint[1] - 24) / 4));
        if (floorsup > 0) stairflights(b, floorsup, &in);
        what += " item spot on floor " + std::to_string(floorsup);
      }
      addway(&w, groundwalk(street, in[0]));
      addway(&w, std::vector<spot>(in.begin() + 1, in.end()), 0.6f);
      w.legs.push_back({target, 2.5f, what});
      std::vector<spot> out(in.rbegin(), in.rend());
      addway(&w, std::vector<spot>(out.begin(), out.end() - 1), 0.6f);
      addway(&w, {out.back()});
      street = out.back();
    }
  }
  int ticks = 0;
  while (stepwalkers(walkers) && ticks < 200000) {
    tick();
    ticks++;
    for (walker &w : walkers) {
      const human &hu = humans[players[w.player].human];
      if (hu.health < 100 && w.stuck.empty()) w.stuck = "hurt: health " + std::to_string(hu.health);
    }
  }
  for (int c = 0; c < 3; c++) {
    const walker &w = walkers[size_t(c)];
    SCOPED_TRACE("corporation " + std::to_string(c));
    EXPECT_EQ(w.stuck, "");
    EXPECT_EQ(w.next, w.legs.size());
    std::string seen;
    for (const std::string &r : w.reached) seen += r + "; ";
    EXPECT_EQ(w.reached.size(), std::size(goals) - 1) << seen;
  }
}

// The helicopter that the round brought for the hunter's mission stands where it came
// down, eight units behind the first corporation's first slot, outside its base. A player
// walks there from the headquarters, boards it with the enter key and flies it up and
// away.
TEST_F(playthrough, APlayerReachesBoardsAndFliesTheRoundsHelicopter) {
  int heli = -1;
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active && objects[o].type == helicopter) heli = o;
  ASSERT_GE(heli, 0);
  const object &ob = objects[heli];
  const float ground = ob.position[1];
  EXPECT_LT(ground, 24 + 4) << "it stands on the ground";

  // The first corporation's player, back at its headquarters.
  int p = teamplayer[0];
  walker w;
  w.player = p;
  const float *now = humans[players[p].human].position;
  spot at = {now[0], now[2]};
  const corporation &cp = corporations[0];
  if (now[0] > cp.baseboxmin[0] && now[0] < cp.baseboxmax[0] && now[2] > cp.baseboxmin[2] && now[2] < cp.baseboxmax[2]) {
    std::vector<spot> out = outofbase(0);
    addway(&w, out);
    at = out.back();
  }
  spot side = {ob.position[0] - 4, ob.position[2]};
  addway(&w, groundwalk(at, side));
  w.legs.push_back({{ob.position[0], ob.position[2]}, 1.0f, "helicopter"});
  std::vector<walker> walkers = {w};
  int ticks = 0;
  human &hu = humans[players[p].human];
  while (hu.object < 0 && ticks < 20000) {
    bool going = stepwalkers(walkers);
    // Near the helicopter the enter key is pressed, let go and pressed again.
    if (flatdistance(hu.position, {ob.position[0], ob.position[2]}) < 6)
      players[p].inputbits = (ticks & 8) ? inputenter : 0;
    if (!going && walkers[0].next < walkers[0].legs.size()) break;
    tick();
    ticks++;
  }
  players[p].inputbits = 0;
  ASSERT_EQ(hu.object, heli) << walkers[0].stuck;
  // Full collective, then the stick forward.
  players[p].controlkind = controlpilot;
  memset(players[p].controls, 0, sizeof players[p].controls);
  const float start[3] = {ob.position[0], ob.position[1], ob.position[2]};
  float highest = ob.position[1];
  for (int t = 0; t < 1500; t++) {
    players[p].controls[3] = 1;
    players[p].controls[0] = t > 900 ? 0.3f : 0;
    tick();
    highest = std::fmax(highest, ob.position[1]);
  }
  EXPECT_GT(highest, ground + 10) << "it climbs";
  EXPECT_GT(std::hypot(ob.position[0] - start[0], ob.position[2] - start[2]), 5) << "and flies off";
  EXPECT_EQ(ob.health, 100);
}

// The car on each corporation's first slot, its player at the wheel: across the garage
// hall, out through the garage door (open since the round started) and over the pavement
// onto the avenue east of the base, then 100 units south along it without leaving it.
TEST_F(playthrough, EachTeamCarDrivesOutOfItsBaseAndAlongTheAvenue) {
  for (int c = 0; c < 3; c++) {
    SCOPED_TRACE("corporation " + std::to_string(c));
    const corporation &cp = corporations[c];
    ASSERT_GT(cp.numofvehicleslots, 0);
    const vehicleslot &slot = cp.vehicleslots[0];
    int car = -1;
    for (int o = 0; o < maxobjects; o++)
      if (objects[o].active && objects[o].type == 0 && std::hypot(objects[o].position[0] - slot.position[0],
                                                                  objects[o].position[2] - slot.position[2]) < 2)
        car = o;
    ASSERT_GE(car, 0) << "the team car stands on its slot";
    // The doors are open: no closed door in either door cell.
    for (const doorcell &d : corporationdoors[c]) EXPECT_EQ(getmodelcell(0, d.x, d.y, d.z), 0);

    const placed &b = building(basenames[c]);
    const float avenue = 4.0f * float(b.x + b.sizex + 5);  // the avenue's middle, past the pavement
    const float lane = slot.position[2];
    const spot way[] = {{4.0f * float(b.x + b.sizex) + 4, lane}, {avenue - 1, lane + 14}, {avenue - 1.5f, lane + 200}};
    int p = teamplayer[c];
    player &pl = players[p];
    human &driver = humans[pl.human];
    // Out of any seat (the helicopter's pilot), then behind the wheel.
    for (int t = 0; t < 40 && humans[pl.human].object >= 0; t++) {
      pl.inputbits = (t & 4) ? inputenter : 0;
      tick();
    }
    pl.inputbits = 0;
    ASSERT_EQ(seathuman(pl.human, car, 0), 1);
    pl.controlkind = controlcar;
    memset(pl.controls, 0, sizeof pl.controls);
    pl.controls[0] = 2;
    pl.controls[2] = -1;
    size_t next = 0;
    float enteredat = -1, along = 0, farthestoff = 0;
    for (int t = 0; t < 3000 && along < 100; t++) {
      const object &ob = objects[car];
      if (next + 1 < std::size(way) && flatdistance(ob.position, way[next]) < 4) next++;
      float dx = way[next].x - ob.position[0], dz = way[next].z - ob.position[2];
      float fx = -ob.rows[6], fz = -ob.rows[8];
      float angle = std::atan2(fx * dz - fz * dx, fx * dx + fz * dz);
      float speed = std::hypot(ob.velocity[0], ob.velocity[2]);
      pl.controls[1] = std::fmax(-1.0f, std::fmin(1.0f, angle * 2));
      pl.controls[3] = speed < 0.15f ? 0.6f : 0;
      tick();
      if (enteredat < 0 && ob.position[0] > avenue - 12) enteredat = ob.position[2];
      if (enteredat >= 0) {
        along = ob.position[2] - enteredat;
        farthestoff = std::fmax(farthestoff, std::fabs(ob.position[0] - avenue));
      }
    }
    EXPECT_GE(enteredat, 0) << "it reached the avenue";
    EXPECT_GE(along, 100) << "and drove along it";
    EXPECT_LT(farthestoff, 12) << "on the avenue";
    EXPECT_GT(objects[car].rows[4], 0.9f) << "upright";
    EXPECT_EQ(driver.object, car);
    pl.controls[3] = 0;
    pl.controlkind = controlfoot;
  }
}

}  // namespace

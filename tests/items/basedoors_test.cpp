// Base doors and the lift call tile: a member of a corporation using its own base's garage door with an empty
// hand sends the door event (the closed door opens, the open door's frame closes it), and
// nothing is sent from outside the base, from another corporation's base, by a body with
// no player, or while no round is running. The level is world 0 with one garage door two
// cells wide (cells (1, 0, 1) and (2, 0, 1)) on the landscape, and a corporation's base
// box and door cells around it; the lift call tile stands on a wall cell beside it.
#include <cstring>
#include <utility>
#include <vector>

#include "gameplay/gameplay.h"
#include "gameplay/players.h"
#include "tests/items/itemfixture.h"
#include "world/blocks.h"

using namespace qv;
using itemtest::itemfixture;

namespace {

const int doorpiece = 64000;  // four block-model ids far from the catalogue, one per turn
const int team = 2;
const int member = 3;  // the pressing player

std::vector<std::pair<int, int>> doorevents;
void recorddoor(int c, int open) { doorevents.push_back({c, open}); }

class basedoortest : public itemfixture {
 protected:
  void SetUp() override {
    itemfixture::SetUp();
    savedtiles = tilemodelids;
    savedplayerhooks = playerhooks;
    savedround = roundstate;
    memcpy(savedcorporations, corporations, sizeof corporations);
    memcpy(saveddoors, corporationdoors, sizeof corporationdoors);
    memcpy(savedplayers, players, sizeof players);
    registerhumanhooks();
    registeritemhooks();
    eventwriters.door = recorddoor;
    doorevents.clear();

    const float origin[3] = {0, 0, 0};
    initworld(0, origin, 1, 1, 1, 4.0f);
    buildcollisionmodels();
    // The door frame: one quad across both cells just behind the closed door's leaf, seen
    // from either side.
    const float c[4][3] = {{0, 0, 0.1f}, {2, 0, 0.1f}, {2, 1, 0.1f}, {0, 1, 0.1f}};
    for (int side = 0; side < 2; side++)
      for (int k = 0; k < 4; k++) positions.insert(positions.end(), c[side ? 3 - k : k], c[side ? 3 - k : k] + 3);
    for (int k = 0; k < 8; k++) quads.push_back(k);
    blockmodel &m = blockmodels[doorpiece];
    memset(&m, 0, sizeof m);
    m.vertexcount = 8;
    m.positions = positions.data();
    m.quadcount = 2;
    m.quads = quads.data();
    m.quadmaterials = materials;
    m.quadflags = flags;
    m.sizex = 2, m.sizey = 1, m.sizez = 1;
    for (int k = 0; k < 4; k++) tilemodelids.garagedoorids[k] = doorpiece + k;
    const uint16_t words[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    setcelldecor(0, 1, 0, 1, 0);  // makes the door's chunk
    placecellobject(0, 1, 0, 1, int(objectorigincell | uint32_t(doorpiece)), words);
    corporationdoors[team][0] = {1, 0, 1, 0};
    corporationdoors[team][1] = {2, 0, 1, 0};

    memset(corporations, 0, sizeof corporations);
    setbase(team, 4, 12);
    players[member].active = 1;
    players[member].team = team;
    roundstate = 2;
  }
  void TearDown() override {
    memset(&blockmodels[doorpiece], 0, sizeof(blockmodel));
    for (int w = 0; w < maxworlds; w++) worlds[w].active = 0;
    tilemodelids = savedtiles;
    playerhooks = savedplayerhooks;
    roundstate = savedround;
    memcpy(corporations, savedcorporations, sizeof corporations);
    memcpy(corporationdoors, saveddoors, sizeof corporationdoors);
    memcpy(players, savedplayers, sizeof players);
    itemfixture::TearDown();
  }
  // The corporation's base box: x and z from lo to hi, 8 high.
  static void setbase(int c, float lo, float hi) {
    corporations[c].baseboxmin[0] = corporations[c].baseboxmin[2] = lo;
    corporations[c].baseboxmax[0] = corporations[c].baseboxmax[2] = hi;
    corporations[c].baseboxmin[1] = 0;
    corporations[c].baseboxmax[1] = 8;
  }
  // A body standing at (x, z), by default 1.1 units in front of the door's leaf, facing
  // -z; one use press once it has settled. The door events it sent.
  std::vector<std::pair<int, int>> use(float x, int who, float z = 5.6f) {
    int h = standinghuman(x, z, who);
    if (who >= 0) players[who].human = h;
    worldsteps(30);
    doorevents.clear();
    humans[h].inputbits = 1;
    worldstep();
    humans[h].inputbits = 0;
    worldstep();
    deletehuman(h);
    return doorevents;
  }
  // The doors as the event applier leaves them: 1 open, 0 closed.
  static int applied(const std::vector<std::pair<int, int>> &events) {
    for (const auto &e : events) setdoorcells(e.first, e.second);
    return getmodelcell(0, 1, 0, 1) == 0 && getmodelcell(0, 2, 0, 1) == 0;
  }

  tilemodelidtable savedtiles;
  playerhookrecord savedplayerhooks;
  int savedround = 0;
  corporation savedcorporations[maxcorporations];
  doorcell saveddoors[maxcorporationdoors][2];
  qv::player savedplayers[maxplayers];
  std::vector<float> positions;
  std::vector<int> quads;
  int materials[2] = {0, 0}, flags[2] = {0, 0};
};

}  // namespace

// The closed leaf opens and the open frame closes, from in front of either cell of the
// door (the second cell names the piece through its origin cell), and from just outside
// the base box (it counts widened by 4).
TEST_F(basedoortest, OwnBaseDoorsOpenAndClose) {
  struct cas {
    const char *name;
    float x;
    int open;  // the doors before the press
    float baselo, basehi;
  };
  const cas cases[] = {
      {"closed, origin cell", 6, 0, 4, 12},   {"closed, second cell", 10, 0, 4, 12},
      {"open, origin cell", 6, 1, 4, 12},     {"open, second cell", 10, 1, 4, 12},
      {"closed, 3.5 outside the box", 6, 0, 9.5f, 20}, {"open, 3.5 outside the box", 6, 1, 9.5f, 20},
  };
  for (const cas &c : cases) {
    setbase(team, c.baselo, c.basehi);
    setdoorcells(team, c.open);
    ASSERT_EQ(getmodelcell(0, 1, 0, 1), c.open ? 0 : 9) << c.name;
    std::vector<std::pair<int, int>> events = use(c.x, member);
    ASSERT_FALSE(events.empty()) << c.name;
    for (const auto &e : events) EXPECT_EQ(e.first, team) << c.name;
    EXPECT_EQ(events.back().second, 1 - c.open) << c.name;
    EXPECT_EQ(applied(events), 1 - c.open) << c.name;
  }
}

// Nothing is sent where the rules refuse: the same press at the same closed door.
TEST_F(basedoortest, NoEventOutsideTheOwnBaseOrARound) {
  struct cas {
    const char *name;
    int round;
    int who;        // the pressing body's player, -1 none
    int theirteam;  // the player's team
    float baselo, basehi;
  };
  const cas cases[] = {
      {"base box 4.5 away", 2, member, team, 10.1f, 20},
      {"another corporation's base", 2, member, 1, 4, 12},
      {"a civilian", 2, member, 7, 4, 12},
      {"a body with no player", 2, -1, team, 4, 12},
      {"pre-round", 1, member, team, 4, 12},
      {"intermission", 3, member, team, 4, 12},
      {"no round", 0, member, team, 4, 12},
  };
  for (const cas &c : cases) {
    roundstate = c.round;
    players[member].team = c.theirteam;
    setbase(team, c.baselo, c.basehi);
    setbase(1, 100, 120);
    setdoorcells(team, 0);
    EXPECT_TRUE(use(6, c.who).empty()) << c.name;
    EXPECT_EQ(getmodelcell(0, 1, 0, 1), 9) << c.name;
  }
  // The same press in the own base with the round running does send it.
  roundstate = 2;
  players[member].team = team;
  setbase(team, 4, 12);
  EXPECT_FALSE(use(6, member).empty());
}

// The lift call tile rides on a wall cell: using the wall calls the lift of the site the
// caller stands in to the caller's floor, 4 units a floor above the site's base; a plain
// wall calls nothing.
TEST_F(basedoortest, LiftCallTileCallsTheLiftToTheCallersFloor) {
  site savedsite = sites[0];
  const uint16_t words[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  setcell(0, 3, 0, 1, int(structurecell), words);  // x 12..16, z 4..8
  setcell(0, 4, 0, 1, int(structurecell), words);  // x 16..20
  placecellobject(0, 3, 0, 1, int(objectorigincell | uint32_t(lifttileid)), words);
  const float lo[3] = {0, -10, 0}, hi[3] = {32, 32, 32};
  initsiteprop(&sites[0].propfields, lo, hi, 3, 0, 0, 4);
  sites[0].corner[1] = -8;  // the lift's floor 2 is the ground's
  numofsites = 1;
  roundstate = 0;
  use(18, member, 9.1f);  // the plain wall
  ASSERT_EQ(sites[0].propfields.prop, -1) << "no lift called";
  use(14, member, 9.1f);  // the wall with the tile
  int p = sites[0].propfields.prop;
  ASSERT_GE(p, 0);
  EXPECT_EQ(props[p].target, 2);
  props[p].target = 0;
  sites[0].corner[1] = 8;  // the caller below the lift's base
  use(14, member, 9.1f);
  EXPECT_EQ(props[p].target, 0);
  sites[0] = savedsite;
}

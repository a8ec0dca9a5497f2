// Kept helicopter Keys at a round's start on the demo city, the round started and ticked by
// the program's own code: more helicopters than a corporation's yard holds come down first
// in the yards of the bases no team of the round has, nearest its base first, and in
// another team's yard only once those are full; every one stands whole.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "program/tick.h"
#include "tests/gameplay/gamefixture.h"
#include "tests/support/democitygame.h"
#include "tests/support/rotorclear.h"
#include "tests/support/testsupport.h"

using namespace qv;
using namespace gametest;

namespace {

class kepthelicopters : public qvtest::democitygame<gamefixture> {};

// A kept helicopter: its object, the corporation of the player whose Key brought it, and
// the base it stands in (-1 none).
struct kept {
  int object, corporation, base;
};

float frombase(int c, const float *p) {
  const corporation &corp = corporations[c];
  return std::hypot(p[0] - (corp.baseboxmin[0] + corp.baseboxmax[0]) / 2,
                    p[2] - (corp.baseboxmin[2] + corp.baseboxmax[2]) / 2);
}

// Six kept Keys in the first corporation, eleven in the second, one in the third: the
// first's four spots take four and the two nearest spots outside the teams' bases its other
// two; the second's four take four, the six spots left outside the teams' bases six more,
// and its eleventh comes down in the third's yard, outside being full. None is paid for.
TEST_F(kepthelicopters, SpareKeptHelicoptersComeDownWhereNoTeamOfTheRoundHasItsBase) {
  qvtest::fakeclock clock;
  isserver = 1;
  gamemode = 3;
  for (player &p : players) p = {};
  newgame(3600 * 12);
  localplayer = -1;
  const int keys[3] = {6, 11, 1};
  for (int c = 0; c < 3; c++)
    for (int left = keys[c]; left > 0; left -= 2) {
      const int p = createplayer();
      ASSERT_GE(p, 0);
      players[p].team = c;
      for (int place = 3; place < 3 + std::min(left, 2); place++) {
        players[p].saved[place].count = 1;
        players[p].saved[place].entries[0] = {itemkey, helicopter, c};
      }
    }
  startround();
  ASSERT_EQ(roundstate, 1);
  for (player &p : players) p.ready = p.active;
  // Everybody ready, the pre-round drops to the spawn; the helicopters settle where they
  // came down, before the deals are handed out.
  int t = 0;
  for (; t < 400 && roundtimer > 1810; t++) {
    qvtest::fakeclock::sleepms(16);
    simtick(0);
  }
  ASSERT_EQ(roundtimer, 1810);

  std::vector<kept> helis;
  int brought[3] = {0, 0, 0};
  for (int i = 0; i < maxitems; i++) {
    const item &it = items[i];
    if (!it.active || it.type != itemkey || it.holder < 0) continue;
    const int p = humans[it.holder].player, o = it.keyobject;
    ASSERT_TRUE(p >= 0 && players[p].team >= 0 && players[p].team < 3);
    ASSERT_TRUE(o >= 0 && objects[o].active && objects[o].type == helicopter) << "the Key came back with its helicopter";
    int base = -1;
    for (int c = 0; c < numofstocks; c++)
      if (inbase(objects[o].position, c, 0)) base = c;
    helis.push_back({o, players[p].team, base});
    brought[players[p].team]++;
  }
  for (int c = 0; c < 3; c++) EXPECT_EQ(brought[c], keys[c]) << "corporation " << c << ": none paid for";

  int outside = 0, lastoutside = -1, firstrival = maxobjects;
  // The farthest from the first corporation's base of its helicopters outside the teams'
  // bases, and the nearest to it of the second corporation's.
  float first = 0, second = 1e9f;
  for (const kept &h : helis) {
    const object &ob = objects[h.object];
    SCOPED_TRACE("corporation " + std::to_string(h.corporation) + "'s helicopter " + std::to_string(h.object) +
                 " at (" + std::to_string(ob.position[0]) + ", " + std::to_string(ob.position[2]) + ") in base " +
                 std::to_string(h.base));
    // Whole, upright and at rest on the ground, its rotor clear of the walls and the others.
    EXPECT_EQ(ob.health, 100) << "whole";
    EXPECT_GT(ob.rows[4], 0.99f) << "upright";
    EXPECT_LT(std::sqrt(dotproduct(ob.velocity, ob.velocity)), 0.02f) << "at rest";
    EXPECT_EQ(qvtest::wallinrotorreach(ob, 5.5f), -1) << "a wall within the rotor's reach, that high above it";
    for (const kept &o : helis)
      if (o.object != h.object) {
        EXPECT_GT(std::hypot(objects[o.object].position[0] - ob.position[0],
                             objects[o.object].position[2] - ob.position[2]),
                  9)
            << "clear of helicopter " << o.object;
      }
    ASSERT_GE(h.base, 0) << "in a base's yard";
    if (h.base >= 3) {
      outside++;
      lastoutside = std::max(lastoutside, h.object);
      if (h.corporation == 0) first = std::max(first, frombase(0, ob.position));
      if (h.corporation == 1) second = std::min(second, frombase(0, ob.position));
    } else if (h.base != h.corporation) {
      EXPECT_EQ(h.corporation, 1) << "only the second corporation's eleventh is in another team's base";
      firstrival = std::min(firstrival, h.object);
    }
  }
  fprintf(stderr, "%d kept helicopters, %d outside the teams' bases; the first corporation's farthest of those %.1f "
          "from its base, the second's nearest %.1f\n",
          int(helis.size()), outside, double(first), double(second));
  EXPECT_EQ(outside, 8) << "the two yards outside the teams' bases full";
  EXPECT_LT(lastoutside, firstrival) << "another team's base only once those were full";
  EXPECT_LE(first, second) << "the first corporation's spares on the spots nearest its base";
}

}  // namespace

// The round's trains on the demo city as the game builds it (the start-up's tables with the
// collision models, the registered hooks) and steps it (the whole world step): each runs
// its laps between the two stations, over the level crossing where a north-south street
// meets the railway.
#include <gtest/gtest.h>

#include <vector>

#include "gameplay/gameplay.h"
#include "program/tick.h"
#include "tests/support/democitygame.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/railway.h"

using namespace qv;

namespace {

class roundtrain : public qvtest::democitygame<> {};

TEST_F(roundtrain, every_train_of_the_round_completes_three_laps) {
  startpracticeround();
  ASSERT_GT(numofrailwaysegments, 0);
  struct run {
    int carriage, target, departures;
    float start[3];
  };
  std::vector<run> trains;
  for (int o = 0; o < maxobjects; o++)
    if (objects[o].active && objects[o].type == traincarriage)
      trains.push_back({o, objects[o].targetnode, 0, {objects[o].position[0], objects[o].position[1], objects[o].position[2]}});
  ASSERT_FALSE(trains.empty()) << "the round started no train";

  // A lap: from a station to the other and back, two departures (the target station
  // switches after each stand). One lap takes under 20,000 ticks; the bound is several
  // times what three need.
  const int laps = 3, limit = laps * 20000 * 2;
  int crossed = 0, tick = 0;
  for (; tick < limit; tick++) {
    worldsim();
    crossed |= trainnear;
    int done = 1;
    for (run &r : trains) {
      int target = objects[r.carriage].targetnode;
      if (target != r.target) r.departures++, r.target = target;
      if (r.departures < 2 * laps) done = 0;
    }
    if (done) break;
  }
  for (const run &r : trains) {
    SCOPED_TRACE(testing::Message() << "carriage " << r.carriage);
    EXPECT_GE(r.departures, 2 * laps) << "stopped after " << r.departures << " departures, at "
                                      << objects[r.carriage].position[0] << ", " << objects[r.carriage].position[2];
    EXPECT_EQ(objects[r.carriage].active, 1);
    EXPECT_EQ(objects[r.carriage].health, 100);
  }
  EXPECT_EQ(crossed, 1) << "no train came to the level crossing";
}

}  // namespace

// Props made by sites and the piece part lists.
#include <gtest/gtest.h>

#include <cmath>

#include "world/itemtypes.h"
#include "world/props.h"

using namespace qv;

namespace {

// A site record as the game keeps it: the prop fields inside something bigger.
struct testsite {
  int kind;
  sitepropfields fields;
  float padding[5];
};

class propfixture : public ::testing::Test {
 protected:
  testsite sites[3] = {};
  void SetUp() override { clearprops(); }
  void makesite(int i, float x0, float x1, int cellx) {
    const float lo[3] = {x0, 0, 0}, hi[3] = {x1, 4, 16};
    initsiteprop(&sites[i].fields, lo, hi, cellx, 6, 2, 3 + i);
  }
  int siteprop(float x, float y, float z) {
    const float p[3] = {x, y, z};
    return getsiteprop(p, &sites[0].fields, sizeof(testsite), 3);
  }
};

TEST_F(propfixture, CreatePropTakesTheLowestFreeRecordAndTurnsAboutUp) {
  const float at[3] = {1, 2, 3};
  props[0].active = 1;
  int p = createprop(7, at, 1.5707963f);
  ASSERT_EQ(p, 1);
  EXPECT_EQ(props[p].active, 1);
  EXPECT_EQ(props[p].model, 7);
  EXPECT_EQ(props[p].position[2], 3.0f);
  // A quarter turn about up: the rows stay orthonormal, y untouched, x and z swapped.
  EXPECT_NEAR(props[p].rotation[4], 1.0f, 1e-6);
  EXPECT_NEAR(std::fabs(props[p].rotation[2]), 1.0f, 1e-6);
  EXPECT_NEAR(std::fabs(props[p].rotation[6]), 1.0f, 1e-6);
  EXPECT_NEAR(props[p].rotation[0], 0.0f, 1e-6);
  EXPECT_EQ(findfreeprop(), 2);
}

TEST_F(propfixture, NoPropWhenAllAreActive) {
  for (prop &p : props) p.active = 1;
  const float at[3] = {0, 0, 0};
  EXPECT_EQ(findfreeprop(), -1);
  EXPECT_EQ(createprop(2, at, 0), -1);
  makesite(0, 0, 8, 1);
  EXPECT_EQ(siteprop(1, 1, 1), -1);
  EXPECT_EQ(sites[0].fields.prop, -1);
}

TEST_F(propfixture, LotPropIsMadeOnceInTheLastLotHoldingThePoint) {
  makesite(0, 0, 8, 1);
  makesite(1, 4, 12, 2);  // overlaps site 0 from x 4 to 8
  makesite(2, 100, 108, 3);
  EXPECT_EQ(siteprop(8, 1, 1), siteprop(8, 1, 1));  // x 8: only site 1 (the maximum face is out)
  int p = sites[1].fields.prop;
  ASSERT_GE(p, 0);
  EXPECT_EQ(props[p].site, 1);
  EXPECT_EQ(props[p].levels, 4);
  EXPECT_EQ(props[p].model, 2);
  EXPECT_FLOAT_EQ(props[p].position[0], 4 * 2 + 2);
  EXPECT_FLOAT_EQ(props[p].position[1], 4 * 6 + 2);
  EXPECT_FLOAT_EQ(props[p].position[2], 4 * 2 + 2);
  EXPECT_EQ(siteprop(5, 1, 1), p);  // in both boxes: the higher site
  EXPECT_EQ(sites[0].fields.prop, -1);
  EXPECT_EQ(siteprop(12, 1, 1), -1);  // the maximum face of site 1
  EXPECT_EQ(siteprop(1, 4, 1), -1);   // the top face
  EXPECT_EQ(siteprop(50, 1, 1), -1);
  int q = siteprop(0, 0, 0);  // the minimum corner is inside
  EXPECT_NE(q, p);
  EXPECT_EQ(sites[0].fields.prop, q);
}

TEST_F(propfixture, PartListsHoldTheDeskAndLamps) {
  initpiecepartlists();
  EXPECT_EQ(piecepartlists[0].count, 0);
  ASSERT_EQ(piecepartlists[1].count, 2);
  ASSERT_EQ(piecepartlists[2].count, 3);
  struct expected {
    int list, part, type;
    float x, y, z;
  } parts[] = {{1, 0, itemdesk, 0, 0.0625f, 0},    {1, 1, itemlamp, 0, 1.25f, 0},
               {2, 0, itemdesk, 0, 0.0625f, 1.0f}, {2, 1, itemlamp, 0.25f, 1.25f, 1.5f},
               {2, 2, itemlamp, -0.25f, 1.25f, 0.375f}};
  for (const expected &e : parts) {
    const piecepart &p = piecepartlists[e.list].parts[e.part];
    EXPECT_EQ(p.itemtype, e.type);
    EXPECT_EQ(p.offset[0], e.x);
    EXPECT_EQ(p.offset[1], e.y);
    EXPECT_EQ(p.offset[2], e.z);
    for (int i = 0; i < 9; i++) EXPECT_EQ(p.rotation[i], i % 4 == 0 ? 1.0f : 0.0f);
  }
  EXPECT_EQ(itemdesk, 28);
  EXPECT_EQ(itemlamp, 29);
}

}  // namespace

// A lift car goes toward its target floor at its speed and stops on it, whatever the
// target: a floor above, below, beyond its top (the top floor) or below its base (the
// ground floor); its velocity is how far it went in the tick, 0 at rest.
TEST_F(propfixture, LiftCarGoesToItsTargetFloorAndStopsOnIt) {
  makesite(0, 0, 8, 1);  // prop cell at level 6, three floors
  const struct {
    int from, target, lands;
  } cases[] = {{0, 2, 2}, {2, 0, 0}, {1, 1, 1}, {0, 9, 2}, {2, -3, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.target);
    clearprops();
    sites[0].fields.prop = -1;
    const int p = siteprop(1, 1, 1);
    ASSERT_GE(p, 0);
    ASSERT_EQ(props[p].model, liftcarmodel);
    props[p].position[1] = 4.0f * float(6 + c.from) + 2;
    props[p].target = c.target;
    const float goal = 4.0f * float(6 + c.lands) + 2;
    const int ticks = int(std::ceil(std::fabs(goal - props[p].position[1]) / liftcarspeed));
    for (int t = 0; t < ticks + 5; t++) {
      const float before = props[p].position[1];
      moveliftcars(&sites[0].fields, sizeof(testsite), 3);
      EXPECT_LE(std::fabs(props[p].position[1] - before), liftcarspeed + 1e-6f);
      EXPECT_NEAR(props[p].velocity[1], props[p].position[1] - before, 1e-5f);
    }
    EXPECT_FLOAT_EQ(props[p].position[1], goal);
    EXPECT_EQ(props[p].velocity[1], 0.0f);
    EXPECT_EQ(props[p].position[0], 4.0f * 1 + 2);
  }
}

// A prop made in the record a lot's lift car had (or in a record never used) belongs to no
// lot: it keeps none of the old car's fields, and the lift step leaves it where it was put,
// whatever its target and floors.
TEST_F(propfixture, APropInAFreedRecordBelongsToNoLotAndStaysWherePut) {
  makesite(0, 0, 8, 1);
  makesite(1, 100, 108, 3);
  const int car = siteprop(101, 1, 1);
  ASSERT_GE(car, 0);
  ASSERT_EQ(props[car].site, 1);
  props[car].target = 2;
  props[car].state = 0.5f;
  props[car].active = 0;
  const float at[3] = {50, 30, 50};
  for (const int reuse : {1, 0}) {
    SCOPED_TRACE(reuse ? "the freed car's record" : "a record never used");
    const int p = createprop(liftcarmodel, at, 0);
    ASSERT_GE(p, 0);
    if (reuse) {
      EXPECT_EQ(p, car);
    }
    EXPECT_EQ(props[p].site, -1);
    EXPECT_EQ(props[p].target, 0);
    EXPECT_EQ(props[p].levels, 0);
    EXPECT_EQ(props[p].state, 0.0f);
    props[p].levels = 4;
    props[p].target = 1;
    for (int t = 0; t < 100; t++) moveliftcars(&sites[0].fields, sizeof(testsite), 2);
    EXPECT_EQ(props[p].position[1], 30.0f);
  }
}

// The object-type table and the fourteen types of the catalogue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "vehicles/vehicles.h"

using namespace qv;

namespace {

// Rebuilds the table before every test, so edits such as the one to slot 14 do not carry over.
class objecttypestest : public ::testing::Test {
 protected:
  void SetUp() override { createobjecttypes(); }
};

// One expected row per type; each field is compared with the objecttype field of the same meaning.
struct typecounts {
  int type;
  const char *name;
  int kind, price;
  float mass, powerfactor;
  int points, hull, allpoints, bonds, faces, wheels, seats;
  float ackermannterm, wheelbase;
  int doorface;
};

// Row 12, the train, has 12 points but 24 in all: the extra 12 are derived points, and the
// openings use them. Row 13 has 21 bonds, the count the spawn test reduces by six self pairs.
const typecounts catalogue[] = {
    {0, "Town Car", 1, 1000, 1000, 1, 20, 16, 20, 94, 20, 4, 4, 1, 3.1171875f, 0},
    {1, "Town Car 2", 1, 1000, 1000, 1, 21, 16, 21, 102, 20, 4, 4, 1, 3.1171875f, 0},
    {2, "Metro", 1, 100, 600, 0.4375f, 20, 16, 20, 94, 18, 4, 2, 1, 2.5703125f, 0},
    {3, "Limo", 1, 100, 1500, 1, 20, 16, 20, 94, 22, 4, 4, 1, 4.6484375f, 0},
    {4, "Turbo", 1, 20000, 800, 1.25f, 20, 16, 20, 94, 18, 4, 2, 1, 2.3515625f, 0},
    {5, "Turbo S", 1, 40000, 750, 1.75f, 20, 16, 20, 94, 18, 4, 2, 1, 2.3515625f, 0},
    {6, "Beamer", 1, 10000, 900, 1.25f, 20, 16, 20, 94, 20, 4, 4, 1, 2.578125f, 0},
    {7, "Van", 1, 3000, 2100, 1, 16, 12, 16, 72, 18, 4, 6, 1.125f, 3.4375f, 0},
    {8, "Minivan", 1, 100, 1200, 0.5f, 16, 12, 16, 72, 18, 4, 6, 1, 3.09375f, 0},
    {9, "Truck", 1, 1000, 9000, 1, 21, 20, 21, 106, 22, 6, 2, 1.125f, 3.375f, 0},
    {10, "Trailer", 0, 1000, 9000, 0, 17, 16, 17, 96, 10, 4, 0, 1.125f, 11.4375f, 0},
    {11, "Helicopter", 2, 1000000, 1000, 1, 25, 20, 25, 124, 20, 0, 4, 0, 0, 0},
    {12, "Train", 0, 1000, 32000, 0, 12, 12, 24, 50, 41, 0, 0, 0, 0, 10},
    {13, "", 3, 0, 8000, 0, 6, 0, 6, 21, 0, 0, 0, 0, 0, 0},
};

TEST_F(objecttypestest, catalogue_matches_the_table) {
  for (const typecounts &c : catalogue) {
    SCOPED_TRACE(c.type);
    const objecttype &t = objecttypes[c.type];
    EXPECT_STREQ(t.name, c.name);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.price, c.price);
    EXPECT_EQ(t.mass, c.mass);
    EXPECT_EQ(t.powerfactor, c.powerfactor);
    EXPECT_EQ(t.numofpoints, c.points);
    EXPECT_EQ(t.numofhullpoints, c.hull);
    EXPECT_EQ(t.numofallpoints, c.allpoints);
    EXPECT_EQ(t.numofbonds, c.bonds);
    EXPECT_EQ(t.numoffaces, c.faces);
    EXPECT_EQ(t.numofwheels, c.wheels);
    EXPECT_EQ(t.numofseats, c.seats);
    EXPECT_EQ(t.ackermannterm, c.ackermannterm);
    EXPECT_EQ(t.wheelbase, c.wheelbase);
    EXPECT_EQ(t.doorface, c.doorface);
    float shares = 0;
    // The mass shares of the real points must add up to 1 for every type.
    for (int k = 0; k < t.numofpoints; k++) shares += t.points[k].massshare;
    EXPECT_NEAR(shares, 1, 1e-5);
  }
  // Every slot past the catalogue must hold no points.
  for (int t = numofvehicletypes; t < maxobjecttypes; t++) EXPECT_EQ(objecttypes[t].numofpoints, 0);
}

TEST_F(objecttypestest, radius_is_from_the_hull_centre_to_the_farthest_point) {
  EXPECT_NEAR(objecttypes[towncar].radius, 3.6576f, 0.00005f);
  EXPECT_EQ(objecttypes[trainbogie].radius, 0);
  // A radius covers every point, rotor tips and hitches included.
  for (int t = 0; t < numofvehicletypes; t++) {
    const objecttype &ty = objecttypes[t];
    // Types with no hull points have no hull centre and are skipped; the radius test above expects
    // 0 for the bogie.
    if (ty.numofhullpoints == 0) continue;
    float h[3] = {0, 0, 0};
    for (int k = 0; k < ty.numofhullpoints; k++) {
      h[0] += ty.points[k].x / ty.numofhullpoints;
      h[1] += ty.points[k].y / ty.numofhullpoints;
      h[2] += ty.points[k].z / ty.numofhullpoints;
    }
    for (int k = 0; k < ty.numofpoints; k++) {
      float d = std::hypot(std::hypot(ty.points[k].x - h[0], ty.points[k].y - h[1]), ty.points[k].z - h[2]);
      // Each point must lie within radius / 1.125 of the hull mean, so the radius keeps a 12.5 %
      // margin over the farthest point.
      EXPECT_LE(d * 1.125f, ty.radius + 1e-4f) << "type " << t << " point " << k;
    }
  }
}

// The hull weights stand for two points a quarter radius from the hull centre along x and
// z: applied to the offsets from the centre they give those directions. Where the
// weights add up to 1 (every type but the two Turbos and the helicopter) they give the
// points themselves.
TEST_F(objecttypestest, hull_weights_reproduce_the_frame_targets) {
  for (int t = 0; t < numofvehicletypes; t++) {
    const objecttype &ty = objecttypes[t];
    int n = ty.numofhullpoints;
    if (n == 0) continue;
    SCOPED_TRACE(t);
    float h[3] = {0, 0, 0};
    for (int k = 0; k < n; k++) {
      h[0] += ty.points[k].x / n;
      h[1] += ty.points[k].y / n;
      h[2] += ty.points[k].z / n;
    }
    for (int axis : {0, 2}) {
      const float *w = axis == 0 ? ty.hullweightsx : ty.hullweightsz;
      float sum = 0, off[3] = {0, 0, 0}, at[3] = {0, 0, 0};
      for (int k = 0; k < n; k++) {
        const float p[3] = {ty.points[k].x, ty.points[k].y, ty.points[k].z};
        sum += w[k];
        for (int c = 0; c < 3; c++) {
          // at equals off plus the hull centre times the weight sum, so the two agree only when
          // the weights sum to 1. For that reason at is checked only for those types.
          off[c] += (p[c] - h[c]) * w[k];
          at[c] += p[c] * w[k];
        }
      }
      float l = std::hypot(std::hypot(off[0], off[1]), off[2]);
      bool sumsone = t != turbo && t != turbos && t != helicopter;
      // The direction is what the frame takes from them.
      EXPECT_NEAR(off[axis] / l, 1, 2e-4);
      // For the three types whose weights do not sum to 1, the length is allowed a 3 % error
      // instead of 1e-4.
      EXPECT_NEAR(l / (ty.radius / 4), 1, sumsone ? 1e-4 : 0.03);
      if (sumsone) {
        EXPECT_NEAR(sum, 1, 1e-5);
        float target[3] = {h[0], h[1], h[2]};
        target[axis] += ty.radius / 4;
        for (int c = 0; c < 3; c++) EXPECT_NEAR(at[c], target[c], 1e-4);
      } else {
        EXPECT_GT(std::fabs(sum - 1), 1e-3) << "the algorithm as written leaves this sum off 1";
      }
    }
  }
}

TEST_F(objecttypestest, bond_kinds_and_self_pairs) {
  const objecttype &heli = objecttypes[helicopter];
  for (int k = 0; k < heli.numofbonds; k++) {
    const objecttypebond &b = heli.bonds[k];
    // A helicopter bond with both ends at point 20 or above is expected to be kind 0; any other
    // helicopter bond is expected to be kind 1.
    bool rotor = b.a >= 20 && b.b >= 20;
    EXPECT_EQ(b.bondkind, rotor ? 0 : 1) << b.a << "-" << b.b;
  }
  for (int t = 0; t < numofvehicletypes; t++) {
    if (t == helicopter) continue;
    for (int k = 0; k < objecttypes[t].numofbonds; k++) EXPECT_EQ(objecttypes[t].bonds[k].bondkind, 0);
  }
  int selfpairs = 0;
  const objecttype &bogie = objecttypes[trainbogie];
  for (int k = 0; k < bogie.numofbonds; k++) selfpairs += bogie.bonds[k].a == bogie.bonds[k].b;
  EXPECT_EQ(selfpairs, 6);
}

TEST_F(objecttypestest, a_bond_added_again_in_either_order_is_not_added) {
  // Slot 14 is past the catalogue, so it is cleared and used as a scratch type.
  memset(&objecttypes[14], 0, sizeof objecttypes[14]);
  for (int k = 0; k < 3; k++) addobjecttypepoint(14, float(k), 0, 0, 1);
  addobjecttypebond(14, 0, 0, 1);
  // The pair (0, 1) given as (1, 0) with another kind is refused, as is (0, 1) again; only (1, 2)
  // is added. That leaves 2 bonds.
  addobjecttypebond(14, 1, 1, 0);
  addobjecttypebond(14, 0, 0, 1);
  addobjecttypebond(14, 1, 1, 2);
  ASSERT_EQ(objecttypes[14].numofbonds, 2);
  EXPECT_EQ(objecttypes[14].bonds[0].bondkind, 0) << "the bond there first wins";
  // The room of a list is kept: an entry past it is refused.
  for (int k = 0; k < maxtypepoints + 5; k++) addobjecttypepoint(14, 0, 0, 0, 1);
  EXPECT_EQ(objecttypes[14].numofpoints, maxtypepoints);
}

TEST_F(objecttypestest, train_openings_are_derived_points_that_follow_their_side) {
  const objecttype &train = objecttypes[traincarriage];
  for (int f : {10, 27, 36}) {
    const objecttypeface &face = train.faces[f];
    EXPECT_EQ(face.glass, 1);
    EXPECT_EQ(face.strength, 256);
    // Every corner of each opening indexes a derived point, so the opening moves with the side it
    // is weighted from.
    for (int c : face.corners) EXPECT_GE(c, train.numofpoints) << "face " << f;
  }
  // In the rest shape the derived points sit on their targets.
  const float door0[3] = {-1.125f, 2.5f, -5.25f}, window3[3] = {-1.125f, 1.5f, 1};
  // Derived point 12 is the door corner whose z of -5.25 the object test finds on a placed
  // carriage.
  for (auto [index, target] : {std::pair<int, const float *>{12, door0}, {23, window3}}) {
    const derivedpoint &d = train.derivedpoints[index];
    float p[3] = {0, 0, 0}, sum = 0;
    for (int k = 0; k < 4; k++) {
      const objecttypepoint &q = train.points[d.indices[k]];
      p[0] += q.x * d.weights[k];
      p[1] += q.y * d.weights[k];
      p[2] += q.z * d.weights[k];
      sum += d.weights[k];
    }
    EXPECT_NEAR(sum, 1, 1e-5);
    // The side leans in by 0.0703 over its height, so a target on x = -1.125 lies
    // slightly off its plane and lands a little lower on it.
    EXPECT_NEAR(p[1], target[1], 2e-3);
    EXPECT_NEAR(p[2], target[2], 1e-4);
  }
}

TEST(pointweights, reproduce_a_point_inside_a_cube) {
  const float cube[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  const float target[3] = {0.25f, 0.5f, 0.75f};
  float w[8];
  pointweights(w, 8, cube, target);
  float sum = 0, p[3] = {0, 0, 0};
  for (int k = 0; k < 8; k++) {
    sum += w[k];
    for (int c = 0; c < 3; c++) p[c] += cube[k][c] * w[k];
  }
  EXPECT_NEAR(sum, 1, 1e-5);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(p[c], target[c], 1e-5);
  // Four points in a plane have no tetrahedron: no weights.
  float flat[4];
  // The first four cube corners all have z 0.
  pointweights(flat, 4, cube, target);
  for (float f : flat) EXPECT_EQ(f, 0);
}

TEST(quadweights, reproduce_a_point_of_the_quad) {
  const float quad[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 1}, {0, 0, 1}};
  const float target[3] = {0.5f, 0, 0.25f};
  float w[4];
  // The quad lies in the plane y = 0 and is 2 by 1. Only the rebuilt position is checked, not the
  // sum of the weights.
  quadweights(w, target, quad);
  float p[3] = {0, 0, 0};
  for (int k = 0; k < 4; k++)
    for (int c = 0; c < 3; c++) p[c] += quad[k][c] * w[k];
  for (int c = 0; c < 3; c++) EXPECT_NEAR(p[c], target[c], 1e-5);
}

}  // namespace

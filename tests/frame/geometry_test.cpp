// Segment against plane and triangle: which side a segment must start on, what counts as
// a crossing at the boundaries, and the point-to-segment distance.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/mathlib.h"

using namespace qv;

namespace {

// Set outside the 0 to 1 range a crossing can produce and away from the 0 an in-plane segment
// stores, so each kind of miss shows in t alone.
const float untouched = 7.5f;  // t before the call; a miss before the last step keeps it

// The plane y = 1 through q = (5, 1, -3); its normal is not of unit length.
const float planen[3] = {0, 2, 0};
// The fraction must not depend on the normal's length: front to back goes from y = 2 to y = -2 and
// meets y = 1 at (2 - 1) / (2 + 2) = 0.25 of the way.
const float planeq[3] = {5, 1, -3};

}  // namespace

// One-sided, a hit needs the start in front (y above 1) or on the plane and the end behind or on
// it, never both ends on it; the two-sided form also takes the mirrored cases.
TEST(GeometryPlane, SidednessAndBoundaries) {
  struct testcase {
    const char *name;
    float p0[3], p1[3];
    int onesided, twosided;
    // 0 when only the start touches the plane, 1 when only the end does.
    float t;  // the fraction on a hit
  } cases[] = {
      {"front to back", {0, 2, 0}, {0, -2, 0}, 1, 1, 0.25f},
      {"back to front", {0, 0, 0}, {0, 4, 0}, 0, 1, 0.25f},
      {"both in front", {0, 2, 0}, {3, 5, 1}, 0, 0, 0},
      {"both behind", {0, 0, 0}, {3, -5, 1}, 0, 0, 0},
      {"start in plane, end behind", {1, 1, 1}, {1, 0, 1}, 1, 1, 0},
      {"start in front, end in plane", {1, 3, 1}, {2, 1, 2}, 1, 1, 1},
      {"start in plane, end in front", {1, 1, 1}, {1, 2, 1}, 0, 1, 0},
      {"start behind, end in plane", {1, 0, 1}, {1, 1, 1}, 0, 1, 1},
      {"lying in the plane", {-4, 1, 2}, {6, 1, 9}, 0, 0, 0},
  };
  for (const testcase &c : cases) {
    SCOPED_TRACE(c.name);
    // Such a segment misses in both forms yet still changes t, so the miss check below must know
    // it.
    const bool inplane = c.p0[1] == 1 && c.p1[1] == 1;
    for (int twosided = 0; twosided < 2; twosided++) {
      SCOPED_TRACE(twosided ? "segmentplane2" : "segmentplane");
      // Filled with 99 so a hit that leaves the point unwritten fails the component checks.
      float hit[3] = {99, 99, 99}, t = untouched;
      int result = twosided ? segmentplane2(hit, planen, &t, c.p0, c.p1, planeq)
                            : segmentplane(hit, planen, &t, c.p0, c.p1, planeq);
      int expected = twosided ? c.twosided : c.onesided;
      EXPECT_EQ(expected, result);
      if (expected) {
        // Front to back must give the point (0, 2 - 4 * 0.25, 0) = (0, 1, 0).
        EXPECT_FLOAT_EQ(c.t, t);
        for (int i = 0; i < 3; i++)
          EXPECT_FLOAT_EQ(c.p0[i] + (c.p1[i] - c.p0[i]) * c.t, hit[i]) << "component " << i;
      } else {
        // A miss decided by the sides leaves t alone; a segment in the plane gets as far
        // as storing the start's distance, 0.
        EXPECT_EQ(inplane ? 0.0f : untouched, t);
      }
    }
  }
}

// Distances along n are 2 + 2 + 2 - 3 = 3 and -3 - 3 - 3 - 3 = -6, so t = 3 / 9 = 1/3 and each
// coordinate is 2 - 3 / 3 = 1; near-equality because 1/3 has no exact float.
TEST(GeometryPlane, FractionForASlantedPlane) {
  // Plane x + y + z = 3 through (1, 1, 1); the segment crosses it a third of the way along.
  const float n[3] = {1, 1, 1}, q[3] = {1, 1, 1};
  const float p0[3] = {2, 2, 2}, p1[3] = {-1, -1, -1};
  float hit[3], t = untouched;
  ASSERT_EQ(1, segmentplane(hit, n, &t, p0, p1, q));
  EXPECT_NEAR(1.0f / 3, t, 1e-6f);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(1.0f, hit[i], 1e-6f);
}

// Points on an edge or a vertex count as inside in every variant, while stepping 0.01 or 0.1 past
// the border misses.
TEST(GeometryTriangle, InsideEdgesAndVerticesFromTheFront) {
  // Normal (0, 1, 0) by trianglenormal's winding; segments come down from y = 2 to y = -2.
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 0, 1};
  float n[3];
  trianglenormal(n, a, b, c);
  struct testcase {
    const char *name;
    float x, z;
    int expected;
  } cases[] = {
      {"inside", 0.25f, 0.25f, 1},
      {"vertex a", 0, 0, 1},
      {"vertex b", 1, 0, 1},
      {"vertex c", 0, 1, 1},
      {"on edge a-b", 0.5f, 0, 1},
      {"on edge b-c", 0.5f, 0.5f, 1},
      {"on edge c-a", 0, 0.5f, 1},
      {"beyond edge a-b", 0.5f, -0.01f, 0},
      {"beyond edge b-c", 0.5f, 0.51f, 0},
      {"beyond edge c-a", -0.01f, 0.5f, 0},
      {"past vertex b", 1.1f, 0, 0},
  };
  for (const testcase &tc : cases) {
    SCOPED_TRACE(tc.name);
    const float p0[3] = {tc.x, 2, tc.z}, p1[3] = {tc.x, -2, tc.z};
    // Variant 0 is segmenttriangle, 1 and 2 are segmenttriangle2 with last argument 0 and 1; all
    // must agree because each segment starts on the front.
    for (int variant = 0; variant < 3; variant++) {
      float hit[3] = {99, 99, 99}, t = untouched;
      int result = variant == 0 ? segmenttriangle(hit, n, &t, p0, p1, a, b, c)
                                : segmenttriangle2(hit, n, &t, p0, p1, a, b, c, variant - 1);
      EXPECT_EQ(tc.expected, result) << "variant " << variant;
      if (result) {
        // y falls from 2 to -2 and the triangle lies at y = 0, so t = 2 / 4 = 0.5.
        EXPECT_FLOAT_EQ(0.5f, t);
        EXPECT_FLOAT_EQ(tc.x, hit[0]);
        EXPECT_FLOAT_EQ(0.0f, hit[1]);
        EXPECT_FLOAT_EQ(tc.z, hit[2]);
      }
    }
  }
}

TEST(GeometryTriangle, SidednessFollowsTheWinding) {
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 0, 1};
  const float above[3] = {0.2f, 1, 0.2f}, below[3] = {0.2f, -1, 0.2f};
  float up[3], down[3], hit[3], t;
  trianglenormal(up, a, b, c);
  // Swapping b and c flips the normal downward, making below the front for the a c b cases.
  trianglenormal(down, a, c, b);

  struct testcase {
    const char *name;
    const float *n;
    const float *v1, *v2;  // second and third corner
    const float *p0, *p1;
    int onesided, twosided;
  } cases[] = {
      {"a b c from above", up, b, c, above, below, 1, 1},
      {"a b c from below", up, b, c, below, above, 0, 1},
      {"a c b from above", down, c, b, above, below, 0, 1},
      {"a c b from below", down, c, b, below, above, 1, 1},
  };
  for (const testcase &tc : cases) {
    SCOPED_TRACE(tc.name);
    // Only the return is checked; with last argument 0 segmenttriangle2 matches segmenttriangle,
    // with 1 it hits from either side.
    EXPECT_EQ(tc.onesided, segmenttriangle(hit, tc.n, &t, tc.p0, tc.p1, a, tc.v1, tc.v2));
    EXPECT_EQ(tc.onesided, segmenttriangle2(hit, tc.n, &t, tc.p0, tc.p1, a, tc.v1, tc.v2, 0));
    EXPECT_EQ(tc.twosided, segmenttriangle2(hit, tc.n, &t, tc.p0, tc.p1, a, tc.v1, tc.v2, 1));
  }
}

TEST(GeometryTriangle, TiltedTrianglesCentroidHitsAndOutsideEachEdgeMisses) {
  const float triangles[][3][3] = {
      {{1, 2, 3}, {4, 2.5f, 1}, {2, 6, -1}},
      {{-3, 0, 0}, {0, 5, 5}, {2, -1, 4}},
      {{10, 10, 10}, {10, 11, 10}, {10.5f, 10, 12}},
  };
  for (const auto &tri : triangles) {
    const float *a = tri[0], *b = tri[1], *c = tri[2];
    float n[3], centre[3], p0[3], p1[3], hit[3], t;
    trianglenormal(n, a, b, c);
    for (int i = 0; i < 3; i++) centre[i] = (a[i] + b[i] + c[i]) / 3;
    // Ends sit the same distance either side of the centroid along n, so t is 0.5 whatever the
    // length of n.
    vectormultiplyadd(p0, centre, n, 2);
    vectormultiplyadd(p1, centre, n, -2);
    EXPECT_EQ(1, segmenttriangle(hit, n, &t, p0, p1, a, b, c));
    EXPECT_NEAR(0.5f, t, 1e-5f);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(centre[i], hit[i], 1e-5f);
    // The same segment reversed comes from behind.
    EXPECT_EQ(0, segmenttriangle(hit, n, &t, p1, p0, a, b, c));
    EXPECT_EQ(1, segmenttriangle2(hit, n, &t, p1, p0, a, b, c, 1));

    // Mirror the centre through the middle of each edge: that point is outside.
    const float *corners[4] = {a, b, c, a};
    // Each mirrored point is 2 * midpoint - centre: for a = (0, 0, 0), b = (3, 0, 0), c = (0, 3,
    // 0) the centre is (1, 1, 0) and edge a-b gives (2, -1, 0), just past that edge.
    for (int e = 0; e < 3; e++) {
      float outside[3];
      for (int i = 0; i < 3; i++)
        outside[i] = corners[e][i] + corners[e + 1][i] - centre[i];
      vectormultiplyadd(p0, outside, n, 2);
      vectormultiplyadd(p1, outside, n, -2);
      EXPECT_EQ(0, segmenttriangle(hit, n, &t, p0, p1, a, b, c)) << "edge " << e;
      // Reversed and two-sided, so the miss can only come from lying outside.
      EXPECT_EQ(0, segmenttriangle2(hit, n, &t, p1, p0, a, b, c, 1)) << "edge " << e;
    }
  }
}

// Points past either end measure to that end: beyond b, (7, 4, 0) is 3 and 4 away from (4, 0, 0),
// giving 5; with a equal to b it is the distance to that single point.
TEST(GeometryPointSegment, Distance) {
  struct testcase {
    const char *name;
    float a[3], b[3], p[3];
    float expected;
  } cases[] = {
      {"beside the middle", {0, 0, 0}, {4, 0, 0}, {2, 3, 0}, 3},
      {"beside, slanted segment", {0, 0, 0}, {2, 2, 0}, {0, 2, 0}, float(std::sqrt(2.0))},
      {"beside, off axis", {1, 1, 1}, {1, 1, 11}, {4, 5, 6}, 5},
      {"beyond b", {0, 0, 0}, {4, 0, 0}, {7, 4, 0}, 5},
      {"level with b", {0, 0, 0}, {4, 0, 0}, {4, 2, 0}, 2},
      {"before a", {0, 0, 0}, {4, 0, 0}, {-3, 0, 4}, 5},
      {"level with a", {0, 0, 0}, {4, 0, 0}, {0, 0, -6}, 6},
      {"a equals b", {1, 1, 1}, {1, 1, 1}, {1, 4, 5}, 5},
      {"on the segment", {0, 0, 0}, {4, 0, 0}, {1.5f, 0, 0}, 0},
  };
  for (const testcase &c : cases)
    EXPECT_NEAR(c.expected, pointsegmentdistance(c.a, c.b, c.p), 1e-5f) << c.name;
}

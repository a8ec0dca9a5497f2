// The railway: the loop's shape, its branch flags, the segment geometry, the ray casts
// and the wheel contacts of a train.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/mathlib.h"
#include "physics/physics.h"
#include "vehicles/vehicles.h"
#include "world/city.h"
#include "world/railway.h"
#include "world/world.h"

using namespace qv;

namespace {

class railwayfixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (float &h : landscape.heights) h = 100.0f;
    landscape.origin[0] = -4096;
    landscape.origin[1] = 0;
    landscape.origin[2] = -4096;
    createrailway(railwaystart);
  }
  // The middle of a segment's start edge and of its end edge.
  static void startmid(float *out, int s) {
    const railwaysegment &g = railwaysegments[s];
    for (int k = 0; k < 3; k++) out[k] = (g.vertices[0][k] + g.vertices[8][k]) * 0.5f;
  }
  static void endmid(float *out, int s) {
    const railwaysegment &g = railwaysegments[s];
    for (int k = 0; k < 3; k++) out[k] = (g.vertices[7][k] + g.vertices[15][k]) * 0.5f;
  }
};

void expectnear3(const float *v, float x, float y, float z, float tolerance) {
  EXPECT_NEAR(v[0], x, tolerance);
  EXPECT_NEAR(v[1], y, tolerance);
  EXPECT_NEAR(v[2], z, tolerance);
}

TEST_F(railwayfixture, loopofhundredeighteensegmentsclosesonitself) {
  ASSERT_EQ(numofrailwaysegments, numrailwaysegments);
  float p[3];
  startmid(p, 0);
  expectnear3(p, 448, 24, 615, 1e-3f);
  endmid(p, 0);
  expectnear3(p, 480, 24, 615, 1e-3f);
  endmid(p, 117);
  expectnear3(p, 448, 24, 615, 1e-2f);
  // The first track ends at x 2016; the crossover lands about 3.92 further +z.
  endmid(p, 48);
  expectnear3(p, 2016, 24, 615, 1e-2f);
  endmid(p, 50);
  EXPECT_NEAR(p[0], 2079.9f, 0.1f);
  EXPECT_NEAR(p[2], 618.9f, 0.1f);
  // The western siding ends at x 192, the loop's way back starts at x 384.
  endmid(p, 115);
  expectnear3(p, 192, 24, 615, 1e-2f);
  startmid(p, 116);
  expectnear3(p, 384, 24, 615, 1e-2f);
  // Every consecutive pair within a run of track joins up.
  for (int s = 0; s + 1 < numofrailwaysegments; s++) {
    if (s + 1 == 57 || s + 1 == 116) continue;  // the runs that restart at a branch point
    float a[3], b[3];
    endmid(a, s);
    startmid(b, s + 1);
    EXPECT_LT(distance(a, b), 1e-2f) << "segment " << s;
  }
}

TEST_F(railwayfixture, branchflagsmarkthecrossoversandsidingstarts) {
  for (int s = 0; s < numofrailwaysegments; s++) {
    int expected = 0;
    if (s == 50 || s == 116) expected = railwayskipbranch0;
    if (s == 57 || s == 109) expected = railwayskipbranch1;
    EXPECT_EQ(railwaysegments[s].flags, expected) << "segment " << s;
    EXPECT_EQ(railwaysegments[s].kind, 0);
  }
  EXPECT_EQ(railwaysidings[0], 51);
  EXPECT_EQ(railwaysidings[1], 110);
}

TEST_F(railwayfixture, stoppointsandarrivalarea) {
  expectnear3(railwaysegments[60].centre, 1967.88f, 24, 618.92f, 0.02f);
  expectnear3(tracknodes[0].position, 1967.88f, 24, 618.92f, 0.02f);
  for (int k = 0; k < 3; k++) EXPECT_EQ(tracknodes[1].position[k], railwaysegments[106].centre[k]);
  expectnear3(spawnarea.position, 1967.88f, 26, 622.92f, 0.02f);
  expectnear3(spawnarea.size, 16, 4, 16, 0);
}

TEST_F(railwayfixture, segmenthasabedfacingupandtwowalls) {
  const railwaysegment &g = railwaysegments[3];
  ASSERT_EQ(g.vertexcount, 32);
  ASSERT_EQ(g.trianglecount, 42);
  for (int t = 0; t < 14; t++) {
    float n[3];
    trianglenormal(n, g.vertices[g.triangles[t][0]], g.vertices[g.triangles[t][1]], g.vertices[g.triangles[t][2]]);
    EXPECT_GT(n[1], 0.99f) << "bed triangle " << t;
  }
  for (int t = 14; t < 42; t++) {
    float n[3];
    trianglenormal(n, g.vertices[g.triangles[t][0]], g.vertices[g.triangles[t][1]], g.vertices[g.triangles[t][2]]);
    EXPECT_LT(std::fabs(n[1]), 1e-3f) << "wall triangle " << t;
  }
  // The raised rows lie 0.5 above the edges; the box holds them all.
  for (int v = 0; v < 16; v++) EXPECT_EQ(g.vertices[v + 16][1], g.vertices[v][1] + 0.5f);
  EXPECT_NEAR(g.boxmin[1], 24.0f, 1e-4f);
  EXPECT_NEAR(g.boxmax[1], 24.5f, 1e-4f);
}

TEST_F(railwayfixture, onlysegmentsoutsidetheplateaucuttheterrain) {
  // 1536 lies at column (1536 + 4096) / 8 = 704; the first track stays inside the city.
  EXPECT_EQ(landscape.heights[(615 + 4096) / 8 * landscapesize + (1500 + 4096) / 8], 100.0f);
  int row = int((615.0f + 4096) / 8), column = int((1700.0f + 4096) / 8);
  EXPECT_EQ(landscape.heights[row * landscapesize + column], 23.75f);

  for (float &h : landscape.heights) h = 100.0f;
  numofrailwaysegments = 0;
  const float west[4][3] = {{1000, 30, 11}, {1000, 30, 9}, {1032, 30, 9}, {1032, 30, 11}};
  ASSERT_EQ(addrailwaysegment(west), 0);
  for (float h : landscape.heights) ASSERT_EQ(h, 100.0f);
}

TEST_F(railwayfixture, raycastsfindbedandwallsnearby) {
  const railwaysegment &g = railwaysegments[2];
  float from[3] = {g.centre[0], 26, g.centre[2]}, to[3] = {g.centre[0], 23, g.centre[2]};
  ASSERT_EQ(raycastrailwaysegment(from, to, 2), 1);
  EXPECT_NEAR(railwaycontact.point[1], 24, 1e-4f);
  EXPECT_NEAR(railwaycontact.normal[1], 1, 1e-4f);
  EXPECT_NEAR(railwaycontact.fraction, 2.0f / 3, 1e-4f);
  EXPECT_EQ(raycastrailwaysides(from, to, 2), 0);

  // Across the track, from the middle through the +z wall.
  float in[3] = {g.centre[0], 24.25f, g.centre[2]}, out[3] = {g.centre[0], 24.25f, g.centre[2] + 3};
  EXPECT_EQ(raycastrailwaysides(in, out, 2), 1);
  EXPECT_NEAR(railwaycontact.point[2], g.centre[2] + 1, 1e-3f);

  // A start more than 64 away along one axis tests nothing, even if the ray would hit.
  float far[3] = {g.centre[0] - 65, 26, g.centre[2]};
  EXPECT_EQ(raycastrailwaysegment(far, to, 2), 0);
  EXPECT_EQ(raycastrailwaysegment(from, to, -1), 0);
  EXPECT_EQ(raycastrailwaysegment(from, to, numofrailwaysegments), 0);
}

// A bogie with four wheel particles at the given height, centred over a point of the track.
class traincontactfixture : public railwayfixture {
 protected:
  void SetUp() override {
    railwayfixture::SetUp();
    numofparticles = 0;
    numofbonds = 0;
  }
  int placebogie(float x, float z, float wheely) {
    object &o = objects[7];
    o = object();
    o.active = 1;
    o.position[0] = x;
    o.position[1] = 25.5f;
    o.position[2] = z;
    const float offsets[4][2] = {{-1, -0.5f}, {1, -0.5f}, {-1, 0.5f}, {1, 0.5f}};
    o.numofparticles = 4;
    for (int k = 0; k < 4; k++) {
      float p[3] = {x + offsets[k][0], wheely, z + offsets[k][1]};
      o.particles[k] = createparticle(0, p, nullptr, 1, 7);
    }
    o.boundsmin[0] = x - 1.5f;
    o.boundsmin[1] = wheely;
    o.boundsmin[2] = z - 1;
    o.boundsmax[0] = x + 1.5f;
    o.boundsmax[1] = 26;
    o.boundsmax[2] = z + 1;
    return 7;
  }
};

TEST_F(traincontactfixture, wheelbelowthebedgetsacappedcontact) {
  int o = placebogie(600, 615, 24 - 0.4f);
  int before = numofbonds;
  EXPECT_EQ(railwaycontacts(o, 0) >= 0, true);
  ASSERT_EQ(numofbonds - before, 4);  // one bed contact per wheel, no wall contact
  for (int b = before; b < numofbonds; b++) {
    const bond &c = bonds[b];
    EXPECT_EQ(c.type, bondparticlelevel);
    EXPECT_EQ(c.life, 1);
    EXPECT_FLOAT_EQ(c.depth, 0.25f);
    EXPECT_EQ(c.stiffness, 0.015625f);
    EXPECT_EQ(c.strength, 0.25f);
    EXPECT_NEAR(c.normal[1], 1, 1e-5f);
    EXPECT_EQ(c.friction, 0.0f);
    EXPECT_EQ(c.mask, 0);
  }
  // Shallower than the cap keeps its own depth.
  numofbonds = 0;
  numofparticles = 0;
  o = placebogie(600, 615, 24 - 0.1f);
  railwaycontacts(o, 0);
  ASSERT_GT(numofbonds, 0);
  EXPECT_NEAR(bonds[0].depth, 0.1f, 1e-5f);
}

TEST_F(traincontactfixture, wheelsabovethetrackgetnothing) {
  int o = placebogie(600, 615, 24.2f);
  EXPECT_EQ(railwaycontacts(o, 0), -1);
  EXPECT_EQ(numofbonds, 0);
  EXPECT_EQ(railwaycontacts(-1, 0), -1);
  EXPECT_EQ(railwaycontacts(maxobjects, 0), -1);
}

TEST_F(traincontactfixture, branchchoicepicksthetrack) {
  // Over the start of the second track, where the crossover (flag 4) and segment 57
  // (flag 2) overlap.
  const float *c = railwaysegments[57].centre;
  int o = placebogie(c[0], c[2], c[1] - 0.2f);
  EXPECT_EQ(railwaycontacts(o, 0), 57);
  numofbonds = 0;
  EXPECT_NE(railwaycontacts(o, 1), 57);
  // The crossover back west: segment 109 is ignored on branch 1.
  numofparticles = 0;
  numofbonds = 0;
  const float *d = railwaysegments[109].centre;
  o = placebogie(d[0], d[2], d[1] - 0.2f);
  EXPECT_EQ(railwaycontacts(o, 0), 109);
  EXPECT_NE(railwaycontacts(o, 1), 109);
}

TEST_F(traincontactfixture, fullbondtabledropsthecontacts) {
  int o = placebogie(600, 615, 23.8f);
  numofbonds = maxbonds;
  EXPECT_GE(railwaycontacts(o, 0), 0);
  EXPECT_EQ(numofbonds, maxbonds);
}

}  // namespace

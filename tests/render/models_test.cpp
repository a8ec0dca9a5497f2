// Render models on the processor: the primitives, finishmodel's normals, adjacency and
// shadow fins (whose extruded volumes must be closed), the sphere levels, the rails and
// the vehicle models built from an object type and from the catalogue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "frame/mathlib.h"
#include "render/citybuild.h"
#include "render/models.h"
#include "render/primitives.h"
#include "render/renderlocal.h"
#include "render/shadowfins.h"
#include "tests/render/closedvolume.h"
#include "vehicles/vehicles.h"
#include "world/blocks.h"
#include "world/railway.h"

using namespace qv;

namespace {

const float origin[3] = {0, 0, 0};
const int testmodel = 500;

// ---------------------------------------------------------------------------
// Primitive counts.

struct primitivecase {
  const char *name;
  void (*build)();
  int vertices, triangles, quads;
};

float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void quadthen(void (*op)(int)) {
  addquadbox(origin, 1, 1, 1);
  op(5);
}

const primitivecase primitivecases[] = {
    {"addbox", [] { addbox(origin, 1, 2, 3); }, 8, 12, 0},
    {"addorientedbox", [] { addorientedbox(origin, identity, 1, 1, 1, 5); }, 8, 20, 0},
    {"addcylinder", [] { addcylinder(origin, identity, 1, 2); }, 34, 64, 0},
    {"addbevelbox",
     [] {
       addbox(origin, 1, 1, 1);
       const int corners[8] = {0, 1, 2, 3, 4, 5, 6, 7};
       addbevelbox(corners);
     },
     8 + 24, 12 + 82, 0},
    {"addquadbox", [] { addquadbox(origin, 1, 2, 3); }, 8, 0, 6},
    {"extrudequad", [] { quadthen([](int q) { const float o[3] = {0, 1, 0}; extrudequad(q, o); }); }, 12, 0, 10},
    {"extrudequadscaled",
     [] { quadthen([](int q) { const float o[3] = {0, 1, 0}; extrudequadscaled(q, o, 0.5f, 1, 0.5f); }); }, 12, 0, 10},
    {"insetquad", [] { quadthen(insetquad); }, 12, 0, 10},
    {"addroundboss", [] { quadthen(addroundboss); }, 17, 20, 5},
    {"addpointedbox", [] { addpointedbox(origin, 1, 1, 1); }, 10, 6, 5},
};

TEST(primitives, VertexTriangleAndQuadCounts) {
  for (const primitivecase &k : primitivecases) {
    SCOPED_TRACE(k.name);
    resetmodelbuild();
    k.build();
    EXPECT_EQ(k.vertices, modelbuildlists.vertexcount);
    EXPECT_EQ(k.triangles, modelbuildlists.trianglecount);
    EXPECT_EQ(k.quads, modelbuildlists.quadcount);
    EXPECT_EQ(0, modelbuildlists.overflow);
  }
}

TEST(primitives, CylinderSpansZAndTurnsWithItsRotation) {
  resetmodelbuild();
  addcylinder(origin, identity, 0.5f, 2);
  float lo = 1e9f, hi = -1e9f;
  for (int i = 0; i < modelbuildlists.vertexcount; i++) {
    lo = fminf(lo, modelbuildlists.vertices[i].position[2]);
    hi = fmaxf(hi, modelbuildlists.vertices[i].position[2]);
  }
  EXPECT_FLOAT_EQ(-2, lo);
  EXPECT_FLOAT_EQ(0, hi);
  // A quarter turn about y lays it along x.
  float turn[9];
  identitymatrix(turn);
  rotatematrixaroundaxis(turn, turn + 3, 3.14159265f / 2);
  resetmodelbuild();
  addcylinder(origin, turn, 0.5f, 2);
  for (int i = 0; i < modelbuildlists.vertexcount; i++) EXPECT_NEAR(0, modelbuildlists.vertices[i].position[2], 0.5001f);
  EXPECT_NEAR(2, fabsf(modelbuildlists.vertices[33].position[0]), 1e-5f);
}

TEST(primitives, HermiteEndsAndTangents) {
  const float p0[3] = {0, 0, 0}, m0[3] = {1, 0, 0}, p1[3] = {2, 2, 0}, m1[3] = {0, 3, 0};
  float out[3];
  hermite(out, 0, p0, m0, p1, m1);
  EXPECT_FLOAT_EQ(0, out[0]);
  hermite(out, 1, p0, m0, p1, m1);
  EXPECT_FLOAT_EQ(2, out[0]);
  EXPECT_FLOAT_EQ(2, out[1]);
  hermite(out, 0.5f, p0, m0, p1, m1);
  EXPECT_FLOAT_EQ(0.5f * 0 + 0.125f * 1 + 0.5f * 2 - 0.125f * 0, out[0]);
  EXPECT_FLOAT_EQ(0.5f * 2 - 0.125f * 3, out[1]);
}

TEST(primitives, OverflowAbandonsTheModelWithALogLine) {
  resetmodelbuild();
  for (int i = 0; i < maxmodelbuildvertices / 8 + 1; i++) addbox(origin, 1, 1, 1);
  EXPECT_EQ(1, modelbuildlists.overflow);
  EXPECT_EQ(maxmodelbuildvertices, modelbuildlists.vertexcount);
  int logged = renderlogcount;
  finishmodel(testmodel, 0);
  EXPECT_EQ(logged + 1, renderlogcount);
  EXPECT_EQ(0, models[testmodel].trianglecount);
  EXPECT_EQ(nullptr, models[testmodel].vertices);
  // A triangle naming a vertex that does not exist is refused the same way.
  resetmodelbuild();
  addmodelvertex(0, 0, 0);
  addmodeltriangle(0, 0, 7, tagflat);
  finishmodel(testmodel, 0);
  EXPECT_EQ(logged + 2, renderlogcount);
  EXPECT_EQ(0, models[testmodel].trianglecount);
}

TEST(primitives, ModelsBeyondThreeThousandTrianglesAreKeptWhole) {
  resetmodelbuild();
  for (int i = 0; i < 400; i++) {
    const float centre[3] = {float(i) * 3, 0, 0};
    addbox(centre, 1, 1, 1);  // 4800 triangles
  }
  finishmodel(testmodel, 1);
  ASSERT_EQ(4800, models[testmodel].trianglecount);
  const float *last = models[testmodel].vertices + (4800 * 3 - 1) * modelfloatspervertex;
  EXPECT_NEAR(399 * 3, last[0], 1.0001f);
}

// ---------------------------------------------------------------------------
// finishmodel.

TEST(finishmodel, NormalsAdjacencyAndFinsOfABox) {
  resetmodelbuild();
  addbox(origin, 1, 1, 1);
  finishmodel(testmodel, 0);
  const model &m = models[testmodel];
  ASSERT_EQ(12, m.trianglecount);
  EXPECT_EQ(8, m.floatspervertex);
  for (int t = 0; t < 12; t++) {
    for (int e = 0; e < 3; e++) EXPECT_GE(m.neighbours[t * 3 + e], 0);
    for (int k = 0; k < 3; k++) EXPECT_EQ(t * 3 + k, m.indices[t * 3 + k]);
    // Flat tags: every corner carries the outward face normal.
    const float *n = m.trianglenormals + t * 3;
    const float *p = m.vertices + t * 3 * 8;
    EXPECT_GT(dot3(n, p), 0) << "normals point out of the box";
    for (int k = 0; k < 3; k++) EXPECT_EQ(0, memcmp(n, m.vertices + (t * 3 + k) * 8 + 5, sizeof(float) * 3));
  }
  // Two outer edges per triangle get fins (the diagonal joins coplanar halves), plus caps.
  EXPECT_EQ(12 * (6 + 2 * 6), m.fincount);
  EXPECT_EQ(m.fincount, finscratch.count);
}

TEST(finishmodel, SharedEdgesNeedOppositeDirections) {
  resetmodelbuild();
  // Two triangles over the same edge (0,1): opposite ways, then the same way.
  addmodelvertex(0, 0, 0);
  addmodelvertex(1, 0, 0);
  addmodelvertex(0, 1, 0);
  addmodelvertex(0, -1, 0);
  addmodelvertex(1.00005f, 0, 0);  // coincident with vertex 1 within the tolerance
  addmodeltriangle(0, 1, 2, tagflat);
  addmodeltriangle(4, 0, 3, tagflat);
  addmodeltriangle(0, 1, 3, tagflat);
  finishmodel(testmodel, 1);
  const model &m = models[testmodel];
  EXPECT_EQ(1, m.neighbours[0 * 3 + 0]);
  EXPECT_EQ(0, m.neighbours[1 * 3 + 0]);
  EXPECT_EQ(-1, m.neighbours[2 * 3 + 0]) << "an edge is linked to its first partner only";
  // Open edges always carry a fin; the coplanar pair shares one without: 18 + 18 + 24.
  EXPECT_EQ(60, m.fincount);
}

TEST(finishmodel, NormalTagsAndTheFlatFlag) {
  resetmodelbuild();
  addmodelvertex(0, 0, 0);
  addmodelvertex(1, 0, 0);
  addmodelvertex(0, 0, -1);
  for (int i = 0; i < 3; i++) modelbuildlists.vertices[i].normal[0] = float(i + 1);
  addmodeltriangle(0, 1, 2, tagsmooth);
  addmodeltriangle(0, 1, 2, 1);
  finishmodel(testmodel, 0);
  const float *v = models[testmodel].vertices;
  EXPECT_EQ(1, v[5]);
  EXPECT_EQ(2, v[8 + 5]);
  EXPECT_EQ(3, v[16 + 5]);
  for (int k = 0; k < 3; k++) EXPECT_EQ(2, v[(3 + k) * 8 + 5]);
  // Flat: the triangle normal (c - a) x (b - a) = -y everywhere.
  resetmodelbuild();
  addmodelvertex(0, 0, 0);
  addmodelvertex(1, 0, 0);
  addmodelvertex(0, 0, -1);
  addmodeltriangle(0, 1, 2, tagsmooth);
  finishmodel(testmodel, 1);
  EXPECT_FLOAT_EQ(-1, models[testmodel].vertices[6]);
}

// ---------------------------------------------------------------------------
// The extruded fins form a closed volume.

using point = std::tuple<float, float, float>;

// Extrudes the fin scratch for one light direction as the shadowproject program does and
// checks that the surviving triangles pair every directed edge with its reverse exactly
// once (a closed 2-manifold), or with `touching` as often as the reverse (closed volumes
// that may meet along edges); returns the signed volume (0 when not closed).
double extrudedvolume(const float *light, bool touching, std::string *why) {
  std::map<std::pair<point, point>, int> edges;
  double volume = 0;
  int survivors = 0;
  for (int64_t i = 0; i + 2 < finscratch.count; i += 3) {
    float p[3][3];
    bool collapsed = false;
    for (int k = 0; k < 3; k++) {
      const shadowfin &f = finscratch.fins[i + k];
      collapsed = collapsed || dot3(f.t0, light) < 0 || dot3(f.t1, light) >= 0;
      extrudefin(p[k], f, light, 1);
    }
    if (collapsed) continue;
    survivors++;
    for (int k = 0; k < 3; k++) {
      const float *a = p[k], *b = p[(k + 1) % 3];
      edges[{point(a[0], a[1], a[2]), point(b[0], b[1], b[2])}]++;
    }
    volume += (double(p[0][0]) * (double(p[1][1]) * p[2][2] - double(p[1][2]) * p[2][1]) -
               double(p[0][1]) * (double(p[1][0]) * p[2][2] - double(p[1][2]) * p[2][0]) +
               double(p[0][2]) * (double(p[1][0]) * p[2][1] - double(p[1][1]) * p[2][0])) / 6;
  }
  if (survivors == 0) {
    *why = "nothing survives";
    return 0;
  }
  for (const auto &e : edges) {
    if (e.second != 1 && !touching) {
      *why = "an edge is used twice the same way";
      return 0;
    }
    auto back = edges.find({e.first.second, e.first.first});
    if (back == edges.end() || back->second != e.second) {
      *why = "an edge has no partner";
      return 0;
    }
  }
  return volume;
}

void expectclosedvolumes(const char *what, bool touching) {
  std::mt19937 random(19);
  std::normal_distribution<float> gauss;
  int positive = 0, negative = 0;
  for (int i = 0; i < 2000; i++) {
    float d[3] = {gauss(random), gauss(random), gauss(random)}, light[3];
    normalize(light, d);
    std::string why;
    double volume = extrudedvolume(light, touching, &why);
    ASSERT_NE(0, volume) << what << ": " << why << " for light (" << light[0] << ", " << light[1] << ", "
                         << light[2] << ")";
    (volume > 0 ? positive : negative)++;
  }
  EXPECT_TRUE(positive == 0 || negative == 0) << what << ": " << positive << " positive, " << negative << " negative";
}

TEST(finvolumes, BoxIsClosedForEverySunDirection) {
  resetmodelbuild();
  const float centre[3] = {0.25f, -0.5f, 1};
  addbox(centre, 1, 0.5f, 2);
  finishmodel(testmodel, 0);
  expectclosedvolumes("box", false);
}

// A small car: a body box of points 0..7, cabin points 12..19 (the truck's frame), a
// derived point, a triangle and a glass side.
objecttype &testvehicle() {
  static objecttype t;
  t = {};
  t.numofpoints = 20;
  auto put = [&](int i, const float *p) { t.points[i] = {p[0], p[1], p[2], 1}; };
  for (int k = 0; k < 8; k++) {
    float p[3];
    boxcorner(p, k, 1, 0.5f, 2);
    put(k, p);
  }
  for (int k = 8; k < 12; k++) {
    const float p[3] = {0, -0.5f, float(k - 10)};
    put(k, p);
  }
  for (int k = 0; k < 8; k++) {
    float p[3];
    boxcorner(p, k, 0.8f, 0.4f, 1);
    p[1] += 0.9f;
    put(12 + k, p);
  }
  t.numofallpoints = 21;
  t.derivedpoints[20] = {{0, 1, 2, 3}, {0.25f, 0.25f, 0.25f, 0.25f}};
  int f = 0;
  for (int face = 0; face < 6; face++) {
    objecttypeface &v = t.faces[f++];
    v.kind = 4;
    for (int k = 0; k < 4; k++) {
      v.corners[k] = boxfaces[face][k];
      v.splitpoints[k] = -1;
    }
    v.glass = face == 4 ? 1 : 0;  // the +x side is glass
  }
  t.faces[4].splitpoints[1] = 1;  // a split corner pulled halfway toward point 1
  t.faces[4].splitfractions[1] = 0.5f;
  t.numoffaces = f;
  return t;
}

void pointof(float *out, const objecttype &t, int i) {
  out[0] = t.points[i].x;
  out[1] = t.points[i].y;
  out[2] = t.points[i].z;
}

TEST(vehiclemodels, GlassQuadsBecomeWindowsInFaceOrder) {
  objecttype &t = testvehicle();
  t.faces[1].glass = 1;
  buildvehiclemodel(testmodel, truck, t);
  const model &m = models[testmodel];
  ASSERT_EQ(2, m.windowcount);
  EXPECT_EQ(1, m.windows[0].face);
  EXPECT_EQ(4, m.windows[1].face);
  // Body quads 4, the frame 82; no glass in the triangle list.
  EXPECT_EQ(4 * 2 + 82, m.trianglecount);
  // Centred on the mean of the 20 points; corners pulled 2.5% toward the centre.
  float centre[3] = {0, 0, 0};
  for (int i = 0; i < 20; i++) {
    float p[3];
    pointof(p, t, i);
    for (int a = 0; a < 3; a++) centre[a] += p[a] / 20;
  }
  float corner[3], c1[3], p1[3];
  pointof(corner, t, boxfaces[1][0]);
  for (int a = 0; a < 3; a++) EXPECT_NEAR((corner[a] - centre[a]) * 0.975f, m.windows[0].corners[0][a], 1e-5f);
  // The split corner of the +x window lies halfway to point 1.
  pointof(c1, t, boxfaces[4][1]);
  pointof(p1, t, 1);
  for (int a = 0; a < 3; a++)
    EXPECT_NEAR((c1[a] + (p1[a] - c1[a]) * 0.5f - centre[a]) * 0.975f, m.windows[1].corners[1][a], 1e-5f);

  // The train keeps its window corners on its faces.
  buildvehiclemodel(testmodel, traincarriage, t);
  for (int a = 0; a < 3; a++) EXPECT_NEAR(corner[a] - centre[a], models[testmodel].windows[0].corners[0][a], 1e-5f);
  EXPECT_EQ(4 * 2, models[testmodel].trianglecount) << "no cabin frame on a train";
  // A type without points leaves its model alone.
  static objecttype none{};
  buildvehiclemodel(testmodel, traincarriage, none);
  EXPECT_EQ(4 * 2, models[testmodel].trianglecount);
}

TEST(vehiclemodels, LastFaceTwoSidedForCars) {
  const objecttype &t = testvehicle();
  buildvehiclemodel(testmodel, towncar, t);
  EXPECT_EQ(5 * 2 + 2 + 82, models[testmodel].trianglecount);
  buildvehiclemodel(testmodel, trailer, t);
  EXPECT_EQ(5 * 2, models[testmodel].trianglecount);
}

// The cabin frame's floor ring carries three triangles on each edge (the frame, the strip
// up to the side, the floor): the floor's edges stay open, so its fins close a volume of
// their own that meets the body's along that ring. Every other edge pairs once.
TEST(finvolumes, VehicleModelIsClosedForEverySunDirection) {
  const objecttype &t = testvehicle();
  buildvehiclemodel(testmodel, trailer, t);  // body only, with a glass hole
  ASSERT_EQ(10, models[testmodel].trianglecount);
  expectclosedvolumes("trailer", false);
  buildvehiclemodel(testmodel, truck, t);  // body and cabin frame
  ASSERT_EQ(10 + 82, models[testmodel].trianglecount);
  expectclosedvolumes("truck", true);
}

// Every vehicle of the catalogue, built from its object type: one window per glass quad,
// in face order, and a processor-built shadow volume that is closed whatever the sun.
class cataloguemodel : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { createobjecttypes(); }
};

TEST_P(cataloguemodel, OneWindowPerGlassQuad) {
  const int type = GetParam();
  const objecttype &t = objecttypes[type];
  ASSERT_GT(t.numofpoints, 0);
  buildobjectmodel(testmodel, type);
  const model &m = models[testmodel];
  EXPECT_EQ(t.numoffaces > 0, m.trianglecount > 0) << t.name << ": " << t.numoffaces << " faces";
  std::vector<int> glass, windows;
  for (int i = 0; i < t.numoffaces; i++)
    if (t.faces[i].kind == 4 && t.faces[i].glass == 1) glass.push_back(i);
  for (int w = 0; w < m.windowcount; w++) windows.push_back(m.windows[w].face);
  EXPECT_EQ(glass, windows) << t.name;
}

TEST_P(cataloguemodel, ShadowVolumeIsClosedForEverySunDirection) {
  const int type = GetParam();
  if (objecttypes[type].numoffaces == 0) return;  // the train bogie: no body to draw
  buildobjectmodel(testmodel, type);
  std::mt19937 random(23);
  std::normal_distribution<float> gauss;
  for (int i = 0; i < 2000; i++) {
    float d[3] = {gauss(random), gauss(random), gauss(random)}, light[3];
    normalize(light, d);
    ASSERT_GT(buildmodelshadowvolume(testmodel, light), 0) << objecttypes[type].name;
    std::string why;
    ASSERT_TRUE(qvtest::closedvolume(&why)) << objecttypes[type].name << ": " << why << " for light ("
                                            << light[0] << ", " << light[1] << ", " << light[2] << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(vehicles, cataloguemodel, ::testing::Range(0, int(numofvehicletypes)));

// ---------------------------------------------------------------------------
// Props, wheels, spheres and rails.

TEST(worldmodels, SphereLevels) {
  buildspheres();
  int vertices = 6, triangles = 8;
  for (int level = 0; level < numspherelevels; level++) {
    SCOPED_TRACE(level);
    const spherelevel &s = spherelevels[level];
    EXPECT_EQ(vertices, s.vertexcount);
    EXPECT_EQ(triangles, s.trianglecount);
    for (int i = 0; i < s.vertexcount; i++) {
      const float *v = s.vertices + i * 3;
      ASSERT_NEAR(1, sqrtf(dot3(v, v)), 1e-5f) << i;
    }
    for (int i = 0; i < s.trianglecount * 3; i++) ASSERT_LT(s.triangles[i], s.vertexcount);
    vertices += 3 * triangles;
    triangles *= 4;
  }
  EXPECT_EQ(30, spherelevels[1].vertexcount);
  EXPECT_EQ(128, spherelevels[2].trianglecount);
  EXPECT_EQ(131070, spherelevels[7].vertexcount);
  EXPECT_EQ(131072, spherelevels[7].trianglecount);
}

TEST(worldmodels, StraightRailsAndFlaggedSegments) {
  railwaysegment saved = railwaysegments[0];
  int savedcount = numofrailwaysegments;
  railwaysegment &s = railwaysegments[0];
  s = railwaysegment{};
  s.vertexcount = 16;
  for (int j = 0; j < 8; j++) {
    s.vertices[2 * j][0] = float(j);
    s.vertices[2 * j][2] = -1;
    s.vertices[2 * j + 1][0] = float(j);
    s.vertices[2 * j + 1][2] = 1;
  }
  s.trianglecount = 14;
  for (int j = 0; j < 7; j++) {
    int l0 = 2 * j, r0 = 2 * j + 1, l1 = 2 * j + 2, r1 = 2 * j + 3;
    const int a[3] = {l0, r0, r1}, b[3] = {l0, r1, l1};
    memcpy(s.triangles[2 * j], a, sizeof a);
    memcpy(s.triangles[2 * j + 1], b, sizeof b);
  }
  numofrailwaysegments = 1;
  buildrailwaymodel();
  ASSERT_EQ(7 * 2 * 3 * 4, railwaymesh.vertexcount);
  // The left rail's first inner bottom corner: 0.3175 - 0.03125 in from the left edge.
  const float *p0 = railwaymesh.vertices + 3 * 8;
  EXPECT_FLOAT_EQ(-1 + 0.3175f - 0.03125f, p0[2]);
  EXPECT_FLOAT_EQ(0, p0[1]);
  s.flags = railwayskipbranch1;
  buildrailwaymodel();
  EXPECT_EQ(0, railwaymesh.vertexcount);
  railwaysegments[0] = saved;
  numofrailwaysegments = savedcount;
}

TEST(worldmodels, WheelRotorAndPropModels) {
  buildwheelmodel(testmodel, 0.25f, 0.375f);
  const model &w = models[testmodel];
  ASSERT_EQ(64, w.trianglecount);
  for (int v = 0; v < 64 * 3; v++) {
    const float *p = w.vertices + v * 8;
    EXPECT_NEAR(0, p[0], 0.1251f) << "the axle lies along x, centred";
    EXPECT_FLOAT_EQ(p[2] / 0.625f + 0.5f, p[3]);
  }
  buildrotorblademodel(testmodel, 0.125f, 0.03125f, 2.5f);
  EXPECT_EQ(12, models[testmodel].trianglecount);
  float lo = 0;
  for (int v = 0; v < 36; v++) lo = fminf(lo, models[testmodel].vertices[v * 8 + 2]);
  EXPECT_FLOAT_EQ(-5, lo);
  buildpropmodel(testmodel, 2);
  EXPECT_EQ(36, models[testmodel].trianglecount);

  // A collision model's quads become triangles; a triangular face adds nothing.
  collisionmodel saved = collisionmodels[7];
  collisionmodel &c = collisionmodels[7];
  c = collisionmodel{};
  c.vertexcount = 4;
  const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
  memcpy(c.vertices, corners, sizeof corners);
  c.facecount = 2;
  c.faces[0] = {4, {0, 1, 2, 3}, 0};
  c.faces[1] = {3, {0, 1, 2, 0}, 0};
  buildpropmodel(testmodel, 7);
  EXPECT_EQ(2, models[testmodel].trianglecount);
  collisionmodels[7] = saved;
}

}  // namespace

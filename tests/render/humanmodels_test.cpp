// Human models on the processor: the body's bindings and skinning, the body slots of the
// nearest humans, the head, the clothing texture's texels and its cache, and the volume
// the processor builds for a skinned body's shadow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "device/assetnumbers.h"
#include "device/textures.h"
#include "frame/mathlib.h"
#include "physics/bodies.h"
#include "render/frame.h"
#include "render/humanmodels.h"
#include "render/models.h"
#include "render/renderlocal.h"
#include "tests/render/closedvolume.h"

using namespace qv;

namespace {

const int bodymodel = 96;

class bodytest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { buildbodymodel(bodymodel); }
  static void TearDownTestSuite() {
    for (int k = 0; k < numbodyslots; k++) clearmodel(bodymodel + k);
  }
};

TEST_F(bodytest, BodyIsBuiltOnceAndCopiedIntoEverySlot) {
  const model &m = models[bodymodel];
  // Torso: 6 box quads and 4 extrusions of 4 sides; ten limbs of 5 quads and 6 triangles.
  ASSERT_EQ(2 * (6 + 16) + 10 * 16, m.trianglecount);
  EXPECT_EQ(m.trianglecount * 3, bodycornercount);
  EXPECT_GT(m.fincount, 0);
  for (int k = 1; k < numbodyslots; k++) {
    const model &copy = models[bodymodel + k];
    ASSERT_EQ(m.trianglecount, copy.trianglecount) << k;
    EXPECT_NE(m.vertices, copy.vertices) << k;  // its own array to skin into
    EXPECT_EQ(0, memcmp(m.vertices, copy.vertices, sizeof(float) * 8 * 3 * size_t(m.trianglecount))) << k;
  }
  EXPECT_EQ(0, models[bodymodel + 1].fincount);  // shadows of bodies come from the processor
  // Every corner is bound; the neck ring to the chest, the torso's foot to the pelvis.
  int chest = 0, pelvis = 0;
  for (int c = 0; c < bodycornercount; c++) {
    ASSERT_GE(bodybindings[c].bone, 0);
    ASSERT_LT(bodybindings[c].bone, numofbones);
    if (bodybindings[c].bone == 1 && fabsf(bodybindings[c].offset[1] - 0.15f) < 1e-6f) chest++;
    if (bodybindings[c].bone == 0) pelvis++;
  }
  EXPECT_GT(chest, 0);
  EXPECT_GT(pelvis, 0);
}

// Bone frames: bone b at (b, 2b, -b) with axes turned by b/3 radians about a tilted axis.
void testframes(float (*positions)[3], float (*axes)[9], bool identity) {
  for (int b = 0; b < numofbones; b++) {
    positions[b][0] = float(b);
    positions[b][1] = 2.0f * float(b);
    positions[b][2] = -float(b);
    identitymatrix(axes[b]);
    if (!identity) {
      float k[3] = {1, 2, 0.5f}, unit[3];
      normalize(unit, k);
      rotatematrixaroundaxis(axes[b], unit, float(b) / 3);
    }
  }
}

TEST_F(bodytest, SkinningPlacesEveryCornerByItsBinding) {
  float positions[numofbones][3], axes[numofbones][9];
  for (bool identity : {true, false}) {
    testframes(positions, axes, identity);
    skinbodymodel(bodymodel + 7, positions, axes);
    const model &m = models[bodymodel + 7];
    for (int c = 0; c < bodycornercount; c++) {
      const bodybinding &b = bodybindings[c];
      float expect[3];
      for (int a = 0; a < 3; a++) {
        expect[a] = positions[b.bone][a];
        for (int r = 0; r < 3; r++) expect[a] += axes[b.bone][r * 3 + a] * b.offset[r];
      }
      for (int a = 0; a < 3; a++) ASSERT_NEAR(expect[a], m.vertices[c * 8 + a], 1e-5f) << c << " " << identity;
      if (identity) {
        for (int a = 0; a < 3; a++) ASSERT_FLOAT_EQ(positions[b.bone][a] + b.offset[a], m.vertices[c * 8 + a]);
      }
    }
    // Each triangle's normal is the one of its new corners, on all three corners.
    for (int t = 0; t < m.trianglecount; t++) {
      float n[3];
      const float *p = m.vertices + t * 24;
      trianglenormal(n, p, p + 8, p + 16);
      for (int k = 0; k < 3; k++)
        for (int a = 0; a < 3; a++) ASSERT_FLOAT_EQ(n[a], p[k * 8 + 5 + a]);
      for (int a = 0; a < 3; a++) ASSERT_FLOAT_EQ(n[a], m.trianglenormals[t * 3 + a]);
    }
    // Texture coordinates are not touched.
    EXPECT_EQ(models[bodymodel].vertices[3], m.vertices[3]);
  }
}

namespace {

// The human table as it was before a body-slot case laid out its own.
human keptbodies[maxhumans];

// 300 active humans, the rest not: human h stands 300 - h units along x from the origin, so
// the ones with the highest indices stand nearest it. The table is kept for putbackbodies.
void standinarow() {
  memcpy(keptbodies, humans, sizeof keptbodies);
  for (int h = 0; h < maxhumans; h++) humans[h].active = 0;
  for (int h = 0; h < 300; h++) {
    humans[h].active = 1;
    humans[h].bones[0].position[0] = float(300 - h);
    humans[h].bones[0].position[1] = humans[h].bones[0].position[2] = 0;
  }
}
void putbackbodies() { memcpy(humans, keptbodies, sizeof keptbodies); }

}  // namespace

TEST(bodyslots, TheNearestHumansGetTheSlotsWhateverTheirIndex) {
  standinarow();
  const float eye[3] = {0, 0, 0};
  assignbodyslots(eye);
  EXPECT_EQ(numbodyslots, bodyslots.count);
  EXPECT_EQ(299, bodyslots.human[0]);
  EXPECT_EQ(0, bodyslots.slotofhuman[299]);
  EXPECT_EQ(255, bodyslots.slotofhuman[44]);
  EXPECT_EQ(-1, bodyslots.slotofhuman[43]);
  EXPECT_EQ(-1, bodyslots.slotofhuman[0]);
  EXPECT_EQ(-1, bodyslots.slotofhuman[400]);
  for (int k = 1; k < bodyslots.count; k++) EXPECT_EQ(bodyslots.human[k - 1] - 1, bodyslots.human[k]);
  humans[5].active = 0;
  for (int h = 6; h < 300; h++) humans[h].active = 0;
  assignbodyslots(eye);
  EXPECT_EQ(5, bodyslots.count);
  EXPECT_EQ(4, bodyslots.human[0]);
  putbackbodies();
}

// A host's state can put a body at no place (a position that is not a number): such bodies
// come last, and the others still get their slots nearest first.
TEST(bodyslots, BodiesAtNoPlaceComeAfterEveryOther) {
  // The row as above, and every fifth of it at no place: 240 with a place.
  standinarow();
  for (int h = 2; h < 300; h += 5) humans[h].bones[0].position[0] = NAN;
  const float eye[3] = {0, 0, 0};
  assignbodyslots(eye);
  ASSERT_EQ(numbodyslots, bodyslots.count);
  int k = 0;
  for (int h = 299; h >= 0; h--) {
    if (h % 5 == 2) continue;
    EXPECT_EQ(h, bodyslots.human[k]) << "slot " << k;
    k++;
  }
  ASSERT_EQ(240, k);
  for (; k < bodyslots.count; k++) EXPECT_EQ(2, bodyslots.human[k] % 5) << "slot " << k;
  putbackbodies();
}

// ---------------------------------------------------------------------------
// The processor's shadow volume of a body is closed whatever the frames and the sun.

TEST_F(bodytest, ProcessorShadowVolumeIsClosed) {
  float positions[numofbones][3], axes[numofbones][9];
  testframes(positions, axes, false);
  skinbodymodel(bodymodel + 3, positions, axes);
  std::mt19937 random(7);
  std::normal_distribution<float> gauss;
  for (int i = 0; i < 500; i++) {
    float d[3] = {gauss(random), gauss(random), gauss(random)}, light[3];
    normalize(light, d);
    ASSERT_GT(buildmodelshadowvolume(bodymodel + 3, light), 0);
    std::string why;
    ASSERT_TRUE(qvtest::closedvolume(&why)) << why << " for light " << light[0] << " " << light[1] << " " << light[2];
  }
}

TEST(modelvolume, AModelFacingTheSunCastsNothingAndAFullBufferIsRefused) {
  // One triangle facing +y, lit by a sun overhead: nothing.
  resetmodelbuild();
  addmodelvertex(0, 0, 0);
  addmodelvertex(0, 0, 1);
  addmodelvertex(1, 0, 0);
  addmodeltriangle(0, 2, 1, tagflat);
  finishmodel(510, 1);
  const float up[3] = {0, 1, 0}, down[3] = {0, -1, 0};
  ASSERT_FLOAT_EQ(1, models[510].trianglenormals[1]);
  EXPECT_EQ(0, buildmodelshadowvolume(510, up));
  // Turned away: three open edges of two triangles each and two caps.
  EXPECT_EQ(3 * 6 + 6, buildmodelshadowvolume(510, down));
  // A model whose volume would pass 65536 positions is refused with a log line.
  resetmodelbuild();
  // 2800 triangles in a row, touching only at corners: every edge open, 24 positions each.
  for (int t = 0; t <= 2800; t++) addmodelvertex(float(t), 0, 0);
  for (int t = 0; t < 2800; t++) {
    int below = addmodelvertex(float(t), 0, 1);
    addmodeltriangle(t, t + 1, below, tagflat);
  }
  finishmodel(510, 1);
  int logged = renderlogcount;
  EXPECT_EQ(-1, buildmodelshadowvolume(510, down));
  EXPECT_EQ(logged + 1, renderlogcount);
  EXPECT_EQ(0, modelvolume.count);
  clearmodel(510);
}

// ---------------------------------------------------------------------------
// Head.

TEST(headmodel, ClosedSphereOfHairTexels) {
  buildheadmodel(451);
  const model &m = models[451];
  EXPECT_EQ(32, m.trianglecount);
  for (int t = 0; t < m.trianglecount * 3; t++) EXPECT_GE(m.neighbours[t], 0) << t;
  for (int v = 0; v < m.trianglecount * 3; v++) {
    EXPECT_FLOAT_EQ(1, m.vertices[v * 8 + 3]);
    EXPECT_FLOAT_EQ(0.625f, m.vertices[v * 8 + 4]);
  }
  // The top keeps the radius; the face side below the middle is pushed forward.
  float top = 0, front = -1;
  for (int v = 0; v < m.trianglecount * 3; v++) {
    top = fmaxf(top, m.vertices[v * 8 + 1]);
    front = fmaxf(front, m.vertices[v * 8 + 2]);
  }
  EXPECT_FLOAT_EQ(0.1275f, top);
  EXPECT_GT(front, 0.1275f);
  clearmodel(451);
}

TEST(facemodel, ControlPointsAsTheSetUpPlacesThem) {
  setupfacemodel(449);
  // Unscaled (the set-up scales every point by 0.15); the side points are back (+z),
  // left, front (-z) and right.
  struct point {
    int index;
    float x, y, z;
  } points[] = {
      {0, 0, -1.25f, -0.5f},      // the bottom, lowered and brought forward
      {1, 0, 1, 0},               // the crown
      {2, 0, 0, 1},               {4, 0, 0, -1},
      {14, -0.5f, -0.5f, 0},      // halfway from the bottom toward the left point
      {15, -0.5f, -0.5f, 0},      // and from the left point toward the bottom
      {16, -0.5f, 0, -0.5f},      // halfway between the left and the front point
      {17, -0.5f, 0, -0.5f},
      {18, -0.5f, 0.5f, 0},       // halfway toward the crown
      {22, 0, -0.5f, -0.5f},      // halfway from the bottom toward the front point
      {12, 0, -1.25f, 1},         // bottom + back
      {20, -1, -1.25f, -0.5f},    // bottom + left: the left jaw corner
      {28, 0, -1.25f, -1},        // bottom + front: the chin
      {29, 0, 1, -1},             // top + front
      {37, 1, 1, 0},              // top + right
  };
  for (const point &p : points) {
    SCOPED_TRACE(p.index);
    EXPECT_FLOAT_EQ(p.x * 0.15f, facecontrolpoints[p.index][0]);
    EXPECT_FLOAT_EQ(p.y * 0.15f, facecontrolpoints[p.index][1]);
    EXPECT_FLOAT_EQ(p.z * 0.15f, facecontrolpoints[p.index][2]);
  }
  clearmodel(449);
}

// Whether a corner of the model lies at the point.
bool hasvertexat(const model &m, const float *p) {
  for (int v = 0; v < m.trianglecount * 3; v++)
    if (distance(m.vertices + v * 8, p) < 1e-6f) return true;
  return false;
}

TEST(facemodel, CapThroughItsControlPointsWithTwoEyeBosses) {
  setupfacemodel(449);
  const model &m = models[449];
  // Eight base triangles split twice (the four of the eyes after the first split), a thin
  // triangle on each of the six eye sides that border the face, and per eye four inset
  // sides (eight triangles) and a boss of twenty.
  EXPECT_EQ(4 * (8 * 4 - 4) + 6 + 2 * (8 + 20), m.trianglecount);
  EXPECT_EQ(100, modelbuildlists.vertexcount);
  // The base control points are corners of the face; the crown is its top.
  float top = -1, bottom = 1;
  for (int v = 0; v < m.trianglecount * 3; v++) {
    top = fmaxf(top, m.vertices[v * 8 + 1]);
    bottom = fminf(bottom, m.vertices[v * 8 + 1]);
  }
  for (int point : {0, 1, 3, 4, 5, 20, 28, 36}) EXPECT_TRUE(hasvertexat(m, facecontrolpoints[point])) << point;
  EXPECT_FLOAT_EQ(facecontrolpoints[1][1], top);
  // The curves round out a little under the jaw line.
  EXPECT_NEAR(facecontrolpoints[28][1], bottom, 0.02f);
  // Closed but for the rim along the back: the six base edges there, split twice.
  int open = 0;
  for (int e = 0; e < m.trianglecount * 3; e++) open += m.neighbours[e] < 0;
  EXPECT_EQ(6 * 4, open);
  const float lights[][3] = {{0, 1, 0}, {0.6f, 0.48f, -0.64f}, {-0.6f, -0.48f, 0.64f}, {0, 0, 1}};
  for (const auto &light : lights) {
    std::string why;
    ASSERT_GT(buildmodelshadowvolume(449, light), 0);
    EXPECT_TRUE(qvtest::closedvolume(&why)) << why << " light " << light[0] << ", " << light[1] << ", " << light[2];
  }
  // Two eye bosses of eight triangles in the eye area of the texture, facing forward,
  // mirror images either side; everything else takes the skin texel.
  int skin = 0, eye = 0;
  float eyes[2][3] = {{0, 0, 0}, {0, 0, 0}};
  for (int t = 0; t < m.trianglecount; t++) {
    const float *p = m.vertices + t * 24;
    const bool eyetexel = p[3] > 0.5f && p[3] < 0.75f && p[4] > 0.75f;
    for (int k = 0; k < 3; k++) {
      const float *c = p + 8 * k;
      if (c[3] == 1 && c[4] == 0) skin++;
      if (!(c[3] > 0.5f && c[3] < 0.75f && c[4] > 0.75f)) continue;
      eye++;
      for (int a = 0; a < 3; a++) eyes[c[0] > 0][a] += c[a] / 24;
    }
    if (eyetexel) {
      EXPECT_LT(m.trianglenormals[3 * t + 2], -0.99f) << t;
    }
  }
  EXPECT_EQ(2 * 8 * 3, eye);
  EXPECT_EQ(m.trianglecount * 3 - eye, skin);
  EXPECT_NEAR(-eyes[0][0], eyes[1][0], 1e-5f);
  EXPECT_NEAR(eyes[0][1], eyes[1][1], 1e-5f);
  EXPECT_LT(eyes[0][0], -0.03f);
  EXPECT_LT(eyes[0][1], 0);  // below the middle of the head, where the sunglasses sit
  clearmodel(449);
}

TEST(facemodel, MovingAControlPointReshapesTheFace) {
  setupfacemodel(449);
  const float chin[3] = {facecontrolpoints[28][0], facecontrolpoints[28][1], facecontrolpoints[28][2]};
  facecontrolpoints[28][1] -= 0.05f;
  buildfacemodel(449);
  const model &m = models[449];
  float bottom = 1;
  for (int v = 0; v < m.trianglecount * 3; v++) bottom = fminf(bottom, m.vertices[v * 8 + 1]);
  EXPECT_TRUE(hasvertexat(m, facecontrolpoints[28]));
  EXPECT_FALSE(hasvertexat(m, chin));
  EXPECT_NEAR(chin[1] - 0.05f, bottom, 0.02f);
  // The set-up puts the point back.
  setupfacemodel(449);
  EXPECT_TRUE(hasvertexat(models[449], chin));
  clearmodel(449);
}

// ---------------------------------------------------------------------------
// Clothing.

struct texel {
  int x, y;
  uint8_t r, g, b, a;
};

void expecttexels(const humanlook &look, std::initializer_list<texel> texels) {
  static uint8_t pixels[humantexturesize * humantexturesize * 4];
  paintclothing(look, pixels);
  for (const texel &t : texels) {
    const uint8_t *p = pixels + (t.y * humantexturesize + t.x) * 4;
    EXPECT_EQ(t.r, p[0]) << t.x << ", " << t.y;
    EXPECT_EQ(t.g, p[1]) << t.x << ", " << t.y;
    EXPECT_EQ(t.b, p[2]) << t.x << ", " << t.y;
    EXPECT_EQ(t.a, p[3]) << t.x << ", " << t.y;
  }
}

TEST(clothing, SkinHairAndEyeTexels) {
  expecttexels({-1, 3, 1, 2, 0}, {{64, 0, 210, 148, 107, 32},
                                  {127, 63, 210, 148, 107, 32},
                                  {100, 64, 80, 64, 16, 32},
                                  {79, 111, 64, 64, 64, 32},   // the pupil
                                  {83, 111, 104, 71, 52, 32},  // the iris, eye value 2
                                  {90, 111, 253, 253, 253, 32},
                                  {64, 127, 253, 253, 253, 32}});
  // Values without a colour: skin black, eye value 3 (the network allows it) the first
  // iris colour, hair black.
  expecttexels({-1, 9, 7, 3, 0}, {{64, 0, 0, 0, 0, 32}, {83, 111, 94, 155, 148, 32}, {100, 80, 0, 0, 0, 32}});
  expecttexels({-1, 0, 0, -4, 0}, {{64, 0, 248, 213, 194, 32}, {83, 111, 94, 155, 148, 32}});
}

TEST(clothing, SuitGreysShirtAndTrim) {
  // Suit 0: grey 96, the pocket square and lapels in its accent colour (191, 143, 48).
  expecttexels({0, 0, 0, 0, 0}, {{0, 0, 96, 96, 96, 32},
                                 {44, 97, 191, 143, 48, 255},
                                 {36, 110, 208, 208, 208, 0},  // the shirt's V
                                 {32, 100, 191, 143, 48, 255}, // its lapels
                                 {34, 118, 191, 143, 48, 255},
                                 {20, 90, 96, 96, 96, 32}});
  // A fancy suit is lighter; suit 4's shirt is darker.
  expecttexels({1, 0, 0, 0, 1}, {{0, 0, 192, 192, 192, 32}});
  expecttexels({5, 0, 0, 0, 1}, {{0, 0, 32, 32, 32, 32}});
  expecttexels({4, 0, 0, 0, 0}, {{36, 110, 128, 128, 128, 0}});
  // Suit 2's tie down the middle of the V.
  expecttexels({2, 0, 0, 0, 0}, {{31, 110, 64, 64, 64, 255}, {35, 110, 208, 208, 208, 0}});
  // Suit 7: everything from row 64 up is the plain shirt.
  expecttexels({7, 0, 0, 0, 0}, {{0, 63, 32, 32, 32, 32}, {0, 64, 208, 208, 208, 0}, {63, 127, 208, 208, 208, 0}});
  // No suit: grey 32, white trim none.
  expecttexels({-1, 0, 0, 0, 0}, {{44, 97, 32, 32, 32, 32}});
}

TEST(clothing, UnchangedLookUploadsNothing) {
  const int slot = 300;
  int cache = -2;
  int64_t painted = renderuploads.humantextures;
  EXPECT_EQ(1, paintlooktexture(slot, {3, 2, 1, 0, 0}, &cache));
  EXPECT_EQ(painted + 1, renderuploads.humantextures);
  ASSERT_NE(nullptr, textures[slot].pixels[0]);
  EXPECT_EQ(128, textures[slot].width);
  EXPECT_EQ(0, paintlooktexture(slot, {3, 2, 1, 0, 0}, &cache));
  EXPECT_EQ(painted + 1, renderuploads.humantextures);
  // Only the eyes change: the whole texture is painted again.
  EXPECT_EQ(1, paintlooktexture(slot, {3, 2, 1, 1, 0}, &cache));
  const uint8_t *iris = textures[slot].pixels[0] + (111 * 128 + 83) * 4;
  EXPECT_EQ(74, iris[0]);
  // An eye value without a colour and the default it gets are the same look.
  EXPECT_EQ(1, paintlooktexture(slot, {3, 2, 1, 0, 0}, &cache));
  EXPECT_EQ(0, paintlooktexture(slot, {3, 2, 1, 3, 0}, &cache));
  freetexturepixels(slot);
}

TEST(clothing, AHumansTextureIsPaintedFromItsRecordOncePerChange) {
  const int h = 5, saved = humantextures;
  humantextures = 300;
  human &p = humans[h];
  p = human{};
  p.active = 1;
  p.corporation = 2;  // the suit with a tie
  p.appearance[0] = 3;
  p.appearance[1] = 1;
  p.appearance[2] = 2;
  p.suit = 1;  // bought: the lighter grey
  cachedappearances[h] = -2;
  int64_t painted = renderuploads.humantextures;
  buildhumantexture(h);
  buildhumantexture(h);
  EXPECT_EQ(painted + 1, renderuploads.humantextures);
  ASSERT_NE(nullptr, textures[humantextures + h].pixels[0]);
  // Each paint replaces the texture's pixels: look them up afresh.
  auto at = [&](int x, int y) { return textures[humantextures + h].pixels[0] + (y * humantexturesize + x) * 4; };
  EXPECT_EQ(210, at(64, 0)[0]);   // skin 3
  EXPECT_EQ(80, at(100, 64)[0]);  // hair 1
  EXPECT_EQ(104, at(83, 111)[0]); // eyes 2
  EXPECT_EQ(192, at(0, 0)[0]);    // a bought suit of a team below 5
  EXPECT_EQ(255, at(31, 110)[3]); // the tie
  p.appearance[2] = 0;
  buildhumantexture(h);
  EXPECT_EQ(painted + 2, renderuploads.humantextures);
  EXPECT_EQ(94, at(83, 111)[0]);
  freetexturepixels(humantextures + h);
  p = human{};
  humantextures = saved;
}

}  // namespace

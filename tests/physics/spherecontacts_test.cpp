// Sphere and wheel-disc contacts against the level: the contact primitives, structure
// faces and their edges, pieces, models and part lists, the landscape, item boxes, and the
// material a wheel reads from what it stands on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "world/itemtypes.h"
#include "levelfixture.h"
#include "physics/queries.h"
#include "world/blocks.h"
#include "world/props.h"
#include "world/world.h"

using namespace qv;
using namespace leveltest;

namespace {

const int spherepiece = 64100;
const float identityrows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float r2 = std::sqrt(0.5f);

// A quad facing +y at height y over the unit square of x and z (cell units).
void addfloorquad(piecedata &p, float y, int slot, int flags) {
  int base = int(p.positions.size() / 3);
  const float c[4][3] = {{0, y, 0}, {1, y, 0}, {1, y, 1}, {0, y, 1}};
  for (const auto &v : c) p.positions.insert(p.positions.end(), v, v + 3);
  for (int k = 0; k < 4; k++) p.quads.push_back(base + k);
  p.materials.push_back(slot);
  p.flags.push_back(flags);
}

class contacttest : public levelfixture {
 protected:
  // Flat ground at height h over world x and z 0..32.
  void flatground(float h) {
    landscape.origin[1] = 0;
    for (int z = 510; z <= 518; z++)
      for (int x = 510; x <= 518; x++) setheight(x, z, h);
  }
};

// ---------------------------------------------------------------------------
// Primitives.

TEST(contactprimitives, SphereAgainstASegment) {
  const float a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
  struct cas {
    const char *name;
    float centre[3];
    int contact;
    float distance;
  };
  const cas cases[] = {
      {"over the middle", {2, 0.5f, 0}, 1, 0.5f},
      {"foot exactly at a", {0, 0.5f, 0}, 0, 0},
      {"foot exactly at b", {4, 0.5f, 0}, 0, 0},
      {"foot beyond b", {4.5f, 0.2f, 0}, 0, 0},
      {"exactly at the radius", {2, 1, 0}, 0, 0},
  };
  for (const cas &c : cases) {
    float p[3], n[3], d;
    EXPECT_EQ(spheresegment(p, n, &d, c.centre, 1, a, b), c.contact) << c.name;
    if (!c.contact) continue;
    EXPECT_FLOAT_EQ(d, c.distance) << c.name;
    expectvec(p, c.centre[0], 0, 0, c.name);
    expectvec(n, 0, 1, 0, c.name);
  }
}

TEST(contactprimitives, SegmentEnteringASphere) {
  const float centre[3] = {0, 0, 0};
  struct cas {
    const char *name;
    float from[3], to[3];
    int hit;
    float fraction;
  };
  const cas cases[] = {
      {"straight in", {0, 3, 0}, {0, -1, 0}, 1, 0.5f},
      {"from exactly on the surface, inward", {0, 1, 0}, {0, -1, 0}, 1, 0},
      {"from exactly on the surface, outward", {0, 1, 0}, {0, 3, 0}, 0, 1},
      {"from inside", {0, 0.5f, 0}, {0, 3, 0}, 0, 1},
      {"from inside, inward", {0, 0.5f, 0}, {0, -3, 0}, 0, 1},
      {"ending short", {0, 3, 0}, {0, 1.5f, 0}, 0, 1},
      {"passing beside", {1.5f, 3, 0}, {1.5f, -3, 0}, 0, 1},
      {"away from it", {0, 3, 0}, {0, 5, 0}, 0, 1},
      {"no length", {0, 3, 0}, {0, 3, 0}, 0, 1},
  };
  for (const cas &c : cases) {
    float p[3], n[3], f = 1;
    EXPECT_EQ(segmentsphere(p, n, &f, c.from, c.to, centre, 1), c.hit) << c.name;
    if (!c.hit) continue;
    EXPECT_FLOAT_EQ(f, c.fraction) << c.name;
    expectvec(p, 0, 1, 0, c.name);
    expectvec(n, 0, 1, 0, c.name);
  }
}

// Face first; the nearest edge only when the face gives nothing.
TEST(contactprimitives, SphereAgainstATriangleWithEdges) {
  const float a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 0, 4};  // facing +y
  float p[3], n[3], d;
  const float above[3] = {1, 0.5f, 1};
  ASSERT_EQ(spheretriangleedges(p, n, &d, above, 1, a, b, c), 1);
  EXPECT_FLOAT_EQ(d, 0.5f);
  expectvec(p, 1, 0, 1, "face point");
  expectvec(n, 0, 1, 0, "face");
  // Past the edge a-b (z < 0), level with it: an edge contact pointing at the centre.
  const float off[3] = {2, 0, -0.5f};
  ASSERT_EQ(spheretriangleedges(p, n, &d, off, 1, a, b, c), 1);
  EXPECT_FLOAT_EQ(d, 0.5f);
  expectvec(p, 2, 0, 0, "edge point");
  expectvec(n, 0, 0, -1, "edge normal");
  const float far[3] = {2, 0, -1.5f};
  EXPECT_EQ(spheretriangleedges(p, n, &d, far, 1, a, b, c), 0);
  EXPECT_EQ(d, nocontact);
}

// A triangle of the floor (facing up) under wheel discs of radius 1.
TEST(contactprimitives, DiscAgainstATriangle) {
  const float a[3] = {-4, 0, -4}, b[3] = {4, 0, -4}, c[3] = {4, 0, 4};
  const float up[3] = {0, 1, 0};
  float p[3], n[3], d;
  // Upright (axle along x) with its centre 0.6 above the floor: straight below, normal up.
  const float centre[3] = {2, 0.6f, -1}, axle[3] = {1, 0, 0};
  memcpy(n, up, sizeof n);
  ASSERT_EQ(disctriangle(p, n, &d, centre, axle, 1, a, b, c), 1);
  EXPECT_FLOAT_EQ(d, 0.6f);
  expectvec(p, 2, 0, -1, "below the centre");
  expectvec(n, 0, 1, 0, "normal");
  // Lying flat (axle along the floor's normal): no face contact, and no edge crosses it.
  const float flat[3] = {2, 0.5f, -1};
  memcpy(n, up, sizeof n);
  EXPECT_EQ(disctriangle(p, n, &d, flat, up, 1, a, b, c), 0);
  // Upright but past the edge c-a: the point below the centre lies outside, so the
  // edge's crossing of the disc's plane is the contact, its normal toward the centre.
  const float past[3] = {0.5f, 0.3f, 1}, alongz[3] = {0, 0, 1};
  memcpy(n, up, sizeof n);
  ASSERT_EQ(disctriangle(p, n, &d, past, alongz, 1, a, b, c), 1);
  expectvec(p, 1, 0, 1, "edge crossing");
  EXPECT_NEAR(d, std::sqrt(0.34f), 1e-6f);
  const float len = std::sqrt(0.34f);
  expectvec(n, -0.5f / len, 0.3f / len, 0, "edge normal");
  // Farther out the crossing lies beyond the radius: nothing.
  const float farther[3] = {-1, 0.3f, 1};
  memcpy(n, up, sizeof n);
  EXPECT_EQ(disctriangle(p, n, &d, farther, alongz, 1, a, b, c), 0);
}

// ---------------------------------------------------------------------------
// Structure cells.

// One solid cell at (2, 1, 2): x 8..12, y 4..8, z 8..12; spheres of radius 1 over the
// middle of its top.
TEST_F(contacttest, SphereOnTopOfACell) {
  setcell(0, 2, 1, 2, 0x40000000, plainwords);
  struct cas {
    const char *name;
    float height;  // of the centre above the top
    int contact;
  };
  const cas cases[] = {
      {"resting exactly at the radius", 1, 1}, {"one unit farther", 2, 0},
      {"pressed in", 0.25f, 1},              {"centre in the face's plane", 0, 0},
      {"centre inside the cell", -0.5f, 0},
  };
  for (const cas &c : cases) {
    const float centre[3] = {10, 8 + c.height, 10};
    EXPECT_EQ(collideworld(centre, 1), c.contact) << c.name;
    if (!c.contact) {
      EXPECT_EQ(hitrecord.distance, nocontact) << c.name;
      continue;
    }
    EXPECT_FLOAT_EQ(hitrecord.distance, c.height) << c.name;
    expectvec(hitrecord.point, 10, 8, 10, c.name);
    expectvec(hitrecord.normal, 0, 1, 0, c.name);
  }
}

// Beside the edge between the top and the +x face: neither face's foot is inside it, so
// the edge gives the contact, its normal from the edge to the centre.
TEST_F(contacttest, SphereOnTheEdgeOfACell) {
  setcell(0, 2, 1, 2, 0x40000000, plainwords);
  const float centre[3] = {12.5f, 8.5f, 10};
  ASSERT_EQ(collideworld(centre, 1), 1);
  EXPECT_NEAR(hitrecord.distance, std::sqrt(0.5f), 1e-6f);
  expectvec(hitrecord.point, 12, 8, 10, "point");
  expectvec(hitrecord.normal, r2, r2, 0, "normal");
}

TEST_F(contacttest, HiddenFacesGiveNoContact) {
  const float centre[3] = {10, 8.5f, 10}, axle[3] = {1, 0, 0};
  for (const topfacecase &c : topfacecases) {
    setstructurecell(0, 2, 1, 2, c.value);
    EXPECT_EQ(collideworld(centre, 1), c.solid) << c.name;
    EXPECT_EQ(discworld(centre, axle, 1), c.solid) << c.name;
  }
}

// The deepest contact of all cells wins; a model in a cell visited earlier ends the query
// at once, even though the structure next to it is touched more deeply.
TEST_F(contacttest, ModelContactEndsTheQuery) {
  setcell(0, 3, 1, 2, 0x40000000, plainwords);  // x 12..16, top at 8
  setcell(0, 0, 1, 2, 0x40000000, plainwords);  // far away
  const float centre[3] = {12.5f, 8.3f, 10};
  ASSERT_EQ(collideworld(centre, 1), 1);
  EXPECT_NEAR(hitrecord.distance, 0.3f, 1e-5f);
  expectvec(hitrecord.normal, 0, 1, 0, "structure");

  // Cell (2, 1, 2) comes first (x runs innermost, upward); its model's +x face stands at
  // x = 11.6, 0.9 from the centre.
  makeboxmodel(2, 2, 2, 0.6f, 4.3f, 0);
  setstructurecell(0, 2, 1, 2, 0);
  setmodelcell(0, 2, 1, 2, testmodel);
  ASSERT_EQ(collideworld(centre, 1), 1);
  EXPECT_NEAR(hitrecord.distance, 0.9f, 1e-5f);
  expectvec(hitrecord.point, 11.6f, 8.3f, 10, "model point");
  expectvec(hitrecord.normal, 1, 0, 0, "model normal");
}

// A part list's item shapes touch with their faces and end the query like a model.
TEST_F(contacttest, PartListContact) {
  panelpartlist(2, itemlamp, 1);

  setcell(0, 2, 1, 2, 0x40000000, plainwords);  // the panel at y 5 lies inside the cell
  chunks[findcellchunk(0, 2, 1, 2)].layers->partlistlayer[cellindex(2, 1, 2)] = 2;
  const float centre[3] = {10, 5.5f, 10};
  ASSERT_EQ(collideworld(centre, 1), 1);
  EXPECT_FLOAT_EQ(hitrecord.distance, 0.5f);
  expectvec(hitrecord.point, 10, 5, 10, "panel");
}

// ---------------------------------------------------------------------------
// Pieces.

TEST_F(contacttest, SphereOnPieceQuads) {
  piecedata p;
  addfloorquad(p, 0.5f, 0, 0);                   // quad 0: a pane at y 6
  addfloorquad(p, 0.25f, 1, quadflagnocollide);  // quad 1: never touched, at y 5
  storepiece(spherepiece, p, 1);
  struct cas {
    const char *name;
    int broken;
    float y;
    int contact;
    float distance;
  };
  const cas cases[] = {
      {"resting on the pane", 0, 6.75f, 1, 0.75f},
      {"broken pane", 1, 6.75f, 0, 0},
      {"under the pane, over the skipped quad", 0, 5.5f, 0, 0},
  };
  for (const cas &c : cases) {
    setcell(0, 2, 1, 2, pieceorigin(spherepiece, c.broken), plainwords);
    const float centre[3] = {10, c.y, 10};
    EXPECT_EQ(collideworld(centre, 1), c.contact) << c.name;
    if (c.contact) {
      EXPECT_FLOAT_EQ(hitrecord.distance, c.distance) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------
// The landscape.

TEST_F(contacttest, SphereOnTheLandscape) {
  landscape.origin[1] = 0;
  // A ramp along x: sample 513 (world x 8) at 0, sample 514 (x 16) at 8.
  for (int z = 510; z <= 515; z++)
    for (int x = 510; x <= 518; x++) setheight(x, z, x >= 514 ? 8.0f : 0.0f);
  const float flat[3] = {4, 1, 3};
  ASSERT_EQ(collideworld(flat, 1), 1);
  EXPECT_FLOAT_EQ(hitrecord.distance, 1);
  expectvec(hitrecord.normal, 0, 1, 0, "flat");
  const float beyond[3] = {4, 2, 3};
  EXPECT_EQ(collideworld(beyond, 1), 0);
  // Over the ramp's middle (12, 4): the centre 0.5 out along the ramp's normal.
  const float onramp[3] = {12 - 0.5f * r2, 4 + 0.5f * r2, 3};
  ASSERT_EQ(collideworld(onramp, 1), 1);
  EXPECT_NEAR(hitrecord.distance, 0.5f, 1e-5f);
  expectvec(hitrecord.point, 12, 4, 3, "ramp point");
  expectvec(hitrecord.normal, -r2, r2, 0, "ramp normal");
  EXPECT_EQ(hitrecord.fraction, 0);
}

// ---------------------------------------------------------------------------
// Wheel discs and the material under them.

TEST_F(contacttest, WheelOnACellFloorReadsTheFaceMaterial) {
  uint16_t words[8];
  memcpy(words, plainwords, sizeof words);
  words[5] = 0x0300 | 17;  // a variant in bits 8-14 over material 17
  setcell(0, 2, 1, 2, 0x40000000, words);
  const float centre[3] = {10, 8.4f, 10}, axle[3] = {1, 0, 0};
  ASSERT_EQ(discworld(centre, axle, 1), 1);
  EXPECT_NEAR(hitrecord.distance, 0.4f, 1e-5f);
  expectvec(hitrecord.point, 10, 8, 10, "point");
  expectvec(hitrecord.normal, 0, 1, 0, "normal");
  EXPECT_EQ(hitrecord.fraction, 0);
  EXPECT_EQ(hitrecord.material, 17);
  EXPECT_EQ(hitrecord.contactmaterial, 17);
  EXPECT_EQ(hitrecord.materialslot, 5);
}

// Object-layer pieces give the object material byte of the quad's slot; the piece's
// collision triangles are tried first and give their own slot.
TEST_F(contacttest, WheelOnAPieceReadsTheObjectMaterial) {
  piecedata p;
  addfloorquad(p, 0.25f, 2, 0);  // y 5
  storepiece(spherepiece, p, 0);
  const uint16_t materials[8] = {40, 41, 42, 43, 44, 45, 46, 47};
  setstructurecell(0, 2, 1, 2, 0);
  placecellobject(0, 2, 1, 2, pieceorigin(spherepiece), materials);
  const float centre[3] = {10.5f, 5.5f, 9.5f}, axle[3] = {1, 0, 0};
  ASSERT_EQ(discworld(centre, axle, 1), 1);
  EXPECT_FLOAT_EQ(hitrecord.distance, 0.5f);
  EXPECT_EQ(hitrecord.material, 42);

  // A collision triangle at the same height and slot 6: tested first, it keeps the tie.
  const int base = int(p.positions.size() / 3);
  const float tri[3][3] = {{0, 0.25f, 0}, {1, 0.25f, 0}, {1, 0.25f, 1}};
  for (const auto &v : tri) p.positions.insert(p.positions.end(), v, v + 3);
  p.triangles = {base, base + 1, base + 2};
  p.trianglematerials = {6};
  storepiece(spherepiece, p, 0);
  ASSERT_EQ(discworld(centre, axle, 1), 1);
  EXPECT_EQ(hitrecord.material, 46);
}

// The landscape is the ground's own material: a wheel on it never keeps the material of
// whatever it touched before.
TEST_F(contacttest, WheelOnTheLandscapeGetsTheGroundMaterial) {
  flatground(0);
  setcell(0, 5, 1, 5, 0x40000000, plainwords);  // top at 8, material 6
  const float axle[3] = {1, 0, 0};
  const float oncell[3] = {22, 8.5f, 22};
  ASSERT_EQ(discworld(oncell, axle, 1), 1);
  EXPECT_EQ(hitrecord.material, 6);
  const float onground[3] = {2, 0.5f, 2};
  ASSERT_EQ(discworld(onground, axle, 1), 1);
  EXPECT_FLOAT_EQ(hitrecord.distance, 0.5f);
  EXPECT_EQ(hitrecord.material, landscapematerial);

  // Ground and a cell's top at the same height: the landscape, tested first, stays.
  setcell(0, 0, 0, 0, 0x40000000, plainwords);  // top at 4
  flatground(4);
  ASSERT_EQ(discworld(oncell, axle, 1), 1);
  ASSERT_EQ(hitrecord.material, 6);
  const float tie[3] = {2, 4.5f, 2};
  ASSERT_EQ(discworld(tie, axle, 1), 1);
  EXPECT_FLOAT_EQ(hitrecord.distance, 0.5f);
  EXPECT_EQ(hitrecord.material, landscapematerial);
}

// ---------------------------------------------------------------------------
// Item boxes.

TEST_F(contacttest, SphereAgainstAnItemBox) {
  struct restore {
    itemtype saved = itemtypes[itembriefcase];
    ~restore() { itemtypes[itembriefcase] = saved; }
  } keep;
  itemtypes[itembriefcase].halfsize[0] = 1;
  itemtypes[itembriefcase].halfsize[1] = 0.5f;
  itemtypes[itembriefcase].halfsize[2] = 2;
  const float position[3] = {100, 50, 100};
  const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // the box's x along global z
  struct cas {
    const char *name;
    const float *rows;
    float centre[3];
    int face;
    float distance;
    float normal[3];
  };
  const cas cases[] = {
      {"on top", identityrows, {100, 51.25f, 100}, 5, 0.75f, {0, 1, 0}},
      {"against +x", identityrows, {101.5f, 50, 100}, 4, 0.5f, {1, 0, 0}},
      {"against -z", identityrows, {100, 50, 97.6f}, 3, 0.4f, {0, 0, -1}},
      {"turned, against its +x", turned, {100, 50, 101.5f}, 4, 0.5f, {0, 0, 1}},
      // Both faces reach the shared edge at the same distance: the first face stays.
      {"over the edge of +x and top", identityrows, {101.5f, 51, 100}, 4, r2, {r2, r2, 0}},
  };
  for (const cas &c : cases) {
    ASSERT_EQ(sphereitembox(itembriefcase, position, c.rows, c.centre, 1), 1) << c.name;
    EXPECT_EQ(hitrecord.face, c.face) << c.name;
    EXPECT_NEAR(hitrecord.distance, c.distance, 1e-5f) << c.name;
    expectvec(hitrecord.normal, c.normal[0], c.normal[1], c.normal[2], c.name);
  }
  const float away[3] = {100, 53, 100};
  EXPECT_EQ(sphereitembox(itembriefcase, position, identityrows, away, 1), 0);
  EXPECT_EQ(hitrecord.distance, nocontact);
}

}  // namespace

// The shape routines and the collision models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "world/blocks.h"

using namespace qv;

namespace {

// Axis-aligned extent of one quad, gathered over its four corners.
struct bounds {
  float lo[3], hi[3];
};

// Starts each axis at plus or minus 1e9 so that the first corner replaces both ends, then widens
// the range corner by corner through the vertex indices stored in quads[q].
bounds quadbounds(int q) {
  const buildlists &b = piecebuildlists;
  bounds r = {{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
  for (int k = 0; k < 4; k++)
    for (int e = 0; e < 3; e++) {
      float v = b.positions[b.quads[q][k]][e];
      r.lo[e] = std::min(r.lo[e], v);
      r.hi[e] = std::max(r.hi[e], v);
    }
  return r;
}

// Each check streams the quad number, so a failure names which quad of a multi-quad routine was
// wrong.
void expectbounds(int q, float x0, float y0, float z0, float x1, float y1, float z1) {
  bounds r = quadbounds(q);
  EXPECT_NEAR(r.lo[0], x0, 1e-6f) << q;
  EXPECT_NEAR(r.lo[1], y0, 1e-6f) << q;
  EXPECT_NEAR(r.lo[2], z0, 1e-6f) << q;
  EXPECT_NEAR(r.hi[0], x1, 1e-6f) << q;
  EXPECT_NEAR(r.hi[1], y1, 1e-6f) << q;
  EXPECT_NEAR(r.hi[2], z1, 1e-6f) << q;
}

// The tessellated normal of a quad, which must agree with its face code.
void expectnormal(int q, float x, float y, float z) {
  // Only the first corner's normal is read; the routines under test give all four corners one
  // normal, so that corner stands for the face.
  const float *n = piecebuildlists.normals[piecebuildlists.quads[q][0]];
  EXPECT_NEAR(n[0], x, 1e-5f) << q;
  EXPECT_NEAR(n[1], y, 1e-5f) << q;
  EXPECT_NEAR(n[2], z, 1e-5f) << q;
}

// Indexed by the face code in bits 16 and up of a quad's flags: 0 has no direction, then -x, +x,
// -y, +y, -z, +z. For example, flags 0x60001 give code 6 and the normal (0, 0, 1); the low 16 bits
// hold the slot the routine was given.
const float codenormals[7][3] = {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

// A wall inset 0.0625 on each side faces into the cell. Side 0 sits at z 0.0625 facing +z, side 1
// at x 0.9375 facing -x, side 2 at z 0.9375 facing -z and side 3 at x 0.0625 facing +x, each with
// slot side + 1.
TEST(shapes, wallsturnwiththeirside) {
  struct c {
    int side;
    float x0, z0, x1, z1;
    int flags;
  } cases[] = {
      {0, 0, 0.0625f, 1, 0.0625f, 0x60001},
      {1, 0.9375f, 0, 0.9375f, 1, 0x10002},
      {2, 0, 0.9375f, 1, 0.9375f, 0x50003},
      {3, 0.0625f, 0, 0.0625f, 1, 0x20004},
  };
  for (const c &k : cases) {
    // Resetting before every case makes the wall quad 0 and the count exactly one.
    resetbuildlists();
    wallquad(k.side, 0.0625f);
    ASSERT_EQ(piecebuildlists.quadcount, 1);
    EXPECT_EQ(piecebuildlists.flags[0], k.flags) << k.side;
    expectbounds(0, k.x0, 0, k.z0, k.x1, 1, k.z1);
    const float *n = codenormals[k.flags >> 16];
    expectnormal(0, n[0], n[1], n[2]);
  }
}

TEST(shapes, floorceilingandouterfaces) {
  resetbuildlists();
  // The floor faces up (code 4) and the ceiling faces down (code 3); each keeps its second
  // argument as the slot.
  floorquad(0.25f, 3);
  ceilingquad(0.75f, 5);
  EXPECT_EQ(piecebuildlists.flags[0], 0x40003);
  expectnormal(0, 0, 1, 0);
  EXPECT_EQ(piecebuildlists.flags[1], 0x30005);
  expectnormal(1, 0, -1, 0);

  // Outer faces are placed relative to this cell's corner. Side 0 is a floor at y 0.0625, side 5 a
  // ceiling at y 0.875, and sides 1 to 4 are walls inset 0.0625 from the cell, for example side 2
  // at x 2 + 0.9375.
  const float cell[3] = {2, 0, 3};
  struct c {
    int side;
    float lo[3], hi[3];
    int flags;
  } cases[] = {
      {0, {2, 0.0625f, 3}, {3, 0.0625f, 4}, 0x40000}, {5, {2, 0.875f, 3}, {3, 0.875f, 4}, 0x30005},
      {1, {2, 0, 3.0625f}, {3, 1, 3.0625f}, 0x60001}, {2, {2.9375f, 0, 3}, {2.9375f, 1, 4}, 0x10002},
      {3, {2, 0, 3.9375f}, {3, 1, 3.9375f}, 0x50003}, {4, {2.0625f, 0, 3}, {2.0625f, 1, 4}, 0x20004},
  };
  for (const c &k : cases) {
    resetbuildlists();
    outerface(k.side, cell);
    ASSERT_EQ(piecebuildlists.quadcount, 1) << k.side;
    EXPECT_EQ(piecebuildlists.flags[0], k.flags) << k.side;
    expectbounds(0, k.lo[0], k.lo[1], k.lo[2], k.hi[0], k.hi[1], k.hi[2]);
    const float *n = codenormals[k.flags >> 16];
    expectnormal(0, n[0], n[1], n[2]);
  }
  resetbuildlists();
  // Sides outside 0..5 on either end add no quad.
  outerface(6, cell);
  outerface(-1, cell);
  EXPECT_EQ(piecebuildlists.quadcount, 0);
}

TEST(shapes, boxfacesfollowthemaskandslots) {
  const int slots[6] = {10, 11, 12, 13, 14, 15};
  resetbuildlists();
  // An empty mask adds nothing even with a full box given.
  addboxfaces(0, 0, 0, 0, 1, 1, 1, 0, slots);
  EXPECT_EQ(piecebuildlists.quadcount, 0);
  // The second triple is a size, not a far corner: x runs from 0.25 to 0.75, y from 0.5 to 0.75
  // and z from 0.125 to 0.875. With all six mask bits the faces come out in the fixed order -y,
  // +z, -x, -z, +x, +y, each taking its own entry of slots.
  addboxfaces(0, 0.25f, 0.5f, 0.125f, 0.5f, 0.25f, 0.75f, 63, slots);
  ASSERT_EQ(piecebuildlists.quadcount, 6);
  const int expected[6] = {0x3000f, 0x6000b, 0x1000c, 0x5000d, 0x2000e, 0x4000a};
  for (int f = 0; f < 6; f++) {
    EXPECT_EQ(piecebuildlists.flags[f], expected[f]) << f;
    const float *n = codenormals[expected[f] >> 16];
    expectnormal(f, n[0], n[1], n[2]);
  }
  // Face 5 is the top, lying at y0 + height = 0.5 + 0.25.
  expectbounds(5, 0.25f, 0.75f, 0.125f, 0.75f, 0.75f, 0.875f);
  // Turned once, the +z face of a box on the -z edge faces -x.
  resetbuildlists();
  // Mask 2 keeps just the face that uses slots[1], which lands at x = 1 - 0.0625 after the turn.
  addboxfaces(1, 0, 0, 0, 1, 0.5f, 0.0625f, 2, slots);
  ASSERT_EQ(piecebuildlists.quadcount, 1);
  EXPECT_EQ(piecebuildlists.flags[0], 0x1000b);
  expectbounds(0, 0.9375f, 0, 0, 0.9375f, 0.5f, 1);
  expectnormal(0, -1, 0, 0);
}

TEST(shapes, solidboxhasoutwardnormalsandcodes) {
  resetbuildlists();
  addblockbox(0.5f, 0, 0.25f, 0.5f, 0.0625f, 0.125f, 2);
  ASSERT_EQ(piecebuildlists.quadcount, 6);
  // Four vertices per face with none shared: 6 x 4 = 24.
  ASSERT_EQ(piecebuildlists.vertexcount, 24);
  for (int f = 0; f < 6; f++) {
    EXPECT_EQ(piecebuildlists.flags[f], boxfacecodes[f] | 2);
    const float *n = codenormals[boxfacecodes[f] >> 16];
    expectnormal(f, n[0], n[1], n[2]);
    // The stored normal agrees with the winding of the face's corners.
    const buildlists &b = piecebuildlists;
    float e1[3], e2[3], c[3];
    for (int e = 0; e < 3; e++) {
      e1[e] = b.positions[b.quads[f][1]][e] - b.positions[b.quads[f][0]][e];
      e2[e] = b.positions[b.quads[f][3]][e] - b.positions[b.quads[f][0]][e];
    }
    // The cross product of corner 3's edge with corner 1's edge must point along the stored
    // normal, so the corner order and the normal agree.
    c[0] = e2[1] * e1[2] - e2[2] * e1[1];
    c[1] = e2[2] * e1[0] - e2[0] * e1[2];
    c[2] = e2[0] * e1[1] - e2[1] * e1[0];
    EXPECT_GT(c[0] * n[0] + c[1] * n[1] + c[2] * n[2], 0) << f;
  }
  // Face 0 is the bottom at y 0, spanning the box's 0.5 width and 0.125 depth.
  expectbounds(0, 0.5f, 0, 0.25f, 1, 0, 0.375f);
}

TEST(shapes, wallstubandwindowparts) {
  resetbuildlists();
  // The stub gives a +z face at z 0.5 across x 0..0.25 and a +x face at x 0.25 across z 0..0.5.
  addwallstub(0, 0.25f, 0.5f);
  ASSERT_EQ(piecebuildlists.quadcount, 2);
  EXPECT_EQ(piecebuildlists.flags[0], 0x60001);
  expectbounds(0, 0, 0, 0.5f, 0.25f, 1, 0.5f);
  EXPECT_EQ(piecebuildlists.flags[1], 0x20004);
  expectbounds(1, 0.25f, 0, 0, 0.25f, 1, 0.5f);
  expectnormal(1, 1, 0, 0);

  windowframe open = {0.25f, 0.5f, 0.25f, 0.5f, 0};
  resetbuildlists();
  // With both flag arguments 0, neither strip is added; with both 1, a bottom strip (y 0 to
  // 0.0625) and a top strip (y 0.875 to 1) are added in the z 0 plane.
  addwindowsillandhead(0, &open, 0, 0);
  EXPECT_EQ(piecebuildlists.quadcount, 0);
  addwindowsillandhead(0, &open, 1, 1);
  ASSERT_EQ(piecebuildlists.quadcount, 2);
  EXPECT_EQ(piecebuildlists.flags[0], 0x5000b);  // facade slot of side 0
  expectbounds(0, 0, 0, 0, 1, 0.0625f, 0);
  expectbounds(1, 0, 0.875f, 0, 1, 1, 0);

  // A frame value of 15 gives six quads for sill and head instead of two flat strips.
  windowframe framed = {0.25f, 0.5f, 0.25f, 0.5f, 15};
  resetbuildlists();
  addwindowsillandhead(1, &framed, 1, 1);
  ASSERT_EQ(piecebuildlists.quadcount, 6);
  EXPECT_EQ(piecebuildlists.flags[0], 0x2000c);  // outside, facing +x for side 1
  EXPECT_EQ(piecebuildlists.flags[2], 0x10002);  // inside face, wall slot 2
  expectnormal(0, 1, 0, 0);
  expectnormal(1, 0, 1, 0);
  expectnormal(4, 0, -1, 0);
  addwindowjambs(1, &framed);
  ASSERT_EQ(piecebuildlists.quadcount, 12);
  for (int q = 6; q < 12; q++) {
    // Only four bits above bit 16 are taken as the code here.
    const float *n = codenormals[(piecebuildlists.flags[q] >> 16) & 15];
    expectnormal(q, n[0], n[1], n[2]);
  }

  const int model = 61000;
  // The pane routine counts the quad groups it adds on the model, so the count is zeroed first and
  // again at the end, leaving the shared table as it was.
  blockmodels[model].quadgroups = 0;
  resetbuildlists();
  addwindowpane(2, 0.25f, 0.5f, 0.25f, 0.5f, model, 6);
  addwindowpane(2, 0.25f, 0.5f, 0.25f, 0.5f, model, 6);
  // Each call adds a front and a back quad and two quad groups: 2 calls give 4 of each.
  EXPECT_EQ(blockmodels[model].quadgroups, 4);
  ASSERT_EQ(piecebuildlists.quadcount, 4);
  EXPECT_EQ(piecebuildlists.flags[0], 0x60006);
  EXPECT_EQ(piecebuildlists.flags[1], 0x50006);
  // For side 2 the pane lies at z 1 - 0.03125, spanning its offset 0.25 plus size 0.5 on x and y.
  expectbounds(0, 0.25f, 0.25f, 0.96875f, 0.75f, 0.75f, 0.96875f);
  blockmodels[model].quadgroups = 0;
}

TEST(shapes, doorways) {
  resetbuildlists();
  addinnerdoorway(3, 0.3125f, 0.625f);
  ASSERT_EQ(piecebuildlists.quadcount, 6);
  for (int q = 0; q < 6; q++) {
    const float *n = codenormals[piecebuildlists.flags[q] >> 16];
    expectnormal(q, n[0], n[1], n[2]);
  }
  // The low 16 bits of the doorway's quads carry different slots for different parts.
  EXPECT_EQ(piecebuildlists.flags[0] & 0xffff, 4);
  EXPECT_EQ(piecebuildlists.flags[1] & 0xffff, 3);
  EXPECT_EQ(piecebuildlists.flags[3] & 0xffff, 1);

  resetbuildlists();
  addouterdoorway(0, 0.625f);
  // 3 + 3 + 3 + 1 faces: posts, head and threshold.
  ASSERT_EQ(piecebuildlists.quadcount, 10);
  int facade = 0;
  for (int q = 0; q < 10; q++)
    if ((piecebuildlists.flags[q] & 0xffff) == 11) {
      facade++;
      // All four facade-slot quads of an outer doorway on side 0 face -z.
      EXPECT_EQ(piecebuildlists.flags[q] & facecodemask, faceminusz);
    }
  EXPECT_EQ(facade, 4);
}

TEST(shapes, listsrefusewhatdoesnotfit) {
  resetbuildlists();
  // Room is left for three vertices, fewer than one quad's four, so even a single floor quad is
  // refused.
  piecebuildlists.vertexcount = maxbuildvertices - 3;
  floorquad(0, 0);
  EXPECT_EQ(piecebuildlists.quadcount, 0);
  addblockbox(0, 0, 0, 1, 1, 1, 0);
  EXPECT_EQ(piecebuildlists.quadcount, 0);
  // By the time both have been refused, the overflow flag is set, and only a reset clears it.
  EXPECT_EQ(piecebuildlists.overflow, 1);
  resetbuildlists();
  EXPECT_EQ(piecebuildlists.overflow, 0);
}

// ---------------------------------------------------------------------------

TEST(collisionmodels, countsradiiandoffsets) {
  buildcollisionmodels();
  // Equal results after a second build show the models are rebuilt, not appended to.
  buildcollisionmodels();  // building again gives the same models
  struct c {
    int model, vertices, faces;
    float radius, offset[3];
  } cases[] = {
      {9, 8, 6, 3.5f, {0, 0, 0}},     {2, 8, 2, 5, {0, 0, 0}},         {1, 32, 24, 3, {0, 0.1875f, 0}},
      {4, 16, 12, 3, {0, 0.75f, -1}}, {8, 8, 6, 3, {0, 0.625f, -1}},   {5, 32, 24, 3, {0, 3.25f, -1}},
      {0, 0, 0, 0, {0, 0, 0}},        {3, 0, 0, 0, {0, 0, 0}},         {255, 0, 0, 0, {0, 0, 0}},
  };
  for (const c &k : cases) {
    const collisionmodel &m = collisionmodels[k.model];
    EXPECT_EQ(m.vertexcount, k.vertices) << k.model;
    EXPECT_EQ(m.facecount, k.faces) << k.model;
    EXPECT_FLOAT_EQ(m.radius, k.radius) << k.model;
    for (int e = 0; e < 3; e++) EXPECT_FLOAT_EQ(m.offset[e], k.offset[e]) << k.model;
    for (int f = 0; f < m.facecount; f++) {
      // Every face must be a quad whose corners index vertices within the model.
      EXPECT_EQ(m.faces[f].cornercount, 4);
      for (int i = 0; i < 4; i++) {
        EXPECT_GE(m.faces[f].corners[i], 0);
        EXPECT_LT(m.faces[f].corners[i], m.vertexcount);
      }
      // Only face 1 of model 2 is marked as a button grid.
      EXPECT_EQ(m.faces[f].buttongrid, k.model == 2 && f == 1 ? 1 : 0) << k.model << " " << f;
    }
  }
}

TEST(collisionmodels, shapes) {
  buildcollisionmodels();
  auto extent = [](int model, int axis, float *lo, float *hi) {
    *lo = 1e9f, *hi = -1e9f;
    const collisionmodel &m = collisionmodels[model];
    for (int v = 0; v < m.vertexcount; v++) {
      *lo = std::min(*lo, m.vertices[v][axis]);
      *hi = std::max(*hi, m.vertices[v][axis]);
    }
  };
  float lo, hi;
  extent(9, 0, &lo, &hi);
  EXPECT_FLOAT_EQ(lo, -2);
  EXPECT_FLOAT_EQ(hi, 2);
  extent(9, 1, &lo, &hi);
  EXPECT_FLOAT_EQ(lo, 0);
  EXPECT_FLOAT_EQ(hi, 4);
  extent(9, 2, &lo, &hi);
  EXPECT_FLOAT_EQ(lo, -1.75f);
  EXPECT_FLOAT_EQ(hi, -1.5f);
  extent(5, 2, &lo, &hi);
  EXPECT_FLOAT_EQ(lo, -10.25f);
  EXPECT_FLOAT_EQ(hi, 0.1875f);

  // Model 8 tapers: bottom at y -0.46875 half-width 0.375, top at 0.625 half-width 0.5.
  const collisionmodel &t = collisionmodels[8];
  for (int v = 0; v < 8; v++) {
    const float *p = t.vertices[v];
    if (v < 4) {
      EXPECT_FLOAT_EQ(p[1], -0.46875f);
      EXPECT_FLOAT_EQ(std::abs(p[0]), 0.375f);
      EXPECT_FLOAT_EQ(std::abs(p[2]), 0.375f);
    } else {
      EXPECT_FLOAT_EQ(p[1], 0.625f);
      EXPECT_FLOAT_EQ(std::abs(p[0]), 0.5f);
      EXPECT_FLOAT_EQ(std::abs(p[2]), 0.5f);
    }
  }
  // The faces of a box mesh wind outward: corner order of face 0 (-y) and face 5 (+y).
  const collisionmodel &door = collisionmodels[9];
  for (int f = 0; f < 6; f++) {
    const int *c = door.faces[f].corners;
    // mid is the centre of model 9 from its extents: x (-2 + 2) / 2 = 0, y (0 + 4) / 2 = 2, z
    // (-1.75 - 1.5) / 2 = -1.625.
    float e1[3], e2[3], n[3], centre[3] = {0, 0, 0}, mid[3] = {0, 2, -1.625f};
    for (int e = 0; e < 3; e++) {
      e1[e] = door.vertices[c[1]][e] - door.vertices[c[0]][e];
      e2[e] = door.vertices[c[3]][e] - door.vertices[c[0]][e];
      for (int k = 0; k < 4; k++) centre[e] += door.vertices[c[k]][e] * 0.25f;
    }
    n[0] = e2[1] * e1[2] - e2[2] * e1[1];
    n[1] = e2[2] * e1[0] - e2[0] * e1[2];
    n[2] = e2[0] * e1[1] - e2[1] * e1[0];
    float out = 0;
    // A positive dot product means the wound normal points from the box centre towards the face
    // centre, that is, outward.
    for (int e = 0; e < 3; e++) out += n[e] * (centre[e] - mid[e]);
    EXPECT_GT(out, 0) << f;
  }
  // The lift car's panel is a face of its own, facing the car.
  const collisionmodel &lift = collisionmodels[2];
  EXPECT_FLOAT_EQ(lift.vertices[lift.faces[1].corners[0]][0], 0.875f);
  EXPECT_FLOAT_EQ(lift.vertices[lift.faces[1].corners[2]][1], -0.625f);
  EXPECT_FLOAT_EQ(lift.vertices[lift.faces[0].corners[0]][1], -1.875f);
}

TEST(collisionmodels, boxmeshrefusesafullrecord) {
  const int model = 200;
  memset(&collisionmodels[model], 0, sizeof collisionmodels[model]);
  int added = 0;
  while (addboxmesh(model, 0, 0, 0, 1, 1, 1) == 0) added++;
  // Each box adds 8 vertices and 6 faces: 32 boxes give 256 vertices and 192 faces.
  EXPECT_EQ(added, 32);  // 256 vertices
  EXPECT_EQ(collisionmodels[model].vertexcount, 256);
  EXPECT_EQ(collisionmodels[model].facecount, 192);
  // A model index below 0 or at the table size is refused with -1.
  EXPECT_EQ(addboxmesh(-1, 0, 0, 0, 1, 1, 1), -1);
  EXPECT_EQ(addboxmesh(maxcollisionmodels, 0, 0, 0, 1, 1, 1), -1);
  // Clearing the record again keeps the filled model 200 from reaching other tests.
  memset(&collisionmodels[model], 0, sizeof collisionmodels[model]);
}

}  // namespace

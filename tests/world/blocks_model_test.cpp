// Patch tessellation, the quarter turns of patches and build lists, and freezing the
// build lists into block models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "world/blocks.h"

using namespace qv;

namespace {

// Fills a 4 x 4 control grid bilinearly from four corners in the order top-left, top-right,
// bottom-right, bottom-left. Point j * 4 + k lies at s = k / 3 along the top edge and t = j / 3
// down the sides, so from floorcorners point 5 is (1/3, 0, 1/3) and the patch stays flat.
void setpatchgrid(float points[16][3], const float corners[4][3]) {
  for (int j = 0; j < 4; j++)
    for (int k = 0; k < 4; k++)
      for (int e = 0; e < 3; e++) {
        float s = k / 3.0f, t = j / 3.0f;
        float top = corners[0][e] + (corners[1][e] - corners[0][e]) * s;
        float bottom = corners[3][e] + (corners[2][e] - corners[3][e]) * s;
        points[j * 4 + k][e] = top + (bottom - top) * t;
      }
}

void expectvec(const float *v, float x, float y, float z, const char *what) {
  EXPECT_NEAR(v[0], x, 1e-5f) << what;
  EXPECT_NEAR(v[1], y, 1e-5f) << what;
  EXPECT_NEAR(v[2], z, 1e-5f) << what;
}

// A flat floor patch from (0, 0, 0) to (1, 0, 1), rows along x, columns down z.
const float floorcorners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};

// With (2, 1, 2, 1), the patch is cut into two segments each way, giving a 3 x 3 vertex grid and
// four quads.
TEST(tessellation, flatpatchgivesagridofupfacingquads) {
  float points[16][3], uvs[16][2] = {};
  setpatchgrid(points, floorcorners);
  resetbuildlists();
  // No vertices really exist at indices 0 to 2, so the new ones take indices 3 to 11 and the quads
  // must refer to them at that offset.
  piecebuildlists.vertexcount = 3;  // the patch appends after what is there
  tessellatepatch(points, uvs, 2, 1, 2, 1, 0x40005);
  buildlists &b = piecebuildlists;
  ASSERT_EQ(b.vertexcount, 3 + 9);
  ASSERT_EQ(b.quadcount, 4);
  for (int r = 0; r <= 2; r++)
    for (int c = 0; c <= 2; c++) {
      // Vertex 3 + r * 3 + c lies at (c / 2, 0, r / 2), so grid rows step along +z. Each vertex
      // has an up normal and a +x tangent.
      int v = 3 + r * 3 + c;
      expectvec(b.positions[v], c * 0.5f, 0, r * 0.5f, "position");
      expectvec(b.normals[v], 0, 1, 0, "normal");
      expectvec(b.tangents[v], 1, 0, 0, "tangent");
    }
  // The quad at row r, column c is (v, v + 1, v + 4, v + 3) with v = 3 + r * 3 + c. The flag word
  // passes through unchanged, and quadflags stay 0.
  const int expected[4][4] = {{3, 4, 7, 6}, {4, 5, 8, 7}, {6, 7, 10, 9}, {7, 8, 11, 10}};
  for (int q = 0; q < 4; q++) {
    for (int k = 0; k < 4; k++) EXPECT_EQ(b.quads[q][k], expected[q][k]) << q;
    EXPECT_EQ(b.flags[q], 0x40005);
    EXPECT_EQ(b.quadflags[q], 0);
  }
  EXPECT_EQ(b.overflow, 0);
}

TEST(tessellation, onesegmentquadsitsonthecornercontrolpoints) {
  // The inner control points are nonsense: order 1 must ignore them.
  float points[16][3];
  // Every point starts at 99. Then the four corner points 0, 3, 15 and 12 of the 4 x 4 grid (12
  // bytes, three floats each) are set, so any use of an inner point would show.
  for (int i = 0; i < 16; i++) points[i][0] = points[i][1] = points[i][2] = 99;
  const float corners[4][3] = {{0, 1, 0.5f}, {1, 1, 0.5f}, {1, 0, 0.5f}, {0, 0, 0.5f}};
  memcpy(points[0], corners[0], 12);
  memcpy(points[3], corners[1], 12);
  memcpy(points[15], corners[2], 12);
  memcpy(points[12], corners[3], 12);
  float uvs[16][2] = {};
  resetbuildlists();
  tessellatepatch(points, uvs, 1, 1, 1, 1, 0);
  buildlists &b = piecebuildlists;
  ASSERT_EQ(b.vertexcount, 4);
  ASSERT_EQ(b.quadcount, 1);
  for (int k = 0; k < 4; k++) {
    // Quad corner k lands on corners[k], so grid points 0, 3, 15 and 12 become the quad's vertices
    // in that order.
    const float *p = b.positions[b.quads[0][k]];
    expectvec(p, corners[k][0], corners[k][1], corners[k][2], "corner");
    // A wall facing +z.
    expectvec(b.normals[b.quads[0][k]], 0, 0, 1, "normal");
  }
}

TEST(tessellation, quadraticordersignorethethirdrowandcolumn) {
  float points[16][3];
  const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
  setpatchgrid(points, corners);
  points[5][1] = 0.5f;  // row 1, column 1 lifts the middle
  float uvs[16][2] = {};
  resetbuildlists();
  tessellatepatch(points, uvs, 2, 2, 2, 2, 0);
  // Index 4 is the centre of the 3 x 3 vertex grid, which lifts above 0.1 because point 5 was
  // raised.
  int mid = 4;
  float before = piecebuildlists.positions[mid][1];
  EXPECT_GT(before, 0.1f);
  // Anything in row 2 or column 2 makes no difference.
  for (int i = 0; i < 4; i++) {
    // Row 2 is indices 8 to 11 and column 2 is indices 2, 6, 10 and 14. Point 10 is in both and
    // ends at -50.
    points[2 * 4 + i][1] = 50;
    points[i * 4 + 2][1] = -50;
  }
  resetbuildlists();
  tessellatepatch(points, uvs, 2, 2, 2, 2, 0);
  EXPECT_FLOAT_EQ(piecebuildlists.positions[mid][1], before);
}

TEST(tessellation, cubiccurvefollowsthebeziercontrolrows) {
  // The curb ramp's profile: from height 0 at z = 0 to 0.0625 at z = 1, smooth.
  float points[16][3];
  // Rows are lines of constant z. The first two rows sit at height 0 and the last two at 0.0625,
  // so the cubic curve starts and ends flat and never falls.
  const float rowz[4] = {0, 0.25f, 0.75f, 1}, rowy[4] = {0, 0, 0.0625f, 0.0625f};
  for (int j = 0; j < 4; j++)
    for (int k = 0; k < 4; k++) {
      points[j * 4 + k][0] = k / 3.0f;
      points[j * 4 + k][1] = rowy[j];
      points[j * 4 + k][2] = rowz[j];
    }
  resetbuildlists();
  // The result is 18 vertices, two per row over nine rows, and eight quads: one segment across x
  // and eight along z. The texture coordinates come out as (x, z).
  tessellatepatchxz(points, 1, 1, 8, 3, 0x30000);
  buildlists &b = piecebuildlists;
  ASSERT_EQ(b.vertexcount, 18);
  ASSERT_EQ(b.quadcount, 8);
  float previous = -1;
  for (int r = 0; r <= 8; r++) {
    // Index r * 2 is the first vertex of row r. Its height must not drop from row to row, and its
    // normal stays close to straight up.
    const float *p = b.positions[r * 2];
    EXPECT_GE(p[1], previous);
    previous = p[1];
    EXPECT_FLOAT_EQ(b.texcoords[r * 2][0], p[0]);
    EXPECT_FLOAT_EQ(b.texcoords[r * 2][1], p[2]);
    EXPECT_GT(b.normals[r * 2][1], 0.99f);
  }
  // Vertex 16 starts the last row, which sits at z = 1 and full curb height.
  EXPECT_NEAR(b.positions[16][1], 0.0625f, 1e-6f);
  EXPECT_NEAR(b.positions[16][2], 1, 1e-5f);
}

TEST(tessellation, patchtoolargeforthelistsisdroppedwhole) {
  float points[16][3], uvs[16][2] = {};
  setpatchgrid(points, floorcorners);
  resetbuildlists();
  // 200 x 200 segments cannot fit in the lists, so nothing is appended, and only the overflow flag
  // records the patch.
  tessellatepatch(points, uvs, 200, 1, 200, 1, 0);
  EXPECT_EQ(piecebuildlists.vertexcount, 0);
  EXPECT_EQ(piecebuildlists.quadcount, 0);
  EXPECT_EQ(piecebuildlists.overflow, 1);
  resetbuildlists();
  // A segment count of 0 is refused in the same way: no vertices are appended and overflow is set.
  tessellatepatch(points, uvs, 0, 1, 3, 1, 0);
  EXPECT_EQ(piecebuildlists.vertexcount, 0);
  EXPECT_EQ(piecebuildlists.overflow, 1);
}

// The largest component picks the axis. Y wins when it is largest, and x wins when it beats z. An
// x-z tie, such as (0.6, 0, 0.6), and the zero vector both fall to faceminusz.
TEST(facecodes, derivedfromnormalsinorderyxz) {
  struct c {
    float n[3];
    int code;
  } cases[] = {
      {{0, 1, 0}, faceplusy},     {{0, -1, 0}, faceminusy},       {{1, 0, 0}, faceplusx},
      {{-1, 0, 0}, faceminusx},   {{0, 0, 1}, faceplusz},         {{0, 0, -1}, faceminusz},
      {{0.7f, 0.71f, 0}, faceplusy}, {{0.71f, 0, 0.7f}, faceplusx}, {{0.6f, 0, 0.6f}, faceminusz},
      {{0, 0, 0}, faceminusz},
  };
  for (const c &k : cases) EXPECT_EQ(facecodefromnormal(k.n), k.code) << k.n[0] << " " << k.n[1] << " " << k.n[2];
}

// turnpatch turns piecebuildlists.patchpoints a quarter turn about y for each count, (x, z) -> (1
// - z, x), so (0.25, 5, 0.0625) becomes (0.9375, 5, 0.25). The uvs are left alone. The face code
// it returns cycles +z, -x, -z, +x, while the y codes and 0 come back unchanged.
TEST(turns, turnpatchturnspositionsandcodes) {
  buildlists &b = piecebuildlists;
  for (int i = 0; i < 16; i++) {
    b.patchpoints[i][0] = 0.25f;
    b.patchpoints[i][1] = float(i);
    b.patchpoints[i][2] = 0.0625f;
    b.patchuvs[i][0] = 7;
  }
  EXPECT_EQ(turnpatch(1, faceplusz), faceminusx);
  expectvec(b.patchpoints[5], 0.9375f, 5, 0.25f, "one turn");
  EXPECT_EQ(b.patchuvs[5][0], 7);
  EXPECT_EQ(turnpatch(3, faceminusx), faceplusz);  // four turns in all
  expectvec(b.patchpoints[5], 0.25f, 5, 0.0625f, "four turns");
  const int cycle[4] = {faceplusz, faceminusx, faceminusz, faceplusx};
  for (int i = 0; i < 4; i++) EXPECT_EQ(turnpatch(1, cycle[i]), cycle[(i + 1) % 4]);
  EXPECT_EQ(turnpatch(2, faceplusy), faceplusy);
  EXPECT_EQ(turnpatch(3, faceminusy), faceminusy);
  EXPECT_EQ(turnpatch(1, 0), 0);
}

// A mixed piece: floor, walls on every side, a solid box and a quad without a code.
void buildmixedpiece() {
  // The result is one floor quad, four walls with sides 0 to 3, a box, and last a quad with slot 3
  // and no face code that carries its own uvs.
  resetbuildlists();
  floorquad(0.0625f, 0);
  for (int s = 0; s < 4; s++) wallquad(s, 0.0625f);
  addblockbox(0.25f, 0, 1.25f, 0.5f, 1.5f, 0.5f, 6);
  const float corners[4][3] = {{0, 2, 0}, {1, 2, 0}, {1, 2, 3}, {0, 2, 3}};
  const float uvs[4][2] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}};
  addpiecequad(0, corners, uvs, 3);
}

TEST(blockmodels, storecopiesthelistsandcutsthecodes) {
  buildmixedpiece();
  const int id = 60000;
  // Copies the current build lists into blockmodels[id]. Each quad's material is the low 16 bits
  // of its flag word, and its quadflags are copied as they are.
  storeblockmodel(id);
  const blockmodel &m = blockmodels[id];
  const buildlists &b = piecebuildlists;
  ASSERT_EQ(m.vertexcount, b.vertexcount);
  ASSERT_EQ(m.quadcount, b.quadcount);
  EXPECT_EQ(m.trianglecount, 0);
  EXPECT_EQ(memcmp(m.positions, b.positions, sizeof(float) * 3 * b.vertexcount), 0);
  EXPECT_EQ(memcmp(m.quads, b.quads, sizeof(int) * 4 * b.quadcount), 0);
  for (int q = 0; q < m.quadcount; q++) {
    // For example, a flag word of 0x40005 stores material 5.
    EXPECT_EQ(m.quadmaterials[q], b.flags[q] & 0xffff);
    EXPECT_EQ(m.quadflags[q], b.quadflags[q]);
  }
  // The lists keep their codes for the turn that follows.
  EXPECT_EQ(b.flags[0], 0x40000);
  EXPECT_EQ(m.quadmaterials[0], 0);
  // The first wall, side 0, stores slot 1.
  EXPECT_EQ(m.quadmaterials[1], 1);
  // A coded quad gets planar coordinates; the code-less quad keeps its patch's.
  int last = m.quadcount - 1;
  for (int k = 0; k < 4; k++) {
    int v = m.quads[last * 4 + k];
    const float want[4][2] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}};
    EXPECT_FLOAT_EQ(m.texcoords[v * 2], want[k][0]);
    EXPECT_FLOAT_EQ(m.texcoords[v * 2 + 1], want[k][1]);
  }
  for (int k = 0; k < 4; k++) {
    int v = m.quads[k];  // the floor quad: (x, 1 - z)
    EXPECT_FLOAT_EQ(m.texcoords[v * 2], m.positions[v * 3]);
    EXPECT_FLOAT_EQ(m.texcoords[v * 2 + 1], 1 - m.positions[v * 3 + 2]);
  }
  // Storing again replaces the arrays with ones of the new size.
  resetbuildlists();
  floorquad(0.5f, 2);
  storeblockmodel(id);
  EXPECT_EQ(blockmodels[id].vertexcount, 4);
  EXPECT_EQ(blockmodels[id].quadcount, 1);
  EXPECT_EQ(blockmodels[id].quadmaterials[0], 2);
  resetbuildlists();
  storeblockmodel(id);
  EXPECT_EQ(blockmodels[id].vertexcount, 0);
  EXPECT_EQ(blockmodels[id].positions, nullptr);
  clearblockmodel(id);
}

TEST(blockmodels, onequarterturnofthebuildlists) {
  resetbuildlists();
  buildlists &b = piecebuildlists;
  floorquad(0.0625f, 0);
  const float origin[4][3] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};
  // Three quads in the plane x = 0, each flag word joining a slot with a face code, so the test
  // can follow how slots and codes move under a turn.
  addpiecequad(0, origin, nullptr, 4 | faceplusx);
  addpiecequad(0, origin, nullptr, 2 | faceplusz);
  addpiecequad(0, origin, nullptr, 9 | faceminusz);
  int floorbefore[4];
  memcpy(floorbefore, b.quads[0], sizeof floorbefore);
  const int id = 60010;
  blockmodels[id].sizex = 1, blockmodels[id].sizey = 2, blockmodels[id].sizez = 3;
  const int size[3] = {1, 2, 3};
  // rotateblockmodel turns the build lists in place and writes the turned size into the target
  // record. X and z swap, so (1, 2, 3) becomes (3, 2, 1).
  rotateblockmodel(id + 1, size);
  EXPECT_EQ(blockmodels[id + 1].sizex, 3);
  EXPECT_EQ(blockmodels[id + 1].sizey, 2);
  EXPECT_EQ(blockmodels[id + 1].sizez, 1);
  // The vertex at the origin moves to (3, 0, 0).
  expectvec(b.positions[b.quads[1][0]], 3, 0, 0, "origin");
  // Slot 4 -> 1, slot 2 -> 3, slots from 8 up stay; codes turn.
  EXPECT_EQ(b.flags[1], 1 | faceplusz);
  EXPECT_EQ(b.flags[2], 3 | faceminusx);
  EXPECT_EQ(b.flags[3], 9 | faceplusx);
  // The floor keeps its flag word; its first vertex is its former last.
  EXPECT_EQ(b.flags[0], faceplusy);
  EXPECT_EQ(b.quads[0][0], floorbefore[3]);
  EXPECT_EQ(b.quads[0][1], floorbefore[0]);
  // The vector (-1, 0, 0) turns to (0, 0, -1), the same quarter turn as the positions.
  expectvec(b.normals[b.quads[2][0]], 0, 0, -1, "turned normal of (-1, 0, 0)");
}

TEST(blockmodels, fourquarterturnsgivebacktheoriginal) {
  buildmixedpiece();
  const int id = 60100;
  blockmodels[id].sizex = 1, blockmodels[id].sizey = 3, blockmodels[id].sizez = 2;
  for (int t = 0; t < 4; t++) {
    // Each pass stores the current lists, then turns them for the next record using that record's
    // size. The fifth store must match the first within 1e-5, which allows for float drift across
    // four turns.
    storeblockmodel(id + t);
    const int size[3] = {blockmodels[id + t].sizex, blockmodels[id + t].sizey, blockmodels[id + t].sizez};
    rotateblockmodel(id + t + 1, size);
  }
  storeblockmodel(id + 4);
  const blockmodel &a = blockmodels[id], &z = blockmodels[id + 4];
  EXPECT_EQ(z.sizex, a.sizex);
  EXPECT_EQ(z.sizey, a.sizey);
  EXPECT_EQ(z.sizez, a.sizez);
  ASSERT_EQ(z.vertexcount, a.vertexcount);
  ASSERT_EQ(z.quadcount, a.quadcount);
  for (int i = 0; i < a.vertexcount * 3; i++) {
    EXPECT_NEAR(z.positions[i], a.positions[i], 1e-5f) << i;
    EXPECT_NEAR(z.normals[i], a.normals[i], 1e-5f) << i;
    EXPECT_NEAR(z.tangents[i], a.tangents[i], 1e-5f) << i;
  }
  for (int i = 0; i < a.vertexcount * 2; i++) EXPECT_NEAR(z.texcoords[i], a.texcoords[i], 1e-5f) << i;
  EXPECT_EQ(memcmp(z.quads, a.quads, sizeof(int) * 4 * a.quadcount), 0);
  EXPECT_EQ(memcmp(z.quadmaterials, a.quadmaterials, sizeof(int) * a.quadcount), 0);
  // The turns in between differ: a wall's slot moves on by one each turn.
  EXPECT_EQ(blockmodels[id + 1].quadmaterials[1], 2);
  // A wall's slot moves on by one with each turn, from 1 to 2 to 3.
  EXPECT_EQ(blockmodels[id + 2].quadmaterials[1], 3);
  for (int t = 0; t <= 4; t++) clearblockmodel(id + t);
}

TEST(blockmodels, turnedpiecestaysinsideitsturnedbox) {
  buildmixedpiece();
  const int id = 60200;
  // The code-less quad reaches z = 3, so a depth of 3 is what keeps the piece inside its box.
  blockmodels[id].sizex = 1, blockmodels[id].sizey = 3, blockmodels[id].sizez = 3;
  for (int t = 0; t < 3; t++) {
    storeblockmodel(id + t);
    const int size[3] = {blockmodels[id + t].sizex, blockmodels[id + t].sizey, blockmodels[id + t].sizez};
    rotateblockmodel(id + t + 1, size);
    const blockmodel &m = blockmodels[id + t + 1];
    // After each turn, every vertex's x must lie in [0, sizex] and its z in [0, sizez] of the new
    // size, within 1e-5.
    for (int v = 0; v < piecebuildlists.vertexcount; v++) {
      EXPECT_GE(piecebuildlists.positions[v][0], -1e-5f);
      EXPECT_LE(piecebuildlists.positions[v][0], m.sizex + 1e-5f);
      EXPECT_GE(piecebuildlists.positions[v][2], -1e-5f);
      EXPECT_LE(piecebuildlists.positions[v][2], m.sizez + 1e-5f);
    }
  }
  for (int t = 0; t < 3; t++) clearblockmodel(id + t);
}

}  // namespace

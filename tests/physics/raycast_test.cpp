// Ray casts against the level: the hit record a ray leaves, one-sided faces, hidden faces,
// the order in which ties are settled, the cell walk, block pieces, collision models, part
// lists, props and the landscape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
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

const int testpiece = 64000;  // block-model ids far from the catalogue
const int widepiece = 64004;

// Four corners of an axis quad facing -z at depth z, over x0..x1 and y0..y1 (cell units).
void addminuszquad(piecedata &p, float x0, float x1, float y0, float y1, float z, int slot,
                   int flags) {
  int base = int(p.positions.size() / 3);
  const float c[4][3] = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
  for (const auto &v : c) p.positions.insert(p.positions.end(), v, v + 3);
  for (int k = 0; k < 4; k++) p.quads.push_back(base + k);
  p.materials.push_back(slot);
  p.flags.push_back(flags);
}

class raycasttest : public levelfixture {};

// ---------------------------------------------------------------------------
// Structure cells.

// One solid cell at (2, 1, 2) of world 0 (cell size 4: the box x 8..12, y 4..8, z 8..12).
// Every ray that reaches a face from outside reports it; rays from inside or from behind
// a face pass through.
TEST_F(raycasttest, StructureCellRaysFillTheRecord) {
  setcell(0, 2, 1, 2, 0x40000000, plainwords);
  ASSERT_EQ(getcell(0, 2, 1, 2), allfacesvalue);
  struct ray {
    const char *name;
    float from[3], to[3];
    int hit;
    float fraction;
    float normal[3];
    int slot;
  };
  const ray rays[] = {
      {"down onto the top", {10, 20, 10}, {10, 0, 10}, 1, 0.6f, {0, 1, 0}, 5},
      {"up into the bottom", {10, 0.5f, 10}, {10, 6, 10}, 1, 3.5f / 5.5f, {0, -1, 0}, 0},
      {"from +x", {20, 6, 10}, {0, 6, 10}, 1, 0.4f, {1, 0, 0}, 4},
      {"from -x", {0, 6, 10}, {20, 6, 10}, 1, 0.4f, {-1, 0, 0}, 2},
      {"from +z", {10, 6, 20}, {10, 6, 0}, 1, 0.4f, {0, 0, 1}, 1},
      {"from -z", {10, 6, 0}, {10, 6, 20}, 1, 0.4f, {0, 0, -1}, 3},
      {"out of the inside", {10, 6, 10}, {30, 6, 10}, 0, 1, {0, 0, 0}, 0},
      {"short of the face", {20, 6, 10}, {13, 6, 10}, 0, 1, {0, 0, 0}, 0},
      {"beside the cell", {0, 6, 2}, {20, 6, 2}, 0, 1, {0, 0, 0}, 0},
  };
  for (const ray &r : rays) {
    // Stale values from an earlier query must not survive into this one's answer.
    hitrecord.world = 3;
    hitrecord.cell[0] = hitrecord.cell[1] = hitrecord.cell[2] = 7;
    hitrecord.quad = 5;
    hitrecord.model = 9;
    hitrecord.hitvelocity[0] = 1;
    EXPECT_EQ(raycastworld(r.from, r.to, 1), r.hit) << r.name;
    EXPECT_FLOAT_EQ(hitrecord.fraction, r.fraction) << r.name;
    if (r.hit) {
      EXPECT_EQ(hitrecord.world, 0) << r.name;
      EXPECT_EQ(hitrecord.cell[0], 2) << r.name;
      EXPECT_EQ(hitrecord.cell[1], 1) << r.name;
      EXPECT_EQ(hitrecord.cell[2], 2) << r.name;
      EXPECT_EQ(hitrecord.cellvalue, allfacesvalue) << r.name;
      EXPECT_EQ(hitrecord.materialslot, r.slot) << r.name;
      EXPECT_EQ(hitrecord.model, -1) << r.name;
      EXPECT_EQ(hitrecord.quad, -1) << r.name;
      expectvec(hitrecord.normal, r.normal[0], r.normal[1], r.normal[2], r.name);
      float expected[3];
      for (int k = 0; k < 3; k++) expected[k] = r.from[k] + (r.to[k] - r.from[k]) * r.fraction;
      expectvec(hitrecord.point, expected[0], expected[1], expected[2], r.name);
      expectvec(hitrecord.hitvelocity, 0, 0, 0, r.name);
    } else {
      EXPECT_EQ(hitrecord.world, -1) << r.name;
      EXPECT_EQ(hitrecord.cell[0], -1) << r.name;
    }
  }
}

// A face is hit only when its shown bit and its material bit are both set; faces that
// two structure cells share are hidden by the cell writer.
TEST_F(raycasttest, HiddenFacesAreNotHit) {
  const float from[3] = {10, 20, 10}, to[3] = {10, 0, 10};
  for (const topfacecase &c : topfacecases) {
    setstructurecell(0, 2, 1, 2, c.value);
    EXPECT_EQ(raycastworld(from, to, 0), c.solid) << c.name;
  }

  // Two stacked cells: the shared faces are gone, so a ray from the lower cell's inside
  // upward passes through the upper cell without a hit, and one from below meets the
  // lower cell's bottom.
  setcell(0, 2, 1, 2, 0x40000000, plainwords);
  setcell(0, 2, 2, 2, 0x40000000, plainwords);
  const float inside[3] = {10, 6, 10}, above[3] = {10, 30, 10}, below[3] = {10, 0.5f, 10};
  EXPECT_EQ(raycastworld(inside, above, 0), 0);
  ASSERT_EQ(raycastworld(below, above, 0), 1);
  EXPECT_EQ(hitrecord.cell[1], 1);
  EXPECT_EQ(hitrecord.materialslot, 0);

  // A facade word (bit 15 set) leaves the face drawn but not solid.
  uint16_t facade[8];
  memcpy(facade, plainwords, sizeof facade);
  facade[topface] = 0x8000 | 7;
  setcell(0, 5, 1, 5, 0x40000000, facade);
  const float overfacade[3] = {22, 20, 22}, underfacade[3] = {22, 0, 22};
  EXPECT_EQ(raycastworld(overfacade, underfacade, 0), 0);
}

// ---------------------------------------------------------------------------
// Ties and ordering.

// Two worlds holding the same cell at the same place: the first world tested keeps the
// hit. A nearer cell of the second world takes it.
TEST_F(raycasttest, TiesBetweenWorldsKeepTheFirstWorld) {
  const float origin[3] = {0, 0, 0};
  initworld(1, origin, 1, 1, 1, 4.0f);
  setcell(0, 2, 1, 2, 0x40000000, plainwords);
  setcell(1, 2, 1, 2, 0x40000000, plainwords);
  const float from[3] = {10, 20, 10}, to[3] = {10, 0, 10};
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_EQ(hitrecord.world, 0);

  setcell(1, 2, 3, 2, 0x40000000, plainwords);  // top at y = 16
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_EQ(hitrecord.world, 1);
  EXPECT_EQ(hitrecord.cell[1], 3);
  EXPECT_FLOAT_EQ(hitrecord.fraction, 0.2f);
}

// The landscape is tested before the worlds: ground at exactly the height of a cell's top
// keeps the hit, and the record says nothing of the cell.
TEST_F(raycasttest, TieBetweenLandscapeAndWorldKeepsTheLandscape) {
  landscape.origin[1] = 0;
  // World x 8..12, z 8..12 lies in landscape cell (513, 513); flat ground at y = 8.
  for (int z = 512; z <= 515; z++)
    for (int x = 512; x <= 515; x++) setheight(x, z, 8);
  setcell(0, 2, 1, 2, 0x40000000, plainwords);
  const float from[3] = {10, 20, 10}, to[3] = {10, 0, 10};
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_FLOAT_EQ(hitrecord.fraction, 0.6f);
  EXPECT_EQ(hitrecord.world, -1);
  EXPECT_EQ(hitrecord.cell[0], -1);
  EXPECT_EQ(hitrecord.cell[1], -1);
  EXPECT_EQ(hitrecord.cell[2], -1);
}

// Where the x, y and z boundaries are reached at the same point the walk steps along y
// first: three cells each meet the segment at the shared corner with the same fraction,
// and the one above the start cell is the one visited first.
TEST_F(raycasttest, CornerGrazeStepsAlongYFirst) {
  setstructurecell(0, 2, 1, 2, allfacesvalue);  // above the start cell
  setstructurecell(0, 3, 0, 2, allfacesvalue);  // beside it along x
  setstructurecell(0, 2, 0, 3, allfacesvalue);  // beside it along z
  const float from[3] = {10, 2, 10}, to[3] = {14, 6, 14};  // through the corner (12, 4, 12)
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_FLOAT_EQ(hitrecord.fraction, 0.5f);
  EXPECT_EQ(hitrecord.cell[0], 2);
  EXPECT_EQ(hitrecord.cell[1], 1);
  EXPECT_EQ(hitrecord.cell[2], 2);
  EXPECT_EQ(hitrecord.materialslot, 0);

  // Without the cell above, the walk goes on along z, then x, to the end cell; the two
  // cells that touch the segment only at the corner are never visited.
  setstructurecell(0, 2, 1, 2, 0);
  EXPECT_EQ(raycastworld(from, to, 0), 0);
  setstructurecell(0, 3, 1, 2, allfacesvalue);
  setstructurecell(0, 2, 1, 3, allfacesvalue);
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_EQ(hitrecord.cell[0], 2);
  EXPECT_EQ(hitrecord.cell[1], 1);
  EXPECT_EQ(hitrecord.cell[2], 3);
}

// The first cell that yields a hit ends the walk: a model held in a later cell but
// reaching back toward the start is not reported, though the segment meets it first.
TEST_F(raycasttest, FirstHitCellEndsTheWalk) {
  makeboxmodel(2, 2, 2, -8, 1, 0);  // held by cell (5, 1, 2), standing at x 13..15
  setstructurecell(0, 5, 1, 2, 0);
  setmodelcell(0, 5, 1, 2, testmodel);
  const float from[3] = {2, 5, 10}, to[3] = {60, 5, 10};
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_EQ(hitrecord.model, testmodel);
  EXPECT_EQ(hitrecord.cell[0], 5);
  EXPECT_FLOAT_EQ(hitrecord.point[0], 13);

  setcell(0, 4, 1, 2, 0x40000000, plainwords);  // x 16..20
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_EQ(hitrecord.cell[0], 4);
  EXPECT_EQ(hitrecord.model, -1);
  EXPECT_FLOAT_EQ(hitrecord.point[0], 16);
}

// ---------------------------------------------------------------------------
// The cell walk.

// A segment starting on the negative side of a world's grid still walks the cells it
// really crosses. The segment below enters cell (0, 1, 0) through its bottom while its
// start lies at cell x -1.5.
TEST_F(raycasttest, WalkFromOutsideTheGridOnTheNegativeSide) {
  setstructurecell(0, 0, 1, 0, allfacesvalue);
  const float from[3] = {-6, 0.8f, 2}, to[3] = {10, 7.2f, 2};
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_FLOAT_EQ(hitrecord.fraction, 0.5f);
  EXPECT_EQ(hitrecord.cell[0], 0);
  EXPECT_EQ(hitrecord.cell[1], 1);
  EXPECT_EQ(hitrecord.materialslot, 0);
  expectvec(hitrecord.point, 2, 4, 2, "entry");
}

// Segments exactly along cell boundaries with no travel across them: the walk moves only
// along the axes the segment moves along.
TEST_F(raycasttest, SegmentsAlongCellBoundaries) {
  setstructurecell(0, 5, 1, 0, allfacesvalue);  // x 20..24, y 4..8
  const float alongx[3][3] = {{2, 4, 2}, {40, 4, 2}};  // at the height y = 4 exactly
  ASSERT_EQ(raycastworld(alongx[0], alongx[1], 0), 1);
  EXPECT_EQ(hitrecord.cell[0], 5);
  EXPECT_EQ(hitrecord.materialslot, 2);

  // Vertical, on the x boundary between cells 4 and 5: it walks down column 5 only.
  setstructurecell(0, 5, 9, 0, allfacesvalue);
  const float down[2][3] = {{20, 60, 2}, {20, 0.5f, 2}};
  ASSERT_EQ(raycastworld(down[0], down[1], 0), 1);
  EXPECT_EQ(hitrecord.cell[0], 5);
  EXPECT_EQ(hitrecord.cell[1], 9);
  EXPECT_EQ(hitrecord.materialslot, 5);
}

// The walk visits at most 16385 cells: a cell at index 16384 along the segment is still
// reached, one at 16385 is not.
TEST_F(raycasttest, WalkStopsAfterItsBudget) {
  const float origin[3] = {0, 0, 0};
  initworld(1, origin, 300, 1, 1, 1.0f);
  const float from[3] = {0.5f, 0.5f, 0.5f}, to[3] = {19000.5f, 0.5f, 0.5f};
  float p[3], n[3], f;
  setstructurecell(1, 16384, 0, 0, allfacesvalue);
  ASSERT_EQ(raycastgrid(p, n, &f, 1, from, to), 1);
  EXPECT_NEAR(p[0], 16384, 0.01f);
  setstructurecell(1, 16384, 0, 0, 0);
  setstructurecell(1, 16385, 0, 0, allfacesvalue);
  EXPECT_EQ(raycastgrid(p, n, &f, 1, from, to), 0);
}

// A world turned and moved: the ray is taken into the world's frame and the hit point and
// normal come back in global coordinates.
TEST_F(raycasttest, TurnedWorldReportsGlobalPointAndNormal) {
  const float origin[3] = {100, 0, 0};
  initworld(1, origin, 1, 1, 1, 4.0f);
  world &wd = worlds[1];
  const float axes[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  memcpy(wd.axes, axes, sizeof axes);
  const float boxmin[3] = {100 - 256, 0, 0}, boxmax[3] = {100, 256, 256};
  memcpy(wd.boxmin, boxmin, sizeof boxmin);
  memcpy(wd.boxmax, boxmax, sizeof boxmax);
  setstructurecell(1, 1, 1, 1, allfacesvalue);  // global x 92..96, y 4..8, z 4..8
  const float from[3] = {50, 6, 6}, to[3] = {99, 6, 6};
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_EQ(hitrecord.world, 1);
  EXPECT_EQ(hitrecord.materialslot, 1);  // the local +z face
  expectvec(hitrecord.point, 92, 6, 6, "point");
  expectvec(hitrecord.normal, -1, 0, 0, "normal");
  EXPECT_FLOAT_EQ(hitrecord.fraction, 42.0f / 49.0f);
}

// ---------------------------------------------------------------------------
// Block pieces.

// A piece with a window pane in front of a no-collide quad in front of a wall, all facing
// -z, and a floor: the pane is hit while whole; broken, the ray goes through it and past
// the no-collide quad to the wall.
TEST_F(raycasttest, PieceQuadsPanesAndSkippedQuads) {
  piecedata p;
  addminuszquad(p, 0, 1, 0, 1, 0.25f, 3, 0);                  // quad 0: the pane
  addminuszquad(p, 0, 1, 0, 1, 0.5f, 2, quadflagnocollide);   // quad 1: never hit
  addminuszquad(p, 0, 1, 0, 1, 0.75f, 1, 0);                  // quad 2: the wall
  storepiece(testpiece, p, 1);
  const float from[3] = {10, 6, 0}, to[3] = {10, 6, 20};  // cell (2, 1, 2), z 8..12

  struct cas {
    const char *name;
    int layer;  // 0 structure, 1 object
    int broken;
    int quad, slot;
    float z;
  };
  const cas cases[] = {
      {"whole pane, structure layer", 0, 0, 0, 3, 9},
      {"broken pane, structure layer", 0, 1, 2, 1, 11},
      {"whole pane, object layer", 1, 0, 0, 3, 9},
      {"broken pane, object layer", 1, 1, 2, 1, 11},
  };
  for (const cas &c : cases) {
    clearcell(0, 2, 1, 2);
    int value = pieceorigin(testpiece, c.broken);
    if (c.layer)
      placecellobject(0, 2, 1, 2, value, plainwords);
    else
      setcell(0, 2, 1, 2, value, plainwords);
    ASSERT_EQ(raycastworld(from, to, 0), 1) << c.name;
    EXPECT_EQ(hitrecord.quad, c.quad) << c.name;
    EXPECT_EQ(hitrecord.materialslot, c.slot) << c.name;
    EXPECT_EQ(hitrecord.cellvalue, value) << c.name;
    EXPECT_EQ(hitrecord.model, -1) << c.name;
    expectvec(hitrecord.point, 10, 6, c.z, c.name);
    expectvec(hitrecord.normal, 0, 0, -1, c.name);
  }

  // From behind, every quad is passed.
  const float back[3] = {10, 6, 20}, front[3] = {10, 6, 0};
  EXPECT_EQ(raycastworld(back, front, 0), 0);
}

TEST_F(raycasttest, QuadFlaggedNoCollideIsNeverHit) {
  piecedata p;
  addminuszquad(p, 0, 1, 0, 1, 0.5f, 0, quadflagnocollide | quadflagfilebox);
  storepiece(testpiece, p, 0);
  setcell(0, 2, 1, 2, pieceorigin(testpiece), plainwords);
  const float from[3] = {10, 6, 0}, to[3] = {10, 6, 20};
  EXPECT_EQ(raycastworld(from, to, 0), 0);
}

// Two quads in the same place: the first in the piece's order keeps the hit.
TEST_F(raycasttest, CoincidentQuadsKeepTheFirst) {
  piecedata p;
  addminuszquad(p, 0, 1, 0, 1, 0.5f, 4, 0);
  addminuszquad(p, 0, 1, 0, 1, 0.5f, 6, 0);
  storepiece(testpiece, p, 0);
  setcell(0, 2, 1, 2, pieceorigin(testpiece), plainwords);
  const float from[3] = {10, 6, 0}, to[3] = {10, 6, 20};
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_EQ(hitrecord.quad, 0);
  EXPECT_EQ(hitrecord.materialslot, 4);
}

// A piece two cells wide: a ray through its second cell reports the origin cell and the
// origin's value.
TEST_F(raycasttest, MultiCellPieceReportsItsOrigin) {
  piecedata p;
  addminuszquad(p, 1, 2, 0, 1, 0.5f, 1, 0);  // only in the second cell
  storepiece(widepiece, p, 0, 2, 1, 1);
  int value = pieceorigin(widepiece);
  setcell(0, 2, 1, 2, value, plainwords);
  ASSERT_EQ(cellkind(getcell(0, 3, 1, 2)), int(objectpartcell));
  const float from[3] = {14, 6, 0}, to[3] = {14, 6, 20};
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_EQ(hitrecord.cell[0], 2);
  EXPECT_EQ(hitrecord.cell[1], 1);
  EXPECT_EQ(hitrecord.cell[2], 2);
  EXPECT_EQ(hitrecord.cellvalue, value);
  expectvec(hitrecord.point, 14, 6, 10, "point");
}

// Clearing a piece's origin cell leaves its part cells behind. When structure is later
// written at the origin, the part cells must not read that structure value as a piece
// number (here 0x3FFF, given a large wall for the test).
TEST_F(raycasttest, PartCellWithoutItsOriginIsEmpty) {
  piecedata wide, stray;
  addminuszquad(wide, 1, 2, 0, 1, 0.5f, 1, 0);
  storepiece(widepiece, wide, 0, 2, 1, 1);
  addminuszquad(stray, -4, 4, -4, 4, 0.5f, 0, 0);
  storepiece(allfacesvalue & 0xFFFF, stray, 0);
  setcell(0, 2, 1, 2, pieceorigin(widepiece), plainwords);
  clearcell(0, 2, 1, 2);
  setstructurecell(0, 2, 1, 2, allfacesvalue);
  ASSERT_EQ(cellkind(getcell(0, 3, 1, 2)), int(objectpartcell));
  const float from[3] = {14, 6, 0}, to[3] = {14, 6, 20};
  EXPECT_EQ(raycastworld(from, to, 0), 0);
}

// ---------------------------------------------------------------------------
// Collision models and part lists.

TEST_F(raycasttest, ModelLayerHitReportsTheModel) {
  makeboxmodel(2, 2, 2, 0, 1, 0);  // a 2-unit cube standing on the cell's floor
  setcell(0, 2, 1, 2, 0x40000000, plainwords);
  setmodelcell(0, 2, 1, 2, testmodel);
  // The model is tested before the structure: from above it is hit first, at y = 6.
  const float from[3] = {10, 20, 10}, to[3] = {10, 0, 10};
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_EQ(hitrecord.model, testmodel);
  EXPECT_EQ(hitrecord.cellvalue, 0);
  EXPECT_EQ(hitrecord.world, 0);
  EXPECT_EQ(hitrecord.cell[1], 1);
  EXPECT_EQ(hitrecord.buttoncolumn, -1);
  expectvec(hitrecord.point, 10, 6, 10, "point");
  expectvec(hitrecord.normal, 0, 1, 0, "normal");
}

// A model's quarter turns come from bits 10-11 of the model word: a bar along x becomes
// a bar along z.
TEST_F(raycasttest, ModelQuarterTurns) {
  makeboxmodel(3.6f, 1, 0.4f, 0, 0.5f, 0);
  const float from[3] = {0, 4.5f, 11.5f}, to[3] = {20, 4.5f, 11.5f};  // 1.5 off the centre in z
  setstructurecell(0, 2, 1, 2, 0);  // makes the cell's chunk
  ASSERT_NE(findcellchunk(0, 2, 1, 2), -1);
  setmodelcell(0, 2, 1, 2, testmodel);
  EXPECT_EQ(raycastworld(from, to, 0), 0);
  setmodelcell(0, 2, 1, 2, testmodel | 1 << 10);
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_NEAR(hitrecord.point[0], 9.8f, 1e-4f);
  expectvec(hitrecord.normal, -1, 0, 0, "normal");
}

// A four-corner face with a button grid: 8 columns from corner a toward b, 4 rows from a
// toward d. The -z face of a box runs a = (+x, +y), b = (-x, +y), d = (+x, -y).
TEST_F(raycasttest, ButtonGridOnAModelFace) {
  makeboxmodel(8, 4, 1);
  collisionmodel &m = collisionmodels[testmodel];
  for (int f = 0; f < m.facecount; f++) m.faces[f].buttongrid = (f == 3);
  const float position[3] = {0, 0, 0}, rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  struct cas {
    float x, y;
    int column, row;
  };
  const cas cases[] = {
      {3.99f, 1.99f, 0, 0},   // by a
      {-3.99f, 1.99f, 7, 0},  // just short of b
      {3.99f, -1.99f, 0, 3},  // by d
      {0.5f, 0.5f, 3, 1},
      // On the far edges the face still counts as hit, and the grid ends with its last
      // column and row.
      {-4, 1.99f, 7, 0},  // on the edge through b
      {3.99f, -2, 0, 3},  // on the edge through d
      {-4, -2, 7, 3},     // on corner c
  };
  for (const cas &c : cases) {
    const float from[3] = {c.x, c.y, -10}, to[3] = {c.x, c.y, 10};
    float p[3], n[3], f;
    ASSERT_EQ(raycastcollisionmodel(p, n, &f, testmodel, position, rows, from, to), 1);
    EXPECT_EQ(hitrecord.buttoncolumn, c.column) << c.x << " " << c.y;
    EXPECT_EQ(hitrecord.buttonrow, c.row) << c.x << " " << c.y;
  }
  // The +z face carries no grid.
  const float from[3] = {0, 0, 10}, to[3] = {0, 0, -10};
  float p[3], n[3], f;
  ASSERT_EQ(raycastcollisionmodel(p, n, &f, testmodel, position, rows, from, to), 1);
  EXPECT_EQ(hitrecord.buttoncolumn, -1);
}

// A part list in a cell is tested with the item types' shapes at the cell's floor centre
// plus each part's offset; a hit names no model and no cell value.
TEST_F(raycasttest, PartListHit) {
  panelpartlist(1, itemdesk, 1.5f);

  setcell(0, 2, 1, 2, 0x40000000, plainwords);
  chunks[findcellchunk(0, 2, 1, 2)].layers->partlistlayer[cellindex(2, 1, 2)] = 1;
  const float from[3] = {10.5f, 20, 10.5f}, to[3] = {10.5f, 0, 10.5f};
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  EXPECT_EQ(hitrecord.model, -1);
  EXPECT_EQ(hitrecord.cellvalue, 0);
  EXPECT_EQ(hitrecord.cell[0], 2);
  expectvec(hitrecord.point, 10.5f, 5.5f, 10.5f, "point");
  // Outside the panel the ray goes on to the structure's top.
  const float besidefrom[3] = {8.5f, 20, 8.5f}, besideto[3] = {8.5f, 0, 8.5f};
  ASSERT_EQ(raycastworld(besidefrom, besideto, 0), 1);
  EXPECT_EQ(hitrecord.cellvalue, allfacesvalue);
}

// ---------------------------------------------------------------------------
// Props.

TEST_F(raycasttest, PropsAreTestedOnlyWhenAsked) {
  makeboxmodel(2, 2, 2);
  const float at[3] = {50, 50, 50};
  int a = createprop(testmodel, at, 0);
  int b = createprop(testmodel, at, 0);
  ASSERT_EQ(a, 0);
  ASSERT_EQ(b, 1);
  props[a].velocity[0] = 1;
  props[b].velocity[0] = 2;
  const float from[3] = {50, 60, 50}, to[3] = {50, 40, 50};

  EXPECT_EQ(raycastworld(from, to, 0), 0);

  // Equal fractions: the lower prop index stays.
  ASSERT_EQ(raycastworld(from, to, 1), 1);
  EXPECT_FLOAT_EQ(hitrecord.fraction, 0.45f);
  EXPECT_EQ(hitrecord.world, -1);
  EXPECT_EQ(hitrecord.cell[0], -1);
  expectvec(hitrecord.hitvelocity, 1, 0, 0, "velocity of prop 0");
  ASSERT_EQ(raycastall(from, to), 1);
  EXPECT_EQ(hitrecord.model, a);

  // Prop 1 raised: now it is nearer.
  props[b].position[1] = 50.5f;
  ASSERT_EQ(raycastall(from, to), 1);
  EXPECT_EQ(hitrecord.model, b);
  expectvec(hitrecord.hitvelocity, 2, 0, 0, "velocity of prop 1");
  props[b].active = 0;

  // A world cell nearer than the prop: the world's answer, with no prop in it.
  setcell(0, 12, 13, 12, 0x40000000, plainwords);  // y 52..56
  ASSERT_EQ(raycastall(from, to), 1);
  EXPECT_EQ(hitrecord.world, 0);
  EXPECT_EQ(hitrecord.model, -1);
  EXPECT_EQ(hitrecord.cell[1], 13);
}

// ---------------------------------------------------------------------------
// The landscape.

// Heights set directly: vertical rays find the ground on each of a cell's two triangles.
// Landscape cell (512, 512) spans x 0..8, z 0..8 with corner heights 2, 4 (+x), 10 (+x +z)
// and 3 (+z): its first triangle is y = 2 + x/4 + 3z/4, its second y = 2 + 7x/8 + z/8.
TEST_F(raycasttest, LandscapeHeights) {
  landscape.origin[1] = 0;
  setheight(512, 512, 2);
  setheight(513, 512, 4);
  setheight(513, 513, 10);
  setheight(512, 513, 3);
  struct cas {
    float x, z, y;
  };
  const cas cases[] = {{6, 2, 5}, {2, 6, 4.5f}, {0, 0, 2}, {4, 4, 6}};
  for (const cas &c : cases) {
    const float from[3] = {c.x, 100, c.z}, to[3] = {c.x, -100, c.z};
    hitrecord.world = 2;
    hitrecord.cell[0] = 4;
    ASSERT_EQ(raycastworld(from, to, 0), 1) << c.x << " " << c.z;
    EXPECT_NEAR(hitrecord.point[1], c.y, 1e-4f) << c.x << " " << c.z;
    EXPECT_NEAR(hitrecord.fraction, (100 - c.y) / 200, 1e-6f);
    EXPECT_GT(hitrecord.normal[1], 0);
    EXPECT_EQ(hitrecord.world, -1);
    EXPECT_EQ(hitrecord.cell[0], -1);
    // From below the ground lets the ray through.
    EXPECT_EQ(raycastworld(to, from, 0), 0);
  }
}

// A slanted ray walks several landscape cells and meets a ramp; a building further on is
// not reported.
TEST_F(raycasttest, LandscapeInFrontOfABuilding) {
  landscape.origin[1] = 0;
  for (int z = 510; z <= 515; z++)
    for (int x = 510; x <= 520; x++) setheight(x, z, x >= 514 ? 8.0f : 0.0f);
  // The ramp rises from 0 at world x 8 to 8 at world x 16.
  setcell(0, 5, 0, 0, 0x40000000, plainwords);  // x 20..24, behind the ramp
  const float from[3] = {-10, 4, 3}, to[3] = {30, 4, 3};
  ASSERT_EQ(raycastworld(from, to, 0), 1);
  expectvec(hitrecord.point, 12, 4, 3, "ramp");
  const float r = std::sqrt(0.5f);
  expectvec(hitrecord.normal, -r, r, 0, "ramp normal");
  EXPECT_EQ(hitrecord.world, -1);
  EXPECT_EQ(hitrecord.cell[0], -1);
  // Over the ramp the building is reached.
  const float high[2][3] = {{-10, 10, 3}, {30, 10, 3}};
  setcell(0, 5, 2, 0, 0x40000000, plainwords);  // y 8..12
  ASSERT_EQ(raycastworld(high[0], high[1], 0), 1);
  EXPECT_EQ(hitrecord.world, 0);
  EXPECT_EQ(hitrecord.cell[0], 5);
}

// ---------------------------------------------------------------------------
// Ends that are not finite.

// A ray with an end that is not finite casts nothing, against the cells and the landscape
// alike; one with a far but finite end still finds what lies on its way.
TEST_F(raycasttest, RayWithAnEndNotFiniteCastsNothing) {
  landscape.origin[1] = 0;  // flat ground at y = 0 beside the cell
  setcell(0, 2, 1, 2, 0x40000000, plainwords);  // the box x 8..12, y 4..8, z 8..12
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  struct ray {
    const char *name;
    float from[3], to[3];
    int hit;
    float y;  // of the hit point
  };
  const ray rays[] = {
      {"onto the cell, on to minus infinity", {10, 20, 10}, {10, -inf, 10}, 0, 0},
      {"onto the cell, on to not a number", {10, 20, 10}, {10, nan, 10}, 0, 0},
      {"onto the cell from infinitely high", {10, inf, 10}, {10, 0, 10}, 0, 0},
      {"onto the ground, on to minus infinity", {100, 20, 100}, {100, -inf, 100}, 0, 0},
      {"onto the ground, on to infinity on every axis", {100, 20, 100}, {inf, -inf, inf}, 0, 0},
      {"onto the cell, far but finite", {10, 20, 10}, {10, -1e30f, 10}, 1, 8},
      {"onto the ground, far but finite", {100, 20, 100}, {100, -1e30f, 100}, 1, 0},
  };
  for (const ray &r : rays) {
    for (int all = 0; all < 2; all++) {
      if (all && r.from[0] == 100) continue;  // raycastall leaves the landscape out
      const int hit = all ? raycastall(r.from, r.to) : raycastworld(r.from, r.to, 1);
      EXPECT_EQ(hit, r.hit) << r.name << (all ? " (all)" : "");
      if (!hit) {
        EXPECT_EQ(hitrecord.fraction, 1) << r.name;
        continue;
      }
      EXPECT_NEAR(hitrecord.point[1], r.y, 1e-3f) << r.name;
      EXPECT_TRUE(std::isfinite(hitrecord.point[0]) && std::isfinite(hitrecord.point[2])) << r.name;
    }
  }
}

}  // namespace

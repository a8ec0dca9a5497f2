// Chunk structure meshes, vertex slots and material batches, and the city's shadow fins:
// what the renderer builds on the processor from the world's cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "device/textures.h"
#include "render/chunks.h"
#include "render/frame.h"
#include "render/renderlocal.h"
#include "render/scene.h"
#include "render/shadowfins.h"
#include "device/pools.h"
#include "frame/mathlib.h"
#include "tests/render/meshcorners.h"
#include "tests/render/piecefixture.h"
#include "tests/support/testsupport.h"
#include "world/placement.h"
#include "world/world.h"

using namespace qv;

namespace {

const int wallmaterial = 23, othermaterial = 25, testfacade = 29, testsign = 41;

// Empty worlds, every slot free, materials with known scales and two palettes whose
// colours differ.
class meshtest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::emptyworlds();
    for (int c = 0; c < maxchunks; c++) freechunkmesh(c);
    resetvertexslots();
    facadematerial = testfacade;
    signmaterial = testsign;
    for (int m = 0; m < maxmaterials; m++) materials[m].scales = materials[m].scalet = 0.25f;
    for (int p = 0; p < 2; p++)
      for (int n = 0; n < palettecolours; n++)
        for (int k = 0; k < 3; k++) colourpalettes[p][n][k] = 0.01f * float(n + 1) + 0.5f * float(p) + 0.1f * float(k);
  }
  // A structure cell with exactly the given faces, every face word the same.
  int cell(int x, int y, int z, int faces, uint16_t word, int decor = 0) {
    uint16_t words[8];
    for (uint16_t &w : words) w = word;
    setcell(0, x, y, z, int(structurecell), words);
    setstructurecell(0, x, y, z, int(structurecell) | faces);
    setcelldecor(0, x, y, z, decor);
    return findcellchunk(0, x, y, z);
  }
  static int linkededges(int c) {
    int linked = 0;
    const chunkmesh &m = chunks[c].mesh;
    for (int t = 0; t < m.trianglecount; t++)
      for (int e = 0; e < 3; e++) linked += m.triangles[t].neighbours[e] >= 0;
    return linked;
  }
};

TEST_F(meshtest, IsolatedCellGivesSixQuadsAndLinksEveryEdge) {
  int c = cell(9, 9, 9, cellallfaces, wallmaterial);
  ASSERT_GE(c, 0);
  buildchunkstructure(c);
  EXPECT_EQ(6, structurelists.quadcount);
  const chunkmesh &m = chunks[c].mesh;
  EXPECT_EQ(12, m.trianglecount);
  EXPECT_EQ(24, m.vertexcount);
  EXPECT_EQ(36, linkededges(c));
  // A neighbour across an edge is on another face (or the same face's other half), and
  // its normal is the neighbour's own.
  for (int t = 0; t < m.trianglecount; t++)
    for (int e = 0; e < 3; e++) {
      int n = m.triangles[t].neighbours[e];
      ASSERT_GE(n, 0);
      EXPECT_EQ(0, memcmp(m.triangles[t].neighbournormals[e], m.triangles[n].normal, sizeof(float) * 3));
    }
  // World positions: cell 9 of chunk 1 at 4 units a cell.
  for (int v = 0; v < m.vertexcount; v++)
    for (int a = 0; a < 3; a++) {
      EXPECT_GE(m.vertices[v].position[a], 36.0f);
      EXPECT_LE(m.vertices[v].position[a], 40.0f);
    }
}

TEST_F(meshtest, EmptyAndUnusedChunks) {
  buildchunkstructure(-1);
  buildchunkstructure(maxchunks);
  int c = cell(0, 1, 0, 0, wallmaterial);  // a structure cell that shows no face
  buildchunkstructure(c);
  EXPECT_EQ(0, chunks[c].mesh.trianglecount);
  EXPECT_EQ(0, chunks[c].mesh.vertexcount);
}

// Two +z wall faces side by side: which pairs merge into one quad.
struct mergecase {
  const char *name;
  uint16_t left, right;
  int leftdecor, rightdecor;
  int quads;
};

TEST_F(meshtest, MergeTable) {
  const int red = 1 << 6, green = 2 << 6;  // slot 1 colour nibbles
  const mergecase cases[] = {
      {"same material and colour", wallmaterial, wallmaterial, red, red, 1},
      {"different palette colour", wallmaterial, wallmaterial, red, green, 2},
      {"different palette", wallmaterial, wallmaterial, red, red | 1, 2},
      {"different material", wallmaterial, othermaterial, red, red, 2},
      {"sign material", uint16_t(testsign | (3 << 8)), uint16_t(testsign | (3 << 8)), red, red, 2},
      {"same facade cell", uint16_t(0x8000 | (5 << 8)), uint16_t(0x8000 | (5 << 8)), red, red, 1},
      {"different facade cells", uint16_t(0x8000 | (5 << 8)), uint16_t(0x8000 | (6 << 8)), red, red, 2},
  };
  for (const mergecase &k : cases) {
    SCOPED_TRACE(k.name);
    qvtest::emptyworlds();
    resetvertexslots();
    int c = cell(8, 9, 8, cellfaceplusz, k.left, k.leftdecor);
    cell(9, 9, 8, cellfaceplusz, k.right, k.rightdecor);
    buildchunkstructure(c);
    EXPECT_EQ(k.quads, structurelists.quadcount);
    EXPECT_EQ(2 * k.quads, chunks[c].mesh.trianglecount);
    EXPECT_EQ(4 * k.quads, chunks[c].mesh.vertexcount);
  }
}

TEST_F(meshtest, MergedFaceContinuesTheTextureGradient) {
  int c = cell(8, 9, 8, cellfaceplusz, wallmaterial);
  cell(9, 9, 8, cellfaceplusz, wallmaterial);
  cell(10, 9, 8, cellfaceplusz, wallmaterial);
  buildchunkstructure(c);
  ASSERT_EQ(1, structurelists.quadcount);
  // u = x (relative to the chunk) x 0.25, v = y x 0.25: the merged quad spans u 0..3.
  const chunkmesh &m = chunks[c].mesh;
  for (int v = 0; v < m.vertexcount; v++) {
    const sectorvertex &s = m.vertices[v];
    EXPECT_FLOAT_EQ((s.position[0] - 32) * 0.25f, s.texcoord[0]);
    EXPECT_FLOAT_EQ((s.position[1] - 32) * 0.25f, s.texcoord[1]);
  }
}

TEST_F(meshtest, FacadeAndSignTextureCoordinates) {
  int c = cell(8, 9, 8, cellfaceplusz, uint16_t(0x8000 | (0x37 << 8) | 12));
  buildchunkstructure(c);
  const chunkmesh &m = chunks[c].mesh;
  ASSERT_EQ(4, m.vertexcount);
  EXPECT_EQ(testfacade, m.triangles[0].material);
  for (int v = 0; v < 4; v++) EXPECT_FLOAT_EQ(3 * 1.00001f + 7 * 0.0625f, m.vertices[v].texcoord[2]);

  qvtest::emptyworlds();
  c = cell(8, 9, 8, cellfaceplusz, uint16_t(testsign | (0x25 << 8)));
  buildchunkstructure(c);
  const chunkmesh &s = chunks[c].mesh;
  ASSERT_EQ(4, s.vertexcount);
  for (int v = 0; v < 4; v++) {
    EXPECT_GE(s.vertices[v].texcoord[0], 5 * 0.125f);
    EXPECT_LE(s.vertices[v].texcoord[0], 6 * 0.125f);
    EXPECT_GE(s.vertices[v].texcoord[1], 2 * 0.125f);
    EXPECT_LE(s.vertices[v].texcoord[1], 3 * 0.125f);
  }
}

TEST_F(meshtest, OverflowingChunkIsAbandonedWithALogLine) {
  // A piece of 40 vertices and 10 quads in every cell of a chunk: 512 x 40 vertices do
  // not fit the build lists.
  const int piece = 65003;
  blockmodel saved = blockmodels[piece];
  blockmodel &b = blockmodels[piece];
  b = blockmodel{};
  b.vertexcount = 40;
  b.positions = static_cast<float *>(calloc(40 * 3, sizeof(float)));
  b.quadcount = 10;
  b.quads = static_cast<int *>(calloc(40, sizeof(int)));
  for (int i = 0; i < 40; i++) {
    b.positions[i * 3] = float(i % 2);
    b.positions[i * 3 + 1] = float((i / 2) % 2);
    b.positions[i * 3 + 2] = float(i) * 0.01f;
    b.quads[i] = i;
  }
  int c = cell(0, 9, 0, 0, wallmaterial);
  for (int n = 0; n < chunkcells; n++) chunks[c].layers->structurelayer[n] = int(objectorigincell | uint32_t(piece));
  int logged = renderlogcount;
  buildchunkstructure(c);
  EXPECT_EQ(logged + 1, renderlogcount);
  EXPECT_EQ(0, chunks[c].mesh.trianglecount);
  EXPECT_EQ(nullptr, chunks[c].mesh.vertices);
  // Fewer pieces fit, quads and all.
  for (int n = 100; n < chunkcells; n++) chunks[c].layers->structurelayer[n] = 0;
  buildchunkstructure(c);
  EXPECT_EQ(logged + 1, renderlogcount);
  EXPECT_GT(chunks[c].mesh.trianglecount, 0);
  free(b.positions);
  free(b.quads);
  b = saved;
}

// ---------------------------------------------------------------------------
// Vertex slots and batches.

// Gives a used chunk a mesh of n triangles whose vertices are all distinct.
void fakemesh(int c, int n, int material) {
  freechunkmesh(c);
  chunkmesh &m = chunks[c].mesh;
  m.vertices = static_cast<sectorvertex *>(calloc(size_t(n) * 3, sizeof(sectorvertex)));
  m.triangles = static_cast<sectortriangle *>(calloc(size_t(n), sizeof(sectortriangle)));
  m.vertexcount = n * 3;
  m.trianglecount = n;
  for (int i = 0; i < n * 3; i++) m.vertices[i].position[0] = float(i);
  for (int t = 0; t < n; t++) {
    for (int k = 0; k < 3; k++) m.triangles[t].corners[k] = t * 3 + k;
    m.triangles[t].material = material;
  }
}

int takenslots() {
  int n = 0;
  for (uint32_t w : vertexslots) n += __builtin_popcount(w);
  return n;
}

TEST_F(meshtest, SixteenTrianglesGiveBatchesOfFiveFiveFiveOne) {
  int c = cell(1, 1, 1, 0, wallmaterial);
  fakemesh(c, 16, 171);
  int64_t uploads = renderuploads.sectorslots;
  buildchunkbatches(c);
  EXPECT_EQ(uploads + 4, renderuploads.sectorslots) << "every batch's slot goes to the graphics card";
  ASSERT_EQ(4, chunks[c].batchcount);
  const int expected[4] = {5, 5, 5, 1};
  for (int b = 0; b < 4; b++) {
    EXPECT_EQ(expected[b], chunks[c].batches[b].triangles);
    EXPECT_EQ(171, chunks[c].batches[b].material);
    EXPECT_EQ(b * 16, chunks[c].batches[b].slot);
  }
  EXPECT_EQ(4, takenslots());
  // Each slot holds its triangles' vertices, and the index entries name them.
  for (int b = 0; b < 4; b++) {
    const chunkbatch &batch = chunks[c].batches[b];
    for (int t = 0; t < batch.triangles; t++)
      for (int k = 0; k < 3; k++) {
        int v = sectorindices[batch.slot + t][k];
        EXPECT_GE(v, batch.slot);
        EXPECT_LT(v, batch.slot + 15);
        EXPECT_EQ(float((b * 5 + t) * 3 + k), sectorvertices[v].position[0]);
      }
  }
  // Material 171 is drawn like any other: its draws are gathered.
  clearmaterialbatches();
  EXPECT_EQ(4, gatherchunkbatches(c));
  EXPECT_EQ(4, materialbatches[171].count);
  EXPECT_EQ(15, materialbatches[171].indexcounts[0]);
  EXPECT_EQ(48, materialbatches[171].firstindices[3]);
}

TEST_F(meshtest, SharedVerticesAreStoredOncePerSlot) {
  int c = cell(1, 1, 1, 0, wallmaterial);
  fakemesh(c, 15, 3);
  // Every triangle uses vertices 0, 1, 2: one slot would do, but the 15-vertex rule
  // still closes a batch after 5 triangles.
  for (int t = 0; t < 15; t++)
    for (int k = 0; k < 3; k++) chunks[c].mesh.triangles[t].corners[k] = k;
  buildchunkbatches(c);
  ASSERT_EQ(1, chunks[c].batchcount);
  EXPECT_EQ(15, chunks[c].batches[0].triangles);
}

TEST_F(meshtest, MaterialsInAscendingOrder) {
  int c = cell(1, 1, 1, 0, wallmaterial);
  fakemesh(c, 6, 0);
  const int order[6] = {200, 4, 200, 4, 90, 4};
  for (int t = 0; t < 6; t++) chunks[c].mesh.triangles[t].material = order[t];
  buildchunkbatches(c);
  ASSERT_EQ(3, chunks[c].batchcount);
  EXPECT_EQ(4, chunks[c].batches[0].material);
  EXPECT_EQ(3, chunks[c].batches[0].triangles);
  EXPECT_EQ(90, chunks[c].batches[1].material);
  EXPECT_EQ(200, chunks[c].batches[2].material);
}

TEST_F(meshtest, RebuildFreesOnlyItsOwnSlots) {
  int a = cell(1, 1, 1, 0, wallmaterial);
  int b = cell(20, 1, 1, 0, wallmaterial);
  ASSERT_NE(a, b);
  fakemesh(a, 16, 7);
  fakemesh(b, 11, 7);
  buildchunkbatches(a);
  buildchunkbatches(b);
  std::vector<int> bslots;
  for (int i = 0; i < chunks[b].batchcount; i++) bslots.push_back(chunks[b].batches[i].slot);
  ASSERT_EQ(7, takenslots());
  buildchunkbatches(a);
  EXPECT_EQ(7, takenslots());
  for (int i = 0; i < chunks[a].batchcount; i++) EXPECT_EQ(i * 16, chunks[a].batches[i].slot);
  for (int i = 0; i < chunks[b].batchcount; i++) EXPECT_EQ(bslots[size_t(i)], chunks[b].batches[i].slot);
  freechunkslots(a);
  EXPECT_EQ(3, takenslots());
  // A chunk the world let go gives its slots and mesh back at the next stale pass.
  chunks[b].used = 0;
  buildstalechunks();
  EXPECT_EQ(0, takenslots());
  EXPECT_EQ(nullptr, chunks[b].mesh.vertices);
}

TEST_F(meshtest, FullBitmapHandsOutNoSlot) {
  for (int w = 0; w < usablevertexslotwords; w++) vertexslots[w] = 0xFFFFFFFFu;
  EXPECT_EQ(-1, allocvertexslot());
  vertexslots[usablevertexslotwords - 1] = 0x7FFFFFFFu;
  EXPECT_EQ(((usablevertexslotwords - 1) * 32 + 31) * 16, allocvertexslot());
  vertexslots[usablevertexslotwords - 1] = 0xFFFFFFFFu;
  // Word 1023 is never marked.
  setvertexslot(usablevertexslotwords * 32 * 16, 1);
  EXPECT_EQ(0u, vertexslots[usablevertexslotwords]);

  int c = cell(1, 1, 1, 0, wallmaterial);
  fakemesh(c, 4, 7);
  int logged = renderlogcount;
  buildchunkbatches(c);
  EXPECT_EQ(0, chunks[c].batchcount);
  EXPECT_EQ(logged + 1, renderlogcount);

  // One free slot: the first batch fits, then the chunk stops with a log line.
  vertexslots[3] = 0xFFFFFFFEu;
  fakemesh(c, 12, 7);
  buildchunkbatches(c);
  EXPECT_EQ(1, chunks[c].batchcount);
  EXPECT_EQ(3 * 32 * 16, chunks[c].batches[0].slot);
  EXPECT_EQ(logged + 2, renderlogcount);
}

TEST_F(meshtest, FullBatchListStopsWithALogLine) {
  int c = cell(1, 1, 1, 0, wallmaterial);
  fakemesh(c, 5 * maxchunkbatches + 7, 9);
  int logged = renderlogcount;
  buildchunkbatches(c);
  EXPECT_EQ(maxchunkbatches, chunks[c].batchcount);
  EXPECT_EQ(maxchunkbatches, takenslots());
  EXPECT_EQ(logged + 1, renderlogcount);
  freechunkslots(c);
  EXPECT_EQ(0, takenslots());
}

TEST_F(meshtest, BatchRecordsHoldEveryMaterialNumber) {
  int c = cell(1, 1, 1, 0, wallmaterial);
  fakemesh(c, 2, maxmaterials - 1);
  chunks[c].mesh.triangles[1].material = maxmaterials;  // no such material: not batched
  buildchunkbatches(c);
  ASSERT_EQ(1, chunks[c].batchcount);
  EXPECT_EQ(maxmaterials - 1, chunks[c].batches[0].material);
}

// ---------------------------------------------------------------------------
// The city's shadow fins.

TEST_F(meshtest, SectorFinsOnceFromTheStaleMeshes) {
  sectorshadowbuilt = 0;
  // A floor of two cells (only the top faces) and one cell with every face.
  int c = cell(8, 9, 8, cellfaceplusy, wallmaterial);
  cell(9, 9, 8, cellfaceplusy, wallmaterial);
  EXPECT_EQ(0, buildsectorfins()) << "no mesh is built yet";
  rebuilddirtychunks();
  buildsectorshadow();
  EXPECT_EQ(1, sectorshadowbuilt);
  EXPECT_EQ(0, chunks[c].meshstale) << "the stale meshes are built first";
  EXPECT_EQ(0, sectorfincount) << "a floor facing up casts nothing";

  // After the city changes, the fins stay as they were.
  cell(12, 12, 12, cellallfaces, wallmaterial);
  rebuilddirtychunks();
  buildsectorshadow();
  EXPECT_EQ(0, sectorfincount);

  buildstalechunks();
  // A lone cell: 10 triangles below y = 1, each with two outer edges and its caps (the
  // top face's two triangles cast nothing).
  EXPECT_EQ(10 * 18, buildsectorfins());
  // Every extruded corner reaches down exactly to the world's floor (the cell lies 48 to
  // 52 units above it), so the volume ends on that plane.
  bool extruded = false;
  for (int64_t i = 0; i < finscratch.count; i++) {
    const shadowfin &f = finscratch.fins[i];
    EXPECT_TRUE(f.t0[3] == 0 || f.position[1] + f.t0[3] == worlds[0].origin[1]) << f.position[1] << " " << f.t0[3];
    extruded = extruded || f.t0[3] != 0;
  }
  EXPECT_TRUE(extruded);
}

// The fins of a lone cell, extruded as the shadow program extrudes them, close a volume
// that ends on the world's floor whatever the sun: every directed edge is matched by one
// the other way, and no corner goes lower than the floor.
TEST_F(meshtest, SectorVolumeIsClosedDownToTheFloor) {
  cell(12, 12, 12, cellallfaces, wallmaterial);
  rebuilddirtychunks();
  buildstalechunks();
  ASSERT_GT(buildsectorfins(), 0);
  const float suns[][3] = {{0, 1, 0}, {0.6f, 0.8f, 0}, {-0.48f, 0.6f, 0.64f}, {0.3f, 0.2f, -0.9327379f}};
  for (const auto &sun : suns) {
    SCOPED_TRACE(::testing::Message() << "sun " << sun[0] << ", " << sun[1] << ", " << sun[2]);
    using edge = std::vector<float>;
    std::multiset<edge> forward, backward;
    float lowest = 1e30f;
    for (int64_t i = 0; i + 2 < finscratch.count; i += 3) {
      float p[3][3];
      for (int k = 0; k < 3; k++) {
        extrudefin(p[k], finscratch.fins[i + k], sun, 1 / sun[1]);
        // (A collapsed fin lies at the origin, below the floor cell's corner.)
        if (p[k][0] != 0 || p[k][1] != 0 || p[k][2] != 0) lowest = std::min(lowest, p[k][1]);
      }
      for (int k = 0; k < 3; k++) {
        const float *a = p[k], *b = p[(k + 1) % 3];
        forward.insert({a[0], a[1], a[2], b[0], b[1], b[2]});
        backward.insert({b[0], b[1], b[2], a[0], a[1], a[2]});
      }
    }
    EXPECT_TRUE(forward == backward) << "an edge has no partner";
    EXPECT_NEAR(worlds[0].origin[1], lowest, 1e-3f);
  }
}

// A piece whose quad lies on the outside of a face its cell shows (a window's band on the
// wall): the structure mesh draws each point of that face once, the band's part as the
// piece's quad draws it and the rest as the face; the interior leaves the quad out; the
// face's whole quad still casts the cell's shadow, so its fins are those of the bare cell.
// Quads with flags, window panes and quads off the face's plane stay with the interior, as
// does every quad when the face is not shown.
TEST_F(meshtest, APiecesQuadOnAShownFaceIsDrawnWithTheFaceOnceAndCastsNothingOfItsOwn) {
  initvertexpools();
  resetinteriormodels();
  const int piece = 65020, facadeword = 0x8000 | 3 << 8 | wallmaterial;
  // Slot 9 draws the low byte of the cell's +z face word: the wall under the facade.
  const qvtest::quadspec band = {{{0, 0.0625f, 1}, {1, 0.0625f, 1}, {1, 0, 1}, {0, 0, 1}}, 9, 0};
  const qvtest::quadspec flagged = {{{0, 1, 1}, {1, 1, 1}, {1, 0.875f, 1}, {0, 0.875f, 1}}, 9, 2};
  const qvtest::quadspec inside = {{{0, 1, 0.9375f}, {1, 1, 0.9375f}, {1, 0, 0.9375f}, {0, 0, 0.9375f}}, 9, 0};
  const qvtest::quadspec pane = {{{0.25f, 0.75f, 1}, {0.75f, 0.75f, 1}, {0.75f, 0.25f, 1}, {0.25f, 0.25f, 1}}, 0, 0};
  qvtest::makepiece(piece, {pane, band, flagged, inside}, 1);
  {
    float n[3];
    trianglenormal(n, band.corners[0], band.corners[1], band.corners[2]);
    ASSERT_FLOAT_EQ(1, n[2]) << "the band faces out of the cell's +z side";
  }
  const float frontz = 36;  // the +z face of cell z 8, chunk-relative 0 plus 8 cells of 4
  // Triangles of the structure mesh (drawn or casting) and of the interior on the +z face,
  // and their area.
  struct onface {
    int triangles = 0;
    float area = 0;
  };
  auto face = [&](const float *const p[3], const float *normal, onface *into) {
    if (normal[2] < 0.999f) return false;
    for (int k = 0; k < 3; k++)
      if (std::fabs(p[k][2] - frontz) > 0.001f) return false;
    into->triangles++;
    into->area += std::fabs((p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1])) / 2;
    return true;
  };
  auto structure = [&](int c, onface *drawn, onface *cast, int *bandmaterials) {
    const chunkmesh &m = chunks[c].mesh;
    for (int t = 0; t < m.trianglecount; t++) {
      const sectortriangle &s = m.triangles[t];
      const float *p[3] = {m.vertices[s.corners[0]].position, m.vertices[s.corners[1]].position,
                           m.vertices[s.corners[2]].position};
      const bool here = !(s.flags & structurenotdrawn) && face(p, s.normal, drawn);
      if (here && p[0][1] < 36.3f && p[1][1] < 36.3f && p[2][1] < 36.3f) *bandmaterials |= 1 << (s.material & 31);
      if (!(s.flags & structurecastsnoshadow)) face(p, s.normal, cast);
    }
  };
  auto interior = [&](int c, onface *drawn) {
    const int slot = buildinterior(c, cellband(9));
    if (slot < 0) return;
    const interiormodel &im = interiormodels[slot];
    for (int t = 0; t < im.trianglecount; t++) {
      const int *k = im.triangles + 3 * t;
      const float *p[3] = {im.vertices[k[0]].position, im.vertices[k[1]].position, im.vertices[k[2]].position};
      float normal[3];
      trianglenormal(normal, p[0], p[1], p[2]);
      face(p, normal, drawn);
    }
  };
  auto batched = [&](int c) {
    int n = 0;
    for (int i = 0; i < chunks[c].batchcount; i++) n += chunks[c].batches[i].triangles;
    return n;
  };

  // The bare cell's fins.
  int c = cell(8, 9, 8, cellallfaces, uint16_t(facadeword));
  rebuilddirtychunks();
  buildstalechunks();
  const int64_t barefins = buildsectorfins();
  ASSERT_EQ(10 * 18, barefins);

  uint16_t words[8];
  for (uint16_t &w : words) w = uint16_t(facadeword);
  placecellobject(0, 8, 9, 8, qvtest::pieceorigin(piece), words);
  rebuilddirtychunks();
  buildstalechunks();
  onface drawn, cast, inner;
  int bandmaterials = 0;
  structure(c, &drawn, &cast, &bandmaterials);
  interior(c, &inner);
  EXPECT_FLOAT_EQ(16, drawn.area) << "the structure draws the whole face once";
  EXPECT_EQ(1 << wallmaterial, bandmaterials) << "the band's part in the wall's material, the face's above it";
  EXPECT_FLOAT_EQ(16, cast.area) << "the face's whole quad casts";
  EXPECT_EQ(2, cast.triangles);
  // Units of area: the band 4 x 0.25, the flagged quad 4 x 0.5, the pane 2 x 2.
  EXPECT_FLOAT_EQ(4 * 0.5f + 2 * 2, inner.area) << "only the flagged quad and the pane stay with the interior";
  EXPECT_EQ(barefins, buildsectorfins()) << "the cell casts as the bare cell does";
  int drawntriangles = 0;
  for (int t = 0; t < chunks[c].mesh.trianglecount; t++)
    drawntriangles += !(chunks[c].mesh.triangles[t].flags & structurenotdrawn);
  EXPECT_EQ(drawntriangles, batched(c)) << "the face's whole quad is not drawn";

  // The face not shown: nothing of the structure there, the band back in the interior.
  setstructurecell(0, 8, 9, 8, int(structurecell) | (cellallfaces & ~cellfaceplusz));
  rebuilddirtychunks();
  buildstalechunks();
  onface hiddendrawn, hiddencast, hiddeninner;
  bandmaterials = 0;
  structure(c, &hiddendrawn, &hiddencast, &bandmaterials);
  interior(c, &hiddeninner);
  EXPECT_EQ(0, hiddendrawn.triangles + hiddencast.triangles);
  EXPECT_FLOAT_EQ(4 * 0.25f + 4 * 0.5f + 2 * 2, hiddeninner.area);
  clearblockmodel(piece);
  resetinteriormodels();
}

// A facade wall along x across the edge between two chunks (cells 5 to 10, the edge at
// cell 8), merged into one strip on each side. A piece that lays a band of the wall under
// the facade on the outside of the last cell before the edge cuts that cell's face at the
// band's top, which puts a corner on the chunks' edge, half-way along the other chunk's
// strip: that chunk is built again with the corner taken in (the world marks only the
// piece's chunk), so that no drawn edge runs past a corner. A piece away from the edge
// leaves the other chunk as it was.
TEST_F(meshtest, ACornerAPieceLaysOnAChunksEdgeIsTakenInByTheNeighbouringChunk) {
  const int piece = 65021;
  const uint16_t facadeword = uint16_t(0x8000 | 3 << 8 | wallmaterial);
  const qvtest::quadspec band = {{{0, 0.0625f, 1}, {1, 0.0625f, 1}, {1, 0, 1}, {0, 0, 1}}, 9, 0};
  qvtest::makepiece(piece, {band}, 0);
  int before = -1, after = -1;
  for (int x = 5; x <= 10; x++) (x < 8 ? before : after) = cell(x, 9, 8, cellfaceplusz, facadeword);
  ASSERT_NE(before, after);
  rebuilddirtychunks();
  buildstalechunks();
  // The strips' corners on the chunks' edge (x 32, the +z face at z 36, the cells from y 36).
  auto drawnvertexat = [](int c, float y) {
    const chunkmesh &m = chunks[c].mesh;
    for (int t = 0; t < m.trianglecount; t++)
      for (int k = 0; k < 3 && !(m.triangles[t].flags & structurenotdrawn); k++) {
        const float *p = m.vertices[m.triangles[t].corners[k]].position;
        if (std::fabs(p[0] - 32) < 1e-4f && std::fabs(p[1] - y) < 1e-4f && std::fabs(p[2] - 36) < 1e-4f) return true;
      }
    return false;
  };
  EXPECT_EQ(2, chunks[after].mesh.trianglecount) << "one strip";
  EXPECT_FALSE(drawnvertexat(after, 36.25f));

  const struct {
    const char *name;
    int x, rebuilt;
  } cases[] = {{"away from the edge", 5, 1}, {"at the edge", 7, 2}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const sectorvertex *kept = chunks[after].mesh.vertices;
    uint16_t words[8];
    for (uint16_t &w : words) w = facadeword;
    placecellobject(0, k.x, 9, 8, qvtest::pieceorigin(piece), words);
    rebuilddirtychunks();
    buildstalechunks();
    EXPECT_EQ(k.rebuilt, framecount.chunksrebuilt);
    EXPECT_EQ(k.rebuilt == 1, kept == chunks[after].mesh.vertices) << "the other chunk built again";
    EXPECT_TRUE(drawnvertexat(before, 36.25f) == (k.x == 7));
    EXPECT_TRUE(drawnvertexat(after, 36.25f) == (k.x == 7));
    const std::vector<qvtest::edgepast> found = qvtest::edgespastcorners({before, after});
    EXPECT_EQ(0u, found.size()) << (found.empty() ? "" : found[0].text());
  }
  clearblockmodel(piece);
}

TEST_F(meshtest, FinScratchGrowsInsteadOfOverwriting) {
  clearfinscratch();
  const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, c[3] = {7, 8, 10}, n[3] = {0, 0, 1};
  const float open[3][3] = {};
  ASSERT_EQ(1, appendtrianglefins(a, b, c, n, open, -5));
  const float first = finscratch.fins[0].position[0];
  const int triangles = 60000;  // 24 each: past the first million places
  for (int i = 1; i < triangles; i++) ASSERT_EQ(1, appendtrianglefins(c, b, a, n, open, -5));
  EXPECT_EQ(int64_t(triangles) * 24, finscratch.count);
  EXPECT_EQ(first, finscratch.fins[0].position[0]);
  EXPECT_EQ(0, finscratch.full);

  // At the limit the builder stops and says so; nothing written before is lost.
  finvertexlimit = 1000;
  clearfinscratch();
  int appended = 0;
  while (appendtrianglefins(a, b, c, n, open, -5)) appended++;
  EXPECT_EQ(1000 / 24, appended);
  EXPECT_EQ(1, finscratch.full);
  EXPECT_EQ(int64_t(appended) * 24, finscratch.count);
  EXPECT_EQ(b[0], finscratch.fins[0].position[0]);  // the first fin starts at its edge's end
  finvertexlimit = maxfinvertices;
}

TEST_F(meshtest, FullSectorFinsAreReported) {
  cell(12, 12, 12, cellallfaces, wallmaterial);
  rebuilddirtychunks();
  buildstalechunks();
  finvertexlimit = 100;
  int logged = renderlogcount;
  EXPECT_EQ(5 * 18, buildsectorfins());  // room is kept for a whole triangle (24)
  EXPECT_EQ(logged + 1, renderlogcount);
  finvertexlimit = maxfinvertices;
}

}  // namespace

// The piece catalogue: the fixed numbers, the block-file pieces and their flags, the
// named code pieces and the tile models.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tests/support/testsupport.h"
#include "tools/blockdata.h"
#include "tools/qvl.h"
#include "world/blocks.h"

using namespace qv;

namespace {

void makeblockfolder() {
  ASSERT_EQ(mkdir("data", 0755), 0);
  ASSERT_EQ(mkdir("data/block", 0755), 0);
}

// A one-patch version-2 file with n boxes.
void writesimple(const char *name, int boxcount, int sx = 1, int sy = 1, int sz = 1) {
  blockpatch patch;
  const float corners[4][3] = {{0, 0.5f, 0}, {1, 0.5f, 0}, {1, 0.5f, 1}, {0, 0.5f, 1}};
  qvlflatpatch(&patch, corners, 6, 1);
  blockbox boxes[4];
  for (int i = 0; i < boxcount; i++) qvlbox(&boxes[i], 0, 0, 0, 0.5f, 0.25f, 0.5f, 7, 63);
  qvldescription d;
  memset(&d, 0, sizeof d);
  d.version = 2;
  d.sizex = sx, d.sizey = sy, d.sizez = sz;
  d.patchcount = 1;
  d.patches = &patch;
  d.boxcount = boxcount;
  d.boxes = boxes;
  char path[128];
  snprintf(path, sizeof path, "data/block/%s.qvl", name);
  ASSERT_EQ(writeqvl(path, &d), 1);
}

void writebytes(const char *path, const void *data, size_t size) {
  FILE *f = fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  fwrite(data, 1, size, f);
  fclose(f);
}

TEST(catalogue, fixednumberswithnoblockfiles) {
  qvtest::scratchfolder scratch;  // no data folder at all
  setuptilemodels();
  const tilemodelidtable &t = tilemodelids;
  for (int m = 0; m < 16; m++) EXPECT_EQ(t.edgetiles[m], m);
  EXPECT_EQ(t.curbramp[0], 16);
  EXPECT_EQ(t.curbramp[3], 19);
  EXPECT_EQ(t.threewallshell[0], 20);
  EXPECT_EQ(t.reserved[0], 24);
  EXPECT_EQ(t.reserved[numreservedids - 1], 61);
  EXPECT_EQ(t.reserved[2], lifttileid);
  EXPECT_EQ(t.quarterramps[0][0], 62);
  EXPECT_EQ(t.quarterramps[1][0], 66);
  EXPECT_EQ(t.quarterramps[3][3], 77);
  EXPECT_EQ(t.sixthramps[0][0], 78);
  EXPECT_EQ(t.sixthramps[1][0], 84);
  EXPECT_EQ(t.sixthramps[3][5], 101);
  EXPECT_EQ(t.slopedslabs[0][0], 102);
  EXPECT_EQ(t.slopedslabs[3][5], 125);
  EXPECT_EQ(t.firstpieceid, 128);
  EXPECT_EQ(t.doorwaypieces[0][0], 128);
  EXPECT_EQ(t.doorwaypieces[1][0], 132);
  const int named[numnamedpieces] = {136, 140, 144, 148, 152, 156, 160, 164, 168};
  for (int i = 0; i < numnamedpieces; i++) {
    EXPECT_EQ(t.namedpieces[i][0], named[i]);
    EXPECT_STREQ(blockmodels[named[i]].name, namedpiecenames[i]);
    EXPECT_EQ(findblockpiece(namedpiecenames[i]), named[i]);
    for (int k = 1; k < 4; k++) EXPECT_STREQ(blockmodels[named[i] + k].name, "");
  }
  EXPECT_EQ(t.helixramp[0][0], 172);
  EXPECT_EQ(t.helixramp[1][0], 176);
  EXPECT_EQ(t.floorplate[0], 180);
  EXPECT_EQ(t.lowwallplates[0][0], 184);
  EXPECT_EQ(t.lowwallplates[1][0], 188);
  EXPECT_EQ(t.kerbwall[0], 192);
  EXPECT_EQ(t.kerbpost[0], 196);
  EXPECT_EQ(t.blockfilecount, 0);
  EXPECT_EQ(t.blockfileids[0][0], -1);
  EXPECT_EQ(t.endpieceid, 200);
  for (int d = 0; d < 4; d++) EXPECT_EQ(t.fullslopes[d], 200 + d);
  EXPECT_EQ(t.nextmodelid, 204);
  // Without a garage door file no record counts as a garage door, least of all 0.
  for (int k = 0; k < 4; k++) EXPECT_EQ(t.garagedoorids[k], -1);
  for (int id = 0; id < 204; id++) EXPECT_EQ(isgaragedoor(id), 0) << id;
  EXPECT_EQ(isgaragedoor(-1), 0);
  EXPECT_EQ(findblockpiece("garagedoor"), -1);
  EXPECT_EQ(findblockpiece("nosuchpiece"), -1);
  EXPECT_EQ(findblockpiece(""), -1);
  // The reserved numbers hold no geometry but the lift call tile: a call plate (six faces)
  // on each of the cell's four sides, found by its name, the same under a quarter turn.
  EXPECT_EQ(blockmodels[lifttileid - 1].quadcount, 0);
  EXPECT_EQ(blockmodels[lifttileid + 1].quadcount, 0);
  EXPECT_EQ(blockmodels[126].quadcount, 0);
  const blockmodel &call = blockmodels[lifttileid];
  ASSERT_EQ(call.quadcount, 24);
  EXPECT_EQ(findblockpiece(liftcallname), lifttileid);
  for (int v = 0; v < call.vertexcount; v++) {
    const float *p = call.positions + 3 * v;
    bool turned = false;  // (x, z) -> (1 - z, x) is a corner of the tile too
    for (int u = 0; u < call.vertexcount && !turned; u++) {
      const float *q = call.positions + 3 * u;
      turned = std::fabs(q[0] - (1 - p[2])) < 1e-5f && std::fabs(q[1] - p[1]) < 1e-5f && std::fabs(q[2] - p[0]) < 1e-5f;
    }
    EXPECT_TRUE(turned) << v;
  }
}

TEST(catalogue, blockfilestakefoursinlistingorder) {
  qvtest::scratchfolder scratch;
  makeblockfolder();
  writesimple("zeta", 1);
  writesimple("alpha", 0, 2, 3, 1);
  writesimple("mid", 2);
  writebytes("data/block/notablock.txt", "x", 1);
  setuptilemodels();
  const tilemodelidtable &t = tilemodelids;
  ASSERT_EQ(t.blockfilecount, 3);
  EXPECT_EQ(t.blockfileids[0][0], 200);
  EXPECT_EQ(t.blockfileids[1][0], 204);
  EXPECT_EQ(t.blockfileids[2][3], 211);
  EXPECT_EQ(t.blockfileids[3][0], -1);
  EXPECT_EQ(t.endpieceid, 212);
  EXPECT_EQ(t.fullslopes[0], 212);
  EXPECT_EQ(t.nextmodelid, 216);
  EXPECT_STREQ(blockmodels[200].name, "alpha");
  EXPECT_STREQ(blockmodels[204].name, "mid");
  EXPECT_STREQ(blockmodels[208].name, "zeta");
  EXPECT_STREQ(blockmodels[201].name, "");
  EXPECT_EQ(findblockpiece("mid"), 204);
  // Sizes turn with the records.
  EXPECT_EQ(blockmodels[200].sizex, 2);
  EXPECT_EQ(blockmodels[200].sizez, 1);
  EXPECT_EQ(blockmodels[201].sizex, 1);
  EXPECT_EQ(blockmodels[201].sizez, 2);
  EXPECT_EQ(blockmodels[201].sizey, 3);
  // One patch quad plus six faces per box; file boxes get quadflags 2.
  EXPECT_EQ(blockmodels[200].quadcount, 1);
  EXPECT_EQ(blockmodels[204].quadcount, 13);
  EXPECT_EQ(blockmodels[208].quadcount, 7);
  EXPECT_EQ(blockmodels[204].quadflags[0], quadflagfilebox);
  EXPECT_EQ(blockmodels[204].quadmaterials[0], 7);
  EXPECT_EQ(blockmodels[204].quadflags[12], 0);
  EXPECT_EQ(blockmodels[204].quadmaterials[12], 6);
  for (int k = 0; k < 4; k++) EXPECT_EQ(blockmodels[204 + k].facadeflag, 0);
  // Interior cells take numbers from the counter.
  EXPECT_EQ(takemodelid(), 216);
  EXPECT_EQ(takemodelid(), 217);
  EXPECT_EQ(tilemodelids.nextmodelid, 218);
}

TEST(catalogue, filepatchtexturecornersandautoface) {
  qvtest::scratchfolder scratch;
  makeblockfolder();
  // The same up-facing patch twice: once with a derived face code, once without any.
  blockpatch patches[2];
  const float corners[4][3] = {{0, 0.5f, 0}, {1, 0.5f, 0}, {1, 0.5f, 1}, {0, 0.5f, 1}};
  qvlflatpatch(&patches[0], corners, 6, 0);
  qvlflatpatch(&patches[1], corners, 6, 1);
  qvldescription d;
  memset(&d, 0, sizeof d);
  d.version = 1;
  d.sizex = d.sizey = d.sizez = 1;
  d.patchcount = 2;
  d.patches = patches;
  ASSERT_EQ(writeqvl("data/block/patchy.qvl", &d), 1);
  setuptilemodels();
  const blockmodel &m = blockmodels[200];
  ASSERT_EQ(m.quadcount, 2);
  const float plain[4][2] = {{0, 0.4f}, {1, 0.4f}, {1, 0}, {0, 0}};
  for (int k = 0; k < 4; k++) {
    int v = m.quads[k];
    EXPECT_FLOAT_EQ(m.texcoords[v * 2], plain[k][0]) << k;
    EXPECT_FLOAT_EQ(m.texcoords[v * 2 + 1], plain[k][1]) << k;
    int w = m.quads[4 + k];  // planar for an up face: (x, 1 - z)
    EXPECT_FLOAT_EQ(m.texcoords[w * 2], m.positions[w * 3]) << k;
    EXPECT_FLOAT_EQ(m.texcoords[w * 2 + 1], 1 - m.positions[w * 3 + 2]) << k;
  }
  // Turned once, the coded up face rotates its vertex order; the plain one does not.
  const blockmodel &t = blockmodels[201];
  EXPECT_EQ(t.quads[0], m.quads[0]);
  EXPECT_EQ(t.quads[4], m.quads[7]);
}

TEST(catalogue, badormissingfilegivesanemptypiecenotthepreviousone) {
  qvtest::scratchfolder scratch;
  makeblockfolder();
  writesimple("agood", 2, 2, 2, 2);
  const int badversion[3] = {7, 1, 1};
  writebytes("data/block/bbad.qvl", badversion, sizeof badversion);
  writebytes("data/block/cempty.qvl", "", 0);
  setuptilemodels();
  ASSERT_EQ(tilemodelids.blockfilecount, 3);
  EXPECT_EQ(blockmodels[200].quadcount, 13);
  for (int id = 204; id < 212; id++) {
    EXPECT_EQ(blockmodels[id].quadcount, 0) << id;
    EXPECT_EQ(blockmodels[id].vertexcount, 0) << id;
    EXPECT_EQ(blockmodels[id].sizex, 1) << id;
    EXPECT_EQ(blockmodels[id].sizey, 1) << id;
    EXPECT_EQ(blockmodels[id].sizez, 1) << id;
  }
  EXPECT_STREQ(blockmodels[204].name, "bbad");
}

TEST(catalogue, piecetoolargeforthebuildlistsisempty) {
  qvtest::scratchfolder scratch;
  makeblockfolder();
  // Six sides of outer faces over 255 x 255 x 255 cells cannot fit in the lists.
  qvldescription d;
  memset(&d, 0, sizeof d);
  d.version = 1;
  d.sizex = d.sizey = d.sizez = 255;
  d.floorside = d.ceilingside = d.pluszside = d.minusxside = d.minuszside = d.plusxside = 1;
  ASSERT_EQ(writeqvl("data/block/huge.qvl", &d), 1);
  setuptilemodels();
  EXPECT_EQ(blockmodels[200].quadcount, 0);
  EXPECT_EQ(blockmodels[200].sizex, 1);
}

TEST(catalogue, gamedatapiecesandtheirflags) {
  qvtest::scratchfolder scratch;
  ASSERT_EQ(writeblockfiles("."), 1);
  setuptilemodels();
  const tilemodelidtable &t = tilemodelids;
  ASSERT_EQ(t.blockfilecount, numblockdatafiles);
  int door = findblockpiece("garagedoor");
  ASSERT_GE(door, 200);
  EXPECT_EQ(door % 4, 0);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(t.garagedoorids[k], door + k);
    EXPECT_EQ(blockmodels[door + k].facadeflag, 1);
    EXPECT_EQ(isgaragedoor(door + k), 1);
  }
  EXPECT_EQ(isgaragedoor(door + 4), 0);
  EXPECT_EQ(isgaragedoor(0), 0);
  EXPECT_EQ(blockmodels[door + 4].facadeflag, 0);
  EXPECT_GT(blockmodels[door].quadcount, 0);
  // The open frame: the lintel's box, then the floor and the ceiling of its two cells; the
  // door leaf is the closed-door collision model, not part of the piece.
  ASSERT_EQ(blockmodels[door].quadcount, 10);
  for (int q = 0; q < 6; q++) EXPECT_EQ(blockmodels[door].quadflags[q], quadflagfilebox);
  for (int q = 6; q < 10; q++) EXPECT_EQ(blockmodels[door].quadflags[q], 0);
  EXPECT_EQ(blockmodels[door].sizex, 2);

  int ramp = findblockpiece("parkingramp");
  ASSERT_GE(ramp, 200);
  EXPECT_EQ(blockmodels[ramp].sizey, 2);
  for (int q = 0; q < blockmodels[ramp].quadcount; q++) EXPECT_EQ(blockmodels[ramp].quadflags[q], 0) << q;

  // The stairwell has no ceiling flag but gets ceiling quads that collisions skip.
  int well = findblockpiece("astairwell");
  ASSERT_GE(well, 200);
  const blockmodel &w = blockmodels[well];
  int ceilings = 0;
  for (int q = 0; q < w.quadcount; q++)
    if (w.quadflags[q] == quadflagnocollide) {
      ceilings++;
      EXPECT_EQ(w.quadmaterials[q], 5);
      EXPECT_FLOAT_EQ(w.positions[w.quads[q * 4] * 3 + 1], 0.875f);
    }
  EXPECT_EQ(ceilings, w.sizex * w.sizez);

  int awning = findblockpiece("awning");
  ASSERT_GE(awning, 200);
  EXPECT_EQ(blockmodels[awning].quadcount, 2);
}

TEST(catalogue, edgetilesdoorwaysandramps) {
  qvtest::scratchfolder scratch;
  setuptilemodels();
  EXPECT_EQ(blockmodels[tilemodelids.edgetiles[0]].quadcount, 1);
  const blockmodel &e = blockmodels[tilemodelids.edgetiles[15]];
  ASSERT_EQ(e.quadcount, 5);
  EXPECT_EQ(e.quadmaterials[0], 5);
  // Side quads in the order -z, -x, +z, +x: check where each one's first corner lies.
  const float firstcorner[4][3] = {{1, 0.0625f, 0}, {0, 0.0625f, 0}, {0, 0.0625f, 1}, {1, 0.0625f, 1}};
  const float normals[4][3] = {{0, 0, -1}, {-1, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  for (int s = 0; s < 4; s++) {
    int v = e.quads[(s + 1) * 4];
    for (int k = 0; k < 3; k++) {
      EXPECT_FLOAT_EQ(e.positions[v * 3 + k], firstcorner[s][k]) << s;
      EXPECT_NEAR(e.normals[v * 3 + k], normals[s][k], 1e-6f) << s;
    }
    EXPECT_EQ(e.quadmaterials[s + 1], 0);
  }
  EXPECT_EQ(blockmodels[tilemodelids.edgetiles[5]].quadcount, 3);

  // The curb ramp rises toward +z; turned once it rises toward -x.
  const blockmodel &c0 = blockmodels[tilemodelids.curbramp[0]];
  const blockmodel &c1 = blockmodels[tilemodelids.curbramp[1]];
  ASSERT_EQ(c0.quadcount, 8);
  ASSERT_EQ(c1.vertexcount, c0.vertexcount);
  for (int v = 0; v < c0.vertexcount; v++) {
    const float *p = c0.positions + v * 3, *r = c1.positions + v * 3;
    EXPECT_NEAR(r[0], 1 - p[2], 1e-6f);
    EXPECT_NEAR(r[1], p[1], 1e-6f);
    EXPECT_NEAR(r[2], p[0], 1e-6f);
  }

  // Sloped slabs: level 5 is two cells high; directions rise toward +x, +z, -x, -z.
  EXPECT_EQ(blockmodels[tilemodelids.slopedslabs[0][5]].sizey, 2);
  EXPECT_EQ(blockmodels[tilemodelids.slopedslabs[0][4]].sizey, 1);
  const float rise[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int d = 0; d < 4; d++) {
    const blockmodel &s = blockmodels[tilemodelids.sixthramps[d][2]];
    ASSERT_EQ(s.quadcount, 1);
    // The normal leans against the rising direction.
    EXPECT_NEAR(s.normals[0] * rise[d][0] + s.normals[2] * rise[d][1], -(1 / 6.0f) / std::sqrt(1 + 1 / 36.0f), 1e-5f) << d;
    EXPECT_GT(s.normals[1], 0.9f);
    float lo = 10, hi = -10;
    for (int v = 0; v < 4; v++) {
      lo = std::min(lo, s.positions[v * 3 + 1]);
      hi = std::max(hi, s.positions[v * 3 + 1]);
    }
    EXPECT_NEAR(lo, 2 / 6.0f, 1e-6f);
    EXPECT_NEAR(hi, 3 / 6.0f, 1e-6f);
    EXPECT_EQ(blockmodels[tilemodelids.slopedslabs[d][0]].quadcount, 3);
  }
  EXPECT_EQ(blockmodels[tilemodelids.helixramp[0][0]].sizex, 4);
  EXPECT_EQ(blockmodels[tilemodelids.helixramp[0][0]].quadcount, 32);
  EXPECT_EQ(blockmodels[tilemodelids.helixramp[1][0]].quadcount, 40);
  EXPECT_EQ(blockmodels[tilemodelids.doorwaypieces[0][0]].quadcount, 6);
  EXPECT_EQ(blockmodels[tilemodelids.kerbpost[0]].quadcount, 6);
  EXPECT_EQ(blockmodels[tilemodelids.lowwallplates[1][0]].quadcount, 4);
  // Every piece record of the catalogue is unbreakable and open for the visibility code.
  for (int id = 0; id < tilemodelids.nextmodelid; id++) {
    EXPECT_EQ(blockmodels[id].quadgroups, 0) << id;
    EXPECT_EQ(blockmodels[id].closedsides, 0) << id;
  }
}

TEST(catalogue, namedcodepieces) {
  qvtest::scratchfolder scratch;
  setuptilemodels();
  struct c {
    const char *name;
    int quads, sx, sy, sz;
  } cases[] = {
      {"ceilingedge", 7, 1, 1, 1},      {"ceilingedgerightwall", 8, 1, 1, 1}, {"railing", 7, 1, 1, 1},
      {"railingleftwall", 8, 1, 1, 1},  {"railingrightwall", 8, 1, 1, 1},
      {"stairsbalcony", 17 * 6 + 3 + 12, 1, 2, 2},
      {"stairs", 17 * 6 + 5, 1, 1, 2},  {"stairsfloor", 17 * 6 + 5, 1, 1, 2},
      {"stairsceiling", 12 + 4, 1, 1, 2},
  };
  for (const c &k : cases) {
    int id = findblockpiece(k.name);
    ASSERT_GE(id, 0) << k.name;
    EXPECT_EQ(blockmodels[id].quadcount, k.quads) << k.name;
    EXPECT_EQ(blockmodels[id].sizex, k.sx) << k.name;
    EXPECT_EQ(blockmodels[id].sizey, k.sy) << k.name;
    EXPECT_EQ(blockmodels[id].sizez, k.sz) << k.name;
    EXPECT_EQ(blockmodels[id + 1].sizex, k.sz) << k.name;
    EXPECT_EQ(blockmodels[id + 1].quadcount, k.quads) << k.name;
  }
  // The three-wall shell is open on -z: its walls stand on +x, +z and -x, slot 2 each.
  const blockmodel &shell = blockmodels[tilemodelids.threewallshell[0]];
  ASSERT_EQ(shell.quadcount, 3);
  for (int q = 0; q < 3; q++) EXPECT_EQ(shell.quadmaterials[q], 2);
  EXPECT_STREQ(shell.name, "");
}

}  // namespace

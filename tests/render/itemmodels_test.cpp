// Item models and the model files: what the data tool writes loads into the Desk's and
// the Lamp's models and collision shapes, damaged files are refused whole, and the item
// builders give the measures of the item and bullet types.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device/assetnumbers.h"
#include "render/modelfile.h"
#include "render/models.h"
#include "render/renderlocal.h"
#include "tests/support/testsupport.h"
#include "tools/modeldata.h"
#include "world/itemtypes.h"

using namespace qv;

namespace {

const int testmodel = 501;

// Model files written into data/model/ of a scratch folder, which is the current folder
// while the fixture lives; the item types fresh.
class modelfiletest : public ::testing::Test {
 protected:
  qvtest::scratchfolder folder;
  void SetUp() override {
    ASSERT_EQ(0, mkdir("data", 0755));
    ASSERT_EQ(0, mkdir("data/model", 0755));
    initbullettypes();
    inititemtypes();
  }
  void TearDown() override { clearmodel(testmodel); }
  static void write(const char *name, const mmodescription &d) {
    ASSERT_EQ(1, writemmo((std::string("data/model/") + name + ".mmo").c_str(), &d));
  }
};

// Four vertices of a unit square at z = 0 and one above it.
const float squarepoints[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}};

mmodescription facesof(int count, const int *cornercounts, const int *corners) {
  mmodescription d{};
  d.vertexcount = 5;
  d.vertices = squarepoints;
  d.facecount = count;
  d.cornercounts = cornercounts;
  d.corners = corners;
  return d;
}

TEST_F(modelfiletest, TrianglesAndQuadsBecomeTheModelAndTheCollisionShape) {
  const int counts[3] = {3, 3, 4};
  const int corners[] = {0, 1, 4, 1, 2, 4, 3, 2, 1, 0};
  const int trailing[3] = {7, -1, 123456};
  mmodescription d = facesof(3, counts, corners);
  d.trailingcount = 3;
  d.trailing = trailing;
  write("shape", d);
  loadmodelfile(testmodel, itemdesk, "shape");
  EXPECT_EQ(4, models[testmodel].trianglecount);
  const itemcollisionshape &s = itemtypes[itemdesk].collisionshape;
  ASSERT_EQ(5, s.vertexcount);
  EXPECT_FLOAT_EQ(0.375f, s.vertices[4][2]);  // file units x 0.375
  ASSERT_EQ(3, s.facecount);
  EXPECT_EQ(4, s.faces[2].cornercount);
  EXPECT_EQ(0, s.faces[2].corners[3]);
  // The quad (3, 2, 1, 0) is drawn as (3, 2, 1) and (3, 1, 0), each corner flat-shaded.
  const float *v = models[testmodel].vertices + 3 * 3 * modelfloatspervertex;
  EXPECT_FLOAT_EQ(0.375f * 0, v[0]);
  EXPECT_FLOAT_EQ(0.375f * 1, v[1]);
  EXPECT_FLOAT_EQ(1.0f, v[7]);  // (3, 2, 1) turns its normal to +z

  // The Lamp is scaled once more, render mesh and collision shape alike.
  loadmodelfile(testmodel, itemlamp, "shape");
  EXPECT_FLOAT_EQ(0.28125f, itemtypes[itemlamp].collisionshape.vertices[4][2]);
  EXPECT_FLOAT_EQ(0.28125f, models[testmodel].vertices[2 + 2 * modelfloatspervertex]);
}

TEST_F(modelfiletest, FacesOfFiveOrMoreCornersAreNeitherDrawnNorCollide) {
  const int counts[3] = {5, 3, 8};
  const int corners[] = {0, 1, 2, 3, 4, 0, 1, 4, 0, 1, 2, 3, 4, 3, 2, 1};
  write("large", facesof(3, counts, corners));
  loadmodelfile(testmodel, itemdesk, "large");
  EXPECT_EQ(1, models[testmodel].trianglecount);
  EXPECT_EQ(1, itemtypes[itemdesk].collisionshape.facecount);
  EXPECT_EQ(3, itemtypes[itemdesk].collisionshape.faces[0].cornercount);
  EXPECT_EQ(2, modelfile.largefaces);
}

TEST_F(modelfiletest, AMissingFileIsAnEmptyModelNotThePreviousOne) {
  const int counts[1] = {4};
  const int corners[] = {3, 2, 1, 0};
  write("desktest", facesof(1, counts, corners));
  loadmodelfile(testmodel, itemdesk, "desktest");
  ASSERT_EQ(2, models[testmodel].trianglecount);
  loadmodelfile(testmodel + 1, itemlamp, "lamptest");
  EXPECT_EQ(0, models[testmodel + 1].trianglecount);
  EXPECT_EQ(0, itemtypes[itemlamp].collisionshape.vertexcount);
  EXPECT_EQ(0, itemtypes[itemlamp].collisionshape.facecount);
  // A name that would leave the folder is refused like a missing file.
  loadmodelfile(testmodel, itemdesk, "../model/desktest");
  EXPECT_EQ(0, models[testmodel].trianglecount);
  clearmodel(testmodel + 1);
}

// A valid file's bytes, then damaged copies of it.
std::string validbytes() {
  const int counts[2] = {3, 4};
  const int corners[] = {0, 1, 4, 3, 2, 1, 0};
  mmodescription d = facesof(2, counts, corners);
  FILE *f = tmpfile();
  EXPECT_EQ(1, writemmostream(f, &d));
  std::string bytes(size_t(ftell(f)), '\0');
  rewind(f);
  EXPECT_EQ(bytes.size(), fread(&bytes[0], 1, bytes.size(), f));
  fclose(f);
  return bytes;
}

void putint(std::string &bytes, size_t at, int32_t value) { memcpy(&bytes[at], &value, 4); }

struct damage {
  const char *name;
  void (*apply)(std::string &);
};

// Offsets: magic 0, version 4, V 8, vertices 12 (16 each, 5 of them), F 92, face 0 at 96
// (n, three indices, unused), face 1 at 116 (n, four indices, unused), M at 140.
const damage damages[] = {
    {"bad magic", [](std::string &b) { b[3] = 'x'; }},
    {"version 2", [](std::string &b) { putint(b, 4, 2); }},
    {"vertex count past the collision shape", [](std::string &b) { putint(b, 8, 257); }},
    {"negative vertex count", [](std::string &b) { putint(b, 8, -1); }},
    {"vertex that is not a number", [](std::string &b) { putint(b, 12, 0x7fc00000); }},
    {"face count far too large", [](std::string &b) { putint(b, 92, 1 << 30); }},
    {"negative face count", [](std::string &b) { putint(b, 92, -3); }},
    {"index past the vertices", [](std::string &b) { putint(b, 104, 5); }},
    {"negative index", [](std::string &b) { putint(b, 100, -1); }},
    {"face of two corners", [](std::string &b) { putint(b, 96, 2); }},
    {"face of nine corners", [](std::string &b) { putint(b, 116, 9); }},
    {"closing list too long", [](std::string &b) { putint(b, 140, 100000); }},
    {"cut in the vertices", [](std::string &b) { b.resize(40); }},
    {"cut in a face", [](std::string &b) { b.resize(120); }},
    {"cut before the closing list", [](std::string &b) { b.resize(140); }},
    {"bytes after the end", [](std::string &b) { b += "junk"; }},
    {"empty", [](std::string &b) { b.clear(); }},
};

TEST_F(modelfiletest, DamagedFilesAreRefusedWhole) {
  const std::string valid = validbytes();
  ASSERT_EQ(144u, valid.size());
  qvtest::writefile("data/model/valid.mmo", valid);
  loadmodelfile(testmodel, itemdesk, "valid");
  ASSERT_EQ(3, models[testmodel].trianglecount);
  ASSERT_EQ(2, itemtypes[itemdesk].collisionshape.facecount);
  for (const damage &d : damages) {
    std::string bytes = valid;
    d.apply(bytes);
    qvtest::writefile("data/model/damaged.mmo", bytes);
    int logged = renderlogcount;
    loadmodelfile(testmodel, itemdesk, "damaged");
    EXPECT_EQ(logged + 1, renderlogcount) << d.name;
    EXPECT_EQ(0, models[testmodel].trianglecount) << d.name;
    EXPECT_EQ(0, modelfile.vertexcount) << d.name;
    EXPECT_EQ(0, modelfile.facecount) << d.name;
    // The item keeps the shape it had.
    EXPECT_EQ(2, itemtypes[itemdesk].collisionshape.facecount) << d.name;
    EXPECT_EQ(5, itemtypes[itemdesk].collisionshape.vertexcount) << d.name;
  }
}

TEST_F(modelfiletest, MoreTrianglesAndQuadsThanTheShapeHoldsAreRefused) {
  std::vector<int> counts(257, 3), corners;
  for (int i = 0; i < 257; i++) corners.insert(corners.end(), {0, 1, 4});
  write("many", facesof(257, counts.data(), corners.data()));
  loadmodelfile(testmodel, itemdesk, "many");
  EXPECT_EQ(0, models[testmodel].trianglecount);
  counts.pop_back();
  corners.resize(corners.size() - 3);
  write("many", facesof(256, counts.data(), corners.data()));
  loadmodelfile(testmodel, itemdesk, "many");
  EXPECT_EQ(256, models[testmodel].trianglecount);
  EXPECT_EQ(256, itemtypes[itemdesk].collisionshape.facecount);
}

TEST_F(modelfiletest, TheDataToolsDeskAndLampLoadClosedWithinTheirItemBoxes) {
  ASSERT_EQ(1, writemodelfiles("."));
  for (int type : {int(itemdesk), int(itemlamp)}) {
    loadmodelfile(testmodel, type, type == itemdesk ? "desktest" : "lamptest");
    const model &m = models[testmodel];
    const itemcollisionshape &s = itemtypes[type].collisionshape;
    ASSERT_GT(m.trianglecount, 0) << type;
    EXPECT_EQ(2 * s.facecount, m.trianglecount) << type;  // boxes: quads only
    // Every box is closed: no open edge.
    for (int t = 0; t < m.trianglecount * 3; t++) EXPECT_GE(m.neighbours[t], 0) << type;
    for (int i = 0; i < s.vertexcount; i++)
      for (int a = 0; a < 3; a++) EXPECT_LE(fabsf(s.vertices[i][a]), itemtypes[type].halfsize[a]) << type;
  }
}

// ---------------------------------------------------------------------------
// Item builders.

struct extent {
  float min[3], max[3];
};
extent extentof(int m) {
  extent e;
  for (int a = 0; a < 3; a++) {
    e.min[a] = 1e9f;
    e.max[a] = -1e9f;
  }
  const model &r = models[m];
  for (int v = 0; v < r.trianglecount * 3; v++)
    for (int a = 0; a < 3; a++) {
      float p = r.vertices[v * modelfloatspervertex + a];
      e.min[a] = fminf(e.min[a], p);
      e.max[a] = fmaxf(e.max[a], p);
    }
  return e;
}

class itemmodeltest : public ::testing::Test {
 protected:
  void SetUp() override {
    initbullettypes();
    inititemtypes();
    itemmodels = 32;
  }
  void TearDown() override {
    for (int m = 32; m < 64; m++) clearmodel(m);
    clearmodel(testmodel);
  }
};

TEST_F(itemmodeltest, HandgunBodySpansTheItemsMeasures) {
  // The Magnum: a = 0.0625, b = 0.375, c = 0.125, d = 0.0625; muzzle at z -0.4375.
  buildhandgunmodel(itemmodels + itemmagnum, itemmagnum);
  const model &m = models[itemmodels + itemmagnum];
  EXPECT_EQ(64 + 12 + 12, m.trianglecount);
  extent e = extentof(itemmodels + itemmagnum);
  EXPECT_FLOAT_EQ(-0.4375f, e.min[2]);  // the barrel reaches the muzzle
  EXPECT_FLOAT_EQ(0.125f, e.max[2]);
  EXPECT_FLOAT_EQ(-0.0625f, e.min[0]);
  EXPECT_FLOAT_EQ(-0.25f, e.min[1]);  // the grip's foot
  // The body box alone spans z from -b to c: its 12 triangles come after the barrel's 64.
  float zmin = 1, zmax = -1;
  for (int v = 64 * 3; v < 76 * 3; v++) {
    zmin = fminf(zmin, m.vertices[v * modelfloatspervertex + 2]);
    zmax = fmaxf(zmax, m.vertices[v * modelfloatspervertex + 2]);
  }
  EXPECT_FLOAT_EQ(-0.375f, zmin);
  EXPECT_FLOAT_EQ(0.125f, zmax);
}

TEST_F(itemmodeltest, CartridgeTipInsideItsCaseBulletTipAhead) {
  for (int calibre = 0; calibre < numofbullettypes; calibre++) {
    const float length = bullettypes[calibre].caselength, r = bullettypes[calibre].diameter;
    buildbulletmodel(testmodel, calibre, 1);
    extent cartridge = extentof(testmodel);
    EXPECT_EQ(32, models[testmodel].trianglecount);
    EXPECT_FLOAT_EQ(-length / 2, cartridge.min[2]) << calibre;  // the tip stays in the case
    EXPECT_FLOAT_EQ(length / 2, cartridge.max[2]) << calibre;
    EXPECT_NEAR(r, cartridge.max[0], 1e-6f) << calibre;
    buildbulletmodel(testmodel, calibre, 0);
    EXPECT_FLOAT_EQ(-0.75f * length, extentof(testmodel).min[2]) << calibre;
    // The nose is smooth: its corners carry vertex normals, not the face normal.
    const model &m = models[testmodel];
    int tip = 3 * 3 + 2;  // triangle 3 (B1, B0, tip), corner 2
    EXPECT_GT(fabsf(m.vertices[tip * modelfloatspervertex + 7]), 0.99f);
  }
  int logged = renderlogcount;
  buildbulletmodel(testmodel, numofbullettypes, 0);
  EXPECT_EQ(logged + 1, renderlogcount);
  EXPECT_EQ(0, models[testmodel].trianglecount);
}

TEST_F(itemmodeltest, BoxItemsShowTheirTextureOnTopAndBottomButNotTheDoor) {
  buildboxmodel(itemmodels + itembandage, 0.125f, 0.0625f, 0.125f);
  buildboxmodel(itemmodels + itemdoor, 0.75f, 1.25f, 0.03125f);
  auto uvsum = [](int m, int t) {
    const float *v = models[m].vertices + t * 3 * modelfloatspervertex;
    float sum = 0;
    for (int k = 0; k < 3; k++) sum += v[k * modelfloatspervertex + 3] + v[k * modelfloatspervertex + 4];
    return sum;
  };
  for (int t = 0; t < 12; t++) EXPECT_EQ(0, uvsum(itemmodels + itemdoor, t)) << t;
  // Top triangle (4, 5, 6): (0, 1), (1, 1), (1, 0); v is 1 at -z.
  const float *top = models[itemmodels + itembandage].vertices + 10 * 3 * modelfloatspervertex;
  EXPECT_FLOAT_EQ(-0.125f, top[2]);
  EXPECT_FLOAT_EQ(1, top[4]);
  EXPECT_FLOAT_EQ(1, top[modelfloatspervertex + 3]);
  EXPECT_GT(uvsum(itemmodels + itembandage, 0), 0);
  EXPECT_EQ(0, uvsum(itemmodels + itembandage, 6));  // a side face
}

struct itemcase {
  const char *name;
  void (*build)(int);
  int triangles;
  float min[3], max[3];
};

const itemcase itemcases[] = {
    {"offset box", [](int m) { buildoffsetboxmodel(m, 0.09375f, 0.0625f, 0.1875f); }, 12,
     {-0.09375f, -0.09375f, -0.28125f}, {0.09375f, 0.03125f, 0.09375f}},
    {"debris cube", [](int m) { buildspritemodel(m, 1); }, 12, {-0.02f, -0.02f, -0.02f}, {0.02f, 0.02f, 0.02f}},
    {"closed briefcase", [](int m) { buildbriefcasemodel(32 + itembriefcase, 0.375f, 0.125f, 0.25f); (void)m; }, 12,
     {-0.375f, -0.125f, -0.25f}, {0.375f, 0.125f, 0.25f}},
    {"sunglasses", buildsunglassesmodel, 24, {-0.0796875f, -0.03125f, -0.126f}, {0.0796875f, 0.03125f, -0.124f}},
    {"phone", [](int m) { buildphonemodel(m, 0.0625f, 0.1875f, 0.0625f); }, 12 + 20, {-0.09375f, -0.1875f, -0.0625f},
     {0.0625f, 0.375f, 0.0625f}},
    // The discs stack along y: local z turns to world y, the buns 0.0390625 above and below.
    {"burger", buildburgermodel, 3 * 64, {-0.125f, -0.0703125f, -0.125f}, {0.125f, 0.0390625f, 0.125f}},
};

TEST_F(itemmodeltest, BuilderCountsAndExtents) {
  for (const itemcase &c : itemcases) {
    int m = strcmp(c.name, "closed briefcase") == 0 ? 32 + itembriefcase : testmodel;
    c.build(m);
    EXPECT_EQ(c.triangles, models[m].trianglecount) << c.name;
    extent e = extentof(m);
    for (int a = 0; a < 3; a++) {
      EXPECT_NEAR(c.min[a], e.min[a], 1e-5f) << c.name << " axis " << a;
      EXPECT_NEAR(c.max[a], e.max[a], 1e-5f) << c.name << " axis " << a;
    }
  }
  buildspritemodel(testmodel, 2);
  EXPECT_EQ(0, models[testmodel].trianglecount);
}

TEST_F(itemmodeltest, OpenBriefcaseLidTurnedAndTwoSided) {
  buildbriefcasemodel(itemmodels + itemopenbriefcase, 0.375f, 0.125f, 0.25f);
  const model &m = models[itemmodels + itemopenbriefcase];
  EXPECT_EQ(40, m.trianglecount);
  // The lower half ends at y = 0 with its top left open; the lid rises above it.
  extent e = extentof(itemmodels + itemopenbriefcase);
  EXPECT_FLOAT_EQ(-0.125f, e.min[1]);
  EXPECT_GT(e.max[1], 0.125f);
}

TEST_F(itemmodeltest, RiflesTwoColoursOnlyOnTheAk47) {
  auto colours = [](int m) {
    std::vector<float> us;
    const model &r = models[m];
    for (int v = 0; v < r.trianglecount * 3; v++) {
      float u = r.vertices[v * modelfloatspervertex + 3];
      bool seen = false;
      for (float x : us) seen = seen || x == u;
      if (!seen) us.push_back(u);
    }
    return us.size();
  };
  for (int t : {int(itemak47), int(itemm16), int(itemmp5)}) {
    buildriflemodel(itemmodels + t, t);
    const model &m = models[itemmodels + t];
    // Receiver 6, stock 4, fore end 8, grip 6 quads, then the barrel's 64 triangles.
    EXPECT_EQ(24 * 2 + 64, m.trianglecount) << t;
    EXPECT_EQ(t == itemak47 ? 2u : 1u, colours(itemmodels + t)) << t;
    extent e = extentof(itemmodels + t);
    float barrelend = t == itemmp5 ? -0.4375f : -0.625f;
    EXPECT_FLOAT_EQ(barrelend, e.min[2]) << t;
    EXPECT_FLOAT_EQ(0.25f + 0.0625f, e.max[2]) << t;  // the stock's end
  }
}

TEST_F(itemmodeltest, KeyAndCash) {
  buildkeymodel(testmodel);
  EXPECT_EQ(12 + 64, models[testmodel].trianglecount);
  extent key = extentof(testmodel);
  EXPECT_FLOAT_EQ(-0.09375f, key.min[2]);
  EXPECT_NEAR(0.03125f, key.max[2], 1e-6f);  // the bow's rim, turned to lie across z
  buildcashmodel(testmodel, 0.078125f, 0.03125f, 0.1875f);
  const float *top = models[testmodel].vertices + 10 * 3 * modelfloatspervertex;
  EXPECT_FLOAT_EQ(0.5f, top[4]);
  EXPECT_FLOAT_EQ(1, top[modelfloatspervertex + 4]);
}

}  // namespace

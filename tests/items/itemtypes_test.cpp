// The bullet-type and item-type tables against the game's own list, row by row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "world/itemtypes.h"

using namespace qv;

namespace {

struct bulletrow {
  float mass, diameter, caselength, drag;
};
const bulletrow bulletrows[numofbullettypes] = {
    {0.01f, 0.00762f, 0.039f, 0.0045604f},
    {0.0062f, 0.00556f, 0.045f, 0.0039160f},
    {0.008f, 0.009f, 0.019f, 0.0079522f},
    {0.016f, 0.0109f, 0.032f, 0.0058321f},
};

struct itemrow {
  const char *name;
  int price;
  float mass;
  int gun, onehanded, fireinterval, bullettype, capacity;
  float muzzlespeed, spread;
  float halfsize[3];
  int fitsinto;  // the one container type, -1 none
};
const float sp = 0.033333335f;
const itemrow itemrows[numofitemtypes] = {
    {"AK-47", 500, 4, 1, 0, 8, 0, 0, 10.666667f, sp, {0.0625f, 0.09375f, 0.625f}, -1},
    {"AK-47 Magazine", 50, 0.75f, 0, 0, 0, 0, 30, 0, 0, {0.0625f, 0.125f, 0.25f}, 0},
    {"M-16", 750, 3.25f, 1, 0, 7, 1, 0, 14.666667f, sp, {0.0625f, 0.09375f, 0.625f}, -1},
    {"M-16 Magazine", 75, 0.75f, 0, 0, 0, 0, 30, 0, 0, {0.0625f, 0.125f, 0.25f}, 2},
    {"Magnum", 10000, 1.25f, 1, 1, 30, 3, 0, 7.6666665f, sp, {0.0625f, 0.09375f, 0.1875f}, -1},
    {".45 Bullets", 1000, 0.5f, 0, 0, 0, 0, 6, 0, 0, {0.0625f, 0.125f, 0.25f}, 4},
    {"MP5", 300, 2.5f, 1, 0, 5, 2, 0, 6.6666665f, sp, {0.0625f, 0.09375f, 0.625f}, -1},
    {"MP5 Magazine", 30, 0.625f, 0, 0, 0, 0, 30, 0, 0, {0.0625f, 0.125f, 0.25f}, 6},
    {"Uzi", 1000, 2.5f, 1, 1, 6, 2, 0, 6.6666665f, sp, {0.0625f, 0.09375f, 0.3125f}, -1},
    {"Uzi Magazine", 100, 0.625f, 0, 0, 0, 0, 20, 0, 0, {0.0625f, 0.125f, 0.25f}, 8},
    {"9mm", 0, 1, 1, 1, 30, 2, 0, 6.6666665f, sp, {0.125f, 0.1875f, 0.375f}, -1},
    {"9mm Magazine", 0, 0.5f, 0, 0, 0, 0, 12, 0, 0, {0.0625f, 0.125f, 0.25f}, 10},
    {"Bandage", 100, 1, 0, 0, 0, 0, 2, 0, 0, {0.25f, 0.125f, 0.25f}, -1},
    {"Briefcase", 50, 4, 0, 0, 0, 0, 0, 0, 0, {0.375f, 0.1875f, 0.375f}, -1},
    {"Open Briefcase", 0, 4, 0, 0, 0, 0, 0, 0, 0, {0.375f, 0.1875f, 0.375f}, -1},
    {"Cash", 0, 0.1f, 0, 0, 0, 0, 0, 0, 0, {0.125f, 0.125f, 0.25f}, 14},
    {"Cash", 0, 0.01f, 0, 0, 0, 0, 0, 0, 0, {0.125f, 0.0625f, 0.25f}, 14},
    {"Black Disk", 0, 1, 0, 0, 0, 0, 0, 0, 0, {0.25f, 0.09375f, 0.25f}, 14},
    {"Green Disk", 0, 1, 0, 0, 0, 0, 0, 0, 0, {0.25f, 0.09375f, 0.25f}, 14},
    {"Blue Disk", 0, 1, 0, 0, 0, 0, 0, 0, 0, {0.25f, 0.09375f, 0.25f}, 14},
    {"White Disk", 0, 1, 0, 0, 0, 0, 0, 0, 0, {0.25f, 0.09375f, 0.25f}, 14},
    {"Gold Disk", 0, 1, 0, 0, 0, 0, 0, 0, 0, {0.25f, 0.09375f, 0.25f}, 14},
    {"Red Disk", 0, 1, 0, 0, 0, 0, 0, 0, 0, {0.25f, 0.09375f, 0.25f}, 14},
    {"Cell Phone", 0, 1, 0, 0, 0, 0, 0, 0, 0, {0.078125f, 0.234375f, 0.078125f}, -1},
    {"Key", 0, 1, 0, 0, 0, 0, 0, 0, 0, {0.0625f, 0.0625f, 0.125f}, -1},
    {"Door", 0, 20, 0, 0, 0, 0, 0, 0, 0, {0.75f, 1.25f, 0.03125f}, -1},
    {"Newspaper", 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, {0.5f, 0.125f, 0.5f}, -1},
    {"Burger", 0, 1, 0, 0, 0, 0, 8, 0, 0, {0.125f, 0.125f, 0.125f}, -1},
    {"Desk", 0, 16, 0, 0, 0, 0, 0, 0, 0, {0.5f, 0.5f, 0.5f}, -1},
    {"Lamp", 0, 16, 0, 0, 0, 0, 0, 0, 0, {0.5f, 0.5f, 0.5f}, -1},
};

struct gunpoints {
  int type;
  float muzzle[3], grip[3], measures[4];
};
const gunpoints gunrows[] = {
    {0, {0, 0, -0.625f}, {0, -0.0625f, 0.125f}, {0.0390625f, 0.5f, 0.25f, 0.0390625f}},
    {2, {0, 0, -0.625f}, {0, -0.0625f, 0.125f}, {0.0390625f, 0.5f, 0.25f, 0.0390625f}},
    {4, {0, 0, -0.4375f}, {0, -0.125f, 0.0625f}, {0.0625f, 0.375f, 0.125f, 0.0625f}},
    {6, {0, 0, -0.625f}, {0, -0.0625f, 0.125f}, {0.0390625f, 0.5f, 0.25f, 0.0390625f}},
    {8, {0, 0, -0.375f}, {0, -0.0625f, 0.0625f}, {0.0390625f, 0.3125f, 0.25f, 0.0390625f}},
    {10, {0, 0, -0.3125f}, {0, -0.125f, 0}, {0.03125f, 0.25f, 0.125f, 0.03125f}},
};

void expectvec(const float *got, const float *want, int n) {
  for (int k = 0; k < n; k++) EXPECT_EQ(got[k], want[k]) << "component " << k;
}

class itemtables : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stale contents must not survive the fill.
    memset(bullettypes, 0x55, sizeof bullettypes);
    memset(itemtypes, 0x55, sizeof itemtypes);
    initbullettypes();
    inititemtypes();
  }
};

}  // namespace

TEST_F(itemtables, bullettypes) {
  for (int n = 0; n < numofbullettypes; n++) {
    SCOPED_TRACE(n);
    const bulletrow &r = bulletrows[n];
    const bullettype &b = bullettypes[n];
    EXPECT_EQ(b.mass, r.mass);
    EXPECT_EQ(b.diameter, r.diameter);
    EXPECT_EQ(b.caselength, r.caselength);
    EXPECT_NEAR(b.drag, r.drag, 5e-8f);
  }
}

TEST_F(itemtables, itemtypesrowbyrow) {
  for (int n = 0; n < numofitemtypes; n++) {
    SCOPED_TRACE(n);
    const itemrow &r = itemrows[n];
    const itemtype &t = itemtypes[n];
    EXPECT_STREQ(t.name, r.name);
    EXPECT_EQ(t.price, r.price);
    EXPECT_EQ(t.mass, r.mass);
    EXPECT_EQ(t.gun, r.gun);
    EXPECT_EQ(t.onehanded, r.onehanded);
    EXPECT_EQ(t.fireinterval, r.fireinterval);
    EXPECT_EQ(t.bullettype, r.bullettype);
    EXPECT_EQ(t.capacity, r.capacity);
    EXPECT_EQ(t.muzzlespeed, r.muzzlespeed);
    EXPECT_EQ(t.spread, r.spread);
    expectvec(t.halfsize, r.halfsize, 3);
    for (int c = 0; c < numofitemtypes; c++) EXPECT_EQ(t.fitsinto[c], c == r.fitsinto ? 1 : 0) << c;
    const float *h = t.halfsize;
    float inertia[3] = {float(3.0 / (h[1] * h[1] + h[2] * h[2])),
                        float(3.0 / (h[0] * h[0] + h[2] * h[2])),
                        float(3.0 / (h[0] * h[0] + h[1] * h[1]))};
    expectvec(t.invinertia, inertia, 3);
    for (float i : t.invinertia) EXPECT_TRUE(std::isfinite(i) && i > 0);
    EXPECT_EQ(t.collisionshape.vertexcount, 0);
    EXPECT_EQ(t.collisionshape.facecount, 0);
  }
  // A couple of inertias worked by hand: the AK-47 and the Door.
  EXPECT_FLOAT_EQ(itemtypes[itemak47].invinertia[0], 3.0f / (0.0087890625f + 0.390625f));
  EXPECT_FLOAT_EQ(itemtypes[itemdoor].invinertia[2], 3.0f / (0.5625f + 1.5625f));
}

TEST_F(itemtables, gunsandtheirpoints) {
  const float zero[4] = {0, 0, 0, 0};
  int guns = 0;
  for (int n = 0; n < numofitemtypes; n++) {
    SCOPED_TRACE(n);
    const itemtype &t = itemtypes[n];
    guns += t.gun;
    const gunpoints *g = nullptr;
    for (const gunpoints &row : gunrows)
      if (row.type == n) g = &row;
    if (g) {
      EXPECT_EQ(t.gun, 1);
      expectvec(t.muzzlepoint, g->muzzle, 3);
      expectvec(t.grippoint, g->grip, 3);
      expectvec(t.modelmeasures, g->measures, 4);
      EXPECT_LT(t.muzzlepoint[2], 0) << "barrels point along -z";
      EXPECT_LT(t.bullettype, numofbullettypes);
    } else {
      expectvec(t.muzzlepoint, zero, 3);
      expectvec(t.modelmeasures, zero, 4);
      if (n != itemdoor && n != itemburger) expectvec(t.grippoint, zero, 3);
    }
    if (n != itemdoor) expectvec(t.grippoint2, zero, 3);
  }
  EXPECT_EQ(guns, 6);
  const float doorgrip[3] = {0.625f, 0.25f, -0.125f}, doorgrip2[3] = {0.625f, 0.25f, 0.125f};
  const float burgergrip[3] = {0, 0.0625f, 0};
  expectvec(itemtypes[itemdoor].grippoint, doorgrip, 3);
  expectvec(itemtypes[itemdoor].grippoint2, doorgrip2, 3);
  expectvec(itemtypes[itemburger].grippoint, burgergrip, 3);
  // The muzzle speeds are whole units per second.
  EXPECT_EQ(itemtypes[itemak47].muzzlespeed, 640.0f / 60.0f);
  EXPECT_EQ(itemtypes[itemm16].muzzlespeed, 880.0f / 60.0f);
  EXPECT_EQ(itemtypes[itemmagnum].muzzlespeed, 460.0f / 60.0f);
  EXPECT_EQ(itemtypes[item9mm].muzzlespeed, 400.0f / 60.0f);
}

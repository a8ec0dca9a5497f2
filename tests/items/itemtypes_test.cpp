// The bullet-type and item-type tables: what holds for every row (drag from the calibre,
// inertia from the box, guns against the rest, which item goes into which), and a few
// rows checked against the game's list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "world/itemtypes.h"

using namespace qv;

namespace {

// Each component is compared exactly, so the table must hold these exact floats, not just close
// values. A failure names the component's index.
void expectvec(const float *got, const float *want, int n) {
  for (int k = 0; k < n; k++) EXPECT_EQ(got[k], want[k]) << "component " << k;
}

// Scans the type's fitsinto row across every type and checks that each entry is 0 or 1. It returns
// the last type the item fits into, or -1 if there is none. A second nonzero entry fails the test
// but still returns the later type.
int containerof(const itemtype &t) {
  int found = -1, count = 0;
  for (int c = 0; c < numofitemtypes; c++) {
    EXPECT_TRUE(t.fitsinto[c] == 0 || t.fitsinto[c] == 1) << c;
    if (t.fitsinto[c]) {
      found = c;
      count++;
    }
  }
  EXPECT_LE(count, 1) << "an item fits into one kind of container at most";
  return found;
}

class itemtables : public ::testing::Test {
 protected:
  // Both tables are filled again for every test, so every field the init routines leave unset
  // shows as a nonzero byte pattern. Expected zeros, such as a non-gun's muzzle point, can
  // therefore only pass if init writes them.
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
    const bullettype &b = bullettypes[n];
    EXPECT_GT(b.mass, 0);
    EXPECT_GT(b.diameter, 0);
    EXPECT_GT(b.caselength, 0);
    // The drag is the cross-section area over the mass.
    const double radius = b.diameter / 2.0;
    // For bullet 0 the radius is 0.00381. The area is π·0.00381² ≈ 4.56e-5, and over the mass of
    // 0.01 that gives a drag of about 4.56e-3. The tolerance of 5e-8 leaves room for float
    // rounding.
    EXPECT_NEAR(b.drag, 3.14159265358979 * radius * radius / b.mass, 5e-8);
  }
  // The rifle round and the .45 from the game's list.
  EXPECT_EQ(bullettypes[0].mass, 0.01f);
  EXPECT_EQ(bullettypes[0].diameter, 0.00762f);
  EXPECT_EQ(bullettypes[0].caselength, 0.039f);
  EXPECT_EQ(bullettypes[3].mass, 0.016f);
  EXPECT_EQ(bullettypes[3].diameter, 0.0109f);
  EXPECT_EQ(bullettypes[3].caselength, 0.032f);
}

TEST_F(itemtables, everyitemtype) {
  const float zero[4] = {0, 0, 0, 0};
  int guns = 0;
  for (int n = 0; n < numofitemtypes; n++) {
    SCOPED_TRACE(n);
    const itemtype &t = itemtypes[n];
    // The name must end within its array before strlen below reads it. An ASSERT stops this row on
    // failure.
    ASSERT_LT(strnlen(t.name, sizeof t.name), sizeof t.name);
    EXPECT_GT(strlen(t.name), 0u);
    EXPECT_GE(t.price, 0);
    EXPECT_GT(t.mass, 0);
    EXPECT_GE(t.capacity, 0);
    for (float h : t.halfsize) EXPECT_GT(h, 0);
    const float *h = t.halfsize;
    // A solid box's moment about an axis is m(b²+c²)/3, using the half-sizes across that axis. Per
    // unit mass its inverse is 3/(b²+c²), computed here in double and rounded to float.
    const float inertia[3] = {float(3.0 / (h[1] * h[1] + h[2] * h[2])),
                              float(3.0 / (h[0] * h[0] + h[2] * h[2])),
                              float(3.0 / (h[0] * h[0] + h[1] * h[1]))};
    expectvec(t.invinertia, inertia, 3);
    EXPECT_EQ(t.collisionshape.vertexcount, 0);
    EXPECT_EQ(t.collisionshape.facecount, 0);
    guns += t.gun;
    if (t.gun) {
      EXPECT_GT(t.fireinterval, 0);
      EXPECT_EQ(t.capacity, 0) << "guns are loaded from magazines";
      EXPECT_GE(t.bullettype, 0);
      EXPECT_LT(t.bullettype, numofbullettypes);
      EXPECT_GT(t.muzzlespeed, 0);
      // Every gun has the same spread of 2/60.
      EXPECT_EQ(t.spread, 2.0f / 60.0f);
      EXPECT_LT(t.muzzlepoint[2], 0) << "barrels point along -z";
      // A gun fits into no container.
      EXPECT_EQ(containerof(t), -1);
      // The next type is the gun's magazine, which fits into it.
      ASSERT_LT(n + 1, numofitemtypes);
      // The magazine's only container is its gun, which lets armed in the state tests build the
      // magazine as type + 1.
      EXPECT_EQ(containerof(itemtypes[n + 1]), n);
      EXPECT_GT(itemtypes[n + 1].capacity, 0);
    } else {
      EXPECT_EQ(t.fireinterval, 0);
      EXPECT_EQ(t.muzzlespeed, 0);
      EXPECT_EQ(t.spread, 0);
      expectvec(t.muzzlepoint, zero, 3);
      expectvec(t.modelmeasures, zero, 4);
      // The door and the burger are the only non-guns with a grip point, and only the door has a
      // second grip point.
      if (n != itemdoor && n != itemburger) expectvec(t.grippoint, zero, 3);
    }
    if (n != itemdoor) expectvec(t.grippoint2, zero, 3);
  }
  // The table holds six gun types in all.
  EXPECT_EQ(guns, 6);
  // Cash and the data disks go into the open briefcase.
  for (int n : {itemcash, itemcash2, itemblackdisk, itemgreendisk, itembluedisk, itemwhitedisk,
                itemgolddisk, itemreddisk})
    EXPECT_EQ(containerof(itemtypes[n]), itemopenbriefcase) << n;
}

TEST_F(itemtables, rowsfromthegameslist) {
  const itemtype &ak = itemtypes[itemak47];
  EXPECT_STREQ(ak.name, "AK-47");
  EXPECT_EQ(ak.price, 500);
  EXPECT_EQ(ak.mass, 4.0f);
  EXPECT_EQ(ak.onehanded, 0);
  EXPECT_EQ(ak.fireinterval, 8);
  EXPECT_EQ(ak.bullettype, 0);
  // This is an exact comparison, so the table must compute 640/60 in float exactly as it is
  // written here.
  EXPECT_EQ(ak.muzzlespeed, 640.0f / 60.0f);
  const float akhalf[3] = {0.0625f, 0.09375f, 0.625f}, akmuzzle[3] = {0, 0, -0.625f};
  const float akgrip[3] = {0, -0.0625f, 0.125f}, akmeasures[4] = {0.0390625f, 0.5f, 0.25f, 0.0390625f};
  expectvec(ak.halfsize, akhalf, 3);
  expectvec(ak.muzzlepoint, akmuzzle, 3);
  expectvec(ak.grippoint, akgrip, 3);
  expectvec(ak.modelmeasures, akmeasures, 4);
  // About x the half-sizes across are 0.09375 and 0.625. Their squares are 0.0087890625 and
  // 0.390625, so the value is 3/0.3994140625 ≈ 7.51.
  EXPECT_FLOAT_EQ(ak.invinertia[0], 3.0f / (0.0087890625f + 0.390625f));

  const itemtype &magnum = itemtypes[itemmagnum];
  EXPECT_STREQ(magnum.name, "Magnum");
  EXPECT_EQ(magnum.price, 10000);
  EXPECT_EQ(magnum.onehanded, 1);
  EXPECT_EQ(magnum.fireinterval, 30);
  EXPECT_EQ(magnum.bullettype, 3);
  EXPECT_EQ(magnum.muzzlespeed, 460.0f / 60.0f);
  EXPECT_STREQ(itemtypes[itemmagnumbullets].name, ".45 Bullets");
  // Magazine capacities are fixed per type: 6 for the .45 bullets, 20 for the Uzi magazine and 12
  // for the 9mm magazine.
  EXPECT_EQ(itemtypes[itemmagnumbullets].capacity, 6);
  EXPECT_EQ(itemtypes[itemuzimagazine].capacity, 20);
  EXPECT_EQ(itemtypes[item9mmmagazine].capacity, 12);

  const itemtype &door = itemtypes[itemdoor];
  EXPECT_STREQ(door.name, "Door");
  EXPECT_EQ(door.mass, 20.0f);
  const float doorhalf[3] = {0.75f, 1.25f, 0.03125f};
  const float doorgrip[3] = {0.625f, 0.25f, -0.125f}, doorgrip2[3] = {0.625f, 0.25f, 0.125f};
  expectvec(door.halfsize, doorhalf, 3);
  expectvec(door.grippoint, doorgrip, 3);
  expectvec(door.grippoint2, doorgrip2, 3);
  // About z the door's half-sizes across are 0.75 and 1.25. The squares sum to 2.125, so the value
  // is 3/2.125 ≈ 1.41.
  EXPECT_FLOAT_EQ(door.invinertia[2], 3.0f / (0.5625f + 1.5625f));

  const itemtype &burger = itemtypes[itemburger];
  EXPECT_STREQ(burger.name, "Burger");
  EXPECT_EQ(burger.capacity, 8);
  const float burgergrip[3] = {0, 0.0625f, 0};
  expectvec(burger.grippoint, burgergrip, 3);
  EXPECT_STREQ(itemtypes[itemcellphone].name, "Cell Phone");
  EXPECT_EQ(itemtypes[itembandage].capacity, 2);
  EXPECT_EQ(itemtypes[itemlamp].mass, 16.0f);
}

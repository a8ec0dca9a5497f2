// The bullet types and the 30 item types.
#include "world/itemtypes.h"

#include <cstring>

#include "frame/mathlib.h"

namespace qv {

// Indexed by an item type's bullettype field, so every gun's bullettype (0 to 3) must name an
// entry filled by initbullettypes.
bullettype bullettypes[numofbullettypes];
itemtype itemtypes[numofitemtypes];

static void setbullettype(int n, float mass, float diameter, float caselength) {
  bullettype &b = bullettypes[n];
  b.mass = mass;
  b.diameter = diameter;
  b.caselength = caselength;
  double d = b.diameter;
  // Drag is the bullet's frontal area, pi·d²/4, over its mass, worked in double and stored as
  // float. For entry 0: 0.00762² · pi / 4 ≈ 4.56e-5, divided by 0.01 kg gives ≈ 0.00456.
  b.drag = float((pi * d * 0.25 * d) / double(b.mass));
}

void initbullettypes() {
  setbullettype(0, 0.01f, 0.00762f, 0.039f);   // AK-47
  setbullettype(1, 0.0062f, 0.00556f, 0.045f);  // M-16
  setbullettype(2, 0.008f, 0.009f, 0.019f);    // MP5, Uzi, 9mm
  setbullettype(3, 0.016f, 0.0109f, 0.032f);   // Magnum
}

static void set3(float *out, float x, float y, float z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// A plain item: name, price, mass, capacity and box; everything else 0.
static itemtype &setitem(int n, const char *name, int price, float mass, int capacity, float hx,
                         float hy, float hz) {
  itemtype &t = itemtypes[n];
  // Zeroing clears every field, including fitsinto, grippoint2 and the collision shape. So setitem
  // must run before setgun, setgunpoints and the fitsinto marks for the same type, or it would
  // wipe them.
  memset(&t, 0, sizeof t);
  // Copies at most 31 bytes and leaves the last byte zeroed by memset, so the name always ends
  // with a terminator and a longer name is cut.
  strncpy(t.name, name, sizeof t.name - 1);
  t.price = price;
  t.mass = mass;
  t.capacity = capacity;
  set3(t.halfsize, hx, hy, hz);
  return t;
}

static void setgun(int n, int onehanded, int fireinterval, int bullet, float muzzlespeed) {
  itemtype &t = itemtypes[n];
  t.gun = 1;
  t.onehanded = onehanded;
  t.fireinterval = fireinterval;
  t.bullettype = bullet;
  t.muzzlespeed = muzzlespeed;
  // Every gun gets the same spread, 2 units per second at 60 ticks per second, the same scale as
  // the muzzle speeds below.
  t.spread = 2.0f / 60.0f;
}

// Puts the muzzle on the item's z axis and the grip in the y–z plane, with x left at 0. The
// negative muzzle z values below put every barrel along −z.
static void setgunpoints(int n, float muzzlez, float gripy, float gripz, float m0, float m1,
                         float m2, float m3) {
  itemtype &t = itemtypes[n];
  set3(t.muzzlepoint, 0, 0, muzzlez);
  set3(t.grippoint, 0, gripy, gripz);
  t.modelmeasures[0] = m0;
  t.modelmeasures[1] = m1;
  t.modelmeasures[2] = m2;
  t.modelmeasures[3] = m3;
}

void inititemtypes() {
  setitem(itemak47, "AK-47", 500, 4, 0, 0.0625f, 0.09375f, 0.625f);
  setitem(itemak47magazine, "AK-47 Magazine", 50, 0.75f, 30, 0.0625f, 0.125f, 0.25f);
  setitem(itemm16, "M-16", 750, 3.25f, 0, 0.0625f, 0.09375f, 0.625f);
  setitem(itemm16magazine, "M-16 Magazine", 75, 0.75f, 30, 0.0625f, 0.125f, 0.25f);
  setitem(itemmagnum, "Magnum", 10000, 1.25f, 0, 0.0625f, 0.09375f, 0.1875f);
  setitem(itemmagnumbullets, ".45 Bullets", 1000, 0.5f, 6, 0.0625f, 0.125f, 0.25f);
  setitem(itemmp5, "MP5", 300, 2.5f, 0, 0.0625f, 0.09375f, 0.625f);
  setitem(itemmp5magazine, "MP5 Magazine", 30, 0.625f, 30, 0.0625f, 0.125f, 0.25f);
  setitem(itemuzi, "Uzi", 1000, 2.5f, 0, 0.0625f, 0.09375f, 0.3125f);
  setitem(itemuzimagazine, "Uzi Magazine", 100, 0.625f, 20, 0.0625f, 0.125f, 0.25f);
  setitem(item9mm, "9mm", 0, 1, 0, 0.125f, 0.1875f, 0.375f);
  setitem(item9mmmagazine, "9mm Magazine", 0, 0.5f, 12, 0.0625f, 0.125f, 0.25f);
  setitem(itembandage, "Bandage", 100, 1, 2, 0.25f, 0.125f, 0.25f);
  setitem(itembriefcase, "Briefcase", 50, 4, 0, 0.375f, 0.1875f, 0.375f);
  setitem(itemopenbriefcase, "Open Briefcase", 0, 4, 0, 0.375f, 0.1875f, 0.375f);
  setitem(itemcash, "Cash", 0, 0.1f, 0, 0.125f, 0.125f, 0.25f);
  setitem(itemcash2, "Cash", 0, 0.01f, 0, 0.125f, 0.0625f, 0.25f);
  setitem(itemblackdisk, "Black Disk", 0, 1, 0, 0.25f, 0.09375f, 0.25f);
  setitem(itemgreendisk, "Green Disk", 0, 1, 0, 0.25f, 0.09375f, 0.25f);
  setitem(itembluedisk, "Blue Disk", 0, 1, 0, 0.25f, 0.09375f, 0.25f);
  setitem(itemwhitedisk, "White Disk", 0, 1, 0, 0.25f, 0.09375f, 0.25f);
  setitem(itemgolddisk, "Gold Disk", 0, 1, 0, 0.25f, 0.09375f, 0.25f);
  setitem(itemreddisk, "Red Disk", 0, 1, 0, 0.25f, 0.09375f, 0.25f);
  setitem(itemcellphone, "Cell Phone", 0, 1, 0, 0.078125f, 0.234375f, 0.078125f);
  setitem(itemkey, "Key", 0, 1, 0, 0.0625f, 0.0625f, 0.125f);
  setitem(itemdoor, "Door", 0, 20, 0, 0.75f, 1.25f, 0.03125f);
  setitem(itemnewspaper, "Newspaper", 0, 0.5f, 0, 0.5f, 0.125f, 0.5f);
  setitem(itemburger, "Burger", 0, 1, 8, 0.125f, 0.125f, 0.125f);
  setitem(itemdesk, "Desk", 0, 16, 0, 0.5f, 0.5f, 0.5f);
  setitem(itemlamp, "Lamp", 0, 16, 0, 0.5f, 0.5f, 0.5f);

  // Muzzle speeds are 640, 880, 460 and 400 units per second.
  setgun(itemak47, 0, 8, 0, 640.0f / 60.0f);
  // Fire intervals are in ticks, so the M-16 can fire every 7 ticks and the Magnum and the 9mm
  // only every 30.
  setgun(itemm16, 0, 7, 1, 880.0f / 60.0f);
  setgun(itemmagnum, 1, 30, 3, 460.0f / 60.0f);
  setgun(itemmp5, 0, 5, 2, 400.0f / 60.0f);
  setgun(itemuzi, 1, 6, 2, 400.0f / 60.0f);
  setgun(item9mm, 1, 30, 2, 400.0f / 60.0f);

  setgunpoints(itemak47, -0.625f, -0.0625f, 0.125f, 0.0390625f, 0.5f, 0.25f, 0.0390625f);
  setgunpoints(itemm16, -0.625f, -0.0625f, 0.125f, 0.0390625f, 0.5f, 0.25f, 0.0390625f);
  setgunpoints(itemmagnum, -0.4375f, -0.125f, 0.0625f, 0.0625f, 0.375f, 0.125f, 0.0625f);
  setgunpoints(itemmp5, -0.625f, -0.0625f, 0.125f, 0.0390625f, 0.5f, 0.25f, 0.0390625f);
  setgunpoints(itemuzi, -0.375f, -0.0625f, 0.0625f, 0.0390625f, 0.3125f, 0.25f, 0.0390625f);
  setgunpoints(item9mm, -0.3125f, -0.125f, 0, 0.03125f, 0.25f, 0.125f, 0.03125f);
  // The Door has two grip points that differ only in z (−0.125 and +0.125), one on each face.
  set3(itemtypes[itemdoor].grippoint, 0.625f, 0.25f, -0.125f);
  set3(itemtypes[itemdoor].grippoint2, 0.625f, 0.25f, 0.125f);
  set3(itemtypes[itemburger].grippoint, 0, 0.0625f, 0);

  // Each magazine fits only its own gun; cash and disks only the open briefcase.
  itemtypes[itemak47magazine].fitsinto[itemak47] = 1;
  itemtypes[itemm16magazine].fitsinto[itemm16] = 1;
  itemtypes[itemmagnumbullets].fitsinto[itemmagnum] = 1;
  itemtypes[itemmp5magazine].fitsinto[itemmp5] = 1;
  itemtypes[itemuzimagazine].fitsinto[itemuzi] = 1;
  itemtypes[item9mmmagazine].fitsinto[item9mm] = 1;
  // This relies on the enum order: numbers 15 to 22 are both cash types and the six disks.
  for (int n = itemcash; n <= itemreddisk; n++) itemtypes[n].fitsinto[itemopenbriefcase] = 1;

  // Treats each type as a solid box. Its inertia per unit mass about an axis is the sum of the
  // other two squared half sizes over 3, so its inverse is 3 over that sum. For the AK-47, axis 0
  // gives 3 / (0.09375² + 0.625²) ≈ 7.51. Every entry above has nonzero half sizes, so no sum is
  // zero.
  for (itemtype &t : itemtypes) {
    const float *h = t.halfsize;
    t.invinertia[0] = float(3.0 / (h[1] * h[1] + h[2] * h[2]));
    t.invinertia[1] = float(3.0 / (h[0] * h[0] + h[2] * h[2]));
    t.invinertia[2] = float(3.0 / (h[0] * h[0] + h[1] * h[1]));
  }
}

}  // namespace qv

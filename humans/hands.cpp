// Hands and held items: each tick a living human's held items are tied to its hands by
// one-step bonds and its upper body and arms are posed (poseholditems); its input word
// becomes hand actions (updatehumanhands): using lifts and base doors, grabbing doors,
// picking up, dropping, loading, unloading, the belt and swapping hands. Belt items lie
// across the back.
#include <cmath>
#include <cstring>

#include "frame/eventwriters.h"
#include "frame/mathlib.h"
#include "humans/itemlocal.h"
#include "physics/physics.h"
#include "physics/queries.h"
#include "world/blocks.h"
#include "world/cityrecords.h"
#include "world/props.h"
#include "world/world.h"

namespace qv {

static constexpr float pif = 3.14159265359f;

// The item in a hand's slot list (0 right, 1 left) is its first entry; an empty list gives -1,
// which gunitem and onehanded treat as false.
static int handitem(const human &hu, int hand) {
  return hu.slotlists[hand].count > 0 ? hu.slotlists[hand].items[0] : -1;
}
static bool gunitem(int i) { return i >= 0 && isgun(i); }
static bool onehanded(int i) { return i >= 0 && itemtypes[items[i].type].onehanded; }

// Turns m about its own row (0 x, 1 y, 2 z) by angle.
static void turnaboutrow(float *m, int row, float angle) {
  // The axis is copied out of m first so it stays fixed while m is rotated in place.
  float axis[3] = {m[3 * row], m[3 * row + 1], m[3 * row + 2]};
  rotatematrixaroundaxis(m, axis, angle);
}

int liftcallfloor(float headheight, float base, int floors) {
  // Floors are 4 apart: a head at 9.5 over a base of 1 gives level 2.125, floor 2. The negated
  // test also refuses a NaN level.
  float level = (headheight - base) * 0.25f;
  // A call from outside the lift's floors (below its base or above its top) is refused.
  if (!(level >= 0) || level >= float(floors)) return -1;
  return int(level);
}

int liftbuttonfloor(int column, int row, int floors) {
  // The panel is 8 columns by 4 rows, and out-of-range indices are clamped onto it. Row 3 holds
  // floors 0 to 7 and row 0 holds 24 to 31. Column 2, row 1 gives 2 + 2 x 8 = 18, which is refused
  // when the lift has 18 floors or fewer.
  column = column < 0 ? 0 : column > 7 ? 7 : column;
  row = row < 0 ? 0 : row > 3 ? 3 : row;
  int n = column + (3 - row) * 8;
  return n < floors ? n : -1;
}

// ---------------------------------------------------------------------------
// Bonds between a hand and its item.

static int handbond(int type, int h, int bone, int i, float stiffness, float strength) {
  // Slot 2 of the bond's owners names the item; the caller fills in anchors or targets on the
  // returned index.
  int n = appendcontact(type, h, bone);
  if (n < 0) return -1;  // a full table: this tick the item is not held
  bond &d = bonds[n];
  d.owners[2] = i;
  d.mask = 0;
  d.stiffness = stiffness;
  d.strength = strength;
  return n;
}

// The hand-to-item matrix M(r, c) = hand row r . item row c.
static void handitemmatrix(float *m, const float *hand, const float *it) {
  // Each entry is a dot product of a hand row with an item row, so m holds the item's rotation
  // relative to the hand.
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) m[3 * r + c] = dotproduct(hand + 3 * r, it + 3 * c);
}

static void angularweights(int h, int bone, int i, float *weighta, float *weightb, float *inertia) {
  float hm = humans[h].bones[bone].mass, im = items[i].mass;
  *weighta = im / (hm + im);
  *weightb = hm / (hm + im);
  const float *n = items[i].inertia;
  *inertia = std::fmin(n[0], std::fmin(n[1], n[2]));
}

static void rightangular(int h, int i) {
  const item &it = items[i];
  const humanbone &hand = humans[h].bones[righthandbone];
  int n = handbond(bonditemangular, h, righthandbone, i, 0.0625f, 0.25f);
  if (n < 0) return;
  float m[9];
  handitemmatrix(m, hand.rows, it.rows);
  const float xaxis[3] = {1, 0, 0};
  // The quarter turn about x and the per-type turns give each item's resting angle in the right
  // hand. The quaternion's vector part, negated and scaled by angle over its length, becomes the
  // correction rotated by the hand rows, at gain 0.0625.
  rotatematrixaroundaxis(m, xaxis, pif / 2);
  if (it.type == itemcash2) rotatematrixaroundaxis(m, xaxis, -3 * pif / 8);
  if (it.type == itemnewspaper) rotatematrixaroundaxis(m, xaxis, -7 * pif / 16);
  // The 9mm tilts by -pi/64, the uzi by -5pi/128 and every other type by -pi/32.
  float tilt = it.type == item9mm ? -pif / 64 : it.type == itemuzi ? -5 * pif / 128 : -pif / 32;
  rotatematrixaroundaxis(m, xaxis, tilt);
  float q[4];
  matrixtoquaternion(q, m);
  float v[3] = {-q[0], -q[1], -q[2]};
  float l = std::sqrt(dotproduct(v, v));
  // Rounding can push w just past ±1, so it is clamped to keep acos defined. A zero vector part
  // means no rotation, and e stays zero.
  float w = std::fmax(-1.f, std::fmin(1.f, q[3]));
  float angle = 2 * std::acos(w);
  float e[3] = {0, 0, 0};
  if (l > 0) {
    vectorscale(v, v, angle / l);
    rotatevector(e, v, hand.rows);
    vectorscale(e, e, 0.0625f);
  }
  float wa, wb, inertia;
  angularweights(h, righthandbone, i, &wa, &wb, &inertia);
  setitemangularbond(n, e, inertia, wa, wb, 0.25f);
}

static void leftangular(int h, int i) {
  const item &it = items[i];
  const humanbone &hand = humans[h].bones[lefthandbone];
  int n = handbond(bonditemangular, h, lefthandbone, i, 0.03125f, 0.25f);
  if (n < 0) return;
  float m[9];
  handitemmatrix(m, hand.rows, it.rows);
  const float xaxis[3] = {1, 0, 0}, yaxis[3] = {0, 1, 0};
  rotatematrixaroundaxis(m, xaxis, pif / 2);
  if (it.type == itembriefcase) rotatematrixaroundaxis(m, yaxis, pif / 2);
  if (it.type == itemcash2) rotatematrixaroundaxis(m, xaxis, -3 * pif / 8);
  // The left hand reads three angles from m instead of a quaternion. These are a about x, b about
  // y and c about z, and the hand's rows are weighted by them at half the right hand's gain.
  float a = std::atan2(m[5], m[8]);
  float b = std::atan2(-m[2], std::sqrt(m[0] * m[0] + m[1] * m[1]));
  float c = std::atan2(std::sin(a) * m[6] - std::cos(a) * m[3], std::cos(a) * m[4] - std::sin(a) * m[7]);
  float e[3];
  for (int k = 0; k < 3; k++) e[k] = (hand.rows[k] * a + hand.rows[3 + k] * b + hand.rows[6 + k] * c) * 0.03125f;
  float wa, wb, inertia;
  angularweights(h, lefthandbone, i, &wa, &wb, &inertia);
  setitemangularbond(n, e, inertia, wa, wb, 0.25f);
}

void poseholditems(int h) {
  if (h < 0 || h >= maxhumans) return;
  human &hu = humans[h];
  if (!hu.active || hu.health < 1) return;
  int right = handitem(hu, 0), left = handitem(hu, 1);
  bool rightgun = gunitem(right);
  // 1. The twist of the upper body.
  float q = hu.gait == 2 ? pif / 4 : pif / 8;
  if ((hu.inputbits & 2) || !rightgun) q = 0;
  if (onehanded(right)) q = -q;
  // 2. Chest and head targets.
  float *chest = hu.bones[chestbone].targetrotation, *head = hu.bones[headbone].targetrotation;
  identitymatrix(chest);
  identitymatrix(head);
  // On foot the body follows controls 6 and 7 and the pitch; with an object it follows controls 4
  // and 5.
  if (hu.object < 0) {
    turnaboutrow(chest, 1, hu.controls[6] * 0.5f);
    turnaboutrow(chest, 0, hu.controls[7] * 0.75f + hu.pitch * 0.5f);
    turnaboutrow(chest, 1, q);
    turnaboutrow(head, 1, hu.controls[6] * 0.5f - q + pif / 64);
    if (hu.gait == 2 && rightgun) turnaboutrow(head, 2, pif / 16);
    turnaboutrow(head, 0, hu.controls[7] * 0.25f + hu.pitch * 0.5f);
  } else {
    turnaboutrow(chest, 1, q + hu.controls[4]);
    turnaboutrow(chest, 0, hu.controls[5]);
    turnaboutrow(head, 1, -q);
  }
  // 3. The right hand.
  if (right >= 0) {
    const item &it = items[right];
    const itemtype &t = itemtypes[it.type];
    // The grip point is copied so the per-type changes below never touch the shared type table.
    float g[3] = {t.grippoint[0], t.grippoint[1], t.grippoint[2]};
    if (it.type == itemdoor && hu.doorside[0]) memcpy(g, t.grippoint2, sizeof g);
    if (it.type == itemcellphone) g[2] = 0;
    if (it.type == itemcash2) g[1] = 0, g[2] = 0.125f;
    if (it.type == itemnewspaper) g[0] = 0.1625f, g[1] = 0, g[2] = 0.1875f;
    int n = handbond(bonditempoint, h, righthandbone, right, 0.25f, 0.25f);
    if (n >= 0) memcpy(bonds[n].anchorb, g, sizeof g);
    // A door in the right hand gets only the point bond; the arms are posed and the left-hand step
    // is skipped.
    if (it.type == itemdoor) {
      posearms(h);
      return;
    }
    rightangular(h, right);
  }
  // 4. The left hand: its own item, or the right item's fore-grip.
  if (right >= 0 || left >= 0) {
    int it = left;
    float anchor[3] = {0, 0, 0.0625f};
    bool keep = true;
    // With the left hand empty, it holds the right item's fore-grip at (0, -0.0625, -0.1875), but
    // only for a two-handed gun.
    if (left < 0) {
      it = right;
      keep = !onehanded(right) && rightgun;
      anchor[0] = 0, anchor[1] = -0.0625f, anchor[2] = -0.1875f;
    } else if (items[left].type == itembriefcase) {
      anchor[2] = 0.1875f;
    } else if (items[left].type == itemdoor) {
      anchor[0] = 0.5f, anchor[1] = 0.125f, anchor[2] = 0.0625f;
    }
    if (keep) {
      int n = handbond(bonditempoint, h, lefthandbone, it, 0.0625f, 0.09375f);
      if (n >= 0) memcpy(bonds[n].anchorb, anchor, sizeof anchor);
    }
    // A left-held door keeps just its point bond, and the function returns before posearms.
    if (left >= 0 && items[left].type == itemdoor) return;
    if (left >= 0) leftangular(h, left);
  }
  posearms(h);
}

// ---------------------------------------------------------------------------
// Belt items.

static void beltrows(float *rows, const float *chest) {
  // The item's rows are the chest's with rows 1 and 2 turned a quarter about chest x: row 1 =
  // -chest row 2 and row 2 = chest row 1. This lays the item across the back.
  for (int k = 0; k < 3; k++) {
    rows[k] = chest[k];
    rows[3 + k] = -chest[6 + k];
    rows[6 + k] = chest[3 + k];
  }
}

void attachitemtobody(int i, int h) {
  if (i < 0 || i >= maxitems || h < 0 || h >= maxhumans) return;
  item &it = items[i];
  // Only belt slots are placed here; items in the hand slots are held by bonds.
  if (it.slot < handslots) return;
  const human &hu = humans[h];
  const humanbone &c = hu.bones[chestbone];
  beltrows(it.rows, c.rows);
  for (int k = 0; k < 3; k++) {
    // The item goes 0.25 along chest row 2 and 0.125 along row 0. The old position is set to
    // match, and it moves with the pelvis without spin.
    it.position[k] = c.position[k] + c.rows[6 + k] * 0.25f + c.rows[k] * 0.125f;
    it.oldposition[k] = it.position[k];
    it.velocity[k] = hu.bones[pelvisbone].velocity[k];
    it.angularmomentum[k] = 0;
  }
}

void updateattacheditems() {
  for (int i = 0; i < maxitems; i++) {
    item &it = items[i];
    if (!it.active) continue;
    if (it.flash > 0) it.flash--;
    if (it.container >= 0 && it.container < maxitems) {
      // Items inside a container follow it, and belt items follow the chest. This placement leaves
      // out the 0.125 row-0 offset that attachitemtobody adds.
      placecontent(i);
    } else if (it.holder >= 0 && it.holder < maxhumans && it.slot >= handslots) {
      const humanbone &c = humans[it.holder].bones[chestbone];
      beltrows(it.rows, c.rows);
      for (int k = 0; k < 3; k++) it.position[k] = c.position[k] + c.rows[6 + k] * 0.25f;
    }
  }
}

// ---------------------------------------------------------------------------
// Hand actions.

static bool pressedbit(const human &hu, int bit) { return (hu.inputbits & bit) && !(hu.previnputbits & bit); }
static bool releasedbit(const human &hu, int bit) { return !(hu.inputbits & bit) && (hu.previnputbits & bit); }

// Use with an empty hand: the lift's button panel, the lift call tile, the base doors.
static void useworld(int h) {
  human &hu = humans[h];
  float from[3], to[3];
  reachsegment(h, 2, from, to);
  if (!raycastall(from, to)) return;
  // A world index of -1 means a prop was hit. A button column of -1 means the hit missed the
  // panel's buttons.
  if (hitrecord.world == -1) {
    int p = hitrecord.model;
    if (p < 0 || p >= maxprops || !props[p].active || hitrecord.buttoncolumn == -1) return;
    int floor = liftbuttonfloor(hitrecord.buttoncolumn, hitrecord.buttonrow, props[p].levels);
    if (floor >= 0) props[p].target = floor;
    return;
  }
  int w = hitrecord.world, cellvalue = hitrecord.cellvalue, model = hitrecord.model;
  // The object layer holds pieces as origin-cell values: compare their block-model numbers.
  int piece = cellpiece(resolveobjectcell(w, hitrecord.cell[0], hitrecord.cell[1], hitrecord.cell[2]));
  if (piece == lifttileid && numofsites > 0) {
    const float *head = hu.bones[headbone].position;
    int p = getsiteprop(head, &sites[0].propfields, sizeof(site), numofsites);
    if (p >= 0 && p < maxprops) {
      int siteindex = props[p].site;
      // The lift's floors count from its site's corner height, or from 0 when the site index is
      // out of range.
      float base = siteindex >= 0 && siteindex < numofsites ? sites[siteindex].corner[1] : 0;
      int floor = liftcallfloor(head[1], base, props[p].levels);
      if (floor >= 0) props[p].target = floor;
    }
  }
  // The base doors answer only during a round, to a player on team 0 to 4 standing inside that
  // team's base.
  if (!roundrunning() || hu.player < 0 || !humanhooks.playerteam) return;
  int team = humanhooks.playerteam(hu.player);
  if (team < 0 || team > 4 || !itemhooks.inbase || !itemhooks.inbase(team, hu.position)) return;
  if (isgaragedoor(piece)) closebasedoors(team);
  if (cellvalue == 0 && model == 9) eventdoor(team, 1);
}

static void reloadsound(int i, float pitch) { eventsound(itemsounds.reload, items[i].position, 1, pitch); }

static void emptyhand(int h, int active) {
  human &hu = humans[h];
  int other = handitem(hu, 1 - active);
  // Unload the other hand's item into this one.
  if (pressedbit(hu, 0x1000) && other >= 0 && items[other].contentcount > 0) {
    int c = items[other].contents[items[other].contentcount - 1];
    if (itemtypes[items[c].type].fitsinto[items[other].type] && moveitem(c, -1, h, active) && isgun(other))
      reloadsound(c, 0.875f);
  }
  for (int s = 2; s <= 6; s++) {
    // Belt keys 0x40 to 0x400 match slots 2 to 6. Slot 2 is 0x40 and slot 6 is 0x400. Once the
    // hand holds something, later keys in the same tick are skipped.
    if (!pressedbit(hu, 0x40 << (s - 2)) || hu.slotlists[active].count > 0) continue;
    if (hu.slotlists[s].count > 0) moveitem(hu.slotlists[s].items[0], -1, h, s == active ? s : active);
  }
  if (hu.slotlists[active].count > 0) return;
  float from[3], to[3];
  reachsegment(h, 1.5f, from, to);
  if (hu.inputbits & 1) {
    // Holding bit 1 grabs within 1.0. The door side is 1 when the head lies on the item's positive
    // row-2 side, and the target is 0.75 along row 0 and 0.25 along row 1.
    int d = nearestfreeitem(from, to, 1.0f, 1);
    if (d >= 0 && moveitem(d, -1, h, active)) {
      const item &it = items[d];
      float toward[3];
      vectorsub(toward, hu.bones[headbone].position, it.position);
      hu.doorside[active] = dotproduct(toward, it.rows + 6) >= 0 ? 1 : 0;
      for (int k = 0; k < 3; k++)
        hu.doortarget[active][k] = it.position[k] + it.rows[k] * 0.75f + it.rows[3 + k] * 0.25f;
      return;
    }
  }
  if (releasedbit(hu, 1)) {
    // Releasing bit 1 picks up within 0.5; a door taken this way gets a target 0.5 along row 0.
    int i = nearestfreeitem(from, to, 0.5f, 0);
    if (i >= 0 && moveitem(i, -1, h, active) && items[i].type == itemdoor) {
      const item &it = items[i];
      for (int k = 0; k < 3; k++)
        hu.doortarget[active][k] = it.position[k] + it.rows[k] * 0.5f + it.rows[3 + k] * 0.25f;
    }
  }
}

static void fullhand(int h, int active, int i) {
  human &hu = humans[h];
  item &it = items[i];
  if (it.type == itemdoor) {
    float y[9];
    identitymatrix(y);
    const float up[3] = {0, 1, 0};
    // The door's target comes from its anchor turned about world up by controls[0], plus the grip
    // point for the side it was grabbed from.
    rotatematrixaroundaxis(y, up, hu.controls[0]);
    const float *g = hu.doorside[active] ? itemtypes[itemdoor].grippoint2 : itemtypes[itemdoor].grippoint;
    for (int k = 0; k < 3; k++)
      hu.doortarget[active][k] = it.anchor[k] + y[k] * 0.75f + y[k] * g[0] + y[3 + k] * g[1] + y[6 + k] * g[2];
  }
  // The human's bits 1 and 0x1000 reach the held item as its bits 1 and 2.
  if (hu.inputbits & 1) it.inputbits |= 1;
  if (hu.inputbits & 0x1000) it.inputbits |= 2;
  if (hu.inputbits & 0x20) {
    moveitem(i, -1, -1, 0);
    return;
  }
  // A door stays held only while bit 1 is held.
  if (it.type == itemdoor && !(hu.inputbits & 1)) {
    moveitem(i, -1, -1, 0);
    return;
  }
  int other = handitem(hu, 1 - active);
  if (pressedbit(hu, 0x1000) && other >= 0 && itemtypes[it.type].fitsinto[items[other].type] == 1) {
    if (moveitem(other, i, -1, 0) && isgun(other)) reloadsound(i, 1);
    return;
  }
  for (int s = 2; s <= 6; s++) {
    if (!pressedbit(hu, 0x40 << (s - 2))) continue;
    int held = handitem(hu, active);
    // The held item is read again after each move, so once it is on the belt the loop ends. Doors
    // and briefcases never go to the belt.
    if (held < 0) break;
    int t = items[held].type;
    if (t == itemdoor || t == itembriefcase || t == itemopenbriefcase) continue;
    moveitem(held, -1, h, s);
  }
}

static void swaphands(int h) {
  human &hu = humans[h];
  int right = handitem(hu, 0), left = handitem(hu, 1);
  if (right < 0 && left >= 0) {
    moveitem(left, -1, h, 0);
  } else if (left < 0 && right >= 0) {
    moveitem(right, -1, h, 1);
  } else if (left >= 0 && right >= 0) {
    // The right item is freed first so that slot 0 is empty for the left item.
    moveitem(right, -1, -1, 0);
    moveitem(left, -1, h, 0);
    moveitem(right, -1, h, 1);
  }
}

void updatehumanhands(int h) {
  if (h < 0 || h >= maxhumans || !humans[h].active) return;
  human &hu = humans[h];
  // Bit 0x10 makes the left hand the active one.
  int active = (hu.inputbits & 0x10) ? 1 : 0;
  // Using the world needs an empty active hand and a fresh press, and it runs before the hand
  // step, which can then grab with the same press.
  if (hu.slotlists[active].count == 0 && pressedbit(hu, 1)) useworld(h);
  int i = handitem(hu, active);
  if (i < 0)
    emptyhand(h, active);
  else
    fullhand(h, active, i);
  if (pressedbit(hu, 0x2000)) swaphands(h);
  // Every item carried in slots 0 to 6 is woken each tick. Any gun among them resets the innocence
  // timer.
  for (int s = 0; s <= 6; s++) {
    const slotlist &l = hu.slotlists[s];
    for (int k = 0; k < l.count; k++) {
      int j = l.items[k];
      if (j < 0 || j >= maxitems) continue;
      items[j].asleep = 0;
      if (isgun(j)) hu.innocencetimer = 0;
      attachitemtobody(j, h);
    }
  }
}

}  // namespace qv

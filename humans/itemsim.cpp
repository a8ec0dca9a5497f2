// The item physics: free items and items in the hands are small rigid boxes that fall,
// sweep against the level, bounce with friction, touch it at their corners and fall
// asleep at rest; doors swing on a hinge and are pushed by body parts. Items inside other
// items follow their container. Runs on the simulating peer after the humans and before
// the bond solver, which moves the items it is told about (insolver).
#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "humans/humanlocal.h"
#include "humans/itemlocal.h"
#include "physics/physics.h"
#include "physics/queries.h"
#include "world/props.h"

namespace qv {

static constexpr float contactoffset = 0.001953125f;  // 2^-9
static constexpr float smallestturn = 1.5258789e-05f;  // 2^-16
static constexpr float sleepchange = 0.0041666669f;
static constexpr float sleepspeed = 0.0020833334f;

static float length3(const float *v) { return std::sqrt(dotproduct(v, v)); }

void itemspin(int i, const float *inv) {
  item &it = items[i];
  float s[3];
  for (int k = 0; k < 3; k++) s[k] = dotproduct(it.angularmomentum, it.rows + 3 * k) * inv[k];
  for (int c = 0; c < 3; c++)
    it.angularvelocity[c] = it.rows[c] * s[0] + it.rows[3 + c] * s[1] + it.rows[6 + c] * s[2];
}

// Turns the rows by the angular velocity of one tick.
static void turnitem(item &it) {
  float w = length3(it.angularvelocity);
  if (w <= smallestturn) return;
  float axis[3];
  vectorscale(axis, it.angularvelocity, 1 / w);
  rotatematrixaroundaxis(it.rows, axis, w);
}

// The velocity of the point at arm a from the centre: v + a x w.
static void pointvelocity(float *out, const float *v, const float *w, const float *a) {
  crossproduct(out, w, a);
  vectoradd(out, out, v);
}

void sweepitem(int i) {
  item &it = items[i];
  if (!raycastworld(it.oldposition, it.position, 1)) return;
  float f = 1 - hitrecord.fraction;
  const float *n = hitrecord.normal;
  for (int k = 0; k < 3; k++) it.position[k] = hitrecord.point[k] + n[k] * contactoffset;
  float vn = dotproduct(it.velocity, n);
  float vt[3];
  for (int k = 0; k < 3; k++) vt[k] = it.velocity[k] - n[k] * vn;
  float lt = length3(vt), limit = 0.7f * std::fabs(vn);
  if (lt > limit && lt > 0) vectorscale(vt, vt, limit / lt);
  for (int k = 0; k < 3; k++) {
    it.velocity[k] -= n[k] * (1.125f * vn);
    it.velocity[k] -= vt[k];
    it.velocity[k] *= 0.9375f;
    it.oldposition[k] = it.position[k];
    it.position[k] += it.velocity[k] * f;
  }
}

// The eight corners against the level; returns the number of contacts.
static int cornercontacts(int i) {
  item &it = items[i];
  const float *h = itemtypes[it.type].halfsize;
  int contacts = 0;
  for (int c = 0; c < 8; c++) {
    float sx = (c % 4 == 0 || c % 4 == 3) ? -h[0] : h[0];
    float sy = c < 4 ? -h[1] : h[1];
    float sz = (c % 4 == 0 || c % 4 == 1) ? -h[2] : h[2];
    float corner[3];
    for (int k = 0; k < 3; k++)
      corner[k] = it.position[k] + it.rows[k] * sx + it.rows[3 + k] * sy + it.rows[6 + k] * sz;
    if (!raycastworld(it.position, corner, 1)) continue;
    const float *n = hitrecord.normal;
    float a[3], d[3], pv[3], u[3];
    vectorsub(a, hitrecord.point, it.position);
    vectorsub(d, hitrecord.point, corner);
    float p = dotproduct(d, n);
    pointvelocity(pv, it.oldvelocity, it.oldangularvelocity, a);
    for (int k = 0; k < 3; k++) u[k] = -0.125f * pv[k] + n[k] * (p * 0.125f);
    if (dotproduct(u, n) <= 0) continue;
    float nn[3] = {n[0], n[1], n[2]};
    clampfriction(u, nn, 0.4f);
    float q[3], t[3];
    vectorscale(q, u, 0.25f);
    vectoradd(it.velocity, it.velocity, q);
    crossproduct(t, a, q);
    vectoradd(it.angularmomentum, it.angularmomentum, t);
    itemspin(i, itemtypes[it.type].invinertia);
    contacts++;
  }
  return contacts;
}

static void simfreeitem(int i) {
  item &it = items[i];
  const itemtype &t = itemtypes[it.type];
  it.insolver = 1;
  vectoradd(it.position, it.position, it.velocity);
  itemspin(i, t.invinertia);
  turnitem(it);
  it.velocity[1] -= itemgravity;
  float vstart[3] = {it.velocity[0], it.velocity[1], it.velocity[2]};
  sweepitem(i);
  for (int k = 0; k < 3; k++) {
    it.oldvelocity[k] = it.velocity[k];
    it.oldangularvelocity[k] = it.angularvelocity[k];
  }
  int contacts = cornercontacts(i);
  if (contacts > 0) vectorscale(it.angularmomentum, it.angularmomentum, 0.9f);
  float change[3];
  vectorsub(change, it.velocity, vstart);
  if (contacts > 3 && length3(change) < sleepchange && length3(it.velocity) < sleepspeed &&
      length3(it.angularvelocity) < sleepspeed)
    it.asleep = 1;
}

void simdoor(int i) {
  item &it = items[i];
  vectorscale(it.velocity, it.velocity, 0.995f);
  vectorscale(it.angularmomentum, it.angularmomentum, 0.975f);
  vectoradd(it.position, it.position, it.velocity);
  itemspin(i, it.invinertia);
  turnitem(it);
  it.velocity[1] -= itemgravity;
  for (int k = 0; k < 3; k++) it.velocitydelta[k] = it.angulardelta[k] = 0;
  // Two hinge pins, one unit above and below the anchor.
  for (int s = -1; s <= 1; s += 2) {
    float a[3], e[3], w[3], d[3], t[3];
    for (int k = 0; k < 3; k++) a[k] = it.rows[k] * -0.75f + it.rows[3 + k] * float(s);
    for (int k = 0; k < 3; k++)
      e[k] = (it.anchor[k] + (k == 1 ? float(s) : 0)) - (it.position[k] + a[k]);
    pointvelocity(w, it.velocity, it.angularvelocity, a);
    for (int k = 0; k < 3; k++) d[k] = 0.125f * e[k] - 0.125f * w[k];
    vectoradd(it.velocitydelta, it.velocitydelta, d);
    crossproduct(t, a, d);
    vectoradd(it.angulardelta, it.angulardelta, t);
  }
  // The closing spring pulls it back once its centre passes to the -x side, towards the
  // closed position from whichever side it swung open (a spring turning one way only
  // would drive a door opened to the -z side round and round).
  float x = it.position[0] - it.anchor[0];
  float side = it.position[2] - it.anchor[2] >= 0 ? 1.0f : -1.0f;
  if (x < 0) it.angulardelta[1] += x * 0.0625f * side;
  vectoradd(it.velocity, it.velocity, it.velocitydelta);
  vectoradd(it.angularmomentum, it.angularmomentum, it.angulardelta);
  // Body parts (not the hands) push it through one-step contacts.
  for (int h = 0; h < maxhumans; h++) {
    const human &hu = humans[h];
    if (!hu.active) continue;
    for (int b = 0; b < numofbones; b++) {
      if (b == lefthandbone || b == righthandbone) continue;
      const float *centre = hu.bones[b].position;
      if (!sphereitembox(it.type, it.position, it.rows, centre, 0.125f)) continue;
      int n = appendcontact(bondbodydoor, h, b);
      if (n < 0) return;  // a full bond table: no more contacts this step
      bond &d = bonds[n];
      d.owners[2] = i;
      d.mask = 0;
      d.depth = 0.125f - hitrecord.distance;
      d.stiffness = 0.03125f;
      d.strength = 0.125f;
      d.friction = 0.4f;
      for (int k = 0; k < 3; k++) {
        d.normal[k] = hitrecord.normal[k];
        d.anchora[k] = hitrecord.point[k] - centre[k];
        d.anchorb[k] = hitrecord.point[k] - it.position[k];
      }
    }
  }
}

void placecontent(int i) {
  item &it = items[i];
  const item &c = items[it.container];
  memcpy(it.rows, c.rows, sizeof it.rows);
  float shift = 0;
  const float *axis = it.rows;  // x
  if (c.type == itembriefcase || c.type == itemopenbriefcase) {
    if (it.type == itemcash) shift = (it.slot - 2) * 0.1875f + 0.09375f;
    if (it.type == itemcash2) shift = (it.slot - 2) * 0.1875f * 0.75f;
  } else {
    shift = -0.0625f;
    axis = it.rows + 3;  // y
  }
  for (int k = 0; k < 3; k++) it.position[k] = c.position[k] + axis[k] * shift;
  memcpy(it.oldposition, it.position, sizeof it.position);
}

int propsmoved() {
  for (const prop &p : props)
    if (p.active && (p.velocity[0] != 0 || p.velocity[1] != 0 || p.velocity[2] != 0)) return 1;
  return 0;
}

int movingsupport(const float *point, float reach, float *motion) {
  // From a little above the point: the prop has already made this tick's move, and a floor
  // that rose may have passed a point that lay just above it.
  const float from[3] = {point[0], point[1] + 0.125f, point[2]};
  const float to[3] = {point[0], point[1] - reach, point[2]};
  if (!raycastworld(from, to, 1) || hitrecord.normal[1] < 0.7f) return 0;
  const float *v = hitrecord.hitvelocity;
  if (v[0] == 0 && v[1] == 0 && v[2] == 0) return 0;
  memcpy(motion, v, sizeof v[0] * 3);
  return 1;
}

// A loose item lying on a prop that moved this tick (the lift car's floor, within its half
// diagonal and a sixteenth below its centre) is carried by the same move and woken, so it
// rides the car up as well as down and comes to rest on its floor wherever it stops.
static void rideprop(item &it) {
  const float *h = itemtypes[it.type].halfsize;
  float motion[3];
  if (!movingsupport(it.position, length3(h) + 0.0625f, motion)) return;
  vectoradd(it.position, it.position, motion);
  vectoradd(it.oldposition, it.oldposition, motion);
  it.asleep = 0;
}

void simitems() {
  static int moved;
  moved = propsmoved();
  visitinuse(bodiesinuse.items, maxitems, [](int i) {
    item &it = items[i];
    if (!it.active) return;
    if (it.position[1] < -32) it.despawn = 0;
    if (it.flash > 0) it.flash--;
    it.insolver = 0;
    if (it.type == itemdoor) {
      it.insolver = 1;
      simdoor(i);
    } else {
      bool placed = it.container >= 0 || (it.holder >= 0 && it.slot >= handslots);
      if (moved && !placed && it.holder < 0) rideprop(it);
      if (placed)
        it.asleep = 0;
      else if (!it.asleep)
        simfreeitem(i);
    }
    memcpy(it.oldposition, it.position, sizeof it.position);
  });
  visitinuse(bodiesinuse.items, maxitems, [](int i) {
    if (items[i].active && items[i].container >= 0 && items[i].container < maxitems) placecontent(i);
  });
}

}  // namespace qv

// The human step: every active human advances one tick of the world step. Each body part
// moves as a free body; a human on foot then stands, touches the level, walks and touches
// the vehicles near it, is posed, has its joints set for this tick's bond solve, bleeds,
// dies, and records the joint angles that clients rebuild bodies from.
#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "frame/state.h"
#include "humans/humanlocal.h"
#include "physics/physics.h"

namespace qv {

static const float tinyangle = 0.0000152587890625f;  // 2^-16

int numofsolidobjects = 0;
int solidobjects[maxobjects];

static void advancetimers(human &hu) {
  if (hu.innocencetimer > 0) hu.innocencetimer--;
  float target = (hu.inputbits & inputcrouch) ? crouchedstance : 1.0f;
  if (hu.stance < target - stancerate)
    hu.stance += stancerate;
  else if (hu.stance > target + stancerate)
    hu.stance -= stancerate;
  else
    hu.stance = target;
  if (hu.pain > 0) hu.pain--;
  if (hu.eattimer > 0) hu.eattimer--;
  if (hu.health > hu.food + 50) hu.health = hu.food + 50;
  hu.onground = 0;
}

static void viewangles(human &hu) {
  if (hu.object == -1) {
    hu.yaw = hu.controls[4];
    hu.pitch = hu.controls[5];
    hu.seatyaw = hu.seatpitch = 0;
  } else {
    hu.seatyaw = hu.controls[4];
    hu.seatpitch = hu.controls[5];
  }
}

// Below 25 health a human sways with a period of 512 ticks, each at its own phase.
static void injury(human &hu, int h) {
  hu.injury = 1;
  if (hu.health >= 25) return;
  uint32_t hh = uint32_t(h);
  uint32_t t = (hh * hh * hh + uint32_t(tickcount)) & 511;
  float phase = float(t) / 512 * float(twopi);
  float w = float(hu.health) / 25;
  hu.injury = std::sin(phase) * 0.25f * (1 - w) + (w * 0.5f + 0.375f);
  if (hu.health < 10) hu.injury *= float(hu.health) / 10 * 0.5f + 0.5f;
}

// A limb is looked for under a floor this far below its surface.
static const float underfloordepth = 0.5f;

// Whether p lies inside the level just under a floor: the upward-facing surface a ray from
// above meets is left in the hit record.
static int underfloor(const float *p) {
  const float above[3] = {p[0], p[1] + underfloordepth, p[2]};
  if (raycastworld(p, above, 1)) return 0;  // an underside over a free space faces it
  return raycastworld(above, p, 1) && hitrecord.normal[1] > 0;
}

// 1 when a prop (the lift car) moved in this tick's lift step.
static int propmotion = 0;

static void freebodymotion(human &hu) {
  int seated = hu.object != -1;
  // A dead body with a bone lying on a moving prop (within half a unit above its floor)
  // moves with it, every bone alike.
  float motion[3];
  int carried = 0;
  if (propmotion && hu.health < 1 && !seated)
    for (int b = 0; b < numofbones && !carried; b++) carried = movingsupport(hu.bones[b].position, 0.5f, motion);
  if (carried)
    for (humanbone &bone : hu.bones) {
      vectoradd(bone.position, bone.position, motion);
      vectoradd(bone.previousposition, bone.previousposition, motion);
    }
  for (int b = 0; b < numofbones; b++) {
    humanbone &bone = hu.bones[b];
    bone.solverweight = seated && (b == pelvisbone || b >= leftthighbone) ? 0.0f : 1.0f;
    if (hu.health < 1) {
      vectorscale(bone.velocity, bone.velocity, deaddamping);
      vectorscale(bone.angularmomentum, bone.angularmomentum, deaddamping);
    }
    vectoradd(bone.position, bone.position, bone.velocity);
    bone.velocity[1] -= humangravity;
    float a = std::sqrt(dotproduct(bone.angularvelocity, bone.angularvelocity));
    if (a > tinyangle) {
      float axis[3];
      vectorscale(axis, bone.angularvelocity, 1 / a);
      rotatematrixaroundaxis(bone.rows, axis, a);
    }
  }
  // A bone that passed through a wall or floor since the last tick (its own motion and the
  // bond solve's) is put back in front of it: the pelvis always, and every bone of a dead
  // body, whose limbs rest on the ground; a pavement tile is thinner than a falling foot's
  // step, and the ground cell under it has no top face to stop it. A limb put back loses
  // its speed into the surface.
  //
  // A limb of a dead body can also end up under a floor without this cast seeing it cross
  // (a hand of a body shot dead on a curb ramp, a limb pressed under a curb by a car come
  // to rest on the body): it is taken to lie inside the level when an upward-facing
  // surface of the level lies just above it with nothing facing it in between (no
  // underside of a table or slab over a free space), and is put back on top of that
  // surface.
  for (int b = 0; b < numofbones; b++) {
    if (b != pelvisbone && hu.health >= 1) continue;
    humanbone &bone = hu.bones[b];
    if (!raycastworld(bone.previousposition, bone.position, 1) && (b == pelvisbone || !underfloor(bone.position)))
      continue;
    vectormultiplyadd(bone.position, hitrecord.point, hitrecord.normal, tunnelpushout);
    float into = dotproduct(bone.velocity, hitrecord.normal);
    if (b != pelvisbone && into < 0) vectormultiplyadd(bone.velocity, bone.velocity, hitrecord.normal, -into);
  }
}

// Masks and stiffness of the human's own joints for this tick's solve.
static void setjoints(human &hu, int handsfull) {
  int seated = hu.object != -1;
  for (int k = 0; k < hu.numofpins && k < maxhumanjoints; k++) {
    int b = hu.pins[k].bond;
    if (b < 0 || b >= numofbonds) continue;
    int mask = hu.health < 0 ? 3 : 0;
    if (seated && (!handsfull || hu.joints[k].child > 8)) mask = 256;
    bonds[b].mask = mask;
  }
  for (int k = 0; k < hu.numofjoints && k < maxhumanjoints; k++) {
    int b = hu.joints[k].bond;
    if (b < 0 || b >= numofbonds) continue;
    bond &d = bonds[b];
    d.mask = 0;
    d.stiffness = 0.0625f;
    d.strength = 0.125f;
    if (hu.health < 25) {
      d.mask = 1;
      d.stiffness = hu.injury * 0.0625f;
    }
    if (hu.health < 1) d.stiffness = 0.0625f;
    if (seated && (!handsfull || hu.joints[k].child > 8)) d.mask = 256;
    if (hu.health > 0 && hu.pain > 0 && hu.joints[k].child == chestbone) {
      float g = 1 - float(hu.pain) / 180;
      if (g < 0) g = 0;
      g = g * g;
      if (g < 0.1875f) g = 0.1875f;
      d.stiffness = g * g * 0.0625f;
      d.strength = g * 0.125f;
    }
  }
}

void jointangles(float *angles, const float *rows, const float *parentrows) {
  float m[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m[i][j] = dotproduct(rows + 3 * i, parentrows + 3 * j);
  float a = std::atan2(m[2][1], m[2][2]);
  float c1 = std::atan2(-m[2][0], std::sqrt(m[0][0] * m[0][0] + m[1][0] * m[1][0]));
  float s = std::sin(a), k = std::cos(a);
  float c2 = std::atan2(s * m[0][2] - k * m[0][1], k * m[1][1] - s * m[1][2]);
  angles[0] = a;
  angles[1] = c1;
  angles[2] = c2;
}

void jointrows(float *rows, const float *parentrows, const float *angles) {
  for (int i = 0; i < 9; i++) rows[i] = parentrows[i];
  float axis[3];
  for (int k = 0; k < 3; k++) {
    for (int c = 0; c < 3; c++) axis[c] = rows[3 * k + c];
    rotatematrixaroundaxis(rows, axis, angles[k]);
  }
}

static void stephuman(int h) {
  human &hu = humans[h];
  advancetimers(hu);
  viewangles(hu);
  injury(hu, h);
  int handsfull = hu.slotlists[0].count > 0 || hu.slotlists[1].count > 0;
  freebodymotion(hu);

  humanbone &pelvis = hu.bones[pelvisbone];
  if (hu.object == -1) {
    groundsupport g = {};
    if (hu.health > 0) g = standhuman(h);
    levelcontacts(h);
    if (g.supported) walkhuman(h, g);
    if (hu.lastobjecttimer < 1)
      hu.lastobject = -1;
    else
      hu.lastobjecttimer--;
    vehiclecontacts(h);
    memcpy(hu.position, pelvis.position, sizeof hu.position);
    seatsearch(h);
  } else {
    seatstep(h);
  }

  poselegs(h);
  // The arm pose writes its errors afresh each tick; where it is skipped the arms must
  // not follow the errors of an earlier tick.
  for (int b = leftupperarmbone; b <= righthandbone; b++)
    hu.bones[b].poseerror[0] = hu.bones[b].poseerror[1] = hu.bones[b].poseerror[2] = 0;
  poseholditems(h);
  memcpy(hu.position, pelvis.position, sizeof hu.position);
  memcpy(hu.velocity, pelvis.velocity, sizeof hu.velocity);

  setjoints(hu, handsfull);
  hu.insolver = hu.object != -1 && !handsfull ? 0 : 1;
  if (pelvis.position[1] < worldfloor) hu.health = -100;

  if (hu.health < 1) {
    for (int l = 0; l <= 6; l++)
      if (hu.slotlists[l].count > 0) moveitem(hu.slotlists[l].items[0], -1, -1, 0);
  } else {
    updatehumanhands(h);
  }
  bleedhuman(h);
  if (hu.object == -1 && hu.active) humancontacts(h);
  deathstep(h);
  hu.previnputbits = hu.inputbits;
  for (humanbone &bone : hu.bones) memcpy(bone.previousposition, bone.position, sizeof bone.position);
  for (int b = 1; b < numofbones; b++)
    jointangles(hu.bones[b].jointangles, hu.bones[b].rows, hu.bones[skeleton[b].parent].rows);
}

// The tick times it in the profiling slot "humansim".
void humansim() {
  numofsolidobjects = 0;
  propmotion = propsmoved();
  // Every vehicle brakes unless a seated driver writes its word again (a record made later
  // starts from zero, so the free ones are left alone).
  visitinuse(bodiesinuse.objects, maxobjects, [](int o) {
    object &ob = objects[o];
    if (!ob.active) return;
    ob.controls.inputbits = 4;
    if (ob.kind != 3) solidobjects[numofsolidobjects++] = o;
  });
  visitinuse(bodiesinuse.humans, maxhumans, [](int h) {
    if (humans[h].active) stephuman(h);
  });
}

void poselegs(int h) {
  if (h < 0 || h >= maxhumans) return;
  human &hu = humans[h];
  if (hu.health < 1) return;
  float c = std::acos(hu.stance);
  float w = std::sin(hu.stridephase) * float(pi) * 0.125f;
  const float angles[6] = {w - c, 2 * c, -w - c, -w - c, 2 * c, w - c};
  static const float xaxis[3] = {1, 0, 0};
  for (int k = 0; k < 6; k++) {
    float *t = hu.bones[leftthighbone + k].targetrotation;
    identitymatrix(t);
    rotatematrixaroundaxis(t, xaxis, angles[k]);
  }
}

}  // namespace qv

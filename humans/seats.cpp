// Vehicle seats on the simulating side: a human on foot who presses the enter key takes
// the nearest free seat, a seated human's body is placed in its seat every tick, the
// driver's controls go to the vehicle, and the key held long enough (or going down) lets
// the human out.
#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "humans/humanlocal.h"
#include "physics/physics.h"

namespace qv {

// A seat's point in the world: the object's position plus the offset along its rows, with
// extra added to the offset along row 1.
void seatpoint(float *out, const object &o, const objectseat &s, float extra) {
  for (int k = 0; k < 3; k++)
    out[k] = o.position[k] + o.rows[k] * s.x + o.rows[3 + k] * (s.y + extra) + o.rows[6 + k] * s.z;
}

// Bone b's rows turned about their own axis (0 x, 1 y, 2 z) by angle.
void turnbone(humanbone &bone, int axis, float angle) {
  float a[3];
  memcpy(a, bone.rows + 3 * axis, sizeof a);
  rotatematrixaroundaxis(bone.rows, a, angle);
}

// The place of bone b from its parent: rows := the parent's, position := the parent's
// position + the bone's own rows times the skeleton's centre offset.
void hangbone(human &hu, int b) {
  humanbone &bone = hu.bones[b];
  const humanbone &parent = hu.bones[skeleton[b].parent];
  const float *c = skeleton[b].offset;
  for (int k = 0; k < 3; k++)
    bone.position[k] = parent.position[k] + bone.rows[k] * c[0] + bone.rows[3 + k] * c[1] + bone.rows[6 + k] * c[2];
}

static int seattaken(int o, int s) {
  for (int h = 0; h < maxhumans; h++)
    if (humans[h].active && humans[h].object == o && humans[h].seat == s) return 1;
  return 0;
}

void seatsearch(int h) {
  if (h < 0 || h >= maxhumans) return;
  human &hu = humans[h];
  if (!(hu.inputbits & inputenter) || (hu.previnputbits & inputenter)) return;
  float best = seatsearchradius;
  for (int o = 0; o < maxobjects; o++) {
    const object &ob = objects[o];
    if (!ob.active) continue;
    for (int s = 0; s < ob.numofseats && s < maxobjectseats; s++) {
      float p[3];
      seatpoint(p, ob, ob.seats[s], 0);
      float d = distance(p, hu.position);
      if (d < best && !seattaken(o, s)) {
        hu.object = o;
        hu.seat = s;
        best = d;
      }
    }
  }
  if (hu.object >= 0) objects[hu.object].seats[hu.seat].human = h;
}

int seathuman(int h, int o, int seat) {
  if (h < 0 || h >= maxhumans || o < 0 || o >= maxobjects || !objects[o].active) return 0;
  object &ob = objects[o];
  if (seat < 0 || seat >= ob.numofseats || seat >= maxobjectseats) return 0;
  int sitting = ob.seats[seat].human;
  if (sitting != h && sitting >= 0 && sitting < maxhumans && humans[sitting].active &&
      humans[sitting].object == o && humans[sitting].seat == seat)
    return 0;
  ob.seats[seat].human = h;
  humans[h].object = o;
  humans[h].seat = seat;
  return 1;
}

// A part that leaves a vehicle stands this far clear of the vehicle's faces beyond its
// own contact radius, and is looked for from this far outside.
static const float exitclearance = 0.0625f;
static const float exitreach = 4;

// The body of a human leaving a seat on side (+1 along the vehicle's row 0, -1 against
// it) is moved out along that side until every part that touches vehicles stands clear
// of the vehicle's faces: a seat narrower than the body (the truck's cab, the van's back
// row) would otherwise leave the body inside the hull, which the contacts then throw
// over onto the ground, where it stays lying, unable to walk.
static void clearofvehicle(human &hu, int o, float side) {
  const float *row0 = objects[o].rows;
  float out = 0;
  for (int b = 0; b < numofbones; b++) {
    const float r = humanvehicleradius(b);
    if (r <= 0) continue;
    const float *p = hu.bones[b].position;
    float from[3];
    vectormultiplyadd(from, p, row0, side * exitreach);
    if (!raycastobject(o, from, p, 0)) continue;
    const float need = exitreach * (1 - hitrecord.fraction) + r + exitclearance;
    if (need > out) out = need;
  }
  if (out <= 0) return;
  for (humanbone &bone : hu.bones) vectormultiplyadd(bone.position, bone.position, row0, side * out);
}

// Out of the seat: the vehicle brakes and the view carries on where it was.
static void leaveseat(human &hu, int h) {
  object &ob = objects[hu.object];
  ob.controls.inputbits = 4;
  if (hu.seat >= 0 && hu.seat < maxobjectseats && ob.seats[hu.seat].human == h) ob.seats[hu.seat].human = -1;
  hu.object = -1;
  hu.controls[4] = hu.yaw;
  hu.controls[5] = hu.pitch;
  hu.exittimer = 0;
}

void seatstep(int h) {
  if (h < 0 || h >= maxhumans) return;
  human &hu = humans[h];
  int o = hu.object;
  if (o < 0 || o >= maxobjects || !objects[o].active || hu.seat < 0 || hu.seat >= objects[o].numofseats) {
    // The vehicle is gone (or the seat never was): the human is on foot.
    hu.object = -1;
    hu.exittimer = 0;
    return;
  }
  object &ob = objects[o];
  const objectseat &seat = ob.seats[hu.seat];
  const float *rows = ob.rows;
  hu.yaw = std::atan2(-rows[6], rows[8]) + hu.seatyaw;
  hu.pitch = 0;
  if (hu.innocencetimer > seatedinnocence) hu.innocencetimer = seatedinnocence;
  if (hu.seat == 0) {
    ob.controls.column = hu.controls[0];
    ob.controls.steering = hu.controls[1];
    ob.controls.lever = hu.controls[2];
    ob.controls.throttle = hu.controls[3];
    ob.controls.inputbits = hu.inputbits;
    ob.driver = hu.player;
  }

  humanbone &pelvis = hu.bones[pelvisbone];
  seatpoint(pelvis.position, ob, seat, seatpelvisheight);
  if (hu.exittimer > 0)
    vectormultiplyadd(pelvis.position, pelvis.position, rows, float(hu.exittimer) * seat.x / 15);
  memcpy(pelvis.velocity, ob.velocity, sizeof pelvis.velocity);
  memcpy(pelvis.rows, rows, sizeof pelvis.rows);
  if (hu.exittimer > 0) {
    float t[3];
    normalize(pelvis.rows + 6, pelvis.rows + 6);
    crossproduct(t, pelvis.rows, pelvis.rows + 6);  // row2 x row0
    normalize(pelvis.rows + 3, t);
    crossproduct(t, pelvis.rows + 6, pelvis.rows + 3);  // row1 x row2
    normalize(pelvis.rows, t);
  }
  objectangularvelocity(pelvis.angularvelocity, o, ob.position);
  memcpy(pelvis.angularmomentum, pelvis.angularvelocity, sizeof pelvis.angularmomentum);

  int handsfull = hu.slotlists[0].count > 0 || hu.slotlists[1].count > 0;
  for (int b = chestbone; b < numofbones; b++) {
    if (handsfull && b <= righthandbone) continue;
    humanbone &bone = hu.bones[b];
    const humanbone &parent = hu.bones[skeleton[b].parent];
    memcpy(bone.rows, parent.rows, sizeof bone.rows);
    if (hu.exittimer == 0 && (b == leftthighbone || b == rightthighbone)) turnbone(bone, 0, seatedthighangle);
    if (b == chestbone || b == headbone) {
      turnbone(bone, 1, hu.controls[4] * 0.5f);
      turnbone(bone, 0, hu.controls[5] * 0.5f);
    }
    hangbone(hu, b);
    memcpy(bone.velocity, parent.velocity, sizeof bone.velocity);
  }

  hu.lastobject = o;
  hu.lastobjecttimer = 100;

  if (!(hu.inputbits & inputenter)) {
    hu.exittimer = 0;
  } else if (hu.exittimer > 0) {
    hu.exittimer++;
    float s = std::sqrt(dotproduct(hu.velocity, hu.velocity));
    if (hu.exittimer >= int(s * 60 + 1) + 30) {
      leaveseat(hu, h);
      clearofvehicle(hu, o, seat.x < 0 ? -1.0f : 1.0f);
      // No part may end up beyond a wall of the level.
      for (int b = 0; b < numofbones; b++) {
        if (b == leftfootbone || b == rightfootbone) continue;
        if (raycastworld(ob.position, hu.bones[b].position, 0))
          vectormultiplyadd(hu.bones[b].position, hitrecord.point, hitrecord.normal, wallpushout);
      }
      return;
    }
  }
  if (hu.health < 1) {
    leaveseat(hu, h);
    return;
  }
  if ((hu.inputbits & inputenter) && !(hu.previnputbits & inputenter)) hu.exittimer = 1;
}

}  // namespace qv

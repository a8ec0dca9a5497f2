// Client-side humans: bodies a client can draw every frame from the host's states. The
// pelvis and the objects are carried forward from their two latest received positions,
// the limbs are rebuilt from the received joint angles, and seated humans are put into
// their seats, sliding out of them as the host slides them (or waiting in them, as the
// host keeps them there).
#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "frame/state.h"
#include "humans/humanlocal.h"

namespace qv {

// The position a pair of received states (latest first) gives at the current tick: the
// latest one moved on by its velocity for at most maxextrapolationticks. Unchanged when
// the latest state is not older than the current tick.
static void extrapolate(float *position, const humannetstate *states) {
  const humannetstate &latest = states[0], &previous = states[1];
  if (latest.tick >= tickcount) return;
  float v[3] = {0, 0, 0};
  int span = latest.tick - previous.tick;
  // A newer state that is not later than the older one tells no velocity.
  if (span > 0) {
    vectorsub(v, latest.position, previous.position);
    vectorscale(v, v, 1.0f / float(span));
  }
  int age = tickcount - latest.tick;
  if (age > maxextrapolationticks) age = maxextrapolationticks;
  vectormultiplyadd(position, latest.position, v, float(age));
}

// Bone b from its parent and its received joint angles.
static void rebuildbone(human &hu, int b) {
  humanbone &bone = hu.bones[b];
  const humanbone &parent = hu.bones[skeleton[b].parent];
  const float *j = skeleton[b].jointpoint, *c = skeleton[b].offset;
  const float *pr = parent.rows;
  float joint[3];
  for (int k = 0; k < 3; k++) joint[k] = parent.position[k] + pr[k] * j[0] + pr[3 + k] * j[1] + pr[6 + k] * j[2];
  jointrows(bone.rows, pr, bone.jointangles);
  const float *r = bone.rows;
  for (int k = 0; k < 3; k++)
    bone.position[k] = joint[k] + r[k] * (c[0] - j[0]) + r[3 + k] * (c[1] - j[1]) + r[6 + k] * (c[2] - j[2]);
}

static int seatedon(const human &hu) {
  int o = hu.object;
  if (o < 0 || o >= maxobjects || !objects[o].active) return 0;
  return hu.seat >= 0 && hu.seat < objects[o].numofseats && hu.seat < maxobjectseats;
}

void extrapolatehumanbones() {
  for (human &hu : humans) {
    // A human the state carried before the event that brings it in has been applied gets
    // its body now, so that it is not drawn from bones it never had.
    if (!hu.active && hu.netstate[0].tick != tickcount) continue;
    extrapolate(hu.bones[pelvisbone].position, hu.netstate);
    int last = seatedon(hu) ? righthandbone : rightfootbone;
    for (int b = chestbone; b <= last; b++) rebuildbone(hu, b);
  }
  for (object &ob : objects)
    if (ob.active) extrapolate(ob.position, ob.netstate);
}

// The vehicle's frame as the own human sees it on this client: a new one when a state
// carried the vehicle's rows since the last (its tick then tells how many ticks lie between
// them). Frames further apart than the longest extrapolation, or from before a new round's
// ticks, start afresh.
static void seeframe(human &hu) {
  const object &ob = objects[hu.object];
  const int ticks = ob.fullstatetick - hu.seatframetick;
  if (ticks < 0 || ticks > maxextrapolationticks) hu.seatframeseen = 0;
  notevehicleframe(hu, hu.seatframeseen && hu.seatframeobject == hu.object ? ticks : 0);
  hu.seatframetick = ob.fullstatetick;
}

// A received pelvis is taken as out of its seat's pelvis point when it lies further than
// this from it, and as another player's body sliding out of the seat when it lies no
// further than farthestslide (the host slides it a few units at the most).
static const float seatedslack = 0.001f;
static const float farthestslide = 8;

// The slide of another player's human out of its seat: where the host has its pelvis, in
// the vehicle's axes, from the pelvis and the vehicle of one received state. Kept when the
// last states of the two came apart (or none came: a round's first tick seats nobody).
static void receivedslide(human &hu) {
  const object &ob = objects[hu.object];
  const objectseat &seat = ob.seats[hu.seat];
  if (hu.netstate[0].tick != ob.netstate[0].tick || hu.netstate[0].tick <= 0) return;
  float d[3], local[3];
  vectorsub(d, hu.netstate[0].position, ob.netstate[0].position);
  for (int k = 0; k < 3; k++) local[k] = dotproduct(d, ob.rows + 3 * k);
  const float seated[3] = {seat.x, seat.y + seatpelvisheight, seat.z};
  const float off = distance(local, seated);
  hu.exittimer = off > seatedslack && off < farthestslide;  // not a number: neither
  hu.exitside = hu.exittimer;
  if (hu.exittimer) memcpy(hu.exitplace, local, sizeof hu.exitplace);
}

void placeseatedhumans() {
  for (int h = 0; h < maxhumans; h++) {
    human &hu = humans[h];
    if (!hu.active) continue;
    humanbone &pelvis = hu.bones[pelvisbone];
    const int own = hu.player >= 0 && hu.player == localplayer;
    const int bits = own && humanhooks.playerinputbits ? humanhooks.playerinputbits(hu.player) : 0;
    if (!seatedon(hu)) {
      memcpy(hu.position, pelvis.position, sizeof hu.position);
      hu.exittimer = hu.exitslid = hu.exitside = 0;
      hu.exitwaiting = exitnotwaiting;
      hu.seatframeseen = 0;
      hu.previnputbits = bits;
      continue;
    }
    const object &ob = objects[hu.object];
    const objectseat &seat = ob.seats[hu.seat];
    const int hold = exitholdticks(ob.velocity);
    // The own human's key is known here: its slide, or its wait in the seat, is foreseen by
    // the host's rule on this client's level and vehicles; another's follows its states.
    if (own) {
      seeframe(hu);
      float outside[numofbones][3];
      holdexit(hu, bits, hold, outside);
    } else {
      receivedslide(hu);
    }
    hu.previnputbits = bits;
    // The upper body keeps its place relative to the pelvis.
    for (int b = chestbone; b <= righthandbone; b++)
      vectorsub(hu.bones[b].position, hu.bones[b].position, pelvis.position);
    if (own)
      seatedpelvis(hu.position, hu, hold);
    else if (!hu.exittimer || !hu.exitside)
      seatpoint(hu.position, ob, seat, seatpelvisheight);
    else
      vehiclepoint(hu.position, ob, hu.exitplace);
    memcpy(pelvis.position, hu.position, sizeof pelvis.position);
    memcpy(pelvis.rows, ob.rows, sizeof pelvis.rows);
    for (int b = chestbone; b <= righthandbone; b++)
      vectoradd(hu.bones[b].position, hu.bones[b].position, pelvis.position);
    // The legs stay bent in the seat, even while leaving.
    for (int b = leftthighbone; b < numofbones; b++) {
      humanbone &bone = hu.bones[b];
      memcpy(bone.rows, hu.bones[skeleton[b].parent].rows, sizeof bone.rows);
      if (b == leftthighbone || b == rightthighbone) turnbone(bone, 0, seatedthighangle);
      hangbone(hu, b);
    }
  }
}

}  // namespace qv

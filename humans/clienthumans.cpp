// Client-side humans: bodies a client can draw every frame from the host's states. The
// pelvis and the objects are carried forward from their two latest received positions,
// the limbs are rebuilt from the received joint angles, and seated humans are put into
// their seats.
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

void placeseatedhumans() {
  for (int h = 0; h < maxhumans; h++) {
    human &hu = humans[h];
    if (!hu.active) continue;
    humanbone &pelvis = hu.bones[pelvisbone];
    if (!seatedon(hu)) {
      memcpy(hu.position, pelvis.position, sizeof hu.position);
      continue;
    }
    const object &ob = objects[hu.object];
    const objectseat &seat = ob.seats[hu.seat];
    if (hu.player >= 0) {
      int bits = humanhooks.playerinputbits ? humanhooks.playerinputbits(hu.player) : 0;
      if (!(bits & inputenter))
        hu.exittimer = 0;
      else if (hu.exittimer < clientexitslide)
        hu.exittimer++;
    }
    // The upper body keeps its place relative to the pelvis.
    for (int b = chestbone; b <= righthandbone; b++)
      vectorsub(hu.bones[b].position, hu.bones[b].position, pelvis.position);
    seatpoint(hu.position, ob, seat, seatpelvisheight);
    if (hu.exittimer > 0)
      vectormultiplyadd(hu.position, hu.position, ob.rows, float(hu.exittimer) * seat.x / clientexitslide);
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

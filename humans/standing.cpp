// Standing, walking and jumping. A living human on foot looks for ground under its
// pelvis, holds the pelvis at standing height with a damped one-sided spring, starts
// jumps, and drives the pelvis's horizontal velocity toward what its controls ask for,
// relative to whatever it stands on.
#include <cmath>
#include <cstring>

#include "frame/mathlib.h"
#include "humans/humanlocal.h"
#include "physics/physics.h"

namespace qv {

// Ground counts as walkable only when the hit normal's upward component is above this, so slopes
// steeper than about 45 degrees are ignored.
static const float walkable = 0.7f;
static const float sideprobe = 0.1875f;
static const float sideprobedepth = 0.375f;
static const float fallbackprobe = 0.5f;
static const float vehicleprobe = 0.125f;
static const float largestlift = 0.0555556f;
static const float jumpvelocity = 0.16666667f;
static const float groundfriction = 0.0500000119f;
static const float gaitspeeds[3] = {0.15f, 0.05f, 0.025f};
static const int doortype = 25;

namespace {
// Sums the hit point and hit velocity of each probe that finds ground, so standhuman can average
// them; add reads hitrecord, so it must come straight after a successful raycast.
struct groundsum {
  float point[3] = {0, 0, 0};
  float velocity[3] = {0, 0, 0};
  int count = 0;
  void add() {
    vectoradd(point, point, hitrecord.point);
    vectoradd(velocity, velocity, hitrecord.hitvelocity);
    count++;
  }
};
}  // namespace

// A level probe that counts only walkable ground.
static int walkableprobe(const float *from, const float *to) {
  return raycastworld(from, to, 1) && hitrecord.normal[1] > walkable;
}

// Tries the probes in order, and the first group that finds ground ends the search: solid objects,
// then straight down, then the four side probes, whose hits are all summed, then a short vertical
// probe as the last resort.
static void searchground(groundsum &sum, const human &hu) {
  const humanbone &pelvis = hu.bones[pelvisbone];
  const float *p = pelvis.position;
  const float *up = pelvis.rows + 3;
  float reach = standingheight * hu.stance;

  // The object probe is world-vertical and starts vehicleprobe above the pelvis, so a surface
  // level with the pelvis is still hit.
  float from[3] = {p[0], p[1] + vehicleprobe, p[2]};
  float to[3] = {p[0], p[1] - reach, p[2]};
  for (int n = 0; n < numofsolidobjects; n++) {
    int o = solidobjects[n];
    if (!objects[o].active) continue;  // gone since the list was made
    if (raycastobject(o, from, to, 0)) {
      sum.add();
      return;
    }
  }

  float below[3];
  // This probe runs along the pelvis's own down axis, so a tilted pelvis probes at a slant.
  vectormultiplyadd(below, p, up, -reach);
  if (walkableprobe(p, below)) {
    sum.add();
    return;
  }

  static const float offsets[4][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
  for (const float *o : offsets) {
    float start[3], end[3];
    for (int k = 0; k < 3; k++) {
      start[k] = p[k] + o[k] * sideprobe;
      end[k] = below[k] + o[k] * sideprobe;
    }
    // Each side probe starts sideprobedepth lower in world height than the pelvis but ends beside
    // the straight-down probe's end.
    start[1] -= sideprobedepth;
    if (walkableprobe(start, end)) sum.add();
  }
  if (sum.count > 0) return;

  float fallback[3] = {p[0], p[1] - fallbackprobe, p[2]};
  if (walkableprobe(p, fallback)) sum.add();
}

groundsupport standhuman(int h) {
  human &hu = humans[h];
  groundsupport g = {};
  groundsum sum;
  searchground(sum, hu);
  if (sum.count == 0) return g;
  // Several side hits are averaged; for example, hits at heights 1.0 and 1.2 give a ground point
  // at 1.1.
  vectorscale(g.point, sum.point, 1.0f / float(sum.count));
  vectorscale(g.velocity, sum.velocity, 1.0f / float(sum.count));

  humanbone &pelvis = hu.bones[pelvisbone];
  const float *up = pelvis.rows + 3;
  if ((hu.inputbits & inputcrouch) || up[1] > 0.9f) {
    float above[3], relative[3];
    vectorsub(above, pelvis.position, g.point);
    vectorsub(relative, pelvis.velocity, g.velocity);
    float height = dotproduct(above, up);
    // The spring only pushes upward: a negative lift is dropped. For an upright pelvis at rest,
    // 0.2 below standing height, lift is 0.125 × 0.2 = 0.025, below the 0.0556 cap.
    float lift = 0.125f * up[1] * up[1] * (standingheight * hu.stance - height) -
                 0.75f * dotproduct(relative, up);
    if (lift > largestlift) lift = largestlift;
    if (lift > 0) vectormultiplyadd(pelvis.velocity, pelvis.velocity, up, lift);
  }
  hu.onground = 1;
  g.supported = 1;
  // A jump starts only on the step the jump input is first pressed. The result then says
  // unsupported, while onground stays 1.
  if ((hu.inputbits & inputjump) && !(hu.previnputbits & inputjump)) {
    pelvis.velocity[1] = jumpvelocity;
    hu.bones[chestbone].velocity[1] = jumpvelocity;
    g.supported = 0;
  }
  return g;
}

void walkhuman(int h, const groundsupport &g) {
  human &hu = humans[h];
  humanbone &pelvis = hu.bones[pelvisbone];
  float heading[9];
  static const float yaxis[3] = {0, 1, 0};
  identitymatrix(heading);
  rotatematrixaroundaxis(heading, yaxis, hu.yaw);
  float d[3];
  // The forward and side inputs mix the first and third rows of the yaw matrix into one
  // ground-plane direction.
  for (int k = 0; k < 3; k++) d[k] = heading[k] * hu.controls[1] - heading[6 + k] * hu.controls[3];
  normalize(d, d);

  int gait = hu.gait >= 0 && hu.gait <= 2 ? hu.gait : 0;
  float speed = gaitspeeds[gait];
  if (hu.inputbits & inputcrouch) speed *= 0.625f;

  float u[3];
  for (int k = 0; k < 3; k++) u[k] = d[k] * speed + g.velocity[k] - pelvis.velocity[k];
  u[1] = 0;
  float length = std::sqrt(dotproduct(u, u));
  // The velocity change allowed per call grows with the gap and is scaled by injury. At a gap of
  // 0.075, e is 1 and the limit is 0.25/60 × 1.25, about 0.0052; from a gap of 0.15 up it stays at
  // about 0.0078.
  float e = length / 0.075f;
  if (e > 2) e = 2;
  float limit = (e * 0.125f + 0.125f) / 60 * 1.25f * hu.injury;
  if (length > limit) vectorscale(u, u, limit / length);
  vectoradd(pelvis.velocity, pelvis.velocity, u);

  float relative[3];
  vectorsub(relative, pelvis.velocity, g.velocity);
  // The pelvis velocity loses 5% of its difference from the ground's velocity, on all three axes.
  vectormultiplyadd(pelvis.velocity, pelvis.velocity, relative, -groundfriction);

  vectorsub(relative, pelvis.velocity, g.velocity);
  relative[1] = 0;
  // Stride phase advances with horizontal speed relative to the ground and wraps at two pi.
  hu.stridephase += std::sqrt(dotproduct(relative, relative)) * float(pi) * 0.5f;
  if (hu.stridephase >= float(twopi)) hu.stridephase -= float(twopi);
  const slotlist &right = hu.slotlists[0];
  if (right.count > 0) {
    int i = right.items[0];
    // Holding an item of doortype first in slot list 0 keeps the stride phase at zero.
    if (i >= 0 && i < maxitems && items[i].type == doortype) hu.stridephase = 0;
  }
}

}  // namespace qv

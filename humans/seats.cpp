// Vehicle seats on the simulating side: a human on foot who presses the enter key takes
// the nearest free seat, a seated human's body is placed in its seat every tick, the
// driver's controls go to the vehicle, and the key held long enough (or going down) lets
// the human out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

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
  if (hu.object >= 0) {
    objects[hu.object].seats[hu.seat].human = h;
    hu.seatframeseen = 0;
  }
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
  humans[h].seatframeseen = 0;
  return 1;
}

// A part that leaves a vehicle stands this far clear of the vehicle's faces beyond its
// own contact radius, and is looked for from this far outside.
static const float exitclearance = 0.0625f;
static const float exitreach = 4;
// A part that touches no vehicle (the lower legs and feet) is still kept out of the hull
// by this radius.
static const float exitlimbradius = 0.0625f;
// The ground under a body getting out is looked for from this far above its pelvis down
// to this far below.
static const float exitgroundabove = 0.5f;
static const float exitgroundbelow = 3;
// A body that goes down in its seat drops out on its seat's own side unless the other
// side's ground is lower by more than this (a kerb or a slope, not a bump of the road).
static const float dropslopestep = 0.125f;

// The upright frame of a body getting out: up the world's y axis, facing where the
// vehicle faces. A tilted body could not stand.
static void uprightframe(float *rows, const float *vehiclerows) {
  float back[3] = {vehiclerows[6], 0, vehiclerows[8]};
  if (dotproduct(back, back) < 1e-6f) back[2] = 1;  // the vehicle stands on its nose or tail
  normalize(back, back);
  const float frame[9] = {back[2], 0, -back[0], 0, 1, 0, back[0], 0, back[2]};
  memcpy(rows, frame, sizeof frame);
}

// What a body getting out of a moving vehicle is kept clear of: the hull over the next
// ticks, taken to go on moving as it moves now, its centre at its velocity and turning at
// its spin, both turning with it (a car in a bend goes on round it, one rolling over its
// edge rolls on over it). The body leaves with the vehicle's velocity, and the ground
// slows the body and the vehicle each at its own rate: the body may stop where it lands
// while the vehicle goes on, keep pace with it, or slide on while the vehicle stops (a
// car rolling over stops sooner than a body thrown clear); it is kept clear of the hull
// in all three.
struct hullmotion {
  float centre[3], velocity[3];
  float spin[3];   // right-handed, radians a tick; none when the hull turns too little to count
  float axis[3];   // a point of the axis it turns about
  float glide[3];  // its velocity along that axis
  int still;       // 1 when no point of the hull moves further than exitclearance in the ticks ahead
};
// The ticks looked ahead (a quarter of a second), every third of them.
static const int sweepticks = 15;
static const int sweepstep = 3;
// A side is clear only when the hull's motion takes the body no further out than this
// beyond where the still hull leaves it: while the hull slides across or turns faster, a
// body that goes down stays slumped in its seat and a living one stays seated.
static const float sweepreach = 1;
// A body gets out on the side the hull comes at more slowly when the two differ by more
// than this (a unit a second).
static const float trailingspeed = 1.0f / 60;
// A living body does not get out while the vehicle tips (turns about a level axis) faster
// than this, radians a tick: a vehicle rolling over would roll onto it.
static const float tippingspin = 0.01f;
// A body that goes down in its seat waits for its vehicle to settle: to tip by no more than
// settletilt (radians) for settleticks ticks. Still for a moment at the end of a swing, a
// vehicle rocking on its side or roof would rock back onto it.
static const float settletilt = 0.05f;
static const int settleticks = 90;

static float vectorlength(const float *v) { return std::sqrt(dotproduct(v, v)); }

// The spin that best gives the particles' velocities about the centre beyond the velocity
// (the least-squares fit of a turning rigid body); none when the particles lie on a line.
static void fittedspin(float *spin, const object &ob, const float *centre, const float *velocity) {
  float moment[3] = {0, 0, 0}, m[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < ob.numofparticles && i < maxobjectparticles; i++) {
    const particle &pa = particles[ob.particles[i]];
    float r[3], u[3], t[3];
    vectorsub(r, pa.position, centre);
    vectorsub(u, pa.velocity, velocity);
    crossproduct(t, u, r);  // r x u
    vectoradd(moment, moment, t);
    const float rr = dotproduct(r, r);
    for (int a = 0; a < 3; a++)
      for (int b = 0; b < 3; b++) m[3 * a + b] += (a == b ? rr : 0) - r[a] * r[b];
  }
  // m spin = moment (m is symmetric: its rows are its columns), by Cramer's rule.
  auto det = [](const float *c0, const float *c1, const float *c2) {
    float t[3];
    crossproduct(t, c2, c1);  // c1 x c2
    return dotproduct(c0, t);
  };
  const float d = det(m, m + 3, m + 6);
  spin[0] = spin[1] = spin[2] = 0;
  if (!(std::fabs(d) > 1e-6f)) return;
  spin[0] = det(moment, m + 3, m + 6) / d;
  spin[1] = det(m, moment, m + 6) / d;
  spin[2] = det(m, m + 3, moment) / d;
}

// The motion of vehicle o's hull: with a seated body's frames of it (frames: its velocity
// and spin from the vehicle's last two frames, which a client knows as well) the motion
// they give; without, its velocity and the spin fitted to its particles (the simulating
// side's). The object step has taken this tick's gravity off the velocity already; the
// hull's motion is the velocity before that.
static void motionof(hullmotion &m, int o, const human *frames) {
  const object &ob = objects[o];
  memcpy(m.centre, ob.position, sizeof m.centre);
  if (frames) {
    memcpy(m.velocity, frames->seatvelocity, sizeof m.velocity);
    memcpy(m.spin, frames->seatspin, sizeof m.spin);
  } else {
    memcpy(m.velocity, ob.velocity, sizeof m.velocity);
    m.velocity[1] += particlegravity;
    fittedspin(m.spin, ob, m.centre, m.velocity);
  }
  float turn = vectorlength(m.spin);
  // Turning by less than a thousandth of a radian in the ticks ahead it goes straight (and
  // its axis would lie too far away to be found).
  if (!(turn * float(sweepticks) > 1e-3f)) {
    m.spin[0] = m.spin[1] = m.spin[2] = 0;
    turn = 0;
  }
  // The axis: the points whose velocity lies along the spin.
  memcpy(m.axis, m.centre, sizeof m.axis);
  memcpy(m.glide, m.velocity, sizeof m.glide);
  if (turn > 0) {
    float across[3];
    crossproduct(across, m.velocity, m.spin);  // spin x velocity
    vectormultiplyadd(m.axis, m.centre, across, 1 / (turn * turn));
    vectorscale(m.glide, m.spin, dotproduct(m.spin, m.velocity) / (turn * turn));
  }
  // Moving less than the clearance a body keeps from it, it leaves the body clear as it is.
  float reach = 0;
  for (int k = 0; k < 3; k++) {
    const float side = std::fmax(ob.boundsmax[k] - m.centre[k], m.centre[k] - ob.boundsmin[k]);
    reach += side * side;
  }
  m.still = !((vectorlength(m.velocity) + turn * std::sqrt(reach)) * float(sweepticks) > exitclearance);
}

// Where a point p lies against the hull as it stands now, ticks from now, the point
// stopping where it is (pace 0), going on at the vehicle's velocity (pace 1) or going on
// at it while the hull stops (pace 2); along, a direction, is turned alike.
static void againsthull(float *out, float *along, const float *p, const float *direction, const hullmotion &m,
                        int ticks, int pace) {
  memcpy(along, direction, 3 * sizeof(float));
  vectormultiplyadd(out, p, m.velocity, pace ? float(ticks) : 0.0f);
  if (pace == 2) return;
  float d[3];
  vectorsub(d, out, m.axis);
  vectormultiplyadd(d, d, m.glide, -float(ticks));
  const float turn = vectorlength(m.spin);
  if (turn > 0) {
    float axis[3];
    vectorscale(axis, m.spin, 1 / turn);
    // rotatearoundaxis turns against the right-handed sense: the hull's turn taken back.
    rotatearoundaxis(d, axis, turn * float(ticks));
    rotatearoundaxis(along, axis, turn * float(ticks));
  }
  vectoradd(out, m.axis, d);
}

// How far the body (bone positions p) must move along out (a unit vector across the
// vehicle) for every part to stand clear of the vehicle's faces: a seat narrower than the
// body (the truck's cab, the van's back row) would otherwise leave the body inside the
// hull. With ahead, clear of them wherever the hull goes in the ticks ahead too (motion
// m); the search ends once beyond limit.
static float clearofvehicle(const float (*p)[3], int o, const float *out, const hullmotion &m, int ahead,
                            float limit) {
  float most = 0;
  const object &ob = objects[o];
  // From far enough out to start outside the hull wherever the part lies against it.
  float reach = exitreach;
  if (ahead) reach += distance(ob.boundsmin, ob.boundsmax) + vectorlength(m.velocity) * float(sweepticks);
  for (int t = 0; t <= (ahead ? sweepticks : 0); t += sweepstep)
    for (int pace = 0; pace <= (t > 0 ? 2 : 0); pace++) {
      for (int b = 0; b < numofbones; b++) {
        float r = humanvehicleradius(b, 1);
        if (r < exitlimbradius) r = exitlimbradius;
        float at[3], along[3], from[3];
        againsthull(at, along, p[b], out, m, t, pace);
        vectormultiplyadd(from, at, along, reach);
        if (!raycastobject(o, from, at, 0)) continue;
        const float need = reach * (1 - hitrecord.fraction) + r + exitclearance;
        if (need > most) most = need;
      }
      if (most > limit) return most;
    }
  return most;
}

// How fast the hull comes at a body standing with its pelvis at pelvis, having got out
// from inside (the seat's pelvis point): its point's velocity there toward the body.
static float comesat(const hullmotion &m, const float *pelvis, const float *inside) {
  float r[3], u[3], away[3];
  vectorsub(r, pelvis, m.centre);
  crossproduct(u, r, m.spin);  // spin x r
  vectoradd(u, u, m.velocity);
  vectorsub(away, pelvis, inside);
  away[1] = 0;
  if (!(dotproduct(away, away) > 1e-6f)) return 0;
  normalize(away, away);
  return dotproduct(u, away);
}

// Whether a body (bone positions p) getting out of vehicle o stands clear of every other
// vehicle: no part within the clearance it keeps from the vehicle it leaves of another's
// faces, and none inside or beyond one, seen from the seat (inside) it slides out from.
// A car parked beside the seat would otherwise take the body into its hull.
static int clearofothervehicles(const float (*p)[3], int o, const float *inside) {
  const float reach = humanvehicleradius(pelvisbone, 1) + exitclearance;
  float lo[3], hi[3];
  for (int k = 0; k < 3; k++) lo[k] = hi[k] = inside[k];
  for (int b = 0; b < numofbones; b++)
    for (int k = 0; k < 3; k++) {
      lo[k] = std::fmin(lo[k], p[b][k] - reach);
      hi[k] = std::fmax(hi[k], p[b][k] + reach);
    }
  for (int v = 0; v < maxobjects; v++) {
    const object &ob = objects[v];
    if (v == o || !ob.active || ob.kind == objectbogie) continue;
    int apart = 0;
    for (int k = 0; k < 3; k++) apart |= hi[k] < ob.boundsmin[k] || lo[k] > ob.boundsmax[k];
    if (apart) continue;
    for (int b = 0; b < numofbones; b++) {
      const float r = std::fmax(humanvehicleradius(b, 1), exitlimbradius) + exitclearance;
      if (collidesphereobject(v, p[b], r) || raycastobject(v, inside, p[b], 0)) return 0;
    }
  }
  return 1;
}

// The highest walkable ground under the pelvis and the feet of a body (bone positions p),
// looked for from a little above the pelvis; 0 when there is none within reach.
static int groundunder(const float (*p)[3], float *ground) {
  int found = 0;
  for (int b : {int(pelvisbone), int(leftfootbone), int(rightfootbone)}) {
    const float from[3] = {p[b][0], p[pelvisbone][1] + exitgroundabove, p[b][2]};
    const float to[3] = {p[b][0], p[pelvisbone][1] - exitgroundbelow, p[b][2]};
    if (!raycastworld(from, to, 1) || hitrecord.normal[1] <= 0.7f) continue;
    if (!found || hitrecord.point[1] > *ground) *ground = hitrecord.point[1];
    found = 1;
  }
  return found;
}

// Where a body (bone positions p, standing upright) getting out along out (a unit vector
// across the vehicle) goes: moved out until clear of the vehicle's faces and set down
// standing on the ground beside the vehicle (a high seat would drop it, a low one leave
// its legs in the road); p is moved there. Returns 1 when every part is clear of the
// level and of the other vehicles there: nothing of the level lies between the seat
// (inside, the point seen from) and the part, and no part that touches the level touches
// it; 0 when that side is blocked, or when the only ground beside the vehicle is higher
// than the seat (the top of a wall). Clear of the vehicle's faces means clear of them
// wherever the hull goes in the ticks ahead (motion m); *moving is set to 1 when it is
// the hull's motion that takes the body too far out there.
static int exitmove(float (*p)[3], int o, const float *inside, const float *out, const hullmotion &m, int *moving) {
  auto move = [p](const float *along, float by) {
    for (int b = 0; b < numofbones; b++) vectormultiplyadd(p[b], p[b], along, by);
  };
  static const float up[3] = {0, 1, 0};
  // Out until clear of the hull as it stands and of where it goes next, unless that is
  // further than sweepreach beyond.
  auto clearout = [&]() {
    const float still = clearofvehicle(p, o, out, m, 0, exitreach);
    const float ahead = m.still ? still : clearofvehicle(p, o, out, m, 1, still + sweepreach);
    if (ahead > still + sweepreach) {
      *moving = 1;
      return 0;
    }
    move(out, ahead);
    return 1;
  };
  if (!clearout()) return 0;
  float ground;
  if (groundunder(p, &ground)) {
    if (ground > inside[1]) return 0;
    move(up, ground + standingheight - p[pelvisbone][1]);
    // Set lower or higher, a part may meet the hull where it is wider.
    if (!clearout()) return 0;
  }
  for (int b = 0; b < numofbones; b++) {
    if (raycastworld(inside, p[b], 0)) return 0;
    const float r = humanlevelradius(b, 1);
    if (r > 0 && collideworld(p[b], r)) return 0;
  }
  return clearofothervehicles(p, o, inside);
}

int exitholdticks(const float *velocity) { return int(std::sqrt(dotproduct(velocity, velocity)) * 60 + 1) + 30; }

void vehiclepoint(float *out, const object &ob, const float *local) {
  for (int k = 0; k < 3; k++)
    out[k] = ob.position[k] + ob.rows[k] * local[0] + ob.rows[3 + k] * local[1] + ob.rows[6 + k] * local[2];
}

void vehicleaxes(float *out, const object &ob, const float *p) {
  float d[3];
  vectorsub(d, p, ob.position);
  for (int k = 0; k < 3; k++) out[k] = dotproduct(d, ob.rows + 3 * k);
}

void slidingpelvis(float *out, const object &ob, const objectseat &seat, const float *place, int ticks, int hold) {
  const float from[3] = {seat.x, seat.y + seatpelvisheight, seat.z};
  const float f = hold > 0 && ticks < hold ? float(ticks) / float(hold) : 1.0f;
  float local[3];
  for (int k = 0; k < 3; k++) local[k] = from[k] + (place[k] - from[k]) * f;
  vehiclepoint(out, ob, local);
}

// The body of a human leaving the seat on side (+1 along the vehicle's row 0, -1 against
// it), standing up in the upright frame rows, its pelvis where the seat's x offset times
// ticks / 15 along row 0 takes it from the seat: its parts in p, the direction it gets
// out along in out. Getting out moves it on from there.
static void leavingbody(float (*p)[3], float *out, const object &ob, const objectseat &seat, const float *rows,
                        int side, int ticks) {
  float pelvis[3];
  seatpoint(pelvis, ob, seat, seatpelvisheight);
  vectormultiplyadd(pelvis, pelvis, ob.rows, float(ticks * side) * std::fabs(seat.x) / 15);
  for (int b = 0; b < numofbones; b++) standingplace(p[b], b, pelvis, rows);
  vectorscale(out, rows, float(side));
}

// Of the two sides (0 the seat's own, 1 the other) that a body can get out on where
// clear[k], and at whose places the hull comes at it at comes[k]: the side the hull comes
// at more slowly (the trailing side of a vehicle sliding across), else the one the caller
// prefers; -1 when neither is clear.
static int exitchoice(const int *clear, const float *comes, int preferred) {
  if (!clear[0] && !clear[1]) return -1;
  if (!clear[0] || !clear[1]) return clear[1];
  if (std::fabs(comes[0] - comes[1]) > trailingspeed) return comes[1] < comes[0];
  return preferred;
}

// Where a body gets out on side after sliding out for ticks, standing upright beside the
// vehicle (arms holding items keep their place relative to the pelvis) and clear of the
// hull's motion m: 1 and its parts in p when that side is clear, else 0 (and *moving 1
// when the hull's motion is what keeps it from that side).
static int exitplacement(float (*p)[3], const human &hu, int o, int side, int ticks, int handsfull,
                         const hullmotion &m, int *moving) {
  const object &ob = objects[o];
  const objectseat &seat = ob.seats[hu.seat];
  float inside[3], upright[9];
  seatpoint(inside, ob, seat, seatpelvisheight);
  uprightframe(upright, ob.rows);
  float out[3];
  leavingbody(p, out, ob, seat, upright, side, ticks);
  if (handsfull)
    for (int b = chestbone; b <= righthandbone; b++) {
      float shift[3];
      vectorsub(shift, p[pelvisbone], hu.bones[pelvisbone].position);
      vectoradd(p[b], hu.bones[b].position, shift);
    }
  return exitmove(p, o, inside, out, m, moving);
}

// Of the two sides a body in its seat can get out on after sliding out for ticks, clear of
// the hull's motion m, the one exitchoice takes (the seat's own where nothing tells them
// apart, or with lower set the other when its ground is lower): the side, +1 along the
// vehicle's row 0 or -1 against it, with the body's parts standing there in p; 0 when
// neither is clear (*moving then 1 when the hull's motion keeps it from a side).
static int clearside(float (*p)[3], const human &hu, int ticks, int handsfull, const hullmotion &m, int lower,
                     int *moving) {
  const int o = hu.object;
  const object &ob = objects[o];
  const objectseat &seat = ob.seats[hu.seat];
  const int own = seat.x < 0 ? -1 : 1;
  float q[2][numofbones][3], comes[2], inside[3];
  int clear[2];
  seatpoint(inside, ob, seat, seatpelvisheight);
  for (int k = 0; k < 2; k++) {
    clear[k] = exitplacement(q[k], hu, o, k ? -own : own, ticks, handsfull, m, moving);
    comes[k] = comesat(m, q[k][pelvisbone], inside);
  }
  const int k = exitchoice(clear, comes, lower && q[1][pelvisbone][1] < q[0][pelvisbone][1] - dropslopestep);
  if (k < 0) return 0;
  memcpy(p, q[k], sizeof q[k]);
  return k ? -own : own;
}

// A living body does not get out while its vehicle has tipped faster than tippingspin,
// or swung toward it, within this many ticks: a vehicle that has just come down on its
// wheels or its side still rocks.
static const int steadyticks = 10;
// Once the key has been held for the hold, the body slides out over this many ticks.
static const int quickslideticks = 6;

static int handsarefull(const human &hu) { return hu.slotlists[0].count > 0 || hu.slotlists[1].count > 0; }

// Whether a living body in its seat may get out now, and where: the side (+1 along the
// vehicle's row 0, -1 against it) with the body's parts standing there in p (all of them
// standing straight), the side it slides out toward kept while it is clear; 0 and why in
// exitwaiting while the vehicle tips or has tipped within steadyticks, or neither side is
// clear of where the hull goes next. The hull's motion is the one its frames give, which
// a client knows too.
static int exitcheck(human &hu, int hold, float (*p)[3]) {
  if (hu.untipped < steadyticks) {
    hu.exitwaiting = exitwaitsteady;
    return 0;
  }
  hullmotion m;
  motionof(m, hu.object, &hu);
  int moving = 0;
  int side = 0;
  if (hu.exitside && exitplacement(p, hu, hu.object, hu.exitside, hold, 0, m, &moving))
    side = hu.exitside;
  else
    side = clearside(p, hu, hold, 0, m, 0, &moving);
  hu.exitwaiting = side ? exitnotwaiting : moving ? exitwaitsteady : exitwaitroom;
  return side;
}

// The body that has slid out and holds items: standing on its side with its arms where
// they are, or else on the other side, clear of where the hull goes next (p its parts
// there); the side, 0 when the arms have room on neither.
static int armsout(human &hu, int hold, float (*p)[3]) {
  hullmotion m;
  motionof(m, hu.object, &hu);
  int moving = 0;
  for (int side : {hu.exitside, -hu.exitside})
    if (exitplacement(p, hu, hu.object, side, hold, 1, m, &moving)) return side;
  return 0;
}

int holdexit(human &hu, int bits, int hold, float (*p)[3]) {
  const int held = bits & inputenter, press = held && !(hu.previnputbits & inputenter);
  if (!held || hu.health < 1 || (!press && hu.exittimer == 0)) {
    hu.exittimer = hu.exitslid = hu.exitside = 0;
    hu.exitwaiting = exitnotwaiting;
    return 0;
  }
  hu.exittimer = press ? 1 : std::min(hu.exittimer + 1, hold);
  const int side = exitcheck(hu, hold, p);
  // Refused, the body is back in its seat; toward another side it slides from the seat.
  if (side != hu.exitside) hu.exitslid = 0;
  hu.exitside = side;
  if (!side) return 0;
  vehicleaxes(hu.exitplace, objects[hu.object], p[pelvisbone]);
  if (press) return 0;
  hu.exitslid += hu.exittimer < hold ? 1 : (hold + quickslideticks - 1) / quickslideticks;
  if (hu.exitslid < hold) return 0;
  hu.exitslid = hold;
  if (handsarefull(hu)) {
    const int armside = armsout(hu, hold, p);
    if (!armside) {
      hu.exitslid = hu.exitside = 0;
      hu.exitwaiting = exitwaitroom;
      return 0;
    }
    hu.exitside = armside;
  }
  return 1;
}

void seatedpelvis(float *out, const human &hu, int hold) {
  const object &ob = objects[hu.object];
  const objectseat &seat = ob.seats[hu.seat];
  if (hu.exitslid > 0 && hu.exitside)
    slidingpelvis(out, ob, seat, hu.exitplace, hu.exitslid, hold);
  else
    seatpoint(out, ob, seat, seatpelvisheight);
}

void notevehicleframe(human &hu, int ticks) {
  const object &ob = objects[hu.object];
  const float *rows = ob.rows;
  if (!hu.seatframeseen || hu.seatframeobject != hu.object) {
    hu.seatframeseen = 1;
    hu.seatframeobject = hu.object;
    memcpy(hu.seatframerows, rows, sizeof hu.seatframerows);
    memcpy(hu.seatframeposition, ob.position, sizeof hu.seatframeposition);
    hu.seatvelocity[0] = hu.seatvelocity[1] = hu.seatvelocity[2] = 0;
    hu.seatspin[0] = hu.seatspin[1] = hu.seatspin[2] = 0;
    hu.untipped = steadyticks;
    memcpy(hu.settledup, rows + 3, sizeof hu.settledup);
    hu.unsettled = 0;
    return;
  }
  if (ticks <= 0) return;
  // A row r turned by a small right-handed turn w becomes r + w x r, and r x (w x r) is
  // w - r (r . w): over the three rows, 2 w.
  float w[3] = {0, 0, 0};
  for (int k = 0; k < 3; k++) {
    float t[3];
    crossproduct(t, rows + 3 * k, hu.seatframerows + 3 * k);  // before x now
    vectoradd(w, w, t);
  }
  vectorscale(w, w, 0.5f / float(ticks));
  // Tipping (turning about a level axis) too fast, or swinging: at the rate its tipping
  // changes, it would tip too fast before a body sliding out quickly is out (at the end of
  // a rocking vehicle's swing, where it stands still for a moment).
  float ahead[3];
  for (int k = 0; k < 3; k++) ahead[k] = w[k] + (w[k] - hu.seatspin[k]) * float(quickslideticks) / float(ticks);
  memcpy(hu.seatspin, w, sizeof hu.seatspin);
  memcpy(hu.seatframerows, rows, sizeof hu.seatframerows);
  vectorsub(hu.seatvelocity, ob.position, hu.seatframeposition);
  vectorscale(hu.seatvelocity, hu.seatvelocity, 1 / float(ticks));
  memcpy(hu.seatframeposition, ob.position, sizeof hu.seatframeposition);
  const float tipping[3] = {w[0], 0, w[2]}, swinging[3] = {ahead[0], 0, ahead[2]};
  if (vectorlength(tipping) > tippingspin || vectorlength(swinging) > tippingspin)
    hu.untipped = 0;
  else
    hu.untipped = std::min(hu.untipped + ticks, steadyticks);
  // Whether the vehicle has settled: it has not tipped by more than settletilt in the last
  // settleticks ticks (counted from the first frame in this seat on).
  if (!(dotproduct(hu.settledup, rows + 3) >= std::cos(settletilt))) {
    memcpy(hu.settledup, rows + 3, sizeof hu.settledup);
    hu.unsettled = settleticks;
  } else {
    hu.unsettled = std::max(0, hu.unsettled - ticks);
  }
}

// The body put standing where exitplacement found room for it.
static void standout(human &hu, const float (*p)[3], int handsfull) {
  float upright[9];
  uprightframe(upright, objects[hu.object].rows);
  for (int b = 0; b < numofbones; b++) {
    humanbone &bone = hu.bones[b];
    memcpy(bone.position, p[b], sizeof bone.position);
    if (!(handsfull && b >= chestbone && b <= righthandbone)) memcpy(bone.rows, upright, sizeof bone.rows);
  }
}

// Out of the seat: the vehicle brakes and the view carries on where it was.
static void leaveseat(human &hu, int h) {
  object &ob = objects[hu.object];
  ob.controls.inputbits = 4;
  if (hu.seat >= 0 && hu.seat < maxobjectseats && ob.seats[hu.seat].human == h) ob.seats[hu.seat].human = -1;
  hu.object = -1;
  hu.controls[4] = hu.yaw;
  hu.controls[5] = hu.pitch;
  hu.exittimer = hu.exitslid = hu.exitside = 0;
  hu.exitwaiting = exitnotwaiting;
  hu.seatframeseen = 0;
}

void seatstep(int h) {
  if (h < 0 || h >= maxhumans) return;
  human &hu = humans[h];
  int o = hu.object;
  if (o < 0 || o >= maxobjects || !objects[o].active || hu.seat < 0 || hu.seat >= objects[o].numofseats) {
    // The vehicle is gone (or the seat never was): the human is on foot.
    hu.object = -1;
    hu.exittimer = hu.exitslid = hu.exitside = 0;
    hu.exitwaiting = exitnotwaiting;
    hu.seatframeseen = 0;
    return;
  }
  object &ob = objects[o];
  const float *rows = ob.rows;
  // A human that has gone down drives nothing and does not slide out.
  const int down = hu.health < 1;
  hu.yaw = std::atan2(-rows[6], rows[8]) + hu.seatyaw;
  hu.pitch = 0;
  if (hu.innocencetimer > seatedinnocence) hu.innocencetimer = seatedinnocence;
  if (hu.seat == 0 && !down) {
    ob.controls.column = hu.controls[0];
    ob.controls.steering = hu.controls[1];
    ob.controls.lever = hu.controls[2];
    ob.controls.throttle = hu.controls[3];
    // A body nobody plays (its player gone) holds the vehicle on its handbrake.
    ob.controls.inputbits = hu.player >= 0 ? hu.inputbits : 4;
    ob.driver = hu.player;
  }

  // The key held: the body slides out while the exit check lets it, or stays in its seat.
  notevehicleframe(hu, 1);
  const int hold = exitholdticks(hu.velocity);
  float outside[numofbones][3];
  const int out = holdexit(hu, hu.inputbits, hold, outside);

  humanbone &pelvis = hu.bones[pelvisbone];
  seatedpelvis(pelvis.position, hu, hold);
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

  const int handsfull = handsarefull(hu);
  for (int b = chestbone; b < numofbones; b++) {
    if (handsfull && b <= righthandbone) continue;
    humanbone &bone = hu.bones[b];
    const humanbone &parent = hu.bones[skeleton[b].parent];
    memcpy(bone.rows, parent.rows, sizeof bone.rows);
    // The legs stay bent while sliding out: straight, a low seat's would reach into the
    // road. The body stands up as it gets out.
    if (b == leftthighbone || b == rightthighbone) turnbone(bone, 0, seatedthighangle);
    if ((b == chestbone || b == headbone) && down) {
      turnbone(bone, 0, seatedslumpangle);
    } else if (b == chestbone || b == headbone) {
      turnbone(bone, 1, hu.controls[4] * 0.5f);
      turnbone(bone, 0, hu.controls[5] * 0.5f);
    }
    hangbone(hu, b);
    memcpy(bone.velocity, parent.velocity, sizeof bone.velocity);
  }
  hu.lastobject = o;
  hu.lastobjecttimer = 100;

  if (down) {
    // Down in its seat, the body drops out onto the ground beside the vehicle on a side
    // that is clear (its seat's own, else the other), where a body getting out would stand,
    // clear of where the hull goes next, once the vehicle has settled. While the vehicle
    // still tips (hu.unsettled counts down), or with neither side clear, it stays slumped
    // in its seat, and a driver leaves the vehicle braking. Where both are clear it falls
    // on the side the hull moves away from (a vehicle sliding across would run into it on
    // the other), else where the other side's ground is lower: dropped on the upper side of
    // a vehicle standing across a slope, it would roll back against the hull and wedge a
    // foot where the hull's lower edge meets the ground.
    if (hu.seat == 0) ob.controls.inputbits = 4;
    if (hu.unsettled > 0) return;
    hullmotion m;
    motionof(m, o, nullptr);
    int moving = 0;
    if (!clearside(outside, hu, exitholdticks(ob.velocity), handsfull, m, 1, &moving)) return;
    standout(hu, outside, handsfull);
    leaveseat(hu, h);
    return;
  }
  if (out) {
    // Out where the slide took it, standing up beside the vehicle.
    standout(hu, outside, handsfull);
    leaveseat(hu, h);
  }
}

}  // namespace qv

// The arm pose: each arm's hand is brought towards a target point chosen by what the
// hands hold, the gait and the view, by a two-segment reach (upper arm and forearm) whose
// angular errors drive the arm joints; and the local player's swing of a held door.
#include <cmath>

#include "frame/mathlib.h"
#include "humans/itemlocal.h"

namespace qv {

static constexpr float pif = 3.14159265359f;
// Arm length; a target farther away leaves the arm straight.
static constexpr float reach = 0.75f;
// Per-tick limit on how much the hand's step may change; it also scales the approach limit.
static constexpr float approach = 0.03125f;

// Slot list 0 serves as the right hand and 1 as the left; the first item in a list is the one
// held.
static int handitem(const human &hu, int hand) {
  return hu.slotlists[hand].count > 0 ? hu.slotlists[hand].items[0] : -1;
}
static bool gunitem(int i) { return i >= 0 && isgun(i); }
static bool onehanded(int i) { return i >= 0 && itemtypes[items[i].type].onehanded; }
static bool isbriefcase(int i) {
  return i >= 0 && (items[i].type == itembriefcase || items[i].type == itemopenbriefcase);
}

// v in the frame of rows (the components along each row).
static void toframe(float *out, const float *v, const float *rows) {
  // Goes through t, so out may be v itself, as with the relative velocity in posearms.
  float t[3] = {dotproduct(v, rows), dotproduct(v, rows + 3), dotproduct(v, rows + 6)};
  out[0] = t[0], out[1] = t[1], out[2] = t[2];
}

// Negates the vector part of an x,y,z,w quaternion, which is the inverse of a unit one.
static void conj(float *q) { q[0] = -q[0], q[1] = -q[1], q[2] = -q[2]; }

// The hand's target point for arm k (0 left, 1 right) relative to its shoulder, in the
// chest's frame.
static void armtarget(float *p, const human &hu, int k, const float *shoulder, float s) {
  int right = handitem(hu, 0), left = handitem(hu, 1);
  // An empty left slot grips the right item, giving two-handed holds.
  int mine = k == 1 ? right : (left >= 0 ? left : right);
  const float *chest = hu.bones[chestbone].rows;
  // The left target is shifted 0.5 along -x and shifted back after the swing, so it turns about a
  // pivot beside its shoulder.
  p[0] = k == 0 ? -0.5f : 0, p[1] = 0, p[2] = -0.5f;
  if (k == 1 && right >= 0 && items[right].type == itemdoor) {
    float d[3];
    vectorsub(d, hu.doortarget[0], shoulder);
    toframe(p, d, chest);
  }
  if (k == 1 && right >= 0 && items[right].type == itemcellphone) {
    if (items[right].phonestate == 2) p[1] += 0.125f;
    if (items[right].phonestate == 3) p[1] += 0.1875f, p[2] += 0.4375f;
  }
  // Gun holds replace door and phone targets; the right arm of a one-handed gun uses one, and the
  // left arm reaches 0.3125 further along -z.
  if (gunitem(mine)) {
    static const float two[3][3] = {{0, -0.25f, -0.1171875f}, {0, 0, -0.234375f}, {-0.09375f, 0.09375f, -0.5f}};
    static const float one[3][3] = {{0, -0.125f, -0.375f}, {0, -0.0625f, -0.375f}, {0, 0.0625f, -0.725f}};
    int g = hu.gait < 0 ? 0 : hu.gait > 2 ? 2 : hu.gait;
    const float *t = (k == 1 && onehanded(mine)) ? one[g] : two[g];
    p[0] = t[0], p[1] = t[1], p[2] = t[2];
    if (k == 0) p[2] -= 0.3125f;
  }
  if (hu.object < 0) {
    const float xaxis[3] = {1, 0, 0};
    rotatearoundaxis(p, xaxis, hu.pitch * 0.5f);
  }
  const float yaxis[3] = {0, 1, 0};
  rotatearoundaxis(p, yaxis, s);
  if (k == 0) p[0] += 0.5f;
  // An empty right slot hangs both arms at full reach below the shoulder.
  if (right < 0) p[0] = 0, p[1] = -0.75f, p[2] = 0;
  if (k == 0 && left < 0 && right >= 0 && (onehanded(right) || !gunitem(right)))
    p[0] = 0, p[1] = -0.625f, p[2] = -0.125f;
  if (k == 0 && isbriefcase(mine)) p[0] = 0, p[1] = -0.75f, p[2] = 0;
}

// The joint error that turns a bone from qc to qt, in world axes; limit clamps the angle.
static void jointerror(humanbone &b, const float *qc, const float *qt, float limit) {
  float c[4] = {qc[0], qc[1], qc[2], qc[3]}, q[4];
  conj(c);
  quaternionmultiply(q, c, qt);
  // Rounding can push w just past ±1, outside the range of acos; equal rotations give angle 0 and
  // no error.
  float w = std::fmax(-1.f, std::fmin(1.f, q[3]));
  float angle = 2 * std::acos(w);
  if (angle > limit) angle = limit;
  if (angle < -limit) angle = -limit;
  float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  float axis[3] = {0, 0, 0};
  if (l > 0) axis[0] = q[0] / l * angle, axis[1] = q[1] / l * angle, axis[2] = q[2] / l * angle;
  rotatevector(b.poseerror, axis, b.rows);
}

void posearms(int h) {
  if (h < 0 || h >= maxhumans) return;
  human &hu = humans[h];
  if (!hu.active || hu.health < 1) return;
  int right = handitem(hu, 0), left = handitem(hu, 1);
  // Swing s is -π/8, or -π/4 at gait 2; it is flipped for a one-handed item and 0 without a gun in
  // the right slot.
  float s = hu.gait == 2 ? -pif / 4 : -pif / 8;
  if (onehanded(right)) s = -s;
  if (!gunitem(right)) s = 0;
  const humanbone &chest = hu.bones[chestbone];
  for (int k = 0; k < 2; k++) {
    int upper = leftupperarmbone + 3 * k, fore = upper + 1, handbone = upper + 2;
    float shoulder[3], d[3], hpos[3], u[3], t[3];
    rotatevector(d, skeleton[upper].jointpoint, chest.rows);
    vectoradd(shoulder, chest.position, d);
    vectorsub(d, hu.bones[handbone].position, shoulder);
    toframe(hpos, d, chest.rows);
    vectorsub(t, shoulder, chest.position);
    crossproduct(u, chest.angularvelocity, t);
    // u is the hand's velocity relative to the chest's motion at the shoulder, in chest axes: the
    // step the hand takes per tick now.
    for (int c = 0; c < 3; c++) u[c] = hu.bones[handbone].velocity[c] - (chest.velocity[c] + u[c]);
    toframe(u, u, chest.rows);
    float p[3];
    armtarget(p, hu, k, shoulder, s);
    // The approach limit.
    float dx = p[0] - hpos[0], dz = p[2] - hpos[2];
    float dl = std::sqrt(dx * dx + dz * dz);
    // dl 0.5 gives 0.0078125 x sqrt(32), about 0.044, so the target moves that far toward the aim;
    // the 0.125 cap binds from dl 4. Height moves at most 0.0625.
    float most = std::fmin(0.125f, 0.25f * approach * std::sqrt(2 * dl / approach));
    if (dl > most && dl > 0) p[0] = hpos[0] + dx * most / dl, p[2] = hpos[2] + dz * most / dl;
    if (p[1] > hpos[1] + 0.0625f) p[1] = hpos[1] + 0.0625f;
    if (p[1] < hpos[1] - 0.0625f) p[1] = hpos[1] - 0.0625f;
    // The acceleration limit.
    float step[3];
    vectorsub(step, p, hpos);
    float ex = step[0] - u[0], ez = step[2] - u[2];
    float el = std::sqrt(ex * ex + ez * ez);
    // The step may differ from u by at most approach in x and z; the difference is then grown by a
    // quarter.
    if (el > approach) step[0] = u[0] + ex * approach / el, step[2] = u[2] + ez * approach / el;
    for (int c = 0; c < 3; c++) step[c] += (step[c] - u[c]) * 0.25f;
    vectoradd(p, hpos, step);
    // The elbow from the distance.
    float l = std::fmin(std::sqrt(dotproduct(p, p)), reach);
    // The arm is two equal halves of reach: elbow 0 at full reach, about 2.09 at half reach, π
    // with the target at the shoulder.
    float elbow = 2 * std::acos(l / reach);
    // Upper arm.
    float rc[9], qc[4], tm[9], rowsm[9], q1[4], q2[4], q3[4];
    mat3multransposed(rc, hu.bones[upper].rows, chest.rows);
    matrixtoquaternion(qc, rc);
    float f[3] = {-p[0], -p[1], -p[2]};
    // Holding f[2] at 0.0625 or more keeps f off the x axis, so the cross product never vanishes.
    if (f[2] < 0.0625f) f[2] = 0.0625f;
    normalize(f, f);
    const float xaxis[3] = {1, 0, 0};
    float e[3], m[3];
    crossproduct(e, f, xaxis);
    normalize(e, e);
    crossproduct(m, e, f);
    for (int c = 0; c < 3; c++) rowsm[c] = m[c], rowsm[3 + c] = f[c], rowsm[6 + c] = e[c];
    mat3transpose(tm, rowsm);
    // Half the elbow angle here and the full angle at the forearm bring two equal halves to the
    // target.
    rotatematrixaroundaxis(tm, xaxis, -elbow / 2);
    matrixtoquaternion(q1, tm);
    jointerror(hu.bones[upper], qc, q1, 4);
    // Forearm.
    mat3multransposed(rc, hu.bones[fore].rows, hu.bones[upper].rows);
    matrixtoquaternion(qc, rc);
    identitymatrix(tm);
    rotatematrixaroundaxis(tm, xaxis, elbow);
    matrixtoquaternion(q2, tm);
    jointerror(hu.bones[fore], qc, q2, 4);
    // Hand.
    mat3multransposed(rc, hu.bones[handbone].rows, hu.bones[fore].rows);
    matrixtoquaternion(qc, rc);
    identitymatrix(tm);
    rotatematrixaroundaxis(tm, xaxis, -hu.pitch * 0.5f);
    matrixtoquaternion(q3, tm);
    float c2[4] = {q2[0], q2[1], q2[2], q2[3]}, c1[4] = {q1[0], q1[1], q1[2], q1[3]};
    conj(c2);
    conj(c1);
    // Taking back the forearm and upper-arm turns leaves the hand's turn relative to the forearm;
    // the swing about y follows, and a quarter turn about x except for a left arm holding a
    // briefcase.
    quaternionmultiply(q3, q3, c2);
    quaternionmultiply(q3, q3, c1);
    float turn[4] = {0, -std::sin(s / 2), 0, std::cos(s / 2)};
    quaternionmultiply(q3, q3, turn);
    if (!(k == 0 && isbriefcase(left >= 0 ? left : right))) {
      float quarter[4] = {std::sin(pif / 4), 0, 0, std::cos(pif / 4)};
      quaternionmultiply(q3, q3, quarter);
    }
    // The hand's error is clamped to π/64, the arms' to 4.
    jointerror(hu.bones[handbone], qc, q3, pif / 64);
  }
}

void aimheldgun(int h, float mousex, float mousey) {
  if (h < 0 || h >= maxhumans || !humans[h].active) return;
  human &hu = humans[h];
  int d = handitem(hu, 0);
  if (d < 0) return;
  const item &it = items[d];
  float hinge[3], x[3], y0[9], y4[9];
  // Works on the right-slot item, hinged 0.75 back along its row 0.
  for (int k = 0; k < 3; k++) hinge[k] = it.position[k] - it.rows[k] * 0.75f;
  const float up[3] = {0, 1, 0};
  identitymatrix(y0);
  rotatematrixaroundaxis(y0, up, hu.controls[0]);
  identitymatrix(y4);
  rotatematrixaroundaxis(y4, up, hu.controls[4]);
  // The point lies 1.5 from the hinge along the controls[0] heading, plus the mouse in 1024ths
  // along rows 0 and 2 of the controls[4] turn: mousex 1024 moves the point one unit.
  for (int k = 0; k < 3; k++) x[k] = hinge[k] + y0[k] * 1.5f + y4[k] * (mousex / 1024) + y4[6 + k] * (mousey / 1024);
  const humanbone &chest = hu.bones[chestbone];
  float c[3], v[3];
  rotatevector(c, skeleton[rightupperarmbone].jointpoint, chest.rows);
  vectoradd(c, c, chest.position);
  vectorsub(v, x, c);
  // Only the horizontal distance from the right shoulder is held to 0.875.
  v[1] = 0;
  float l = std::sqrt(dotproduct(v, v));
  if (l > 0.875f) {
    x[0] = c[0] + v[0] * 0.875f / l;
    x[2] = c[2] + v[2] * 0.875f / l;
  }
  // The hinge-to-point heading is stored, and the next call starts from it.
  hu.controls[0] = std::atan2(x[2] - hinge[2], x[0] - hinge[0]);
}

}  // namespace qv

// The bonds of human body parts and held items (types 4, 7, 8, 9, 10, 11, 13, 14) and the
// upright controller of standing humans. Body parts are solved in their working copies
// (humanbodycopies), items in place through their change accumulators.
//
// Sign conventions: a point at offset r from a body's centre moves with v + r x w (w the
// body's angular velocity), and an impulse J at offset r changes the angular momentum per
// unit mass by J x r. cross(out, a, b) below is a x b (the shared crossproduct gives b x a).
#include <cmath>

#include "frame/mathlib.h"
#include "physics/solver.h"

namespace qv {

static const float tinylength = 0.0000152587890625f;  // 2^-16
static const float quarterturn = 0.7853982f;          // pi / 4

// These small steps run in every solver iteration for every joint: they are written here
// to be inlined, with the same operations in the same order as the shared routines.
static inline void cross(float *out, const float *a, const float *b) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

static inline void add3(float *out, const float *a, const float *b) {
  out[0] = a[0] + b[0];
  out[1] = a[1] + b[1];
  out[2] = a[2] + b[2];
}

static inline float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out = x row0 + y row1 + z row2 of nine-float rows.
static inline void rowscombine(float *out, const float *rows, const float *local) {
  rotatevector(out, local, rows);
}

static inline void clamplength(float *v, float limit) {
  float l = std::sqrt(dotproduct(v, v));
  if (l > limit && l > 0) vectorscale(v, v, limit / l);
}

static inline bodypartcopy &workpart(int human, int part) {
  return humanbodycopies[human].parts[part];
}

// The velocity of a point at offset arm of a working part: velocity + arm x spin.
static inline void pointvelocity(float *out, const bodypartcopy &c, const float *arm) {
  cross(out, arm, c.spin);
  add3(out, out, c.velocity);
}

static inline void pointvelocityitem(float *out, const item &i, const float *arm) {
  cross(out, arm, i.angularvelocity);
  add3(out, out, i.velocity);
}

// Makes v a unit vector and returns its former length; a length up to 2^-16 makes it zero.
static inline float unitorzero(float *v) {
  float s = std::sqrt(dot3(v, v));
  if (s <= tinylength) {
    v[0] = v[1] = v[2] = 0;
    return 0;
  }
  vectorscale(v, v, 1 / s);
  return s;
}

// ---------------------------------------------------------------------------
// Point joint (type 8) between two parts of one human.

void preparebodybody(int b) {
  const bond &d = bonds[b];
  bondscratch &s = bondscratches[b];
  const human &h = humans[d.owners[0]];
  const humanbone &pa = h.bones[d.owners[1]];
  const humanbone &pb = h.bones[d.owners[2]];
  s.index[0] = uint16_t(d.owners[0]);
  s.index[1] = uint16_t(d.owners[1]);
  s.index[2] = uint16_t(d.owners[2]);
  rowscombine(s.arma, pa.rows, d.anchora);
  rowscombine(s.armb, pb.rows, d.anchorb);
  for (int k = 0; k < 3; k++)
    s.error[k] = ((pa.position[k] + s.arma[k]) - (pb.position[k] + s.armb[k])) * d.stiffness;
  s.strength = d.strength;
  float total = pa.mass + pb.mass;
  s.weighta = pb.mass / total;
  s.weightb = pa.mass / total;
}

void solvebodybody(int b) {
  const bondscratch &s = bondscratches[b];
  if (!humanbodycopies[s.index[0]].active) return;
  bodypartcopy &a = workpart(s.index[0], s.index[1]);
  bodypartcopy &c = workpart(s.index[0], s.index[2]);
  float va[3], vc[3], v[3], t[3];
  pointvelocity(va, a, s.arma);
  pointvelocity(vc, c, s.armb);
  for (int k = 0; k < 3; k++) v[k] = s.error[k] + va[k] * s.strength - vc[k] * s.strength;
  for (int k = 0; k < 3; k++) a.velocitydelta[k] -= v[k] * s.weighta;
  cross(t, v, s.arma);
  for (int k = 0; k < 3; k++) a.angulardelta[k] -= t[k] * s.weighta;
  for (int k = 0; k < 3; k++) c.velocitydelta[k] += v[k] * s.weightb;
  cross(t, v, s.armb);
  for (int k = 0; k < 3; k++) c.angulardelta[k] += t[k] * s.weightb;
}

// ---------------------------------------------------------------------------
// Angular joint (type 9) between a parent part and its child: the pose drive, and free
// ranges for a body that has gone limp.

// The free ranges of a limp joint's first two angles, by child part.
static void limpranges(int child, float *xlo, float *xhi, float *ylo, float *yhi) {
  const float q = quarterturn, wide = 7 * float(pi) / 16;
  *xlo = *xhi = 0;
  if (child == 9 || child == 3) *xhi = q;
  if (child == 12 || child == 6) *xlo = -q;
  *ylo = -q;
  *yhi = q;
  if (child == 5 || child == 8) *ylo = *yhi = 0;
  if (child == 4 || child == 7) *ylo = -wide, *yhi = 0;
  if (child == 10 || child == 13) *ylo = 0, *yhi = wide;
}

static inline float outsiderange(float e, float lo, float hi) {
  if (e < lo) return e - lo;
  if (e > hi) return e - hi;
  return 0;
}

static inline float clampangle(float e) {
  return e < -quarterturn ? -quarterturn : e > quarterturn ? quarterturn : e;
}

void preparebodyrotbody(int b) {
  const bond &d = bonds[b];
  bondscratch &s = bondscratches[b];
  human &h = humans[d.owners[0]];
  int parent = d.owners[1], child = d.owners[2];
  const humanbone &p = h.bones[parent];
  humanbone &k = h.bones[child];
  s.index[0] = uint16_t(d.owners[0]);
  s.index[1] = uint16_t(parent);
  s.index[2] = uint16_t(child);

  float m[9];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m[3 * i + j] = dotproduct(p.rows + 3 * i, k.rows + 3 * j);
  if (h.health < 1) identitymatrix(k.targetrotation);
  mat3mul(m, m, k.targetrotation);
  s.strength = d.strength;

  if (child >= 3 && child <= 8 && h.health >= 1) {
    // The arm pose writes its error into the bone; the joint follows it.
    for (int c = 0; c < 3; c++) s.error[c] = k.poseerror[c] * s.strength;
  } else {
    float e[3], r[3];
    matrixtoeuler(e, m);
    r[0] = e[0], r[1] = e[1], r[2] = e[2];
    if (h.health < 1) {
      float xlo, xhi, ylo, yhi;
      limpranges(child, &xlo, &xhi, &ylo, &yhi);
      e[0] = outsiderange(e[0], xlo, xhi);
      e[1] = outsiderange(e[1], ylo, yhi);
      for (float &a : e) a *= 0.125f;
      s.strength *= 0.5f;
    }
    for (float &a : e) a = clampangle(a);
    float rows[9];
    for (int i = 0; i < 9; i++) rows[i] = p.rows[i];
    vectorscale(s.error, rows + 6, e[0]);
    rotatematrixaroundaxis(rows, rows + 6, r[0]);
    vectormultiplyadd(s.error, s.error, rows, e[1]);
    rotatematrixaroundaxis(rows, rows, r[1]);
    vectormultiplyadd(s.error, s.error, rows + 3, e[2]);
    vectorscale(s.error, s.error, d.stiffness);
  }

  float inertia = k.inertia[0];
  if (k.inertia[1] > inertia) inertia = k.inertia[1];
  if (k.inertia[2] > inertia) inertia = k.inertia[2];
  float total = p.mass + k.mass;
  s.weighta = k.mass / total * inertia;
  s.weightb = p.mass / total * inertia;
}

void solvebodyrotbody(int b) {
  const bondscratch &s = bondscratches[b];
  if (!humanbodycopies[s.index[0]].active) return;
  bodypartcopy &p = workpart(s.index[0], s.index[1]);
  bodypartcopy &c = workpart(s.index[0], s.index[2]);
  for (int k = 0; k < 3; k++) {
    float v = s.error[k] - p.spin[k] * s.strength + c.spin[k] * s.strength;
    p.angulardelta[k] += v * s.weighta;
    c.angulardelta[k] -= v * s.weightb;
  }
}

// ---------------------------------------------------------------------------
// A hand and its held item: point joint (type 10) and angular joint (type 11).

void preparebodyitem(int b) {
  bond &d = bonds[b];
  bondscratch &s = bondscratches[b];
  const humanbone &p = humans[d.owners[0]].bones[d.owners[1]];
  const item &i = items[d.owners[2]];
  rowscombine(s.arma, p.rows, d.anchora);
  rowscombine(s.armb, i.rows, d.anchorb);
  float e[3];
  for (int k = 0; k < 3; k++) e[k] = (p.position[k] + s.arma[k]) - (i.position[k] + s.armb[k]);
  clamplength(e, 0.125f);
  vectorscale(s.error, e, d.stiffness);
  float total = p.mass + i.mass;
  d.weights[0] = i.mass / total;
  d.weights[1] = p.mass / total;
}

void solvebodyitem(int b) {
  const bond &d = bonds[b];
  const bondscratch &s = bondscratches[b];
  if (!humanbodycopies[d.owners[0]].active) return;
  bodypartcopy &p = workpart(d.owners[0], d.owners[1]);
  item &i = items[d.owners[2]];
  float vp[3], vi[3], v[3], t[3];
  pointvelocity(vp, p, s.arma);
  pointvelocityitem(vi, i, s.armb);
  for (int k = 0; k < 3; k++) v[k] = s.error[k] + vp[k] * d.strength - vi[k] * d.strength;
  for (int k = 0; k < 3; k++) p.velocitydelta[k] -= v[k] * d.weights[0];
  cross(t, v, s.arma);
  for (int k = 0; k < 3; k++) p.angulardelta[k] -= t[k] * d.weights[0];
  for (int k = 0; k < 3; k++) i.velocitydelta[k] += v[k] * d.weights[1];
  cross(t, v, s.armb);
  for (int k = 0; k < 3; k++) i.angulardelta[k] += t[k] * d.weights[1];
}

void setitemangularbond(int b, const float *error, float inertiafactor, float weighta,
                        float weightb, float strength) {
  if (b < 0 || b >= maxbonds) return;
  bondscratch &s = bondscratches[b];
  for (int k = 0; k < 3; k++) s.error[k] = error[k];
  s.lengtherror = inertiafactor;
  s.weighta = weighta;
  s.weightb = weightb;
  s.strength = strength;
}

// The scratch entry of a type-11 bond comes filled by its maker: error, the inertia
// factor (lengtherror), weighta, weightb and strength.
void solvebodyitemrot(int b) {
  const bond &d = bonds[b];
  const bondscratch &s = bondscratches[b];
  if (!humanbodycopies[d.owners[0]].active) return;
  bodypartcopy &p = workpart(d.owners[0], d.owners[1]);
  item &i = items[d.owners[2]];
  for (int k = 0; k < 3; k++) {
    float v = (s.error[k] - p.spin[k] * s.strength + i.angularvelocity[k] * s.strength) * s.lengtherror;
    p.angulardelta[k] += v * s.weighta;
    i.angulardelta[k] -= v * s.weightb;
  }
}

// ---------------------------------------------------------------------------
// Contacts of body parts: the level (7), a vehicle triangle (4), another human (13) and
// a door (14). Each pushes only outwards: a correction that points into the surface
// changes nothing.

void solvebodylevel(int b) {
  const bond &d = bonds[b];
  if (!humanbodycopies[d.owners[0]].active) return;
  bodypartcopy &p = workpart(d.owners[0], d.owners[1]);
  float v[3], t[3];
  pointvelocity(t, p, d.arm);
  float push = d.depth * d.stiffness;
  for (int k = 0; k < 3; k++) v[k] = d.normal[k] * push - t[k] * d.strength;
  if (dot3(v, d.normal) <= 0) return;
  clampfriction(v, d.normal, d.friction);
  add3(p.velocitydelta, p.velocitydelta, v);
  cross(t, v, d.arm);
  add3(p.angulardelta, p.angulardelta, t);
}

void solvebodytriangle(int b) {
  const bond &d = bonds[b];
  if (!humanbodycopies[d.owners[0]].active) return;
  bodypartcopy &p = workpart(d.owners[0], d.owners[1]);
  const int *t = d.particles + 1;
  const float *w = d.weights;
  float v[3];
  float push = d.depth * d.stiffness;
  for (int k = 0; k < 3; k++) {
    float support = w[0] * particleworks[t[0]].velocity[k] + w[1] * particleworks[t[1]].velocity[k] +
                    w[2] * particleworks[t[2]].velocity[k];
    v[k] = d.normal[k] * push - p.velocity[k] * d.strength + support * d.strength;
  }
  float s = unitorzero(v);
  float ma = humans[d.owners[0]].bones[d.owners[1]].mass;
  float mt = w[0] * particles[t[0]].mass + w[1] * particles[t[1]].mass + w[2] * particles[t[2]].mass;
  s = s / (ma + mt);
  if (dot3(v, d.normal) <= 0) return;
  clampfriction(v, d.normal, d.friction);
  for (int k = 0; k < 3; k++) {
    p.velocitydelta[k] += v[k] * (s * mt);
    for (int j = 0; j < 3; j++) particleworks[t[j]].delta[k] -= v[k] * (s * ma * w[j]);
  }
}

void solvebodyhuman(int b) {
  const bond &d = bonds[b];
  if (!humanbodycopies[d.owners[0]].active || !humanbodycopies[d.owners[2]].active) return;
  bodypartcopy &k = workpart(d.owners[0], d.owners[1]);
  bodypartcopy &q = workpart(d.owners[2], d.owners[3]);
  float v[3];
  float push = d.depth * d.stiffness;
  for (int c = 0; c < 3; c++)
    v[c] = d.normal[c] * push - k.velocity[c] * d.strength + q.velocity[c] * d.strength;
  float mk = humans[d.owners[0]].bones[d.owners[1]].mass;
  float mq = humans[d.owners[2]].bones[d.owners[3]].mass;
  float s = unitorzero(v) / (mk + mq);
  if (dot3(v, d.normal) <= 0) return;
  clampfriction(v, d.normal, d.friction);
  for (int c = 0; c < 3; c++) {
    k.velocitydelta[c] += v[c] * (s * mq);
    q.velocitydelta[c] -= v[c] * (s * mk);
  }
}

void solvebodydoor(int b) {
  const bond &d = bonds[b];
  if (!humanbodycopies[d.owners[0]].active) return;
  bodypartcopy &p = workpart(d.owners[0], d.owners[1]);
  item &i = items[d.owners[2]];
  float vp[3], vi[3], v[3], t[3];
  pointvelocity(vp, p, d.anchora);
  pointvelocityitem(vi, i, d.anchorb);
  float push = d.depth * d.stiffness;
  for (int k = 0; k < 3; k++) v[k] = d.normal[k] * push - vp[k] * d.strength + vi[k] * d.strength;
  float mp = humans[d.owners[0]].bones[d.owners[1]].mass;
  float s = unitorzero(v) / (mp + i.mass);
  if (dot3(v, d.normal) <= 0) return;
  clampfriction(v, d.normal, d.friction);
  float j[3], kk[3];
  vectorscale(j, v, s * i.mass);
  add3(p.velocitydelta, p.velocitydelta, j);
  cross(t, j, d.anchora);
  add3(p.angulardelta, p.angulardelta, t);
  vectorscale(kk, v, -s * mp);
  add3(i.velocitydelta, i.velocitydelta, kk);
  cross(t, kk, d.anchorb);
  add3(i.angulardelta, i.angulardelta, t);
}

// ---------------------------------------------------------------------------
// The upright controller: turns a standing human's pelvis upright and towards its view.

void bondhuman() {
  static const float yaxis[3] = {0, 1, 0};
  for (int n = 0; n < solverlists.numofhumans; n++) {
    const int i = solverlists.humans[n];
    humanbodycopy &c = humanbodycopies[i];
    const human &h = humans[i];
    if (!h.onground || h.health <= 0 || h.object != -1) continue;
    bodypartcopy &pelvis = c.parts[0];
    const float *u = pelvis.rows[1];
    if (!(h.inputbits & 8) && !(u[1] > 0.9f)) continue;

    float e1[3];
    cross(e1, yaxis, u);
    vectorscale(e1, e1, 0.1875f);
    clamplength(e1, (2 - h.stance) / 60 * h.injury * 0.5f);

    float f[3] = {0, 0, 1};
    rotatearoundaxis(f, yaxis, h.yaw);
    float e2[3];
    cross(e2, f, pelvis.rows[2]);
    e2[0] = e2[2] = 0;
    vectorscale(e2, e2, 0.125f);
    float upright = u[1] + 0.3f;
    upright = upright < 0 ? 0 : upright > 1 ? 1 : upright;
    clamplength(e2, upright * 2 / 60);

    float e[3];
    for (int k = 0; k < 3; k++) e[k] = e1[k] + e2[k] - pelvis.spin[k] * 0.5f;
    clamplength(e, h.injury * 0.008888889f);
    for (int k = 0; k < 3; k++) pelvis.angularmomentum[k] += e[k] * 0.125f;
  }
}

}  // namespace qv

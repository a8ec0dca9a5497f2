// Wheels and rigid wheel bodies in the solver: the suspension coupling of every
// iteration (bondwheelsim) and the level contacts of types 5 and 15. A wheel's velocity
// is changed in place; what an iteration reads of it is the snapshot taken at the
// iteration's start. The vehicle's particles take their share through the delta
// accumulators like every other bond.
#include <cmath>

#include "frame/mathlib.h"
#include "physics/solver.h"

namespace qv {

// a x b, right-handed (crossproduct gives b x a).
static inline void cross(float *out, const float *a, const float *b) { crossproduct(out, b, a); }

// v without its component along the unit vector u.
static inline void removealong(float *v, const float *u) {
  float d = dotproduct(v, u);
  for (int k = 0; k < 3; k++) v[k] -= u[k] * d;
}

// A particle of the object by its object-local index; -1 when the index names none.
static inline int objectparticle(const object &ob, int local) {
  if (local < 0 || local >= ob.numofparticles || local >= maxobjectparticles) return -1;
  int p = ob.particles[local];
  return p >= 0 && p < numofparticles ? p : -1;
}

static void couplewheel(object &ob, objectwheel &w) {
  int pa = objectparticle(ob, w.a), pb = objectparticle(ob, w.b);
  if (pa < 0 || pb < 0) return;
  const float *u = ob.rows + 3;
  const float fa = w.fraction0, fb = w.fraction1;
  particlework &wa = particleworks[pa];
  particlework &wb = particleworks[pb];
  if (solveriteration == 0) {
    float ma = particles[pa].mass * fa + particles[pb].mass * fb;
    float mw = w.wheelmass;
    w.axleshare = ma / (ma + mw);
    w.wheelshare = mw / (ma + mw);
    const float *a = particles[pa].position, *b = particles[pb].position;
    for (int k = 0; k < 3; k++) {
      float axle = a[k] + (b[k] - a[k]) * fb;
      w.suspensionerror[k] = (axle - w.point[k] + u[k] * w.hubdrop) * w.suspension[0];
    }
  }
  const float *e = w.suspensionerror;
  float dv[3];
  for (int k = 0; k < 3; k++)
    dv[k] = (wa.velocity[k] * fa + wb.velocity[k] * fb - w.velocitysnapshot[k]) * w.suspension[1];
  // Across the up axis: the position error and the damping together.
  float c1[3];
  for (int k = 0; k < 3; k++) c1[k] = e[k] + dv[k];
  removealong(c1, u);
  // Along it: the spring.
  float vf = w.suspension[2];
  float along = 0;
  for (int k = 0; k < 3; k++) along += (e[k] * (vf * 0.375f) + dv[k] * vf) * u[k];
  for (int k = 0; k < 3; k++) {
    float c = c1[k] + u[k] * along;
    w.pointvelocity[k] += c * w.axleshare;
    wa.delta[k] -= c * (w.wheelshare * fa);
    wb.delta[k] -= c * (w.wheelshare * fb);
  }
}

// One anchor of a rigid wheel body: the anchor's weighted particles, 0.125 above the end
// of the body they hold (its centre offset along its axle), pull the body and are pulled
// back. Each of the two anchors takes half of the coupling.
static void coupleanchor(object &ob, objectbodypart &body, objectwheel *wheel, const objectbodyanchor &an,
                         float share) {
  const float *u = ob.rows + 3;
  int p[4];
  for (int k = 0; k < 4; k++) {
    p[k] = objectparticle(ob, an.particles[k]);
    if (p[k] < 0) return;
  }
  float end[3];
  vectormultiplyadd(end, body.position, body.rows, an.lateral);
  float P[3] = {0, 0, 0}, V[3] = {0, 0, 0};
  float ma = 0;
  for (int k = 0; k < 4; k++) {
    float wk = an.weights[k];
    vectormultiplyadd(P, P, particles[p[k]].position, wk);
    vectormultiplyadd(V, V, particleworks[p[k]].velocity, wk);
    ma += particles[p[k]].mass * wk;
  }
  for (int k = 0; k < 3; k++) {
    P[k] = P[k] - u[k] * 0.125f - end[k];
    V[k] = (V[k] - body.velocity[k]) * 0.5f;
  }
  if (wheel) wheel->travel = -dotproduct(P, u);
  vectorscale(P, P, 0.25f);
  float pu = dotproduct(P, u);
  vectormultiplyadd(P, P, u, pu * (0.09375f - 1));
  float vu = dotproduct(V, u);
  vectormultiplyadd(V, V, u, vu * (0.375f - 1));
  float mb = body.wheelmass;
  float c[3];
  for (int k = 0; k < 3; k++) c[k] = (P[k] + V[k]) * share;
  for (int k = 0; k < 3; k++) body.velocitydelta[k] += c[k] * (ma / (ma + mb));
  for (int k = 0; k < 4; k++)
    vectormultiplyadd(particleworks[p[k]].delta, particleworks[p[k]].delta, c, -(mb / (ma + mb)) * an.weights[k]);
}

static void couplebody(object &ob, int j) {
  objectbodypart &body = ob.bodyparts[j];
  const float *u = ob.rows + 3;
  float x[3] = {ob.rows[0], ob.rows[1], ob.rows[2]};
  if (j < 2) rotatearoundaxis(x, u, ob.wheels[j].steer);
  float g[3], t[3];
  cross(g, x, body.rows);
  vectorscale(g, g, 0.25f);
  float w[3] = {body.angularvelocity[0], body.angularvelocity[1], body.angularvelocity[2]};
  removealong(w, x);
  vectormultiplyadd(g, g, w, -0.5f);
  bodyaxisspin(t, int(&ob - objects));
  removealong(t, x);
  vectormultiplyadd(g, g, t, 0.5f);
  vectormultiplyadd(body.angulardelta, body.angulardelta, g, body.alignment * 0.5f);
  objectwheel *wheel = j < maxobjectwheels ? &ob.wheels[j] : nullptr;
  for (const objectbodyanchor &an : body.anchors) coupleanchor(ob, body, wheel, an, 0.5f);
}

void bondwheelsim() {
  for (int n = 0; n < solverlists.numofobjects; n++) {
    object &ob = objects[solverlists.objects[n]];
    ob.engineaccel = 0;
    int wheels = ob.numofwheels < maxobjectwheels ? ob.numofwheels : maxobjectwheels;
    for (int k = 0; k < wheels; k++) {
      objectwheel &w = ob.wheels[k];
      w.torque = 0;
      w.skid = 0;
      for (int c = 0; c < 3; c++) w.velocitysnapshot[c] = w.pointvelocity[c];
    }
    for (int k = 0; k < wheels; k++) couplewheel(ob, ob.wheels[k]);
    int bodies = ob.numofbodyparts < maxobjectbodyparts ? ob.numofbodyparts : maxobjectbodyparts;
    for (int j = 0; j < bodies; j++) couplebody(ob, j);
  }
}

// The bond's wheel or body, or null when its owners name none.
static objectwheel *bondwheel(const bond &d) {
  int o = d.owners[0], w = d.owners[1];
  if (o < 0 || o >= maxobjects || w < 0 || w >= objects[o].numofwheels || w >= maxobjectwheels) return nullptr;
  return &objects[o].wheels[w];
}
static objectbodypart *bondbody(const bond &d) {
  int o = d.owners[0], b = d.owners[1];
  if (o < 0 || o >= maxobjects || b < 0 || b >= objects[o].numofbodyparts || b >= maxobjectbodyparts)
    return nullptr;
  return &objects[o].bodyparts[b];
}

void solvewheellevel(int b) {
  const bond &d = bonds[b];
  objectwheel *w = bondwheel(d);
  if (!w) return;
  float v[3];
  float push = d.depth * d.stiffness;
  float roll = w->spin * w->wheelradius * d.strength;
  for (int k = 0; k < 3; k++)
    v[k] = d.normal[k] * push - w->velocitysnapshot[k] * d.strength + d.rolldirection[k] * roll;
  if (!(dotproduct(v, d.normal) > 0)) return;
  w->skid += clampfriction(v, d.normal, d.friction);
  vectoradd(w->pointvelocity, w->pointvelocity, v);
  w->torque -= dotproduct(v, d.rolldirection) * w->wheelradius;
}

void solvewheelbody(int b) {
  const bond &d = bonds[b];
  objectbodypart *body = bondbody(d);
  if (!body) return;
  float turn[3], v[3];
  cross(turn, d.anchora, body->angularvelocity);
  float push = d.depth * d.stiffness;
  for (int k = 0; k < 3; k++) v[k] = d.normal[k] * push - (turn[k] + body->velocity[k]) * d.strength;
  if (!(dotproduct(v, d.normal) > 0)) return;
  clampfriction(v, d.normal, d.friction);
  vectoradd(body->velocitydelta, body->velocitydelta, v);
  float t[3];
  cross(t, v, d.anchora);
  vectoradd(body->angulardelta, body->angulardelta, t);
}

}  // namespace qv

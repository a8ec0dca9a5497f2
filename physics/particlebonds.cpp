// The bonds between particles: distance bonds (type 0), particles on a support of the
// level (type 1) and particles against a triangle of another vehicle (type 3), with the
// friction cone every contact uses. Velocities are the solver's working copies; changes
// go into the particles' delta accumulators.
#include <cmath>

#include "frame/mathlib.h"
#include "physics/solver.h"

namespace qv {

// Lengths at or below this value count as zero, for both the tangential part and a bond's
// direction.
static const float tinylength = 0.0000152587890625f;  // 2^-16

// Splits v into its normal part (left in v) and its tangential part t, then adds back t capped at
// mu times the normal length. For example, with a normal length of 1, mu 0.5 and a tangent of 0.8,
// the limit is 0.5, the skid is 0.3 · 1 · 480 = 144, and v keeps a tangent of 0.5.
float clampfriction(float *v, const float *n, float mu) {
  float t[3] = {v[0], v[1], v[2]};
  float along = dotproduct(t, n);
  for (int k = 0; k < 3; k++) {
    v[k] = n[k] * along;
    t[k] -= v[k];
  }
  float lt = std::sqrt(dotproduct(t, t));
  // A negligible tangent is dropped entirely, leaving v as its normal part only.
  if (lt <= tinylength) return 0;
  for (float &c : t) c /= lt;
  float ln = std::sqrt(dotproduct(v, v));
  float limit = mu * ln;
  float skid = 0;
  if (lt > limit) {
    skid = (lt - limit) * ln * 60.0f * 8.0f;
    lt = limit;
  }
  for (int k = 0; k < 3; k++) v[k] += t[k] * lt;
  return skid;
}

int appendlevelcontact(int p, float depth, const float *normal, float stiffness, float strength,
                       float friction) {
  int n = appendbond();
  if (n < 0) return -1;
  bond &c = bonds[n];
  c.type = bondparticlelevel;
  // A life of 1 means the first agebonds counts the bond down to 0 and removes it. Mask 0 means it
  // is solved in every iteration, and with no particle refs or owners, removal unlinks nothing.
  c.life = 1;
  c.particles[0] = p;
  c.depth = depth > 0.25f ? 0.25f : depth;
  c.stiffness = stiffness;
  c.strength = strength;
  for (int k = 0; k < 3; k++) c.normal[k] = normal[k];
  c.friction = friction;
  c.mask = 0;
  return n;
}

// Stores the unit direction from a to b and the stretch (length minus rest length) times
// stiffness. It weights each end by the other's mass, so the lighter particle moves more: masses 1
// and 3 give weighta 0.75 and weightb 0.25. A zero-length pair gets a zero direction and so
// receives no push.
void preparepartpart(int b) {
  const bond &d = bonds[b];
  bondscratch &s = bondscratches[b];
  int pa = d.particles[0], pb = d.particles[1];
  const particle &a = particles[pa];
  const particle &c = particles[pb];
  float dir[3];
  vectorsub(dir, c.position, a.position);
  float l = std::sqrt(dotproduct(dir, dir));
  for (int k = 0; k < 3; k++) s.error[k] = l > tinylength ? dir[k] / l : 0.0f;
  s.index[0] = uint16_t(pa);
  s.index[1] = uint16_t(pb);
  s.lengtherror = (l - d.depth) * d.stiffness;
  s.strength = d.strength;
  float total = a.mass + c.mass;
  s.weighta = c.mass / total;
  s.weightb = a.mass / total;
}

void solvepartpart(int b) {
  const bondscratch &s = bondscratches[b];
  particlework &a = particleworks[s.index[0]];
  particlework &c = particleworks[s.index[1]];
  float rel[3];
  vectorsub(rel, c.velocity, a.velocity);
  // The amount is positive when the bond is stretched or its ends separate, pulling a toward b and
  // b toward a.
  float amount = s.lengtherror + dotproduct(rel, s.error) * s.strength;
  for (int k = 0; k < 3; k++) {
    a.delta[k] += s.error[k] * amount * s.weighta;
    c.delta[k] -= s.error[k] * amount * s.weightb;
  }
}

void solveparticlelevel(int b) {
  const bond &d = bonds[b];
  particlework &a = particleworks[d.particles[0]];
  float v[3];
  // The change pushes out by depth times stiffness and drives the particle's velocity toward
  // targetvelocity at rate strength.
  float push = d.depth * d.stiffness;
  for (int k = 0; k < 3; k++)
    v[k] = d.normal[k] * push - a.velocity[k] * d.strength + d.targetvelocity[k] * d.strength;
  // The change applies only when it points out of the surface, so a contact never pulls the
  // particle inward.
  if (dotproduct(v, d.normal) > 0) {
    clampfriction(v, d.normal, d.friction);
    for (int k = 0; k < 3; k++) a.delta[k] += v[k];
  }
}

void solveparticletriangle(int b) {
  const bond &d = bonds[b];
  int pa = d.particles[0];
  const int *t = d.particles + 1;
  const float *w = d.weights;
  particlework &a = particleworks[pa];
  float v[3];
  float push = d.depth * d.stiffness;
  for (int k = 0; k < 3; k++) {
    // The support velocity is the triangle's corner velocities interpolated with the contact
    // point's weights.
    float support = w[0] * particleworks[t[0]].velocity[k] + w[1] * particleworks[t[1]].velocity[k] +
                    w[2] * particleworks[t[2]].velocity[k];
    v[k] = d.normal[k] * push - a.velocity[k] * d.strength + support * d.strength;
  }
  float s = std::sqrt(dotproduct(v, v));
  // A zero change has no direction and is skipped; this also avoids dividing by zero below.
  if (s == 0) return;
  for (float &c : v) c /= s;
  float ma = particles[pa].mass;
  float mt = w[0] * particles[t[0]].mass + w[1] * particles[t[1]].mass + w[2] * particles[t[2]].mass;
  // The magnitude is shared by mass: the particle receives s times the triangle's weighted mass
  // and each corner s times the particle's mass times its weight, so heavier sides move less.
  s = s / (ma + mt);
  if (dotproduct(v, d.normal) > 0) {
    clampfriction(v, d.normal, d.friction);
    for (int k = 0; k < 3; k++) {
      a.delta[k] += v[k] * (s * mt);
      for (int j = 0; j < 3; j++) particleworks[t[j]].delta[k] -= v[k] * (s * ma * w[j]);
    }
  }
}

}  // namespace qv

// Bonds made for the simulations of humans and vehicles: the one-step contacts between
// two humans, of wheels and rigid wheel bodies with the level, the permanent point joint
// of a human, and the small rigid-body routines that treat a vehicle's particles as one
// body or a triangle as a frame of weights. Every bond goes through appendbond, which
// refuses when the table is full; the caller then makes nothing.
#include <cmath>

#include "frame/mathlib.h"
#include "physics/physics.h"

namespace qv {

// Passes a and b to crossproduct in swapped order; every cross product in this file goes through
// it, so the signs of the rolling direction and the spin sums below depend on that order.
static inline void cross(float *out, const float *a, const float *b) { crossproduct(out, b, a); }

float materialfriction(int material) {
  // A registered hook overrides the built-in values: 0.9 for landscapematerial and 1.2 for any
  // other material.
  if (physicshooks.materialfriction) return physicshooks.materialfriction(material);
  return material == landscapematerial ? 0.9f : 1.2f;
}

// Fills only the type, the life of 1 and the first two owners; callers set the rest. It returns -1
// when appendbond refuses, and callers then stop making contacts.
int appendcontact(int type, int owner0, int owner1) {
  int n = appendbond();
  if (n < 0) return -1;
  bond &d = bonds[n];
  d.type = type;
  d.life = 1;
  d.owners[0] = owner0;
  d.owners[1] = owner1;
  return n;
}

// ---------------------------------------------------------------------------
// Human against human.

static int touchesotherbodies(int part) { return part != 10 && part != 11 && part != 13 && part != 14; }

// Each human is paired only with later indices (j > a), so calling this for every a visits each
// pair once. Humans with an object other than -1 are skipped, and humans[a] itself is not checked
// for being active.
void humancontacts(int a) {
  if (a < 0 || a >= maxhumans) return;
  const human &ha = humans[a];
  const float *pa = ha.bones[0].position;
  for (int j = a + 1; j < maxhumans; j++) {
    const human &hj = humans[j];
    if (!hj.active || hj.object != -1) continue;
    const float *pj = hj.bones[0].position;
    // A box test of 2.25 on the root bones comes first, which rules out most pairs before the
    // bone-by-bone loop.
    if (!(std::fabs(pj[0] - pa[0]) < 2.25f && std::fabs(pj[2] - pa[2]) < 2.25f &&
          std::fabs(pj[1] - pa[1]) < 2.25f))
      continue;
    for (int q = 0; q < numofbones; q++) {
      if (!touchesotherbodies(q)) continue;
      for (int k = 0; k < numofbones; k++) {
        if (!touchesotherbodies(k)) continue;
        float dv[3];
        vectorsub(dv, hj.bones[k].position, ha.bones[q].position);
        float l = std::sqrt(dotproduct(dv, dv));
        // Bones whose centres are 0 to 0.375 apart make a contact, pushing from a's bone towards
        // j's bone. A zero length is skipped because it has no direction. For example, l = 0.25
        // gives depth 0.125.
        if (!(l > 0 && l < 0.375f)) continue;
        int n = appendcontact(bondbodyhuman, j, k);
        // A full table ends the whole call, not just this pair.
        if (n < 0) return;
        bond &d = bonds[n];
        d.owners[2] = a;
        d.owners[3] = q;
        vectorscale(d.normal, dv, 1 / l);
        d.depth = 0.375f - l;
        d.stiffness = 0.0625f;
        d.strength = 0.25f;
        d.friction = 0.2f;
        d.mask = 3;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Wheels and rigid wheel bodies against the level.

void wheelcontact(int o, int w) {
  if (o < 0 || o >= maxobjects || w < 0 || w >= objects[o].numofwheels || w >= maxobjectwheels) return;
  const object &ob = objects[o];
  const objectwheel &wh = ob.wheels[w];
  // A landscape contact leaves the material alone: it is grass.
  hitrecord.material = landscapematerial;
  // With no disc hit, no bond is made; on a hit, hitrecord holds the point, normal and material
  // used below.
  if (!discworld(wh.point, ob.rows, wh.wheelradius)) return;
  int n = appendcontact(bondwheellevel, o, w);
  if (n < 0) return;
  bond &d = bonds[n];
  for (int k = 0; k < 3; k++) d.normal[k] = hitrecord.normal[k];
  float r[3];
  vectorsub(r, wh.point, hitrecord.point);
  // The depth is the wheel radius minus the height of the wheel centre above the hit point along
  // the normal. For example, radius 0.5 and height 0.4 give 0.1.
  d.depth = wh.wheelradius - dotproduct(d.normal, r);
  d.stiffness = 0.0625f;
  d.strength = 0.25f;
  d.mask = 0;
  // A flat wheel ignores the surface material.
  d.friction = wh.flat ? 0.3f : materialfriction(hitrecord.material);
  float f[3] = {ob.rows[6], ob.rows[7], ob.rows[8]};
  // The body's third row is turned by the steer angle about its second row to give the wheel's
  // forward axis.
  rotatearoundaxis(f, ob.rows + 3, wh.steer);
  float t[3], u[3];
  cross(t, d.normal, f);
  cross(u, d.normal, t);
  // Both cross products start from the normal, so the result lies in the contact plane along the
  // steered forward axis and is never along the normal.
  normalize(d.rolldirection, u);
}

void objectbodycontacts(int o, int b) {
  if (o < 0 || o >= maxobjects || b < 0 || b >= objects[o].numofbodyparts || b >= maxobjectbodyparts)
    return;
  const objectbodypart &w = objects[o].bodyparts[b];
  for (int side = -1; side <= 1; side += 2) {
    float c[3];
    // Side -1 and side +1 place one disc at each end of the body, offset by width along its first
    // row; each disc can make its own contact.
    vectormultiplyadd(c, w.position, w.rows, float(side) * w.width);
    hitrecord.material = landscapematerial;
    if (!discworld(c, w.rows, w.wheelradius)) continue;
    int n = appendcontact(bondwheelbody, o, b);
    if (n < 0) return;
    bond &d = bonds[n];
    for (int k = 0; k < 3; k++) d.normal[k] = hitrecord.normal[k];
    float toward[3], rim[3], gap[3];
    vectorsub(toward, hitrecord.point, c);
    normalize(toward, toward);
    vectormultiplyadd(rim, c, toward, w.wheelradius);
    vectorsub(gap, hitrecord.point, rim);
    // The depth is the normal component of the gap between the hit point and the rim point lying
    // towards it.
    d.depth = dotproduct(d.normal, gap);
    d.stiffness = 0.03125f;
    d.strength = 0.0625f;
    d.friction = materialfriction(hitrecord.material);
    vectorsub(d.anchora, hitrecord.point, w.position);
    d.mask = 0;
  }
}

// ---------------------------------------------------------------------------
// The point joint of a human: pins part c to part b at p (in b's own axes).

int appendjoint(int type, int h, int parent, int child) {
  int n = appendbond();
  if (n < 0) return -1;
  bond &d = bonds[n];
  d.type = type;
  d.life = permanentlife;
  d.mask = 0;
  d.owners[0] = h;
  d.owners[1] = parent;
  d.owners[2] = child;
  d.numofowners = 0;
  d.stiffness = 0.0625f;
  d.strength = 0.125f;
  return n;
}

// The pin list is checked before the bond is made, so a full list leaves no stray bond.
int addpointjoint(int h, int b, int c, const float *p, const float *childoffset) {
  if (h < 0 || h >= maxhumans) return -1;
  human &hu = humans[h];
  if (hu.numofpins >= maxhumanjoints) return -1;
  int n = appendjoint(bondpointjoint, h, b, c);
  if (n < 0) return -1;
  bond &d = bonds[n];
  for (int k = 0; k < 3; k++) {
    d.anchora[k] = p[k];
    // anchorb = p - childoffset. For example, p = (0, 0.5, 0) and childoffset = (0, 0.2, 0) give
    // (0, 0.3, 0).
    d.anchorb[k] = p[k] - childoffset[k];
  }
  hu.pins[hu.numofpins++] = {n, b, c};
  return n;
}

// ---------------------------------------------------------------------------
// A vehicle's particles as one rigid body.

void applyobjectspin(int o, const float *centre, const float *axis, float amount) {
  if (o < 0 || o >= maxobjects) return;
  const object &ob = objects[o];
  for (int i = 0; i < ob.numofparticles && i < maxobjectparticles; i++) {
    particle &p = particles[ob.particles[i]];
    float r[3], t[3];
    vectorsub(r, p.position, centre);
    // Each particle gains amount times its offset from centre crossed with the axis.
    cross(t, r, axis);
    vectormultiplyadd(p.velocity, p.velocity, t, amount);
  }
}

void objectangularvelocity(float *out, int o, const float *centre) {
  out[0] = out[1] = out[2] = 0;
  if (o < 0 || o >= maxobjects) return;
  static const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const object &ob = objects[o];
  for (int i = 0; i < ob.numofparticles && i < maxobjectparticles; i++) {
    const particle &p = particles[ob.particles[i]];
    float r[3], t[3];
    vectorsub(r, p.position, centre);
    for (int k = 0; k < 3; k++) {
      cross(t, r, axes[k]);
      out[k] += dotproduct(t, p.velocity);
    }
  }
  // The sums are divided by a fixed 128, not by the particle count or mass.
  vectorscale(out, out, 1.0f / 128);
}

void bodyaxisspin(float *out, int o) {
  out[0] = out[1] = out[2] = 0;
  if (o < 0 || o >= maxobjects) return;
  static const int corners[8] = {2, 3, 5, 4, 10, 11, 13, 12};
  const object &ob = objects[o];
  // If any corner index reaches numofparticles, out stays zero.
  for (int c : corners)
    if (c >= ob.numofparticles) return;
  float centre[3] = {0, 0, 0};
  for (int c : corners) vectoradd(centre, centre, particles[ob.particles[c]].position);
  vectorscale(centre, centre, 0.125f);
  for (int k = 0; k < 3; k++) {
    const float *axis = ob.rows + 3 * k;
    float sum = 0, lengths = 0;
    for (int c : corners) {
      const particle &p = particles[ob.particles[c]];
      float q[3], u[3], t[3];
      vectorsub(q, p.position, centre);
      // The part of the offset along the axis is removed, so only the component perpendicular to
      // the axis counts.
      vectormultiplyadd(q, q, axis, -dotproduct(q, axis));
      lengths += std::sqrt(dotproduct(q, q));
      normalize(u, q);
      cross(t, p.velocity, u);
      sum += dotproduct(t, axis);
    }
    // The guard skips any axis on which every corner lies, where lengths is 0.
    if (lengths > 0) vectormultiplyadd(out, out, axis, sum / lengths);
  }
}

// Corner i's weight is the ratio of two in-plane distances from the opposite edge: that of p and
// that of corner i. p at a gives (1, 0, 0), and the centroid gives 1/3 each. Points outside the
// triangle get negative weights.
void barycentric(float *out, const float *p, const float *a, const float *b, const float *c) {
  float n[3];
  trianglenormal(n, a, b, c);
  // A triangle without area has no frame: its corners share the weight.
  if (dotproduct(n, n) == 0) {
    out[0] = out[1] = out[2] = 1.0f / 3;
    return;
  }
  const float *corner[3] = {a, b, c};
  for (int i = 0; i < 3; i++) {
    const float *x = corner[i], *y = corner[(i + 1) % 3], *z = corner[(i + 2) % 3];
    // The distance from the edge y-z, measured in the plane, of p and of the corner x.
    float edge[3], e[3], dp[3], dx[3];
    vectorsub(edge, z, y);
    // e lies in the plane, perpendicular to edge y-z.
    cross(e, edge, n);
    normalize(e, e);
    vectorsub(dp, p, y);
    vectorsub(dx, x, y);
    out[i] = dotproduct(dp, e) / dotproduct(dx, e);
  }
}

}  // namespace qv

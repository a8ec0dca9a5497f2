// The vehicle's share of the contact makers and body queries: wheel and wheel-body
// contacts with the level, a vehicle's particles turned as one body, the weights of a
// point in a triangle, and the sphere and segment queries against a vehicle's faces.
#include <cmath>

#include "frame/mathlib.h"
#include "physics/physics.h"

namespace qv {

// Its result is crossproduct's with the two operands swapped.
static inline void cross(float *out, const float *a, const float *b) { crossproduct(out, b, a); }

// The friction of the material under a wheel: grass (the landscape) 0.9, the rest 1.2.
static float wheelfriction(int material) { return material == landscapematerial ? 0.9f : 1.2f; }

static int appendvehiclecontact(int type, int owner0, int owner1) {
  // Passes on -1 when appendbond fails.
  int n = appendbond();
  if (n < 0) return -1;
  bond &d = bonds[n];
  d.type = type;
  d.life = 1;
  d.owners[0] = owner0;
  d.owners[1] = owner1;
  return n;
}

void wheelcontact(int o, int w) {
  // The wheel index must be within both the object's count and the table.
  if (o < 0 || o >= maxobjects || w < 0 || w >= objects[o].numofwheels || w >= maxobjectwheels) return;
  const object &ob = objects[o];
  const objectwheel &wh = ob.wheels[w];
  // A landscape contact leaves the material alone: it is grass.
  hitrecord.material = landscapematerial;
  // A disc test of the wheel at its point in the object's frame; no hit adds no bond.
  if (!discworld(wh.point, ob.rows, wh.wheelradius)) return;
  int n = appendvehiclecontact(bondwheellevel, o, w);
  if (n < 0) return;
  bond &d = bonds[n];
  for (int k = 0; k < 3; k++) d.normal[k] = hitrecord.normal[k];
  float r[3];
  vectorsub(r, wh.point, hitrecord.point);
  // Depth is the radius minus the wheel centre's height over the contact along the normal: radius
  // 0.4 with the centre 0.35 above gives 0.05.
  d.depth = wh.wheelradius - dotproduct(d.normal, r);
  d.stiffness = 0.0625f;
  d.strength = 0.25f;
  d.mask = 0;
  // A flat tyre grips at 0.3 on any material.
  d.friction = wh.flat ? 0.3f : wheelfriction(hitrecord.material);
  // Row 2 is turned around row 1 by the steer angle; the two cross products with the normal leave,
  // up to sign, the part of that row lying in the contact plane, normalized as the roll direction.
  float f[3] = {ob.rows[6], ob.rows[7], ob.rows[8]};
  rotatearoundaxis(f, ob.rows + 3, wh.steer);
  float t[3], u[3];
  cross(t, d.normal, f);
  cross(u, d.normal, t);
  normalize(d.rolldirection, u);
}

void objectbodycontacts(int o, int b) {
  if (o < 0 || o >= maxobjects || b < 0 || b >= objects[o].numofbodyparts || b >= maxobjectbodyparts)
    return;
  const objectbodypart &w = objects[o].bodyparts[b];
  // Two discs, one each side of the part's position along row 0 at plus and minus width. A miss
  // skips that side; a failed append ends both.
  for (int side = -1; side <= 1; side += 2) {
    float c[3];
    vectormultiplyadd(c, w.position, w.rows, float(side) * w.width);
    hitrecord.material = landscapematerial;
    if (!discworld(c, w.rows, w.wheelradius)) continue;
    int n = appendvehiclecontact(bondwheelbody, o, b);
    if (n < 0) return;
    bond &d = bonds[n];
    for (int k = 0; k < 3; k++) d.normal[k] = hitrecord.normal[k];
    float toward[3], rim[3], gap[3];
    // Depth here is measured to the rim point nearest the hit, centre plus the unit direction to
    // the hit times the radius, taking the gap from that rim to the hit along the normal.
    vectorsub(toward, hitrecord.point, c);
    normalize(toward, toward);
    vectormultiplyadd(rim, c, toward, w.wheelradius);
    vectorsub(gap, hitrecord.point, rim);
    d.depth = dotproduct(d.normal, gap);
    d.stiffness = 0.03125f;
    d.strength = 0.0625f;
    d.friction = wheelfriction(hitrecord.material);
    // The anchor is the hit relative to the part's position.
    vectorsub(d.anchora, hitrecord.point, w.position);
    d.mask = 0;
  }
}

void applyobjectspin(int o, const float *centre, const float *axis, float amount) {
  if (o < 0 || o >= maxobjects) return;
  const object &ob = objects[o];
  // Each particle gains amount times cross(r, axis), r its offset from centre, so its added speed
  // grows with its distance from the axis line.
  for (int i = 0; i < ob.numofparticles && i < maxobjectparticles; i++) {
    particle &p = particles[ob.particles[i]];
    float r[3], t[3];
    vectorsub(r, p.position, centre);
    cross(t, r, axis);
    vectormultiplyadd(p.velocity, p.velocity, t, amount);
  }
}

void bodyaxisspin(float *out, int o) {
  out[0] = out[1] = out[2] = 0;
  if (o < 0 || o >= maxobjects) return;
  // Local particle numbers of the eight sampled particles; if the object has fewer particles than
  // any of them, out stays zero.
  static const int corners[8] = {2, 3, 5, 4, 10, 11, 13, 12};
  const object &ob = objects[o];
  for (int c : corners)
    if (c >= ob.numofparticles) return;
  float centre[3] = {0, 0, 0};
  for (int c : corners) vectoradd(centre, centre, particles[ob.particles[c]].position);
  vectorscale(centre, centre, 0.125f);
  // For each object row: offsets are flattened into the plane across that axis, and the summed
  // turn of each velocity about the axis is divided by the summed radii. Eight particles at radius
  // 1, each moving 0.1 across, give 0.8 / 8 = 0.1 along that row.
  for (int k = 0; k < 3; k++) {
    const float *axis = ob.rows + 3 * k;
    float sum = 0, lengths = 0;
    for (int c : corners) {
      const particle &p = particles[ob.particles[c]];
      float q[3], u[3], t[3];
      vectorsub(q, p.position, centre);
      vectormultiplyadd(q, q, axis, -dotproduct(q, axis));
      lengths += std::sqrt(dotproduct(q, q));
      normalize(u, q);
      cross(t, p.velocity, u);
      sum += dotproduct(t, axis);
    }
    // A row whose flattened offsets all have zero length adds nothing.
    if (lengths > 0) vectormultiplyadd(out, out, axis, sum / lengths);
  }
}

void barycentric(float *out, const float *p, const float *a, const float *b, const float *c) {
  float n[3];
  trianglenormal(n, a, b, c);
  // A triangle without area has no frame: its corners share the weight.
  if (dotproduct(n, n) == 0) {
    out[0] = out[1] = out[2] = 1.0f / 3;
    return;
  }
  const float *corner[3] = {a, b, c};
  // e is a unit vector in the triangle's plane across the edge opposite corner i; the weight is
  // p's distance from that edge over the corner's, so a corner weighs 1 at itself, 0 on the
  // opposite edge, and less than 0 beyond it. The sign of e cancels in the ratio; the centroid
  // gets 1/3 each.
  for (int i = 0; i < 3; i++) {
    const float *x = corner[i], *y = corner[(i + 1) % 3], *z = corner[(i + 2) % 3];
    float edge[3], e[3], dp[3], dx[3];
    vectorsub(edge, z, y);
    cross(e, edge, n);
    normalize(e, e);
    vectorsub(dp, p, y);
    vectorsub(dx, x, y);
    out[i] = dotproduct(dp, e) / dotproduct(dx, e);
  }
}

// ---------------------------------------------------------------------------
// Queries against a vehicle's faces, through the face vertices the object step placed.

// The three face vertices of triangle t (0 or 1) of a face, or false when the face has no
// such triangle or names a vertex the object does not have.
static bool facetriangle(const object &ob, const objectface &face, int t, int *corner) {
  // Only a face of kind 4 has a second triangle: corners 0,1,2 and 0,2,3 fan from corner 0.
  if (t == 1 && face.kind != 4) return false;
  corner[0] = face.corners[0];
  corner[1] = face.corners[1 + t];
  corner[2] = face.corners[2 + t];
  for (int c = 0; c < 3; c++)
    if (corner[c] < 0 || corner[c] >= ob.numoffacevertices || corner[c] >= maxobjectfacevertices) return false;
  return true;
}

// The particle (table index) behind a face vertex.
static int vertexparticle(const object &ob, int vertex) {
  int local = ob.facevertices[vertex].pointindex;
  // A bad local index falls back to table particle 0.
  return local >= 0 && local < ob.numofparticles ? ob.particles[local] : 0;
}

int collidesphereobject(int o, const float *centre, float radius) {
  if (o < 0 || o >= maxobjects) return 0;
  const object &ob = objects[o];
  // Box rejection with the box grown by the radius on each side.
  for (int k = 0; k < 3; k++)
    if (centre[k] + radius < ob.boundsmin[k] || centre[k] - radius > ob.boundsmax[k]) return 0;
  // distance starts at nocontact and the nearest triangle wins; the negated test below also
  // refuses a NaN distance.
  hitrecord.distance = nocontact;
  // The train's open door and broken windows let people through.
  bool openings = ob.type == 12;
  for (int f = 0; f < ob.numoffaces && f < maxobjectfaces; f++) {
    const objectface &face = ob.faces[f];
    // Other objects' broken faces still stop spheres, while raycastobject skips broken faces of
    // every object.
    if (openings && face.facehealth <= 0) continue;
    for (int t = 0; t < 2; t++) {
      int corner[3];
      if (!facetriangle(ob, face, t, corner)) continue;
      const float *a = ob.facevertices[corner[0]].position;
      const float *b = ob.facevertices[corner[1]].position;
      const float *c = ob.facevertices[corner[2]].position;
      float point[3], normal[3], dist;
      if (!spheretriangleedges(point, normal, &dist, centre, radius, a, b, c)) continue;
      if (!(dist < hitrecord.distance)) continue;
      for (int k = 0; k < 3; k++) {
        hitrecord.point[k] = point[k];
        hitrecord.normal[k] = normal[k];
      }
      hitrecord.distance = dist;
      hitrecord.face = f;
      // Particles and weights always belong to the nearest triangle so far; a later nearer hit
      // overwrites both.
      for (int k = 0; k < 3; k++) hitrecord.particles[k] = vertexparticle(ob, corner[k]);
      barycentric(hitrecord.weights, point, a, b, c);
    }
  }
  return hitrecord.distance < nocontact;
}

// One triangle of a face: a strictly nearer hit takes the record.
static void raycastobjecttriangle(const object &ob, int face, const int *corner, const float *from,
                                  const float *to) {
  const float *a = ob.facevertices[corner[0]].position;
  const float *b = ob.facevertices[corner[1]].position;
  const float *c = ob.facevertices[corner[2]].position;
  float n[3], hit[3], t;
  trianglenormal(n, a, b, c);
  if (!segmenttriangle2(hit, n, &t, from, to, a, b, c, 1)) return;
  // A tie keeps the earlier triangle.
  if (!(t < hitrecord.fraction)) return;
  for (int k = 0; k < 3; k++) {
    hitrecord.point[k] = hit[k];
    hitrecord.normal[k] = n[k];
    hitrecord.hitvelocity[k] = 0;
  }
  hitrecord.fraction = t;
  hitrecord.face = face;
  barycentric(hitrecord.weights, hit, a, b, c);
  // hitvelocity blends the three particles' velocities by the weights, giving the face's velocity
  // at the hit point.
  for (int k = 0; k < 3; k++) {
    int p = vertexparticle(ob, corner[k]);
    hitrecord.particles[k] = p;
    vectormultiplyadd(hitrecord.hitvelocity, hitrecord.hitvelocity, particles[p].velocity, hitrecord.weights[k]);
  }
}

int raycastobject(int o, const float *from, const float *to, int withwheels) {
  if (o < 0 || o >= maxobjects) return 0;
  const object &ob = objects[o];
  for (int k = 0; k < 3; k++) {
    // A segment is rejected only when both ends lie beyond the same side of the box on some axis.
    if (from[k] < ob.boundsmin[k] && to[k] < ob.boundsmin[k]) return 0;
    if (from[k] > ob.boundsmax[k] && to[k] > ob.boundsmax[k]) return 0;
  }
  // fraction 1 means no hit; each nearer hit along the segment lowers it.
  hitrecord.fraction = 1;
  for (int f = 0; f < ob.numoffaces && f < maxobjectfaces; f++) {
    const objectface &face = ob.faces[f];
    if (face.facehealth <= 0) continue;
    for (int t = 0; t < 2; t++) {
      int corner[3];
      if (facetriangle(ob, face, t, corner)) raycastobjecttriangle(ob, f, corner, from, to);
    }
  }
  if (withwheels) {
    for (int w = 0; w < ob.numofwheels && w < maxobjectwheels; w++) {
      float point[3], normal[3], fraction;
      const objectwheel &wh = ob.wheels[w];
      if (!segmentsphere(point, normal, &fraction, from, to, wh.point, wh.wheelradius)) continue;
      if (!(fraction < hitrecord.fraction)) continue;
      for (int k = 0; k < 3; k++) {
        hitrecord.point[k] = point[k];
        hitrecord.normal[k] = normal[k];
      }
      hitrecord.fraction = fraction;
      // A wheel hit is marked by face -1, and particles[0] then holds the wheel index, not a
      // particle.
      hitrecord.face = -1;
      hitrecord.particles[0] = w;
    }
  }
  return hitrecord.fraction < 1;
}

}  // namespace qv

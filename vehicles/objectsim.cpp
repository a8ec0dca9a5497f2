// The object step: each object's particles become a rigid frame (centre, axes, velocity,
// bounds) with impact damage, crash sounds and air drag; then the handlers (cars, the
// helicopter, the train) run, the wheels and wheel bodies move, and one-step contact bonds
// keep the bodies out of the level and out of each other for the solver to resolve.
#include <cmath>
#include <cstring>

#include "frame/eventwriters.h"
#include "physics/physics.h"
#include "vehicles/vehiclelocal.h"
#include "world/world.h"

namespace qv {

// The active objects of this step that take part in contacts (not bogies).
static int solidlist[maxobjects];
// Reset at the start of each objectsim, then filled during the handler pass. objectpaircontacts
// therefore only sees objects visited in the current step.
static int numofsolid = 0;

// Calls crossproduct with its operands swapped: cross(t, Z, X) is crossproduct(t, X, Z).
static inline void cross(float *out, const float *a, const float *b) { crossproduct(out, b, a); }

// v += axis * (-factor * |v|^2 * (unit(v) . axis)), on the velocity as it now is.
static void drag(float *v, const float *axis, float factor) {
  // The drag is quadratic in speed and scaled by the cosine to the axis. For v = (1, 0, 0), axis X
  // and factor 0.0015, v.x becomes 0.9985, while a perpendicular axis leaves v alone.
  float s = dotproduct(v, v);
  if (s <= 0) return;
  float along = dotproduct(v, axis) / std::sqrt(s);
  vectormultiplyadd(v, v, axis, -factor * s * along);
}

// Relies on the bounds having first been reset to ±65536, so the first point sets both ends. r
// pads the box, for example by a wheel's radius.
static void growbounds(object &ob, const float *p, float r) {
  for (int k = 0; k < 3; k++) {
    if (p[k] - r < ob.boundsmin[k]) ob.boundsmin[k] = p[k] - r;
    if (p[k] + r > ob.boundsmax[k]) ob.boundsmax[k] = p[k] + r;
  }
}

// The frame from the hull: two weighted offsets from its mean give x and z.
static void hullframe(object &ob) {
  // Only the first numofhullpoints particles count; with none, the rows are left as they were. Z
  // is kept as the reference axis. Y is rebuilt from Z and X, then X from Y and Z, so the three
  // rows come out mutually perpendicular even when the weighted X and Z are not.
  int hull = ob.numofhullpoints < ob.numofparticles ? ob.numofhullpoints : ob.numofparticles;
  if (hull <= 0) return;
  float h[3] = {0, 0, 0};
  for (int k = 0; k < hull; k++) vectoradd(h, h, particles[ob.particles[k]].position);
  vectorscale(h, h, 1.0f / float(hull));
  float X[3] = {0, 0, 0}, Y[3], Z[3] = {0, 0, 0};
  for (int k = 0; k < hull; k++) {
    float d[3];
    vectorsub(d, particles[ob.particles[k]].position, h);
    vectormultiplyadd(X, X, d, ob.hullweightsx[k]);
    vectormultiplyadd(Z, Z, d, ob.hullweightsz[k]);
  }
  normalize(X, X);
  normalize(Z, Z);
  float t[3];
  cross(t, Z, X);
  normalize(Y, t);
  cross(t, Y, Z);
  normalize(X, t);
  memcpy(ob.rows, X, sizeof X);
  memcpy(ob.rows + 3, Y, sizeof Y);
  memcpy(ob.rows + 6, Z, sizeof Z);
}

// Where every point and derived point of the object is now.
static void placefacevertices(object &ob) {
  // Particle vertices record their own index. Each derived vertex is a weighted sum of up to four
  // particles, with the weights used as given and indices outside [0, n) skipped. It records its
  // first index as its point.
  const objecttype &ty = objecttypes[ob.type];
  int n = ob.numofparticles;
  for (int k = 0; k < n && k < maxobjectfacevertices; k++) {
    memcpy(ob.facevertices[k].position, particles[ob.particles[k]].position, sizeof(float) * 3);
    ob.facevertices[k].pointindex = k;
  }
  for (int k = n; k < ob.numoffacevertices && k < maxobjectfacevertices; k++) {
    const derivedpoint &d = ty.derivedpoints[k];
    float p[3] = {0, 0, 0};
    for (int j = 0; j < 4; j++) {
      int local = d.indices[j];
      if (local < 0 || local >= n) continue;
      vectormultiplyadd(p, p, particles[ob.particles[local]].position, d.weights[j]);
    }
    memcpy(ob.facevertices[k].position, p, sizeof p);
    ob.facevertices[k].pointindex = d.indices[0];
  }
}

// Rebuilds the face vertices and bounds from the received position and rows alone, without the
// particles. Counts are clamped to the type and object tables, and a type with no points is
// skipped.
void placereceivedfaces() {
  for (object &ob : objects) {
    if (!ob.active || ob.type < 0 || ob.type >= maxobjecttypes) continue;
    const objecttype &ty = objecttypes[ob.type];
    const int n = ty.numofpoints < 0 ? 0 : ty.numofpoints > maxtypepoints ? maxtypepoints : ty.numofpoints;
    int all = ty.numofallpoints > n ? ty.numofallpoints : n;
    if (all > maxobjectfacevertices) all = maxobjectfacevertices;
    if (all > maxtypeallpoints) all = maxtypeallpoints;
    if (n <= 0) continue;
    // The received position is the mean of the particles, which stand at the type's
    // points turned by the rows.
    float mean[3] = {0, 0, 0};
    for (int k = 0; k < n; k++) {
      const float p[3] = {ty.points[k].x, ty.points[k].y, ty.points[k].z};
      vectoradd(mean, mean, p);
    }
    vectorscale(mean, mean, 1.0f / float(n));
    // Subtracting the mean first matters because position is the particles' mean. For example,
    // with mean (0, 0, 0), a local point (1, 0, 0) lands at position plus the first row.
    auto place = [&ob, &mean](float *out, const float *local) {
      float from[3];
      vectorsub(from, local, mean);
      for (int k = 0; k < 3; k++)
        out[k] = ob.position[k] + ob.rows[k] * from[0] + ob.rows[3 + k] * from[1] + ob.rows[6 + k] * from[2];
    };
    for (int k = 0; k < 3; k++) {
      ob.boundsmin[k] = 65536;
      ob.boundsmax[k] = -65536;
    }
    for (int k = 0; k < all; k++) {
      float local[3] = {0, 0, 0};
      int index = k;
      if (k < n) {
        local[0] = ty.points[k].x, local[1] = ty.points[k].y, local[2] = ty.points[k].z;
      } else {
        const derivedpoint &d = ty.derivedpoints[k];
        index = d.indices[0];
        for (int j = 0; j < 4; j++) {
          const int i = d.indices[j];
          if (i < 0 || i >= n) continue;
          const float p[3] = {ty.points[i].x, ty.points[i].y, ty.points[i].z};
          vectormultiplyadd(local, local, p, d.weights[j]);
        }
      }
      place(ob.facevertices[k].position, local);
      ob.facevertices[k].pointindex = index;
      growbounds(ob, ob.facevertices[k].position, 0);
    }
    ob.numoffacevertices = all;
    const int wheels = ty.numofwheels < 0 ? 0 : ty.numofwheels > maxtypewheels ? maxtypewheels : ty.numofwheels;
    for (int w = 0; w < wheels; w++) {
      // The hub is given from the points' mean.
      float hub[3], at[3];
      // The hub is stored relative to the mean, and place subtracts the mean again. The result is
      // position plus the rows turning the stored hub. The box is padded by the radius plus the
      // hub drop.
      vectoradd(hub, ty.wheels[w].hub, mean);
      place(at, hub);
      growbounds(ob, at, ty.wheels[w].wheelradius + std::fabs(ty.wheels[w].hubdrop));
    }
  }
}

static void crashsound(object &ob) {
  eventsound(vehiclesounds.crash, ob.position, ob.crashlevel * 0.5f, 1);
}

// m is the mean magnitude of each particle's velocity change since the last call, with
// impactvelocity then brought up to date. The centre, velocity and bounds (wheels included) come
// from the same pass, before the frame is rebuilt.
void objectbody(int o) {
  object &ob = objects[o];
  memcpy(ob.oldvelocity, ob.velocity, sizeof ob.velocity);
  float sump[3] = {0, 0, 0}, sumv[3] = {0, 0, 0};
  for (int k = 0; k < 3; k++) {
    ob.boundsmin[k] = 65536;
    ob.boundsmax[k] = -65536;
  }
  float m = 0;
  int n = ob.numofparticles;
  for (int k = 0; k < n; k++) {
    particle &p = particles[ob.particles[k]];
    float change[3];
    vectorsub(change, p.velocity, p.impactvelocity);
    m += std::sqrt(dotproduct(change, change));
    memcpy(p.impactvelocity, p.velocity, sizeof p.velocity);
    vectoradd(sump, sump, p.position);
    vectoradd(sumv, sumv, p.velocity);
    growbounds(ob, p.position, 0);
  }
  for (int k = 0; k < ob.numofwheels && k < maxobjectwheels; k++)
    growbounds(ob, ob.wheels[k].point, ob.wheels[k].wheelradius);
  if (n > 0) {
    vectorscale(ob.position, sump, 1.0f / float(n));
    vectorscale(ob.velocity, sumv, 1.0f / float(n));
    m /= float(n);
  }
  hullframe(ob);
  if (ob.position[1] < -32) ob.despawn = 0;
  placefacevertices(ob);
  if (ob.type != trainbogie) {
    // For example, m = 0.1 deals int(6 + 10) = 16 damage.
    if (m > 1.0f / 12) damageobject(o, int(m * 60 + 10));
    // Crash level builds by m × 7.5 on rough steps, and each time it passes 2 a sound plays and 2
    // is taken off. The first quiet step plays one last sound if above 0.5, then resets. Bogies
    // neither take damage nor sound.
    if (m > 1.0f / 30) {
      ob.crashlevel += m * 60 * 0.125f;
      if (ob.crashlevel > 2) {
        crashsound(ob);
        ob.crashlevel -= 2;
      }
    } else {
      if (ob.crashlevel > 0.5f) crashsound(ob);
      ob.crashlevel = 0;
    }
  }
  // Helicopters skip this; updatehelicopter applies its own drag to its body particles.
  if (ob.kind != objecthelicopter) {
    const float *X = ob.rows, *Y = ob.rows + 3, *Z = ob.rows + 6;
    for (int k = 0; k < n; k++) {
      float *v = particles[ob.particles[k]].velocity;
      drag(v, X, 1.5f / 1000);
      drag(v, Y, 3.0f / 1000);
      drag(v, Z, 0.375f / 1000);
    }
  }
}

// Town Car 2's rigid wheel bodies: moved, turned by their spin, then their level contacts.
static void movewheelbodies(int o) {
  // This is an explicit step: the position moves by the old velocity before gravity changes it.
  // Angular velocity is the momentum projected onto each body axis and divided by that axis's
  // inertia. Below 1/65536 no turn is applied.
  object &ob = objects[o];
  for (int k = 0; k < ob.numofbodyparts && k < maxobjectbodyparts; k++) {
    objectbodypart &b = ob.bodyparts[k];
    vectoradd(b.position, b.position, b.velocity);
    b.velocity[1] -= particlegravity;
    float w[3] = {0, 0, 0};
    for (int a = 0; a < 3; a++) {
      const float *row = b.rows + 3 * a;
      vectormultiplyadd(w, w, row, dotproduct(b.angularmomentum, row) * b.inverseinertia[a]);
    }
    memcpy(b.angularvelocity, w, sizeof w);
    float l = std::sqrt(dotproduct(w, w));
    if (l > 1.0f / 65536) {
      float axis[3];
      vectorscale(axis, w, 1 / l);
      rotatematrixaroundaxis(b.rows, axis, l);
    }
    objectbodycontacts(o, k);
  }
}

static void movewheels(int o) {
  // Every wheel moves and falls. Only wheels with valid axle points get a travel (the offset along
  // up from the anchor on a→b at fraction1, lowered by hubdrop), a turn by their spin and a
  // contact.
  object &ob = objects[o];
  const float *Y = ob.rows + 3;
  for (int k = 0; k < ob.numofwheels && k < maxobjectwheels; k++) {
    objectwheel &w = ob.wheels[k];
    vectoradd(w.point, w.point, w.pointvelocity);
    w.pointvelocity[1] -= particlegravity;
    if (w.a < 0 || w.a >= ob.numofparticles || w.b < 0 || w.b >= ob.numofparticles) continue;
    const float *a = particles[ob.particles[w.a]].position, *b = particles[ob.particles[w.b]].position;
    float anchor[3], d[3];
    for (int c = 0; c < 3; c++) anchor[c] = a[c] + (b[c] - a[c]) * w.fraction1 + Y[c] * w.hubdrop;
    vectorsub(d, w.point, anchor);
    w.travel = dotproduct(d, Y);
    w.angle += w.spin;
    wheelcontact(o, k);
  }
}

static void addworldcontact(int p, float depth, const float *normal, float stiffness, float strength) {
  appendlevelcontact(p, depth, normal, stiffness, strength, 0.6f);
}

// The depth of p behind the surface the last ray cast hit.
static float depthbehind(const float *p, float *normal) {
  // Must run straight after the raycast whose hitrecord it reads. The result is positive when p
  // lies on the side opposite the hit normal.
  float gap[3];
  vectorsub(gap, hitrecord.point, p);
  memcpy(normal, hitrecord.normal, sizeof(float) * 3);
  return dotproduct(gap, normal);
}

// Each particle within 64 of the centre is cast to from the centre, and a hit means the particle
// has passed a surface. If that hit breaks a piece, the contact is 16 times weaker in stiffness
// and 8 times in strength. A second cast from 0.5 above keeps whichever surface gives the
// shallower depth.
void worldcontacts(int o) {
  object &ob = objects[o];
  bool keepfree = false;
  for (int k = 0; k < ob.numofparticles; k++) {
    int pi = ob.particles[k];
    particle &p = particles[pi];
    float normal[3];
    if (distance(ob.position, p.position) < 64 && raycastworld(ob.position, p.position, 0)) {
      int broke = 0;
      if (hitrecord.world >= 0 && hitrecord.cell[0] != -1)
        broke = breakpiecequad(hitrecord.world, hitrecord.cell[0], hitrecord.cell[1], hitrecord.cell[2],
                               hitrecord.cellvalue, hitrecord.quad, p.position, p.velocity);
      float depth = depthbehind(p.position, normal);
      float above[3] = {p.position[0], p.position[1] + 0.5f, p.position[2]};
      if (raycastworld(above, p.position, 0)) {
        float n2[3];
        float d2 = depthbehind(p.position, n2);
        if (d2 < depth) {
          depth = d2;
          memcpy(normal, n2, sizeof n2);
        }
      }
      if (broke)
        addworldcontact(pi, depth, normal, 0.0078125f, 0.03125f);
      else
        addworldcontact(pi, depth, normal, 0.125f, 0.25f);
      // A helicopter tip (particles 21 to 24) touching the level takes 100 damage, which wrecks it
      // from full health.
      if (ob.kind == objecthelicopter && k >= 21 && k <= 24) damageobject(o, 100);
    } else if (raycastworld(ob.freeposition, p.position, 0)) {
      float depth = depthbehind(p.position, normal);
      addworldcontact(pi, depth, normal, 0.125f, 0.25f);
      keepfree = true;
    }
  }
  if (!keepfree) memcpy(ob.freeposition, ob.position, sizeof ob.freeposition);
}

// Two boxes are disjoint as soon as they are apart on any one axis.
static bool boundsoverlap(const object &a, const object &b) {
  for (int k = 0; k < 3; k++)
    if (a.boundsmin[k] > b.boundsmax[k] || b.boundsmin[k] > a.boundsmax[k]) return false;
  return true;
}

// Only the first link is checked, in either direction.
static bool linked(int i, int j) { return objects[i].links[0] == j || objects[j].links[0] == i; }

// Object i's particles against object j's faces, along the segment from i's centre.
static void paircontacts(int i, int j) {
  const object &a = objects[i];
  for (int k = 0; k < a.numofparticles; k++) {
    int p = a.particles[k];
    if (!raycastobject(j, a.position, particles[p].position, 0)) continue;
    int n = appendbond();
    if (n < 0) return;
    bond &d = bonds[n];
    d.type = bondparticletriangle;
    d.life = 1;
    d.particles[0] = p;
    for (int c = 0; c < 3; c++) {
      d.particles[1 + c] = hitrecord.particles[c];
      d.weights[c] = hitrecord.weights[c];
    }
    float gap[3];
    vectorsub(gap, hitrecord.point, particles[p].position);
    memcpy(d.normal, hitrecord.normal, sizeof d.normal);
    d.depth = dotproduct(gap, d.normal);
    d.stiffness = 0.0625f;
    d.strength = 0.25f;
    d.friction = 0.4f;
    d.mask = 0;
  }
}

// Pairs run in both orders, so each object's particles meet the other's faces. A truck's particles
// skip a trailer's faces, but a trailer's particles still meet a truck's.
void objectpaircontacts() {
  for (int x = 0; x < numofsolid; x++) {
    int i = solidlist[x];
    for (int y = 0; y < numofsolid; y++) {
      int j = solidlist[y];
      if (i == j || linked(i, j)) continue;
      if (objects[i].type == truck && objects[j].type == trailer) continue;
      if (!boundsoverlap(objects[i], objects[j])) continue;
      paircontacts(i, j);
    }
  }
}

// A bogie's rail contacts; the segment it touches becomes its own and its carriage's.
static void railcontacts(int o) {
  // A negative result leaves the segment unchanged. Otherwise the segment is also given to the
  // object on links[0] if it is active.
  object &ob = objects[o];
  int s = railwaycontacts(o, ob.direction);
  if (s < 0) return;
  ob.segment = s;
  int c = ob.links[0];
  if (c >= 0 && c < maxobjects && objects[c].active) objects[c].segment = s;
}

// Every object's frame and bounds are rebuilt before any handler or contact runs. Pair contacts
// come last, after each object's own contacts, so that they read this step's bounds.
void objectsim() {
  trainnear = 0;
  visitinuse(bodiesinuse.objects, maxobjects, [](int o) {
    if (objects[o].active) objectbody(o);
  });
  numofsolid = 0;
  visitinuse(bodiesinuse.objects, maxobjects, [](int o) {
    object &ob = objects[o];
    if (!ob.active) return;
    if (ob.kind == objectcar)
      updatecar(o);
    else if (ob.kind == objecthelicopter)
      updatehelicopter(o);
    else if (ob.type == traincarriage)
      updatetrain(o);
    if (ob.type == towncar2) movewheelbodies(o);
    movewheels(o);
    if (ob.kind == objectbogie) {
      railcontacts(o);
    } else {
      worldcontacts(o);
      solidlist[numofsolid++] = o;
    }
  });
  objectpaircontacts();
}

}  // namespace qv
